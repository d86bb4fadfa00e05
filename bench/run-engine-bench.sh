#!/usr/bin/env bash
# Builds a Release build, makes the photo sets (bench/make-photo-sets.sh) and
# times the engine against a plain read-whole/write-whole copy of each set.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)" --target vantelle-bench-clean >/dev/null
photos="${1:-$root/build/bench-photos}"
"$root/bench/make-photo-sets.sh" "$photos"
"$root/build/release/bench/vantelle-bench-clean" "$photos/large" "$photos/small" "$photos/png"
