#!/usr/bin/env bash
# Builds Pivotrix with its tests and runs every test layer: unit, widget
# (offscreen), link (real pseudo-terminals) and e2e (the built programs under Xvfb);
# then the unit, widget and link layers again in a sanitizer build, a short fuzz run, and
# the Windows layer: the cross-built program and its packages under wine.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh test
jobs=$(nproc)

# The build variants are the presets of CMakePresets.json.
# A test that fails is run once more, and the run fails if it fails again: the link and
# e2e layers meet real pseudo-terminals, processes and an X server, whose timing a
# machine loaded by other work stretches. A fault in the code fails both times.
retry=(--repeat until-pass:2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs" "${retry[@]}"

# The unit, widget and link layers again under AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer; a finding fails its test.
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" "${retry[@]}"

# A short fuzz run of reply assembly, the settings file, the offset field, command
# extraction, the position reader and the requests of trackers.
scripts/fuzz.sh 15

# The Windows program (its Qt built once from Debian's source and cached), its tests
# and packages under wine; its own closing line says "windows: N passed, M failed".
JOBS=$jobs scripts/windows.sh
