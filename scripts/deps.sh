#!/usr/bin/env bash
# Installs what the build (and, with --test, the test suite) needs on Debian 12.
# Only missing packages are installed, so a second run takes no time.
set -euo pipefail

build_packages=(
  g++ cmake make pkg-config bc
  libboost-dev libboost-serialization-dev libboost-program-options-dev
  libboost-date-time-dev libboost-test-dev libboost-system-dev libboost-thread-dev
  liblog4cpp5-dev zlib1g-dev nlohmann-json3-dev libssl-dev
  libopenmpi-dev openmpi-bin
  libgtest-dev libgmock-dev libbenchmark-dev
  pybind11-dev python3-dev
)
test_packages=(
  python3 python3-sympy python3-iminuit python3-numpy python3-numba
  chromium
)

want=("${build_packages[@]}")
# Node.js draws the figures of a fit (scripts/plot-fit.sh, JSROOT) and reads
# our ROOT files back in the tests.  It may come from elsewhere than Debian
# (with its own npm): only install Debian's when there is none.
command -v node >/dev/null 2>&1 || want+=(nodejs)
command -v npm >/dev/null 2>&1 || want+=(npm)
if [[ "${1:-}" == "--test" ]]; then
  want+=("${test_packages[@]}")
fi

missing=()
for pkg in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "Installing missing packages: ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The JavaScript reader of our ROOT files (figures and tests), pinned by its
# lock file.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
js="$here/platform/ROOT/test/js"
if [[ -f "$js/package-lock.json" && ! -d "$js/node_modules/jsroot" ]]; then
  if command -v npm >/dev/null 2>&1; then
    npm ci --prefix "$js" --no-audit --no-fund --loglevel=error
  fi
fi
