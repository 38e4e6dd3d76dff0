#!/usr/bin/env bash
# A whole session with the simulated controller, driven through the X server:
# open the port, ask for the firmware version, set the locator, switch the debug
# dump on, and read the console's log back through its copy-to-clipboard.
# usage: e2e_conversation.sh PIVOTRIX PIVOTRIX_SIM
source "$(dirname "$0")/lib.sh"
PIVOTRIX=$1
SIM=$2

start_session "$PIVOTRIX" "$SIM" --debug-period 0.5
sim=$SIM_PID pid=$PIVOTRIX_PID main=$MAIN console=$CONSOLE

# Copies the whole log (right button), answers the message box, prints the log.
read_log() {
    click_in "$console" $CONSOLE_LOG 3
    answer_dialog "Debugging" "" "$console" Return
    xclip -o -selection clipboard
}

# Waits until the log holds the text (at least COUNT times, default once).
expect_in_log() {
    local want=$1 count=${2:-1} log
    for _ in $(seq 20); do
        log=$(read_log)
        [ "$(grep -cF -- "$want" <<<"$log")" -ge "$count" ] && return 0
        sleep 0.5
    done
    printf '%s\n' "$log" >&2
    fail "log lacks '$want'"
}

expect_in_log '\!OKCV2023.10.06.2200'
expect_in_log 'Coordinates set to: 59.0625 10.4583'
# The log marks where the port opened; the reply follows the echo of its command, and
# the controller's own echo.
read_log | head -n 1 | grep -qE '^--- port .* opened at .* UTC ---$' ||
    fail "the log does not start with the port's opening"
[ "$(read_log | sed -n 2,5p)" = "$(printf '%s\n' '\?CV' '\?CV' '' '\!OKCV2023.10.06.2200')" ] ||
    fail "the log does not go on with the firmware query and its reply"

click_in "$console" $CONSOLE_DEBUG
expect_in_log 'debug: '
expect_in_log 'Rotation_Capability:450'

# A second Pivotrix on the same port is refused, and the first keeps working.
"$PIVOTRIX" & second=$!; PIDS+=("$second")
other=$(wait_window "Varnel Pivotrix" "$second")
xdotool windowmove "$other" 700 0 # beside the first, so no click can reach the wrong one
click_in "$other" $MAIN_OPEN
answer_dialog "pivotrix" "$second" "" Return # the error dialog: the port is busy
click_in "$other" $MAIN_EXIT
expect_exit "$second" 0
click_in "$main" $MAIN_FIRMWARE
expect_in_log 'OKCV' 2

click_in "$main" $MAIN_EXIT
expect_exit "$pid" 0
kill -0 "$sim" 2>/dev/null || fail "the simulator did not survive the program's exit"
echo "e2e_conversation: 1 passed, 0 failed"
