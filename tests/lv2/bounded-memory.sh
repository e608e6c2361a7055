#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Instances asked for in a host whose address space is bounded (ulimit -v), as careful hosts
# and their users bound it: rates that are not usable, and a usable rate whose buffers do not
# fit, give no instance (instantiate returns NULL), and the host goes on; nothing is thrown
# into it and it is never aborted.
# usage: bounded-memory.sh MODULE BARE_HOST
set -euo pipefail
module=$1 host=$2

failed=0
# expect LIMIT_KB RATE OUTCOME: the host's last line for one instance at RATE.
expect() {
    local limit=$1 rate=$2 outcome=$3 status=0 output
    output=$( (ulimit -v "$limit"; exec "$host" "$module" instances "$rate" 1 </dev/null) 2>&1) || status=$?
    if [ "$status" -ge 128 ]; then
        echo "FAIL: rate $rate in ${limit} kB: the host died by signal $((status - 128)): $output"; failed=1
    elif [ "$status" -ne 0 ] || [ "$(tail -n 1 <<<"$output")" != "$outcome" ]; then
        echo "FAIL: rate $rate in ${limit} kB: expected '$outcome', got (status $status): $output"; failed=1
    else
        echo "ok: rate $rate in ${limit} kB: $outcome"
    fi
}

for rate in inf -inf nan 0 -48000 1e8 1e12; do
    expect 8000000 "$rate" refused
done

# 300 MB: room for an instance at 48 kHz (it needs under 150), not for the 295 MB of record
# and playback buffers of one at 768 kHz.
expect 300000 48000 done
expect 300000 768000 refused

exit "$failed"
