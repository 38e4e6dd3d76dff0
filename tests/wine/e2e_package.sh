#!/usr/bin/env bash
# The packages as a Windows operator gets them, in a fresh wine prefix with no WINEPATH.
# The portable zip, unpacked: a whole session against the simulated controller on COM5
# (open, "Firmware version", the debug dump, the Antenna window, hamlib's rotctl sharing
# the controller, Exit), checked in the session record and the settings file. Then the
# installer, silently (/S): the program, the Start-menu entry and the uninstaller in
# place, the program starting from there, and the silent uninstall removing them.
#   tests/wine/e2e_package.sh PIVOTRIX_SIM ZIP INSTALLER     (under an X server, from run.sh)
source "$(dirname "$0")/../e2e/lib.sh"
sim=$1 zip=$2 installer=$3

export WINEPREFIX=$TMP/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
# The prefix's server first (it ends the prefix's processes), then lib.sh's clean-up.
trap 'wineserver -k 2>/dev/null || true; cleanup' EXIT
wineboot -i >/dev/null 2>&1
wineserver -p 2>"$TMP/wineserver.log" || true

local_app="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Local"
mkdir -p "$local_app/pivotrix"
# The operator's settings, with CR LF line ends and a comment as a Windows editor
# leaves them: kept byte for byte.
printf '; my station\r\n[Communication]\r\nPort=COM5\r\n' >"$local_app/pivotrix/pivotrix.cfg"
cp "$local_app/pivotrix/pivotrix.cfg" "$TMP/settings.before"

start_sim "$sim" --debug-period 0.5
ln -sfn "$TMP/rotator" "$WINEPREFIX/dosdevices/com5"

mkdir "$TMP/zip"
(cd "$TMP/zip" && unzip -q "$zip")
[ -f "$TMP/zip/Pivotrix/pivotrix.exe" ] || fail "the zip holds no Pivotrix/pivotrix.exe"
port=$((45000 + RANDOM % 5000))
wine "$TMP/zip/Pivotrix/pivotrix.exe" --share "127.0.0.1:$port" >"$TMP/pivotrix.log" 2>&1 &
pid=$!
PIDS+=("$pid")
main=$(wait_window "Varnel Pivotrix ")
click_in "$main" $MAIN_OPEN
click_in "$main" $MAIN_FIRMWARE
click_in "$main" $MAIN_DEBUG
console=$(wait_window "Debugging")
click_in "$console" $CONSOLE_DEBUG
click_in "$main" 134 353 # Antenna
wait_window "Antenna" >/dev/null

records="$local_app/pivotrix/records"
# Waits until the session record holds the text.
expect_in_record() {
    for _ in $(seq 40); do
        cat "$records"/* 2>/dev/null | grep -qF -- "$1" && return 0
        sleep 0.5
    done
    ls -l "$records" >&2 || true
    fail "the session record lacks '$1'"
}
expect_in_record '\?CV'
expect_in_record '\!OKCV2023.10.06.2200'
expect_in_record 'Rotation_Capability:450'

# A tracker shares the controller: rotctl reads the position through the program.
position=$(timeout 20 rotctl -m 2 -r "127.0.0.1:$port" p) || fail "rotctl got no position"
grep -qE '^-?[0-9]+(\.[0-9]+)?$' <<<"$(head -n1 <<<"$position")" ||
    fail "rotctl read no azimuth: $position"

click_in "$main" $MAIN_EXIT
expect_exit "$pid" 0
cmp -s "$TMP/settings.before" "$local_app/pivotrix/pivotrix.cfg" ||
    fail "the settings file changed: $(od -c "$local_app/pivotrix/pivotrix.cfg" | head -5)"

wine "$installer" /S
installed="$local_app/Programs/Pivotrix"
menu="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Pivotrix"
for f in "$installed/pivotrix.exe" "$installed/platforms/qwindows.dll" "$installed/uninstall.exe" \
         "$menu/Pivotrix.lnk"; do
    [ -f "$f" ] || fail "the installer left no ${f#"$WINEPREFIX"/}"
done
wine "$installed/pivotrix.exe" >"$TMP/installed.log" 2>&1 &
pid=$!
PIDS+=("$pid")
main=$(wait_window "Varnel Pivotrix ")
click_in "$main" $MAIN_EXIT
expect_exit "$pid" 0
wine "$installed/uninstall.exe" /S
# The uninstaller copies itself away and returns at once: its work follows.
for _ in $(seq 100); do [ -e "$installed/pivotrix.exe" ] || break; sleep 0.1; done
[ ! -e "$installed/pivotrix.exe" ] || fail "the uninstaller left the program"
[ ! -e "$menu/Pivotrix.lnk" ] || fail "the uninstaller left the Start-menu entry"
[ -f "$local_app/pivotrix/pivotrix.cfg" ] || fail "the uninstaller took the operator's settings"
echo "e2e_package: 1 passed, 0 failed"
