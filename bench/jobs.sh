#!/usr/bin/env bash
# vltra-cli over many files against its peers: the rows of the many-files table (bench/README.md) and kestrel against
# openssl enc -des-ede3-cbc file by file. Each row prints its rounds, then one line to paste into a Markdown table:
#   | work | vltra-cli | peer | ratio | goal | met? | what was measured |
# Usage: bench/jobs.sh BUILD_DIR [ROW...]   (no ROW: every row; many-files: the seven rows of the table)
#        bench/jobs.sh --rows                 (the names it knows)
# Environment: VLTRA_BENCH_SMOKE=1 tiny trees and one round (shows that the rows run; the figures mean nothing);
# VLTRA_BENCH_ROUNDS (default 5); VLTRA_BENCH_DISK, the folder of small-ext4's image (default /var/tmp);
# VLTRA_BENCH_DROP_CACHES=0 keeps the page cache between the rounds of small-ext4; VLTRA_BENCH_TMPFS, a tmpfs folder
# to use instead of mounting one (the default when not root: /dev/shm).
set -euo pipefail
export LC_ALL=C

table_rows=(small-ext4 large-1worker large-workers small-tmpfs peak-rss search compress)
all_rows=(kestrel-openssl "${table_rows[@]}")

if [ "${1:-}" = --rows ]; then echo many-files "${all_rows[@]}"; exit 0; fi
build=$(cd "${1:?usage: jobs.sh BUILD_DIR [ROW...|many-files]}" && pwd)
shift
rows=()
for a in "$@"; do
    case " many-files ${all_rows[*]} " in
    *" $a "*) ;;
    *) echo "jobs.sh: no row $a; the rows: many-files ${all_rows[*]}" >&2; exit 2 ;;
    esac
    if [ "$a" = many-files ]; then rows+=("${table_rows[@]}"); else rows+=("$a"); fi
