#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The LV2 bundle in a real LV2 host that is not built from JUCE, headless: a private JACK
# server on its dummy driver (no sound card), jalv loading the plug-in by its URI from an
# LV2_PATH that holds only this bundle, and osmira_jack_session freewheeling the server while
# it rolls the transport at 90 BPM, feeds a ramp and checks the reversed segments that come back;
# then once more with a relocation while the transport rolls.
# Each wait below is on its condition; the deadlines only guard against a start that failed.
# usage: jalv-session.sh BUNDLE URI SESSION_PROGRAM
set -euo pipefail
bundle=$(realpath "$1") uri=$2 session=$3

work=$(mktemp -d)
jalv_pid='' jackd_pid=''
fail() { cat "$work/jalv.log" "$work/jackd.log" 2>/dev/null; echo "error: $1" >&2; exit 1; }

# Waits for a child to end, up to a deadline; sets `ended` to its exit status, or to 'running'
# if it did not end.
reap() {
    ended=0
    for _ in $(seq 300); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$1" 2>/dev/null; then ended=running; else wait "$1" || ended=$?; fi
}

# jalv goes first, while its server still runs to let it close its client; the server then
# tidies up after itself at SIGTERM (it leaves an entry in JACK's shared registry otherwise).
# On the way out after a failure, whatever hangs is killed.
cleanup() {
    exec 3>&-
    for pid in $jalv_pid $jackd_pid; do
        kill "$pid" 2>/dev/null || continue
        reap "$pid"
        [ "$ended" != running ] || { kill -KILL "$pid"; wait "$pid" || true; }
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A server of our own, so that the test neither needs nor disturbs a running one.
export JACK_DEFAULT_SERVER=osmira-test-$$
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
# jack_wait gives up at once when it reaches the server's socket before the server answers on
# it: it is asked again until the server answers, or has ended (each try waits for the server
# itself, so the loop turns only while the socket is there and the server not yet).
until jack_wait -w -t 30 >/dev/null 2>&1; do
    kill -0 "$jackd_pid" 2>/dev/null || fail "the JACK server did not start"
done

mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/"
# jalv's console reads commands from standard input and quits at its end: a FIFO that this
# shell holds open keeps it running.
mkfifo "$work/commands"
exec 3<>"$work/commands"
LV2_PATH="$work/lv2" jalv -x -n osmira "$uri" <"$work/commands" 3>&- >"$work/jalv.log" 2>&1 &
jalv_pid=$!

# jalv registers its ports before it activates: the session program then waits until the
# plug-in hands its signal back before it begins.
for _ in $(seq 600); do
    kill -0 "$jalv_pid" 2>/dev/null || fail "jalv quit before it registered its ports"
    [ "$(jack_lsp 2>/dev/null | grep -c '^osmira:')" -ge 4 ] && break
    sleep 0.1
done
jack_lsp 2>/dev/null | grep '^osmira:' || fail "jalv did not load $uri"
grep -E "^(Plugin|UI|Block|Sample)" "$work/jalv.log" || true

"$session" osmira 90 || fail "the session in jalv failed"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv quit during the session"
# A second session in the same jalv relocates the transport while it rolls.
"$session" osmira 90 relocate || fail "the session with a relocation in jalv failed"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv quit during the session with a relocation"

# jalv quits at the end of its commands, then the server at SIGTERM: both must end cleanly,
# neither by a signal nor with an error.
exec 3>&-
reap "$jalv_pid"
[ "$ended" = 0 ] || fail "jalv did not quit cleanly at the end of its commands ($ended)"
jalv_pid=''
kill "$jackd_pid"
reap "$jackd_pid"
[ "$ended" = 0 ] || fail "the JACK server did not quit cleanly at SIGTERM ($ended)"
jackd_pid=''
