#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, runs ctest.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/deps.sh" --test
"$here/scripts/build.sh"
build=$(realpath -m "${PWA_BUILD_DIR:-$here/build}")
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 1500
