#!/usr/bin/env bash
# Sets up the machine, builds the plug-in in Release and installs the VST3 bundle into
# ~/.vst3, where Linux DAWs look for VST3 plug-ins.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset plugin --parallel "$(nproc)"

bundle="build/OsmiraReverseEffect_artefacts/Release/VST3/Osmira Reverse Effect.vst3"
destination="$HOME/.vst3"
mkdir -p "$destination"
rm -rf "$destination/Osmira Reverse Effect.vst3"
cp -R "$bundle" "$destination/"
echo "Installed: $destination/Osmira Reverse Effect.vst3"
