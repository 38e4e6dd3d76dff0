#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks what it installs.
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
done

desktop=$root/share/applications/pivotrix.desktop
if [ -f "$desktop" ]; then
    # The menu entry must start a program and show an icon the package installs.
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [ -x "$root/bin/$exec_name" ] || fail "desktop entry runs '$exec_name', not in usr/bin"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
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
