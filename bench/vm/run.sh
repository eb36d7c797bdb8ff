#!/usr/bin/env bash
# One command: installs Lua 5.4, builds a Release tree in build-bench/ and
# prints the compiled ZOLT / assembly / Lua tables. Arguments go to vm_bench
# (--asm prints the compiler's assembly of bench.zss instead).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/deps.sh --bench
TV_BUILD_DIR=build-bench TV_BUILD_TYPE=Release bash tools/build.sh -DTAVRUNE_BENCH=ON -DTAVRUNE_TESTS=OFF
echo "cores: $(nproc); $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); load: $(cut -d' ' -f1-3 /proc/loadavg)"
build-bench/bench/vm/vm_bench "$@"