done
[ ${#rows[@]} -gt 0 ] || rows=("${all_rows[@]}")

cli="$build/bin/vltra-cli"
maketree="$build/bench/tools/maketree"
bench_drivers="$build/bench/bench_drivers"
bench_jobs="$build/bench/bench_jobs"
for f in "$cli" "$maketree" "$build/bin/heron.zph" "$build/bin/kestrel.zph"; do
    [ -e "$f" ] || { echo "jobs.sh: $f missing: build the release build first (scripts/build.sh)" >&2; exit 1; }
done

smoke=${VLTRA_BENCH_SMOKE:-0}
rounds=${VLTRA_BENCH_ROUNDS:-5}
[ "$smoke" = 1 ] && rounds=1
seed=29
cores=$(nproc)

# Switches the program may not have yet: they are passed only when encrypt --help lists them.
encrypt_help=$("$cli" encrypt --help 2>&1 || true)
one_worker=()
workers_note="no --jobs switch yet: every run uses the program's one worker"
if grep -qE -- '(^|[[:space:],])--jobs' <<<"$encrypt_help"; then
    one_worker=(--jobs 1)
    workers_note="1 worker: --jobs 1; default workers: no switch"
fi
no_hardening=()
hardening_note="hardening off (the settings' default)"
if grep -qE -- '(^|[[:space:],])--no-harden([[:space:],]|$)' <<<"$encrypt_help"; then
    no_hardening=(--no-harden)
    hardening_note="hardening off (--no-harden)"
fi

# --- helpers -------------------------------------------------------------------------------------------------------

# Each row runs in a subshell of its own: its cleanups (mounts, loop devices, folders) run when it ends, however it
# ends, latest first.
cleanups=()
on_exit() { cleanups+=("$*"); }
cleanup() {
    local i
    for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}" >/dev/null 2>&1 || true; done
    cleanups=()
}
begin_row() {
    row=$1
    trap cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    load_start=$(cut -d' ' -f1 /proc/loadavg)
    echo "== $row"
    work=$(mktemp -d "${TMPDIR:-/tmp}/vltra-bench-$row-XXXXXX")
    on_exit "rm -rf '$work'"
    # The password as a user scripts it: a file only its owner reads.
    (umask 077 && printf 'many files, one password\n' >"$work/password")
    settings="$work/VLTRA.INI"
}
skip() { echo "$row: skipped: $*"; exit 0; }
refuse() { echo "$row: not started: $*" >&2; exit 1; }
fail() { echo "$row: $*" >&2; exit 1; }
need_tool() { command -v "$1" >/dev/null || skip "$1 is not installed (scripts/setup.sh installs it)"; }
load_note() { echo "load $load_start-$(cut -d' ' -f1 /proc/loadavg) on $cores cores"; }

human() { awk -v b="$1" 'BEGIN { if (b >= 1073741824) printf "%.3g GiB", b / 1073741824; else if (b >= 1048576) printf "%.3g MiB", b / 1048576; else printf "%.3g KiB", b / 1024 }'; }
fs_type() { df --output=fstype "$1" | tail -1; }
mib() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }'; }
thousands() { awk -v n="$1" 'BEGIN { s = sprintf("%.0f", n); t = ""; while (length(s) > 3) { t = "," substr(s, length(s) - 2) t; s = substr(s, 1, length(s) - 3) }; print s t }'; }
sizes() { # count min max: "12,500 files of 1-8 KiB"
    if [ "$2" = "$3" ]; then echo "$(thousands "$1") files of $(awk -v b="$2" 'BEGIN { if (b >= 1048576) printf "%g MiB", b / 1048576; else printf "%g KiB", b / 1024 }')"
    else echo "$(thousands "$1") files of $(($2 / 1024))-$(($3 / 1024)) KiB"; fi
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) printf "%.3f\n", v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { printf '%s\n' "$@" | sort -g | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# verdict VALUE <=|>= GOAL
verdict() { awk -v v="$1" -v op="$2" -v g="$3" 'BEGIN { ok = (op == "<=") ? v <= g : v >= g; print (ok ? "met" : "not met") }'; }
paste_line() { echo "| $1 | $2 | $3 | $4 | $5 | $6 | $7 |"; }

# The room a row needs before it starts: bytes free on the file system of a folder, and memory for a tmpfs.
need_room() { # dir bytes what
    local avail
    avail=$(df --output=avail -B1 "$1" | tail -1)
    [ "$avail" -ge "$2" ] || refuse "$3 needs $(mib "$2") MiB on $1, which has $(mib "$avail") MiB free"
}
need_memory() { # bytes what
    local avail
    avail=$(awk '/^MemAvailable:/ { printf "%.0f", $2 * 1024 }' /proc/meminfo)
    [ "$avail" -ge $(($1 + 256 * 1048576)) ] ||
        refuse "$2 needs $(mib "$1") MiB of memory and 256 MiB to spare; $(mib "$avail") MiB available"
}

# A tmpfs of the given size at $fs: mounted for the row as root, else a folder of VLTRA_BENCH_TMPFS or /dev/shm.
use_tmpfs() { # bytes
    need_memory "$1" "a tmpfs for $row"
    local base=${VLTRA_BENCH_TMPFS:-}
    if [ -z "$base" ] && [ "$(id -u)" -eq 0 ]; then
        fs="$work/fs"
        mkdir "$fs"
        if mount -t tmpfs -o "size=$1,mode=0700" tmpfs "$fs"; then
            on_exit "umount '$fs' || umount -l '$fs'"
            return
        fi
        echo "$row: cannot mount a tmpfs here; trying /dev/shm"
    fi
    base=${base:-/dev/shm}
    [ "$(stat -f -c %T "$base" 2>/dev/null)" = tmpfs ] || skip "needs root to mount a tmpfs, or a tmpfs at $base"
    need_room "$base" "$1" "$row"
    fs=$(mktemp -d "$base/vltra-bench-$row-XXXXXX")
    on_exit "rm -rf '$fs'"
}

# A fresh ext4 image of the given size, loop-mounted at $fs (root only). The loop device does direct I/O where the
# kernel lets it, so that the image's own pages do not sit in the page cache twice.
use_ext4() { # bytes
    [ "$(id -u)" -eq 0 ] || skip "needs root to loop-mount an ext4 image"
    need_tool mkfs.ext4
    need_tool losetup
    local dir=${VLTRA_BENCH_DISK:-/var/tmp} image loop
    need_room "$dir" "$1" "the ext4 image of $row"
    image=$(mktemp "$dir/vltra-bench-$row-XXXXXX.img")
    on_exit "rm -f '$image'"
    truncate -s "$1" "$image"
    mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$image" || fail "mkfs.ext4 failed"
    loop=$(losetup --find --show "$image" 2>/dev/null) || skip "no loop device can be set up here"
    on_exit "losetup -d '$loop'"
    local io="buffered loop device"
    losetup --direct-io=on "$loop" 2>/dev/null && [ "$(cat "/sys/block/${loop#/dev/}/loop/dio" 2>/dev/null)" = 1 ] &&
        io="loop device with direct I/O"
    fs="$work/fs"
    mkdir "$fs"
    mount -t ext4 "$loop" "$fs" || fail "cannot mount $loop"
    on_exit "umount '$fs' || umount -l '$fs'"
    image_note="ext4 image in $dir ($(fs_type "$dir")), $io"
}

# fresh NAME COUNT MIN MAX: the tree $fs/NAME, the same in every round.
fresh() {
    rm -rf "${fs:?}/$1" "$fs/$1.tar.age"
    "$maketree" "$fs/$1" "$2" "$3" "$4" "$seed" >/dev/null
}

# measure COMMAND...: runs it with no terminal and sets T (seconds of wall time), CPU (user and system seconds) and
# RSS (peak resident KiB of the largest process); a failing command fails the row.
measure() {
    local t0 t1 u s rc=0
    t0=$EPOCHREALTIME
    /usr/bin/time -f '%U %S %M' -o "$work/rusage" "$@" </dev/null >"$work/log" 2>&1 || rc=$?
    if [ $rc -ne 0 ]; then
        # Stopped by a signal (Ctrl-C): the whole run ends, not only this row.
        [ $rc -ge 128 ] && exit $rc
        echo "$row: failed: $*" >&2
        tail -n 20 "$work/log" >&2
        exit 1
    fi
    t1=$EPOCHREALTIME
    read -r u s RSS <"$work/rusage"
    T=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    CPU=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
}
cores_used() { awk -v c="$1" -v t="$2" 'BEGIN { printf "%.2f", (t > 0 ? c / t : 0) }'; }

# vltra_encrypt TREE [SWITCH...]: with heron unless a --driver is given, and --no-compress unless $compression says
# otherwise.
vltra_encrypt() {
    local tree=$1
    shift
    measure "$cli" --settings "$settings" encrypt --password-file "$work/password" --driver heron \
        "${compression:---no-compress}" --wipe-method delete "${no_hardening[@]}" "$@" "$tree"
}
vltra_decrypt() { # TREE
    measure "$cli" --settings "$settings" decrypt --password-file "$work/password" "$1"
}

# expect TREE SUFFIX COUNT: the tree holds COUNT files, every one named *SUFFIX (or none when SUFFIX is "plain").
expect() {
    local all named
    all=$(find "$1" -type f | wc -l)
    if [ "$2" = plain ]; then named=$(find "$1" -type f \( -name '*.vta' -o -name '*.cpt' \) | wc -l); named=$((all - named))
    else named=$(find "$1" -type f -name "*$2" | wc -l); fi
    [ "$all" -eq "$3" ] && [ "$named" -eq "$3" ] || fail "$1 holds $all files, $named of them ${2}, not $3"
}

# encrypt_tree TIMES CPUS LABEL COUNT MIN MAX [SWITCH...]: encrypts a fresh tree once; its wall and CPU seconds go
# to the arrays named TIMES and CPUS, its peak memory stays in RSS.
encrypt_tree() {
    local -n times_=$1 cpus_=$2
    local label=$3 count=$4 min=$5 max=$6
    shift 6
    fresh t "$count" "$min" "$max"
    vltra_encrypt "$fs/t" "$@"
    times_+=("$T")
    cpus_+=("$CPU")
    expect "$fs/t" .vta "$count"
    echo "  round $((r + 1)): $label $T s, $(cores_used "$CPU" "$T") cores"
}

# alternate FIRST SECOND: the rounds of a row, FIRST going first in even rounds and SECOND in odd ones, so that a
# change of the machine's load or a cache warmed by the other side favours neither; $r is the round.
alternate() {
    for ((r = 0; r < rounds; r++)); do
        if ((r % 2 == 0)); then "$1"; "$2"; else "$2"; "$1"; fi
    done
}

# The cipher's own time for BYTES: heron's EncryptBuffer on 64 KiB buffers (bench_drivers), one core.
cipher_time() { # bytes
    local csv bps
    [ -x "$bench_drivers" ] || fail "$bench_drivers missing"
    csv=$("$bench_drivers" --benchmark_filter='^driver/heron/EncryptBuffer/64KiB$' --benchmark_format=csv \
        --benchmark_min_time="$([ "$smoke" = 1 ] && echo 0.01 || echo 0.5)" 2>/dev/null)
    bps=$(awk -F, '/^"driver\/heron/ { print $6 }' <<<"$csv")
    [ -n "$bps" ] || fail "bench_drivers gave no figure"
    CIPHER_BPS=$bps
    T=$(awk -v b="$1" -v r="$bps" 'BEGIN { printf "%.3f", b / r }')
}

# --- rows ----------------------------------------------------------------------------------------------------------

row_small_ext4() {
    begin_row small-ext4
    need_tool ccrypt
    local count=12500 min=1024 max=8192 image=$((1024 * 1048576))
    [ "$smoke" = 1 ] && count=50 image=$((64 * 1048576))
    local drop=${VLTRA_BENCH_DROP_CACHES:-1} caches="caches kept"
    [ "$smoke" = 1 ] && drop=0
    [ "$drop" = 1 ] && ! [ -w /proc/sys/vm/drop_caches ] && drop=0 caches="caches kept (cannot drop them here)"
    [ "$drop" = 1 ] && caches="caches dropped before every command"
    use_ext4 "$image"
    settle() {
        sync
        [ "$drop" = 1 ] && echo 3 >/proc/sys/vm/drop_caches
        return 0
    }
    local ve=() vd=() ce=() cdt=() r
    vltra_round() {
        fresh t "$count" "$min" "$max"
        settle
        vltra_encrypt "$fs/t"
        ve+=("$T")
        expect "$fs/t" .vta "$count"
        settle
        vltra_decrypt "$fs/t"
        vd+=("$T")
        expect "$fs/t" plain "$count"
        if [ "$r" -eq 0 ]; then
            "$maketree" "$work/reference" "$count" "$min" "$max" "$seed" >/dev/null
            diff -r "$work/reference" "$fs/t" >/dev/null || fail "the decrypted tree differs from the original"
            rm -rf "$work/reference"
        fi
        echo "  round $((r + 1)): vltra-cli encrypt ${ve[-1]} s, decrypt ${vd[-1]} s"
    }
    ccrypt_round() {
        fresh t "$count" "$min" "$max"
        settle
        measure bash -c 'ccrypt -e -r -f -q -k "$1" "$2" && sync -f "$2"' _ "$work/password" "$fs/t"
        ce+=("$T")
        expect "$fs/t" .cpt "$count"
        settle
        measure bash -c 'ccrypt -d -r -f -q -k "$1" "$2" && sync -f "$2"' _ "$work/password" "$fs/t"
        cdt+=("$T")
        expect "$fs/t" plain "$count"
        echo "  round $((r + 1)): ccrypt -r + sync -f encrypt ${ce[-1]} s, decrypt ${cdt[-1]} s"
    }
    alternate vltra_round ccrypt_round
    local notes
    notes="$(sizes "$count" "$min" "$max"), $image_note, heron, median of $rounds alternating, $caches, $(load_note)"
    local v c
    v=$(median "${ve[@]}") c=$(median "${ce[@]}")
    paste_line "encrypt $(thousands "$count") small files on ext4" "$v s" "ccrypt -r + sync -f $c s" "$(ratio "$v" "$c")x" "<= 1.5x" \
        "$(verdict "$(ratio "$v" "$c")" "<=" 1.5)" "$notes"
    v=$(median "${vd[@]}") c=$(median "${cdt[@]}")
    paste_line "decrypt the same" "$v s" "ccrypt -d -r + sync -f $c s" "$(ratio "$v" "$c")x" "<= 1.5x" \
        "$(verdict "$(ratio "$v" "$c")" "<=" 1.5)" "$notes"
}

large_tree() { # sets count size: 1 GiB in 1,000 files (smoke: 20 of 64 KiB)
    count=1000 size=1073742
    [ "$smoke" = 1 ] && count=20 size=65536
    total=$((count * size))
}

row_large_1worker() {
    begin_row large-1worker
    local count size total
    large_tree
    use_tmpfs $((2 * total + 64 * 1048576))
    local vt=() cpu=() ct=() r
    vltra_round() { encrypt_tree vt cpu vltra-cli "$count" "$size" "$size" "${one_worker[@]}"; }
    cipher_round() {
        cipher_time "$total"
        ct+=("$T")
        echo "  round $((r + 1)): AES-256-CBC alone $(awk -v r="$CIPHER_BPS" 'BEGIN { printf "%.0f", r / 1e6 }') MB/s: ${ct[-1]} s"
    }
    alternate vltra_round cipher_round
    local v c
    v=$(median "${vt[@]}") c=$(median "${ct[@]}")
    paste_line "encrypt $(human "$total") in $(thousands "$count") files on tmpfs, 1 worker" "$v s, $(cores_used "$(median "${cpu[@]}")" "$v") cores" \
        "AES-256-CBC alone (heron EncryptBuffer, 64 KiB, one core) $c s" "$(ratio "$v" "$c")x" "<= 1.3x" \
        "$(verdict "$(ratio "$v" "$c")" "<=" 1.3)" \
        "$(sizes "$count" "$size" "$size"), $workers_note, median of $rounds alternating, $(load_note)"
}

row_large_workers() {
    begin_row large-workers
    local count size total
    large_tree
    use_tmpfs $((2 * total + 64 * 1048576))
    local dt=() dcpu=() ot=() ocpu=() r
    default_round() { encrypt_tree dt dcpu "default workers" "$count" "$size" "$size"; }
    one_round() { encrypt_tree ot ocpu "1 worker" "$count" "$size" "$size" "${one_worker[@]}"; }
    alternate default_round one_round
    local d o meaning="goal set for 8 cores"
    d=$(median "${dt[@]}") o=$(median "${ot[@]}")
    if [ "$cores" -lt 8 ]; then
        meaning="only $cores cores: at most ${cores}x is possible; read the figure against $(awk -v c="$cores" 'BEGIN { printf "%g", c / 2 }')x"
    fi
    paste_line "encrypt $(human "$total") in $(thousands "$count") files on tmpfs, default workers" "$d s, $(cores_used "$(median "${dcpu[@]}")" "$d") cores" "1 worker $o s" \
        "$(ratio "$o" "$d")x faster" ">= 4x" "$(verdict "$(ratio "$o" "$d")" ">=" 4)" \
        "$(sizes "$count" "$size" "$size"), tmpfs, $workers_note, $meaning, median of $rounds alternating, $(load_note)"
}

row_small_tmpfs() {
    begin_row small-tmpfs
    need_tool age
    need_tool age-keygen
    local count=100000 min=1024 max=8192
    [ "$smoke" = 1 ] && count=200
    # A file takes one or two pages; the sources beside their outputs, or beside the archive.
    use_tmpfs $((count * 2 * 8192 + 64 * 1048576))
    age-keygen -o "$work/age.key" 2>/dev/null
    age-keygen -y -o "$work/age.pub" "$work/age.key"
    local vt=() vcpu=() at=() r
    vltra_round() { encrypt_tree vt vcpu vltra-cli "$count" "$min" "$max"; }
    age_round() {
        fresh t "$count" "$min" "$max"
        # Both sides end with the data encrypted and the sources gone.
        measure bash -o pipefail -c 'tar -C "$1" -cf - --remove-files t | age -e -R "$2" -o "$1/t.tar.age"' \
            _ "$fs" "$work/age.pub"
        at+=("$T")
        [ -s "$fs/t.tar.age" ] && [ ! -e "$fs/t" ] || fail "tar | age left no archive or kept the sources"
        echo "  round $((r + 1)): tar | age ${at[-1]} s"
    }
    alternate vltra_round age_round
    local v a
    v=$(median "${vt[@]}") a=$(median "${at[@]}")
    paste_line "encrypt $(thousands "$count") small files on tmpfs, default workers" "$v s, $(cores_used "$(median "${vcpu[@]}")" "$v") cores" \
        "tar --remove-files \\| age -R $a s" "$(ratio "$v" "$a")x" "<= 1.0x" "$(verdict "$(ratio "$v" "$a")" "<=" 1.0)" \
        "$(sizes "$count" "$min" "$max"), heron, age to an X25519 recipient, median of $rounds alternating, $(load_note)"
}

row_peak_rss() {
    begin_row peak-rss
    need_tool ccrypt
    local runs=10 bigcount=1000 big=1048576 smallcount=100000
    [ "$smoke" = 1 ] && runs=2 bigcount=20 big=65536 smallcount=200
    # The two trees take turns; a small file takes one or two pages, its output as many.
    local most=$((2 * bigcount * big)) least=$((2 * smallcount * 8192))
    use_tmpfs $(((most > least ? most : least) + 64 * 1048576))
    mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }'; }
    one_set() { # what count min max
        local rss=() times=() cpus=() r
        for ((r = 0; r < runs; r++)); do
            encrypt_tree times cpus vltra-cli "$2" "$3" "$4"
            rss+=("$RSS")
        done
        echo "  vltra-cli, $1, $runs runs: $(for k in "${rss[@]}"; do printf '%s ' "$(mb "$k")"; done)MB"
        fresh t "$2" "$3" "$4"
        measure ccrypt -e -r -f -q -k "$work/password" "$fs/t"
        local peer=$RSS most
        most=$(maximum "${rss[@]}")
        paste_line "peak memory, encrypting $1" "$(mb "$most") MB (largest of $runs, median $(mb "$(median "${rss[@]}")"))" \
            "ccrypt -r $(mb "$peer") MB" "$(ratio "$most" "$peer")x" "<= 32 MB" \
            "$(verdict "$(mb "$most")" "<=" 32)" \
            "tmpfs, default workers, $hardening_note, /usr/bin/time %M, $(load_note)"
    }
    one_set "$(sizes "$bigcount" "$big" "$big")" "$bigcount" "$big" "$big"
    one_set "$(sizes "$smallcount" 1024 8192)" "$smallcount" 1024 8192
}

row_search() {
    begin_row search
    [ -x "$bench_jobs" ] || fail "$bench_jobs missing"
    local folders=20000
    [ "$smoke" = 1 ] && folders=20
    # A tree given in VLTRA_BENCH_TREE is used (and kept), as bench_jobs does; else one is made for the row: 10 files
    # a folder, each one block of the file system and an inode.
    local tree=${VLTRA_BENCH_TREE:-$work/tree} csv inodes
    if [ ! -e "$tree/done" ]; then
        need_room "$(dirname "$tree")" $((folders * 11 * 4096 * 2)) "the tree of $row"
        inodes=$(df --output=iavail "$(dirname "$tree")" | tail -1)
        [ "$inodes" = - ] || [ "$inodes" -ge $((folders * 12)) ] ||
            refuse "the tree needs $((folders * 12)) inodes; $(dirname "$tree") has $inodes"
    fi
    csv=$(VLTRA_BENCH_TREE="$tree" VLTRA_BENCH_TREE_FOLDERS=$folders "$bench_jobs" \
        --benchmark_filter='^BM_SearchAgainstFind/tmpfs:0/threads:0/' --benchmark_format=csv 2>/dev/null)
    # The counters are named columns at the end of the line.
    local s f q
    read -r s f q < <(awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i } }
        /^"BM_SearchAgainstFind/ { print $col["search_ms"], $col["find_ms"], $col["ratio"] }' <<<"$csv")
    [ -n "${q:-}" ] || fail "bench_jobs gave no figures"
    paste_line "directory search over $(thousands $((folders * 10))) files" "$(awk -v v="$s" 'BEGIN { printf "%.3f", v / 1000 }') s" \
        "find -type f $(awk -v v="$f" 'BEGIN { printf "%.3f", v / 1000 }') s" "$(printf '%.2f' "$q")x" "<= 1.0x" \
        "$(verdict "$q" "<=" 1.0)" \
        "bench_jobs BM_SearchAgainstFind, $(thousands $folders) folders on $(fs_type "$(dirname "$tree")"), warm cache, median of 5 alternating, $(load_note)"
}

row_compress() {
    begin_row compress
    local size=$((64 * 1048576))
    [ "$smoke" = 1 ] && size=1048576
    use_tmpfs $((3 * size + 16 * 1048576))
    local ct=() ccpu=() nt=() ncpu=() r
    on_round() { compression=--compress encrypt_tree ct ccpu --compress 1 "$size" "$size"; }
    off_round() { encrypt_tree nt ncpu --no-compress 1 "$size" "$size"; }
    alternate on_round off_round
    local c n
    c=$(median "${ct[@]}") n=$(median "${nt[@]}")
    paste_line "--compress on $(human "$size") of random data" "$c s" "--no-compress $n s" "$(ratio "$c" "$n")x" \
        "<= 1.2x" "$(verdict "$(ratio "$c" "$n")" "<=" 1.2)" "one file on tmpfs, heron, median of $rounds alternating, $(load_note)"
}

# kestrel against openssl enc -des-ede3-cbc -pbkdf2 run file by file on the same 1 GiB in 1,000 files, in a folder
# of TMPDIR (the disk, on most machines), one round each.
row_kestrel_openssl() {
    begin_row kestrel-openssl
    need_tool openssl
    local count size total
    large_tree
    fs="$work/fs"
    mkdir "$fs"
    need_room "$fs" $((3 * total)) "$row"
    fresh master "$count" "$size" "$size"
    cp -r "$fs/master" "$fs/t"
    sync
    vltra_encrypt "$fs/t" --driver "$build/bin/kestrel.zph"
    local v=$T
    expect "$fs/t" .vta "$count"
    rm -rf "$fs/t"
    mkdir "$fs/ossl"
    measure bash -c 'for f in "$1"/*/*; do openssl enc -des-ede3-cbc -pbkdf2 -pass file:"$3" -in "$f" -out "$2/${f##*/}.enc" || exit 1; done' \
        _ "$fs/master" "$fs/ossl" "$work/password"
    paste_line "encrypt $(human "$total") in $(thousands "$count") files with kestrel" "$v s" "openssl enc -des-ede3-cbc -pbkdf2, file by file $T s" \
        "$(ratio "$v" "$T")x" "-" "-" "$(sizes "$count" "$size" "$size") on $(fs_type "$fs"), one round, $(load_note)"
}

# --- main ----------------------------------------------------------------------------------------------------------

echo "vltra-cli: $("$cli" --version 2>&1 | head -1); $cores cores ($(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')); load $(cut -d' ' -f1-3 /proc/loadavg); $workers_note"
[ "$smoke" = 1 ] && echo "smoke run: tiny trees, one round; the figures mean nothing"
trap 'exit 130' INT
trap 'exit 143' TERM
failed=0
for r in "${rows[@]}"; do
    set +e
    ("row_${r//-/_}")
    rc=$?
    set -e
    [ $rc -ge 128 ] && exit $rc
    [ $rc -eq 0 ] || failed=1
done
exit $failed
