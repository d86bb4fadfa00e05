#!/usr/bin/env bash
# Times vantelle-clean against the tools people use to strip photo metadata,
# on fresh copies of three sets, in one run, with a warm page cache:
#   large  LARGE (default 300) JPEGs of 4000 x 3000 pixels, about 4 MB each
#   small  SMALL (default 2000) JPEGs of about 135 KB
#   png    PNGS (default 200) PNGs with text, eXIf, iCCP and pHYs chunks
#   heic   HEICS (default 300) HEICs of 4032 x 3024 pixels with a thumbnail,
#          Exif with GPS and XMP (cp -r, vantelle-clean and exiftool only)
# SETS (default "large small png heic") chooses the sets
# (bench/make-photo-sets.sh; full Exif with GPS, thumbnail, XMP, IPTC, ICC
# profile and comment). vantelle-clean writes cleaned copies into a new
# folder (--output), as cp -r (the floor) and jpegtran write new files; the
# tools that work in place get their own fresh copy of the set first
# (untimed), and so does vantelle-clean --in-place, which also flushes each
# replaced file to disk before the swap. vantelle-clean and cp -r are timed
# three times (the median counts), the slower tools once; every run starts
# after a sync. Prints wall time, files per second and each time as a ratio
# of vantelle-clean's (--output, default jobs).
#
#   bench/compare-tools.sh [PHOTO_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
photos="${1:-$root/build/bench-photos}"
export LARGE="${LARGE:-300}"
export SETS="${SETS:-large small png heic}"

"$root/scripts/install-deps.sh" bench
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)" --target vantelle-clean >/dev/null
clean="$root/build/release/cli/vantelle-clean"
"$root/bench/make-photo-sets.sh" "$photos" >/dev/null

work="$(mktemp -d "$photos/../.compare-XXXXXX")"
trap 'rm -rf "$work"' EXIT

seconds() { # runs a command, prints its wall time in seconds
    local start end
    sync # each run starts with no dirty pages of the one before
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

median3() { # the middle of three numbers
    printf '%s\n' "$@" | sort -g | sed -n 2p
}

# Times (median of three) cleaning set $1 into a new folder with options $2...
clean_out() {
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

in_place() { # vantelle-clean -i on fresh copies of set $1, median of three
    local r=()
    for _ in 1 2 3; do
        fresh "$1" vi
        r+=("$(seconds "$clean" -q -i "$work/vi")")
    done
    median3 "${r[@]}"
}

fresh() { # a fresh copy of set $1 at $work/$2 (untimed)
    rm -rf "${work:?}/$2"
    cp -r "$photos/$1" "$work/$2"
    sync
}

jpegtran_each() { # one jpegtran call per file, into a folder beside it
    local dir="$1" out="$1.out" f
    mkdir -p "$out"
    for f in "$dir"/*; do jpegtran -copy none -outfile "$out/${f##*/}" "$f"; done
}

exiv2_each() { # one exiv2 call per file, as exiv2 rm is usually run
    local f
    for f in "$1"/*; do exiv2 rm "$f"; done
}

for set in $SETS; do
    count=$(find "$photos/$set" -type f | wc -l)
    cat "$photos/$set"/* > /dev/null # warm the page cache
    declare -A t=()
    t[cp]=$(copy_floor "$set")
    t[vantelle]=$(clean_out "$set")
    t[vantelle1]=$(clean_out "$set" -j 1)
    t[inplace]=$(in_place "$set")
    fresh "$set" et; t[exiftool]=$(seconds exiftool -q -q -all= -overwrite_original "$work/et")
    # Debian's exiv2 does not write HEIF, and jpegtran is for JPEG only.
    if [ "$set" != heic ]; then fresh "$set" ex; t[exiv2]=$(seconds exiv2_each "$work/ex"); fi
    if [ "$set" = large ] || [ "$set" = small ]; then fresh "$set" jt; t[jpegtran]=$(seconds jpegtran_each "$work/jt"); fi
    rm -rf "${work:?}"/*

    echo
    echo "== $set: $count files, $(du -sm "$photos/$set" | cut -f1) MB"
    printf '%-36s %9s %10s %8s\n' tool "wall s" "files/s" "× vc"
    for tool in vantelle vantelle1 inplace cp exiftool exiv2 jpegtran; do
        [ -n "${t[$tool]:-}" ] || continue
        case $tool in
            vantelle) name="vantelle-clean -o (-j $(nproc))" ;;
            vantelle1) name="vantelle-clean -o -j 1" ;;
            inplace) name="vantelle-clean -i (flushed)" ;;
            cp) name="cp -r (the floor)" ;;
            exiftool) name="exiftool -all= -overwrite_original" ;;
            exiv2) name="exiv2 rm (one call per file)" ;;
            jpegtran) name="jpegtran -copy none (per file)" ;;
        esac
        printf '%-36s %9.3f %10.0f %8.2f\n' "$name" "${t[$tool]}" \
            "$(echo "$count / ${t[$tool]}" | bc -l)" "$(echo "${t[$tool]} / ${t[vantelle]}" | bc -l)"
    done
    unset t
done
