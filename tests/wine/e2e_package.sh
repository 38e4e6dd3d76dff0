#!/usr/bin/env bash
# The packages as a Windows operator gets them, in a fresh wine prefix with no WINEPATH:
# the portable zip unpacked and its program started (its main window shows, so every
# library and plugin it needs is in the folder), and the installer run silently (/S):
# the program, the Start-menu entry and the uninstaller in place, then the silent
# uninstall removing them and leaving the operator's settings.
#   tests/wine/e2e_package.sh ZIP INSTALLER       (under an X server, from run.sh)
set -euo pipefail
zip=$1 installer=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    WINEPREFIX=$tmp/prefix wineserver -k 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
wineboot -i >/dev/null 2>&1
wineserver -p 2>"$tmp/wineserver.log" || true

user=$(whoami)
local_app="$WINEPREFIX/drive_c/users/$user/AppData/Local"
mkdir -p "$local_app/pivotrix"
# The operator's settings file, with CR LF line ends as Windows editors write it.
printf '[Communication]\r\nPort=COM5\r\n' >"$local_app/pivotrix/pivotrix.cfg"
cp "$local_app/pivotrix/pivotrix.cfg" "$tmp/settings.before"

# Waits for a visible window with this title of the given process.
wait_window() {
    for _ in $(seq 300); do
        xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -n1 | grep . && return 0
        kill -0 "$pid" 2>/dev/null || fail "$2 ended before its window showed"
        sleep 0.1
    done
    fail "$2 showed no window titled '$1'"
}

# Starts a packaged program, waits for its main window, ends it.
runs() {
    wine "$1" >"$tmp/run.log" 2>&1 &
    pid=$!
    wait_window "Varnel Pivotrix " "$1" >/dev/null
    kill "$pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
    wineserver -p 2>>"$tmp/wineserver.log" || true
}

mkdir "$tmp/zip"
(cd "$tmp/zip" && unzip -q "$zip")
[ -f "$tmp/zip/Pivotrix/pivotrix.exe" ] || fail "the zip holds no Pivotrix/pivotrix.exe"
runs "$tmp/zip/Pivotrix/pivotrix.exe"

wine "$installer" /S
installed="$local_app/Programs/Pivotrix"
menu="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Pivotrix"
for f in "$installed/pivotrix.exe" "$installed/platforms/qwindows.dll" "$installed/uninstall.exe" \
         "$menu/Pivotrix.lnk"; do
    [ -f "$f" ] || fail "the installer left no ${f#"$WINEPREFIX"/}"
done
runs "$installed/pivotrix.exe"
wine "$installed/uninstall.exe" /S
# The uninstaller copies itself away and returns at once: wait for its work.
for _ in $(seq 100); do [ -e "$installed/pivotrix.exe" ] || break; sleep 0.1; done
[ ! -e "$installed/pivotrix.exe" ] || fail "the uninstaller left the program"
[ ! -e "$menu/Pivotrix.lnk" ] || fail "the uninstaller left the Start-menu entry"
cmp -s "$tmp/settings.before" "$local_app/pivotrix/pivotrix.cfg" ||
    fail "the settings file changed: it must be kept byte for byte"
echo "e2e_package: 1 passed, 0 failed"
