#!/usr/bin/env bash
# Builds VyrPetla.dll and the Windows test host, then runs the host under Wine: on an X
# server of its own (Xvfb on a free display; Wine's WGL maps to GLX, which Mesa's llvmpipe
# serves) with a private, throw-away Wine prefix. Stops what it started. Prints the time of
# each step; exits with the host's status.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
started=$SECONDS
source "$ROOT/scripts/build-windows.sh"
echo "windows: build $((SECONDS - started)) s"

step=$SECONDS
ensure_packages wine64 xvfb libgl1 libgl1-mesa-dri
echo "windows: wine and xvfb ready $((SECONDS - step)) s"
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64

xvfb_pid=""
prefix="$(mktemp -d "${TMPDIR:-/tmp}/vyr-wine.XXXXXX")"
cleanup() {
  WINEPREFIX="$prefix" "$WINESERVER" -k >/dev/null 2>&1 || true
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$prefix"
}
trap cleanup EXIT

# A display nobody uses: no socket and no lock file, and Xvfb must come up on it (another
# job may take the same number at the same moment; then try the next one).
for display in $(seq 90 189); do
  [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]] && continue
  Xvfb ":$display" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [[ -S /tmp/.X11-unix/X$display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -S /tmp/.X11-unix/X$display ]] && kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
if [[ -z "$xvfb_pid" ]]; then
  echo "windows: no free X display for Xvfb" >&2
  exit 1
fi

export DISPLAY=":$display" WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono, Gecko or menu entries: the prefix only has to load our DLL.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
step=$SECONDS
timeout 300 "$WINE" wineboot --init >/dev/null 2>&1
"$WINESERVER" -w
echo "windows: wine prefix $((SECONDS - step)) s"

step=$SECONDS
status=0
timeout 600 "$WINE" "$WINDOWS_BUILD_DIR/vyr_windows_host.exe" >"$prefix/host.log" 2>&1 || status=$?
echo "windows: test host $((SECONDS - step)) s; whole Windows step $((SECONDS - started)) s"
# The host's report last, so its "N passed, M failed" closes the output.
cat "$prefix/host.log"
exit $status
