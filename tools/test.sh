#!/usr/bin/env bash
# Sets up the machine, builds the plug-in with its tests and runs every test: the processor
# tests, the tests that load the built bundle as a host does, and Steinberg's validator.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset all --parallel "$(nproc)"
ctest --preset all --parallel "$(nproc)"
