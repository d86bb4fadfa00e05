#!/bin/sh
# Makes short movies with ffmpeg (and exiftool) the way phones and editors
# leave them, for the movie proof by the tools: MP4 with moov first
# (faststart) and last, MOV, 3GP, each with a place, a camera and a date in
# the QuickTime keys and user data (the test makes a 64-bit offset copy of
# the moov-last one itself); one tagged by exiftool (GPS in Keys and UserData, XMP, a rotation); and a
# fragmented MP4, which is refused.
#
#   make-movie-files.sh OUT_DIR
set -eu
out="$1"
mkdir -p "$out"

tagged() { # OUTPUT ffmpeg-OPTIONS...
    name="$1"
    shift
    ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=10:duration=1 \
        -f lavfi -i sine=frequency=440:duration=1 -c:v mpeg4 -c:a aac -ac 1 -ar 16000 \
        -metadata location=+48.8584+002.2945/ -metadata make=Acme -metadata model=Phone9 \
        -metadata creation_time=2024-05-01T10:00:00Z -metadata encoder=PhoneCam \
        -movflags +use_metadata_tags "$@" "$out/$name"
}
tagged moov-last.mp4
tagged moov-first.mp4 -movflags +faststart+use_metadata_tags
tagged quicktime.mov -f mov
tagged phone.3gp -f 3gp

cp "$out/moov-first.mp4" "$out/exiftool.mp4"
exiftool -q -overwrite_original -Rotation=90 "-Keys:GPSCoordinates=48.8584, 2.2945" \
    "-UserData:GPSCoordinates=48.8584, 2.2945" -Keys:Make=Acme -UserData:Make=Acme \
    "-XMP:Creator=Jane Roe" "-XMP:CreateDate=2024:05:01 10:00:00" "$out/exiftool.mp4"

ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=10:duration=1 -c:v mpeg4 \
    -metadata location=+48.8584+002.2945/ -movflags frag_keyframe+empty_moov "$out/fragmented.mp4"
