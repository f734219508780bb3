#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs gradfit on the
# source tree.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
build="${PWA_BUILD_DIR:-$here/build}"
export CMAKE_SOURCE_DIR="$here"
"$build/Examples/pbarpToOmegaPi/gradfit" "$@"
