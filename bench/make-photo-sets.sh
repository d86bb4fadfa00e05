#!/usr/bin/env bash
# Makes benchmark photo sets in DIR (default build/bench-photos):
#   large/  LARGE (default 40) JPEGs of 4000 x 3000 pixels, about 4 MB each
#   small/  SMALL (default 2000) JPEGs of about 100 KB
#   png/    PNGS (default 200) PNGs with tEXt, zTXt, iTXt, eXIf, iCCP and pHYs
#   heic/   HEICS (default 300) HEICs of 4032 x 3024 pixels (heif-enc) with a
#           thumbnail item, Exif with GPS and XMP items
# LARGE_SIZE, SMALL_SIZE, PNG_SIZE and HEIC_SIZE (pixels, WxH) change the
# picture sizes; SETS (default "large small png heic") which sets are made.
# Each photo carries a full metadata load: Exif with GPS, a thumbnail, XMP,
# IPTC, an ICC profile and a comment. One source picture per set is made with
# ImageMagick and exiftool, then copied (the content does not matter to the
# timing, only the layout and sizes). Installs what it needs when missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/bench-photos}"
large="${LARGE:-40}" small="${SMALL:-2000}" pngs="${PNGS:-200}" heics="${HEICS:-300}"
large_size="${LARGE_SIZE:-4000x3000}" small_size="${SMALL_SIZE:-400x300}" png_size="${PNG_SIZE:-320x240}"
heic_size="${HEIC_SIZE:-4032x3024}"
sets="${SETS:-large small png heic}"

"$root/scripts/install-deps.sh" bench

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$dir/large" "$dir/small" "$dir/png" "$dir/heic"

# An ICC profile and a thumbnail to embed.
convert -size 64x64 xc:gray "$work/gray.jpg"
convert rose: -profile /usr/share/color/icc/ghostscript/srgb.icc "$work/icc.jpg" 2>/dev/null \
    || convert rose: "$work/icc.jpg"
exiftool -q -icc_profile -b "$work/icc.jpg" > "$work/profile.icc" || true
convert -size 160x120 plasma:fractal "$work/thumb.jpg"

dress() { # adds the metadata load to one file
    local icc=()
    [ -s "$work/profile.icc" ] && icc=("-ICC_Profile<=$work/profile.icc")
    exiftool -q -overwrite_original \
        -Make=Vantelle -Model="Bench Camera" -DateTimeOriginal="2024:05:01 10:00:00" \
        -GPSLatitude=52.52 -GPSLatitudeRef=N -GPSLongitude=13.40 -GPSLongitudeRef=E \
        "-ThumbnailImage<=$work/thumb.jpg" -XMP-dc:Creator="Alice Example" \
        -IPTC:City=Berlin -IPTC:Keywords=holiday -Comment="taken on holiday" \
        -PNG:Comment="taken on holiday" -PNG:Author="Alice Example" "${icc[@]}" "$1"
}

dress_heif() { # the metadata load a phone's HEIC has: Exif with GPS, XMP
    exiftool -q -overwrite_original \
        -Make=Vantelle -Model="Bench Camera" -DateTimeOriginal="2024:05:01 10:00:00" \
        -GPSLatitude=52.52 -GPSLatitudeRef=N -GPSLongitude=13.40 -GPSLongitudeRef=E \
        -XMP-dc:Creator="Alice Example" "$1"
}

make_heic_set() { # count size: one HEIC made by heif-enc with a thumbnail, then copied
    local count="$1" size="$2" base="$work/base.heic"
    if [ "$(find "$dir/heic" -type f | wc -l)" -eq "$count" ]; then
        echo "heic: $count files already there"
        return
    fi
    rm -rf "${dir:?}/heic"; mkdir -p "$dir/heic"
    convert -size "$size" plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian -depth 8 "$work/heic-source.png"
    heif-enc -q 80 -t 320 -o "$base" "$work/heic-source.png" >/dev/null
    dress_heif "$base"
    for i in $(seq -w 1 "$count"); do cp "$base" "$dir/heic/photo-$i.heic"; done
    echo "heic: $count files of $(stat -c %s "$base") bytes"
}

make_set() { # name count size quality noise suffix
    local name="$1" count="$2" size="$3" quality="$4" noise="$5" suffix="$6" base="$work/base.$6"
    if [ "$(find "$dir/$name" -type f | wc -l)" -eq "$count" ]; then
        echo "$name: $count files already there"
        return
    fi
    rm -rf "${dir:?}/$name"; mkdir -p "$dir/$name"
    convert -size "$size" plasma:fractal -blur 0x1 -attenuate "$noise" +noise Gaussian \
        -quality "$quality" "$base"
    dress "$base"
    for i in $(seq -w 1 "$count"); do cp "$base" "$dir/$name/photo-$i.$suffix"; done
    echo "$name: $count files of $(stat -c %s "$base") bytes"
}

for set in $sets; do
    case $set in
        large) make_set large "$large" "$large_size" 90 0.3 jpg ;;
        small) make_set small "$small" "$small_size" 90 1 jpg ;;
        png) make_set png "$pngs" "$png_size" 0 1 png ;;
        heic) make_heic_set "$heics" "$heic_size" ;;
    esac
done
