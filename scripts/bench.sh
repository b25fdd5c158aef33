#!/usr/bin/env bash
# Installs what is missing, builds a release build and runs every benchmark in bench/ (side-by-side comparisons).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
BUILD_DIR="$top/build" "$top/scripts/build.sh"
shopt -s nullglob
for b in "$top"/build/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
for s in "$top"/bench/*.sh; do
  echo "== $(basename "$s")"
  bash "$s" "$top/build"
done
