#!/usr/bin/env bash
# Makes benchmark photo sets in DIR (default build/bench-photos):
#   large/  LARGE (default 40) JPEGs of 4000 x 3000 pixels, about 4 MB each
#   small/  SMALL (default 2000) JPEGs of about 100 KB
#   png/    PNGS (default 200) PNGs with tEXt, zTXt, iTXt, eXIf, iCCP and pHYs
#   heic/   HEICS (default 300) HEICs of 4032 x 3024 pixels (heif-enc) with a
#           thumbnail item, Exif with GPS and XMP items
#   webp/   WEBPS (default 300) lossy WebPs of 1600 x 1200 pixels with an ICC
#           profile, camera Exif (GPS, maker notes, thumbnail) and XMP, as
#           webpmux sets them
#   gif/    GIFS (default 300) animated GIFs of 480 x 360 pixels, GIF_FRAMES
#           (default 6) frames, with a comment, XMP and an ICC profile
#   dry/    DRY_FILES (default 100000) JPEGs of 96 x 72 pixels (6.6 KB) with
#           Exif, GPS, a thumbnail, XMP, IPTC and a comment, 1,000 a folder
# LARGE_SIZE, SMALL_SIZE, PNG_SIZE, HEIC_SIZE, WEBP_SIZE and GIF_SIZE
# (pixels, WxH) change the picture sizes, WEBP_QUALITY the WebPs' (default
# 80); SETS (default "large small png heic") which sets are made. Each photo
# carries a full metadata load: Exif with GPS, a thumbnail, XMP, IPTC, an ICC
# profile and a comment (what the format holds of it). A few source pictures
# per set are made with ImageMagick and exiftool, then copied (the content
# does not matter to the timing, only the layout and sizes). A set is reused
# when it holds the count of files asked for. Installs what it needs when
# missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/bench-photos}"
large="${LARGE:-40}" small="${SMALL:-2000}" pngs="${PNGS:-200}" heics="${HEICS:-300}"
webps="${WEBPS:-300}" gifs="${GIFS:-300}" dry_files="${DRY_FILES:-100000}"
large_size="${LARGE_SIZE:-4000x3000}" small_size="${SMALL_SIZE:-400x300}" png_size="${PNG_SIZE:-320x240}"
heic_size="${HEIC_SIZE:-4032x3024}" webp_size="${WEBP_SIZE:-1600x1200}" gif_size="${GIF_SIZE:-480x360}"
webp_quality="${WEBP_QUALITY:-80}" gif_frames="${GIF_FRAMES:-6}"
sets="${SETS:-large small png heic}"

"$root/scripts/install-deps.sh" bench

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$dir"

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

present() { # name count: true (and says so) when the set holds count files
    if [ "$(find "$dir/$1" -type f 2>/dev/null | wc -l)" -eq "$2" ]; then
        echo "$1: $2 files already there"
        return 0
    fi
    return 1
}

make_heic_set() { # count size: one HEIC made by heif-enc with a thumbnail, then copied
    local count="$1" size="$2" base="$work/base.heic"
    present heic "$count" && return
    rm -rf "${dir:?}/heic"; mkdir -p "$dir/heic"
    convert -size "$size" plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian -depth 8 "$work/heic-source.png"
    heif-enc -q 80 -t 320 -o "$base" "$work/heic-source.png" >/dev/null
    dress_heif "$base"
    for i in $(seq -w 1 "$count"); do cp "$base" "$dir/heic/photo-$i.heic"; done
    echo "heic: $count files of $(stat -c %s "$base") bytes"
}

make_set() { # name count size quality noise suffix
    local name="$1" count="$2" size="$3" quality="$4" noise="$5" suffix="$6" base="$work/base.$6"
    present "$name" "$count" && return
    rm -rf "${dir:?}/$name"; mkdir -p "$dir/$name"
    convert -size "$size" plasma:fractal -blur 0x1 -attenuate "$noise" +noise Gaussian \
        -quality "$quality" "$base"
    dress "$base"
    for i in $(seq -w 1 "$count"); do cp "$base" "$dir/$name/photo-$i.$suffix"; done
    echo "$name: $count files of $(stat -c %s "$base") bytes"
}

# Camera metadata as a phone or camera writes it, for the WebPs and GIFs.
camera_parts() {
    [ -s "$work/exif.bin" ] && return
    local camera="$root/tests/corpus/jpeg/exifsamples-Canon_40D.jpg"
    exiftool -q -q -b -EXIF "$camera" > "$work/exif.bin"
    exiftool -q -q -b -ICC_Profile "$camera" > "$work/camera.icc"
    exiftool -q -q -b -XMP "$root/tests/corpus/jpeg/exifsamples-BlueSquare.jpg" > "$work/xmp.xml"
}

