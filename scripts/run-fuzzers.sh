#!/usr/bin/env bash
# Builds the libFuzzer targets for the JPEG, PNG, WebP, GIF, HEIF and movie
# planners, the Exif reader, the telling-field readers and the planted secrets, and
# runs each one for SECONDS (default 30), seeded with copies of the corpus
# files of its format (for the Exif reader: the Exif of the corpus JPEG and
# PNG files, as exiftool extracts it; for movies: tiny MP4, MOV and 3GP files
# that ffmpeg makes with a place, a camera and a date; for the telling-field readers: the
# corpus files, their Exif and XMP; the planted secrets start from nothing,
# their input being a place and a seed).
#
#   scripts/run-fuzzers.sh [SECONDS]
#
# Environment: BUILD_DIR (default build/fuzz, relative to the repository root),
# CORPUS_DIR (default tests/corpus), FUZZ_MAX_LEN
# (largest input libFuzzer tries, default 131072). Exits non-zero when a
# target fails to build or a run finds a crash, leak or failed check.
set -euo pipefail

SECONDS_EACH="${1:-30}"
if ! [[ "$SECONDS_EACH" =~ ^[0-9]+$ ]] || [ "$SECONDS_EACH" -lt 1 ]; then
    echo "usage: $0 [SECONDS]   (a whole number of seconds per target)" >&2
    exit 2
fi

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
BUILD_DIR="${BUILD_DIR:-build/fuzz}"
mkdir -p "$BUILD_DIR"
BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"
CORPUS_DIR="${CORPUS_DIR:-$ROOT/tests/corpus}"
MAX_LEN="${FUZZ_MAX_LEN:-131072}"

# The targets are CMake targets over the core, built with clang.
"$ROOT/scripts/install-deps.sh" fuzz
echo "== building the fuzz targets in $BUILD_DIR"
# A compiler cache, where there is one, makes a second run rebuild only what changed.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
    -DVANTELLE_FUZZ=ON -DVANTELLE_GUI=OFF -DBUILD_TESTING=OFF "${launcher[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target fuzz_jpeg fuzz_png fuzz_webp fuzz_gif fuzz_heif fuzz_movie fuzz_exif \
    fuzz_telling fuzz_secrets fuzz_mpf >/dev/null

