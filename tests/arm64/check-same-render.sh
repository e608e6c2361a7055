#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The renderer built for the target, run in the emulator, renders the demo through the target's
# VST3 and LV2 bundles into the very file (every sample, every byte) that the native renderer
# makes through the native VST3.
#   check-same-render.sh NATIVE_RENDERER NATIVE_VST3 EMULATOR RENDERER VST3 LV2 INPUT WORK
# EMULATOR is a CMake list (the emulator and its arguments).
set -uo pipefail
native_renderer=$1 native_bundle=$2 emulator=$3 renderer=$4 bundle=$5 lv2_bundle=$6 input=$7 work=$8
IFS=';' read -r -a emulator <<<"$emulator"
failed=0
fail() { echo "FAILED: $*"; failed=1; }

rm -rf "$work"
mkdir -p "$work"
settings=(--set timeBpm=1/4 --set mix=80 --float)

"$native_renderer" --plugin "$native_bundle" "${settings[@]}" "$input" "$work/native.wav" >"$work/native.log" 2>&1 \
    || { echo "FAILED: the native renderer did not render $input (build the release preset first): $(tail -n 5 "$work/native.log")"; exit 1; }

for format in vst3 lv2; do
    plugin=$bundle
    [ "$format" = vst3 ] || plugin=$lv2_bundle
    if "${emulator[@]}" "$renderer" --plugin "$plugin" "${settings[@]}" "$input" "$work/$format.wav" >"$work/$format.log" 2>&1; then
        cmp "$work/native.wav" "$work/$format.wav" || fail "the emulated $format render differs from the native one"
    else
        fail "the emulated renderer did not render $input through the $format bundle: $(tail -n 5 "$work/$format.log")"
    fi
done

[ "$failed" -eq 0 ] && echo "the emulated renderer's VST3 and LV2 renders of $(basename "$input") equal the native render, byte for byte"
exit "$failed"
