#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The plug-in's windows on an X server with no window manager, in a host that keeps Xlib's
# default error handler, which ends it at any request the server refuses: one window, and two
# of one instance closed first to last, last to first, and each after the host has destroyed
# the X window it gave the plug-in.
# usage: bare-display-window.sh MODULE BARE_HOST
set -euo pipefail
module=$1 host=$2

for windows in "1 in-order" "2 in-order" "2 reverse" "2 parent-first"; do
    read -r count order <<<"$windows"
    status=0
    output=$(xvfb-run -a "$host" "$module" window "$count" "$order" 2>&1) || status=$?
    echo "$count window(s), $order:"
    echo "$output"
    [ "$status" -lt 128 ] || { echo "error: the host died by signal $((status - 128))" >&2; exit 1; }
    [ "$status" -eq 0 ] || { echo "error: the host ended with status $status" >&2; exit 1; }
    [ "$(grep -cx "window 800x400 shown" <<<"$output")" -eq "$count" ] \
        || { echo "error: not every window was shown at 800x400" >&2; exit 1; }
    grep -qx "closed" <<<"$output" || { echo "error: the windows did not all close" >&2; exit 1; }
done
