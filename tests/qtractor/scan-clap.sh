#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The .clap as Qtractor finds it: Qtractor scans a plug-in file with its own scanner, in a
# process of its own (qtractor_plugin_scan: "CLAP:FILE" in, one line per plug-in out), and
# lists what that line says. It must find the one plug-in, by its name, stereo in and out,
# no MIDI, the five parameters and the bypass, with a window (GUI) and a state (EXT).
# usage: scan-clap.sh QTRACTOR_PLUGIN_SCAN CLAP_FILE
set -uo pipefail
scanner=$1 clap=$2
fail() { echo "error: $1" >&2; exit 1; }

out=$(echo "CLAP:$clap" | "$scanner" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "qtractor_plugin_scan exited with status $status$( [ "$status" -gt 128 ] && echo " (signal $((status - 128)))"): $out"
echo "$out"

line=$(grep '^CLAP|' <<<"$out")
[ "$(grep -c '^CLAP|' <<<"$out")" -eq 1 ] || fail "Qtractor found $(grep -c '^CLAP|' <<<"$out") plug-ins in the file, not one"
IFS='|' read -r kind name audio midi controls flags file index id <<<"$line"
[ "$name" = "Osmira Reverse Effect" ] || fail "the name is '$name'"
[ "$audio" = "2:2" ] || fail "audio ports $audio, not 2:2"
[ "$midi" = "0:0" ] || fail "MIDI ports $midi, not 0:0"
[ "$controls" = "6:0" ] || fail "controls $controls, not the five parameters and the bypass (6:0)"
[[ ",$flags," == *,GUI,* ]] || fail "Qtractor sees no window ($flags)"
[[ ",$flags," == *,EXT,* ]] || fail "Qtractor sees no state ($flags)"
[ "$file" = "$clap" ] && [ "$index" = 0 ] || fail "the line names $file, plug-in $index"
echo "Qtractor's scanner finds Osmira Reverse Effect in $clap"
