#!/usr/bin/env bash
# Configures and builds into build/ (or $TV_BUILD_DIR). Extra arguments go
# to cmake's configure step; $TV_TARGETS, when set, names the targets to
# build instead of all of them. The build also copies the client's font and
# generates its pictures, sounds and music into data/ (the target "assets").
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${TV_BUILD_DIR:-build}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=${TV_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
targets=()
for t in ${TV_TARGETS:-}; do
  targets+=(--target "$t")
done
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
