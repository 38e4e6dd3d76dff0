#!/usr/bin/env bash
# Regenerates the committed icon renderings from pivotrix.svg: the hicolor PNGs
# and the Windows pivotrix.ico. The build uses the committed files, so only whoever
# edits the drawing needs these tools (Debian: librsvg2-bin, icoutils).
set -euo pipefail
cd "$(dirname "$0")"

sizes=(16 32 48 64 128 256)
for n in "${sizes[@]}"; do
    dir=icons/hicolor/${n}x${n}/apps
    mkdir -p "$dir"
    rsvg-convert --width "$n" --height "$n" --format png pivotrix.svg -o "$dir/pivotrix.png"
done

# Every image 32-bit; the 256 px one is stored as PNG, the form Windows
# expects at that size.
args=()
for n in "${sizes[@]}"; do
    png=icons/hicolor/${n}x${n}/apps/pivotrix.png
    if [ "$n" -eq 256 ]; then args+=(--raw="$png"); else args+=("$png"); fi
done
icotool --create --bit-depth=32 -o pivotrix.ico "${args[@]}"
