#!/usr/bin/env bash
# A whole session with the simulated controller, driven through the X server:
# open the port, ask for the firmware version, set the locator, switch the debug
# dump on, and read the console's log back through its copy-to-clipboard.
# usage: e2e_conversation.sh PIVOTRIX PIVOTRIX_SIM
source "$(dirname "$0")/lib.sh"
PIVOTRIX=$1
SIM=$2

mkfifo "$TMP/sim.out"
"$SIM" --link "$TMP/rotator" --debug-period 0.5 >"$TMP/sim.out" & sim=$!; PIDS+=("$sim")
read -r pty <"$TMP/sim.out"
[ -c "$pty" ] || fail "simulator gave no terminal"
set_port "$TMP/rotator"

"$PIVOTRIX" & pid=$!; PIDS+=("$pid")
main=$(wait_window "Varnel Pivotrix ")
click_in "$main" $MAIN_OPEN
click_in "$main" $MAIN_FIRMWARE
click_in "$main" $MAIN_SET_LOCATOR
click_in "$main" $MAIN_DEBUG
console=$(wait_window "Debugging")

# Copies the whole log (right button), answers the message box, prints the log.
read_log() {
    click_in "$console" $CONSOLE_LOG 3
    wait_window "Debugging" >/dev/null
    xdotool key Return
    sleep 0.3
    xclip -o -selection clipboard
}

expect_in_log() {
    local want=$1 log
    for _ in $(seq 20); do
        log=$(read_log)
        grep -qF -- "$want" <<<"$log" && return 0
        sleep 0.5
    done
    printf '%s\n' "$log" >&2
    fail "log lacks '$want'"
}

expect_in_log '\!OKCV2023.10.06.2200'
expect_in_log 'Coordinates set to: 59.0625 10.4583'
log=$(read_log)
# Each reply follows the echo of its command.
grep -n -F -e '\?CV' -e 'OKCV' -e '\GJO59fb' -e 'Coordinates' <<<"$log" | head -n 5 >"$TMP/order"
awk -F: '{print $2}' "$TMP/order" | tr -d '\r' | head -n 1 | grep -qx '\\?CV' || fail "firmware echo not first"

click_in "$console" $CONSOLE_DEBUG
expect_in_log 'debug: '
expect_in_log 'Rotation_Capability:450'

# A second Pivotrix on the same port is refused, and the first keeps working.
"$PIVOTRIX" & second=$!; PIDS+=("$second")
other=
for _ in $(seq 50); do
    other=$(xdotool search --onlyvisible --pid "$second" --name '^Varnel Pivotrix $' | head -n1)
    [ -n "$other" ] && break
    sleep 0.1
done
[ -n "$other" ] || fail "the second program shows no window"
xdotool windowraise "$other"
click_in "$other" $MAIN_OPEN
box=
for _ in $(seq 50); do
    box=$(xdotool search --onlyvisible --pid "$second" --name '^pivotrix$' | head -n1)
    [ -n "$box" ] && break
    sleep 0.1
done
[ -n "$box" ] || fail "the second program did not report the busy port"
xdotool key --window "$box" Return
sleep 0.3
click_in "$other" $MAIN_EXIT
expect_exit "$second" 0
xdotool windowraise "$main"
click_in "$main" $MAIN_FIRMWARE
for _ in $(seq 20); do
    [ "$(read_log | grep -c 'OKCV')" -ge 2 ] && break
    sleep 0.5
done
[ "$(read_log | grep -c 'OKCV')" -ge 2 ] || fail "the first program stopped working"

click_in "$main" $MAIN_EXIT
expect_exit "$pid" 0
kill -0 "$sim" 2>/dev/null || fail "the simulator did not survive the program's exit"
echo "e2e_conversation: 1 passed, 0 failed"
