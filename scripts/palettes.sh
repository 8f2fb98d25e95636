#!/usr/bin/env bash
# Renders the README's picture: the built-in performer in each of the six palettes, one
# frame each at the same moment, tiled 3 × 2 over a dark background.
# usage: scripts/palettes.sh [BUILD_DIR (default build/)] [OUT_PNG (default docs/palettes.png)]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
OUT="${2:-$ROOT/docs/palettes.png}"
TOOL="$BUILD_DIR/tools/vyr-render"
command -v ffmpeg >/dev/null || { echo "palettes: needs the ffmpeg command (apt-get install ffmpeg)" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
inputs=()
for palette in Garden Candy Sunset Pastel Ivory Neon; do
  "$TOOL" builtin:dancer "$WORK/$palette.png" --size 384x384 --scale fill --start 2.3 --frames 1 \
    --param "Palette=$palette" --param "Flower Size=0.05" --quiet
  inputs+=(-i "$WORK/$palette.png")
done
mkdir -p "$(dirname "$OUT")"
ffmpeg -loglevel error -y "${inputs[@]}" -filter_complex \
  "color=c=0x1c1c22:s=1152x768[bg];[0][1][2]hstack=3[top];[3][4][5]hstack=3[bottom];[top][bottom]vstack=2[fg];[bg][fg]overlay=format=auto" \
  -frames:v 1 "$OUT"
echo "palettes: wrote $OUT"
