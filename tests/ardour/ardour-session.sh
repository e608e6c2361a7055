#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The LV2 in Ardour 7 (Debian's ardour7-lua: a headless Ardour with a Lua interpreter, on its
# dummy backend), as a user's session goes, each step in a fresh ardour7-lua: a session whose
# stereo track plays a region of a test signal; the plug-in added by its URI, its five values
# set through Ardour's controls, the session saved; the session loaded, Ardour's controls
# checked to hold those values, the track rendered through the plug-in; and rendered again
# with Mix automated on its lane. Ardour's renders must be, to the bit, what osmira-render
# makes of the same region through the same bundle. Each ardour7-lua must exit 0; Ardour
# renders in the calling thread and returns once its files are written, so nothing here
# waits on time.
# usage: ardour-session.sh ARDOUR_LUA BUNDLE URI OSMIRA_RENDER OSMIRA_AUDIO_MATCH
set -euo pipefail
ardour_lua=$1 bundle=$(realpath "$2") uri=$3 renderer=$4 match=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# 2.5 s at 48 kHz, and Mix switched on a frame that no block boundary falls on (but a tick of
# Ardour's music time does: automate-mix.lua).
frames=120000 switch_frame=70000

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "error: $1" >&2; exit 1; }

# A home of its own, so that neither Ardour's settings nor an LV2 under ~/.lv2 come from the
# user; LV2_PATH holds this bundle alone.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
       XDG_CACHE_HOME="$work/home/.cache" LV2_PATH="$work/lv2"
mkdir -p "$LV2_PATH" "$XDG_CONFIG_HOME/ardour7/scripts" "$work/audio"
ln -s "$bundle" "$LV2_PATH/"
cp "$here/test-signal.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"

# Runs ardour7-lua on a script; anything but exit status 0 fails the test, a signal included.
run_lua() {
    local status=0
    "$ardour_lua" "$here/$1.lua" "$here/common.lua" "${@:2}" </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "ardour7-lua $1.lua exited with status $status$( [ "$status" -gt 128 ] && echo " (signal $((status - 128)))")"
}

# Ardour keeps a region as a mono file per channel: joined, they make a stereo file.
join() {
    local files
    mapfile -t files <"$work/audio/$1.txt"
    "$match" join "$work/audio/$1.wav" "${files[@]}" || fail "the files of Ardour's $1 region do not join"
}

session="$work/session"
run_lua make-input "$session" "$frames" "$work/audio"
run_lua add-plugin "$session" "$uri"

# The session file keeps each value on the plug-in's port, under its LV2 symbol.
state="$session/osmira.ardour"
for port in timeFree=300 timeBpm=11 sync=0 filter=2000 mix=50; do
    grep -q "<Port symbol=\"${port%=*}\" value=\"${port#*=}\"/>" "$state" ||
        fail "the saved session does not hold ${port%=*} = ${port#*=}: $(grep -o "<Port symbol=\"${port%=*}\"[^>]*>" "$state" || echo 'no such port')"
done
echo "the saved session holds the five values on their ports"

run_lua check-session "$session" "$frames" "$work/audio"
run_lua automate-mix "$session" "$frames" "$work/audio" "$switch_frame"
for region in input saved automated; do join "$region"; done

# The same bundle, input, settings and transport (rolling from 0 at Ardour's default 120 BPM),
# without the tail that Ardour's render of the region's length leaves out.
render() {
    local name=$1
    shift
    "$renderer" --plugin "$bundle" --bpm 120 --float --tail 0 --set timeFree=300 --set "timeBpm=1/8 D" \
                --set sync=Off --set filter=2000 "$@" "$work/audio/input.wav" "$work/$name.wav" >/dev/null ||
        fail "osmira-render $* failed"
}
render rendered --set mix=50
render rendered-wet --set mix=100

"$match" same "$work/rendered.wav" "$work/audio/saved.wav" ||
    fail "Ardour's render of the saved session is not osmira-render's"
# Mix at 0 % gives back the input untouched, at 100 % the reversed path alone, which runs all
# along whatever the mix: so the lane shows as the dry input up to its switch, to the frame,
# then moves to the wet path over the Mix's 10 ms ramp (480 frames at 48 kHz), and is the wet
# path alone from there.
"$match" switch "$work/audio/input.wav" "$work/rendered-wet.wav" "$work/audio/automated.wav" "$switch_frame" 480 ||
    fail "Ardour's render with Mix automated does not move from dry to wet over 480 frames at frame $switch_frame"
