#!/usr/bin/env bash
# The speed bench: vantelle-clean against cp -r of the same folder, side by
# side in one run with a warm page cache, on one set per format, each photo
# with a full metadata load (bench/make-photo-sets.sh):
#   large  60 JPEGs of 4720 x 3540 pixels (about 5.9 MB)
#   small  600 JPEGs of 540 x 405 pixels (about 232 KB)
#   png    100 PNGs of 880 x 660 pixels (about 3.4 MB)
#   webp   300 lossy WebPs of 1600 x 1200 pixels (about 424 KB)
#   gif    300 animated GIFs of 480 x 360 pixels, 7 frames (about 722 KB)
#   heic   100 HEICs of 3712 x 2784 pixels (about 7.8 MB)
#   dry    100,000 JPEGs of 6.6 KB in 100 folders (the dry run alone)
# The sets are made once into SETS_DIR and reused. Per set, ROUNDS (default 5)
# rounds, each running every command once in turn, each command after a
# sync: cp -r; cp -r followed by sync -f on the copy (what a durable copy
# costs); vantelle-clean -o with one job and with all of them; -i on a fresh
# copy (the copy untimed); -n (its listing to /dev/null); exiftool -all= -o
# (left out of the later rounds once one took longer than EXIFTOOL_LIMIT
# seconds, default 10). Prints the median of each, its ratio to cp -r (-i:
# to cp -r + sync -f) and the speed goals, each MET or MISSED with its figure.
# The dry set times vantelle-clean -n against vantelle-bench-readheads, which
# reads the first 64 KiB of every file of the tree in one process.
#
# OLD=/path/to/an/older/vantelle-clean times it beside (same rounds), for
# before-and-after figures from one run. CLEAN=/path/to/vantelle-clean times
# that build instead of building one. QUICK=1: a fifth of the files (the dry
# set: 10,000), 3 rounds, in their own SETS_DIR. SETS="large dry" runs some
# sets only.
#
#   bench/run-speed-bench.sh [SETS_DIR]
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "$0")/.." && pwd)"
quick="${QUICK:-}"
if [ -n "$quick" ]; then
    sets_dir="${1:-$root/build/speed-sets-quick}"
    rounds="${ROUNDS:-3}"
    export LARGE=12 SMALL=120 PNGS=20 WEBPS=60 GIFS=60 HEICS=20 DRY_FILES=10000
else
    sets_dir="${1:-$root/build/speed-sets}"
    rounds="${ROUNDS:-5}"
    export LARGE=60 SMALL=600 PNGS=100 WEBPS=300 GIFS=300 HEICS=100 DRY_FILES=100000
fi
export LARGE_SIZE=4720x3540 SMALL_SIZE=540x405 PNG_SIZE=880x660 HEIC_SIZE=3712x2784
export WEBP_SIZE=1600x1200 WEBP_QUALITY=88 GIF_SIZE=480x360 GIF_FRAMES=7
chosen="${SETS:-large small png webp gif heic dry}"
old="${OLD:-}"
exiftool_limit="${EXIFTOOL_LIMIT:-10}"

"$root/scripts/install-deps.sh" bench
build="$root/build/speed-bench"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTELLE_GUI=OFF -DBUILD_TESTING=OFF \
    "${launcher[@]}" >/dev/null
targets=(vantelle-bench-readheads)
[ -z "${CLEAN:-}" ] && targets+=(vantelle-clean)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null
clean="${CLEAN:-$build/cli/vantelle-clean}"
readheads="$build/bench/vantelle-bench-readheads"

SETS="$chosen" "$root/bench/make-photo-sets.sh" "$sets_dir" >&2

