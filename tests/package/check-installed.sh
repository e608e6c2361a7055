#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The .deb installed by apt, as a user installs it, into a minimal Debian system that has
# nothing else (debootstrap's minbase, kept pristine by dependencies/fetch-debian-root.sh; each
# run works on a copy). apt brings in what Depends names and nothing more (no Recommends), so a
# library missing from Depends stops the renders here. In that system the installed renderer
# renders the demo through the installed VST3, through the installed LV2 found by its URI, and
# through the VST3 it finds by itself, all sample for sample alike and alike with the build
# tree's render; its --help runs, and man finds its manual page.
#   check-installed.sh DEB SUITE DEBIAN_ROOT BUILT_RENDERER BUILT_BUNDLE INPUT WORK LV2_URI [EMULATOR]
# A .deb of another architecture (arm64) goes into the same system with that architecture
# added, as on a multiarch machine; apt then pulls in the libraries of that architecture. Its
# programs run through EMULATOR (a CMake list: qemu-user-static and its arguments), copied into
# the system for the renders there, as binfmt_misc would do without being asked.
# Needs root (mount, chroot): an ordinary user's run goes through sudo when sudo asks no
# password (what it leaves in WORK is then given back to that user), and is skipped otherwise.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/support/needs-root.sh
. "$here/../support/needs-root.sh"
become_root_or_skip "installing the .deb into a Debian system (mount, chroot)" "$0" "$@"
deb=$1 suite=$2 pristine=$3 built_renderer=$4 built_bundle=$5 input=$6 work=$7 lv2_uri=$8
IFS=';' read -r -a emulator <<<"${9:-}"
failed=0
fail() { echo "FAILED: $*"; failed=1; }
"$here/../../dependencies/fetch-debian-root.sh" "$suite" "$pristine" \
    || { echo "FAILED: no minimal Debian $suite system to install into"; exit 1; }
# shellcheck source=dependencies/debian-archive.sh
. "$here/../../dependencies/debian-archive.sh"
uri=$(debian_archive_uri)

root=$work/root
# Also what a run killed before its trap ran left behind.
release() {
    unmount_below "$root"
    rm -rf --one-file-system "$root"
    [ -z "${SUDO_UID:-}" ] || [ ! -d "$work" ] || chown -R "$SUDO_UID:$SUDO_GID" "$work"
}
trap release EXIT
trap 'exit 1' INT TERM HUP
release
mkdir -p "$work"
rm -f "$work"/*.wav "$work"/*.log
cp -a "$pristine/root" "$root"
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
debian_root_sources "$suite" "$uri" >"$root/etc/apt/sources.list"
cp "$deb" "$input" "$root/tmp/"
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$arch" = "$(chroot "$root" dpkg --print-architecture)" ] || chroot "$root" dpkg --add-architecture "$arch"
# in_root runs the installed programs through the emulator's copy inside the system.
run=()
if [ ${#emulator[@]} -gt 0 ]; then
    cp "${emulator[0]}" "$root/usr/bin/"
    run=("/usr/bin/$(basename "${emulator[0]}")" "${emulator[@]:1}")
fi

# A clean environment: nothing of the host's (LV2_PATH, HOME, the build's variables) leaks in.
in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
# The copy is thrown away after the run: dpkg need not sync every file it unpacks.
apt_install() {
    in_root sh -c 'cd /tmp && apt-get install -y -q --no-install-recommends -o Dpkg::Options::=--force-unsafe-io "$@"' - "$@"
}

in_root apt-get -q update >"$work/apt.log" 2>&1 \
    || { tail -n 20 "$work/apt.log"; echo "FAILED: apt in the Debian $suite system could not read the suite's index"; exit 1; }
apt_install "./$(basename "$deb")" >>"$work/apt.log" 2>&1 \
    || { tail -n 30 "$work/apt.log"; echo "FAILED: apt-get install ./$(basename "$deb") failed in a minimal Debian $suite"; exit 1; }
pulled=$(sed -nE 's/^Setting up ([^ :]+).*/\1/p' "$work/apt.log" | grep -vxF osmira-reverse-effect | sort | paste -sd ' ')

settings=(--set timeBpm=1/4 --set mix=80 --float)
demo=/tmp/$(basename "$input")
# render NAME [ARGS...]: the demo into $work/NAME.wav, what the renderer said in $work/NAME.log.
render() {
    local name=$1; shift
    in_root "${run[@]}" /usr/bin/osmira-render "$@" "${settings[@]}" "$demo" "/tmp/$name.wav" >"$work/$name.log" 2>&1 \
        && cp "$root/tmp/$name.wav" "$work/$name.wav"
}
render vst3 --plugin "/usr/lib/vst3/Osmira Reverse Effect.vst3" \
    || fail "the installed renderer did not render through /usr/lib/vst3: $(tail -n 5 "$work/vst3.log")"
render lv2 --plugin "$lv2_uri" \
    || fail "the installed renderer did not render through $lv2_uri from /usr/lib/lv2: $(tail -n 5 "$work/lv2.log")"
render default \
    || fail "without --plugin, the installed renderer did not find /usr/lib/vst3's bundle: $(tail -n 5 "$work/default.log")"
"${emulator[@]}" "$built_renderer" --plugin "$built_bundle" "${settings[@]}" "$input" "$work/built.wav" >"$work/built.log" 2>&1 \
    || fail "the build tree's renderer did not render $input: $(tail -n 5 "$work/built.log")"
for other in lv2 default built; do
    [ -f "$work/vst3.wav" ] && [ -f "$work/$other.wav" ] || continue
    cmp -s "$work/vst3.wav" "$work/$other.wav" || fail "the installed VST3's render differs from $other.wav"
done

help=$(in_root "${run[@]}" /usr/bin/osmira-render --help 2>&1) && [[ $help == *"Usage: osmira-render "* ]] \
    || fail "osmira-render --help in the installed system: $help"

# man-db is no dependency of the package (its page is there for whoever has man), so it is the
# one tool added for the check, and only now: what it pulls in must not stand in for a library
# missing from Depends in the renders above.
apt_install man-db >>"$work/apt.log" 2>&1 || fail "apt could not install man-db to look the manual page up"
page=$(in_root man -w osmira-render 2>&1)
[ "$page" = /usr/share/man/man1/osmira-render.1.gz ] || fail "man -w osmira-render in the installed system: $page"

[ "$failed" -eq 0 ] && echo "$arch package installed by apt into a minimal Debian $suite (pulling in: $pulled): renders through the VST3, the LV2 by its URI and by default alike and like the build tree; --help and man work"
exit "$failed"
