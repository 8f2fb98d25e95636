#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root) when it is missing, then configures
# and builds everything into ./build. Sourced by run.sh and test.sh.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

PACKAGES=(
  build-essential cmake ninja-build pkg-config binutils
  python3-glad libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev glslang-tools ffmpeg
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavfilter-dev libavutil-dev
  libavdevice-dev libsdl2-dev libimgui-dev librtmidi-dev libx11-dev liblo-dev libasound2-dev xvfb man-db
)

source "$ROOT/scripts/packages.sh"
ensure_packages "${PACKAGES[@]}"

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
