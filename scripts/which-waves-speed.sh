#!/usr/bin/env bash
# Times of the which-waves runs at the example size (10^4 data, 10^5 MC
# events at 600 MeV/c): the jmax scan 1..5 with 10 starts each, a 30-point
# -select path at jmax 4, and 100 toy fits for a p-value (-significance
# with -lrtoys 100), each as gradfit reports it (the seconds of the scan,
# the path and the toys, apart from reading the events and the final fit).
#
#   scripts/which-waves-speed.sh [cores, e.g. 0-14]
#
# Runs on the example data of the source tree (scripts/main-job.sh writes
# them), pinned with taskset to the given cores, the likelihood on as many
# threads.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cores=${1:-0-$(($(nproc) - 1))}
threads=$(taskset -c "$cores" nproc)
gradfit=$here/build/Examples/pbarpToOmegaPi/gradfit
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CMAKE_SOURCE_DIR=$here
run() {
  (cd "$work" && taskset -c "$cores" "$gradfit" -pbarmom 600 -msg routine -gradient -threads "$threads" "$@" 2>&1 |
    grep -v "current LH")
}
echo "cores $cores ($threads threads), load $(cut -d' ' -f1-3 /proc/loadavg)"
run -scanjmax 1..5 -nstarts 10 | grep -o "jmax scan over .*"
run -jmax 4 -select -nstarts 10 -selectpoints 30 | grep -o "wave selection: .*"
run -jmax 3 -significance 2-- -lrtoys 100 -nstarts 3 | grep -o "from 100 toys.*s);"
