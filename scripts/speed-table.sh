#!/usr/bin/env bash
# gradfit against the numba peer (scripts/numba-peer-fit.py), side by side
# on the same pinned cores: for each sample size a toy sample (jmax 3,
# 600 MeV/c) is generated and fitted from gradfit's start point with
# gradfit -gradient (Migrad, and -minimizer newton) and with the peer
# (iminuit with the hand gradient, gradfit's sequence).  Prints one row of
# the table in docs/speed.md per size.
#
#   scripts/speed-table.sh CORES NDATA/NMC...
#   scripts/speed-table.sh 10-12 5000/50000 100000/1000000
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${PWA_BUILD_DIR:-$here/build}")
python=/usr/bin/python3  # Debian's, with numba and iminuit
cores=$1
shift
threads=$(taskset -c "$cores" nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/speed-table.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "cores $cores ($threads threads), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| data / MC | gradfit -gradient: start / whole run | -minimizer newton: start / whole run | numba peer: start / whole run | start: peer / gradfit | minima: gradfit, newton, peer |"
echo "|---|---|---|---|---|---|"
for size in "$@"; do
  ndata=${size%/*}
  nmc=${size#*/}
  src="$work/src$ndata"
  mkdir -p "$src/Particle" "$src/Examples/pbarpToOmegaPi/data"
  ln -sf "$here/Particle/pdt.table" "$src/Particle/pdt.table"
  CMAKE_SOURCE_DIR="$src" "$build/Examples/pbarpToOmegaPi/genOmegaPiEvents" -o "$src/Examples/pbarpToOmegaPi/data" \
    -p 600 --ndata "$ndata" --nmc "$nmc" --seed 903 --time-limit 36000 > /dev/null
  data="$src/Examples/pbarpToOmegaPi/data/510_0600.dat"
  mc="$src/Examples/pbarpToOmegaPi/data/mc510_0600.dat"
  row=()
  for m in migrad newton; do
    mkdir -p "$work/$m$ndata"
    start=$(date +%s.%N)
    (cd "$work/$m$ndata" && CMAKE_SOURCE_DIR="$src" taskset -c "$cores" "$build/Examples/pbarpToOmegaPi/gradfit" \
       -jmax 3 -pbarmom 600 -msg routine -gradient -threads "$threads" -minimizer "$m" > log.txt)
    end=$(date +%s.%N)
    fit=$(sed -nE 's/^INFO: Migrad starts took ([0-9.e+-]+) s/\1/p' "$work/$m$ndata/log.txt")
    fmin=$(sed -nE 's/.*continued without limits: \w+, minimum = (\S+),.*/\1/p' "$work/$m$ndata/log.txt")
    row+=("$(printf '%.3f / %.2f s' "$fit" "$(echo "$end - $start" | bc)")")
    row+=("$fmin")
  done
  start=$(date +%s.%N)
  NUMBA_NUM_THREADS=$threads taskset -c "$cores" "$python" "$here/scripts/numba-peer-fit.py" "$data" "$mc" \
    --threads "$threads" --json "$work/peer$ndata.json" > /dev/null
  end=$(date +%s.%N)
  peer=$("$python" -c "import json,sys; d=json.load(open(sys.argv[1])); print(d['fit_s'], d['fval'])" \
         "$work/peer$ndata.json")
  pstart=${peer% *}
  pfmin=${peer#* }
  gstart=$(sed -nE 's/^INFO: Migrad starts took ([0-9.e+-]+) s/\1/p' "$work/migrad$ndata/log.txt")
  printf '| %s / %s | %s | %s | %.3f / %.2f s | %.1f× | %s, %s, %.4f |\n' "$ndata" "$nmc" "${row[0]}" "${row[2]}" \
    "$pstart" "$(echo "$end - $start" | bc)" "$(echo "$pstart / $gstart" | bc -l)" "${row[1]}" "${row[3]}" "$pfmin"
done
