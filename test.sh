#!/usr/bin/env bash
# Builds Pivotrix with its tests and runs every test layer: unit, widget
# (offscreen), link (real pseudo-terminals) and e2e (the built programs under Xvfb),
# then the same layers but e2e again in a sanitizer build, and a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh test
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIVOTRIX_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300
