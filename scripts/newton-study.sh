#!/usr/bin/env bash
# Newton's minimiser against Migrad on toy samples, side by side on the same
# pinned cores: for every toy and start, the bounded fit and its
# continuation with -minimizer migrad (Migrad, then Newton's polish) and
# -minimizer newton, their minima and likelihood passes.
#
#   scripts/newton-study.sh [toys] [ndata] [nmc] [nstarts] [cores]
#   scripts/newton-study.sh 6 5000 50000 10 10-12
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${PWA_BUILD_DIR:-$here/build}")
toys=${1:-6}
ndata=${2:-5000}
nmc=${3:-50000}
nstarts=${4:-10}
cores=${5:-0-2}
threads=$(( $(taskset -c "$cores" nproc) ))
work=$(mktemp -d "${TMPDIR:-/tmp}/newton-study.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "toys: $toys of $ndata data / $nmc MC events (jmax 3, 600 MeV/c), $nstarts starts, cores $cores," \
     "load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-4s %-7s %-14s %-14s %-9s %-7s %s\n' toy minimizer best min_of_starts "max_dec/Up" "wall_s" "starts higher than migrad's (>1e-4 Up)"
for t in $(seq 1 "$toys"); do
  src="$work/src$t"
  mkdir -p "$src/Particle" "$src/Examples/pbarpToOmegaPi/data"
  ln -s "$here/Particle/pdt.table" "$src/Particle/pdt.table"
  CMAKE_SOURCE_DIR="$src" "$build/Examples/pbarpToOmegaPi/genOmegaPiEvents" -o "$src/Examples/pbarpToOmegaPi/data" \
    -p 600 --ndata "$ndata" --nmc "$nmc" --seed $((900 + t)) > /dev/null
  for m in migrad newton; do
    mkdir -p "$work/run$t$m"
    start=$(date +%s.%N)
    (cd "$work/run$t$m" && CMAKE_SOURCE_DIR="$src" taskset -c "$cores" "$build/Examples/pbarpToOmegaPi/gradfit" \
       -jmax 3 -pbarmom 600 -msg routine -nstarts "$nstarts" -seed 1 -gradient -threads "$threads" -minimizer "$m" \
       > log.txt)
    end=$(date +%s.%N)
    grep -E '^INFO: start [0-9]+ of' "$work/run$t$m/log.txt" |
      sed -E 's/.*continued without limits: (\w+), minimum = (\S+), .*/\1 \2/' > "$work/run$t$m/minima.txt"
    grep -E '^INFO: start [0-9]+ of' "$work/run$t$m/log.txt" |
      sed -nE 's/.*continued without limits: .*decrement ([^ ]+) Up\)$/\1/p' > "$work/run$t$m/decrements.txt"
    wall=$(echo "$end - $start" | bc)
    best=$(awk '{print $2}' "$work/run$t$m/minima.txt" | sort -g | head -1)
    maxdec=$(sort -g "$work/run$t$m/decrements.txt" | tail -1)
    higher=""
    if [[ $m == newton ]]; then
      higher=$(paste "$work/run${t}migrad/minima.txt" "$work/run$t$m/minima.txt" |
               awk -v up=0.2171472409516259 '{d = $4 - $2; if (d > 1e-4 * up) n++} END {print n + 0}')
    fi
    printf '%-4s %-7s %-14s %-14s %-9s %-7.2f %s\n' "$t" "$m" "$best" "$(wc -l < "$work/run$t$m/minima.txt") starts" \
      "${maxdec:-none}" "$wall" "$higher"
  done
done
