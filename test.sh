#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless. Exits
# non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
cd "$root"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

scripts/install-deps.sh test

echo "== Build and tests"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"

echo "== The same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DVANTELLE_SANITIZE=ON
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize --output-on-failure -j"$jobs"

echo "== Fuzzing the JPEG and PNG scanners (30 s each)"
scripts/run-fuzzers.sh 30

echo "== The Windows platform layer, built with MinGW-w64 and run under Wine"
scripts/test-windows-platform.sh

echo "All tests passed."
