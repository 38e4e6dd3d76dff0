#!/usr/bin/env bash
# Builds Pivotrix with its tests and runs every test layer: unit, widget
# (offscreen), link (real pseudo-terminals) and e2e (the built programs under Xvfb);
# then the unit, widget and link layers again in a sanitizer build, and a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh test
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIVOTRIX_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

# The unit, widget and link layers again under AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer; a finding fails its test.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPIVOTRIX_SANITIZE=ON \
      -DPIVOTRIX_BENCH=OFF -DPIVOTRIX_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -L 'unit|widget|link' --output-on-failure -j "$jobs" --timeout 300

# A short fuzz run of reply assembly, the settings file, the offset field and
# command extraction.
scripts/fuzz.sh 15
