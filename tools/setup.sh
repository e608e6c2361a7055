#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Prepares a Debian 12 machine for building the plug-in (tools/install.sh, tools/package.sh):
#  - installs the Debian packages the build needs, when they are missing;
#  - fetches JUCE from Debian's source package into a cache outside the clone
#    (dependencies/fetch.sh).
# With --for-tests (tools/test.sh) it also installs the test stack (GoogleTest, Google
# Benchmark, clang with its sanitizers, Xvfb, lintian, the LV2 schemas with sord_validate and
# lv2info, jalv with a JACK server as a real LV2 host and its GTK 3 and Qt 5 windows with
# xwininfo to find them, the offline LV2 hosts lv2file, lv2proc, ecasound and lv2apply
# (lilv-utils), Ardour for its headless ardour7-lua, Qtractor's CLAP scanner, debootstrap), and the fetch adds the VST3 SDK, Steinberg's VST3 validator built from it and
# a minimal Debian system to install the .deb into.
# With --for-tests --test-tools-later (what tools/test.sh uses) it installs the same packages
# but leaves the VST3 SDK, the validators and the Debian system to dependencies/fetch.sh
# --test-tools, which the test command runs while the plug-in compiles.
# With --arm64 (and with --for-tests, whose test command has an arm64 stage) it also prepares
# the cross build for 64-bit ARM: Debian's aarch64 cross compiler, the arm64 versions of the
# build's libraries (arm64 added as a foreign architecture) and qemu-user-static, which runs
# the arm64 programs and tests on this machine.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

for_tests=0
arm64=0
test_tools_later=0
case "${1:-} ${2:-}" in
    "--for-tests ") for_tests=1 arm64=1 ;;
    "--for-tests --test-tools-later") for_tests=1 arm64=1 test_tools_later=1 ;;
    "--arm64 ") arm64=1 ;;
    " ") ;;
    *) echo "usage: tools/setup.sh [--for-tests [--test-tools-later] | --arm64]" >&2; exit 2 ;;
esac


packages=(
    build-essential cmake pkg-config ccache dpkg-dev gpgv debian-archive-keyring
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev
    libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev libexpat1-dev
    libcli11-dev libsndfile1-dev libacl1-dev libattr1-dev lv2-dev
)
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth lintian
    clang clang-14 libclang-rt-14-dev llvm-14
    sordi lilv-utils jalv jackd2 libjack-jackd2-dev ardour debootstrap groff-base
    x11-utils lv2file lv2proc ecasound
    # setfacl and getfacl, for what a file replaced by the renderer keeps
    acl
    # suil embeds an X11 window in Qt 5 through this library, only a Recommends of libsuil
    libqt5x11extras5
    # Qtractor's plug-in scanner, which reads the .clap as Qtractor finds it
    qtractor
)
# The libraries the arm64 build links (the tests' ones included: the arm64 tests run under
# qemu-user-static); CLI11, header-only and architecture-free, serves both as it is.
arm64_libraries=(
    libc6-dev libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev
    libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev libexpat1-dev
    libsndfile1-dev libacl1-dev libattr1-dev lv2-dev libgtest-dev libgmock-dev libbenchmark-dev
)
[ "$for_tests" -eq 0 ] || packages+=("${test_packages[@]}")
if [ "$arm64" -eq 1 ]; then
    packages+=(g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static "${arm64_libraries[@]/%/:arm64}")
fi

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

if [ "$arm64" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "Adding arm64 as a foreign architecture (for the arm64 cross build)"
    as_root dpkg --add-architecture arm64
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# JUCE, and for the tests the VST3 SDK and its validator, from Debian's source packages.
# (--arm64 alone needs JUCE only, as the plain set-up does.)
if [ "$for_tests" -eq 1 ] && [ "$test_tools_later" -eq 0 ]; then
    "$here/../dependencies/fetch.sh" --for-tests
else
    "$here/../dependencies/fetch.sh"
fi
