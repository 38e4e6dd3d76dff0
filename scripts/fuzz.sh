#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ in build-fuzz and runs each one for
# SECONDS_PER_TARGET seconds (default 20) on a copy of its seed corpus, so the
# committed corpus never grows. Fails when a target crashes, breaks a property,
# leaks or hangs; the input that did it is kept under build-fuzz/findings/<target>/.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."

secs=${1:-20}
[[ $secs =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [SECONDS_PER_TARGET]" >&2; exit 2; }

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

# Longest input per target: a few lines for the assembler (its small line limits
# make lines of many pieces out of them), a settings file of a few KiB, a field's
# worth of text for the clock offset and the extraction, a debug dump block for the
# position reader, a few request lines of a tracker for the last.
declare -A max_len=([fuzz_lineassembler]=256 [fuzz_settingsfile]=4096
                    [fuzz_commandline]=64 [fuzz_extract]=128 [fuzz_positionreader]=640
                    [fuzz_rotctl]=1024)
targets=(fuzz_lineassembler fuzz_settingsfile fuzz_commandline fuzz_extract fuzz_positionreader
         fuzz_rotctl)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A small quarantine, no allocation stacks and no fill of new blocks make the runs
# several times faster; a finding replays with the defaults, stacks included.
export ASAN_OPTIONS=quarantine_size_mb=16:malloc_context_size=0:max_malloc_fill_size=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

passed=0
failed=0
for t in "${targets[@]}"; do
    cp -r "fuzz/corpus/$t" "$work/$t"
    findings="build-fuzz/findings/$t"
    rm -rf "$findings"
    mkdir -p "$findings"
    log="$work/$t.log"
    if "build-fuzz/fuzz/$t" "$work/$t" -max_total_time="$secs" -max_len="${max_len[$t]}" \
           -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        echo "$t: passed, ${runs:-?} executions in ${secs} s"
        passed=$((passed + 1))
        rm -rf "$findings"
    else
        echo "$t: FAILED; input kept in $findings/ (replay: build-fuzz/fuzz/$t <file>)"
        tail -n 40 "$log"
        failed=$((failed + 1))
    fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
