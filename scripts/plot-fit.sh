#!/usr/bin/env bash
# Figures and a page of a fit result, without ROOT (JSROOT in Node).
#
#   scripts/plot-fit.sh <result.root>
#       writes next to the result, for each angular distribution, the data,
#       the fit and the fit of each J^PC alone as <result>_<angle>.svg and
#       .png with the pulls as <result>_<angle>_pulls.svg and .png, the
#       profile likelihoods and contours of <result>.json as
#       <result>_profile_*.svg, <result>_contour*.svg and
#       .png, and the page <result>.html with the fit summary and the fit
#       fractions from <result>.json and the figures (readable offline)
#   scripts/plot-fit.sh --progress <result.csv>
#       draws the best fitness of an evolutionary fit minus the run's best,
#       on a log scale, against the iteration, with its restarts as dashed
#       lines (columns iteration,bestFitness[,epoch]) as
#       <result>_progress.svg and .png
#
# An input that cannot be read (not a ROOT file, a truncated one, a JSON
# that does not parse, a CSV row without two numbers) is refused with one
# line naming the file and what is wrong, exit status 1; nothing is drawn.
#
# JSROOT comes from platform/ROOT/test/js (scripts/deps.sh --test installs
# it), or from the folder named by PWA_JSROOT_DIR.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
js=${PWA_JSROOT_DIR:-$here/platform/ROOT/test/js}

usage() {
  echo "usage: $0 <result.root> | --progress <result.csv>" >&2
  exit 2
}
(($# >= 1)) || usage
if [[ "$1" == "--progress" ]]; then
  (($# == 2)) || usage
  [[ -f "$2" ]] || { echo "$0: no file $2" >&2; exit 1; }
else
  (($# == 1)) || usage
  [[ -f "$1" ]] || { echo "$0: no file $1" >&2; exit 1; }
fi
command -v node >/dev/null 2>&1 || { echo "$0: node is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
[[ -f "$js/node_modules/jsroot/package.json" ]] ||
  { echo "$0: JSROOT is not installed in $js (scripts/deps.sh --test, or npm ci --prefix $js)" >&2; exit 1; }
exec node "$here/scripts/plot-fit.mjs" "$js" "$@"
