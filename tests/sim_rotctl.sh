#!/bin/sh
# hamlib's rotctl against the simulated controller: as a GS-232B (model 603) and, with
# --gs232a, as a GS-232A (model 601) it reads the position, sets one and reads the
# new one back once the rotator has turned there. Model 603 sends an extra CR after a
# set, which the controller answers with ?> like the real one; the azimuth-only build
# reads an elevation of 0 and ignores the one it is sent. The antenna stops on the
# potentiometer count that reads nearest to the target: azimuth count 46 reads
# 180 + 45 x 450 / 1022 = 199.81, elevation count 171 reads 170 x 180 / 1022 = 29.94,
# and the controller reports whole degrees, truncated.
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

# check MODEL ELEVATION-FIRST ELEVATION-AFTER-P-200-30 [SIMULATOR-OPTION...]
# (the azimuth after P 200 30 reads 199)
check() {
    model=$1
    initial="180.00 $2"
    el=$3
    shift 3
    start_sim "$@"

    got=$(position)
    [ "$got" = "$initial" ] || fail "model $model $*: initial position '$got', expected '$initial'"

    timeout 20 rotctl -m "$model" -r "$pty" -s 9600 P 200 30 || fail "model $model $*: P 200 30 failed"

    # The turn takes a few hundredths of a second at this speed; allow far more.
    want="199.00 $el"
    tries=0
    while got=$(position) && [ "$got" != "$want" ] && [ $tries -lt 50 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    [ "$got" = "$want" ] || fail "model $model $*: position after P 200 30 is '$got', expected '$want'"
    echo "model $model${*:+ $*}: OK"

    stop_sim
}

check 603 45.00 29.00
check 601 45.00 29.00 --gs232a
check 603 0.00 0.00 --stock
