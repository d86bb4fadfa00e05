#!/usr/bin/env bash
# Installs what is missing, builds a Release build and starts the window.
# The settings file Quillfade.cfg is read from and written to the folder you
# start it in.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$root/build/release" -j"$(nproc)"
exec "$root/build/release/app/vantelle" "$@"
