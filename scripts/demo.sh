#!/usr/bin/env bash
# Renders the demo with the built tool: the built-in performer through Vyr Petla into
# OUT/demo.mp4, plus a contact sheet OUT/demo_sheet.png and a small animated picture
# OUT/demo.webp (the one in the README). No footage needed.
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
# Smaller and at half the rate, so the picture stays under a megabyte for a README or a chat.
"$TOOL" builtin:dancer "$OUT_DIR/demo.webp" --plugin "$PLUGIN" --size 480x270 --fps 15 --duration 4
echo "demo: wrote $OUT_DIR/demo.mp4, $OUT_DIR/demo.webp and $OUT_DIR/demo_sheet.png"
