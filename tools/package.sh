#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the release packages into dist/, from a Release build of the plug-in and the renderer,
# for each architecture named (amd64, arm64; both when none is named):
#   tools/package.sh [amd64] [arm64]
# amd64 is built natively in build/, arm64 cross-built with Debian's aarch64 tools in build/arm64
# (tools/setup.sh --arm64): the same trees as the tests' Release builds, so packaging after the
# tests compiles nothing again. A tree made here builds no tests. For each architecture:
#   osmira-reverse-effect_VERSION_ARCH.deb         the VST3 bundle in /usr/lib/vst3, the LV2
#                                                  bundle in /usr/lib/lv2, the .clap in
#                                                  /usr/lib/clap, the renderer as
#                                                  /usr/bin/osmira-render, its manual page and
#                                                  the documentation; its dependencies are the
#                                                  shared libraries they link, as dpkg-shlibdeps
#                                                  finds them for that architecture
#   osmira-reverse-effect_VERSION_linux-MACHINE.tar.gz  (x86_64, aarch64) the two bundles and
#                                                  the .clap alone, LICENSE and THIRD-PARTY.md
#                                                  inside each bundle: the .vst3 to unpack into
#                                                  ~/.vst3, the .lv2 into ~/.lv2, the .clap into
#                                                  ~/.clap, adding nothing beside them
# The version is the project's (CMakeLists.txt). Binaries are stripped; file times, owners
# and order are fixed, so the same commit gives the same file lists.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# JUCE builds its juceaide tool in a nested build while configuring: on every core too.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

die() { echo "error: $*" >&2; exit 1; }

native=$(dpkg --print-architecture)
[ "$native" = amd64 ] || die "the packages are built on amd64 machines (this one is $native)"
architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=(amd64 arm64)
for arch in "${architectures[@]}"; do
    case $arch in
        amd64 | arm64) ;;
        *) die "no packages for '$arch': name amd64, arm64 or both" ;;
    esac
done

for file in LICENSE THIRD-PARTY.md packaging/copyright packaging/control; do
    [ -f "$file" ] || die "$file is missing: the packages carry the licence and the Debian copyright file"
done

if [[ " ${architectures[*]} " == *" arm64 "* ]]; then tools/setup.sh --arm64; else tools/setup.sh; fi
mkdir -p build dist
name=osmira-reverse-effect
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}

# package ARCH: builds that architecture's .deb and tarball into dist/.
package() {
    local arch=$1 preset machine strip build_dir configure_args=()
    case $arch in
        amd64) preset=package build_dir=build machine=x86_64 strip=strip ;;
        arm64) preset=package-arm64 build_dir=build/arm64 machine=aarch64 strip=aarch64-linux-gnu-strip ;;
    esac
    [ -f "$build_dir/CMakeCache.txt" ] || configure_args=(-DOSMIRA_BUILD_TESTS=OFF)
    mkdir -p "$build_dir"
    cmake --preset "$preset" "${configure_args[@]}" >"$build_dir/$preset-configure.log" 2>&1 \
        || { tail -n 30 "$build_dir/$preset-configure.log"; die "the $arch package build did not configure"; }
    cmake --build --preset "$preset" --parallel "$(nproc)"

    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
    [ -n "$version" ] || die "no project version in $build_dir/CMakeCache.txt"

    # The Debian tooling reads debian/ beside the installed tree; dpkg-shlibdeps and
    # dpkg-gencontrol take the architecture they work for from DEB_HOST_ARCH.
    local work=$build_dir/deb
    rm -rf "$work"
    local stage=$work/debian/$name
    mkdir -p "$stage"
    DESTDIR=$PWD/$stage cmake --install "$build_dir" --prefix /usr >/dev/null

    # As dh_strip does: no symbols, no compiler notes.
    local elves=() file
    while IFS= read -r -d '' file; do
        [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
        case $file in
            *.so | *.clap) "$strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$file" ;;
            *) "$strip" --remove-section=.comment --remove-section=.note "$file" ;;
        esac
        elves+=("$file")
    done < <(find "$stage" -type f -print0 | sort -z)
    [ ${#elves[@]} -eq 4 ] || die "expected the VST3, LV2 and CLAP modules and the renderer, found ${#elves[@]} binaries: ${elves[*]}"

    local docs=$stage/usr/share/doc/$name
    cp packaging/copyright "$docs/copyright"
    cp packaging/control "$work/debian/control"
    {
        echo "$name ($version) unstable; urgency=medium"
        echo
        echo "  * Osmira Reverse Effect $version."
        echo
        echo " -- $(sed -n 's/^Maintainer: //p' packaging/control)  $(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")"
    } >"$work/debian/changelog"
    gzip -9n <"$work/debian/changelog" >"$docs/changelog.gz"
    gzip -9n "$stage/usr/share/man/man1/osmira-render.1"

    find "$stage" -type d -exec chmod 0755 {} +
    find "$stage" -type f -exec chmod 0644 {} +
    chmod 0755 "$stage/usr/bin/"*

    (
        cd "$work"
        export DEB_HOST_ARCH=$arch
        args=()
        for elf in "${elves[@]}"; do args+=("-e${elf#"$work/"}"); done
        mkdir -p "debian/$name/DEBIAN"
        dpkg-shlibdeps -Tdebian/substvars "${args[@]}"
        dpkg-gencontrol -p"$name" -P"debian/$name" -Tdebian/substvars
        cd "debian/$name"
        find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums
        chmod 0644 DEBIAN/md5sums DEBIAN/control
    )
    find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

    # Only this architecture's packages are replaced.
    rm -f "dist/${name}_"*"_$arch.deb" "dist/${name}_"*"_linux-$machine.tar.gz"
    local deb=dist/${name}_${version}_${arch}.deb
    dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null

    local bundle="Osmira Reverse Effect.vst3" lv2_bundle="Osmira Reverse Effect.lv2" clap_file="Osmira Reverse Effect.clap"
    local tree=$work/tarball
    mkdir -p "$tree"
    cp -a "$stage/usr/lib/vst3/$bundle" "$tree/"
    cp -a "$stage/usr/lib/lv2/$lv2_bundle" "$tree/"
    cp -a "$stage/usr/lib/clap/$clap_file" "$tree/"
    cp LICENSE THIRD-PARTY.md "$tree/$bundle/Contents/Resources/"
    cp LICENSE THIRD-PARTY.md "$tree/$lv2_bundle/"
    find "$tree" -type d -exec chmod 0755 {} +
    find "$tree" -type f -exec chmod 0644 {} +
    find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    local tarball=dist/${name}_${version}_linux-$machine.tar.gz
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" --format=gnu \
        -C "$tree" -cf - "$bundle" "$lv2_bundle" "$clap_file" | gzip -9n >"$tarball"

    echo "Packages for Osmira Reverse Effect $version, $arch:"
    echo "  $deb   ($(dpkg-deb -f "$deb" Depends))"
    echo "  $tarball"
}

for arch in "${architectures[@]}"; do
    package "$arch"
done
