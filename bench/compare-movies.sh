#!/usr/bin/env bash
# Times vantelle-clean on videos against cp -r (the floor), an ffmpeg stream
# copy without metadata (-map 0 -map_metadata -1 -c copy, one call per
# file) and exiftool -all= -o, in one run with a warm page cache, on COUNT
# (default 5) MP4s of about SIZE_MB (default 200) MB each: ffmpeg's testsrc
# at 1280 x 720 with noise (so that the bits are spent, as a camera spends
# them), x264 (ultrafast, high bitrate) with AAC sound, and the
# place, camera and date of a phone in the QuickTime keys and user data
# (moov first, as phones write them). The set is made once in MOVIE_DIR.
# Each tool writes new files into a fresh folder; each is timed RUNS
# (default 3) times and the median counts; every run starts after a sync.
# Prints wall time and each time as a ratio of vantelle-clean's.
#
#   [CLEAN=path/to/vantelle-clean] bench/compare-movies.sh [MOVIE_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
movies="${1:-$root/build/bench-movies}"
count="${COUNT:-5}"
size_mb="${SIZE_MB:-200}"
runs="${RUNS:-3}"

"$root/scripts/install-deps.sh" bench
# CLEAN names a vantelle-clean already built; else a release build is made.
clean="${CLEAN:-}"
if [ -z "$clean" ]; then
    cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$root/build/release" -j2 --target vantelle-clean >/dev/null
    clean="$root/build/release/cli/vantelle-clean"
fi

# The set: 60 seconds at a bitrate that gives SIZE_MB.
mkdir -p "$movies"
bitrate=$(( size_mb * 8 * 1000 / 60 ))k
for i in $(seq 1 "$count"); do
    out="$movies/clip$i.mp4"
    [ -s "$out" ] && continue
    ffmpeg -v error -y -f lavfi -i "testsrc=size=1280x720:rate=30:duration=60,noise=alls=40:allf=t+u" \
        -f lavfi -i "sine=frequency=$((300 + 40 * i)):duration=60" \
        -c:v libx264 -preset ultrafast -b:v "$bitrate" -minrate "$bitrate" -maxrate "$bitrate" -bufsize "$bitrate" \
        -c:a aac -metadata location=+48.8584+002.2945/ -metadata make=Acme -metadata model=Phone9 \
        -metadata creation_time=2024-05-01T10:00:00Z -movflags +faststart+use_metadata_tags "$out"
done

work="$(mktemp -d "$movies/../.compare-movies-XXXXXX")"
trap 'rm -rf "$work"' EXIT

seconds() { # runs a command, prints its wall time in seconds
    local start end
    sync
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

median() {
    printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"
}

run_vantelle() { # DEST
    "$clean" -o "$1" "$movies"/*.mp4
}

run_vantelle_one_job() { # DEST
    "$clean" -j 1 -o "$1" "$movies"/*.mp4
}

run_cp() { # DEST
    cp -r "$movies"/*.mp4 "$1/"
}

run_ffmpeg() { # DEST: one call per file
    local f
    for f in "$movies"/*.mp4; do
        ffmpeg -v error -y -i "$f" -map 0 -map_metadata -1 -c copy "$1/$(basename "$f")"
    done
}

run_exiftool() { # DEST
    exiftool -q -q -all= -o "$1/" "$movies"/*.mp4
}

# The median of RUNS wall times of a tool writing into a fresh folder.
timed() { # FUNCTION
    local t times=()
    for _ in $(seq 1 "$runs"); do
        rm -rf "$work/out"
        mkdir -p "$work/out"
        t=$(seconds "$1" "$work/out")
        times+=("$t")
    done
    median "${times[@]}"
}

# Warm the page cache.
cat "$movies"/*.mp4 >/dev/null
total=$(du -cm "$movies"/*.mp4 | tail -1 | cut -f1)
echo "set: $count MP4s, $total MB; $(nproc) cores, shared with other work: read the ratios, not the seconds"
base=$(timed run_vantelle)
printf '%-44s %8.2f s  (1.00)\n' "vantelle-clean -o DIR" "$base"
for tool in "vantelle-clean -o DIR -j 1:run_vantelle_one_job" "cp -r:run_cp" \
    "ffmpeg -map 0 -map_metadata -1 -c copy:run_ffmpeg" "exiftool -all= -o DIR/:run_exiftool"; do
    t=$(timed "${tool##*:}")
    printf '%-44s %8.2f s  (%.2f)\n' "${tool%:*}" "$t" "$(echo "$t / $base" | bc -l)"
done
