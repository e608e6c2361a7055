#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The plug-in's window in jalv's graphical hosts (jalv.gtk3, jalv.qt5), each embedding the
# LV2 UI through suil: jalv runs as a client of a private JACK server on its dummy driver, as
# in jalv-session.sh, on the X display that xvfb-run gives this script. The host must stay up
# until a window of the editor's size (800x400) exists, then quit cleanly at SIGTERM, the
# signal by which jalv's hosts are asked to quit. A host that falls back to its generic
# controls (because it could not load the UI) shows no such window and fails.
# Each wait is on its condition; CTest's timeout guards against one that never comes.
# usage: xvfb-run -a jalv-window-opens.sh JALV BUNDLE URI
set -euo pipefail
jalv=$1 bundle=$(realpath "$2") uri=$3
name=$(basename "$jalv")
editor_size=800x400

work=$(mktemp -d)
jalv_pid='' jackd_pid=''
fail() { cat "$work/jalv.log" "$work/jackd.log" 2>/dev/null; echo "error: $1" >&2; exit 1; }

# Waits for a child to end and sets `ended` to its exit status, or to `signal N`.
reap() {
    ended=0
    wait "$1" || ended=$?
    [ "$ended" -le 128 ] || ended="signal $((ended - 128))"
}

# jalv goes before its server; whatever still runs after a failure is killed.
cleanup() {
    for pid in $jalv_pid $jackd_pid; do
        kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

[ -n "${DISPLAY:-}" ] || fail "no X display: run this under xvfb-run"

# A home of its own, so that no setting or LV2 of the user's comes in; LV2_PATH holds this
# bundle alone. No accessibility bus in a test session: GTK would wait to find one.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
       LV2_PATH="$work/lv2" NO_AT_BRIDGE=1
mkdir -p "$HOME" "$LV2_PATH" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
ln -s "$bundle" "$LV2_PATH/"

export JACK_DEFAULT_SERVER=osmira-window-$$
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
# jack_wait gives up at once when it reaches the server's socket before the server answers on
# it: it is asked again until the server answers, or has ended (each try waits for the server
# itself, so the loop turns only while the socket is there and the server not yet).
until jack_wait -w -t 30 >/dev/null 2>&1; do
    kill -0 "$jackd_pid" 2>/dev/null || fail "the JACK server did not start"
done

"$jalv" -n osmira "$uri" </dev/null >"$work/jalv.log" 2>&1 &
jalv_pid=$!

# The editor's window, at its size, anywhere in the display's tree (suil embeds it in the
# host's own window).
until xwininfo -root -tree 2>/dev/null | grep -qE "[[:space:]]${editor_size}[+-]"; do
    if ! kill -0 "$jalv_pid" 2>/dev/null; then
        reap "$jalv_pid"
        jalv_pid=''
        fail "$name quit before the plug-in's window opened ($ended)"
    fi
    sleep 0.1
done
xwininfo -root -tree | grep -E "[[:space:]]${editor_size}[+-]"

# Still up with its window: asked to quit, it must end by itself, with status 0.
kill -TERM "$jalv_pid" 2>/dev/null || true
reap "$jalv_pid"
jalv_pid=''
[ "$ended" = 0 ] || fail "$name did not quit cleanly at SIGTERM ($ended)"
echo "$name showed the plug-in's $editor_size window and quit cleanly"

kill -TERM "$jackd_pid"
reap "$jackd_pid"
jackd_pid=''
[ "$ended" = 0 ] || fail "the JACK server did not quit cleanly at SIGTERM ($ended)"
