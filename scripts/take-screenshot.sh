#!/usr/bin/env bash
# Takes docs/screenshot.png: the window under Xvfb with the CJK font.
# Needs xvfb and imagemagick (import, convert) and a built program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$root/build/release/app/vantelle}"
work="$(mktemp -d)"
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb :57 -screen 0 1024x700x24 >/dev/null 2>&1 & xvfb=$!
sleep 2
(cd "$work" && DISPLAY=:57 "$program") & app=$!
sleep 4
DISPLAY=:57 import -window root "$work/full.png"
convert "$work/full.png" -crop 844x575+0+0 +repage "$root/docs/screenshot.png"
