#!/usr/bin/env bash
# Builds Pivotrix and starts it.
#   ./run.sh          with your own settings (the port you chose last time)
#   ./run.sh --sim    against the simulated controller, with throw-away settings
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh run
cmake --preset release >/dev/null
# Only what runs: the tests and the benchmarks are built by ./test.sh.
cmake --build --preset release --target pivotrix pivotrix-sim

if [ "${1:-}" != --sim ]; then
    exec build/pivotrix
fi

# A private settings folder whose port is the simulator's, so the user's own
# settings are never touched.
tmp=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
mkfifo "$tmp/sim.out"
build/pivotrix-sim --link "$tmp/rotator" >"$tmp/sim.out" &
sim_pid=$!
read -r pty <"$tmp/sim.out"
mkdir -p "$tmp/config/pivotrix"
printf '[Communication]\r\nPort=%s\r\n' "$tmp/rotator" >"$tmp/config/pivotrix/pivotrix.cfg"
echo "Simulated controller on $pty (linked as $tmp/rotator)."
echo "Press \"Open COM\", then \"Firmware version\" and \"Debug\" to see its answer."
XDG_CONFIG_HOME="$tmp/config" build/pivotrix
