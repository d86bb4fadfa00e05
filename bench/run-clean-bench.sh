#!/usr/bin/env bash
# vantelle-clean against cp -r of the same folder, side by side in one run
# with a warm page cache, on three sets made by bench/make-photo-sets.sh:
#   large  60 JPEGs of 4600 x 3450 pixels (about 5.3 MB) with a full metadata load
#   small  600 JPEGs of about 240 KB
#   png    100 PNGs of about 4.4 MB
# Each command runs in ROUNDS (default 5) alternating rounds after a sync;
# the median counts. --in-place runs on a fresh copy each round (the copy is
# not timed). Then peak memory (/usr/bin/time -v) on a 2 GiB JPEG and a
# 2 GiB PNG. With OLD=/path/to/an/older/vantelle-clean the older program is
# timed beside it, for before-and-after figures from one run.
#
#   bench/run-clean-bench.sh [PHOTO_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
photos="${1:-$root/build/bench-photos-cp}"
rounds="${ROUNDS:-5}"
old="${OLD:-}"

"$root/scripts/install-deps.sh" bench
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)" --target vantelle-clean >/dev/null
clean="$root/build/release/cli/vantelle-clean"
LARGE=60 SMALL=600 PNGS=100 LARGE_SIZE=4600x3450 SMALL_SIZE=560x420 PNG_SIZE=1024x768 \
    "$root/bench/make-photo-sets.sh" "$photos" >/dev/null

work="$(mktemp -d "$photos/../.clean-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

seconds() { # wall time of a command, after a sync
    local start end
    sync
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

run_round() { # set, name, command...: one timed run into a fresh $work/out
    local set="$1" name="$2"
    shift 2
    rm -rf "${work:?}/out" "${work:?}/inplace"
    case "$name" in
        *in-place*)
            cp -r "$photos/$set" "$work/inplace"
            times[$name]+=" $(seconds "$@" "$work/inplace")" ;;
        *)
            times[$name]+=" $(seconds "$@" "$photos/$set" "$work/out")" ;;
    esac
}

cp_r() { cp -r "$1" "$2"; }
clean_j1() { "$clean" -q -j 1 -o "$2" "$1"; }
clean_all() { "$clean" -q -o "$2" "$1"; }
clean_inplace() { "$clean" -q -i "$1"; }
old_j1() { "$old" -q -j 1 -o "$2" "$1"; }
old_all() { "$old" -q -o "$2" "$1"; }
old_inplace() { "$old" -q -i "$1"; }

for set in large small png; do
    count=$(find "$photos/$set" -type f | wc -l)
    cat "$photos/$set"/* >/dev/null # warm the page cache
    declare -A times=()
    names=("cp -r" "vantelle-clean -o -j 1" "vantelle-clean -o (all cores)" "vantelle-clean in-place")
    [ -n "$old" ] && names+=("before: -o -j 1" "before: -o (all cores)" "before: in-place")
    for _ in $(seq "$rounds"); do
        run_round "$set" "cp -r" cp_r
        run_round "$set" "vantelle-clean -o -j 1" clean_j1
        run_round "$set" "vantelle-clean -o (all cores)" clean_all
        run_round "$set" "vantelle-clean in-place" clean_inplace
        if [ -n "$old" ]; then
            run_round "$set" "before: -o -j 1" old_j1
            run_round "$set" "before: -o (all cores)" old_all
            run_round "$set" "before: in-place" old_inplace
        fi
    done
    rm -rf "${work:?}/out" "${work:?}/inplace"
    floor=$(median ${times["cp -r"]})
    echo
    echo "== $set: $count files, $(du -sm "$photos/$set" | cut -f1) MB, median of $rounds rounds ($(nproc) cores)"
    printf '%-32s %9s %10s\n' command "wall s" "× cp -r"
    for name in "${names[@]}"; do
        t=$(median ${times[$name]})
        printf '%-32s %9.3f %10.2f\n' "$name" "$t" "$(echo "$t / $floor" | bc -l)"
    done
    unset times
done

# Peak memory on files far larger than any buffer: a 2 GiB JPEG (headers,
# then entropy-coded data) and a 2 GiB PNG (1 MiB IDAT chunks).
big="$work/big"
mkdir -p "$big"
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
echo "== peak memory (/usr/bin/time -v, maximum resident set size)"
for file in big.jpg big.png; do
    rm -rf "$big/out"
    kb=$( { /usr/bin/time -v "$clean" -q -o "$big/out" "$big/$file" >/dev/null; } 2>&1 \
        | awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
    printf '%-8s %6.0f MB file: %6.1f MB peak\n' "$file" "$(echo "$(stat -c %s "$big/$file") / 1000000" | bc -l)" \
        "$(echo "$kb / 1024" | bc -l)"
    if [ -n "$old" ]; then
        rm -rf "$big/out"
        kb=$( { /usr/bin/time -v "$old" -q -o "$big/out" "$big/$file" >/dev/null; } 2>&1 \
            | awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
        printf '%-8s before:        %6.1f MB peak\n' "$file" "$(echo "$kb / 1024" | bc -l)"
    fi
done
