#!/usr/bin/env bash
# Counts the system calls vantelle-clean makes per file, with strace -f -c:
# into an output folder with one job and with all of them, in place, and the
# dry run. Builds the Release command line in build/rel first (CLEAN=path
# uses that program instead).
#
#   bench/count-syscalls.sh            # 200 small JPEGs made from one corpus photo
#   bench/count-syscalls.sh FOLDER     # the JPEGs of FOLDER (never modified)
#
# FILES (default 200) sets the size of the made set. For each way of running
# it prints the calls of the whole run divided by the number of files, the
# same above the run's fixed cost (the same command on an empty folder), and
# the table of calls per file. Needs cmake, strace and exiftool.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${FILES:-200}"

for tool in strace exiftool; do
    command -v "$tool" >/dev/null || { echo "count-syscalls: $tool is missing" >&2; exit 1; }
done

if [ -n "${CLEAN:-}" ]; then
    clean="$CLEAN"
else
    export CCACHE_DIR="${CCACHE_DIR:-$root/build/.ccache}"
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$root" -B "$root/build/rel" -DCMAKE_BUILD_TYPE=Release -DVANTELLE_GUI=OFF -DBUILD_TESTING=OFF \
        "${launcher[@]}" >/dev/null
    cmake --build "$root/build/rel" -j2 --target vantelle-clean >/dev/null
    clean="$root/build/rel/cli/vantelle-clean"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ $# -ge 1 ]; then
    set_dir="$(cd "$1" && pwd)"
else
    # One photo with a full metadata load (Exif with GPS, XMP, IPTC, a
    # comment), copied: the layout and the sizes are what count here.
    set_dir="$work/set"
    mkdir -p "$set_dir"
    base="$work/base.jpg"
    cp "$root/tests/corpus/jpeg/exifsamples-Canon_40D.jpg" "$base"
    exiftool -q -overwrite_original -GPSLatitude=52.52 -GPSLatitudeRef=N -GPSLongitude=13.40 \
        -GPSLongitudeRef=E -XMP-dc:Creator="Alice Example" -IPTC:City=Berlin -Comment="taken on holiday" "$base"
    for i in $(seq -w 1 "$files"); do cp "$base" "$set_dir/photo-$i.jpg"; done
fi
count=$(find "$set_dir" -maxdepth 1 -type f -iname '*.jp*g' | wc -l)
[ "$count" -gt 0 ] || { echo "count-syscalls: no JPEGs in $set_dir" >&2; exit 1; }
mkdir -p "$work/empty"
echo "$count files in $set_dir ($(du -sh "$set_dir" | cut -f1)); $(nproc) processors"

# Runs one way of cleaning under strace over a folder; prints the counts file.
traced() { # name folder args...
    local name="$1" folder="$2"
    shift 2
    local args=("$@")
    local out="$work/out-$name" counts="$work/$name-$(basename "$folder").txt" copy="$work/copy-$name"
    rm -rf "$out" "$copy"
    if [ "${args[0]}" = "-i" ]; then
        cp -r "$folder" "$copy"
        folder="$copy"
    fi
    args=("${args[@]/@OUT@/$out}")
    strace -f -c -o "$counts" "$clean" -q "${args[@]}" "$folder" >/dev/null
    echo "$counts"
}

total_of() { awk '$NF == "total" { print $(NF - 2) }' "$1"; }

report() { # name args...
    local name="$1"
    shift
    local full empty total fixed
    full=$(traced "$name" "$set_dir" "$@")
    empty=$(traced "$name" "$work/empty" "$@")
    total=$(total_of "$full")
    fixed=$(total_of "$empty")
    echo
    echo "== vantelle-clean ${*/@OUT@/DIR}: $(awk -v t="$total" -v n="$count" 'BEGIN { printf "%.1f", t / n }') calls per file" \
        "($(awk -v t="$total" -v f="$fixed" -v n="$count" 'BEGIN { printf "%.1f", (t - f) / n }') above the run's fixed $fixed)"
    # strace -c: % time, seconds, usecs/call, calls, [errors], syscall. Calls
    # made less than once in ten files (the run's own) are summed up.
    awk -v n="$count" '
        /^-|^%|total$/ { next }
        NF >= 5 { calls = $4; errors = (NF == 6 ? $5 : 0); name = $NF
                  if (calls / n < 0.1) { rest += calls; next }
                  failed = (errors > 0) ? sprintf("  (%d failed)", errors) : ""
                  printf "  %-18s %8d %8.2f per file%s\n", name, calls, calls / n, failed }
        END { printf "  %-18s %8d %8.2f per file\n", "(rest)", rest, rest / n }' "$full" | sort -k3 -nr
}

report "o-j1" -j 1 -o @OUT@
report "o-all" -o @OUT@
report "inplace" -i
report "dryrun" -n
