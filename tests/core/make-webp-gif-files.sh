#!/bin/sh
# Makes WebP and GIF files full of metadata with the tools people make them
# with, for the WebP and GIF tests: cwebp, img2webp and webpmux (EXIF, XMP
# and ICC set), gifsicle (comments, names), exiftool (XMP, Exif, comments, an
# ICC profile), ImageMagick. The sources are corpus files.
#
#   make-webp-gif-files.sh CORPUS_DIR OUT_DIR
set -eu
corpus="$1"
out="$2"
mkdir -p "$out"
work="$out/.work"
mkdir -p "$work"

jpeg="$corpus/jpeg/exifsamples-Canon_40D.jpg"  # Exif with GPS and maker notes, an ICC profile
xmpjpeg="$corpus/jpeg/exifsamples-BlueSquare.jpg" # XMP
png="$corpus/png/imagepng-Transparency.png"     # alpha
exiftool -q -q -b -EXIF "$jpeg" > "$work/exif.bin"
exiftool -q -q -b -ICC_Profile "$jpeg" > "$work/icc.icc"
exiftool -q -q -b -XMP "$xmpjpeg" > "$work/xmp.xml"
convert "$jpeg" -resize 64x48 -strip "$work/small.png"
convert "$work/small.png" -flop "$work/turned.png"
convert "$work/small.png" -negate "$work/negated.png"

# WebP: lossy and lossless, still, with alpha and animated, each with EXIF,
# XMP and ICC as webpmux sets them (ICCP, ANIM/ANMF, ALPH, EXIF, XMP in
# their places, VP8X flags set).
with_all() { # IN OUT
    webpmux -set icc "$work/icc.icc" "$1" -o "$work/t1.webp" >/dev/null 2>&1
    webpmux -set exif "$work/exif.bin" "$work/t1.webp" -o "$work/t2.webp" >/dev/null 2>&1
    webpmux -set xmp "$work/xmp.xml" "$work/t2.webp" -o "$2" >/dev/null 2>&1
}
cwebp -quiet -q 80 "$work/small.png" -o "$work/lossy.webp"
cwebp -quiet -lossless "$work/small.png" -o "$work/lossless.webp"
cwebp -quiet -q 70 -alpha_q 80 "$png" -o "$work/alpha.webp"
cwebp -quiet -lossless "$png" -o "$work/alpha-lossless.webp"
img2webp -lossy -q 60 "$work/small.png" "$work/turned.png" "$work/negated.png" -o "$work/anim.webp" >/dev/null 2>&1
img2webp -lossless "$work/small.png" "$work/negated.png" -o "$work/anim-lossless.webp" >/dev/null 2>&1
for name in lossy lossless alpha alpha-lossless anim anim-lossless; do
    with_all "$work/$name.webp" "$out/webpmux-$name.webp"
done
webpmux -set xmp "$work/xmp.xml" "$work/lossy.webp" -o "$out/webpmux-xmp-only.webp" >/dev/null 2>&1
# cwebp takes the JPEG's own metadata over.
cwebp -quiet -q 75 -metadata all "$jpeg" -o "$out/cwebp-metadata-all.webp"
# exiftool writes EXIF and XMP chunks itself, and an orientation.
cp "$work/lossy.webp" "$out/exiftool-tags.webp"
exiftool -q -q -overwrite_original -XMP:Creator=Alice -XMP:Description="home address" -EXIF:Artist=Alice \
    -EXIF:Orientation=6 -n "$out/exiftool-tags.webp"
cp "$work/anim.webp" "$out/exiftool-anim.webp"
exiftool -q -q -overwrite_original -XMP:Creator=Alice -EXIF:Make=Camera "$out/exiftool-anim.webp"

# GIF: still and animated, with comments, XMP, ICC and a private application extension.
convert "$work/small.png" "$work/still.gif"
convert -delay 10 "$work/small.png" "$work/turned.png" "$work/negated.png" -loop 0 "$work/anim.gif"
gifsicle -w --comment "written by Alice at home" "$work/still.gif" -o "$out/gifsicle-comment.gif"
gifsicle -w --comment "first" --name "frame one" "$work/anim.gif" --loopcount=3 -o "$out/gifsicle-anim-comment.gif"
gifsicle -w --no-comments --no-names --no-extensions "$out/gifsicle-anim-comment.gif" -o "$out/gifsicle-no-extras.gif"
cp "$work/still.gif" "$out/exiftool-tags.gif"
exiftool -q -q -overwrite_original -XMP:Creator=Alice -Comment="GPS 52.52N 13.40E" "$out/exiftool-tags.gif"
cp "$work/anim.gif" "$out/exiftool-icc-anim.gif"
exiftool -q -q -overwrite_original "-icc_profile<=$work/icc.icc" -XMP:Creator=Alice "$out/exiftool-icc-anim.gif"
convert "$work/small.png" -set comment "made by ImageMagick" "$out/imagemagick-comment.gif"

rm -rf "$work"
