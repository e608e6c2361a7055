# SPDX-License-Identifier: AGPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the scripts that reach Debian's archive (they use the address this machine's apt
# is already configured with, never a name of their own) and that work in the minimal Debian
# system built from it.

# Prints the first Debian archive address (one ending in /debian) of the apt sources, deb822
# files first, then one-line ones; prints nothing when there is none.
debian_archive_uri() {
    local f found
    for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list.d/*.sources; do
        [ -r "$f" ] || continue
        found=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }' "$f")
        [ -z "$found" ] || { echo "$found"; return 0; }
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -r "$f" ] || continue
        found=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\// && $i ~ /\/debian\/?$/) { print $i; exit } }' "$f")
        [ -z "$found" ] || { echo "$found"; return 0; }
    done
    return 0
}

# Prints the apt sources of a Debian root of SUITE: the suite with its updates, from URI, as a
# freshly installed system has them.
debian_root_sources() {
    local suite=$1 uri=$2
    printf 'deb %s %s main\ndeb %s %s-updates main\n' "$uri" "$suite" "$uri" "$suite"
}

# Unmounts whatever is mounted at or below DIR, deepest first: what a chroot session mounted,
# or what debootstrap left mounted when it was killed. A folder is removed only after this,
# and with rm --one-file-system, so that nothing of the host is ever deleted through it.
unmount_below() {
    local dir target
    dir=$(realpath -m "$1")
    # /proc/mounts writes a space, a tab, a newline and a backslash in octal (\040): decoded
    # before comparing, so a folder whose path holds one is found too.
    awk -v dir="$dir" '
        function decoded(path,    out, i) {
            out = ""
            for (i = 1; i <= length(path); i++) {
                if (substr(path, i, 1) == "\\" && substr(path, i + 1, 3) ~ /^[0-7][0-7][0-7]$/) {
                    out = out sprintf("%c", (substr(path, i + 1, 1) * 64) + (substr(path, i + 2, 1) * 8) + substr(path, i + 3, 1))
                    i += 3
                } else {
                    out = out substr(path, i, 1)
                }
            }
            return out
        }
        { target = decoded($2) }
        target == dir || index(target, dir "/") == 1 { print target }' /proc/mounts | sort -r \
        | while IFS= read -r target; do umount "$target" || umount -l "$target"; done
}
