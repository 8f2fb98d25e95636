#!/usr/bin/env bash
# Renders the picture the plugin hands a host for its effect browser (code 42): the
# built-in performer through the effect, 192 × 108 over a dark background. The build
# embeds the committed file into the plugin, so run this again when the look changes.
# usage: scripts/thumbnail.sh [BUILD_DIR (default build/)] [OUT_PNG (default host/thumbnail.png)]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
OUT="${2:-$ROOT/host/thumbnail.png}"
TOOL="$BUILD_DIR/tools/vyr-render"
command -v ffmpeg >/dev/null || { echo "thumbnail: needs the ffmpeg command (apt-get install ffmpeg)" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# Drawn larger and scaled down, so petals a pixel or two wide stay smooth; cut to the
# middle of the picture, where the performer dances.
"$TOOL" builtin:dancer "$WORK/frame.png" --size 640x360 --start 2.3 --frames 1 \
  --param "Flower Size=0.07" --param Palette=Candy --quiet
# Opaque RGBA: a browser shows it over whatever its own background is.
ffmpeg -loglevel error -y -f lavfi -i "color=c=0x1c1c22:s=192x108" -i "$WORK/frame.png" -filter_complex \
  "[1]crop=576:324:58:28,scale=192:108:flags=area[fg];[0][fg]overlay=format=auto,format=rgba" -frames:v 1 "$OUT"
echo "thumbnail: wrote $OUT"
