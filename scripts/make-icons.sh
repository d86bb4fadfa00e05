#!/usr/bin/env bash
# Renders the application icon's PNG sizes (packaging/icons/NxN.png) from
# packaging/icons/io.github.vantelle.Vantelle.svg, for the hicolor theme's
# NxN/apps folders. Run by hand when the drawing changes; the results are
# committed, so building needs no SVG renderer. Needs rsvg-convert
# (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" io.github.vantelle.Vantelle.svg \
        --output "${size}x${size}.png"
done
