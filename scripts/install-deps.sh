#!/usr/bin/env bash
# Installs the Debian packages that a task needs, and only those missing.
#   scripts/install-deps.sh run    building and running the window program
#   scripts/install-deps.sh test   building and running every test
#   scripts/install-deps.sh bench  the benchmarks (photo sets and the tools compared)
# Works as root or through sudo.
set -euo pipefail

run_packages=(
    build-essential cmake
    qt6-base-dev qt6-base-dev-tools libgl-dev
    fonts-wqy-microhei      # a CJK font, so that the Chinese interface is legible
)
test_packages=(
    "${run_packages[@]}"
    binutils-mingw-w64-x86-64   # checks the Windows resource script
    libimage-exiftool-perl      # independent oracle: what metadata a file still holds
    libjpeg-turbo-progs netpbm  # independent decoders: djpeg, pngtopam
    pngcheck
)

bench_packages=(
    "${run_packages[@]}"
    imagemagick libimage-exiftool-perl   # make the photo sets
    exiv2 libjpeg-turbo-progs bc         # the tools compared, and the arithmetic
)

case "${1:-}" in
    run) wanted=("${run_packages[@]}") ;;
    test) wanted=("${test_packages[@]}") ;;
    bench) wanted=("${bench_packages[@]}") ;;
    *) echo "usage: $0 run|test|bench" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q -o DPkg::Lock::Timeout=600 "${missing[@]}"
