#!/usr/bin/env bash
# How often evofit ends at the lowest minimum, on toy samples whose truths
# have phases near +-pi and small magnitudes (where single Migrad starts are
# trapped): for each sample, gradfit -nstarts 10, gradfit with about the wall
# time of an evofit run (-nstarts <budget>, one run per seed), evofit with the
# shipped configuration and the plain evolution strategy (the shipped file
# without the global-search keys and without the polish), three seeds each,
# every run on one core.  A run "reaches" the minimum when it ends within 1e-3
# of the lowest minimum any run found on that sample.
# JMAX sets the maximal spin of the truths and the fits (default 3); SMALL
# the share of small magnitudes (default 0.5) and PHASEWIDTH how close to
# +-pi the phases lie (default 0.3), for harder samples.
# VARIANTS adds evofit runs of the shipped file with other settings, each
# "name:key=value,key=value" (e.g. VARIANTS="short:stallGenerations=10,stallTolerance=0.05"),
# run as method evofit-<name>; METHODS chooses the methods (default: all).
#   usage: global-search-study.sh <build folder> <work folder> [samples=20] [cores=0-5] [budget starts=30]
# Prints one line per run to <work>/runs.txt and the summary at the end.
set -euo pipefail
build=$(cd "$1" && pwd); work=$(realpath -m "$2"); nsamples=${3:-20}; cores=${4:-0-5}; budget=${5:-30}
jmax=${JMAX:-3}
src=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$work"
gen=$build/Examples/pbarpToOmegaPi/genOmegaPiEvents
gf=$build/Examples/pbarpToOmegaPi/gradfit
ev=$build/Examples/evoPbarpToOmegaPi/evofit
cfg=$src/Examples/evoPbarpToOmegaPi/GOmegaPiProject.cfg
names=$(CMAKE_SOURCE_DIR=$src "$gen" --list-couplings -p 600 --jmax $jmax | awk 'NR>1 {print $1}')

# The truths: every free phase within 0.3 of +-pi, and each magnitude small
# (0.03 to 0.12) with probability 1/2 (the first coupling of each group keeps
# its default, it sets the group's scale).
SMALL=${SMALL:-0.5} PHASEWIDTH=${PHASEWIDTH:-0.3} python3 - "$work" "$nsamples" $names <<'PY'
import os, random, sys
work, n, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
small, width = float(os.environ["SMALL"]), float(os.environ["PHASEWIDTH"])
first = {"J1P1C-1L0S1S", "J1P-1C-1L1S1T0", "J1P-1C-1L1S1T1"}
for i in range(n):
    r = random.Random(1000 + i)
    args = []
    for name in names:
        if name in first: continue
        mag = r.uniform(0.03, 0.12) if r.random() < small else r.uniform(0.15, 0.5)
        ph = (3.14159265 - r.uniform(0, width)) * (1 if r.random() < 0.5 else -1)
        args.append("-c %s=%.4f,%.4f" % (name, mag, ph))
    open("%s/truth%02d.args" % (work, i), "w").write(" ".join(args) + "\n")
PY

jobs=()
run() {  # name dir command...: runs on one core of the set, records time and minimum
  local name=$1 dir=$2; shift 2
  mkdir -p "$dir"
  ( cd "$dir"; local t0=$(date +%s.%N)
    "$@" > log.txt 2>&1 || echo "exit status $?" >> log.txt
    local t1=$(date +%s.%N)
    local f=$(python3 -c "import json; print('%.6f' % json.load(open('OmegaPi0Fit_jmax${jmax}_mom600.json'))['best']['fmin'])" 2>/dev/null || echo nan)
    echo "$name $f $(echo "$t1 - $t0" | bc)" > result.txt )
}
# One job per core of the set at a time.
ncores=$(taskset -c "$cores" nproc)
queue=()
for i in $(seq 0 $((nsamples - 1))); do
  s=$(printf %02d $i); tree=$work/s$s
  if [[ ! -f $tree/Examples/pbarpToOmegaPi/data/510_0600.dat ]]; then
    mkdir -p "$tree/Particle" "$tree/Examples/pbarpToOmegaPi/data"; cp "$src/Particle/pdt.table" "$tree/Particle/"
    CMAKE_SOURCE_DIR=$tree taskset -c "$cores" "$gen" -o "$tree/Examples/pbarpToOmegaPi/data" -p 600 --jmax $jmax --ndata 5000 --nmc 50000 \
      --seed $((500 + i)) $(cat "$work/truth$s.args") > "$tree/gen.log" 2>&1
  fi
  methods=${METHODS:-gradfit10 gradfitBudget evofit plainES}
  for v in ${VARIANTS:-}; do methods="$methods evofit-${v%%:*}"; done
  for m in $methods; do
    if [[ $m == gradfit10 ]]; then queue+=("gradfit10 s$s 0"); else for seed in 1 2 3; do queue+=("$m s$s $seed"); done; fi
  done
