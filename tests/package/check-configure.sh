#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# dependencies/Dependencies.cmake derives the dependency paths on every configure: a build configured
# against one cache follows OSMIRA_DEPS_DIR to another, refuses a JUCE tree without setup.sh's
# stamp, and reconfigures when dependencies/pins.conf changes. It runs in a project that
# includes nothing else (dependencies-probe/), so that no JUCE tool is built for it.
#   check-configure.sh SOURCE JUCE_DIR
set -uo pipefail
source_dir=$1 juce_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
juce_name=$(basename "$juce_dir")

configure() {
    OSMIRA_DEPS_DIR=$1 cmake -S "$source_dir/tests/package/dependencies-probe" -B "$work/build" \
        -DOSMIRA_SOURCE_DIR="$source_dir" >"$work/log" 2>&1
}

mkdir -p "$work/ready" "$work/unstamped/$juce_name"
ln -s "$juce_dir" "$work/ready/$juce_name"
cp "$juce_dir/CMakeLists.txt" "$work/unstamped/$juce_name/"

configure "$work/ready" || fail "configuring against a ready cache failed: $(tail -n 5 "$work/log")"
! grep -qE '^OSMIRA_(JUCE_DIR|VST3_VALIDATOR)[:=]' "$work/build/CMakeCache.txt" \
    || fail "the dependency paths are cached: $(grep -E '^OSMIRA_(JUCE_DIR|VST3_VALIDATOR)' "$work/build/CMakeCache.txt")"
grep -q 'dependencies/pins.conf' "$work/build/CMakeFiles/Makefile.cmake" \
    || fail "dependencies/pins.conf is not a configure dependency"

if configure "$work/unstamped"; then
    fail "the same build accepted a JUCE tree without a stamp"
else
    grep -q "is not ready in $work/unstamped/$juce_name" "$work/log" \
        || fail "the refusal does not name the tree: $(grep -A3 'CMake Error' "$work/log")"
fi

configure "$work/ready" && grep -q "probe: JUCE in $work/ready/$juce_name\$" "$work/log" \
    || fail "the build did not return to the ready cache: $(tail -n 5 "$work/log")"

[ "$failed" -eq 0 ] && echo "configure: paths derived each time, stamp required, pins tracked"
exit "$failed"
