#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: for now zoltc
# compiles the bundled sample script, stores its executable and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
bash tools/build.sh
cd data/bin
echo yes | ./zoltc scripts/sample.zss
