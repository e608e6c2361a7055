#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The renderer a package installs, run from the unpacked package: it renders the demo through
# the unpacked bundle exactly as the build tree's renderer and bundle do, and through the
# unpacked LV2 (by its bundle, and by its URI from ~/.lv2) exactly as through the VST3, finds
# the bundle in ~/.vst3 by itself (it carries no path into a build tree), and its manual page
# covers every option its --help names.
#   check-renderer.sh ROOT BUILT_RENDERER BUILT_BUNDLE INPUT WORK LV2_URI [EMULATOR]
# EMULATOR (a CMake list: qemu and its arguments) runs both renderers when they are built for
# another architecture.
set -uo pipefail
root=$1 built_renderer=$2 built_bundle=$3 input=$4 work=$5 lv2_uri=$6
IFS=';' read -r -a emulator <<<"${7:-}"
renderer=$root/usr/bin/osmira-render
bundle="$root/usr/lib/vst3/Osmira Reverse Effect.vst3"
lv2_bundle="$root/usr/lib/lv2/Osmira Reverse Effect.lv2"
failed=0
fail() { echo "FAILED: $*"; failed=1; }

rm -rf "$work"
mkdir -p "$work/home/.vst3" "$work/home/.lv2" "$work/empty-home"
settings=(--set timeBpm=1/4 --set mix=80 --float)

"${emulator[@]}" "$renderer" --plugin "$bundle" "${settings[@]}" "$input" "$work/packaged.wav" \
    || fail "the packaged renderer did not render $input through the packaged bundle"
"${emulator[@]}" "$built_renderer" --plugin "$built_bundle" "${settings[@]}" "$input" "$work/built.wav" \
    || fail "the build tree's renderer did not render $input"
cmp -s "$work/packaged.wav" "$work/built.wav" \
    || fail "the packaged renderer and bundle give other audio than the build tree's"

# Homes of their own: an LV2 installed in the real ~/.lv2 would stand in for the one named.
HOME=$work/empty-home "${emulator[@]}" "$renderer" --plugin "$lv2_bundle" "${settings[@]}" "$input" "$work/lv2.wav" \
    || fail "the packaged renderer did not render $input through the packaged LV2"
cmp -s "$work/packaged.wav" "$work/lv2.wav" || fail "the packaged LV2 gives other audio than the packaged VST3"
cp -R "$lv2_bundle" "$work/home/.lv2/"
HOME=$work/home "${emulator[@]}" "$renderer" --plugin "$lv2_uri" "${settings[@]}" "$input" "$work/lv2-uri.wav" \
    || fail "the packaged renderer did not find $lv2_uri in ~/.lv2"
cmp -s "$work/packaged.wav" "$work/lv2-uri.wav" || fail "the LV2 named by its URI gives other audio than the VST3"

ln -s "$bundle" "$work/home/.vst3/Osmira Reverse Effect.vst3"
HOME=$work/home "${emulator[@]}" "$renderer" "${settings[@]}" "$input" "$work/from-home.wav" \
    || fail "without --plugin, the packaged renderer did not find the bundle in ~/.vst3"
cmp -s "$work/packaged.wav" "$work/from-home.wav" \
    || fail "the render through ~/.vst3 differs from the one through --plugin"

# Nowhere to find it: the error names the user's folder (unless this machine has the package
# installed, where the system-wide bundle is rightly taken).
if [ ! -e "/usr/lib/vst3/Osmira Reverse Effect.vst3" ]; then
    message=$(HOME=$work/empty-home "${emulator[@]}" "$renderer" "$input" "$work/none.wav" 2>&1)
    status=$?
    [ "$status" -eq 1 ] && [[ $message == *"plug-in not found: $work/empty-home/.vst3/Osmira Reverse Effect.vst3"* ]] \
        || fail "with no bundle installed, expected status 1 naming ~/.vst3, got $status: $message"
    [ ! -e "$work/none.wav" ] || fail "a failed render wrote $work/none.wav"
fi

manual=$(zcat "$root/usr/share/man/man1/osmira-render.1.gz")
for option in $("${emulator[@]}" "$renderer" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "${option//-/\\-}" <<<"$manual" || fail "the manual page does not describe $option"
done

[ "$failed" -eq 0 ] && echo "packaged renderer: renders like the build tree's, the same through the LV2, finds ~/.vst3 by itself, manual complete"
exit "$failed"
