#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: a release build, the Debian packages, a build under
# AddressSanitizer and UndefinedBehaviorSanitizer, the tests of runs on several workers under ThreadSanitizer, and
# bounded runs of the fuzz targets.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen

"$top/scripts/setup.sh"

echo "== release build and tests"
BUILD_DIR="$top/build" "$top/scripts/build.sh"
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

echo "== Debian packages"
BUILD_DIR="$top/build-package" "$top/scripts/package-test.sh"

echo "== sanitizer build and tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_odr_violation=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
BUILD_DIR="$top/build-asan" BUILD_TYPE=RelWithDebInfo "$top/scripts/build.sh" -DVLTRA_SANITIZE=ON -DVLTRA_BENCH=OFF
ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs"

echo "== thread sanitizer over the runs on several workers"
# Only the program of those tests and the driver it loads are built: short enough for a machine of two cores.
cmake -S "$top" -B "$top/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLTRA_TSAN=ON -DVLTRA_GUI=OFF \
  -DVLTRA_BENCH=OFF >/dev/null
cmake --build "$top/build-tsan" --parallel "$jobs" --target test_jobs_workers kestrel
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$top/build-tsan/tests/test_jobs_workers"

echo "== fuzz targets"
BUILD_DIR="$top/build-fuzz" BUILD_TYPE=RelWithDebInfo "$top/scripts/build.sh" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVLTRA_FUZZ=ON -DVLTRA_GUI=OFF -DVLTRA_TESTS=OFF \
  -DVLTRA_BENCH=OFF
"$top/scripts/fuzz.sh" "$top/build-fuzz" "${FUZZ_SECONDS:-60}"
