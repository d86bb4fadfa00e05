#!/usr/bin/env bash
# Builds the platform layer's tests for Windows (MinGW-w64, static) and runs
# them under Wine in a throw-away Wine prefix. Installs the cross compiler and
# Wine from Debian's packages when missing. Exits with the test's status.
#
#   scripts/test-windows-platform.sh
#
# Wine keeps no creation times of its own; the tests know and check what it
# does keep (attributes, access and write times, Unicode names).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
started=$SECONDS

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

# --- tools -------------------------------------------------------------------
# Debian 12 packages 64-bit Wine as wine64 (the loader) plus wine (the
# launcher); wine32 would need i386 multiarch and is not wanted here.
packages=(g++-mingw-w64-x86-64-posix wine wine64)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
        -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi

cxx=x86_64-w64-mingw32-g++-posix
wine=$(command -v wine || command -v wine-stable || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || command -v wineserver-stable || echo /usr/lib/wine/wineserver64)

# --- build -------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/vantelle-wine.XXXXXX")
export WINEPREFIX="$work/prefix"
cleanup() {
    # Stop this prefix's wine server before its folder goes away.
    if [ -d "$WINEPREFIX" ]; then
        timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "Building tst_platform.exe"
"$cxx" -std=c++17 -O1 -static -Wall -Wextra \
    -I"$repo/engine/platform" \
    "$repo/tests/tst_platform.cpp" "$repo/engine/platform/platform_win.cpp" \
    -o "$work/tst_platform.exe"

# --- run ---------------------------------------------------------------------
# No display, no Mono or Gecko install prompts, no debug chatter; the first
# start creates the prefix, bounded by a timeout so it can never hang.
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

echo "Creating a Wine prefix"
if ! timeout 300 "$wine" wineboot --init </dev/null >"$work/wineboot.log" 2>&1; then
    echo "Wine prefix creation failed or timed out:" >&2
    cat "$work/wineboot.log" >&2
    exit 1
fi

echo "Running tst_platform.exe under Wine"
status=0
timeout 300 "$wine" "$work/tst_platform.exe" </dev/null || status=$?
if [ "$status" -eq 124 ]; then
    echo "tst_platform.exe timed out" >&2
fi
echo "Finished in $((SECONDS - started)) s with status $status"
exit "$status"
