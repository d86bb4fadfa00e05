#!/usr/bin/env bash
# The Python module's figures; asserts nothing.
#  1. Calls per second cleaning one ~230 KB JPEG (the corpus's
#     exifsamples-45-gps_ifd.jpg) held in memory: vantelle_clean_buffer from
#     C, vantelle.clean from Python, against one `vantelle-clean -` process
#     per call.
#  2. Files per second over a tree of COPIES (default 3000) corpus files
#     copied under new names: the Dask example on a LocalCluster of 2 worker
#     processes (cleaning only, and with the cluster's start) against
#     `vantelle-clean -o -j 2`, on the same files; medians of ROUNDS (3).
#
#   bench/run-python-bench.sh [BUILD_DIR]    (default: build/release, made when missing)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
seconds="${SECONDS_PER_RUN:-3}"
copies="${COPIES:-3000}"
rounds="${ROUNDS:-3}"
if [ ! -e "$build/lib/libvantelle.so" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVANTELLE_GUI=OFF >/dev/null
    cmake --build "$build" -j2 --target vantelle_shared vantelle-clean >/dev/null
fi
python=/usr/bin/python3
[ -x "$python" ] || python=python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
clean="$build/cli/vantelle-clean"
export VANTELLE_LIBRARY="$build/lib/libvantelle.so.1"
export PYTHONPATH="$root/python:$root/examples/dask${PYTHONPATH:+:$PYTHONPATH}"
jpeg="$root/tests/corpus/jpeg/exifsamples-45-gps_ifd.jpg"

echo "== one $(stat -c %s "$jpeg")-byte JPEG in memory, ${seconds} s each"
cc -std=c99 -O2 -I"$root/lib" -o "$work/librarycalls" "$root/bench/librarycalls.c" -L"$build/lib" -lvantelle
LD_LIBRARY_PATH="$build/lib" "$work/librarycalls" "$jpeg" "$seconds"
"$python" - "$jpeg" "$seconds" <<'PY'
import sys, time, vantelle
data = open(sys.argv[1], "rb").read()
limit = float(sys.argv[2])
def rate(keep):
    calls, started, out = 0, time.monotonic(), None
    while True:
        if keep:
            out = vantelle.clean(data)  # the last result held until the next is made, as a caller uses it
        else:
            vantelle.clean(data)        # dropped at once: the allocator gives the pages back every call
        calls += 1
        elapsed = time.monotonic() - started
        if elapsed >= limit:
            return calls, elapsed
for keep, what in ((True, "result held"), (False, "result dropped at once")):
    calls, elapsed = rate(keep)
    print("Python vantelle.clean, %s: %d calls in %.2f s, %.0f calls/s" % (what, calls, elapsed, calls / elapsed))
PY
# A process per call, timed as a whole: the loop itself forks nothing else.
cli_calls="${CLI_CALLS:-100}"
started=$(date +%s.%N)
for _ in $(seq "$cli_calls"); do "$clean" - < "$jpeg" > /dev/null; done
elapsed=$(echo "$(date +%s.%N) - $started" | bc -l)
printf 'vantelle-clean - (a process a call): %d calls in %.2f s, %.0f calls/s\n' "$cli_calls" "$elapsed" \
    "$(echo "$cli_calls / $elapsed" | bc -l)"
started=$(date +%s.%N)
for _ in $(seq "$cli_calls"); do /bin/true < "$jpeg" > /dev/null; done
elapsed=$(echo "$(date +%s.%N) - $started" | bc -l)
printf '/bin/true (the floor of a process):  %d calls in %.2f s, %.0f calls/s\n' "$cli_calls" "$elapsed" \
    "$(echo "$cli_calls / $elapsed" | bc -l)"

echo "== $copies corpus files copied under new names into 10 folders; medians of $rounds rounds"
"$python" - "$root/tests/corpus" "$work/photos" "$copies" <<'PY'
import os, shutil, sys
corpus, tree, copies = sys.argv[1], sys.argv[2], int(sys.argv[3])
suffixes = {".jpg", ".jpeg", ".png", ".webp", ".gif", ".heic", ".heif", ".hif", ".avif"}
good = sorted(os.path.join(corpus, d, n) for d in ("jpeg", "png", "webp", "gif", "heif", "hdr")
              for n in os.listdir(os.path.join(corpus, d))
              if os.path.splitext(n)[1].lower() in suffixes and os.path.getsize(os.path.join(corpus, d, n)) < 300_000)
total = 0
for i in range(copies):
    folder = os.path.join(tree, "set%02d" % (i % 10))
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(good[i % len(good)], os.path.join(folder, "%05d-%s" % (i, os.path.basename(good[i % len(good)]))))
    total += os.path.getsize(good[i % len(good)])
print("%d files, %d bytes" % (copies, total))
PY
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cli_times=() dask_times=() dask_clean_times=()
for _ in $(seq "$rounds"); do
    rm -rf "$work/out" && sync
    started=$(date +%s.%N)
    "$clean" -o "$work/out" -q -j 2 "$work/photos" 2>/dev/null || true
    cli_times+=("$(echo "$(date +%s.%N) - $started" | bc -l)")
    rm -rf "$work/out" && sync
    started=$(date +%s.%N)
    "$python" "$root/examples/dask/clean_with_dask.py" --workers 2 -o "$work/out" --records /dev/null \
        "$work/photos" 2> "$work/dask.err" || true
    dask_times+=("$(echo "$(date +%s.%N) - $started" | bc -l)")
    dask_clean_times+=("$(sed -n 's/.*; \([0-9.]*\) s, .*/\1/p' "$work/dask.err" | tail -n 1)")
done
cli=$(printf '%s\n' "${cli_times[@]}" | median)
dask=$(printf '%s\n' "${dask_times[@]}" | median)
dask_clean=$(printf '%s\n' "${dask_clean_times[@]}" | median)
printf '%-44s %8.2f s %8.0f files/s\n' "vantelle-clean -o -j 2" "$cli" "$(echo "$copies / $cli" | bc -l)"
printf '%-44s %8.2f s %8.0f files/s\n' "Dask, 2 workers, cleaning (cluster running)" "$dask_clean" \
    "$(echo "$copies / $dask_clean" | bc -l)"
printf '%-44s %8.2f s %8.0f files/s\n' "Dask, 2 workers, whole program" "$dask" "$(echo "$copies / $dask" | bc -l)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
