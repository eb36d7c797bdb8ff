#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
bash tools/build.sh "$@"
cd "${TV_BUILD_DIR:-build}"
ctest --output-on-failure -j"$(nproc)" --timeout 600
