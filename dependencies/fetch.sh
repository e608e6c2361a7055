#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Fetches the Debian source packages that pins.conf names into the dependency cache (reused
# when a tree's stamp shows it complete and current):
#   dependencies/fetch.sh              JUCE, for the plug-in and the renderer, and the CLAP SDK's
#                                      headers (in Debian's qtractor source package)
#   dependencies/fetch.sh --for-tests  also the VST3 SDK, Steinberg's validator built from it,
#                                      and (as root) the minimal Debian system the package
#                                      checks install the .deb into (fetch-debian-root.sh)
#   dependencies/fetch.sh --test-tools those for the tests alone (JUCE already fetched): the
#                                      test command runs it while the plug-in compiles
# The cache is ${OSMIRA_DEPS_DIR:-${XDG_CACHE_HOME:-~/.cache}/osmira-reverse-effect}; the
# build finds the same trees through Dependencies.cmake.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=dependencies/pins.conf
. "$here/pins.conf"

juce=1
for_tests=0
case ${1:-} in
    --for-tests) for_tests=1 ;;
    --test-tools) juce=0 for_tests=1 ;;
    "") ;;
    *) echo "usage: dependencies/fetch.sh [--for-tests | --test-tools]" >&2; exit 2 ;;
esac

cache=${OSMIRA_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/osmira-reverse-effect}
mkdir -p "$cache"

if [ "$juce" -eq 1 ]; then
    "$here/fetch-debian-source.sh" --tarballs "$JUCE_TARBALLS" \
        juce "$JUCE_UPSTREAM" "$DEBIAN_SOURCE_SUITE" "$cache/juce-$JUCE_UPSTREAM"
    # The CLAP SDK's headers, for the CLAP.
    "$here/fetch-debian-source.sh" --tarballs "$QTRACTOR_TARBALLS" \
        qtractor "$QTRACTOR_UPSTREAM" "$DEBIAN_SOURCE_SUITE" "$cache/qtractor-$QTRACTOR_UPSTREAM"
fi

if [ "$for_tests" -eq 1 ]; then
    # The archive may carry only the orig tarballs of the SDK; the SDK's CMake expects the
    # public SDK under the name public.sdk.
    sdk_dir="$cache/vst3sdk-$VST3SDK_UPSTREAM"
    "$here/fetch-debian-source.sh" --tarballs "$VST3SDK_TARBALLS" --orig-only --link public.sdk=public-sdk \
        vst3sdk "$VST3SDK_UPSTREAM" "$DEBIAN_SOURCE_SUITE" "$sdk_dir"

    # build_validator DEST [CMAKE_ARGS...]: Steinberg's validator from the SDK's sources.
    build_validator() {
        local dest=$1 log="$1-build.log" build launcher=()
        shift
        [ ! -x "$dest" ] || return 0
        echo "Building Steinberg's VST3 validator ($(basename "$dest")) ..."
        build=$(mktemp -d "$cache/.vst3sdk-build.XXXXXX")
        ! command -v ccache >/dev/null || launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
        if cmake -S "$sdk_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" \
                -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
                -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF -DSMTG_RUN_VST_VALIDATOR=OFF >"$log" 2>&1 \
            && cmake --build "$build" --target validator -j "$(nproc)" >>"$log" 2>&1; then
            cp "$build/bin/Release/validator" "$build/validator"
            mv "$build/validator" "$dest"
            rm -rf "$build"
        else
            rm -rf "$build"
            tail -n 30 "$log" >&2
            echo "error: the validator did not build (log: $log)" >&2
            exit 1
        fi
    }
    build_validator "$cache/validator-$VST3SDK_UPSTREAM"
    # The arm64 stage validates its bundle with a validator built for arm64, run in qemu.
    build_validator "$cache/validator-$VST3SDK_UPSTREAM-aarch64" \
        -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/toolchain-aarch64-linux-gnu.cmake"

    # The minimal Debian system the package checks install the .deb into; building it takes
    # root (debootstrap, chroot), as do those checks, which build it themselves if it is missing.
    if [ "$(id -u)" -eq 0 ]; then
        "$here/fetch-debian-root.sh" "$DEBIAN_INSTALL_SUITE" "$cache/debian-root-$DEBIAN_INSTALL_SUITE"
    else
        echo "Not root: the minimal Debian $DEBIAN_INSTALL_SUITE system for the package checks is not built (they need root)"
    fi
fi

echo "Dependencies ready in $cache"
