#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fetches and unpacks one Debian source package from a suite of the archive this machine
# already uses, through a private apt configuration (/etc/apt stays untouched; signatures
# and checksums are checked by apt against the system keyring).
#
#   fetch-debian-source.sh [options] PACKAGE UPSTREAM SUITE DEST
#     --tarballs "orig=SHA256 orig-NAME=SHA256 ..."  the upstream tarballs, pinned (required)
#     --revision REV      take the Debian revision UPSTREAM-REV when the suite offers it
#     --orig-only         when the archive serves no .dsc for the revision, assemble the tree
#                         from the orig tarballs (main one at the top, orig-NAME in NAME/)
#     --link NAME=TARGET  add the symbolic link NAME -> TARGET to the unpacked tree
#     --print-uris        resolve the revision and check the pins against the suite's index,
#                         print the files it would fetch, and download nothing
#     --index DIR         keep apt's index of the suite in DIR and reuse it (apt asks the
#                         archive whether it changed); by default it is read afresh
#
# The pin is the upstream version and its tarballs, not a Debian revision: whichever revision
# of UPSTREAM the suite offers is taken (the newest, unless --revision names one it has), and
# its patches applied. A tarball whose SHA-256 is not the pinned one stops the fetch.
#
# DEST is replaced only by a complete tree: it is unpacked beside DEST, every file of every
# tarball checked present, a stamp (.osmira-stamp) naming the versions written, and only then
# renamed into place. A DEST whose stamp names the same upstream version and tarballs is kept
# as it is; one without a stamp counts as absent.
set -euo pipefail

die() { echo "error: $*" >&2; exit 1; }
usage() { die "usage: fetch-debian-source.sh --tarballs PINS [--revision REV] [--orig-only] [--link NAME=TARGET] [--print-uris] [--index DIR] PACKAGE UPSTREAM SUITE DEST"; }

tarballs="" revision="" orig_only=0 link="" print_uris=0 index="" positional=()
while [ $# -gt 0 ]; do
    case $1 in
        --tarballs) [ $# -ge 2 ] || usage; tarballs=$2; shift 2 ;;
        --revision) [ $# -ge 2 ] || usage; revision=${2#-}; shift 2 ;;
        --orig-only) orig_only=1; shift ;;
        --link) [ $# -ge 2 ] || usage; link=$2; shift 2 ;;
        --print-uris) print_uris=1; shift ;;
        --index) [ $# -ge 2 ] || usage; index=$2; shift 2 ;;
        --*) usage ;;
        *) positional+=("$1"); shift ;;
    esac
