#!/usr/bin/env bash
# Sets everything up and runs the test suite on a headless GL context (Mesa llvmpipe).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
cd "$BUILD_DIR"
ctest --output-on-failure -j 2 --timeout 900
