#!/bin/sh
# Makes HEIC and AVIF files with heif-enc for the HEIF proof by the tools:
# HEIC with alpha and a 64-pixel thumbnail, 10-bit HEIC, AVIF with alpha and
# a thumbnail, and each again with Exif, GPS and XMP added by exiftool. The
# AVIF encoder of Debian 12's libheif (libaom 3.6) fails on 10 bits.
#
#   make-heif-files.sh OUT_DIR
set -eu
out="$1"
mkdir -p "$out"
work="$out/.work"
mkdir -p "$work"

# Sources: 8-bit with alpha, and 16-bit for the 10-bit encoding.
convert -size 640x480 plasma:fractal -alpha set -channel A -evaluate set 60% +channel -depth 8 "$work/alpha.png"
convert -size 640x480 gradient:green-navy -depth 16 "$work/deep.png"

encode() { # NAME SOURCE heif-enc-OPTIONS...
    name="$1" source="$2"
    shift 2
    heif-enc "$@" -o "$out/$name" "$source" >/dev/null
    # The same file with Exif, GPS and XMP added the way people add them.
    cp "$out/$name" "$out/tagged-$name"
    exiftool -q -overwrite_original -GPSLatitude=48.8584 -GPSLatitudeRef=N -GPSLongitude=2.2945 \
        -GPSLongitudeRef=E "-Artist=Jane Roe" "-XMP:Creator=Jane Roe" "$out/tagged-$name"
}
encode alpha-thumbnail.heic "$work/alpha.png" -t 64
encode ten-bit.heic "$work/deep.png" -b 10
encode alpha-thumbnail.avif "$work/alpha.png" -A -t 64

rm -rf "$work"
