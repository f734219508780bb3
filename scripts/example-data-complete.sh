#!/usr/bin/env bash
# Exit status 0 when the example data in the folder $1 are complete: for each
# beam momentum the data and MC event files and the truth file, which the
# generator writes last, counting as many events (nData, nMc) as the event
# files hold (three lines per event).  1 otherwise.
set -uo pipefail
data=$1
events_in() { echo $(( $(wc -l < "$1") / 3 )); }
truth_count() { sed -n "s/^ *\"$2\": *\([0-9]*\).*/\1/p" "$1"; }
for mom in ${MOMENTA:-0600 1940}; do
  truth="$data/truth510_$mom.json"
  [[ -s "$truth" && -s "$data/510_$mom.dat" && -s "$data/mc510_$mom.dat" ]] || exit 1
  [[ "$(truth_count "$truth" nData)" == "$(events_in "$data/510_$mom.dat")" ]] || exit 1
  [[ "$(truth_count "$truth" nMc)" == "$(events_in "$data/mc510_$mom.dat")" ]] || exit 1
done
exit 0
