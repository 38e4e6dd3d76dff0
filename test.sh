#!/usr/bin/env bash
# Builds Pivotrix with its tests and runs every test layer: unit, widget
# (offscreen), link (real pseudo-terminals) and e2e (the built programs under Xvfb);
# then the unit, widget and link layers again in a sanitizer build, and a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh test
jobs=$(nproc)

# The build variants are the presets of CMakePresets.json.
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

# The unit, widget and link layers again under AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer; a finding fails its test.
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

# A short fuzz run of reply assembly, the settings file, the offset field, command
# extraction, the position reader and the requests of trackers.
scripts/fuzz.sh 15
