#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The LV2 in an offline LV2 host that Debian ships (lv2file, lv2proc, ecasound, lv2apply):
# the host renders a stereo file through the bundle of the build tree, with the plug-in's
# values set through its control ports, and its output must be osmira-render's of the same
# file, values and bundle, sample for sample. None of these hosts has a transport (no
# time:Position, and but for lv2file no urid:map either), so the plug-in plays as a
# transport rolling from 0 at 120 BPM: the renderer's default, named below all the same.
# The division is synced, so a host whose plug-in assumed another tempo would not match.
# usage: offline-host-matches-renderer.sh HOST BUNDLE URI OSMIRA_RENDER OSMIRA_AUDIO_MATCH INPUT
set -euo pipefail
host=$1 bundle=$(realpath "$2") uri=$3 renderer=$4 match=$5 source=$6
name=$(basename "$host")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { cat "$work/host.log" 2>/dev/null; echo "error: $1" >&2; exit 1; }

# A home of its own, so that no LV2 under ~/.lv2 comes in; LV2_PATH is the build tree's LV2
# folder, which holds this bundle alone.
export HOME="$work/home" LV2_PATH
LV2_PATH=$(dirname "$bundle")
mkdir "$HOME"

# The values each host sets, by port symbol: value as the port takes it, and the text
# osmira-render takes for it (none where it is the default, which the renderer leaves alone).
# In the order of the ports, which ecasound takes them in.
settings=(
    "timeFree|200|"
    "timeBpm|11|1/8 D"
    "sync|1|On"
    "filter|2000|2000"
    "mix|50|50"
)
symbols=() values=() texts=()
for setting in "${settings[@]}"; do
    IFS='|' read -r symbol value text <<<"$setting"
    symbols+=("$symbol") values+=("$value")
    [ -z "$text" ] || texts+=("--set" "$symbol=$text")
done

# Every block 512 frames long where the host lets us choose, as osmira-render's are: with the
# transport never changing the plug-in gives the same samples for any block length anyway,
# which lv2apply (it runs the plug-in one frame at a time) shows.
block=512
renderer_options=(--plugin "$bundle" --bpm 120 --block "$block" --float --tail 0)

# The input as 32-bit float WAV, which every host here reads and writes back in the same
# format, so that nothing is quantised on the way: the renderer with the transport stopped,
# which passes its input through bit for bit.
"$renderer" "${renderer_options[@]}" --stopped "$source" "$work/input.wav" >/dev/null ||
    fail "osmira-render could not make the float input from $source"
"$renderer" "${renderer_options[@]}" "${texts[@]}" "$work/input.wav" "$work/expected.wav" >/dev/null ||
    fail "osmira-render failed"

output="$work/$name.wav"
case "$name" in
    lv2file)
        parameters=()
        for i in "${!symbols[@]}"; do parameters+=(-p "${symbols[i]}:${values[i]}"); done
        command=("$host" -b "$block" --ignore-clipping "${parameters[@]}" -i "$work/input.wav" -o "$output" "$uri")
        ;;
    lv2proc)
        parameters=()
        for i in "${!symbols[@]}"; do parameters+=(-c "${symbols[i]}:${values[i]}"); done
        command=("$host" -n "$block" "${parameters[@]}" -i "$work/input.wav" -o "$output" "$uri")
        ;;
    ecasound)
        # Its own WAV writer, told to write float at the input's rate (in the WAV header, which
        # libsndfile begins with its fmt chunk); the chain's values follow the URI, in order.
        # ecasound gives every control input it is not given 0, not its default: lv2:enabled
        # (1, playing) and lv2:freeWheeling (0) are given too.
        rate=$(od -An -tu4 -j24 -N4 "$work/input.wav" | tr -d ' ')
        command=("$host" -q -b:"$block" -i "$work/input.wav" -f:f32_le,2,"$rate" -o "$output"
                 -elv2:"$uri,$(IFS=,; echo "${values[*]}"),1,0")
        ;;
    lv2apply)
        parameters=()
        for i in "${!symbols[@]}"; do parameters+=(-c "${symbols[i]}" "${values[i]}"); done
        command=("$host" "${parameters[@]}" -i "$work/input.wav" -o "$output" "$uri")
        ;;
    *) echo "usage: offline-host-matches-renderer.sh lv2file|lv2proc|ecasound|lv2apply BUNDLE URI RENDER MATCH INPUT" >&2
       exit 2 ;;
esac

status=0
"${command[@]}" </dev/null >"$work/host.log" 2>&1 || status=$?
[ "$status" -le 128 ] || fail "$name died by signal $((status - 128))"
[ "$status" -eq 0 ] || fail "$name exited with status $status"

"$match" same "$work/expected.wav" "$output" || fail "$name's render through the LV2 is not osmira-render's"
