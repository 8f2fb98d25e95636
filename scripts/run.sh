#!/usr/bin/env bash
# Sets everything up and runs the main job: renders the demo through the plugin into out/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
if [[ -x "$ROOT/scripts/demo.sh" || -f "$ROOT/scripts/demo.sh" ]]; then
  exec bash "$ROOT/scripts/demo.sh" "$BUILD_DIR" "$ROOT/out"
fi
echo "run: no demo renderer yet" >&2
exit 1
