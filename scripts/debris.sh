#!/usr/bin/env bash
# Renders the README's debris picture: the built-in performer throwing three materials,
# side by side, each the last frame of a short render so the pieces have had time to fly.
# usage: scripts/debris.sh [BUILD_DIR (default build/)] [OUT_PNG (default docs/debris.png)]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
OUT="${2:-$ROOT/docs/debris.png}"
TOOL="$BUILD_DIR/tools/vyr-render"
command -v ffmpeg >/dev/null || { echo "debris: needs the ffmpeg command (apt-get install ffmpeg)" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
inputs=()
for material in "Leaf Paper" Sparks Water; do
  name="${material// /_}"
  "$TOOL" builtin:dancer "$WORK/${name}_%02d.png" --size 320x320 --scale fill --start 1.6 --frames 24 \
    --param "Material=$material" --param "Debris=1" --param "Flower Size=0.05" --quiet
  inputs+=(-i "$WORK/${name}_24.png")
done
mkdir -p "$(dirname "$OUT")"
ffmpeg -loglevel error -y "${inputs[@]}" -filter_complex \
  "color=c=0x1c1c22:s=960x320[bg];[0][1][2]hstack=3[fg];[bg][fg]overlay=format=auto" -frames:v 1 "$OUT"
echo "debris: wrote $OUT"
