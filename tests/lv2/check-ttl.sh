#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The Turtle the build wrote for the bundle, validated against the LV2 schemas Debian's
# lv2-dev ships (sord_validate, as lv2_validate runs it), and the plug-in found by its URI
# with lilv (lv2info) in an LV2_PATH that holds only this bundle, its controls listed as a
# host without the plug-in's window shows them.
# usage: check-ttl.sh BUNDLE URI
set -euo pipefail
bundle=$(realpath "$1") uri=$2

for file in manifest.ttl plugin.ttl ui.ttl; do
    [ -f "$bundle/$file" ] || { echo "error: $bundle has no $file" >&2; exit 1; }
done

# (lv2-dev may also be installed for another architecture, for cross builds.)
mapfile -t schemas < <(dpkg -L "lv2-dev:$(dpkg --print-architecture)" | grep '\.ttl$' | sort)
[ ${#schemas[@]} -gt 50 ] || { echo "error: lv2-dev's schema files are missing (tools/setup.sh --for-tests)" >&2; exit 1; }

# Each finding as one line, "message | subject | predicate | object", blank nodes as _;
# only the ones tests/lv2/known-turtle-findings.txt accepts (each with its reason) may be there.
report=$(sord_validate "${schemas[@]}" "$bundle"/*.ttl 2>&1) || true
echo "$report"
findings=$(awk '
    function flush() { if (n) print msg " | " f[1] " | " f[2] " | " f[3]; n = 0 }
    /^(error|warning): / { flush(); msg = $0; sub(/^(error|warning): /, "", msg); n = 1; next }
    /^Found / { flush(); next }
    n && NF { v = $1; if (v ~ /^b[0-9]+$/) v = "_"; f[n++] = v }
    END { flush() }' <<<"$report" | sort -u)
accepted=$({ grep -v '^#' "$(dirname "$0")/known-turtle-findings.txt" || true; } | sort -u)
unexpected=$(comm -23 <(echo "$findings") <(echo "$accepted") | sed '/^$/d')
if [ -n "$unexpected" ]; then
    echo "error: sord_validate found problems not accepted in known-turtle-findings.txt:" >&2
    echo "$unexpected" >&2
    exit 1
fi
grep -q "^Found .* (checked [0-9]* restrictions)" <<<"$report" || { echo "error: sord_validate did not run its checks" >&2; exit 1; }
echo "Turtle valid against the LV2 schemas, but for the $(grep -c . <<<"$findings") accepted findings"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$bundle" "$work/"
info=$(LV2_PATH="$work" lv2info "$uri")
echo "$info"
grep -q "Name: *Osmira Reverse Effect" <<<"$info"
grep -q "Author: *Dalmor" <<<"$info"
for symbol in timeFree timeBpm sync filter mix enabled latency; do
    grep -q "Symbol: *$symbol\$" <<<"$info" || { echo "error: no port $symbol" >&2; exit 1; }
done
grep -q '11 = "1/8 D"' <<<"$info" || { echo "error: the divisions are not scale points" >&2; exit 1; }
grep -q '20000\.0 = "OFF"' <<<"$info" || { echo "error: the filter's top is not named OFF" >&2; exit 1; }
echo "lv2info found $uri in $work alone"
