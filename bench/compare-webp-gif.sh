#!/usr/bin/env bash
# Times vantelle-clean on WebP and GIF files against cp -r (the floor) and
# exiftool -all=, in one run, with a warm page cache:
#   webp  WEBPS (default 300) WebPs of 1600 x 1200 pixels, lossy, with an
#         ICC profile, camera Exif (GPS, maker notes, thumbnail) and XMP,
#         as webpmux sets them
#   gif   GIFS (default 300) animated GIFs of 480 x 360 pixels, 6 frames,
#         with comments, XMP and an ICC profile (gifsicle, exiftool)
# The sets are made once into PHOTO_DIR (kept for the next run).
# vantelle-clean writes cleaned copies into a new folder (--output), as
# cp -r does; exiftool works in place on a fresh copy (untimed). vantelle-clean
# and cp -r are timed three times (the median counts), exiftool once; every
# run starts after a sync. Prints wall time, files per second and each time
# as a ratio of vantelle-clean's (--output, default jobs).
#
#   bench/compare-webp-gif.sh [PHOTO_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
photos="${1:-$root/build/bench-webp-gif}"
webps="${WEBPS:-300}"
gifs="${GIFS:-300}"

"$root/scripts/install-deps.sh" bench
cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DVANTELLE_GUI=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/bench" -j"$(nproc)" --target vantelle-clean >/dev/null
clean="$root/build/bench/cli/vantelle-clean"

make_sets() {
    local src="$photos/.src" i
    mkdir -p "$src" "$photos/webp" "$photos/gif"
    local camera="$root/tests/corpus/jpeg/exifsamples-Canon_40D.jpg"
    exiftool -q -q -b -EXIF "$camera" > "$src/exif.bin"
    exiftool -q -q -b -ICC_Profile "$camera" > "$src/icc.icc"
    exiftool -q -q -b -XMP "$root/tests/corpus/jpeg/exifsamples-BlueSquare.jpg" > "$src/xmp.xml"
    # A few different pictures, each set made of copies of them.
    for i in 0 1 2 3 4; do
        convert -seed "$i" -size 1600x1200 plasma:fractal -blur 0x1 "$src/photo$i.png"
        cwebp -quiet -q 80 "$src/photo$i.png" -o "$src/plain$i.webp"
        webpmux -set icc "$src/icc.icc" "$src/plain$i.webp" -o "$src/a$i.webp" >/dev/null 2>&1
        webpmux -set exif "$src/exif.bin" "$src/a$i.webp" -o "$src/b$i.webp" >/dev/null 2>&1
        webpmux -set xmp "$src/xmp.xml" "$src/b$i.webp" -o "$src/full$i.webp" >/dev/null 2>&1
        convert -seed "$i" -size 480x360 plasma:fractal \( +clone -roll +40+0 \) \( +clone -roll +40+0 \) \
            \( +clone -roll +40+0 \) \( +clone -roll +40+0 \) \( +clone -roll +40+0 \) -set delay 10 -loop 0 \
            -colors 128 "$src/anim$i.gif"
        gifsicle -w --comment "taken at home by Alice" "$src/anim$i.gif" -o "$src/comment$i.gif"
        exiftool -q -q -overwrite_original "-icc_profile<=$src/icc.icc" -XMP:Creator=Alice \
            -XMP:Description="52.52N 13.40E" "$src/comment$i.gif"
    done
    for ((i = 0; i < webps; ++i)); do cp "$src/full$((i % 5)).webp" "$photos/webp/IMG_$i.webp"; done
    for ((i = 0; i < gifs; ++i)); do cp "$src/comment$((i % 5)).gif" "$photos/gif/ANIM_$i.gif"; done
    rm -rf "$src"
}
if [ "$(find "$photos/webp" -type f 2>/dev/null | wc -l)" != "$webps" ] \
    || [ "$(find "$photos/gif" -type f 2>/dev/null | wc -l)" != "$gifs" ]; then
    rm -rf "${photos:?}/webp" "${photos:?}/gif"
    make_sets
fi

work="$(mktemp -d "$photos/../.compare-webp-gif-XXXXXX")"
trap 'rm -rf "$work"' EXIT

seconds() { # runs a command, prints its wall time in seconds
    local start end
    sync
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

median3() {
    printf '%s\n' "$@" | sort -g | sed -n 2p
}

clean_out() { # vantelle-clean of set $1 into a new folder with options $2..., median of three
    local set="$1" r=()
    shift
    for _ in 1 2 3; do
        rm -rf "${work:?}/v"
        r+=("$(seconds "$clean" -q "$@" -o "$work/v" "$photos/$set")")
    done
    rm -rf "${work:?}/v"
    median3 "${r[@]}"
}

copy_floor() { # cp -r of set $1, median of three
    local r=()
    for _ in 1 2 3; do
        rm -rf "${work:?}/cp"
        r+=("$(seconds cp -r "$photos/$1" "$work/cp")")
    done
    rm -rf "${work:?}/cp"
    median3 "${r[@]}"
}

for set in webp gif; do
    count=$(find "$photos/$set" -type f | wc -l)
    cat "$photos/$set"/* > /dev/null # warm the page cache
    declare -A t=()
    t[cp]=$(copy_floor "$set")
    t[vantelle]=$(clean_out "$set")
    t[vantelle1]=$(clean_out "$set" -j 1)
    rm -rf "${work:?}/et"
    cp -r "$photos/$set" "$work/et"
    t[exiftool]=$(seconds exiftool -q -q -all= -overwrite_original "$work/et")
    rm -rf "${work:?}"/*

    echo
    echo "== $set: $count files, $(du -sm "$photos/$set" | cut -f1) MB"
    printf '%-36s %9s %10s %8s\n' tool "wall s" "files/s" "× vc"
    for tool in vantelle vantelle1 cp exiftool; do
        case $tool in
            vantelle) name="vantelle-clean -o (-j $(nproc))" ;;
            vantelle1) name="vantelle-clean -o -j 1" ;;
            cp) name="cp -r (the floor)" ;;
            exiftool) name="exiftool -all= -overwrite_original" ;;
        esac
        printf '%-36s %9.3f %10.0f %8.2f\n' "$name" "${t[$tool]}" \
            "$(echo "$count / ${t[$tool]}" | bc -l)" "$(echo "${t[$tool]} / ${t[vantelle]}" | bc -l)"
    done
    unset t
done
