#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan into ./build-sanitize and runs the
# suite there. Any undefined-behaviour report fails the run. Leak checking is off: Mesa
# keeps allocations of its own for the life of the process.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Packages (and the normal build) come from setup.sh; then the sanitized tree.
env -u BUILD_DIR bash "$ROOT/scripts/setup.sh"
BUILD_DIR="${SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_SANITIZE=ON \
  -DVYR_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
cd "$BUILD_DIR"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --output-on-failure -j 2 --timeout 900
