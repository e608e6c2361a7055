#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fuzzes for longer than the test command does, from random seeds:
#
#   tools/fuzz.sh [SECONDS]      (each target, default 600)
#
# Builds the libFuzzer targets in the sanitizer configuration (build/asan), runs each for
# SECONDS from the stored seeds in fuzz/corpus/, then merges into fuzz/corpus/ the inputs that
# reach code the stored ones do not: commit them, and the test command replays them from then
# on. An input that crashes or hangs is left in build/fuzz/findings/: fix the fault, then keep
# the input as a seed with a name saying what it is (fuzz/corpus/state/, text/ or audio/),
# so the test command guards the fix.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-600}
[[ $seconds =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || { echo "usage: tools/fuzz.sh [SECONDS]" >&2; exit 2; }

tools/setup.sh --for-tests || exit 1
cmake --preset asan >build/fuzz-configure.log 2>&1 || { tail -n 30 build/fuzz-configure.log; exit 1; }
cmake --build --preset fuzz --parallel "$(nproc)" || exit 1

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

findings=build/fuzz/findings
mkdir -p "$findings"
failed=0
for pair in osmira_fuzz_state:state osmira_fuzz_parameter_text:text osmira_fuzz_audio:audio; do
    target=${pair%%:*} corpus=fuzz/corpus/${pair#*:}
    work=build/fuzz/$target
    rm -rf "$work"
    mkdir -p "$work"
    echo "=== $target for $seconds s"
    if ! "build/asan/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$findings/$target-" -print_final_stats=1 "$work" "$corpus"; then
        failed=1
        echo "$target found a fault: the input is in $findings/"
    fi
    before=$(ls "$corpus" | wc -l)
    "build/asan/fuzz/$target" -merge=1 -timeout=10 -rss_limit_mb=2048 "$corpus" "$work" >"$work/merge.log" 2>&1 \
        || { tail -n 20 "$work/merge.log"; failed=1; }
    echo "$target: $(( $(ls "$corpus" | wc -l) - before )) new inputs kept in $corpus"
done

if [ "$failed" -ne 0 ]; then
    ls -l "$findings"
    exit 1
fi
echo "No faults found; commit new inputs in fuzz/corpus/ (git status fuzz/corpus)."
