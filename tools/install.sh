#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Sets up the machine, builds the plug-in and the renderer in Release (nothing of the tests),
# installs the VST3 bundle into ~/.vst3 (where Linux DAWs look for VST3 plug-ins) and renders
# the demo loop through the installed bundle: build/demo-reversed.flac and its picture
# build/demo-reversed.png.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/setup.sh
cmake --preset install >/dev/null
cmake --build --preset install --parallel "$(nproc)"

bundle="build/OsmiraReverseEffect_artefacts/Release/VST3/Osmira Reverse Effect.vst3"
destination="$HOME/.vst3"
mkdir -p "$destination"
rm -rf "$destination/Osmira Reverse Effect.vst3"
cp -R "$bundle" "$destination/"
echo "Installed: $destination/Osmira Reverse Effect.vst3"

build/tools/osmira-render --plugin "$destination/Osmira Reverse Effect.vst3" \
    --set timeBpm="1/4" --plot build/demo-reversed.png examples/demo.flac build/demo-reversed.flac
echo "Rendered the demo: build/demo-reversed.flac (picture: build/demo-reversed.png)"
