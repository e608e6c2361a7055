#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Instances of the LV2 running in a host whose X display goes away: no window was ever open,
# so the host must play on and end normally (the audio side never connects to the display).
# Each wait below is on its condition; the deadlines only guard against a start that failed.
# usage: display-loss.sh MODULE BARE_HOST
set -euo pipefail
module=$1 host=$2

work=$(mktemp -d)
xvfb_pid='' host_pid=''
cleanup() {
    exec 3>&- || true
    for pid in $host_pid $xvfb_pid; do kill -KILL "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { cat "$work"/*.log "$work/host.out" 2>/dev/null; echo "error: $1" >&2; exit 1; }

mkfifo "$work/input"
# A server of its own, on a display number far from :0 (which JUCE programs try when DISPLAY
# is unset: one running beside this test would connect to it and die with it) and from
# xvfb-run's (99 and up). Xvfb writes the number to the descriptor once it accepts clients.
number=''
for candidate in $(seq 300 399); do
    [ ! -e "/tmp/.X$candidate-lock" ] && [ ! -e "/tmp/.X11-unix/X$candidate" ] || continue
    rm -f "$work/display"
    mkfifo "$work/display"
    Xvfb ":$candidate" -displayfd 4 -nolisten tcp 4>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    if read -r number <"$work/display"; then break; fi
    wait "$xvfb_pid" || true
    xvfb_pid='' number=''
done
[ -n "$number" ] || fail "Xvfb did not start"
export DISPLAY=":$number"

"$host" "$module" instances 48000 4 <"$work/input" >"$work/host.out" 2>"$work/host.log" &
host_pid=$!
exec 3>"$work/input"

for _ in $(seq 600); do
    grep -qx running "$work/host.out" && break
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
done
grep -qx running "$work/host.out" || fail "the instances did not play"

# The display goes away while they play; then the host is told to finish.
kill "$xvfb_pid"
wait "$xvfb_pid" || true
xvfb_pid=''
exec 3>&-

status=0
wait "$host_pid" || status=$?
host_pid=''
[ "$status" -lt 128 ] || fail "the host died by signal $((status - 128))"
[ "$status" -eq 0 ] || fail "the host ended with status $status when its display went away"
grep -qx done "$work/host.out" || fail "the host did not finish its instances"
echo "the host played on without its display and ended normally"