# Copies the corpus files whose first bytes match MAGIC (hex) into DEST.
seed() {
    local magic="$1" dest="$2" f head count=0
    mkdir -p "$dest"
    if [ ! -d "$CORPUS_DIR" ]; then
        echo "   no corpus at $CORPUS_DIR: starting from an empty seed set"
        return
    fi
    while IFS= read -r -d '' f; do
        head="$(od -An -tx1 -N "$(( ${#magic} / 2 ))" "$f" | tr -d ' \n')"
        if [ "$head" = "$magic" ]; then
            cp "$f" "$dest/seed-$(basename "$(dirname "$f")")-$(basename "$f")"
            chmod u+w "$dest/seed-$(basename "$(dirname "$f")")-$(basename "$f")"
            count=$((count + 1))
        fi
    done < <(find "$CORPUS_DIR/jpeg" "$CORPUS_DIR/png" "$CORPUS_DIR/webp" "$CORPUS_DIR/gif" "$CORPUS_DIR/bad" -type f -print0 2>/dev/null)
    echo "   $count seed files"
}

# Copies the corpus HEIF and AVIF files (and the damaged .heic ones) into
# DEST: their brand is not at a fixed place, so they are chosen by name.
seed_heif() {
    local dest="$1" f count=0
    mkdir -p "$dest"
    while IFS= read -r -d '' f; do
        cp "$f" "$dest/seed-$(basename "$(dirname "$f")")-$(basename "$f")"
        chmod u+w "$dest/seed-$(basename "$(dirname "$f")")-$(basename "$f")"
        count=$((count + 1))
    done < <(find "$CORPUS_DIR/heif" "$CORPUS_DIR/bad" -type f \( -path '*/heif/*' -o -iname '*.heic' \) -print0 2>/dev/null)
    echo "   $count seed files"
}

# Makes tiny movies in DEST: two frames with a place, a camera and a date
# in the keys and user data, with moov first (MP4), last (MOV) and in 3GP.
seed_movie() {
    local dest="$1" name
    mkdir -p "$dest"
    command -v ffmpeg >/dev/null || { echo "   no ffmpeg: starting from an empty seed set"; return 0; }
    for name in first.mp4 last.mov phone.3gp; do
        ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=2:duration=1 -c:v mpeg4 \
            -metadata location=+48.8584+002.2945/ -metadata make=Acme -metadata model=Phone9 \
            -metadata creation_time=2024-05-01T10:00:00Z -movflags +faststart+use_metadata_tags \
            "$dest/seed-$name"
    done
    echo "   $(find "$dest" -name 'seed-*' | wc -l) seed files"
}

# Copies the Exif (TIFF header on) of every corpus JPEG and PNG into DEST.
# One exiftool run writes them all (-w, one file per source that has one,
# named after it): a run per file cost minutes.
seed_exif() {
    local dest="$1"
    mkdir -p "$dest"
    if [ ! -d "$CORPUS_DIR" ] || ! command -v exiftool >/dev/null; then
        echo "   no corpus or no exiftool: starting from an empty seed set"
        return
    fi
    exiftool -q -q -r -b -EXIF -w! "$dest/seed-exif-%f.%e" "$CORPUS_DIR/jpeg" "$CORPUS_DIR/png" 2>/dev/null || true
    echo "   $(find "$dest" -name 'seed-exif-*' | wc -l) seed files"
}

# Copies the XMP packet of every corpus JPEG and PNG into DEST.
seed_xmp() {
    local dest="$1"
    mkdir -p "$dest"
    command -v exiftool >/dev/null && [ -d "$CORPUS_DIR" ] || return 0
    exiftool -q -q -r -b -XMP -w! "$dest/seed-xmp-%f.%e" "$CORPUS_DIR/jpeg" "$CORPUS_DIR/png" 2>/dev/null || true
    echo "   $(find "$dest" -name 'seed-xmp-*' | wc -l) XMP seed files"
}

# Copies the MPF TIFF structure of every corpus JPEG that has one into DEST
# (perl, which exiftool brings, cuts it out of its APP2 segment).
seed_mpf() {
    local dest="$1" f
    mkdir -p "$dest"
    [ -d "$CORPUS_DIR" ] && command -v perl >/dev/null || return 0
    while IFS= read -r -d '' f; do
        perl -0777 -ne 'print substr($_, $-[0] + 8, unpack("n", $1) - 6) if /\xFF\xE2(..)MPF\x00/s' "$f" \
            > "$dest/seed-mpf-$(basename "$f")"
        [ -s "$dest/seed-mpf-$(basename "$f")" ] || rm -f "$dest/seed-mpf-$(basename "$f")"
    done < <(find "$CORPUS_DIR/jpeg" "$CORPUS_DIR/hdr" -type f -print0 2>/dev/null)
    echo "   $(find "$dest" -name 'seed-mpf-*' | wc -l) MPF seed files"
}

# Each target writes its log to BUILD_DIR/NAME.log; a failed one leaves a
# mark, since the targets run two at a time in the background.
failed="$BUILD_DIR/failed-targets"
rm -f "$failed"
run() {
    local name="$1" magic="$2"
    local exe="$BUILD_DIR/fuzz/$name" work="$BUILD_DIR/$name-corpus" artifacts="$BUILD_DIR/$name-artifacts"
    echo "== $name: seeding $work"
    rm -rf "$artifacts"
    mkdir -p "$artifacts"
    if [ "$magic" = exif ]; then
        seed_exif "$work"
    elif [ "$magic" = telling ]; then
        seed ffd8 "$work"
        seed 89504e470d0a1a0a "$work"
        seed_exif "$work"
        seed_xmp "$work"
    elif [ "$magic" = mpf ]; then
        seed_mpf "$work"
    elif [ "$magic" = heif ]; then
        seed_heif "$work"
    elif [ "$magic" = movie ]; then
        seed_movie "$work"
    elif [ "$magic" = none ]; then
        mkdir -p "$work"
    else
        seed "$magic" "$work"
    fi
    echo "== $name: running for ${SECONDS_EACH}s"
    local rc=0
    "$exe" -max_total_time="$SECONDS_EACH" -max_len="$MAX_LEN" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" > "$BUILD_DIR/$name.log" 2>&1 || rc=$?
    if [ "$rc" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
        tail -n 60 "$BUILD_DIR/$name.log"
        echo "== $name: FAILED (exit $rc); inputs kept in $artifacts"
        echo "$name" >> "$failed"
    else
        echo "== $name: $(grep -E '^stat::number_of_executed_units' "$BUILD_DIR/$name.log" | awk '{print $2}') runs, no findings"
    fi
}

# Two at a time, one a core.
run fuzz_jpeg ffd8 & run fuzz_png 89504e470d0a1a0a & wait
run fuzz_webp 52494646 & run fuzz_gif 47494638 & wait   # "RIFF" (the target looks for "WEBP"), "GIF8"
run fuzz_exif exif & run fuzz_heif heif & wait
run fuzz_telling telling & run fuzz_secrets none & wait
run fuzz_mpf mpf & run fuzz_movie movie & wait
[ ! -e "$failed" ]
