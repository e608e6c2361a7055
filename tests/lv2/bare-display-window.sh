#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The plug-in's window on an X server with no window manager, in a host that keeps Xlib's
# default error handler, which ends it at any request the server refuses.
# usage: bare-display-window.sh MODULE BARE_HOST
set -euo pipefail
module=$1 host=$2

status=0
output=$(xvfb-run -a "$host" "$module" window 2>&1) || status=$?
echo "$output"
[ "$status" -lt 128 ] || { echo "error: the host died by signal $((status - 128))" >&2; exit 1; }
[ "$status" -eq 0 ] || { echo "error: the host ended with status $status" >&2; exit 1; }
grep -qx "window 800x400 shown" <<<"$output" || { echo "error: the window was not shown at 800x400" >&2; exit 1; }
