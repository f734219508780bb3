#!/usr/bin/env bash
# gradfit against the numba peer (scripts/peer-fit-numba.py), side by side on
# the same pinned cores with as many threads as cores: for each size a toy
# sample (jmax 3, 600 MeV/c) is generated into a temporary folder and fitted
# from gradfit's start point by `gradfit -jmax 3 -gradient -threads T -msg
# routine` and by the peer with T threads.  Prints a markdown table: the wall
# time and peak memory of each, their phases, the minima and the ratios.
#
#   scripts/speed-table-numba.sh CORES [NDATA/NMC...]
#   scripts/speed-table-numba.sh 12-14 5000/50000 100000/1000000 1000000/1000000
#
# With SPEED_TABLE_SAMPLES=DIR the samples are kept in DIR/NDATA-NMC (and
# taken from there when they are already written) instead of a temporary
# folder.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${PWA_BUILD_DIR:-$here/build}")
python=/usr/bin/python3  # Debian's, with numba and iminuit
cores=${1:?usage: speed-table-numba.sh CORES [NDATA/NMC...]}
shift
sizes=("$@")
((${#sizes[@]})) || sizes=(5000/50000 100000/1000000 1000000/1000000)
threads=$(taskset -c "$cores" nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/speed-table.XXXXXX")
trap 'rm -rf "$work"' EXIT

# seconds.milliseconds since the epoch, and the peak memory of a command in GB
now() { date +%s.%N; }
timed() {  # timed FILE COMMAND...: runs COMMAND, its peak resident set (KB) into FILE
  /usr/bin/time -f %M -o "$1" "${@:2}"
}
gb() { printf "%.2f" "$(echo "$(cat "$1") / 1048576" | bc -l)"; }

echo "cores $cores ($threads threads); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| data / MC | gradfit: wall, memory | gradfit: set-up / Migrad (calls) / rest | numba peer: wall, memory | peer: read / set-up (compile) / fit (value + gradient passes) / Hesse | wall: peer / gradfit | fit: peer / gradfit | minima: gradfit, peer |"
echo "|---|---|---|---|---|---|---|---|"
for size in "${sizes[@]}"; do
  ndata=${size%/*}
  nmc=${size#*/}
  src="${SPEED_TABLE_SAMPLES:-$work/samples}/$ndata-$nmc"
  data="$src/Examples/pbarpToOmegaPi/data/510_0600.dat"
  mc="$src/Examples/pbarpToOmegaPi/data/mc510_0600.dat"
  rm -rf "$work/gradfit"
  mkdir -p "$work/gradfit"
  if [[ ! -f "$data" || ! -f "$mc" ]]; then
    rm -rf "$src"
    mkdir -p "$src/Particle" "$src/Examples/pbarpToOmegaPi/data"
    ln -s "$here/Particle/pdt.table" "$src/Particle/pdt.table"
    CMAKE_SOURCE_DIR="$src" "$build/Examples/pbarpToOmegaPi/genOmegaPiEvents" -o "$src/Examples/pbarpToOmegaPi/data" \
      -p 600 --ndata "$ndata" --nmc "$nmc" --seed 4141 --time-limit 36000 > /dev/null
  fi

  start=$(now)
  (cd "$work/gradfit" && CMAKE_SOURCE_DIR="$src" timed "$work/gradfit.mem" taskset -c "$cores" \
     "$build/Examples/pbarpToOmegaPi/gradfit" -jmax 3 -pbarmom 600 -gradient -threads "$threads" -msg routine \
     > "$work/gradfit.log")
  gwall=$(echo "$(now) - $start" | bc)
  gsetup=$(sed -nE 's/^INFO: events read and prepared in ([0-9.e+-]+) s.*/\1/p' "$work/gradfit.log")
  gfit=$(sed -nE 's/^INFO: Migrad starts took ([0-9.e+-]+) s/\1/p' "$work/gradfit.log")
  read -r gfmin gcalls < <("$python" -c 'import json, sys; b = json.load(open(sys.argv[1]))["best"]; print(repr(b["fmin"]), b["nfcn"])' \
    "$work/gradfit/OmegaPi0Fit_jmax3_mom600.json")

  start=$(now)
  timed "$work/peer.mem" taskset -c "$cores" "$python" "$here/scripts/peer-fit-numba.py" "$data" "$mc" \
    --threads "$threads" --json "$work/peer.json" > /dev/null
  pwall=$(echo "$(now) - $start" | bc)
  peer=$("$python" - "$work/peer.json" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
print(f"{d['read_s']:.2f} / {d['setup_s']:.2f} ({d['compile_s']:.2f}) / {d['fit_s']:.2f} "
      f"({d['value_passes']} + {d['gradient_passes']}) / {d['hesse_s']:.2f}", d["fit_s"], repr(d["fval"]))
EOF
)
  pfit=$(echo "$peer" | awk '{print $(NF-1)}')
  pfmin=$(echo "$peer" | awk '{print $NF}')
  pphases=$(echo "$peer" | awk '{$NF = ""; $(NF-1) = ""; print}' | sed 's/ *$//')

  printf '| %s / %s | %.2f s, %s GB | %.2f / %.2f (%s) / %.2f s | %.2f s, %s GB | %s s | %.1f× | %.1f× | %.4f, %.4f |\n' \
    "$ndata" "$nmc" "$gwall" "$(gb "$work/gradfit.mem")" "$gsetup" "$gfit" "$gcalls" \
    "$(echo "$gwall - $gsetup - $gfit" | bc)" "$pwall" "$(gb "$work/peer.mem")" "$pphases" \
    "$(echo "$pwall / $gwall" | bc -l)" "$(echo "$pfit / $gfit" | bc -l)" "$gfmin" "$pfmin"
  if ! "$python" -c 'import sys; sys.exit(abs(float(sys.argv[1]) - float(sys.argv[2])) >= 1e-3)' "$gfmin" "$pfmin"; then
    echo "  (the minima of $ndata / $nmc differ by 1e-3 or more)"
  fi
  [[ -n "${SPEED_TABLE_SAMPLES:-}" ]] || rm -rf "$src"
done
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
