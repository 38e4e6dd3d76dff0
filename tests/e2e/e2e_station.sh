#!/usr/bin/env bash
# An unattended station: "pivotrix --open --share" started before its controller is
# there waits for it; a tracker's connection stays open while the simulator is killed
# and started again, its requests refused meanwhile and answered again afterwards, and
# no dialog ever waits for a click. Started with the controller there, it opens at once.
# usage: e2e_station.sh PIVOTRIX PIVOTRIX_SIM
source "$(dirname "$0")/lib.sh"
PIVOTRIX=$1
SIM=$2
export XDG_STATE_HOME="$TMP/state"
set_port "$TMP/rotator"
PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

start_sim() {
    : >"$TMP/sim.out"
    "$SIM" --link "$TMP/rotator" >"$TMP/sim.out" &
    SIM_PID=$!
    PIDS+=("$SIM_PID")
    for _ in $(seq 100); do [ -s "$TMP/sim.out" ] && [ -L "$TMP/rotator" ] && return 0; sleep 0.1; done
    fail "the simulator gave no terminal"
}

start_station() {
    "$PIVOTRIX" --open --share "127.0.0.1:$PORT" &
    STATION=$!
    PIDS+=("$STATION")
    MAIN=$(wait_window "Varnel Pivotrix" "$STATION")
    for _ in $(seq 100); do
        exec 3<>"/dev/tcp/127.0.0.1/$PORT" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "the station does not share on port $PORT"
}

# One position request on the tracker's connection: "AZ EL", or the error it got.
ask() {
    local az el
    printf 'p\n' >&3
    read -r -t 10 az <&3 || fail "no reply to p"
    case $az in RPRT*) echo "$az"; return 0 ;; esac
    read -r -t 10 el <&3 || fail "no elevation in the reply to p"
    echo "$az $el"
}

# Asks until the reply is the one wanted.
expect_reply() {
    local want=$1 got
    for _ in $(seq 100); do
        got=$(ask)
        [ "$got" = "$want" ] && return 0
        sleep 0.1
    done
    fail "the tracker got '$got', not '$want'"
}

no_dialog() {
    [ -z "$(windows_titled pivotrix "$STATION")" ] || fail "a dialog waits for a click"
}

start_station # the controller is not there yet
[ "$(ask)" = "RPRT -6" ] || fail "a request while the controller is away got no error"
start_sim
expect_reply "180.00 45.00"

kill -9 "$SIM_PID" # the controller goes away, as with a yanked cable
expect_reply "RPRT -6"
start_sim
expect_reply "180.00 45.00" # on the same connection
no_dialog
[ "$(find "$XDG_STATE_HOME/pivotrix" -name '*.log' | wc -l)" -eq 2 ] ||
    fail "each opening does not have a record of its own"

exec 3<&-
click_in "$MAIN" $MAIN_EXIT
expect_exit "$STATION" 0

start_station # the controller is there
expect_reply "180.00 45.00"
no_dialog
exec 3<&-
click_in "$MAIN" $MAIN_EXIT
expect_exit "$STATION" 0
echo "e2e_station: 1 passed, 0 failed"
