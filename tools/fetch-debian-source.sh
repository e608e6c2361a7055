#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fetches and unpacks one Debian source package from another suite of the archive this
# machine already uses, through a private apt configuration: /etc/apt stays untouched,
# signatures and checksums are checked by apt against the system keyring.
#
#   fetch-debian-source.sh PACKAGE VERSION SUITE DEST [--orig-only]
#
# DEST receives the unpacked tree (Debian's patches applied). With --orig-only the
# package's .dsc may be missing from the archive: the verified orig tarballs are unpacked
# the way dpkg-source lays out a multi-tarball source (main tarball at the top,
# each orig-<component> tarball in <component>/).
set -euo pipefail

package=$1 version=$2 suite=$3 dest=$4 mode=${5:-}

die() { echo "error: $*" >&2; exit 1; }

for tool in apt-get dpkg-source gpgv; do
    command -v "$tool" >/dev/null || die "'$tool' is missing: install the Debian packages apt, dpkg-dev and gpgv"
done

# The archive address is the one this machine is configured with, never a name of our own.
archive_uri() {
    local f
    for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list.d/*.sources; do
        [ -r "$f" ] || continue
        awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }' "$f"
    done | head -n 1
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -r "$f" ] || continue
        awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\// && $i ~ /\/debian\/?$/) { print $i; exit } }' "$f"
    done | head -n 1
}
uri=$(archive_uri | head -n 1)
[ -n "$uri" ] || die "no Debian archive address found in /etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list"

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$keyring" ] || die "$keyring is missing: install the package debian-archive-keyring"

work=$(mktemp -d "${TMPDIR:-/tmp}/debsrc.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/etc/preferences.d" "$work/etc/sources.list.d" "$work/state/lists/partial" \
         "$work/cache/archives/partial" "$work/src"
echo "deb-src [signed-by=$keyring] $uri $suite main" > "$work/etc/sources.list"
: > "$work/state/status"

apt_opts=(
    -o "Dir::Etc::SourceList=$work/etc/sources.list"
    -o "Dir::Etc::SourceParts=$work/etc/sources.list.d"
    -o "Dir::Etc::Preferences=$work/etc/preferences"
    -o "Dir::Etc::PreferencesParts=$work/etc/preferences.d"
    -o "Dir::State=$work/state"
    -o "Dir::State::Lists=$work/state/lists"
    -o "Dir::State::status=$work/state/status"
    -o "Dir::Cache=$work/cache"
    -o "APT::Sandbox::User=root"
    -o "Acquire::Languages=none"
    -o "Debug::NoLocking=1"
)

echo "Fetching the $package $version source package from $suite ..."
apt-get "${apt_opts[@]}" -qq update \
    || die "could not read the $suite source index from $uri: check the network and the Debian keyring"

cd "$work/src"
status=0
apt-get "${apt_opts[@]}" -qq --download-only source "$package=$version" >"$work/source.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] && [ "$mode" != "--orig-only" ]; then cat "$work/source.log" >&2; fi

if [ "$mode" = "--orig-only" ]; then
    # apt verifies every file it downloads against the signed index before it keeps it,
    # so the tarballs present here are checked even when the .dsc itself is absent.
    upstream=${version%-*}
    main=$(ls "${package}_${upstream}.orig.tar."* 2>/dev/null | head -n 1) \
        || true
    [ -n "$main" ] || die "apt-get source $package=$version failed (status $status) and left no orig tarball"
    mkdir -p "$work/tree"
    tar -xf "$main" -C "$work/tree" --strip-components=1
    for component in "${package}_${upstream}.orig-"*.tar.*; do
        [ -e "$component" ] || continue
        name=${component#"${package}_${upstream}.orig-"}
        name=${name%%.tar.*}
        mkdir -p "$work/tree/$name"
        tar -xf "$component" -C "$work/tree/$name" --strip-components=1
    done
else
    [ "$status" -eq 0 ] || die "apt-get source $package=$version failed (status $status): is $suite reachable at $uri?"
    dsc=$(ls ./*.dsc | head -n 1)
    # apt has checked the .dsc against the signed index; dpkg-source checks the
    # tarballs against the .dsc and applies Debian's patches.
    dpkg-source -x "$dsc" "$work/tree" >"$work/unpack.log" 2>&1 \
        || { cat "$work/unpack.log" >&2; die "dpkg-source could not unpack $dsc"; }
fi

mkdir -p "$(dirname "$dest")"
rm -rf "$dest.partial"
mv "$work/tree" "$dest.partial"
mv "$dest.partial" "$dest"
echo "Unpacked $package $version into $dest"
