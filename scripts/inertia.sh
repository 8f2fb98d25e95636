#!/usr/bin/env bash
# Renders the README's picture of the body physics: the built-in performer with Inertia
# at 0 (top row) and at 2 (bottom row), the same moments of one dance, left to right.
# usage: scripts/inertia.sh [BUILD_DIR (default build/)] [OUT_PNG (default docs/inertia.png)]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
OUT="${2:-$ROOT/docs/inertia.png}"
TOOL="$BUILD_DIR/tools/vyr-render"
command -v ffmpeg >/dev/null || { echo "inertia: needs the ffmpeg command (apt-get install ffmpeg)" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# The flowers stand still (no growth, no spin) so that only the body moves them.
for inertia in 0 2; do
  "$TOOL" builtin:dancer "$WORK/i${inertia}_%03d.png" --size 320x240 --scale fill --fps 30 --duration 2.4 \
    --param "Inertia=$inertia" --param "Petla Speed=0" --param "Spin=0" --param "Flower Size=0.05" --quiet
done
inputs=()
for inertia in 0 2; do
  for frame in 036 045 054 063 072; do inputs+=(-i "$WORK/i${inertia}_${frame}.png"); done
done
mkdir -p "$(dirname "$OUT")"
ffmpeg -loglevel error -y "${inputs[@]}" -filter_complex \
  "color=c=0x1c1c22:s=1600x480[bg];[0][1][2][3][4]hstack=5[top];[5][6][7][8][9]hstack=5[bottom];[top][bottom]vstack=2[fg];[bg][fg]overlay=format=auto" \
  -frames:v 1 "$OUT"
echo "inertia: wrote $OUT"
