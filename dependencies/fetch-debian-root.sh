#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds a minimal Debian system (debootstrap's minbase variant: only what dpkg and apt need),
# from the archive this machine's apt already uses, for the check that installs the .deb into
# a system that has nothing else (tests/package/check-installed.sh):
#   fetch-debian-root.sh SUITE DEST
# The system is DEST/root, with apt's index of the suite read once; DEST/.osmira-stamp names
# the suite and variant. It is built beside DEST and renamed into place only once complete,
# so an interrupted build is never taken for a good one; a DEST with a current stamp is kept
# as it is. Whoever uses it works on a copy, so it stays as debootstrap left it.
# Needs root (debootstrap and chroot).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
die() { echo "error: $*" >&2; exit 1; }

[ $# -eq 2 ] || die "usage: fetch-debian-root.sh SUITE DEST"
suite=$1 dest=$2
variant=minbase
stamp=$(printf 'suite=%s\nvariant=%s' "$suite" "$variant")

if [ -d "$dest/root" ] && [ -f "$dest/.osmira-stamp" ] \
    && [ "$(grep -E '^(suite|variant)=' "$dest/.osmira-stamp")" = "$stamp" ]; then
    echo "Debian $suite ($variant) is ready in $dest"
    exit 0
fi

[ "$(id -u)" -eq 0 ] || die "building the Debian $suite root needs root (debootstrap, chroot): run this as root"
command -v debootstrap >/dev/null || die "'debootstrap' is missing: tools/setup.sh --for-tests installs it"
# shellcheck source=dependencies/debian-archive.sh
. "$here/debian-archive.sh"
uri=$(debian_archive_uri)
[ -n "$uri" ] || die "no Debian archive address found in /etc/apt/sources.list.d/*.sources or /etc/apt/sources.list"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$keyring" ] || die "$keyring is missing: install the package debian-archive-keyring"

# Beside DEST, on its file system, so that the final rename is atomic.
parent=$(dirname "$dest")
mkdir -p "$parent"
work=$(mktemp -d "$parent/.debian-root.XXXXXX")
log=$parent/debian-root-$suite.log
release() {
    unmount_below "$work"
    rm -rf --one-file-system "$work"
}
trap release EXIT
trap 'exit 1' INT TERM HUP

echo "Building a minimal Debian $suite system with debootstrap (a few minutes, once) ..."
debootstrap --variant="$variant" --keyring="$keyring" "$suite" "$work/root" "$uri" >"$log" 2>&1 \
    || { tail -n 30 "$log" >&2; die "debootstrap did not build Debian $suite (log: $log)"; }

debian_root_sources "$suite" "$uri" >"$work/root/etc/apt/sources.list"
cp /etc/resolv.conf "$work/root/etc/resolv.conf"
mount -t proc proc "$work/root/proc"
{ chroot "$work/root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin apt-get -q update \
    && chroot "$work/root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin apt-get clean; } >>"$log" 2>&1 \
    || { tail -n 30 "$log" >&2; die "apt in the new Debian $suite system could not read the suite's index (log: $log)"; }
unmount_below "$work"

printf '%s\nbuilt=%s\n' "$stamp" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" >"$work/.osmira-stamp"
if [ -e "$dest" ]; then
    unmount_below "$dest"
    rm -rf --one-file-system "$dest"
fi
mv "$work" "$dest"
trap - EXIT
echo "Debian $suite ($variant) built in $dest"
