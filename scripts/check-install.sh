#!/usr/bin/env bash
# Checks what `cmake --install` and `cpack -G DEB` make of a build folder:
# the installed tree holds exactly the expected files, the desktop entry, the
# AppStream metainfo and the man pages pass their validators, the man page of
# vantelle-clean names every option its --help does, the icons are the sizes
# their folders say, the file-manager recipes hand names over unchanged, and
# the Debian package holds the same tree with the right control fields.
# Installs into a temporary folder only; changes nothing on the machine.
#   scripts/check-install.sh BUILD_DIR
# Needs what "scripts/install-deps.sh test" installs.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "check-install: $*" >&2; failures=$((failures + 1)); }

id=io.github.vantelle.Vantelle
root="$work/root"
gui=OFF
grep -qiE '^VANTELLE_GUI:BOOL=(ON|1|TRUE|YES|Y)$' "$build/CMakeCache.txt" && gui=ON

echo "-- cmake --install (window: $gui)"
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

expected=(usr/bin/vantelle-clean usr/share/man/man1/vantelle-clean.1.gz)
if [ "$gui" = ON ]; then
    expected+=(
        usr/bin/vantelle
        usr/share/man/man1/vantelle.1.gz
        "usr/share/applications/$id.desktop"
        "usr/share/metainfo/$id.metainfo.xml"
        "usr/share/icons/hicolor/scalable/apps/$id.svg"
        "usr/share/kio/servicemenus/$id.clean.desktop"
    )
    for size in 16 22 24 32 48 64 128 256; do
        expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
    done
fi
# libvantelle: the shared library in the program's package, the rest in
# vantelle-dev. Where the build has none (Windows) neither is expected.
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")"
libdir="${libdir:-lib}"
project_version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
development=(
    usr/include/vantelle.h
    "usr/$libdir/libvantelle.so"
    "usr/$libdir/libvantelle.a"
    "usr/$libdir/pkgconfig/vantelle.pc"
    "usr/$libdir/cmake/Vantelle/VantelleConfig.cmake"
    "usr/$libdir/cmake/Vantelle/VantelleConfigVersion.cmake"
)
python_module=(
    usr/lib/python3/dist-packages/vantelle/__init__.py
    usr/lib/python3/dist-packages/vantelle/py.typed
)
library=false
[ -e "$build/lib/libvantelle.so.1" ] && library=true
if $library; then
    expected+=("usr/$libdir/libvantelle.so.1" "usr/$libdir/libvantelle.so.$project_version")
fi
printf '%s\n' "${expected[@]}" | LC_ALL=C sort > "$work/expected"
if $library; then
    printf '%s\n' "${development[@]}" | LC_ALL=C sort > "$work/expected-dev"
    printf '%s\n' "${python_module[@]}" | LC_ALL=C sort > "$work/expected-python"
    LC_ALL=C sort -m "$work/expected" "$work/expected-dev" "$work/expected-python" > "$work/expected-all"
else
    : > "$work/expected-dev"
    cp "$work/expected" "$work/expected-all"
