#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The packages hold exactly the listed files, with those modes and owners, all with one time
# (the commit's), binaries stripped, and the tarball's bundle is the .deb's.
#   check-contents.sh DEB TARBALL DEB_LIST TARBALL_LIST ROOT [MACHINE]
# The lists name the amd64 packages' files; for another MACHINE (aarch64), its VST3 folder
# (MACHINE-linux) stands in for x86_64-linux.
set -uo pipefail
deb=$1 tarball=$2 deb_list=$3 tarball_list=$4 root=$5 machine=${6:-x86_64}
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# "MODE OWNER SIZE DATE TIME NAME..." -> "MODE OWNER NAME"
listing() { sed -E 's/^([^ ]+) ([^ ]+) +[0-9]+ ([^ ]+) ([^ ]+) (.*)$/\1 \2 \5/'; }
times() { sed -E 's/^[^ ]+ [^ ]+ +[0-9]+ ([^ ]+ [^ ]+) .*$/\1/' | sort -u; }

expected() { sed "s|/x86_64-linux/|/$machine-linux/|" "$1"; }

if ! diff -u <(expected "$deb_list") <(dpkg-deb -c "$deb" | listing); then
    fail "$deb does not hold exactly the files of $(basename "$deb_list") (- expected, + found)"
fi
if ! diff -u <(expected "$tarball_list") <(tar -tvzf "$tarball" --numeric-owner | listing); then
    fail "$tarball does not hold exactly the files of $(basename "$tarball_list") (- expected, + found)"
fi
[ "$(dpkg-deb -c "$deb" 2>/dev/null | times | wc -l)" -eq 1 ] || fail "entries of dpkg-deb -c $deb carry different times"
[ "$(tar -tvzf "$tarball" 2>/dev/null | times | wc -l)" -eq 1 ] || fail "entries of tar -tvzf $tarball carry different times"

bundle_so="usr/lib/vst3/Osmira Reverse Effect.vst3/Contents/$machine-linux/Osmira Reverse Effect.so"
lv2_so="usr/lib/lv2/Osmira Reverse Effect.lv2/libOsmira Reverse Effect.so"
clap_so="usr/lib/clap/Osmira Reverse Effect.clap"
for binary in "$root/usr/bin/osmira-render" "$root/$bundle_so" "$root/$lv2_so" "$root/$clap_so"; do
    sections=$(readelf -S --wide "$binary" 2>&1) || { fail "readelf cannot read $binary"; continue; }
    if grep -qE ' \.(symtab|debug_[a-z]+|comment) ' <<<"$sections"; then
        fail "$binary is not stripped: $(grep -oE ' \.(symtab|debug_[a-z]+|comment) ' <<<"$sections" | tr -d ' ' | tr '\n' ' ')"
    fi
done

tarball_so=$(mktemp)
for so in "$bundle_so" "$lv2_so" "$clap_so"; do
    in_tarball=${so#usr/lib/*/}
    tar -xzOf "$tarball" "$in_tarball" >"$tarball_so"
    cmp -s "$tarball_so" "$root/$so" || fail "the tarball's $in_tarball differs from the .deb's"
done
rm -f "$tarball_so"

version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "osmira-reverse-effect_${version}_$(dpkg-deb -f "$deb" Architecture).deb" ] \
    || fail "$(basename "$deb") does not name the version $version it holds"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || fail "Depends ($depends) lacks the C library: dpkg-shlibdeps did not run on the binaries"

[ "$failed" -eq 0 ] && echo "package contents: as listed, stripped, one time stamp; Depends: $depends"
exit "$failed"
