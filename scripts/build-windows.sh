#!/usr/bin/env bash
# Cross-builds the Windows plugin, build-windows/VyrPetla.dll (Release, 64-bit), and the
# Windows test host with MinGW-w64, installing the toolchain when it is missing. Then checks
# that the DLL exports exactly plugMain and SetLogCallback and imports only system DLLs.
# Sourced by test-windows.sh; run on its own it just builds and checks.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
WINDOWS_BUILD_DIR="${WINDOWS_BUILD_DIR:-$ROOT/build-windows}"
MINGW=x86_64-w64-mingw32

source "$ROOT/scripts/packages.sh"
ensure_packages cmake ninja-build g++-mingw-w64-x86-64-posix python3-glad

cmake -S "$ROOT" -B "$WINDOWS_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$WINDOWS_BUILD_DIR" -j "$(nproc)"

source "$ROOT/scripts/check-dll.sh"
check_module "$WINDOWS_BUILD_DIR/VyrPetla.dll" "SetLogCallback plugMain"