done
printf '%s\n' "${queue[@]}" > "$work/queue.txt"
worker() {  # worker k: takes every ncores-th entry, on one core
  local k=$1 core=$2 n=0
  while read -r method sample seed; do
    n=$((n + 1)); (( (n - 1) % ncores == k )) || continue
    local tree=$work/$sample dir=$work/$sample/$method-$seed
    [[ -f $dir/result.txt ]] && continue
    export CMAKE_SOURCE_DIR=$tree
    case $method in
      gradfit10) run "$sample $method $seed" "$dir" taskset -c $core "$gf" -jmax $jmax -pbarmom 600 -msg warning -nstarts 10 -seed 1 -threads 1 ;;
      gradfitBudget) run "$sample $method $seed" "$dir" taskset -c $core "$gf" -jmax $jmax -pbarmom 600 -msg warning -nstarts $budget -seed $seed -threads 1 ;;
      evofit) mkdir -p "$dir"; sed -e "s/^seed = .*/seed = $seed/" -e "s/^errLogMode = .*/errLogMode = 2/" -e "s/^nProducerThreads = .*/nProducerThreads = 1/" -e "s/^jMax = .*/jMax = $jmax/" "$cfg" > "$dir/GOmegaPiProject.cfg"
              run "$sample $method $seed" "$dir" taskset -c $core "$ev" -p 0 ;;
      evofit-*) mkdir -p "$dir"; settings=""
              for v in ${VARIANTS:-}; do [[ evofit-${v%%:*} == "$method" ]] && settings=${v#*:}; done
              sed -e "s/^seed = .*/seed = $seed/" -e "s/^errLogMode = .*/errLogMode = 2/" -e "s/^nProducerThreads = .*/nProducerThreads = 1/" -e "s/^jMax = .*/jMax = $jmax/" "$cfg" > "$dir/GOmegaPiProject.cfg"
              for kv in ${settings//,/ }; do sed -i "s/^${kv%%=*} = .*/${kv%%=*} = ${kv#*=}/" "$dir/GOmegaPiProject.cfg"; done
              run "$sample $method $seed" "$dir" taskset -c $core "$ev" -p 0 ;;
      plainES) mkdir -p "$dir"; sed -e "s/^seed = .*/seed = $seed/" -e "s/^errLogMode = .*/errLogMode = 2/" -e "s/^nProducerThreads = .*/nProducerThreads = 1/" \
                 -e "/^stall\|^maxRestarts\|^nicheRadius\|^maxIterations/d" -e "s/^migradPolish = .*/migradPolish = false/" -e "s/^jMax = .*/jMax = $jmax/" "$cfg" > "$dir/GOmegaPiProject.cfg"
              run "$sample $method $seed" "$dir" taskset -c $core "$ev" -p 0 ;;
    esac
  done < "$work/queue.txt"
}
corelist=($(python3 -c "
import sys
out=[]
for part in sys.argv[1].split(','):
    a,_,b=part.partition('-'); out+=range(int(a),int(b or a)+1)
print(*out)" "$cores"))
for k in $(seq 0 $((ncores - 1))); do worker $k ${corelist[$k]} & done
wait
cat "$work"/s*/*/result.txt > "$work/runs.txt"
python3 - "$work/runs.txt" <<'PY'
import sys, collections, math
runs = [l.split() for l in open(sys.argv[1])]
best = collections.defaultdict(lambda: math.inf)
for sample, method, seed, f, t in runs:
    if f != 'nan': best[sample] = min(best[sample], float(f))
stat = collections.defaultdict(lambda: [0, 0, 0.])
for sample, method, seed, f, t in runs:
    s = stat[method]; s[1] += 1; s[2] += float(t)
    if f != 'nan' and float(f) <= best[sample] + 1e-3: s[0] += 1
times = collections.defaultdict(list)
for sample, method, seed, f, t in runs: times[method].append(float(t))
print("%-24s %8s %6s %14s %16s" % ("method", "reached", "runs", "mean time [s]", "median time [s]"))
for m in sorted(stat):
    r, n, t = stat[m]; ts = sorted(times[m])
    print("%-24s %8d %6d %14.2f %16.2f" % (m, r, n, t / n, ts[len(ts) // 2]))
PY
