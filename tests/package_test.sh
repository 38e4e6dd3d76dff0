#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks what it installs: the
# programs and their manual pages, the desktop entry, the icons, the AppStream
# metainfo, the copyright file and changelog; the Qt runtime dependencies; and what
# desktop-file-validate, appstreamcli and lintian say of it.
#   package_test.sh BUILD_DIR HAS_SIM    (HAS_SIM: 1 when pivotrix-sim is built)
set -euo pipefail
build=$1
has_sim=${2:-0}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log"
    echo "FAIL: cpack could not build the package" >&2
    exit 1
fi
debs=("$tmp"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "FAIL: expected one .deb, found: ${debs[*]}" >&2
    exit 1
fi
deb=${debs[0]}
dpkg-deb -x "$deb" "$tmp/root"
root=$tmp/root/usr

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

programs=(pivotrix)
[ "$has_sim" = 1 ] && programs+=(pivotrix-sim)
for p in "${programs[@]}"; do
    [ -x "$root/bin/$p" ] || fail "usr/bin/$p missing or not executable"
    page=$root/share/man/man1/$p.1.gz
    if [ ! -f "$page" ]; then
        fail "manual page usr/share/man/man1/$p.1.gz missing"
    else
        # What groff complains about while formatting, and that it names the program.
        complaints=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$tmp/$p.txt")
        [ -z "$complaints" ] || fail "manual page $p: $complaints"
        grep -q "^NAME" "$tmp/$p.txt" && grep -q "^ *$p " "$tmp/$p.txt" ||
            fail "manual page $p does not name the program"
    fi
done

doc=$root/share/doc/pivotrix
grep -q '^License: GPL-3.0-or-later$' "$doc/copyright" 2>/dev/null ||
    fail "usr/share/doc/pivotrix/copyright missing or without the GPL-3.0-or-later licence"
zcat "$doc/changelog.gz" 2>/dev/null | head -n1 | grep -q "^pivotrix ($(dpkg-deb -f "$deb" Version))" ||
    fail "usr/share/doc/pivotrix/changelog.gz missing or not for this version"

desktop=$root/share/applications/pivotrix.desktop
if [ -f "$desktop" ]; then
    # The menu entry must start a program and show an icon the package installs.
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [ -x "$root/bin/$exec_name" ] || fail "desktop entry runs '$exec_name', not in usr/bin"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    desktop-file-validate "$desktop" >"$tmp/desktop.log" 2>&1 ||
        fail "desktop-file-validate: $(cat "$tmp/desktop.log")"
else
    fail "usr/share/applications/pivotrix.desktop missing"
    icon=pivotrix
fi

for n in 16 32 48 64 128 256; do
    png=$root/share/icons/hicolor/${n}x${n}/apps/$icon.png
    if [ ! -f "$png" ]; then
        fail "icon ${n}x${n}/apps/$icon.png missing"
    elif ! file -b "$png" | grep -q "PNG image data, $n x $n,"; then
        fail "icon ${n}x${n}/apps/$icon.png is not a $n px PNG: $(file -b "$png")"
    fi
done
[ -f "$root/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
    fail "icon scalable/apps/$icon.svg missing"

metainfo=$root/share/metainfo/io.github.pivotrix.pivotrix.metainfo.xml
if [ -f "$metainfo" ]; then
    # The whole tree, so that the desktop entry and icons it names are checked too.
    appstreamcli validate-tree --no-net --strict "$tmp/root" >"$tmp/appstream.log" 2>&1 ||
        fail "appstreamcli: $(cat "$tmp/appstream.log")"
    grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
        fail "the metainfo names another licence"
else
    fail "usr/share/metainfo/io.github.pivotrix.pivotrix.metainfo.xml missing"
fi

# lintian: no error and no warning, except the maintainer's address on localhost, which
# stays until the project has a real one (it shows in the control file and in the
# changelog). Whatever else is kept must be named in the README.
lintian --fail-on none --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog \
    "$deb" >"$tmp/lintian.log" 2>&1 || fail "lintian did not run: $(cat "$tmp/lintian.log")"
if grep -E '^[EW]: ' "$tmp/lintian.log" >"$tmp/lintian.bad"; then
    fail "lintian: $(cat "$tmp/lintian.bad")"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6serialport6 libqt6widgets6; do
    grep -Eq "(^|[ ,])$lib([ ,(]|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

if [ "$failures" -ne 0 ]; then
    echo "Package contents:" >&2
    dpkg-deb -c "$deb" >&2
    exit 1
fi
echo "OK: $(basename "$deb")"
