#!/usr/bin/env bash
# Runs the benchmarks in bench/ (side-by-side comparisons with peer tools); bench/README.md says what each measures.
# usage: scripts/bench.sh [--build-dir DIR] [--smoke] [NAME...] [--benchmark_OPTION...]
#   no NAME        every benchmark: the Google Benchmark programs, then the scripts of bench/
#   NAME           a Google Benchmark program (bench_drivers or drivers), a script of bench/ (fileproc.sh), a row of the
#                  many-files table (small-ext4 large-1worker large-workers small-tmpfs peak-rss search compress,
#                  or kestrel-openssl), or many-files for the seven rows of the table
#   --build-dir    use that build as it is; without it, installs what is missing and builds a release build in build/
#   --smoke        the many-files rows (by default all seven) on tiny trees, one round: shows that they still run
#   --benchmark_*  passed to the Google Benchmark programs
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() { # [STATUS]
    sed -n '3,11s/^# \{0,1\}//p' "$0" >&2
    exit "${1:-2}"
}

build=""
smoke=0
names=()
gbargs=()
while [ $# -gt 0 ]; do
    case $1 in
    --build-dir) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    --build-dir=*) build=${1#*=}; shift ;;
    --smoke) smoke=1; shift ;;
    --benchmark_*) gbargs+=("$1"); shift ;;
    -h | --help) usage 0 ;;
    -*) echo "bench.sh: unknown option $1" >&2; usage ;;
    *) names+=("$1"); shift ;;
    esac
done

if [ -z "$build" ]; then
    "$top/scripts/setup.sh"
    BUILD_DIR="$top/build" "$top/scripts/build.sh"
    build="$top/build"
fi
build=$(cd "$build" && pwd)
export VLTRA_BENCH_SMOKE=$smoke
[ $smoke -eq 1 ] && [ ${#names[@]} -eq 0 ] && names=(many-files)

run_program() {
    echo "== $(basename "$1")"
    "$1" "${gbargs[@]}"
}
run_script() {
    echo "== $(basename "$1")"
    bash "$1" "$build" "${@:2}"
}

if [ ${#names[@]} -eq 0 ]; then
    # bench_jobs and the search row of jobs.sh walk the same tree of 200,000 files: it is made once.
    if [ -z "${VLTRA_BENCH_TREE:-}" ]; then
        shared=$(mktemp -d "${TMPDIR:-/tmp}/vltra-bench-tree-XXXXXX")
        trap 'rm -rf "$shared"' EXIT
        export VLTRA_BENCH_TREE="$shared/tree"
    fi
    shopt -s nullglob
    for b in "$build"/bench/bench_*; do
        [ -f "$b" ] && [ -x "$b" ] && run_program "$b"
    done
    for s in "$top"/bench/*.sh; do
        run_script "$s"
    done
    exit 0
fi

rows=$(bash "$top/bench/jobs.sh" --rows)
job_rows=()
for n in "${names[@]}"; do
    case " $rows " in
    *" $n "*) job_rows+=("$n"); continue ;;
    esac
    if [ "${n%.sh}" != "$n" ] && [ -f "$top/bench/$n" ]; then
        run_script "$top/bench/$n"
    elif [ "${n%.sh}" = "$n" ] && [ -x "$build/bench/bench_${n#bench_}" ]; then
        run_program "$build/bench/bench_${n#bench_}"
    else
        echo "bench.sh: no benchmark $n" >&2
        usage
    fi
done
[ ${#job_rows[@]} -eq 0 ] || run_script "$top/bench/jobs.sh" "${job_rows[@]}"
