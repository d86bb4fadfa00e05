#!/usr/bin/env bash
# Peak memory and wall time of libvantelle's four ways in, on one file far
# larger than any buffer: a 200 MiB PNG (one IDAT chunk) with a text chunk to
# remove, cleaned through the read/write callbacks (the reader answering at
# most 4 KiB a call), from descriptor to descriptor, and from buffer to
# buffer (which holds input and output in memory by design), beside
# vantelle-clean's pipe. Prints the figures; asserts nothing.
#
#   bench/run-library-bench.sh [BUILD_DIR]    (default: build/release, made when missing)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
if [ ! -e "$build/lib/libvantelle.so" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVANTELLE_GUI=OFF >/dev/null
    cmake --build "$build" -j2 --target vantelle_shared vantelle-clean >/dev/null
fi
[ -x /usr/bin/time ] || "$root/scripts/install-deps.sh" bench
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cc -std=c99 -O2 -I"$root/lib" -o "$work/capi_check" "$root/tests/capi/capi_check.c" -L"$build/lib" -lvantelle -pthread
python3 - "$work/big.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
with open(sys.argv[1], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
              + chunk(b"tEXt", b"Author\0Alice") + chunk(b"IDAT", bytes(200 << 20)) + chunk(b"IEND", b""))
PY
echo "input: $(stat -c %s "$work/big.png") bytes"
printf '%-28s %14s %10s\n' "way in" "max RSS (KiB)" "seconds"
for mode in stream fd buffer; do
    rm -rf "$work/out" && mkdir "$work/out"
    LD_LIBRARY_PATH="$build/lib" /usr/bin/time -f "%M %e" -o "$work/time" \
        "$work/capi_check" clean "$mode" "$work/out" "$work/big.png" >/dev/null
    read -r rss seconds < "$work/time"
    printf '%-28s %14s %10s\n' "vantelle_clean_$mode" "$rss" "$seconds"
done
/usr/bin/time -f "%M %e" -o "$work/time" "$build/cli/vantelle-clean" - < "$work/big.png" > "$work/piped"
read -r rss seconds < "$work/time"
printf '%-28s %14s %10s\n' "vantelle-clean - (pipe)" "$rss" "$seconds"
cmp -s "$work/piped" "$work/out/1" || echo "the outputs differ" >&2
