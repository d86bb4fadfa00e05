#!/usr/bin/env bash
# Draws the program's logo (resources/favicon.jpg, 64 x 64 JPEG) and the
# Windows icon made from it (resources/vantelle.ico, one 64 x 64 image at
# 24 bits per pixel). Run by hand when the logo changes; the results are
# committed. Needs ImageMagick and python3.
set -euo pipefail
cd "$(dirname "$0")/../resources"

# A rounded teal tile with a white "V" and a small eraser stroke below it:
# the picture stays, the hidden data is wiped.
convert -size 64x64 xc:none \
    -fill '#1f7a8c' -draw 'roundrectangle 2,2 61,61 12,12' \
    -stroke white -strokewidth 7 -fill none \
    -draw 'polyline 15,14 32,44 49,14' \
    -stroke '#f4d35e' -strokewidth 4 -draw 'line 14,53 50,53' \
    -background white -flatten -strip -quality 92 favicon.jpg

convert favicon.jpg -depth 8 rgb:- | python3 -c '
import struct, sys
w = h = 64
rgb = sys.stdin.buffer.read()
rows = []
for y in range(h - 1, -1, -1):          # bottom-up, BGR
    line = rgb[y * w * 3:(y + 1) * w * 3]
    rows.append(b"".join(bytes((line[i + 2], line[i + 1], line[i])) for i in range(0, w * 3, 3)))
xor = b"".join(rows)
and_mask = bytes(((w + 31) // 32) * 4 * h)  # all opaque
dib = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 24, 0, len(xor) + len(and_mask), 0, 0, 0, 0) + xor + and_mask
header = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w, h, 0, 0, 1, 24, len(dib), 22)
sys.stdout.buffer.write(header + dib)
' > vantelle.ico
