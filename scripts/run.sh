#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window program with the given arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
exec "$top/build/bin/vltra" "$@"
