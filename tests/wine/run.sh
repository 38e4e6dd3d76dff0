#!/usr/bin/env bash
# The Windows test layer under wine, on an X server of its own: every test built for
# Windows, with the echoing device of the link tests on COM6, then the packaged program
# end to end (e2e_package.sh). Run by scripts/windows.sh.
#   tests/wine/run.sh BUILD_DIR QT_PREFIX ZIP INSTALLER
# Closes with "windows: N passed, M failed".
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "${PIVOTRIX_UNDER_X:-}" ]; then
    PIVOTRIX_UNDER_X=1 exec "$root/tests/e2e/xvfb.sh" -screen 0 1600x1000x24 -- "$0" "$@"
fi
build=$(cd "$1" && pwd) qt=$2 zip=$3 installer=$4
linux=${PIVOTRIX_LINUX_BUILD:-$root/build}
for tool in pivotrix-sim tests/ptypeer; do
    [ -x "$linux/$tool" ] || { echo "windows: $linux/$tool missing: build the release preset first" >&2; exit 1; }
done
start=$SECONDS

tmp=$(mktemp -d)
pids=()
cleanup() {
    # The server first: it ends the prefix's processes (winedevice.exe among them).
    [ -n "${prefix:-}" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    for p in "${pids[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT

# A prefix kept warm between runs (one wineboot, then seconds per test); no Mono or
# Gecko prompts.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
prefix=$(dirname "$build")/wine
export WINEPREFIX=$prefix
[ -f "$prefix/system.reg" ] || wineboot -i >/dev/null 2>&1
# wineserver adopts a pseudo-terminal as its controlling terminal and, when one hangs up,
# writes thousands of lines: started here with its output to a file.
# A server of an earlier run may still be ending.
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -f -p 2>"$tmp/wineserver.log" &
pids+=($!)

"$linux/tests/ptypeer" "$tmp/echo" >"$tmp/ptypeer.out" &
pids+=($!)
for _ in $(seq 50); do [ -L "$tmp/echo" ] && break; sleep 0.1; done
ln -sfn "$tmp/echo" "$prefix/dosdevices/com6"

# The build tree's tests find Qt and the compiler's runtime through WINEPATH; the
# packaged program below must do without.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
export WINEPATH="$(winpath "$qt/bin");$(winpath /usr/lib/gcc/x86_64-w64-mingw32/12-posix);$(winpath /usr/x86_64-w64-mingw32/lib)"
export PIVOTRIX_ECHO_PORT=COM6

# QTest's reports stay in build-windows/reports/ for a look after the run.
reports=$(dirname "$build")/reports
rm -rf "$reports"
mkdir -p "$reports"
passed=0 failed=0
# The tests CTest knows for this build (a stale executable of a test no longer built
# for Windows is left out); PIVOTRIX_WINE_TESTS picks some by a pattern.
names=$(ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p' |
        grep -E "${PIVOTRIX_WINE_TESTS:-.}")
for name in $names; do
    exe=$build/$name.exe
    # QTest writes nothing to a pipe under wine: its report goes to a file.
    rc=0
    timeout 300 wine "$exe" -o "$(winpath "$reports/$name.txt"),txt" >/dev/null 2>&1 || rc=$?
    if [ "$rc" -eq 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "windows: $name FAILED (exit $rc)" >&2
        grep -A3 -E "^(FAIL|XPASS|QFATAL|QWARN)" "$reports/$name.txt" >&2 || cat "$reports/$name.txt" >&2 || true
    fi
done
unset WINEPATH
kill "${pids[1]}" 2>/dev/null || true

rc=0
"$here/e2e_package.sh" "$linux/pivotrix-sim" "$zip" "$installer" || rc=$?
if [ "$rc" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi

echo "windows: tests took $((SECONDS - start)) s"
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
