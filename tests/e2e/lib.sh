# Shared by the end-to-end tests and scripts/screenshot.sh: they run under an X server
# of their own (xvfb.sh), drive the real program through the X server with xdotool and
# read what it shows.
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

TMP=$(mktemp -d)
export XDG_CONFIG_HOME="$TMP/config"
export XDG_RUNTIME_DIR="$TMP/run"
mkdir -p "$XDG_CONFIG_HOME/pivotrix" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
PIDS=()
cleanup() {
    for p in "${PIDS[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
    rm -rf "$TMP"
}
trap cleanup EXIT

# Waits until a visible window with this exact title exists (of the given process,
# if a pid is given); prints its id.
wait_window() {
    local title=$1 pid=${2:-} id
    for _ in $(seq 300); do
        id=$(windows_titled "$title" "$pid" | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    fail "no window titled '$title'"
}

# The visible windows with this exact title (of the given process, if one is given),
# one id a line; --all: by default xdotool matches the pid OR the title.
windows_titled() {
    xdotool search --all --onlyvisible ${2:+--pid "$2"} --name "^$1\$" 2>/dev/null || true
}

# Answers the modal dialog that the last action opens: waits for a window with this
# title other than the one given as already there, gives it the keyboard focus and
# types the keys, again while it stays (a key sent before the dialog had the focus
# went elsewhere), and waits until it has gone. Qt may give a dialog a new native
# window once it is shown, so the id is looked up afresh each time.
#   answer_dialog TITLE PID|"" ALREADY_THERE|"" KEY...
answer_dialog() {
    local title=$1 pid=$2 there=${3:-none} id=
    shift 3
    dialog() { windows_titled "$title" "$pid" | { grep -vxF -e "$there" || true; } | head -n1; }
    for _ in $(seq 300); do
        id=$(dialog)
        [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || fail "no dialog titled '$title'"
    for _ in $(seq 10); do
        xdotool windowfocus "$id" 2>/dev/null || true
        xdotool key "$@"
        for _ in $(seq 30); do
            id=$(dialog)
            [ -z "$id" ] && return 0
            sleep 0.1
        done
    done
    fail "the dialog titled '$title' did not go"
}

# Clicks at a point given in a window's client coordinates.
click_in() {
    local id=$1 x=$2 y=$3 button=${4:-1}
    # Raised first: without a window manager a second instance opens right over the
    # first, and the click would land on whichever window is on top.
    xdotool windowraise "$id"
    eval "$(xdotool getwindowgeometry --shell "$id")"
    # No --sync: it waits forever when the pointer is already there.
    xdotool mousemove $((X + x)) $((Y + y)) sleep 0.1 click "$button"
    sleep 0.3
}

# Waits for a process to end and checks its exit code.
expect_exit() {
    local pid=$1 want=$2 rc=0
    for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "process $pid did not end"
    wait "$pid" || rc=$?
    [ "$rc" -eq "$want" ] || fail "exit code $rc, expected $want"
}

set_port() {
    printf '[Communication]\r\nPort=%s\r\n' "$1" >"$XDG_CONFIG_HOME/pivotrix/pivotrix.cfg"
}

# The simulator (given these options) on its terminal behind the link $TMP/rotator; sets
# SIM_PID.
#   start_sim PIVOTRIX_SIM [SIM_OPTION...]
start_sim() {
    local sim=$1 pty
    shift
    mkfifo "$TMP/sim.out"
    "$sim" --link "$TMP/rotator" "$@" >"$TMP/sim.out" &
    SIM_PID=$!
    PIDS+=("$SIM_PID")
    read -r pty <"$TMP/sim.out"
    [ -c "$pty" ] || fail "simulator gave no terminal"
}

# A session as an operator starts it: the simulator (given these options) on its
# terminal, Pivotrix with that port, then "Open COM", "Firmware version", "Set QRA" and
# "Debug". Sets SIM_PID, PIVOTRIX_PID and the window ids MAIN and CONSOLE.
#   start_session PIVOTRIX PIVOTRIX_SIM [SIM_OPTION...]
start_session() {
    local pivotrix=$1 sim=$2
    shift 2
    start_sim "$sim" "$@"
    set_port "$TMP/rotator"

    "$pivotrix" &
    PIVOTRIX_PID=$!
    PIDS+=("$PIVOTRIX_PID")
    MAIN=$(wait_window "Varnel Pivotrix")
    click_in "$MAIN" $MAIN_OPEN
    click_in "$MAIN" $MAIN_FIRMWARE
    click_in "$MAIN" $MAIN_SET_LOCATOR
    click_in "$MAIN" $MAIN_DEBUG
    CONSOLE=$(wait_window "Debugging")
}

# Main-window controls, client coordinates of their centres.
MAIN_OPEN="153 36"
MAIN_FIRMWARE="76 322"
MAIN_DEBUG="55 354"
MAIN_SET_LOCATOR="224 164"
MAIN_EXIT="242 388"
# Console controls.
CONSOLE_LOG="300 300"
CONSOLE_DEBUG="45 583"
