#!/usr/bin/env bash
# The one installer of the Debian packages the project needs; installs only
# those missing (and runs apt-get update only then). Each entry script calls
# it once with what it is about to do:
#   scripts/install-deps.sh run       build and start the window
#   scripts/install-deps.sh core      build the core and vantelle-clean alone (no Qt)
#   scripts/install-deps.sh test      everything ./test.sh builds and runs
#   scripts/install-deps.sh fuzz      the fuzz targets (clang and its runtimes)
#   scripts/install-deps.sh windows   the Windows build (MinGW-w64) and Wine
#   scripts/install-deps.sh bench     the benchmarks (photo sets, tools compared), the screenshot, the icons
# Works as root or through sudo.
set -euo pipefail

core_packages=(build-essential cmake doctest-dev scdoc)   # scdoc: the man pages
run_packages=(
    "${core_packages[@]}"
    qt6-base-dev qt6-base-dev-tools libgl-dev
    qt6-tools-dev qt6-l10n-tools   # Qt Linguist's CMake functions and lrelease: the English catalogue
    qt6-translations-l10n          # Qt's own catalogues: its dialogs in the user's language
    fonts-wqy-microhei      # a CJK font, so that the Chinese interface is legible
)
fuzz_packages=(clang-14 libclang-rt-14-dev ffmpeg)   # ffmpeg: the movie target's seeds
windows_packages=(cmake doctest-dev g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64)
test_packages=(
    "${run_packages[@]}"
    "${fuzz_packages[@]}"
    "${windows_packages[@]}"
    libimage-exiftool-perl      # independent oracle: what metadata a file still holds
    libjpeg-turbo-progs netpbm  # independent decoders: djpeg, pngtopam
    pngcheck
    imagemagick                 # identify: kept orientation, GIF frames, icon sizes
    webp gifsicle               # WebP and GIF: webpmux as oracle, dwebp, webpinfo; making test files
    desktop-file-utils appstream man-db groff-base   # scripts/check-install.sh: the validators
    dpkg-dev file               # cpack -G DEB: dpkg-shlibdeps finds the Depends, CPackDeb runs file
    xz-utils                    # the package's data archive
    libheif-examples            # heif-enc makes HEIF/AVIF files; heif-convert, heif-info check them
    ffmpeg                      # makes test movies; ffmpeg and ffprobe check the cleaned ones
    libavif-bin                 # avifenc makes animated AVIF (image sequences); avifdec checks them
    ccache                      # test.sh: the Qt-free build reuses the plain build's objects
    python3-setuptools python3-pip   # tests/python: pip installs the module offline
    python3-distributed         # examples/dask: its test runs a LocalCluster
)
bench_packages=(
    "${run_packages[@]}"
    imagemagick libimage-exiftool-perl   # make the photo sets
    webp gifsicle                        # make the WebP and GIF sets
    ffmpeg                               # makes the video set; a stream copy is compared
    exiv2 libjpeg-turbo-progs bc time    # the tools compared, the arithmetic, peak memory
    libheif-examples                     # heif-enc makes the HEIC set
    python3
    xvfb                                 # scripts/take-screenshot.sh
    librsvg2-bin                         # scripts/make-icons.sh
)

case "${1:-}" in
    run) wanted=("${run_packages[@]}") ;;
    core) wanted=("${core_packages[@]}") ;;
    test) wanted=("${test_packages[@]}") ;;
    fuzz) wanted=("${fuzz_packages[@]}") ;;
    windows) wanted=("${windows_packages[@]}") ;;
    bench) wanted=("${bench_packages[@]}") ;;
    *) echo "usage: $0 run|core|test|fuzz|windows|bench" >&2; exit 2 ;;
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
"${sudo[@]}" apt-get update -q -o DPkg::Lock::Timeout=600
# Wine's recommends would pull in a desktop's worth of packages; the others'
# recommends (Qt's platform plugins among them) are wanted.
plain=() lean=()
for package in "${missing[@]}"; do
    case "$package" in wine|wine64) lean+=("$package") ;; *) plain+=("$package") ;; esac
done
install=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600)
[ ${#plain[@]} -eq 0 ] || "${install[@]}" "${plain[@]}"
[ ${#lean[@]} -eq 0 ] || "${install[@]}" --no-install-recommends "${lean[@]}"
