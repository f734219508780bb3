#!/bin/sh
# Best fitness of evofit (shipped configuration, a few seeds, with and
# without migradPolish) against gradfit's best minimum of 10 starts, on the
# event files under $CMAKE_SOURCE_DIR.  Runs in a temporary folder and prints
# one line per fit.
#   usage: compare-with-gradfit.sh [build folder] [seeds...]
set -e
build=${1:-build}
shift 2>/dev/null || true
seeds=${*:-1 2 3}
build=$(cd "$build" && pwd)
cfg=$(cd "$(dirname "$0")" && pwd)/GOmegaPiProject.cfg
: "${CMAKE_SOURCE_DIR:?set CMAKE_SOURCE_DIR to the tree with the event files}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
best() { python3 -c "import json,sys; b=json.load(open(sys.argv[1]))['best']; print('%.6f' % b['fmin'])" "$1"; }

mkdir "$work/g"
(cd "$work/g" && "$build/Examples/pbarpToOmegaPi/gradfit" -jmax 3 -pbarmom 600 -msg warning -nstarts 10 >/dev/null)
echo "gradfit (10 starts): $(best "$work/g/OmegaPi0Fit_jmax3_mom600.json")"
for s in $seeds; do
  for polish in false true; do
    d="$work/e$s$polish"
    mkdir "$d"
    sed "s/^seed = .*/seed = $s/; s/^errLogMode = .*/errLogMode = 2/; s/^migradPolish = .*/migradPolish = $polish/" \
      "$cfg" >"$d/run.cfg"
    (cd "$d" && "$build/Examples/evoPbarpToOmegaPi/evofit" -c run.cfg >/dev/null)
    echo "evofit seed $s, migradPolish $polish: $(best "$d/OmegaPi0Fit_jmax3_mom600.json")"
  done
done
