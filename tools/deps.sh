#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need,
# only when one of them is missing. Safe to run repeatedly.
set -euo pipefail

pkgs=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsdl1.2-dev libsdl-net1.2-dev libsdl-image1.2-dev libsdl-ttf2.0-dev
  libsdl-mixer1.2-dev libsdl-gfx1.2-dev
  libgl-dev libglu1-mesa-dev libx11-dev xvfb xclip xdotool fonts-dejavu-core
  python3 iproute2
  libpng-dev libjpeg-dev libvorbis-dev lame espeak-ng
)
if [ "${1:-}" = "--bench" ]; then
  pkgs+=(lua5.4 liblua5.4-dev luajit)
fi
if [ "${1:-}" = "--fuzz" ]; then
  pkgs+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${pkgs[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing+=("$p") ;;
  esac
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages and not root; install them with apt-get as root." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
