#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless. Exits
# non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
cd "$root"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"
# A compiler cache, where there is one, makes a second run on the same
# machine rebuild only what changed. Paths are taken relative to the
# repository and the build folder is no part of the key, so that the
# Qt-free build also reuses what the plain one compiled the same way.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
fi
# The plain, sanitizer and Qt-free builds use the system's g++ and fail on
# any warning. The Windows build (scripts/test-windows.sh, MinGW) and the
# fuzz build (clang) keep warnings as warnings: their compilers warn about
# other things.
werror=(-DVANTELLE_WERROR=ON)

# Each stage's time, printed at the end.
timings=()
stage_started=$SECONDS
stage() {
    if [ -n "${stage_name:-}" ]; then
        timings+=("$(printf '%5ds  %s' "$((SECONDS - stage_started))" "$stage_name")")
    fi
    stage_name="$1"
    stage_started=$SECONDS
    [ -z "$1" ] || echo "== $1"
}

stage "Installing what is missing"
scripts/install-deps.sh test

stage "Build and tests"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${werror[@]}"
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"

stage "Installing and packaging"
scripts/check-install.sh build/test

stage "The core, vantelle-clean and their tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# Without the window, whose code only calls the core and whose tests ran in
# the plain build, and with Qt's package hidden from CMake. Less the proofs
# made by outside tools alone (label "tools"): they check the tools' view
# of the files, which a sanitizer does not change.
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DVANTELLE_SANITIZE=ON -DVANTELLE_GUI=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON "${launcher[@]}" "${werror[@]}"
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize --output-on-failure -j"$jobs" -LE tools

stage "The core and vantelle-clean alone, without Qt"
# With Qt's package hidden from CMake: configuring must not look for it.
cmake -S . -B build/core -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTELLE_GUI=OFF "${launcher[@]}" "${werror[@]}" -DBUILD_TESTING=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
cmake --build build/core -j"$jobs" --target vantelle-clean vantelle-manpages vantelle_shared vantelle_static
if ldd build/core/cli/vantelle-clean | grep -i qt; then
    echo "vantelle-clean built without the window still links Qt" >&2
    exit 1
fi
# Its packages hold vantelle-clean and libvantelle alone and depend on no Qt package.
scripts/check-install.sh build/core

stage "Fuzzing the planners and the metadata readers (30 s each)"
scripts/run-fuzzers.sh 30

stage "The Windows build, run under Wine"
scripts/test-windows.sh "$root/build/test/cli/vantelle-clean"

stage ""
echo "== Time taken by each stage"
printf '%s\n' "${timings[@]}"
echo "All tests passed."
