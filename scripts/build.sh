#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as BUILD_DIR); extra arguments go to cmake's configure step.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${BUILD_DIR:-$top/build}
type=${BUILD_TYPE:-Release}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
cmake --build "$dir" --parallel "${JOBS:-$(nproc)}"
