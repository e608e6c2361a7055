#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The renderer's tests that run it as another user (nobody), once more as they run from a
# clone in a folder other users cannot enter (a clone under root's home, mode 700): what the
# test program names of the clone there (a sanitizer build's suppressions file) lies in such
# a folder. Every one of those tests must pass, none be skipped (an ordinary user's tests get
# root through sudo; with neither root nor sudo without a password this check is skipped).
# usage: as-nobody-from-a-private-folder.sh RENDERER_TESTS SOURCE_DIR
set -uo pipefail
tests=$1 source_dir=$2
# shellcheck source=tests/support/needs-root.sh
. "$(dirname "${BASH_SOURCE[0]}")/support/needs-root.sh"
root_or_sudo || skip_for_want_of_root "running the renderer as nobody"
private=$(mktemp -d)
trap 'rm -rf "$private"' EXIT
chmod 700 "$private"

if [ -n "${LSAN_OPTIONS:-}" ]; then
    cp "$source_dir/tests/lsan.supp" "$private/lsan.supp"
    export LSAN_OPTIONS="suppressions='$private/lsan.supp':print_suppressions=0"
fi

filter='RendererAsNobody.*:AsNobody/*:Links/RendererFollowsLinks.*'
out=$("$tests" --gtest_filter="$filter" 2>&1)
status=$?
echo "$out" | grep -E '^\[ *(OK|FAILED|SKIPPED|PASSED) *\]'
[ "$status" -eq 0 ] || { echo "$out" | tail -n 40; echo "error: the tests as nobody failed from a private folder (status $status)" >&2; exit 1; }
! grep -q '^\[  SKIPPED \]' <<<"$out" || { echo "error: tests as nobody were skipped" >&2; exit 1; }
grep -qE '^\[  PASSED  \] [1-9][0-9]* tests?' <<<"$out" || { echo "error: no test as nobody ran" >&2; exit 1; }
