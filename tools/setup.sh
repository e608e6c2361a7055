#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Prepares a Debian 12 machine for building the plug-in (tools/install.sh, tools/package.sh):
#  - installs the Debian packages the build needs, when they are missing;
#  - fetches JUCE from Debian's source package into a cache outside the clone
#    (dependencies/fetch.sh).
# With --for-tests (tools/test.sh) it also installs the test stack (GoogleTest, Google
# Benchmark, clang with its sanitizers, Xvfb, lintian, the LV2 schemas with sord_validate and
# lv2info, jalv with a JACK server as a real LV2 host, Ardour for its headless ardour7-lua,
# debootstrap), and the fetch adds the VST3 SDK, Steinberg's VST3 validator built from it and
# a minimal Debian system to install the .deb into.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

for_tests=0
case ${1:-} in
    --for-tests) for_tests=1 ;;
    "") ;;
    *) echo "usage: tools/setup.sh [--for-tests]" >&2; exit 2 ;;
esac


packages=(
    build-essential cmake pkg-config ccache dpkg-dev gpgv debian-archive-keyring
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev
    libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev libexpat1-dev
    libcli11-dev libsndfile1-dev lv2-dev
)
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth lintian
    clang clang-14 libclang-rt-14-dev llvm-14
    sordi lilv-utils jalv jackd2 libjack-jackd2-dev ardour debootstrap groff-base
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

# JUCE, and for the tests the VST3 SDK and its validator, from Debian's source packages.
"$here/../dependencies/fetch.sh" "$@"
