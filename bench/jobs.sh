#!/usr/bin/env bash
# vltra-cli encrypt of 1 GiB in 1,000 files (sources deleted, not wiped) against openssl enc -des-ede3-cbc run file
# by file on the same files. Usage: bench/jobs.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: jobs.sh BUILD_DIR}" && pwd)
cli="$build/bin/vltra-cli"
driver="$build/bin/kestrel.zph"
[ -x "$cli" ] && [ -f "$driver" ] || { echo "jobs.sh: build vltra-cli and kestrel first" >&2; exit 1; }
command -v openssl >/dev/null || { echo "jobs.sh: openssl not installed" >&2; exit 1; }

work=$(mktemp -d /tmp/vltra-bench-jobs-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/master"
# 1,000 files of about 1 MiB of random data (incompressible, so neither side gains by compression).
head -c $((1024 * 1024 * 1024)) /dev/urandom | split -b 1073742 -a 4 -d - "$work/master/f"
printf 'x\n' >"$work/pw"

now() { date +%s.%N; }

rm -rf "$work/run" && cp -r "$work/master" "$work/run" && sync
t0=$(now)
"$cli" --settings "$work/VLTRA.INI" encrypt --password-file "$work/pw" --driver "$driver" --wipe-method delete \
  --no-compress "$work/run" >/dev/null
t1=$(now)
count=$(find "$work/run" -name '*.vta' | wc -l)
rm -rf "$work/run"

mkdir "$work/ossl"
t2=$(now)
for f in "$work/master"/f*; do
  openssl enc -des-ede3-cbc -pbkdf2 -pass pass:x -in "$f" -out "$work/ossl/$(basename "$f").enc"
done
t3=$(now)

vt=$(echo "$t1 - $t0" | bc)
ot=$(echo "$t3 - $t2" | bc)
echo "vltra-cli encrypt, 1 GiB in 1,000 files ($count encrypted): ${vt} s"
echo "openssl enc -des-ede3-cbc -pbkdf2, file by file:        ${ot} s"
