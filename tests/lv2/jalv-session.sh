#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The LV2 bundle in a real LV2 host that is not built from JUCE, headless: a private JACK
# server on its dummy driver (no sound card), jalv loading the plug-in by its URI from an
# LV2_PATH that holds only this bundle, and osmira_jack_session freewheeling the server while
# it rolls the transport at 90 BPM, feeds a ramp and checks the reversed segments that come back.
# Each wait below is on its condition; the deadlines only guard against a start that failed.
# usage: jalv-session.sh BUNDLE URI SESSION_PROGRAM
set -euo pipefail
bundle=$(realpath "$1") uri=$2 session=$3

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A server of our own, so that the test neither needs nor disturbs a running one.
export JACK_DEFAULT_SERVER=osmira-test-$$
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
if ! jack_wait -w -t 30 >/dev/null; then
    cat "$work/jackd.log"; echo "error: the JACK server did not start" >&2; exit 1
fi

mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/"
# jalv's console reads commands from standard input and quits at its end: a FIFO that this
# shell holds open keeps it running.
mkfifo "$work/commands"
exec 3<>"$work/commands"
LV2_PATH="$work/lv2" jalv -x -n osmira "$uri" <"$work/commands" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=("$jalv_pid")

# jalv registers its ports before it activates: the session program then waits until the
# plug-in hands its signal back before it begins.
fail() { cat "$work/jalv.log" "$work/jackd.log"; echo "error: $1" >&2; exit 1; }
for _ in $(seq 600); do
    kill -0 "$jalv_pid" 2>/dev/null || fail "jalv quit before it registered its ports"
    [ "$(jack_lsp 2>/dev/null | grep -c '^osmira:')" -ge 4 ] && break
    sleep 0.1
done
jack_lsp 2>/dev/null | grep '^osmira:' || fail "jalv did not load $uri"
grep -E "^(Plugin|UI|Block|Sample)" "$work/jalv.log" || true

"$session" osmira 90 || fail "the session in jalv failed"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv quit during the session"
