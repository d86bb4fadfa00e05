#!/usr/bin/env bash
# Peak memory and wall time of vantelle-clean -o against cp -r over many
# small files: 1,000 / 10,000 / 100,000 copies of one small corpus JPEG
# (407 bytes, Exif to remove), PER_FOLDER (default 1,000) to a folder as a
# camera writes them. Then the peak memory cleaning one file far larger than
# any buffer: a 2 GiB JPEG (headers, then entropy-coded data) and a 2 GiB PNG
# (1 MiB IDAT chunks), made in WORK_DIR (BIG=0 leaves them out). Prints the
# figures side by side; asserts nothing.
#
#   bench/run-memory-bench.sh [WORK_DIR]        (default: a new folder in /tmp)
#
# COUNTS="1000 10000" picks the sets; CLEAN=path/to/vantelle-clean runs that
# build instead of making a release build; OLD=path/to/an/older/vantelle-clean
# is measured beside it; JOBS passes -j.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
counts="${COUNTS:-1000 10000 100000}"
per_folder="${PER_FOLDER:-1000}"
sample="$root/tests/corpus/jpeg/exiftool-CasioQVCI.jpg"

if [ ! -x /usr/bin/time ]; then
    "$root/scripts/install-deps.sh" bench
fi
clean="${CLEAN:-}"
if [ -z "$clean" ]; then
    cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVANTELLE_GUI=OFF >/dev/null
    cmake --build "$root/build/release" -j"$(nproc)" --target vantelle-clean >/dev/null
    clean="$root/build/release/cli/vantelle-clean"
fi
jobs=()
[ -n "${JOBS:-}" ] && jobs=(-j "$JOBS")

work="${1:-$(mktemp -d /tmp/vantelle-memory-XXXXXX)}"
mkdir -p "$work"
trap 'rm -rf "${work:?}/set" "${work:?}/out" "${work:?}/copy"' EXIT

# count files in folders of per_folder: the first folder file by file, the
# others copies of it, the last one cut to size.
make_set() {
    local count="$1" folder=0 left="$1" first
    rm -rf "${work:?}/set"
    mkdir -p "$work/set"
    first="$work/set/$(printf 'D%04d' 0)"
    mkdir -p "$first"
    local n=$(( count < per_folder ? count : per_folder ))
    for ((i = 0; i < n; i++)); do
        cp "$sample" "$first/$(printf 'IMG_%06d.jpg' "$i")"
    done
    left=$(( count - n ))
    while [ "$left" -gt 0 ]; do
        folder=$(( folder + 1 ))
        local next="$work/set/$(printf 'D%04d' "$folder")"
        cp -r "$first" "$next"
        if [ "$left" -lt "$per_folder" ]; then
            find "$next" -type f | sort | tail -n +"$(( left + 1 ))" | xargs rm -f
            left=0
        else
            left=$(( left - per_folder ))
        fi
    done
}

# Max RSS in MB and wall seconds of a command, after a sync.
measure() {
    local log="$work/time.log"
    sync
    /usr/bin/time -v "$@" >/dev/null 2>"$log" || true
    local rss wall
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$log")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" \
        | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    echo "$rss MB $wall s"
}

old="${OLD:-}"
printf '%-9s  %-22s  %-22s' files "cp -r" "vantelle-clean -o"
[ -n "$old" ] && printf '  %-22s' "older build -o"
printf '\n'
for count in $counts; do
    make_set "$count"
    rm -rf "${work:?}/copy" "${work:?}/out"
    cp_figures=$(measure cp -r "$work/set" "$work/copy")
    clean_figures=$(measure "$clean" "${jobs[@]}" -q -o "$work/out" "$work/set")
    made=$(find "$work/out" -type f | wc -l)
    [ "$made" -eq "$count" ] || echo "warning: $made of $count files cleaned" >&2
    printf '%-9s  %-22s  %-22s' "$count" "$cp_figures" "$clean_figures"
    if [ -n "$old" ]; then
        rm -rf "${work:?}/out"
        printf '  %-22s' "$(measure "$old" "${jobs[@]}" -q -o "$work/out" "$work/set")"
    fi
    printf '\n'
done

[ "${BIG:-1}" = 0 ] && exit 0
big="$work/big"
mkdir -p "$big"
trap 'rm -rf "${work:?}/set" "${work:?}/out" "${work:?}/copy" "${work:?}/big"' EXIT
python3 - "$big" <<'PY'
import struct, sys, zlib
folder = sys.argv[1]
size = 2 << 30
block = bytes(range(1, 255)) * 4096  # no 0xFF: entropy-coded data without markers
def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload
with open(folder + "/big.jpg", "wb") as f:
    f.write(b"\xFF\xD8" + segment(0xE1, b"Exif\0\0" + b"x" * 1000) + segment(0xDB, bytes(65))
            + segment(0xC0, bytes([8, 0, 16, 0, 16, 1, 1, 0x11, 0])) + segment(0xDA, bytes([1, 1, 0, 0, 63, 0])))
    written = 0
    while written < size:
        f.write(block)
        written += len(block)
    f.write(b"\xFF\xD9")
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
with open(folder + "/big.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
            + chunk(b"tEXt", b"Author\0Alice"))
    idat = chunk(b"IDAT", bytes(1 << 20))
    for _ in range(size >> 20):
        f.write(idat)
    f.write(chunk(b"IEND", b""))
PY
echo
printf '%-9s  %-22s' "one file" "vantelle-clean -o"
[ -n "$old" ] && printf '  %-22s' "older build -o"
printf '\n'
for file in big.jpg big.png; do
    rm -rf "${big:?}/out"
    printf '%-9s  %-22s' "$file" "$(measure "$clean" -q -o "$big/out" "$big/$file")"
    if [ -n "$old" ]; then
        rm -rf "${big:?}/out"
        printf '  %-22s' "$(measure "$old" -q -o "$big/out" "$big/$file")"
    fi
    printf '\n'
done
