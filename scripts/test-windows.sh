#!/usr/bin/env bash
# Builds Vantelle's Windows programs with MinGW-w64 and checks them under
# Wine: first the core's tests (ctest runs each one through Wine), then
# vantelle-clean.exe against the Linux vantelle-clean over a copy of the
# shared corpus with Chinese names, READONLY and HIDDEN files added. Both must
# write the same files, byte for byte, report the same failures, and the
# Windows side must give each cleaned file its source's attributes and
# last-write time.
#
#   scripts/test-windows.sh path/to/linux/vantelle-clean
#
# Needs what "scripts/install-deps.sh windows" installs; installs nothing.
# Builds in build/windows; the Wine prefix and the file trees live in a
# temporary folder that goes away at the end. Exit status 0 when the tests
# pass and everything matches, 1 otherwise (each problem described), 2 for a
# usage error.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$repo/build/windows"
corpus="${VANTELLE_CORPUS_DIR:-$repo/tests/corpus}"
started=$SECONDS

say() { printf '[%3ds] %s\n' "$((SECONDS - started))" "$*"; }
die() { echo "test-windows: $*" >&2; exit 1; }

if [ $# -ne 1 ] || [ ! -x "$1" ] || [ -d "$1" ]; then
    echo "usage: $0 path/to/linux/vantelle-clean" >&2
    exit 2
fi
linux_clean=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

for tool in cmake ctest x86_64-w64-mingw32-g++-posix; do
    command -v "$tool" >/dev/null || die "$tool is missing: run scripts/install-deps.sh windows"
done
wine=$(command -v wine || command -v wine-stable || true)
wineserver=$(command -v wineserver || command -v wineserver-stable || true)
[ -n "$wine" ] || die "wine is missing: run scripts/install-deps.sh windows"
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver64
for folder in jpeg png webp gif heif bad; do
    [ -d "$corpus/$folder" ] || die "no corpus folder $corpus/$folder"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vantelle-windows.XXXXXX")
export WINEPREFIX="$work/prefix"
cleanup() {
    # This prefix's wine server goes before its folder does.
    if [ -d "$WINEPREFIX" ]; then
        timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# --- build ---------------------------------------------------------------------
say "Building for Windows in build/windows"
cmake -S "$repo" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" \
    -DVANTELLE_GUI=OFF >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; die "configure failed"; }
cmake --build "$build" -j2
clean_exe="$build/cli/vantelle-clean.exe"
[ -f "$clean_exe" ] || die "no $clean_exe after the build"
# Reads and sets attributes through the Windows API, where cmd's attrib
# would garble Chinese names on their way through a pipe.
fileinfo_exe="$build/fileinfo.exe"
if [ ! "$fileinfo_exe" -nt "$repo/scripts/windows-fileinfo.cpp" ]; then
    x86_64-w64-mingw32-g++-posix -std=c++17 -O1 -static -municode \
        "$repo/scripts/windows-fileinfo.cpp" -o "$fileinfo_exe"
fi

# --- Wine ------------------------------------------------------------------------
# No display, no Mono or Gecko install prompts, no debug chatter; UTF-8, so
# that Chinese names on a command line reach the program intact.
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64 LC_ALL=C.UTF-8

say "Creating a Wine prefix"
timeout -k 10 300 "$wine" wineboot --init </dev/null >"$work/wineboot.log" 2>&1 \
    || { cat "$work/wineboot.log" >&2; die "Wine prefix creation failed or timed out"; }
[ "$(readlink "$WINEPREFIX/dosdevices/z:")" = / ] || die "the Wine prefix has no Z: drive for /"

# A Unix path as Wine's Z: drive shows it.
winpath() { local p="Z:$1"; printf '%s' "${p//\//\\}"; }
# Runs a Windows program, bounded in time; its exit status is the program's.
run_wine() { timeout -k 10 300 "$wine" "$@" </dev/null; }

# --- the core's tests --------------------------------------------------------------
# A failure here is reported at the end; the comparison runs all the same.
say "Running the core's tests under Wine"
tests_status=0
timeout -k 10 900 ctest --test-dir "$build" --output-on-failure --timeout 300 --no-tests=error \
    || tests_status=$?

# --- the corpus, cleaned on both sides -------------------------------------------------
say "Preparing the corpus tree"
src="$work/src"
mkdir -p "$src"
cp -r "$corpus/jpeg" "$corpus/png" "$corpus/webp" "$corpus/gif" "$corpus/heif" "$corpus/bad" "$src/"
# The corpus is read-only, which Wine shows as READONLY: only the files
# marked below are to be.
chmod -R u+w "$src"

# The n-th file (sorted) of a corpus folder, relative to src.
nth() { (cd "$src" && find "$1" -maxdepth 1 -type f -iname "$2" | LC_ALL=C sort | sed -n "${3}p"); }
chinese_folder="照片/二〇二四 夏天"
mkdir -p "$src/$chinese_folder"
cp "$src/$(nth jpeg '*.jpg' 1)" "$src/照片/旅行 一.jpg"
cp "$src/$(nth jpeg '*.jpg' 2)" "$src/$chinese_folder/夜景 ③.JPEG"
cp "$src/$(nth png '*.png' 1)" "$src/$chinese_folder/风景.png"
cp "$src/$(nth png '*.png' 2)" "$src/$chinese_folder/隐藏 的.png"
# Times below a second and older than the copy: the Windows side keeps them
# to 100 ns.
touch -d '2009-02-13 23:31:30.123456789 UTC' "$src/照片/旅行 一.jpg" "$src/$(nth png '*.png' 3)"
touch -d '1999-12-31 23:59:59.999999999 UTC' "$src/$chinese_folder/夜景 ③.JPEG" "$src/$(nth jpeg '*.jpg' 3)"

readonly_files=("$(nth jpeg '*.jpg' 4)" "$(nth png '*.png' 4)" "照片/旅行 一.jpg")
hidden_files=("$(nth jpeg '*.jpg' 5)" "$chinese_folder/隐藏 的.png")
hidden_readonly_files=("$(nth png '*.png' 5)")
to_windows() { local f; for f in "$@"; do winpath "$src/$f"; printf '\n'; done; }
mapfile -t marks < <(to_windows "${readonly_files[@]}")
run_wine "$fileinfo_exe" mark R "${marks[@]}" || die "cannot mark files READONLY"
mapfile -t marks < <(to_windows "${hidden_files[@]}")
run_wine "$fileinfo_exe" mark H "${marks[@]}" || die "cannot mark files HIDDEN"
mapfile -t marks < <(to_windows "${hidden_readonly_files[@]}")
run_wine "$fileinfo_exe" mark RH "${marks[@]}" || die "cannot mark files READONLY and HIDDEN"
all_hidden=("${hidden_files[@]}" "${hidden_readonly_files[@]}")

# Hidden files are skipped by the folder walk on Windows; named directly
# they are cleaned, so each side also cleans them in a second run. Linux
# sees no HIDDEN attribute, so its walk cleans them as well: those copies are
# left out of the comparison.
outw="$work/out-windows" outl="$work/out-linux"
say "Cleaning under Wine: vantelle-clean.exe --output OUT SRC"
status_w=0
(cd "$work" && run_wine "$clean_exe" --output "$(winpath "$outw/walk")" "$(winpath "$src")") \
    >"$work/windows.out" 2>"$work/windows.err" || status_w=$?
mapfile -t named < <(to_windows "${all_hidden[@]}")
status_wn=0
(cd "$work" && run_wine "$clean_exe" --output "$(winpath "$outw/named")" "${named[@]}") \
    >"$work/windows-named.out" 2>"$work/windows-named.err" || status_wn=$?

say "Cleaning on Linux: vantelle-clean --output OUT SRC"
status_l=0
(cd "$work" && timeout 300 "$linux_clean" --output "$outl/walk" "$src") \
    >"$work/linux.out" 2>"$work/linux.err" || status_l=$?
named=()
for f in "${all_hidden[@]}"; do named+=("$src/$f"); done
status_ln=0
(cd "$work" && timeout 300 "$linux_clean" --output "$outl/named" "${named[@]}") \
    >"$work/linux-named.out" 2>"$work/linux-named.err" || status_ln=$?

# --- comparison --------------------------------------------------------------------------
say "Comparing"
problems=0
problem() { echo "FAIL: $*" >&2; problems=$((problems + 1)); }
show() { sed 's/^/    /' "$1" >&2; }

[ "$status_w" -ne 124 ] && [ "$status_wn" -ne 124 ] || die "vantelle-clean.exe timed out under Wine"
[ "$status_l" -ne 124 ] && [ "$status_ln" -ne 124 ] || die "the Linux vantelle-clean timed out"
if [ "$status_w" -ne "$status_l" ] || [ "$status_wn" -ne "$status_ln" ]; then
    problem "exit status: Windows $status_w and $status_wn, Linux $status_l and $status_ln"
fi
[ "$status_wn" -eq 0 ] || { problem "the hidden files named directly were not all cleaned on Windows:"; show "$work/windows-named.err"; }

# Summary lines: the hidden files are counted on Linux only.
linux_summary=$(tail -n 1 "$work/linux.out")
windows_summary=$(tail -n 1 "$work/windows.out" | tr -d '\r')
# Linux's walk run counts the hidden files too, which its second run cleans
# alone: take those away and the counts must be Windows' walk run's.
summary='^([0-9]+) files: ([0-9]+) cleaned, ([0-9]+) failed, ([0-9]+) bytes removed$'
counts() { [[ $1 =~ $summary ]] && echo "${BASH_REMATCH[@]:1}"; }
read -r -a w <<<"$(counts "$windows_summary")"
read -r -a l <<<"$(counts "$linux_summary")"
read -r -a ln <<<"$(counts "$(tail -n 1 "$work/linux-named.out")")"
if [ ${#w[@]} -ne 4 ] || [ ${#l[@]} -ne 4 ] || [ ${#ln[@]} -ne 4 ]; then
    problem "unexpected summary lines: Windows \"$windows_summary\", Linux \"$linux_summary\""
else
    for i in 0 1 2 3; do
        [ "${w[i]}" -eq $((l[i] - ln[i])) ] \
            || { problem "summary: Windows \"$windows_summary\", Linux \"$linux_summary\" less the hidden files"; break; }
    done
fi

# Failures: the same files, by path below the source folder.
# Windows lines end in CR LF; a path ends at the first ": ". vantelle-clean
# doubles a backslash that would read as an escape ("Z:\\tmp"): undone first.
failed_paths() { tr -d '\r' <"$1" | sed 's/: .*//; s/\\\\/\\/g' | tr '\\' / | sed "s|^$2/||" | LC_ALL=C sort; }
failed_paths "$work/windows.err" "Z:$src" >"$work/failed-windows"
failed_paths "$work/linux.err" "$src" >"$work/failed-linux"
if ! cmp -s "$work/failed-windows" "$work/failed-linux"; then
    problem "the files that failed differ (< Windows, > Linux):"
    diff "$work/failed-windows" "$work/failed-linux" | grep '^[<>]' | sed 's/^/    /' >&2 || true
fi
[ -s "$work/failed-linux" ] || problem "nothing failed on Linux, but bad/ holds files that must fail"

# The same files out: Linux's walk copies of hidden files aside.
list_files() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
list_files "$outw" >"$work/files-windows"
list_files "$outl" | grep -vxF -f <(printf 'walk/%s\n' "${all_hidden[@]}") >"$work/files-linux"
if ! cmp -s "$work/files-windows" "$work/files-linux"; then
    problem "the cleaned files differ (< only from Windows, > only from Linux):"
    diff "$work/files-windows" "$work/files-linux" | grep '^[<>]' | sed 's/^/    /' >&2 || true
fi
compared=0
while IFS= read -r f; do
    [ -f "$outl/$f" ] || continue
    compared=$((compared + 1))
    cmp -s "$outw/$f" "$outl/$f" || problem "contents differ: $f"
done <"$work/files-windows"
[ "$compared" -gt 0 ] || problem "no cleaned files to compare"

# Attributes (READONLY, HIDDEN, SYSTEM, ARCHIVE) and last-write times, as
# Windows reports them, against each file's source.
run_wine "$fileinfo_exe" list "$(winpath "$src")" >"$work/info-src" || die "cannot list the sources under Wine"
run_wine "$fileinfo_exe" list "$(winpath "$outw")" >"$work/info-windows" || die "cannot list the Windows output under Wine"
for f in "${readonly_files[@]}" "${hidden_files[@]}" "${hidden_readonly_files[@]}"; do
    grep -qF "$f"$'\t' "$work/info-src" || die "no attributes listed for $f"
done
marked=$(awk -F '\t' '$2 ~ /[RH]/ { n++ } END { print n + 0 }' "$work/info-src")
expected_marked=$(( ${#readonly_files[@]} + ${#hidden_files[@]} + ${#hidden_readonly_files[@]} ))
[ "$marked" -eq "$expected_marked" ] \
    || die "READONLY or HIDDEN shows on $marked source files, $expected_marked were marked"
hidden_names=$(for f in "${all_hidden[@]}"; do printf '%s\t%s\n' "$(basename "$f")" "$f"; done)
attribute_problems=$(awk -F '\t' -v hidden="$hidden_names" '
    BEGIN {
        n = split(hidden, lines, "\n")
        for (i = 1; i <= n; i++) { split(lines[i], pair, "\t"); sourceOf[pair[1]] = pair[2] }
    }
    FNR == NR { attributes[$1] = $2; ticks[$1] = $3; next }
    {
        path = $1
        if (substr(path, 1, 5) == "walk/") source = substr(path, 6)
        else source = sourceOf[substr(path, 7)]
        checked++
        if (!(source in ticks)) {
            print "no source listed for " path
        } else {
            if ($2 != attributes[source]) printf "attributes of %s: %s, source %s\n", path, $2, attributes[source]
            if ($3 != ticks[source]) printf "last-write time of %s: %s, source %s (100 ns since 1601)\n", path, $3, ticks[source]
            if (attributes[source] ~ /R/) ro++
            if (attributes[source] ~ /H/) hid++
        }
    }
    END { printf "checked %d %d %d\n", checked, ro, hid }
' "$work/info-src" "$work/info-windows")
while IFS= read -r line; do
    case "$line" in
    "checked "*) read -r _ attributes_checked readonly_checked hidden_checked <<<"$line" ;;
    *) problem "$line" ;;
    esac
done <<<"$attribute_problems"
[ "${readonly_checked:-0}" -gt 0 ] && [ "${hidden_checked:-0}" -gt 0 ] \
    || problem "no READONLY or no HIDDEN source was among the cleaned files"

echo "Windows: $windows_summary  (hidden files named: $(tail -n 1 "$work/windows-named.out" | tr -d '\r'))"
echo "Linux:   $linux_summary"
echo "Compared $compared cleaned files byte for byte; attributes and last-write times of" \
    "${attributes_checked:-0} (${readonly_checked:-0} READONLY, ${hidden_checked:-0} HIDDEN sources)."
[ "$tests_status" -eq 0 ] || problem "the core's tests failed under Wine (ctest status $tests_status, output above)"
if [ "$problems" -ne 0 ]; then
    say "FAILED: $problems problem(s), listed above"
    exit 1
fi
say "Windows and Linux agree"
