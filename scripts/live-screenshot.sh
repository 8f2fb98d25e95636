#!/usr/bin/env bash
# Makes the README's picture of vyr-live: the window itself under Xvfb at its default size, the
# built-in performer with the parameter list open, scrolled to Material and stepped on to Sparks
# with the arrow keys.
# usage: scripts/live-screenshot.sh [BUILD_DIR (default build/)] [OUT_PNG (default docs/live.png)]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
OUT="${2:-$ROOT/docs/live.png}"
command -v Xvfb >/dev/null || { echo "live-screenshot: needs Xvfb (apt-get install xvfb)" >&2; exit 1; }

WORK="$(mktemp -d)"
exec 3<> "$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
XVFB=$!
trap 'kill $XVFB 2>/dev/null; rm -rf "$WORK"' EXIT
for _ in $(seq 50); do [[ -s "$WORK/display" ]] && break; sleep 0.1; done
DISPLAY=":$(head -n1 "$WORK/display")"
export DISPLAY

printf '0 Tab\n' > "$WORK/keys.txt"
for frame in $(seq 4 12); do printf '%d Right\n' "$frame" >> "$WORK/keys.txt"; done
mkdir -p "$(dirname "$OUT")"
"$BUILD_DIR/tools/vyr-live" builtin:dancer --size 640x360 --select Material \
  --step --frames 69 --script "$WORK/keys.txt" --screenshot "$OUT"
echo "live-screenshot: wrote $OUT"
