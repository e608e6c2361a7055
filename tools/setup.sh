#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Prepares a Debian 12 machine for building and testing the plug-in:
#  - installs the Debian packages the build needs, when they are missing;
#  - fetches JUCE and the VST3 SDK from Debian's source packages into a cache outside the clone
#    (reused when present);
#  - builds Steinberg's VST3 validator from that SDK, once.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tools/dependencies.conf
. "$here/dependencies.conf"

cache=${OSMIRA_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/osmira-reverse-effect}

packages=(
    build-essential cmake pkg-config ccache dpkg-dev gpgv debian-archive-keyring
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev
    libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev libexpat1-dev
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
    clang clang-14 libclang-rt-14-dev llvm-14
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p "$cache"

juce_dir="$cache/juce-$JUCE_VERSION"
if [ ! -f "$juce_dir/CMakeLists.txt" ]; then
    "$here/fetch-debian-source.sh" juce "$JUCE_VERSION" "$DEBIAN_SOURCE_SUITE" "$juce_dir"
fi

sdk_dir="$cache/vst3sdk-$VST3SDK_VERSION"
if [ ! -f "$sdk_dir/CMakeLists.txt" ]; then
    # The archive carries only the orig tarballs of this version, so the tree is assembled
    # from them; the SDK's CMake expects the public SDK under the name public.sdk.
    "$here/fetch-debian-source.sh" vst3sdk "$VST3SDK_VERSION" "$DEBIAN_SOURCE_SUITE" "$sdk_dir" --orig-only
    ln -sfn public-sdk "$sdk_dir/public.sdk"
fi

validator="$cache/validator-$VST3SDK_VERSION"
if [ ! -x "$validator" ]; then
    echo "Building Steinberg's VST3 validator ..."
    build="$cache/vst3sdk-build-$VST3SDK_VERSION"
    cmake -S "$sdk_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release \
        -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
        -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF -DSMTG_RUN_VST_VALIDATOR=OFF >"$cache/validator-build.log" 2>&1 \
        && cmake --build "$build" --target validator -j "$(nproc)" >>"$cache/validator-build.log" 2>&1 \
        || { tail -n 30 "$cache/validator-build.log" >&2; echo "error: the validator did not build (log: $cache/validator-build.log)" >&2; exit 1; }
    cp "$build/bin/Release/validator" "$validator.partial"
    mv "$validator.partial" "$validator"
    rm -rf "$build"
fi

echo "Dependencies ready in $cache"