make_webp_set() { # count size quality: five pictures, copied in turn
    local count="$1" size="$2" quality="$3" i
    present webp "$count" && return
    rm -rf "${dir:?}/webp"; mkdir -p "$dir/webp"
    camera_parts
    for i in 0 1 2 3 4; do
        convert -seed "$i" -size "$size" plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian "$work/webp$i.png"
        cwebp -quiet -q "$quality" "$work/webp$i.png" -o "$work/plain$i.webp"
        webpmux -set icc "$work/camera.icc" "$work/plain$i.webp" -o "$work/a$i.webp" >/dev/null 2>&1
        webpmux -set exif "$work/exif.bin" "$work/a$i.webp" -o "$work/b$i.webp" >/dev/null 2>&1
        webpmux -set xmp "$work/xmp.xml" "$work/b$i.webp" -o "$work/full$i.webp" >/dev/null 2>&1
    done
    for ((i = 0; i < count; ++i)); do cp "$work/full$((i % 5)).webp" "$dir/webp/IMG_$i.webp"; done
    echo "webp: $count files of about $(stat -c %s "$work/full0.webp") bytes"
}

make_gif_set() { # count size frames: five animations, copied in turn
    local count="$1" size="$2" frames="$3" i f
    present gif "$count" && return
    rm -rf "${dir:?}/gif"; mkdir -p "$dir/gif"
    camera_parts
    for i in 0 1 2 3 4; do
        local rolls=()
        for ((f = 1; f < frames; ++f)); do rolls+=('(' +clone -roll +40+0 ')'); done
        convert -seed "$i" -size "$size" plasma:fractal "${rolls[@]}" -set delay 10 -loop 0 -colors 128 "$work/anim$i.gif"
        gifsicle -w --comment "taken at home by Alice" "$work/anim$i.gif" -o "$work/comment$i.gif"
        exiftool -q -q -overwrite_original "-icc_profile<=$work/camera.icc" -XMP:Creator=Alice \
            -XMP:Description="52.52N 13.40E" "$work/comment$i.gif"
    done
    for ((i = 0; i < count; ++i)); do cp "$work/comment$((i % 5)).gif" "$dir/gif/ANIM_$i.gif"; done
    echo "gif: $count files of about $(stat -c %s "$work/comment0.gif") bytes"
}

make_dry_set() { # count: tiny JPEGs, 1,000 a folder, written by one process
    local count="$1"
    present dry "$count" && return
    rm -rf "${dir:?}/dry"; mkdir -p "$dir/dry"
    convert -seed 1 -size 96x72 plasma:fractal -quality 85 "$work/tiny.jpg"
    convert -size 32x24 plasma:fractal "$work/tinythumb.jpg"
    exiftool -q -overwrite_original \
        -Make=Vantelle -Model="Bench Camera" -DateTimeOriginal="2024:05:01 10:00:00" \
        -GPSLatitude=52.52 -GPSLatitudeRef=N -GPSLongitude=13.40 -GPSLongitudeRef=E \
        "-ThumbnailImage<=$work/tinythumb.jpg" -XMP-dc:Creator="Alice Example" \
        -IPTC:City=Berlin -Comment="taken on holiday" "$work/tiny.jpg"
    python3 - "$work/tiny.jpg" "$dir/dry" "$count" <<'PY'
import os, sys
data = open(sys.argv[1], "rb").read()
root, count = sys.argv[2], int(sys.argv[3])
for i in range(count):
    folder = os.path.join(root, "folder-%03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "photo-%03d.jpg" % (i % 1000)), "wb") as out:
        out.write(data)
PY
    echo "dry: $count files of $(stat -c %s "$work/tiny.jpg") bytes"
}

for set in $sets; do
    case $set in
        large) make_set large "$large" "$large_size" 90 0.3 jpg ;;
        small) make_set small "$small" "$small_size" 90 1 jpg ;;
        png) make_set png "$pngs" "$png_size" 0 1 png ;;
        heic) make_heic_set "$heics" "$heic_size" ;;
        webp) make_webp_set "$webps" "$webp_size" "$webp_quality" ;;
        gif) make_gif_set "$gifs" "$gif_size" "$gif_frames" ;;
        dry) make_dry_set "$dry_files" ;;
    esac
done
