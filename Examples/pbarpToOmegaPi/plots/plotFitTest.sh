#!/bin/sh
# The plots of a fit result, end to end: a small fit with the real programs,
# then scripts/plot-fit.sh and the checks of checkPlots.mjs.
#
#   plotFitTest.sh result   <work> <source> <programs>   the fit (gradfit)
#   plotFitTest.sh figures  <work> <source> <jsroot>     SVG and PNG figures
#   plotFitTest.sh page     <work> <source> <jsroot>     the page in Chromium
#   plotFitTest.sh progress <work> <source> <jsroot>     an evolutionary fit's progress
#   plotFitTest.sh clean    <work>
#
# Exit status 77 (skipped) when node, JSROOT or Chromium is missing.
set -eu
mode=$1
work=$2
result="$work/out/OmegaPi0Fit_jmax2_mom600.root"

needNode() {
  command -v node >/dev/null 2>&1 || { echo "SKIPPED: node is not installed"; exit 77; }
  [ -f "$1/node_modules/jsroot/package.json" ] || { echo "SKIPPED: jsroot is not installed (npm ci --prefix $1)"; exit 77; }
}
# The WebSocket client of Node 20 needs the flag; later versions have it anyway.
node_ws() {
  if node --experimental-websocket -e '' >/dev/null 2>&1; then node --experimental-websocket "$@"; else node "$@"; fi
}
plot() {
  PWA_JSROOT_DIR="$1" "$source/scripts/plot-fit.sh" "$2"
}

case "$mode" in
result)
  source=$3
  programs=$4
  rm -rf "$work"
  mkdir -p "$work/src/Particle" "$work/src/Examples/pbarpToOmegaPi/data" "$work/out"
  cp "$source/Particle/pdt.table" "$work/src/Particle/"
  CMAKE_SOURCE_DIR="$work/src" "$programs/genOmegaPiEvents" -o "$work/src/Examples/pbarpToOmegaPi/data" -p 600 --ndata 2000 --nmc 8000 --jmax 2 \
    --seed 7 >"$work/gen.log"
  cd "$work/out"
  CMAKE_SOURCE_DIR="$work/src" timeout 120 "$programs/gradfit" -jmax 2 -pbarmom 600 -nstarts 1 -seed 1 >"$work/gradfit.log"
  [ -f "$result" ] && [ -f "${result%.root}.json" ] || { echo "gradfit wrote no result"; exit 1; }
  ;;
figures)
  source=$3
  needNode "$4"
  plot "$4" "$result"
  exec node "$source/Examples/pbarpToOmegaPi/plots/checkPlots.mjs" figures "$4" "$result"
  ;;
page)
  source=$3
  needNode "$4"
  browser=$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)
  [ -n "$browser" ] || { echo "SKIPPED: chromium is not installed"; exit 77; }
  # Its own copy, so that it does not race the figures test.
  mkdir -p "$work/page"
  cp "$result" "${result%.root}.json" "$work/page/"
  plot "$4" "$work/page/$(basename "$result")"
  node_ws "$source/Examples/pbarpToOmegaPi/plots/checkPlots.mjs" page "$work/page/OmegaPi0Fit_jmax2_mom600.html" "$browser"
  ;;
progress)
  source=$3
  needNode "$4"
  mkdir -p "$work/progress"
  csv="$work/progress/result.csv"
  {
    echo "iteration,bestFitness"
    i=0
    while [ $i -lt 40 ]; do echo "$i,$(awk "BEGIN { print -500 - 40 * (1 - exp(-$i / 8.)) }")"; i=$((i + 1)); done
  } >"$csv"
  PWA_JSROOT_DIR="$4" "$source/scripts/plot-fit.sh" --progress "$csv"
  node "$source/Examples/pbarpToOmegaPi/plots/checkPlots.mjs" progress "$work/progress/result_progress.svg" 40
  # A file without the columns, and a missing file, are refused.
  echo "generation,fitness" >"$work/progress/bad.csv"
  echo "1,2" >>"$work/progress/bad.csv"
  if PWA_JSROOT_DIR="$4" "$source/scripts/plot-fit.sh" --progress "$work/progress/bad.csv" 2>/dev/null; then
    echo "a CSV without iteration,bestFitness was accepted"; exit 1
  fi
  if PWA_JSROOT_DIR="$4" "$source/scripts/plot-fit.sh" "$work/progress/none.root" 2>/dev/null; then
    echo "a missing result file was accepted"; exit 1
  fi
  ;;
clean)
  rm -rf "$work"
  ;;
*)
  echo "unknown mode $mode"; exit 2
  ;;
esac
