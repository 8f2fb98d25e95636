#!/usr/bin/env bash
# Renders the demo with the built tool: the built-in performer through Vyr Petla into
# OUT/demo.mp4, plus a contact sheet OUT/demo_sheet.png. No footage needed.
# usage: scripts/demo.sh [BUILD_DIR (default build/)] [OUT_DIR (default out/)]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
OUT_DIR="${2:-$ROOT/out}"
TOOL="$BUILD_DIR/tools/vyr-render"
PLUGIN="$BUILD_DIR/VyrPetla.so"

for needed in "$TOOL" "$PLUGIN"; do
  if [[ ! -f "$needed" ]]; then
    echo "demo: $needed is missing; build first (scripts/setup.sh)" >&2
    exit 1
  fi
done
mkdir -p "$OUT_DIR"
"$TOOL" builtin:dancer "$OUT_DIR/demo.mp4" --plugin "$PLUGIN" --size 640x360 --fps 30 --duration 4 \
  --sheet "$OUT_DIR/demo_sheet.png"
echo "demo: wrote $OUT_DIR/demo.mp4 and $OUT_DIR/demo_sheet.png"
