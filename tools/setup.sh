#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Prepares a Debian 12 machine for building the plug-in (tools/install.sh, tools/package.sh):
#  - installs the Debian packages the build needs, when they are missing;
#  - fetches JUCE from Debian's source package into a cache outside the clone (reused when
#    its stamp shows it complete and current).
# With --for-tests (tools/test.sh) it also installs the test stack (GoogleTest, Google
# Benchmark, clang with its sanitizers, Xvfb, lintian, the LV2 schemas with sord_validate and
# lv2info, jalv with a JACK server as a real LV2 host), fetches the VST3 SDK and builds
# Steinberg's VST3 validator from it, once.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tools/dependencies.conf
. "$here/dependencies.conf"

for_tests=0
case ${1:-} in
    --for-tests) for_tests=1 ;;
    "") ;;
    *) echo "usage: tools/setup.sh [--for-tests]" >&2; exit 2 ;;
esac

cache=${OSMIRA_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/osmira-reverse-effect}

packages=(
    build-essential cmake pkg-config ccache dpkg-dev gpgv debian-archive-keyring
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev
    libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev libexpat1-dev
)
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth lintian
    clang clang-14 libclang-rt-14-dev llvm-14
    sordi lv2-dev lilv-utils jalv jackd2 libjack-jackd2-dev
)
[ "$for_tests" -eq 0 ] || packages+=("${test_packages[@]}")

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

"$here/fetch-debian-source.sh" --tarballs "$JUCE_TARBALLS" \
    juce "$JUCE_UPSTREAM" "$DEBIAN_SOURCE_SUITE" "$cache/juce-$JUCE_UPSTREAM"

if [ "$for_tests" -eq 1 ]; then
    # The archive may carry only the orig tarballs of the SDK; the SDK's CMake expects the
    # public SDK under the name public.sdk.
    sdk_dir="$cache/vst3sdk-$VST3SDK_UPSTREAM"
    "$here/fetch-debian-source.sh" --tarballs "$VST3SDK_TARBALLS" --orig-only --link public.sdk=public-sdk \
        vst3sdk "$VST3SDK_UPSTREAM" "$DEBIAN_SOURCE_SUITE" "$sdk_dir"

    validator="$cache/validator-$VST3SDK_UPSTREAM"
    if [ ! -x "$validator" ]; then
        echo "Building Steinberg's VST3 validator ..."
        build=$(mktemp -d "$cache/.vst3sdk-build.XXXXXX")
        trap 'rm -rf "$build"' EXIT
        launcher=()
        ! command -v ccache >/dev/null || launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
        cmake -S "$sdk_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
            -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
            -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF -DSMTG_RUN_VST_VALIDATOR=OFF >"$cache/validator-build.log" 2>&1 \
            && cmake --build "$build" --target validator -j "$(nproc)" >>"$cache/validator-build.log" 2>&1 \
            || { tail -n 30 "$cache/validator-build.log" >&2; echo "error: the validator did not build (log: $cache/validator-build.log)" >&2; exit 1; }
        cp "$build/bin/Release/validator" "$build/validator"
        mv "$build/validator" "$validator"
    fi
fi

echo "Dependencies ready in $cache"
