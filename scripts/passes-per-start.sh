#!/usr/bin/env bash
# Likelihood passes per start of gradfit -gradient, with Migrad (the default)
# and with -minimizer newton, on one toy sample, side by side on the same
# pinned cores.  A pass of each kind (value, value and gradient, value,
# gradient and Hessian) is weighed by its cost measured beside it with
# OmegaPiLhBench on one of those cores, in value passes.
#
#   scripts/passes-per-start.sh [ndata] [nmc] [nstarts] [cores]
#   scripts/passes-per-start.sh 5000 50000 10 10-12
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${PWA_BUILD_DIR:-$here/build}")
ndata=${1:-5000}
nmc=${2:-50000}
nstarts=${3:-10}
cores=${4:-0-2}
first=${cores%%[-,]*}
threads=$(taskset -c "$cores" nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/passes-per-start.XXXXXX")
trap 'rm -rf "$work"' EXIT
src="$work/src"
mkdir -p "$src/Particle" "$src/Examples/pbarpToOmegaPi/data"
ln -s "$here/Particle/pdt.table" "$src/Particle/pdt.table"
CMAKE_SOURCE_DIR="$src" "$build/Examples/pbarpToOmegaPi/genOmegaPiEvents" -o "$src/Examples/pbarpToOmegaPi/data" \
  -p 600 --ndata "$ndata" --nmc "$nmc" --seed 901 > /dev/null
echo "$ndata data / $nmc MC events (jmax 3, 600 MeV/c), $nstarts starts, cores $cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
# The cost of each kind of pass on one core, per data event.
CMAKE_SOURCE_DIR="$here" taskset -c "$first" "$build/Examples/pbarpToOmegaPi/bench/OmegaPiLhBench" \
  --benchmark_filter='BM_(Fast|Gradient|Hessian)/3/100000/100000' --benchmark_min_time=0.2 \
  --benchmark_format=csv 2> /dev/null > "$work/costs.csv"
for m in migrad newton; do
  mkdir -p "$work/$m"
  (cd "$work/$m" && CMAKE_SOURCE_DIR="$src" taskset -c "$cores" "$build/Examples/pbarpToOmegaPi/gradfit" \
     -jmax 3 -pbarmom 600 -msg routine -nstarts "$nstarts" -seed 1 -gradient -threads "$threads" -minimizer "$m" \
     > log.txt)
done
python3 - "$work" <<'PY'
import csv, re, statistics, sys
work = sys.argv[1]
cost = {}
for row in csv.reader(l for l in open(f"{work}/costs.csv") if l.startswith('"BM_')):
    cost[row[0].split("/")[0].strip('"')] = float(row[3])  # cpu_time
value, gradient, hessian = cost["BM_Fast"], cost["BM_Gradient"] / cost["BM_Fast"], cost["BM_Hessian"] / cost["BM_Fast"]
print(f"cost in value passes: value and gradient {gradient:.2f}, with the Hessian {hessian:.1f}")
for m in ("migrad", "newton"):
    evaluations, per_start = 0, []
    for line in open(f"{work}/{m}/log.txt"):
        if line.startswith("INFO: current LH = "):
            evaluations += 1
        elif re.match(r"INFO: start \d+ of", line):
            calls = sum(int(x) for x in re.findall(r"calls = (\d+)", line))
            hess = sum(int(x) for x in re.findall(r"(\d+) Hessian passes", line))
            newton_gradients = sum(int(x) for x in re.findall(r"(\d+) gradient calls", line))
            # Migrad counts its function calls only: the other evaluations
            # of the start are its gradient calls (and the exact Hessian that
            # seeds its matrix without limits, counted here as a gradient).
            gradients = evaluations - calls + newton_gradients
            values = calls - hess - newton_gradients
            per_start.append((values + gradients * gradient + hess * hessian, values, gradients, hess))
            evaluations = 0
    med = lambda i: statistics.median(s[i] for s in per_start)
    print(f"{m:7}: median per start {med(0):7.0f} value-pass equivalents ({med(1):.0f} value calls, "
          f"{med(2):.0f} gradients, {med(3):.0f} Hessians); range {min(s[0] for s in per_start):.0f}-"
          f"{max(s[0] for s in per_start):.0f}")
PY
