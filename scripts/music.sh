#!/usr/bin/env bash
# Renders the README's music picture: a two-bar drum loop made by FFmpeg's aevalsrc (a kick on
# every beat at 120 BPM, the bar's first louder, a hi-hat between), the built-in performer with
# Flower Size following the low band and Spin the high band, as an animated WebP with the
# loop's waveform drawn under it by FFmpeg's showwavespic and a line running along it.
# usage: scripts/music.sh [BUILD_DIR (default build/)] [OUT_WEBP (default docs/music.webp)]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
OUT="${2:-$ROOT/docs/music.webp}"
TOOL="$BUILD_DIR/tools/vyr-render"
command -v ffmpeg >/dev/null || { echo "music: needs the ffmpeg command (apt-get install ffmpeg)" >&2; exit 1; }
[[ -x "$TOOL" ]] || { echo "music: $TOOL is missing; build first (scripts/setup.sh)" >&2; exit 1; }

SECONDS_LONG=4
FPS=15
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# T is the time since the last beat; the kick's pitch falls from 150 to 50 Hz as it dies away.
T="mod(t,0.5)"
KICK="0.55*(1+0.6*lt(mod(t,2),0.5))*sin(2*PI*(50*$T+3.333*(1-exp(-30*$T))))*exp(-12*$T)"
HAT="0.2*(2*random(0)-1)*exp(-50*mod(t+0.25,0.5))"
ffmpeg -loglevel error -y -f lavfi -i "aevalsrc='$KICK+$HAT':s=48000:d=$SECONDS_LONG" "$WORK/loop.wav"

"$TOOL" builtin:dancer "$WORK/music.mp4" --size 480x270 --fps "$FPS" --duration "$SECONDS_LONG" \
  --audio "$WORK/loop.wav" --param "Flower Size=low:0.05..0.16" --param "Spin=high:0.3..1.5" --quiet

mkdir -p "$(dirname "$OUT")"
ffmpeg -loglevel error -y -i "$WORK/music.mp4" \
  -f lavfi -i "color=c=0x1c1c22:s=480x56:r=$FPS" -f lavfi -i "color=c=white:s=2x56:r=$FPS" -filter_complex \
  "[0:a]showwavespic=s=480x56:colors=0xf2a0c0,format=rgba,loop=loop=-1:size=1,fps=$FPS,setpts=N/$FPS/TB[wave];
   [1:v][wave]overlay=shortest=1[strip];
   [strip][2:v]overlay=x='W*t/$SECONDS_LONG':y=0:shortest=1,trim=end_frame=$((SECONDS_LONG * FPS))[track];
   [0:v]format=rgba[picture];[picture][track]vstack=2" \
  -loop 0 -quality 70 -compression_level 6 "$OUT"
echo "music: wrote $OUT"
