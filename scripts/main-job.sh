#!/usr/bin/env bash
# The main job: installs what is missing, builds, makes the example data when
# it is absent, and fits it with gradfit.  The log, the fit result (JSON) and
# the histograms (ROOT) go to ./output, with figures and a page of the
# result (scripts/plot-fit.sh) when JSROOT is installed.
#
#   scripts/main-job.sh                 # the default fit: jmax 3, 600 MeV/c, 10 starts
#   scripts/main-job.sh -jmax 4 -pbarmom 1940 -nstarts 20
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
build=$(realpath -m "${PWA_BUILD_DIR:-$here/build}")
export CMAKE_SOURCE_DIR="$here"

data="$here/Examples/pbarpToOmegaPi/data"
missing=0
"$here/scripts/example-data-complete.sh" "$data" || missing=1
if ((missing)); then
  echo "Making the example data in $data"
  mkdir -p "$data"
  "$build/Examples/pbarpToOmegaPi/genOmegaPiEvents" -o "$data"
fi

args=("$@")
if ((${#args[@]} == 0)); then
  args=(-jmax 3 -pbarmom 600 -msg routine -nstarts 10 -seed 1 -gradient)
fi

out="$here/output"
mkdir -p "$out"
cd "$out"
log="$out/gradfit.log"
echo "Running gradfit ${args[*]} (log: $log)"
start=$(date +%s.%N)
status=0
"$build/Examples/pbarpToOmegaPi/gradfit" "${args[@]}" > "$log" || status=$?
end=$(date +%s.%N)

# The per-start lines and the fit summary from the log.
grep -E '^INFO: start [0-9]+ of' "$log" || true
awk '/^Fit result/{show=1} show{print} show && /^$/{exit}' "$log"
grep -E '^(ALERT|ERROR|WARN)' "$log" | grep -v 'ErrorLogger not' | head -n 20 || true
printf 'gradfit took %.1f s, exit status %d\n' "$(echo "$end - $start" | bc)" "$status"
for f in "$out"/OmegaPi0Fit_*.json "$out"/OmegaPi0Fit_*.root; do
  [[ -e "$f" ]] && echo "wrote $f"
done

# Figures (SVG, PNG) and a page of each result, when JSROOT is at hand
# (scripts/deps.sh --test installs it).
for f in "$out"/OmegaPi0Fit_*.root; do
  [[ -e "$f" ]] || continue
  if command -v node >/dev/null 2>&1 && [[ -f "$here/platform/ROOT/test/js/node_modules/jsroot/package.json" ]]; then
    "$here/scripts/plot-fit.sh" "$f" || echo "the plots of $f failed"
  else
    echo "no plots of $f: node or JSROOT is missing (scripts/deps.sh --test installs them)"
  fi
done
echo "log: $log"
exit "$status"
