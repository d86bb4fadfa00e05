#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless. Exits
# non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
cd "$root"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"
# A compiler cache, where there is one, makes a second run on the same
# machine rebuild only what changed.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The plain build and the Qt-free one use the system's g++ and fail on any
# warning. The Windows build (scripts/test-windows.sh, MinGW) and the fuzz
# build (clang) keep warnings as warnings: their compilers warn about other
# things. So, for now, does the sanitizer build, whose instrumented code
# has not yet been built with warnings as errors.
werror=(-DVANTELLE_WERROR=ON)

scripts/install-deps.sh test

echo "== Build and tests"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${werror[@]}"
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"

echo "== Installing and packaging"
scripts/check-install.sh build/test

echo "== The same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# Less the proofs made by outside tools alone (label "tools"): they check the
# tools' view of the files, which a sanitizer does not change.
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DVANTELLE_SANITIZE=ON "${launcher[@]}"
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize --output-on-failure -j"$jobs" -LE tools

echo "== The core and vantelle-clean alone, without Qt"
# With Qt's package hidden from CMake: configuring must not look for it.
cmake -S . -B build/core -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTELLE_GUI=OFF "${launcher[@]}" "${werror[@]}" -DBUILD_TESTING=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
cmake --build build/core -j"$jobs" --target vantelle-clean vantelle-manpages
if ldd build/core/cli/vantelle-clean | grep -i qt; then
    echo "vantelle-clean built without the window still links Qt" >&2
    exit 1
fi
# Its package holds vantelle-clean alone and depends on no Qt package.
scripts/check-install.sh build/core

echo "== Fuzzing the JPEG and PNG planners (30 s each)"
scripts/run-fuzzers.sh 30

echo "== The Windows build, run under Wine"
scripts/test-windows.sh "$root/build/test/cli/vantelle-clean"

echo "All tests passed."
