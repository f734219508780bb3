#!/bin/sh
# Evaluations per second of evofit: the serial mode against a networked
# server with 1, 2, 4 and 8 clients on this machine (loopback, one
# likelihood thread per client), all with the same settings, on the event
# files under $CMAKE_SOURCE_DIR.  Prints the rate of each run, what went over
# the wire and how a client spent its time, and the wall time of each run
# (start-up included) with its best fitness.  With FIRSTCORE=k every
# process is pinned to a core of its own from k on (serial and server on k,
# client i on k+1+i); EXTRA holds further configuration lines, e.g.
# EXTRA="processingCycles = 10".
#   usage: networked-rate.sh [build folder] [iterations] [serMode] [client counts...]
set -e
build=${1:-build}
iterations=${2:-200}
sermode=${3:-2}
shift 3 2>/dev/null || shift $#
counts=${*:-1 2 4 8}
build=$(cd "$build" && pwd)
evofit="$build/Examples/evoPbarpToOmegaPi/evofit"
: "${CMAKE_SOURCE_DIR:?set CMAKE_SOURCE_DIR to the tree with the event files}"
work=$(mktemp -d)
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
unset EVOFIT_SECRET EVOFIT_SECRET_FILE  # loopback only

pin() {  # pin <offset> command...: on core FIRSTCORE+offset, if FIRSTCORE is set
  offset=$1
  shift
  if [ -n "${FIRSTCORE:-}" ]; then exec taskset -c $((FIRSTCORE + offset)) "$@"; else exec "$@"; fi
}
config() {
  mkdir -p "$1"
  cat >"$1/run.cfg" <<EOF
populationSize = 100
nParents = 5
maxIterations = $iterations
maxMinutes = 30
reportIteration = $((iterations - 1))
jMax = 3
pbarMom = 600
errLogMode = 0
verbose = false
${EXTRA:-}
EOF
}
best() { sed -n 's/^INFO: iteration [0-9]*: best fitness = \([^,]*\),.*/\1/p' "$1" | tail -1; }
now() { date +%s.%N; }
rate() { sed -n 's/^INFO: evolution: .*(\(.*\) evaluations\/s)$/\1/p' "$1"; }

config "$work/serial"
start=$(now)
(cd "$work/serial" && pin 0 "$evofit" -c run.cfg -p 0 >out.log 2>&1)
echo "serial: $(rate "$work/serial/out.log") evaluations/s, wall $(awk "BEGIN { print $(now) - $start }") s, best $(best "$work/serial/out.log")"

for n in $counts; do
  d="$work/net$n"
  config "$d"
  start=$(now)
  (cd "$d" && pin 0 "$evofit" -c run.cfg -p 2 -s --port 0 --serMode "$sermode" >server.log 2>&1) &
  server=$!
  pids="$pids $server"
  port=""
  while [ -z "$port" ]; do
    sleep 0.2
    port=$(sed -n 's/.*listening on 127.0.0.1 port \([0-9]*\).*/\1/p' "$d/server.log")
    kill -0 "$server" 2>/dev/null || { cat "$d/server.log"; exit 1; }
  done
  i=0
  while [ $i -lt "$n" ]; do
    config "$d/c$i"
    (cd "$d/c$i" && pin $((i + 1)) env -u CMAKE_SOURCE_DIR "$evofit" -c run.cfg -p 2 --ip 127.0.0.1 \
      --port "$port" >client.log 2>&1) &
    pids="$pids $!"
    i=$((i + 1))
  done
  wait "$server"
  end=$(now)
  wait
  echo "$n clients: $(rate "$d/server.log") evaluations/s, wall $(awk "BEGIN { print $end - $start }") s, best $(best "$d/server.log")"
  grep "^INFO: full archive\|^INFO: network:\|^INFO: evolution after" "$d/server.log"
  grep "^INFO: client: first evaluation" "$d/c0/client.log"
done
