#!/usr/bin/env bash
# One command: installs Lua 5.4, builds a Release tree in build-bench/ and
# prints the ZOLT / Lua table.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/deps.sh --bench
TV_BUILD_DIR=build-bench TV_BUILD_TYPE=Release bash tools/build.sh -DTAVRUNE_BENCH=ON -DTAVRUNE_TESTS=OFF
echo "cores: $(nproc)"
build-bench/bench/vm/vm_bench