work="$(mktemp -d "$sets_dir/.speed-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Wall time of a command after a sync, in seconds; its output is dropped.
# A command that fails is said so on standard error (its time still counts).
timed() {
    local start end status=0
    sync
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>"$work/stderr" || status=$?
    end=$EPOCHREALTIME
    [ "$status" -eq 0 ] || echo "warning: '$*' exited with $status: $(head -c 300 "$work/stderr")" >&2
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.4f", v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

cp_sync() { cp -r "$1" "$2" && sync -f "$2"; }
exiftool_out() { mkdir "$2" && exiftool -q -q -all= -o "$2/" "$1"; }

# The commands of a round, by name: the name, then the words of the command
# (SRC, OUT and COPY stand for the set, a new folder, a fresh copy of the set).
commands=(
    "cp -r|cp -r SRC OUT"
    "cp -r + sync -f|cp_sync SRC OUT"
    "-o -j 1|NEW -q -j 1 -o OUT SRC"
    "-o, all jobs|NEW -q -o OUT SRC"
    "-i|NEW -q -i COPY"
    "-n|NEW -n SRC"
    "exiftool -all= -o|exiftool_out SRC OUT"
)
if [ -n "$old" ]; then
    commands+=(
        "before: -o -j 1|OLD -q -j 1 -o OUT SRC"
        "before: -o, all jobs|OLD -q -o OUT SRC"
        "before: -i|OLD -q -i COPY"
        "before: -n|OLD -n SRC"
    )
fi

goals=() # "set|goal|figure|MET or MISSED", for the summary
goal() { # set, goal text, figure, limit
    local verdict=MISSED
    at_most "$3" "$4" && verdict=MET
    printf '  %-46s %8s ×  %s\n' "$2" "$3" "$verdict"
    goals+=("$1|$2|$3 ×|$verdict")
}

run_set() {
    local set="$1" src="$sets_dir/$1" name entry words w round
    local count size
    count=$(find "$src" -type f | wc -l)
    size=$(du -sm "$src" | cut -f1)
    cat "$src"/* >/dev/null # the page cache warm
    declare -A times=() skipped=()
    for ((round = 1; round <= rounds; ++round)); do
        for entry in "${commands[@]}"; do
            name="${entry%%|*}"
            [ -n "${skipped[$name]:-}" ] && continue
            read -r -a words <<<"${entry#*|}"
            rm -rf "${work:?}/out" "${work:?}/copy"
            for w in "${!words[@]}"; do
                case "${words[$w]}" in
                    SRC) words[$w]="$src" ;;
                    OUT) words[$w]="$work/out" ;;
                    COPY) cp -r "$src" "$work/copy"; words[$w]="$work/copy" ;;
                    NEW) words[$w]="$clean" ;;
                    OLD) words[$w]="$old" ;;
                esac
            done
            local t
            t=$(timed "${words[@]}")
            times[$name]+=" $t"
            if [ "$name" = "exiftool -all= -o" ] && ! at_most "$t" "$exiftool_limit"; then
                skipped[$name]=1
            fi
        done
    done
    rm -rf "${work:?}/out" "${work:?}/copy"

    declare -A med=()
    for entry in "${commands[@]}"; do
        name="${entry%%|*}"
        # shellcheck disable=SC2086
        med[$name]=$(median ${times[$name]})
    done
    local floor="${med[cp -r]}" durable="${med[cp -r + sync -f]}"
    echo
    echo "== $set: $count files, $size MB; median of $rounds rounds ($(nproc) cores)"
    printf '%-26s %9s %9s %s\n' command "wall s" "ratio" ""
    for entry in "${commands[@]}"; do
        name="${entry%%|*}"
        local base="$floor" against="× cp -r" runs=""
        case "$name" in *-i) base="$durable" against="× cp -r + sync -f" ;; esac
        case "$name" in cp*) against="" ;; esac
        # shellcheck disable=SC2086
        set -- ${times[$name]}
        [ "$#" -lt "$rounds" ] && runs=" ($# rounds: each over ${exiftool_limit} s)"
        printf '%-26s %9.3f %9s %s\n' "$name" "${med[$name]}" "$(ratio "${med[$name]}" "$base")" "$against$runs"
    done

    echo "goals:"
    local j1 all inplace et
    j1=$(ratio "${med[-o -j 1]}" "$floor")
    all=$(ratio "${med[-o, all jobs]}" "$floor")
    inplace=$(ratio "${med[-i]}" "$durable")
    case "$set" in
        large)
            goal "$set" "-o -j 1 ≤ 1.6 × cp -r" "$j1" 1.6
            goal "$set" "-o, all jobs ≤ 1.0 × cp -r" "$all" 1.0 ;;
        small) goal "$set" "-o -j 1 ≤ 1.4 × cp -r" "$j1" 1.4 ;;
        gif) goal "$set" "-o -j 1 ≤ 1.4 × cp -r" "$j1" 1.4 ;;
        png | webp | heic) goal "$set" "-o -j 1 ≤ 1.05 × cp -r" "$j1" 1.05 ;;
    esac
    goal "$set" "-i ≤ 1.3 × cp -r + sync -f" "$inplace" 1.3
    # exiftool at least twice as slow as one job of the cleaner.
    et=$(ratio "${med[exiftool -all= -o]}" "${med[-o -j 1]}")
    local verdict=MISSED
    at_most 2 "$et" && verdict=MET
    printf '  %-46s %8s ×  %s\n' "exiftool ≥ 2 × -o -j 1" "$et" "$verdict"
    goals+=("$set|exiftool ≥ 2 × -o -j 1|$et ×|$verdict")
    if [ -n "$old" ]; then
        # Not slower than before: within 5 %, the noise of a quiet machine.
        local mode
        for mode in "-o -j 1" "-o, all jobs" "-i" "-n"; do
            goal "$set" "$mode ≤ before (within 5 %)" "$(ratio "${med[$mode]}" "${med[before: $mode]}")" 1.05
        done
    fi
}

run_dry() {
    local src="$sets_dir/dry" round t
    local count
    count=$(find "$src" -type f | wc -l)
    "$readheads" "$src" >/dev/null # the page cache warm
    local heads=() dry=() before=()
    for ((round = 1; round <= rounds; ++round)); do
        heads+=("$(timed "$readheads" "$src")")
        dry+=("$(timed "$clean" -n "$src")")
        [ -n "$old" ] && before+=("$(timed "$old" -n "$src")")
    done
    local floor now
    floor=$(median "${heads[@]}")
    now=$(median "${dry[@]}")
    echo
    echo "== dry: $count files in $(find "$src" -mindepth 1 -type d | wc -l) folders; median of $rounds rounds"
    printf '%-26s %9s %9s\n' command "wall s" "ratio"
    printf '%-26s %9.3f\n' "first 64 KiB of each" "$floor"
    printf '%-26s %9.3f %9s × the reads\n' "-n" "$now" "$(ratio "$now" "$floor")"
    if [ -n "$old" ]; then
        t=$(median "${before[@]}")
        printf '%-26s %9.3f %9s × the reads\n' "before: -n" "$t" "$(ratio "$t" "$floor")"
    fi
    echo "goals:"
    goal dry "-n ≤ 1.2 × reading 64 KiB of each" "$(ratio "$now" "$floor")" 1.2
}

echo "vantelle-clean: $clean"
[ -n "$old" ] && echo "before: $old"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for set in $chosen; do
    if [ "$set" = dry ]; then
        run_dry
    else
        run_set "$set"
    fi
done

echo
echo "== goals ($(date -u '+%Y-%m-%d %H:%M UTC'), load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
echo "| set | goal | figure | |"
echo "|---|---|---|---|"
for line in "${goals[@]}"; do
    IFS='|' read -r set text figure verdict <<<"$line"
    echo "| $set | $text | $figure | $verdict |"
done
