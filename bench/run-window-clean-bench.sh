#!/usr/bin/env bash
# Builds a Release build and times the window's clean button against
# `vantelle-clean -i` over 2,000 copies of a small corpus JPEG cleaned in
# place, side by side. Arguments go to the program (--files N, --rounds N).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" run
build="${VANTELLE_BENCH_BUILD:-$root/build/release}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target vantelle-bench-window-clean >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/vantelle-bench-window-clean" "$@"
