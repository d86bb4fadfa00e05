#!/usr/bin/env bash
# Builds a Release build and times the window's find command against
# `find DIR -type f` over a tree of 100,000 empty image files in 1,000
# folders, made afresh in a temporary folder. Arguments go to the program
# (--rounds N, --keep DIR to make the tree once in DIR and reuse it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)" --target vantelle-bench-find >/dev/null
QT_QPA_PLATFORM=offscreen "$root/build/release/bench/vantelle-bench-find" "$@"
