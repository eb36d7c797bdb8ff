#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the server, from
# its data directory, on the bundled content (data/serverscriptlist.txt,
# data/scripts/, data/maps/default.tvw). Type "quit" (or "exit") to stop it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
# The programs and the content only; the test command builds the tests.
TV_TARGETS="server client zoltc gendata genlevels assets" bash tools/build.sh
# Only the default build puts its programs into data/bin; any other build
# directory keeps them in its own bin/. Either is run from data/bin.
dir=${TV_BUILD_DIR:-build}
bin=$PWD/data/bin
[ "$(realpath -m "$dir")" = "$(realpath -m build)" ] || bin=$(realpath "$dir")/bin
cd data/bin
exec "$bin/server"
