#!/usr/bin/env bash
# Installs the Debian packages Pivotrix needs for the given purpose ("run", "test",
# "windows", "screenshot" or "bench"; "test" includes "windows"; "bench": the benchmarks,
# with what they measure the program against and the profiler); as root it runs apt-get,
# otherwise it prints the line to run.
set -euo pipefail

run_pkgs=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
          qt6-qpa-plugins libgl-dev fonts-dejavu-core)
test_pkgs=(xvfb xdotool xclip libhamlib-utils clang libclang-rt-14-dev valgrind
           dpkg-dev file lintian desktop-file-utils appstream man-db)
# The Windows program: cross compilers (the posix thread model), wine to test it, NSIS
# and zip to package it; Qt for Windows is built from Debian's source (scripts/qt-mingw.sh,
# which adds the source entry it needs).
windows_pkgs=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64 wine wine64 nsis zip
              unzip dpkg-dev xvfb xdotool)
screenshot_pkgs=(xvfb xdotool imagemagick)
bench_pkgs=(xvfb xdotool cutecom libhamlib-utils linux-perf valgrind)

want=("${run_pkgs[@]}")
case "${1:-run}" in
test) want+=("${test_pkgs[@]}" "${windows_pkgs[@]}") ;;
windows) want+=("${windows_pkgs[@]}") ;;
screenshot) want+=("${screenshot_pkgs[@]}") ;;
bench) want+=("${bench_pkgs[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
else
    echo "Missing Debian packages. Run:" >&2
    echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
fi
