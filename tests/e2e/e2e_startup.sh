#!/usr/bin/env bash
# The built program starts with one window, the console hidden, and ends with exit
# code 0 from "Exit", also while the console is shown; "Abort" in the error dialog
# ends it with 0 as well. A --share address that cannot be shared on is told in the
# error dialog, and the program goes on.
# usage: e2e_startup.sh PIVOTRIX
source "$(dirname "$0")/lib.sh"
PIVOTRIX=$1

"$PIVOTRIX" & pid=$!; PIDS+=("$pid")
main=$(wait_window "Varnel Pivotrix")
[ "$(xdotool search --onlyvisible --name . | wc -l)" -eq 1 ] || fail "more than one window shown"
xdotool search --onlyvisible --name "^Debugging\$" >/dev/null && fail "console shown at start"
[ -e "$XDG_CONFIG_HOME/pivotrix/pivotrix.cfg" ] && fail "start-up wrote the settings file"
click_in "$main" $MAIN_DEBUG
wait_window "Debugging" >/dev/null
click_in "$main" $MAIN_EXIT
expect_exit "$pid" 0

# An error, then Abort: the program ends at once with exit code 0.
set_port "/dev/pivotrix-missing"
"$PIVOTRIX" & pid=$!; PIDS+=("$pid")
main=$(wait_window "Varnel Pivotrix")
click_in "$main" $MAIN_OPEN
answer_dialog "pivotrix" "" "" Tab space # Abort
expect_exit "$pid" 0

# A bad --share address: the error dialog, OK, and the program goes on without sharing.
"$PIVOTRIX" --share 127.0.0.1:nonsense & pid=$!; PIDS+=("$pid")
answer_dialog "pivotrix" "" "" Return # OK
main=$(wait_window "Varnel Pivotrix")
click_in "$main" $MAIN_EXIT
expect_exit "$pid" 0
echo "e2e_startup: 1 passed, 0 failed"
