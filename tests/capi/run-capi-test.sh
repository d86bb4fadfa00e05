#!/usr/bin/env bash
# libvantelle as its users get it: installed into a temporary prefix, a C
# program built with nothing but `pkg-config --cflags --libs vantelle`, and a
# CMake project that finds it with find_package(Vantelle). Its outputs, by
# buffer, file, descriptor and read/write callbacks, must equal
# vantelle-clean's byte for byte over the whole corpus.
#   tests/capi/run-capi-test.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "capi: $*" >&2; failures=$((failures + 1)); }

echo "-- cmake --install into a temporary prefix"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
pc="$(find "$prefix" -name vantelle.pc)"
[ -n "$pc" ] || { echo "capi: no vantelle.pc installed" >&2; exit 1; }
libdir="$(dirname "$(dirname "$pc")")"
export PKG_CONFIG_PATH="$(dirname "$pc")"
for file in "$prefix/include/vantelle.h" "$libdir/libvantelle.a" "$libdir/libvantelle.so" \
            "$libdir/libvantelle.so.1" "$libdir/cmake/Vantelle/VantelleConfig.cmake" \
            "$libdir/cmake/Vantelle/VantelleConfigVersion.cmake"; do
    [ -e "$file" ] || fail "not installed: ${file#"$prefix"/}"
done

echo "-- the header is plain C89 and C++"
printf '#include <vantelle.h>\nint main(void) { return vantelle_version() == 0; }\n' > "$work/header.c"
cc -std=c89 -pedantic -Wall -Wextra -Werror $(pkg-config --cflags vantelle) -fsyntax-only "$work/header.c" \
    || fail "vantelle.h is not C89"
c++ -x c++ -std=c++17 -pedantic -Wall -Wextra -Werror $(pkg-config --cflags vantelle) -fsyntax-only "$work/header.c" \
    || fail "vantelle.h does not compile as C++"

echo "-- only vantelle_* calls are exported, each declared in the header"
nm -D --defined-only "$libdir/libvantelle.so.1" | awk '$2 ~ /^[TDBRVW]$/ { print $3 }' | LC_ALL=C sort > "$work/exported"
grep -oE 'VANTELLE_API [^(]*\(' "$prefix/include/vantelle.h" | grep -oE 'vantelle_[a-z_]+ *\($' \
    | tr -d ' (' | LC_ALL=C sort > "$work/declared"
diff -u "$work/declared" "$work/exported" >&2 || fail "exported symbols differ from the header's calls"
[ "$(readelf -d "$libdir/libvantelle.so.1" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')" = libvantelle.so.1 ] \
    || fail "the soname is not libvantelle.so.1"

echo "-- a C program built with pkg-config"
cc -std=c99 -Wall -Wextra -Werror -o "$work/capi_check" "$here/capi_check.c" \
    $(pkg-config --cflags --libs vantelle) -pthread
export LD_LIBRARY_PATH="$libdir"
check="$work/capi_check"
clean="$prefix/bin/vantelle-clean"

echo "-- buffer, file, descriptor and callbacks equal vantelle-clean over the corpus"
mapfile -t files < <(find "$repo/tests/corpus" -mindepth 2 -type f | LC_ALL=C sort)
# The names vantelle-clean refuses for their suffix (.mpo, .apng).
for file in "${files[@]}"; do
    reason="$("$clean" -n "$file" 2>&1 >/dev/null || true)"
    case "$reason" in *": unsupported type"*) printf '%s\n' "$file" ;; esac
done > "$work/unsupported-names"
keeps=(--keep-orientation --keep-color --keep-hdr --keep-date --keep-credit --keep-motion)
compare_mode() { # mode, keep ("" or --keep=all), expected folder
    local mode="$1" keep="$2" expected="$3" out="$work/out-$1$2"
    mkdir -p "$out"
    "$check" $keep clean "$mode" "$out" "${files[@]}" > "$work/statuses" || fail "$mode$keep: capi_check failed"
    local n status
    while read -r n status; do
        local file="${files[$((n - 1))]}"
        if [ "$mode" = file ] && grep -qxF "$file" "$work/unsupported-names"; then
            # Cleaning a file by name needs an image suffix, as vantelle-clean -i does.
            [ "$status" = 2 ] || fail "$mode$keep: ${file#"$repo"/}: status $status for a name without an image suffix"
        elif [ -f "$expected/$n" ]; then
            if [ "$status" != 0 ]; then
                fail "$mode$keep: ${file#"$repo"/}: status $status where vantelle-clean cleans it"
            elif ! cmp -s "$expected/$n" "$out/$n"; then
                fail "$mode$keep: ${file#"$repo"/}: output differs from vantelle-clean's"
            fi
        elif [ "$status" = 0 ]; then
            fail "$mode$keep: ${file#"$repo"/}: cleaned where vantelle-clean refuses it"
        fi
    done < "$work/statuses"
}
for keep in "" --keep=all; do
    expected="$work/expected$keep"
    mkdir -p "$expected"
    options=()
    [ -n "$keep" ] && options=("${keeps[@]}")
    for i in "${!files[@]}"; do
        n=$((i + 1))
        "$clean" "${options[@]}" - < "${files[$i]}" > "$expected/$n" 2>/dev/null || rm -f "$expected/$n"
    done
    echo "   ${#files[@]} files, $(ls "$expected" | wc -l) cleaned by vantelle-clean ${options[*]}"
    for mode in buffer file fd stream; do
        compare_mode "$mode" "$keep" "$expected"
    done
