#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# juceaide runs on the build machine in both builds: the sources and headers it generates for the
# cross build (the window's pictures as binary data, the plug-in's LV2 definitions) must be the
# native build's, byte for byte.
#   check-generated.sh NATIVE_BUILD CROSS_BUILD
set -uo pipefail
native=$1 cross=$2
failed=0
fail() { echo "FAILED: $*"; failed=1; }

[ -d "$native/juce_binarydata_OsmiraArtwork" ] \
    || { echo "FAILED: no native build in $native to compare with (cmake --preset release, then build it)"; exit 1; }

# Each file juceaide wrote into either build, by its path inside the build.
generated() {
    (cd "$1" && find juce_binarydata_OsmiraArtwork/JuceLibraryCode OsmiraReverseEffect_artefacts/JuceLibraryCode \
        -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
}
files=$(generated "$native")
[ -n "$files" ] || fail "juceaide generated nothing in $native"
[ "$files" = "$(generated "$cross")" ] \
    || fail "juceaide generated other files: native: $(echo $files), cross: $(echo $(generated "$cross"))"
for file in $files; do
    cmp -s "$native/$file" "$cross/$file" || fail "$file differs between $native and $cross"
done

[ "$failed" -eq 0 ] && echo "juceaide's files alike in both builds: $(echo $files)"
exit "$failed"
