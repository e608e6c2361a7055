#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The files a build generates besides its binaries must be the same in the cross build as in
# the native one, byte for byte: those of juceaide, which runs on the build machine in both
# (the window's pictures as binary data), and those of the helpers that run built for the
# target, in the emulator, in the cross build (the LV2's Turtle, the VST3's moduleinfo.json).
#   check-generated.sh NATIVE_BUILD CROSS_BUILD
set -uo pipefail
native=$1 cross=$2
failed=0
fail() { echo "FAILED: $*"; failed=1; }

[ -d "$native/juce_binarydata_OsmiraArtwork" ] \
    || { echo "FAILED: no native build in $native to compare with (cmake --preset release, then build it)"; exit 1; }

# Each generated file of a build, by its path inside the build.
generated() {
    (cd "$1" && {
        find juce_binarydata_OsmiraArtwork/JuceLibraryCode -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null
        find OsmiraReverseEffect_artefacts/Release -type f \( -name '*.ttl' -o -name moduleinfo.json \) 2>/dev/null
    } | sort)
}
files=$(generated "$native")
[ -n "$files" ] || fail "no generated files in $native"
[ "$files" = "$(generated "$cross")" ] \
    || fail "the builds generated other files: native: $(paste -sd , <<<"$files"), cross: $(generated "$cross" | paste -sd ,)"
while IFS= read -r file; do
    cmp -s "$native/$file" "$cross/$file" || fail "$file differs between $native and $cross"
done <<<"$files"

[ "$failed" -eq 0 ] && echo "generated files alike in both builds: $(paste -sd , <<<"$files")"
exit "$failed"