fi
(cd "$root" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort > "$work/installed"
if ! diff -u "$work/expected-all" "$work/installed" >&2; then
    fail "the installed files differ from the expected ones (- expected, + installed)"
fi

echo "-- the installed programs run"
version_line="$("$root/usr/bin/vantelle-clean" --version)"
version="${version_line#vantelle-clean }"
[ "$version" = "$project_version" ] \
    || fail "vantelle-clean --version says '$version_line', the project is $project_version"

if $library; then
    echo "-- the installed Python module loads the installed library"
    module_version="$(env -u VANTELLE_LIBRARY PYTHONPATH="$root/usr/lib/python3/dist-packages" LD_LIBRARY_PATH="$root/usr/$libdir" \
        PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c 'import vantelle; print(vantelle.version(), vantelle._lib._name)')"
    [ "$module_version" = "$project_version libvantelle.so.1" ] \
        || fail "the installed module says '$module_version', the project is $project_version"
fi

echo "-- man pages"
pages=(vantelle-clean)
[ "$gui" = ON ] && pages+=(vantelle)
for page in "${pages[@]}"; do
    file="$root/usr/share/man/man1/$page.1.gz"
    [ -f "$file" ] || continue
    # -k: the pages hold UTF-8 (the window's Chinese labels).
    warnings="$(zcat "$file" | groff -k -Tutf8 -man -ww -z 2>&1)"
    [ -z "$warnings" ] || fail "groff warns about $page(1): $warnings"
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "man warns about $page(1): $warnings"
done
# Every option of --help, with its short name, as the man page shows it.
if [ -f "$root/usr/share/man/man1/vantelle-clean.1.gz" ]; then
    LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/vantelle-clean.1.gz" 2>/dev/null > "$work/man.txt"
    "$root/usr/bin/vantelle-clean" --help \
        | grep -oE '^ +(-[a-z], )?--[a-z-]+' | sed 's/^ *//' > "$work/options"
    [ -s "$work/options" ] || fail "found no options in vantelle-clean --help"
    while IFS= read -r option; do
        grep -qF -- "$option" "$work/man.txt" || fail "vantelle-clean(1) does not name '$option'"
    done < "$work/options"
fi

if [ "$gui" = ON ]; then
    echo "-- desktop entry, metainfo, icons, service menu"
    entry="$root/usr/share/applications/$id.desktop"
    # Errors and warnings fail; hints (two main categories) are advice.
    report="$(desktop-file-validate "$entry" 2>&1 | grep -v ': hint: ' || true)"
    [ -z "$report" ] || fail "desktop-file-validate: $report"
    appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >/dev/null \
        || fail "appstreamcli validate rejects the metainfo"
    # The metainfo with its desktop entry and icons, as software centres read them.
    appstreamcli validate-tree --no-net "$root" >/dev/null \
        || fail "appstreamcli validate-tree rejects the installed tree"
    grep -qF "<release version=\"$project_version\"" "$root/usr/share/metainfo/$id.metainfo.xml" \
        || fail "the metainfo's release is not $project_version"

    key() { sed -n "s/^$2=//p" "$1" | head -n 1; }
    mime_types="$(key "$entry" MimeType)"
    # Listed as a folder handler, the window could become what opens folders.
    case ";$mime_types" in *";inode/directory;"*) fail "the desktop entry handles folders" ;; esac
    for type in image/jpeg image/png; do
        case ";$mime_types" in *";$type;"*) ;; *) fail "the desktop entry lacks $type" ;; esac
    done
    [ "$(key "$entry" Exec)" = "vantelle %F" ] || fail "the desktop entry's Exec is not 'vantelle %F'"
    [ "$(key "$entry" Icon)" = "$id" ] || fail "the desktop entry's Icon is not $id"

    # KDE's service menu type is not one desktop-file-validate knows; its
    # keys are checked here: the same images as the entry, plus folders.
    menu="$root/usr/share/kio/servicemenus/$id.clean.desktop"
    [ "$(key "$menu" Type)" = Service ] || fail "the service menu's Type is not Service"
    [ "$(key "$menu" MimeType)" = "${mime_types}inode/directory;" ] \
        || fail "the service menu's MimeType is not the desktop entry's plus inode/directory"
    actions="$(key "$menu" Actions)"
    [ -n "$actions" ] || fail "the service menu has no Actions"
    IFS=';' read -r -a action_names <<< "$actions"
    for action in "${action_names[@]}"; do
        sed -n "/^\[Desktop Action $action\]$/,/^\[/p" "$menu" > "$work/action"
        [ -s "$work/action" ] || { fail "the service menu's action $action has no group"; continue; }
        [ "$(key "$work/action" Exec)" = "vantelle %F" ] || fail "the action $action does not run 'vantelle %F'"
        grep -q '^Name\[zh_CN\]=' "$work/action" || fail "the action $action has no Chinese name"
    done

    for size in 16 22 24 32 48 64 128 256; do
        icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
        [ -f "$icon" ] || continue
        actual="$(identify -format '%wx%h' "$icon")"
        [ "$actual" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $actual"
    done
fi

echo "-- file-manager recipes hand every name over as one argument"
# A stand-in for the window on PATH that writes its arguments, one per NUL.
mkdir -p "$work/bin" "$work/shown folder"
printf '#!/bin/sh\nprintf "%%s\\0" "$@" > "$ARGUMENTS_FILE"\n' > "$work/bin/vantelle"
chmod +x "$work/bin/vantelle"
nautilus="$repo/packaging/filemanagers/nautilus/Clean with Vantelle"
names=('two words.jpg' $'line\nbreak.png' '-n.jpg' '--help' "it's \"quoted\" \$HOME.gif" '*.jpg' '/abs/path/x y.webp')
(cd "$work/shown folder" && PATH="$work/bin:$PATH" ARGUMENTS_FILE="$work/arguments" "$nautilus" "${names[@]}")
expected_arguments=()
for name in "${names[@]}"; do
    case "$name" in /*) expected_arguments+=("$name") ;; *) expected_arguments+=("$work/shown folder/$name") ;; esac
done
cmp -s "$work/arguments" <(printf '%s\0' "${expected_arguments[@]}") \
    || fail "the Nautilus script changed or split names: $(tr '\0' '|' < "$work/arguments")"
# Nothing selected: the shown folder.
(cd "$work/shown folder" && PATH="$work/bin:$PATH" ARGUMENTS_FILE="$work/arguments" "$nautilus")
cmp -s "$work/arguments" <(printf '%s\0' "$work/shown folder") \
    || fail "the Nautilus script without a selection did not open the shown folder"

echo "-- cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$work/deb") > "$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
arch="$(dpkg --print-architecture)"
deb="$work/deb/vantelle_${project_version}_$arch.deb"
if [ ! -f "$deb" ]; then
    fail "cpack made no vantelle_${project_version}_$arch.deb: $(ls "$work/deb")"
else
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort > "$work/packaged"
    diff -u "$work/expected" "$work/packaged" >&2 \
        || fail "the package's files differ from the expected ones (- expected, + packaged)"
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = vantelle ] || fail "Package: $(field Package)"
    [ "$(field Version)" = "$project_version" ] || fail "Version: $(field Version)"
    [ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
    [ -n "$(field Maintainer)" ] || fail "no Maintainer"
    [ -n "$(field Homepage)" ] || fail "no Homepage"
    depends="$(field Depends)"
    case "$depends" in *libc6*) ;; *) fail "Depends lacks libc6: $depends" ;; esac
    if [ "$gui" = ON ]; then
        for package in libqt6widgets6 libqt6gui6 qt6-translations-l10n; do
            case "$depends" in *"$package"*) ;; *) fail "Depends lacks $package: $depends" ;; esac
        done
        case "$(field Recommends)" in *fonts-noto-cjk*) ;; *) fail "Recommends lacks fonts-noto-cjk" ;; esac
    else
        case "$depends" in *qt6*) fail "the package without the window depends on Qt: $depends" ;; esac
    fi
    # Stripped, and no run path into the build or anywhere else.
    mkdir "$work/unpacked" && dpkg-deb -x "$deb" "$work/unpacked"
    for program in "$work/unpacked"/usr/bin/*; do
        if readelf -d "$program" | grep -qE 'R(UN)?PATH'; then
            fail "$(basename "$program") in the package has a run path"
        fi
        readelf -S "$program" | grep -q '\.debug_info' && fail "$(basename "$program") in the package is not stripped"
    done
    for library_file in "$work/unpacked"/usr/"$libdir"/libvantelle.so.*; do
        [ -L "$library_file" ] && continue
        readelf -d "$library_file" | grep -qE 'R(UN)?PATH' && fail "libvantelle in the package has a run path"
        readelf -S "$library_file" | grep -q '\.debug_info' && fail "libvantelle in the package is not stripped"
    done
    echo "   $(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $depends"
fi
if $library; then
    dev="$work/deb/vantelle-dev_${project_version}_$arch.deb"
    if [ ! -f "$dev" ]; then
        fail "cpack made no vantelle-dev_${project_version}_$arch.deb: $(ls "$work/deb")"
    else
        dpkg-deb -c "$dev" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort > "$work/packaged-dev"
        diff -u "$work/expected-dev" "$work/packaged-dev" >&2 \
            || fail "vantelle-dev's files differ from the expected ones (- expected, + packaged)"
        [ "$(dpkg-deb -f "$dev" Depends)" = "vantelle (= $project_version)" ] \
            || fail "vantelle-dev's Depends: $(dpkg-deb -f "$dev" Depends)"
        [ "$(dpkg-deb -f "$dev" Section)" = libdevel ] || fail "vantelle-dev's Section: $(dpkg-deb -f "$dev" Section)"
        echo "   $(basename "$dev"): $(stat -c %s "$dev") bytes"
    fi
    python_deb="$work/deb/python3-vantelle_${project_version}_all.deb"
    if [ ! -f "$python_deb" ]; then
        fail "cpack made no python3-vantelle_${project_version}_all.deb: $(ls "$work/deb")"
    else
        dpkg-deb -c "$python_deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort \
            > "$work/packaged-python"
        diff -u "$work/expected-python" "$work/packaged-python" >&2 \
            || fail "python3-vantelle's files differ from the expected ones (- expected, + packaged)"
        [ "$(dpkg-deb -f "$python_deb" Depends)" = "vantelle (= $project_version), python3" ] \
            || fail "python3-vantelle's Depends: $(dpkg-deb -f "$python_deb" Depends)"
        [ "$(dpkg-deb -f "$python_deb" Architecture)" = all ] \
            || fail "python3-vantelle's Architecture: $(dpkg-deb -f "$python_deb" Architecture)"
        echo "   $(basename "$python_deb"): $(stat -c %s "$python_deb") bytes"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "check-install: $failures failed" >&2
    exit 1
fi
echo "Install and package checks passed."
