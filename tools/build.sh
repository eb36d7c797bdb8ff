#!/usr/bin/env bash
# Configures and builds into build/ (or $TV_BUILD_DIR). Extra arguments go
# to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${TV_BUILD_DIR:-build}
# The client's font "./cour.ttf" in the data directory: Debian's fixed-pitch
# DejaVu face (fonts-dejavu-core), copied once.
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
if [ ! -e data/cour.ttf ] && [ -e "$font" ]; then
  cp "$font" data/cour.ttf
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=${TV_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
# The client's pictures, sounds and music: drawn and synthesised into the
# data directory when missing, or when the generator's recipes changed.
gen=data/bin/genassets
[ "$(realpath -m "$dir")" = "$(realpath -m build)" ] || gen="$dir/bin/genassets"
if [ -x "$gen" ]; then
  # A sanitizer build's generator keeps SDL_ttf's fonts to the end: no
  # leak report for a tool run.
  ASAN_OPTIONS=detect_leaks=0 "$gen" data
fi
