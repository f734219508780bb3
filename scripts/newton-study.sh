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
echo "toy  fit     best minimum   max g'H^-1g/Up  not-pd  Hessian-passes(continuation)  wall(s)   newton against migrad"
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
    echo "$(echo "$end - $start" | bc)" > "$work/run$t$m/wall.txt"
  done
  python3 - "$work/run${t}migrad" "$work/run${t}newton" "$t" <<'PY'
import json, sys
migrad, newton = (json.load(open(f"{d}/OmegaPi0Fit_jmax3_mom600.json")) for d in sys.argv[1:3])
up = migrad["errorDef"]
for name, run, folder in (("migrad", migrad, sys.argv[1]), ("newton", newton, sys.argv[2])):
    fmin = [s["continuedFmin"] for s in run["starts"]]
    dec = [s.get("continuedNewtonDecrement") for s in run["starts"]]
    passes = [s.get("continuedHessianPasses", 0) for s in run["starts"]]
    worst = max((d for d in dec if d is not None), default=float("nan")) / up
    notpd = sum(d is None for d in dec)
    wall = float(open(f"{folder}/wall.txt").read())
    line = f"{sys.argv[3]:4} {name:7} {min(fmin):.6f} {worst:9.2e} {notpd:5d} {sum(passes):6d} {wall:7.2f}"
    if name == "newton":
        diff = [(n["continuedFmin"] - m["continuedFmin"]) / up for m, n in zip(migrad["starts"], newton["starts"])]
        same = sum(abs(d) <= 1e-4 for d in diff)
        higher = sum(d > 1e-4 for d in diff)
        line += f"   per start: {same} same, {higher} higher, {len(diff) - same - higher} lower;"
        line += f" best: {(min(fmin) - min(s['continuedFmin'] for s in migrad['starts'])) / up:+.2e} Up"
    print(line)
PY
done
