#!/usr/bin/env bash
# Runs a command under an X server of its own. Xvfb chooses a free display itself and
# reports it through -displayfd, so tests started at the same moment never race for
# one display number (as "xvfb-run -a" can, which guesses a number first).
#   tests/e2e/xvfb.sh [XVFB_OPTION... --] COMMAND [ARG...]
# The options go to Xvfb after the defaults (e.g. "-screen 0 1280x800x24 -wr --").
set -euo pipefail

xvfb_options=()
if [[ ${1:-} == -* ]]; then
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        xvfb_options+=("$1")
        shift
    done
    [ $# -gt 0 ] || { echo "usage: $0 [XVFB_OPTION... --] COMMAND [ARG...]" >&2; exit 2; }
    shift
fi
[ $# -gt 0 ] || { echo "usage: $0 [XVFB_OPTION... --] COMMAND [ARG...]" >&2; exit 2; }

dir=$(mktemp -d)
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

# -noreset: an X server starts afresh whenever its last client leaves, and a program
# started in that moment (the next instance, after one has exited) may find no server.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset "${xvfb_options[@]}" \
    3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb_pid=$!
# Xvfb writes the number once it accepts clients.
for _ in $(seq 300); do
    if grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; then break; fi
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$dir/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
display=$(head -n 1 "$dir/display")
[ -n "$display" ] || { cat "$dir/xvfb.log" >&2; echo "Xvfb reported no display" >&2; exit 1; }

rc=0
DISPLAY=":$display" "$@" || rc=$?
if [ "$rc" -ne 0 ]; then
    kill -0 "$xvfb_pid" 2>/dev/null || echo "Xvfb on :$display had ended" >&2
    sed 's/^/Xvfb: /' "$dir/xvfb.log" >&2
fi
exit "$rc"
