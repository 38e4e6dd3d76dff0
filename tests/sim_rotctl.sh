#!/bin/sh
# hamlib's rotctl against the simulated controller: as a GS-232B (model 603) and, with
# --gs232a, as a GS-232A (model 601) it reads the position, sets one and reads the
# new one back once the rotator has turned there.
#   usage: sim_rotctl.sh PATH-TO-pivotrix-sim
set -eu

sim=${1:?usage: sim_rotctl.sh PATH-TO-pivotrix-sim}
if ! command -v rotctl >/dev/null 2>&1; then
    echo "SKIP: rotctl (hamlib) is not installed"
    exit 77
fi

tmp=$(mktemp -d)
sim_pid=
stop_sim() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=
    fi
    exec 3>&- 2>/dev/null || true
}
cleanup() {
    stop_sim
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Starts the simulator with the given options; sets $pty. Its standard input is a pipe
# this script holds open: should the script die, the simulator sees the end and ends.
start_sim() {
    rm -f "$tmp/in" "$tmp/out"
    mkfifo "$tmp/in" "$tmp/out"
    "$sim" --exit-on-eof --speed 1000 "$@" <"$tmp/in" >"$tmp/out" &
    sim_pid=$!
    exec 3>"$tmp/in"
    read -r pty <"$tmp/out" || fail "the simulator did not say where its terminal is"
}

# rotctl's answer to a read of the position, as "az el".
position() {
    timeout 20 rotctl -m "$model" -r "$pty" -s 9600 p | tr '\n' ' ' | sed 's/ *$//'
}

check() {
    model=$1
    shift
    start_sim "$@"

    got=$(position)
    [ "$got" = "180.00 45.00" ] || fail "model $model: initial position '$got', expected '180.00 45.00'"

    timeout 20 rotctl -m "$model" -r "$pty" -s 9600 P 200 30 || fail "model $model: P 200 30 failed"

    # The turn takes a few hundredths of a second at this speed; allow far more.
    tries=0
    while got=$(position) && [ "$got" != "200.00 30.00" ] && [ $tries -lt 50 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    [ "$got" = "200.00 30.00" ] || fail "model $model: position after P 200 30 is '$got', expected '200.00 30.00'"
    echo "model $model: OK"

    stop_sim
}

check 603
check 601 --gs232a
