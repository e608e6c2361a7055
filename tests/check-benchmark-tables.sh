#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs the benchmark binary briefly (--smoke) and checks that it ends normally and prints every
# table whole: the ratios of each plug-in case, the LV2 and the CLAP against the VST3, the blocks in which
# changes land, and the verdict line. Timings are not judged here.
# usage: check-benchmark-tables.sh BENCHMARK_BINARY
set -uo pipefail
out=$(mktemp)
trap 'rm -f "$out"' EXIT

"$1" --smoke >"$out" 2>&1
status=$?
cat "$out"

fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$status" -gt 128 ]; then
    fail "the benchmarks were killed by SIG$(kill -l "$status")"
elif [ "$status" -ne 0 ]; then
    fail "the benchmarks exited with status $status"
fi

# expect COUNT PATTERN WHAT
expect() {
    local found
    found=$(grep -cE "$2" "$out")
    [ "$found" -eq "$1" ] || fail "$3: $found lines, not $1"
}
expect 0 "ERROR OCCURRED" "benchmark cases that could not run"
# 2 segment lengths x 4 states x 4 block sizes, each against its baseline or copy
expect 32 "^plugin/[a-z_0-9]+/[0-9]+ms/[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +\(vs " "plug-in cases with a ratio"
expect 2 "^hosted/LV2/playing/[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ " "LV2 cases against the VST3"
expect 2 "^hosted/CLAP/playing/[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ " "CLAP cases against the VST3"
# 7 changes in 2 formats (a figure may read inf or nan when the scheduler took every timed
# block away), then the long against the short segments in the same 2 formats
expect 14 " kHz / [0-9]+( +[^ ]+){4} +[0-9]+$" "changes landed"
expect 2 " kHz / [0-9]+( +[^ ]+){3}$" "steady blocks with long segments"
expect 1 "^targets \(.*\): (met|MISSED)$" "verdict lines"
echo "every table printed"
