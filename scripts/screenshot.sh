#!/usr/bin/env bash
# Makes docs/screenshot.png, the README's picture of the windows talking to the
# simulated controller: builds the program and the simulator, starts both under Xvfb,
# drives the real windows with the mouse and the keyboard, and photographs them.
# Run it again whenever the windows change.
#   scripts/screenshot.sh [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/screenshot.png}")

if [ -z "${PIVOTRIX_SCREENSHOT_INSIDE:-}" ]; then
    scripts/deps.sh screenshot
    cmake --preset release >/dev/null
    cmake --build --preset release --target pivotrix pivotrix-sim
    # The end-to-end tests' X server, on a white screen so that the picture has no
    # black corners.
    PIVOTRIX_SCREENSHOT_INSIDE=1 exec tests/e2e/xvfb.sh -screen 0 1920x900x24 -wr -- "$0" "$out"
fi

# The end-to-end tests' helpers: the session they start, windows by title, clicks in
# window coordinates, and where the controls are.
source tests/e2e/lib.sh

start_session build/pivotrix build/pivotrix-sim --debug-period 1
main=$MAIN console=$CONSOLE
# A position query typed into the console's entry and sent; the Antenna window; a turn
# to 270 degrees with the debug dump on, photographed while the antenna turns.
click_in "$console" 219 583
xdotool type --delay 50 "C2"
click_in "$console" 379 583
sleep 0.5
click_in "$main" 135 354
antenna=$(wait_window Antenna)
click_in "$console" 219 583
xdotool type --delay 50 "M270"
click_in "$console" 379 583
click_in "$console" $CONSOLE_DEBUG
sleep 4.5

# The three windows and a margin, cut from the whole screen.
geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$X $Y $((X + WIDTH)) $((Y + HEIGHT))"
}
m=12
x0=100000 y0=100000 x1=0 y1=0
for w in "$main" "$console" "$antenna"; do
    read -r ax ay aw ah <<<"$(geometry "$w")"
    (( ax - m < x0 )) && x0=$((ax - m))
    (( ay - m < y0 )) && y0=$((ay - m))
    (( aw + m > x1 )) && x1=$((aw + m))
    (( ah + m > y1 )) && y1=$((ah + m))
done
(( x0 < 0 )) && x0=0
(( y0 < 0 )) && y0=0
import -window root -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage "$TMP/shot.png"
mkdir -p "$(dirname "$out")"
# No time stamps inside, so that an unchanged picture makes an unchanged file.
convert "$TMP/shot.png" -strip -define png:exclude-chunks=date,time "$out"
click_in "$console" $CONSOLE_DEBUG
click_in "$main" $MAIN_EXIT
echo "Wrote $out"
