#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# unmount_below, which the package checks and the Debian system's build run before removing a
# folder, finds what is mounted below a folder whose path holds a space or a tab (which
# /proc/mounts writes in octal), and leaves a mount beside that folder alone.
# Needs root (mount): an ordinary user's run goes through sudo when sudo asks no password.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/support/needs-root.sh
. "$here/../support/needs-root.sh"
become_root_or_skip "mounting a file system" "$0" "$@"
# shellcheck source=dependencies/debian-archive.sh
. "$here/../../dependencies/debian-archive.sh"

work=$(mktemp -d)
folder="$work/a clone"$'\t'"here"
inner="$folder/root/proc"
beside="$work/a clone beside"
mkdir -p "$inner" "$beside"
trap 'umount "$inner" "$beside" 2>/dev/null; rm -rf --one-file-system "$work"' EXIT
mount -t tmpfs osmira-test "$inner" && mount -t tmpfs osmira-test "$beside" || { echo "FAILED: could not mount tmpfs"; exit 1; }

unmount_below "$folder"
failed=0
! mountpoint -q "$inner" || { echo "FAILED: $inner is still mounted"; failed=1; }
mountpoint -q "$beside" || { echo "FAILED: $beside, beside the folder, was unmounted too"; failed=1; }
[ "$failed" -eq 0 ] && echo "unmount_below: the mount below a folder with a space and a tab in its path is gone, the one beside it stays"
exit "$failed"