done
[ ${#positional[@]} -eq 4 ] && [ -n "$tarballs" ] || usage
package=${positional[0]} upstream=${positional[1]} suite=${positional[2]} dest=${positional[3]}

stamp_of() {
    printf 'package=%s\nupstream=%s\ntarballs=%s\n' "$package" "$upstream" "$tarballs"
}

if [ "$print_uris" -eq 0 ] && [ -f "$dest/.osmira-stamp" ] \
    && [ "$(grep -E '^(package|upstream|tarballs)=' "$dest/.osmira-stamp")" = "$(stamp_of)" ]; then
    echo "$package $upstream is ready in $dest ($(sed -n 's/^revision=/Debian revision /p' "$dest/.osmira-stamp"))"
    exit 0
fi

for tool in apt-get apt-cache dpkg-source gpgv sha256sum; do
    command -v "$tool" >/dev/null || die "'$tool' is missing: install the Debian packages apt, dpkg-dev, gpgv and coreutils"
done

# shellcheck source=dependencies/debian-archive.sh
. "$(dirname "${BASH_SOURCE[0]}")/debian-archive.sh"
uri=$(debian_archive_uri)
[ -n "$uri" ] || die "no Debian archive address found in /etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list"

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$keyring" ] || die "$keyring is missing: install the package debian-archive-keyring"

# Everything happens beside DEST, on its file system, so that the final rename is atomic.
mkdir -p "$(dirname "$dest")"
work=$(mktemp -d "$(dirname "$dest")/.fetch-$package.XXXXXX")
trap 'rm -rf "$work"' EXIT
state=${index:-$work/index}
mkdir -p "$work/etc/preferences.d" "$work/etc/sources.list.d" "$state/lists/partial" \
         "$state/cache" "$work/archives/partial" "$work/src"
echo "deb-src [signed-by=$keyring] $uri $suite main" > "$work/etc/sources.list"
: > "$state/status"

apt_opts=(
    -o "Dir::Etc::SourceList=$work/etc/sources.list"
    -o "Dir::Etc::SourceParts=$work/etc/sources.list.d"
    -o "Dir::Etc::Preferences=$work/etc/preferences"
    -o "Dir::Etc::PreferencesParts=$work/etc/preferences.d"
    -o "Dir::State=$state"
    -o "Dir::State::Lists=$state/lists"
    -o "Dir::State::status=$state/status"
    -o "Dir::Cache=$state/cache"
    -o "Dir::Cache::Archives=$work/archives"
    -o "APT::Sandbox::User=root"
    -o "Acquire::Languages=none"
    -o "Debug::NoLocking=1"
)

apt-get "${apt_opts[@]}" -qq update \
    || die "could not read the $suite source index from $uri: check the network and the Debian keyring"

# The revisions of UPSTREAM that the suite offers; the newest is taken unless --revision
# names one of them.
upstream_of() { local v=${1#*:}; echo "${v%-*}"; }
mapfile -t listed < <(apt-cache "${apt_opts[@]}" showsrc --only-source "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
version=""
for v in "${listed[@]}"; do
    [ "$(upstream_of "$v")" = "$upstream" ] || continue
    if [ -z "$version" ] || dpkg --compare-versions "$v" gt "$version"; then version=$v; fi
done
[ -n "$version" ] || die "$suite offers no revision of $package $upstream (it has: ${listed[*]:-nothing})"

if [ -n "$revision" ]; then
    if printf '%s\n' "${listed[@]}" | grep -qxF "$upstream-$revision"; then
        version=$upstream-$revision
        echo "Taking $package $version from $suite"
    else
        echo "$suite has no $package $upstream-$revision: taking $version, the revision it offers"
    fi
else
    echo "Taking $package $version from $suite"
fi

# The pinned tarballs against the signed index, before anything is downloaded.
apt-get "${apt_opts[@]}" -qq --print-uris source --only-source "$package=$version" >"$work/uris" 2>"$work/uris.log" \
    || { cat "$work/uris.log" >&2; die "apt-get could not list the files of $package $version"; }
file_upstream=${upstream#*:}
declare -A pinned=()
for pin in $tarballs; do pinned[${pin%%=*}]=${pin#*=}; done
declare -A component_of=()
while read -r _ name _ hash; do
    case $name in
        "${package}_${file_upstream}".orig.tar.*) component=orig ;;
        "${package}_${file_upstream}".orig-*.tar.*) component=${name#"${package}_${file_upstream}".}; component=${component%%.tar.*} ;;
        *) continue ;;
    esac
    [ -n "${pinned[$component]:-}" ] \
        || die "$suite's $package $version has the upstream tarball $name, which dependencies/pins.conf does not pin"
    [ "${hash#SHA256:}" = "${pinned[$component]}" ] \
        || die "$name in $suite has SHA-256 ${hash#SHA256:}, but dependencies/pins.conf pins ${pinned[$component]}: the upstream tarball is not the one this project was built against. Check what changed before pinning the new hash."
    component_of[$name]=$component
done <"$work/uris"
for component in "${!pinned[@]}"; do
    printf '%s\n' "${component_of[@]}" | grep -qx "$component" \
        || die "$suite's $package $version has no upstream tarball '$component' (dependencies/pins.conf pins one)"
done

if [ "$print_uris" -eq 1 ]; then
    cat "$work/uris"
    exit 0
fi

echo "Fetching the $package $version source package ..."
cd "$work/src"
status=0
apt-get "${apt_opts[@]}" -qq --download-only source --only-source "$package=$version" >"$work/source.log" 2>&1 || status=$?

for name in "${!component_of[@]}"; do
    [ -f "$name" ] || { cat "$work/source.log" >&2; die "$name was not downloaded (apt-get status $status)"; }
    actual=$(sha256sum "$name" | cut -d' ' -f1)
    [ "$actual" = "${pinned[${component_of[$name]}]}" ] \
        || die "$name has SHA-256 $actual, but dependencies/pins.conf pins ${pinned[${component_of[$name]}]}"
done

dsc=${package}_${version#*:}.dsc
if [ "$status" -eq 0 ] && [ -f "$dsc" ]; then
    # apt has checked the .dsc against the signed index; dpkg-source checks the other
    # tarballs against the .dsc and applies Debian's patches.
    dpkg-source -x "$dsc" "$work/tree" >"$work/unpack.log" 2>&1 \
        || { cat "$work/unpack.log" >&2; die "dpkg-source could not unpack $dsc"; }
    count=$(grep -cvE '^[[:space:]]*(#|$)' "$work/tree/debian/patches/series" 2>/dev/null || true)
    patches="applied (${count:-0} from debian/patches)"
elif [ "$orig_only" -eq 1 ]; then
    echo "The archive serves no $dsc: assembling the tree from the verified upstream tarballs"
    mkdir -p "$work/tree"
    for name in "${!component_of[@]}"; do
        component=${component_of[$name]}
        into="$work/tree"
        [ "$component" = orig ] || into="$work/tree/${component#orig-}"
        mkdir -p "$into"
        tar -xf "$name" -C "$into" --strip-components=1
    done
    patches="none (the archive serves no .dsc for $version)"
else
    cat "$work/source.log" >&2
    die "apt-get source $package=$version failed (status $status): is $suite reachable at $uri?"
fi

# Complete: every file of every upstream tarball is there, less those Debian's patches delete.
deleted=$(cat "$work/tree/debian/patches/"*.patch "$work/tree/debian/patches/"*.diff 2>/dev/null \
    | awk '/^--- / { from = $2 } /^\+\+\+ \/dev\/null/ { sub(/^[^\/]*\//, "", from); print from }' || true)
for name in "${!component_of[@]}"; do
    component=${component_of[$name]}
    prefix=""
    [ "$component" = orig ] || prefix="${component#orig-}/"
    missing=$(tar -tf "$name" | grep -v '/$' | cut -d/ -f2- | grep -v '^$' \
        | while IFS= read -r f; do
              [ -e "$work/tree/$prefix$f" ] || [ -L "$work/tree/$prefix$f" ] \
                  || grep -qxF "$prefix$f" <<<"$deleted" || echo "$prefix$f"
          done | head -n 5)
    [ -z "$missing" ] || die "the unpacked tree lacks files of $name, e.g.: $(echo $missing)"
done

if [ -n "$link" ]; then
    ln -sfn "${link#*=}" "$work/tree/${link%%=*}"
    [ -d "$work/tree/${link%%=*}/" ] || die "the link ${link%%=*} -> ${link#*=} leads nowhere in $package $version"
fi

{
    stamp_of
    printf 'revision=%s\nsuite=%s\npatches=%s\n' "$version" "$suite" "$patches"
} >"$work/tree/.osmira-stamp"

if [ -e "$dest" ] || [ -L "$dest" ]; then
    mv "$dest" "$work/previous"
fi
mv "$work/tree" "$dest"
echo "Unpacked $package $version into $dest (Debian patches: $patches)"
