#!/usr/bin/env bash
# Builds a Release build and times the window's find command over a tree of
# 100,000 empty image files in 1,000 folders, made afresh in a temporary
# folder: click to last row, the longest freeze of the event loop, how soon
# Cancel stops the fill, the window's resident memory with the full list,
# and `find DIR -type f` for comparison. Offscreen; no pass or fail.
# Arguments go to the program (--rounds N, --keep DIR to make the tree once
# in DIR and reuse it). BUILD=folder uses a build made elsewhere.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build/release}"
if [[ -z "${BUILD:-}" ]]; then
    "$root/scripts/install-deps.sh" run
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target vantelle-bench-window >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/vantelle-bench-window" "$@"
