#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: for now zoltc
# compiles the bundled sample script, stores its executable and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
bash tools/build.sh
# Only the default build puts its programs into data/bin; any other build
# directory keeps them in its own bin/. Either is run from data/bin.
dir=${TV_BUILD_DIR:-build}
bin=$PWD/data/bin
[ "$(realpath -m "$dir")" = "$(realpath -m build)" ] || bin=$(realpath "$dir")/bin
cd data/bin
echo yes | "$bin/zoltc" scripts/sample.zss