done

echo "-- failures: codes, messages, NULL arguments"
jpeg="$repo/tests/corpus/jpeg/$(ls "$repo/tests/corpus/jpeg" | head -n 1)"
damaged=""
for file in "$repo"/tests/corpus/bad/*.jpg; do
    reason="$("$clean" -n "$file" 2>&1 >/dev/null || true)"
    case "$reason" in *": damaged: "*) damaged="$file"; break ;; esac
done
[ -n "$damaged" ] || fail "no damaged JPEG in the corpus"
mkdir "$work/errors"
"$check" errors "$jpeg" "$damaged" "$work/errors" || fail "failure checks"

echo "-- threads cleaning at once"
"$clean" - < "$jpeg" > "$work/threads-expected"
"$check" threads "$jpeg" "$work/threads-expected" || fail "threads"

echo "-- inspect: the report vantelle-clean -nv --json writes"
for file in "$jpeg" "$repo/tests/corpus/png/$(ls "$repo/tests/corpus/png" | head -n 1)"; do
    "$check" inspect "$file" > "$work/inspect.json" 2>/dev/null || fail "inspect $file"
    "$check" inspect-buffer "$file" > "$work/inspect-buffer.json" 2>/dev/null || fail "inspect-buffer $file"
    "$clean" -nv --json "$file" > "$work/cli.json" || fail "vantelle-clean -nv --json $file"
    python3 - "$work/inspect.json" "$work/inspect-buffer.json" "$work/cli.json" "$file" <<'PY' || fail "inspect $file"
import json, sys
api, buf, cli = (json.load(open(p)) for p in sys.argv[1:4])
assert api == cli, (api, cli)
assert api["path"] == sys.argv[4] and api["outcome"] == "listed", api
assert api["format"] in ("JPEG", "PNG") and api["bytes_removed"] > 0, api
assert all(set(p) == {"label", "offset", "size"} for p in api["removed"]), api
assert sum(p["size"] for p in api["removed"]) == api["bytes_removed"], api
# From memory nothing beside the bytes is known: the same but for the path
# and the notes a file carries beside its bytes.
del api["path"], buf["path"]
assert buf == api, (buf, api)
PY
done
printf 'not an image' > "$work/text.jpg"
status=0
"$check" inspect "$work/text.jpg" > "$work/failed.json" 2> "$work/failed.err" || status=$?
python3 -c '
import json, sys
report = json.load(open(sys.argv[1]))
assert report["outcome"] == "failed" and report["error"] == "not_an_image", report
assert report["reason"].startswith("not a JPEG"), report
' "$work/failed.json" || fail "inspect of text"
grep -q '^1 not a JPEG' "$work/failed.err" || fail "inspect of text: $(cat "$work/failed.err")"

echo "-- a CMake project with find_package(Vantelle)"
mkdir -p "$work/consumer"
cat > "$work/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(consumer C)
find_package(Vantelle 1 REQUIRED)
find_package(Threads REQUIRED)
add_executable(shared_check "$here/capi_check.c")
target_link_libraries(shared_check PRIVATE Vantelle::vantelle Threads::Threads)
add_executable(static_check "$here/capi_check.c")
target_link_libraries(static_check PRIVATE Vantelle::vantelle_static Threads::Threads)
CMAKE
if cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/consumer.log" 2>&1 \
    && cmake --build "$work/consumer/build" >>"$work/consumer.log" 2>&1; then
    for program in shared_check static_check; do
        mkdir "$work/errors-$program"
        "$work/consumer/build/$program" errors "$jpeg" "$damaged" "$work/errors-$program" || fail "$program errors"
        "$work/consumer/build/$program" threads "$jpeg" "$work/threads-expected" || fail "$program threads"
    done
    readelf -d "$work/consumer/build/static_check" | grep -q 'libvantelle' \
        && fail "static_check links libvantelle.so"
    readelf -d "$work/consumer/build/shared_check" | grep -q 'NEEDED.*libvantelle.so.1' \
        || fail "shared_check does not link libvantelle.so.1"
else
    cat "$work/consumer.log" >&2
    fail "the CMake consumer did not build"
fi
# A later major version is not this one.
mkdir -p "$work/consumer2"
printf 'cmake_minimum_required(VERSION 3.16)\nproject(c2 C)\nfind_package(Vantelle 2 REQUIRED)\n' \
    > "$work/consumer2/CMakeLists.txt"
cmake -S "$work/consumer2" -B "$work/consumer2/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1 \
    && fail "find_package(Vantelle 2) accepted version 1"

if [ "$failures" -ne 0 ]; then
    echo "capi: $failures failed" >&2
    exit 1
fi
echo "libvantelle checks passed."
