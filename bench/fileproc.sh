#!/usr/bin/env bash
# WipeSimple and WipeDoD of a 512 MiB file against shred -n 1 -u and shred -n 3 -u on the same file system
# (VLTRA_WIPE_DIR, default /tmp), plus EncryptFile/DecryptFile against kestrel's bare buffer functions on a tmpfs.
# Usage: bench/fileproc.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: fileproc.sh BUILD_DIR}
bench="$build/bench/bench_fileproc"
[ -x "$bench" ] || { echo "no $bench; build the bench_fileproc target first"; exit 0; }
dir=${VLTRA_WIPE_DIR:-/tmp}
work=$(mktemp -d "$dir/vltra-wipe-peer.XXXXXX")
trap 'rm -rf "$work"' EXIT

shred_time() { # passes
    head -c 536870912 /dev/urandom >"$work/f"
    sync
    local t0 t1
    t0=$(date +%s.%N)
    shred -n "$1" -u "$work/f"
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc -l
}

out=$(VLTRA_WIPE_DIR="$work" "$bench" --benchmark_color=false)
echo "$out"
simple=$(echo "$out" | awk '/^WIPE BM_WipeSimple/ {print $3}')
dod=$(echo "$out" | awk '/^WIPE BM_WipeDoD/ {print $3}')
s1=$(shred_time 1)
s3=$(shred_time 3)
printf 'file system of %s: %s\n' "$dir" "$(df --output=fstype "$dir" | tail -1)"
printf 'WipeSimple %.3f s, shred -n 1 -u %.3f s: %.2fx (target <= 1.1x)\n' "$simple" "$s1" "$(echo "$simple / $s1" | bc -l)"
printf 'WipeDoD    %.3f s, shred -n 3 -u %.3f s: %.2fx (target <= 1.1x)\n' "$dod" "$s3" "$(echo "$dod / $s3" | bc -l)"
