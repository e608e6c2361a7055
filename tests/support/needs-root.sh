# SPDX-License-Identifier: AGPL-3.0-or-later
# Sourced by the checks that need root (mounting, chroot, running the renderer as another
# user). CTest counts a check that exits with skipped_for_want_of_root's status as skipped.
skipped_for_want_of_root=77

# root_or_sudo: whether this process is root, or sudo lets this user in without a password.
root_or_sudo() {
    [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null
}

# skip_for_want_of_root WHAT: says in one line that WHAT needs root, and ends the check as skipped.
skip_for_want_of_root() {
    echo "SKIPPED: $1 needs root: run the tests as root, or as a user whom sudo lets in without a password"
    exit "$skipped_for_want_of_root"
}

# become_root_or_skip WHAT COMMAND [ARGS...]: returns at once as root; otherwise COMMAND (the
# check itself, "$0" "$@") takes this process's place through sudo when sudo asks no password,
# and without it the check ends as skipped.
become_root_or_skip() {
    local what=$1
    shift
    [ "$(id -u)" -ne 0 ] || return 0
    root_or_sudo || skip_for_want_of_root "$what"
    exec sudo -n -- "$@"
}
