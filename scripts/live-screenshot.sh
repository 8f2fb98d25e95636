#!/usr/bin/env bash
# Makes the README's picture of vyr-live: the window itself under Xvfb at its default size, the
# built-in performer following a drum loop (FFmpeg's aevalsrc, given with --audio and muted),
# the parameter list open, scrolled to Material and stepped on to Sparks with the arrow keys,
# stored as preset 1, and the status line with its meters and lamps.
# usage: scripts/live-screenshot.sh [BUILD_DIR (default build/)] [OUT_PNG (default docs/live.png)]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
OUT="${2:-$ROOT/docs/live.png}"
command -v Xvfb >/dev/null || { echo "live-screenshot: needs Xvfb (apt-get install xvfb)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "live-screenshot: needs the ffmpeg command (apt-get install ffmpeg)" >&2; exit 1; }

WORK="$(mktemp -d)"
exec 3<> "$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
XVFB=$!
trap 'kill $XVFB 2>/dev/null; rm -rf "$WORK"' EXIT
for _ in $(seq 50); do [[ -s "$WORK/display" ]] && break; sleep 0.1; done
DISPLAY=":$(head -n1 "$WORK/display")"
export DISPLAY

# A kick on every beat at 120 BPM (the bar's first louder), a hi-hat between, as in music.sh.
T="mod(t,0.5)"
KICK="0.55*(1+0.6*lt(mod(t,2),0.5))*sin(2*PI*(50*$T+3.333*(1-exp(-30*$T))))*exp(-12*$T)"
HAT="0.2*(2*random(0)-1)*exp(-50*mod(t+0.25,0.5))"
ffmpeg -loglevel error -y -f lavfi -i "aevalsrc='$KICK+$HAT':s=48000:d=8" "$WORK/loop.wav"

printf '0 Tab\n' > "$WORK/keys.txt"
for frame in $(seq 4 12); do printf '%d Right\n' "$frame" >> "$WORK/keys.txt"; done
printf '14 Shift+1\n' >> "$WORK/keys.txt"
mkdir -p "$(dirname "$OUT")"
# Frame 115 falls on a downbeat of the grid the sound's tempo follower has found by then (a
# little ahead of the loop's third bar), so the beat lamp is lit red.
"$BUILD_DIR/tools/vyr-live" builtin:dancer --size 640x360 --select Material --audio "$WORK/loop.wav" --mute \
  --preset-dir "$WORK/presets" --step --frames 116 --script "$WORK/keys.txt" --screenshot "$OUT" --quiet
echo "live-screenshot: wrote $OUT"
