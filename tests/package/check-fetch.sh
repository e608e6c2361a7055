#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# dependencies/fetch-debian-source.sh against the real archive, with the pins of
# dependencies/pins.conf:
#   check-fetch.sh revision   a Debian revision the suite lacks falls back to the one it offers
#   check-fetch.sh pins       a changed or unpinned upstream tarball stops the fetch, naming it
#   check-fetch.sh complete   a tree replaces the cached one only once complete and stamped
# The first two read the index only (--print-uris); the third downloads JUCE's tarball.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fetch=$here/../../dependencies/fetch-debian-source.sh
. "$here/../../dependencies/pins.conf"
suite=$DEBIAN_SOURCE_SUITE
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# run ARGS...: the fetch's status in $status and its output in $out. The runs share one copy
# of the suite's index.
run() { out=$("$fetch" --index "$work/index" "$@" 2>&1); status=$?; }
# The text as an extended regular expression that matches only itself.
literal() { sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$1"; }

case ${1:-} in
revision)
    run --print-uris --revision 99 --tarballs "$JUCE_TARBALLS" juce "$JUCE_UPSTREAM" "$suite" "$work/juce"
    [ "$status" -eq 0 ] || fail "a missing revision stopped the fetch ($status): $out"
    upstream=$(literal "$JUCE_UPSTREAM")
    grep -qE "^$suite has no juce $upstream-99: taking $upstream-[^ ]+, the revision it offers$" <<<"$out" \
        || fail "the fetch did not say which revision it took instead of -99: $out"
    taken=$(sed -nE "s/.*taking ($upstream-[^ ,]+),.*/\1/p" <<<"$out")
    grep -qF " juce_${taken}.dsc " <<<"$out" || fail "the files listed are not those of $taken: $out"
    grep -qF "SHA256:${JUCE_TARBALLS#orig=}" <<<"$out" || fail "the pinned orig tarball is not among the files: $out"
    [ ! -e "$work/juce" ] || fail "--print-uris created $work/juce"
    ;;
pins)
    flip() { local h=$1; [ "${h: -1}" = 0 ] && echo "${h%?}1" || echo "${h%?}0"; }
    juce=${JUCE_TARBALLS#orig=}
    base=$(sed -nE 's/.*orig-base=([0-9a-f]+).*/\1/p' <<<"$VST3SDK_TARBALLS")
    changed_base=${VST3SDK_TARBALLS/orig-base=$base/orig-base=$(flip "$base")}
    without_vstgui=$(sed -E 's/ ?orig-vstgui4=[0-9a-f]+//' <<<"$VST3SDK_TARBALLS")
    # package | upstream | pins | what the error must say
    while IFS='|' read -r package upstream pins expected; do
        run --print-uris --tarballs "$pins" "$package" "$upstream" "$suite" "$work/$package"
        [ "$status" -ne 0 ] || fail "$package with pins '$pins' was accepted"
        grep -qF -- "$expected" <<<"$out" || fail "$package: expected the error to say '$expected', got: $out"
        [ ! -e "$work/$package" ] || fail "a refused fetch created $work/$package"
    done <<CASES
juce|$JUCE_UPSTREAM|orig=$(flip "$juce")|juce_${JUCE_UPSTREAM}.orig.tar.xz in $suite has SHA-256 $juce, but dependencies/pins.conf pins $(flip "$juce")
vst3sdk|$VST3SDK_UPSTREAM|$changed_base|orig-base.tar.gz in $suite has SHA-256 $base, but dependencies/pins.conf pins $(flip "$base")
vst3sdk|$VST3SDK_UPSTREAM|$without_vstgui|has the upstream tarball vst3sdk_${VST3SDK_UPSTREAM}.orig-vstgui4.tar.gz, which dependencies/pins.conf does not pin
vst3sdk|$VST3SDK_UPSTREAM|$VST3SDK_TARBALLS orig-extra=$base|has no upstream tarball 'orig-extra'
juce|0.0.1|$JUCE_TARBALLS|$suite offers no revision of juce 0.0.1
CASES
    ;;
complete)
    dest=$work/cache/juce-$JUCE_UPSTREAM
    mkdir -p "$dest"
    echo "left by an interrupted fetch" >"$dest/partial-file"

    # Fails after unpacking: the old folder must stay as it was, nothing half-made beside it.
    run --tarballs "$JUCE_TARBALLS" --link probe=no-such-folder juce "$JUCE_UPSTREAM" "$suite" "$dest"
    [ "$status" -ne 0 ] || fail "a link to nowhere was accepted"
    [ "$(ls -A "$dest")" = partial-file ] || fail "a failed fetch changed $dest: $(ls -A "$dest" | head)"
    [ -z "$(ls -A "$work/cache" | grep -v "^juce-$JUCE_UPSTREAM\$")" ] || fail "a failed fetch left $(ls -A "$work/cache")"

    # A folder without a stamp counts as absent: replaced by a complete, stamped tree.
    run --tarballs "$JUCE_TARBALLS" juce "$JUCE_UPSTREAM" "$suite" "$dest"
    [ "$status" -eq 0 ] || fail "the fetch failed ($status): $out"
    [ ! -e "$dest/partial-file" ] || fail "the stamp-less folder was kept"
    [ -f "$dest/CMakeLists.txt" ] && [ -f "$dest/modules/juce_core/juce_core.h" ] || fail "$dest is not JUCE's tree"
    grep -qx "upstream=$JUCE_UPSTREAM" "$dest/.osmira-stamp" && grep -qx "tarballs=$JUCE_TARBALLS" "$dest/.osmira-stamp" \
        && grep -qE "^revision=$(literal "$JUCE_UPSTREAM")-" "$dest/.osmira-stamp" && grep -q "^patches=applied" "$dest/.osmira-stamp" \
        || fail "the stamp does not name the versions and patches: $(cat "$dest/.osmira-stamp" 2>&1)"
    [ "$(ls -A "$work/cache")" = "juce-$JUCE_UPSTREAM" ] || fail "the fetch left $(ls -A "$work/cache")"

    # A stamped, current tree is kept without asking the archive.
    run --tarballs "$JUCE_TARBALLS" juce "$JUCE_UPSTREAM" "$suite" "$dest"
    [ "$status" -eq 0 ] && grep -q "is ready in $dest" <<<"$out" || fail "a current tree was not kept: $out"

    # Another pin for the same version makes the tree stale.
    sed -i 's/^tarballs=.*/tarballs=orig=0/' "$dest/.osmira-stamp"
    run --tarballs "$JUCE_TARBALLS" juce "$JUCE_UPSTREAM" "$suite" "$dest"
    [ "$status" -eq 0 ] && ! grep -q "is ready" <<<"$out" && grep -qx "tarballs=$JUCE_TARBALLS" "$dest/.osmira-stamp" \
        || fail "a tree stamped with other pins was kept: $out"
    ;;
*)
    echo "usage: check-fetch.sh revision|pins|complete" >&2
    exit 2
    ;;
esac

[ "$failed" -eq 0 ] && echo "fetch ${1}: as expected"
exit "$failed"
