#!/usr/bin/env bash
# Installs what is missing, builds both presets from nothing, checks the sources
# with clang-format and clang-tidy, and runs every test under Xvfb and Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
rm -rf build/i686 build/x64
scripts/build.sh i686 x64
scripts/lint.sh build/x64
scripts/with-display.sh ctest --preset x64 "$@"
