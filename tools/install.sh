#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Sets up the machine, builds the plug-in and the renderer in Release (nothing of the tests),
# installs the VST3 bundle into ~/.vst3, the LV2 bundle into ~/.lv2 and the CLAP into ~/.clap
# (where Linux hosts look for each format in the user's home) and renders the demo loop
# through the installed VST3: build/demo-reversed.flac and its picture build/demo-reversed.png.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# JUCE builds its juceaide tool in a nested build while configuring: on every core too.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

tools/setup.sh
cmake --preset install >/dev/null
cmake --build --preset install --parallel "$(nproc)"

# Each bundle replaces an earlier copy of itself, whole.
install_bundle() {
    local format=$1 destination=$2 name=$3
    mkdir -p "$destination"
    rm -rf "${destination:?}/$name"
    cp -R "build/OsmiraReverseEffect_artefacts/Release/$format/$name" "$destination/"
    echo "Installed the $format: $destination/$name"
}
install_bundle VST3 "$HOME/.vst3" "Osmira Reverse Effect.vst3"
install_bundle LV2 "$HOME/.lv2" "Osmira Reverse Effect.lv2"
install_bundle CLAP "$HOME/.clap" "Osmira Reverse Effect.clap"

build/tools/osmira-render --plugin "$HOME/.vst3/Osmira Reverse Effect.vst3" \
    --set timeBpm="1/4" --plot build/demo-reversed.png examples/demo.flac build/demo-reversed.flac
echo "Rendered the demo: build/demo-reversed.flac (picture: build/demo-reversed.png)"
