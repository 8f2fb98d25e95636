#!/usr/bin/env bash
# Long runs stay flat: resident memory after the first twentieth of a run stays within 1 % of
# what it was then, and the GL objects the process holds do not grow.
#
#   scripts/soak.sh [--short] [--only render|live|cycles] [BUILD_DIR]
#                                                   (BUILD_DIR defaults to ./build, built)
#
# Three runs:
#   vyr-render   20 minutes of builtin:dancer at 10 fps (12,000 frames), with keyframes (every
#                minute: density, flower size, palette, motion mode, debris material) and sound
#                mappings following a 20-minute song, written as WebM (VP9, Opus): its muxer
#                keeps no index that grows with every packet, as MP4's does (about 50 bytes a
#                packet, 3 MB over 20 minutes, by design)
#   vyr-live     20,000 frames of builtin:dancer on a private Xvfb display, with the same keys
#                and a sound mapping, and a script pressing a key every 37 frames (the
#                parameter list, moving through and stepping the parameters, the status line,
#                the key help, tap tempo, full screen)
#   cycles       the plugin instantiated, run one frame and released 1,000 times in the test
#                host (test_hostile --census)
# The tools are sampled at every twentieth of the run (for the render, every minute), the
# cycles after 50, 500 and 1,000. After the first twentieth (the warm-up) no sample's resident
# memory may be more than 1 % above that one's (memory given back is no fault), and the tools'
# live GL objects must never be more than then; the cycles must leave the census of GL names
# as they found it.
# Frames are SOAK_SIZE (default 96x54, the size that lets the whole soak run in about an hour
# of CPU on a CPU-only machine: llvmpipe's cost per frame here is mostly per pass, not per
# pixel, and what could grow per frame does not depend on the size).
# The tools run with libvyr_glcount.so preloaded (tests/soak/): it answers their GL lookups
# with wrappers that keep every object made and not yet deleted, and writes resident memory
# and those counts at the sampled frames. The census takes glIs* over the first 4096 names of
# every kind before and after the cycles.
# --short (in the test suite) runs 2 minutes of render at 10 fps, 1,200 live frames and 120
# cycles, judged after their first quarter.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SHORT=0
PARTS="render live cycles"
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --short) SHORT=1; shift ;;
    --only) PARTS="$2"; shift 2 ;;
    *) echo "usage: soak.sh [--short] [--only render|live|cycles] [BUILD_DIR]" >&2; exit 2 ;;
  esac
done
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
SIZE="${SOAK_SIZE:-96x54}"
TOLERANCE_PERCENT=1

# WARMUP: the samples are judged from the end of the first 1/WARMUP of the run on (the full
# run's first minute; the short run's first quarter, as its twentieth is a few seconds).
if ((SHORT)); then
  RENDER_SECONDS=120 RENDER_FPS=10 LIVE_FRAMES=1200 LIVE_FPS=30 CYCLES=120 WARMUP=4
else
  RENDER_SECONDS=1200 RENDER_FPS=10 LIVE_FRAMES=20000 LIVE_FPS=30 CYCLES=1000 WARMUP=20
fi

RENDER="$BUILD/tools/vyr-render"
LIVE="$BUILD/tools/vyr-live"
HOSTILE="$BUILD/tests/hostile/test_hostile"
COUNTER="$BUILD/tests/soak/libvyr_glcount.so"
PLUGIN="$BUILD/VyrPetla.so"
for f in "$RENDER" "$LIVE" "$HOSTILE" "$COUNTER" "$PLUGIN"; do
  [[ -e "$f" ]] || { echo "soak: $f is missing: build $BUILD first" >&2; exit 1; }
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/vyr-soak.XXXXXX")"
XVFB_PID=""
cleanup() {
  [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
trap "exit 130" INT
trap "exit 143" TERM

failed=0
fail() { echo "soak: FAIL $*" >&2; failed=1; }

# check NAME LOG TOTAL: the samples of one run (lines "frame N rss_kib R live L made M ...", the
# last at frame TOTAL) against the rule: every resident figure within TOLERANCE_PERCENT of the
# first sample's, and the live GL objects never more than then.
check() {
  local name="$1" log="$2" total="$3"
  local samples first=$((total / WARMUP))
  samples="$(grep '^frame ' "$log" || true)"
  if [[ -z "$samples" || "$(tail -1 <<<"$samples" | cut -d' ' -f2)" != "$total" ]]; then
    fail "$name: the run did not reach frame $total; its samples: ${samples:-none}"
    return
  fi
  echo "$samples" | sed "s/^/soak: $name /"
  local verdict
  verdict="$(awk -v first="$first" '
    $2 < first { next }
    !seen++ { rss0 = $4; live0 = $6 }
    { d = ($4 - rss0) * 100.0 / rss0; if (d > worst) worst = d
      if ($6 > live0) grew = grew " frame " $2 ": " $6 " live, " live0 " after the warm-up;" }
    END { printf "%.2f|%s", worst, grew }' <<<"$samples")"
  local worst="${verdict%%|*}" grew="${verdict#*|}"
  echo "soak: $name: resident memory grew at most $worst % over the sample at frame $first"
  awk -v w="$worst" -v t="$TOLERANCE_PERCENT" 'BEGIN { exit !(w > t) }' &&
    fail "$name: resident memory grew $worst % (more than $TOLERANCE_PERCENT %)"
  [[ -z "$grew" ]] || fail "$name: GL objects grew:$grew"
}

# The frames at every twentieth of N, comma-separated.
twentieths() { seq -s, "$(($1 / 20))" "$(($1 / 20))" "$1"; }

# ---- what both tools follow ----
prepare() {
  # A song: a low thump on every beat at 120 BPM over a quiet tone.
  nice ffmpeg -v error -f lavfi \
    -i "aevalsrc='0.7*sin(2*PI*70*t)*exp(-18*mod(t,0.5))+0.08*sin(2*PI*440*t)':s=22050:d=$RENDER_SECONDS" \
    "$WORK/song.wav"
  # Keyframes over the run. The first twentieth, the warm-up, visits every palette and each
  # debris material used with both motion modes, so every program, target and driver shader
  # variant they need exists before the first sample judged (a combination first met later
  # costs the driver a variant once: up to a megabyte, seen as a step); then, between the
  # samples, density and flower size go back and forth and the palette, the motion mode and
  # the material switch.
  write_keys "$RENDER_SECONDS" "$WORK/keys.txt"
  write_keys "$((LIVE_FRAMES / LIVE_FPS))" "$WORK/live-keys.txt"
}

# write_keys SECONDS FILE
write_keys() {
  awk -v len="$1" 'BEGIN {
    w = len / 20
    # Every material with both motion modes, each on a palette of its own, then both ends of
    # density and flower size.
    print "0 Debris 0.6"
    for (k = 0; k < 6; ++k) {
      printf "%.2f Material %d\n", w * k / 8, (k % 3 == 0 ? 9 : (k % 3 == 1 ? 5 : 0))
      printf "%.2f \"Motion Mode\" %d\n", w * k / 8, (k < 3 ? 1 : 0)
      printf "%.2f Palette %d\n", w * k / 8, k
    }
    printf "%.2f Density 0.3\n%.2f \"Flower Size\" 0.04\n", w * 6 / 8, w * 6 / 8
    printf "%.2f Density 0.9\n%.2f \"Flower Size\" 0.12\n", w * 7 / 8, w * 7 / 8
    for (i = 1; i < 20; ++i) {
      t = w * (i + 0.5)
      printf "%.2f Density %.2f\n", t, (i % 2 ? 0.9 : 0.3)
      printf "%.2f \"Flower Size\" %.3f\n", t, (i % 3 ? 0.12 : 0.04)
      printf "%.2f Palette %d\n", t, i % 6
      printf "%.2f \"Motion Mode\" %d\n", t, i % 2
      printf "%.2f Material %d\n", t, (i % 3 == 0 ? 0 : (i % 3 == 1 ? 9 : 5))
    } }' | sort -g -s -k1,1 >"$2"
}

# ---- vyr-render ----
run_render() {
  render_frames=$((RENDER_SECONDS * RENDER_FPS))
  echo "soak: vyr-render: ${RENDER_SECONDS} s of builtin:dancer at $SIZE, $RENDER_FPS fps ($render_frames frames)"
  start=$(date +%s)
  if ! LD_PRELOAD="$COUNTER" VYR_SOAK_LOG="$WORK/render.log" \
      VYR_SOAK_AT="$(twentieths "$render_frames")" \
      nice "$RENDER" builtin:dancer "$WORK/render.webm" --plugin "$PLUGIN" --size "$SIZE" --fps "$RENDER_FPS" \
      --duration "$RENDER_SECONDS" --audio "$WORK/song.wav" --keys "$WORK/keys.txt" \
      --param "Petla Speed=low:0.2..1.5" --param "Spin=beat:0.3..1" --param "Body Tint=level:0.2..0.8" --quiet \
      2>"$WORK/render.err"; then
    fail "vyr-render stopped: $(tail -3 "$WORK/render.err")"
  fi
  echo "soak: vyr-render took $(($(date +%s) - start)) s"
  check vyr-render "$WORK/render.log" "$render_frames"
  grep '^exit ' "$WORK/render.log" | sed 's/^/soak: vyr-render at /' || true
}

# ---- vyr-live ----
run_live() {
  exec 5>"$WORK/display"
  Xvfb -displayfd 5 -screen 0 640x480x24 -nolisten tcp 2>/dev/null &
  XVFB_PID=$!
  exec 5>&-
  for _ in $(seq 100); do [[ -s "$WORK/display" ]] && break; sleep 0.1; done
  [[ -s "$WORK/display" ]] || { fail "Xvfb did not start"; exit 1; }
  DISPLAY=":$(head -1 "$WORK/display")"
  # One round of keys every twentieth of the run, leaving everything as it found it (the list,
  # the status line, the help, full screen, the values stepped), so every sample finds the
  # window in the same state: a full-screen window's larger buffers are not a leak.
  KEYS=(Tab Down Right Left Down Right Left Up Up S H F T T F H S Tab)
  round=$((LIVE_FRAMES / 20)) spacing=$((LIVE_FRAMES / 20 / (${#KEYS[@]} + 1)))
  for ((frame = 0; frame + round <= LIVE_FRAMES; frame += round)); do
    for i in "${!KEYS[@]}"; do echo "$((frame + (i + 1) * spacing)) ${KEYS[i]}"; done
  done >"$WORK/live-script.txt"
  echo "soak: vyr-live: $LIVE_FRAMES frames ($LIVE_FPS fps, fixed steps) of builtin:dancer at $SIZE on Xvfb $DISPLAY, $(wc -l <"$WORK/live-script.txt") key presses"
  start=$(date +%s)
  if ! DISPLAY="$DISPLAY" LD_PRELOAD="$COUNTER" VYR_SOAK_LOG="$WORK/live.log" \
      VYR_SOAK_AT="$(twentieths "$LIVE_FRAMES")" \
      nice "$LIVE" builtin:dancer --plugin "$PLUGIN" --size "$SIZE" --step --fps "$LIVE_FPS" --frames "$LIVE_FRAMES" \
      --script "$WORK/live-script.txt" --keys "$WORK/live-keys.txt" --param "Body Tint=level:0.2..0.8" \
      --audio "$WORK/song.wav" --mute --quiet 2>"$WORK/live.err"; then
    fail "vyr-live stopped: $(tail -3 "$WORK/live.err")"
  fi
  echo "soak: vyr-live took $(($(date +%s) - start)) s"
  check vyr-live "$WORK/live.log" "$LIVE_FRAMES"
  grep '^exit ' "$WORK/live.log" | sed 's/^/soak: vyr-live at /' || true
}

# ---- instantiate and release ----
run_cycles() {
  echo "soak: $CYCLES instantiate/release cycles in the test host"
  start=$(date +%s)
  if ! nice "$HOSTILE" --census "$CYCLES" >"$WORK/cycles.out" 2>&1; then
    fail "cycles: $(grep -v '^census\|^resident\|^cycles' "$WORK/cycles.out" | tail -3)"
  fi
  echo "soak: the cycles took $(($(date +%s) - start)) s"
  sed 's/^/soak: cycles: /' "$WORK/cycles.out"
  # The census compares names; here the three resident samples go through the same check.
  awk '/^resident KiB at cycles/ { gsub(":", ""); for (i = 0; i < 3; ++i) printf "frame %s rss_kib %s live 0\n", $(5 + i), $(8 + i) }' \
    "$WORK/cycles.out" >"$WORK/cycles.log"
  check cycles "$WORK/cycles.log" "$CYCLES"
}

prepare
for part in $PARTS; do
  case "$part" in
    render | live | cycles) "run_$part" ;;
    *) echo "soak: no part named $part" >&2; exit 2 ;;
  esac
done

if ((failed)); then
  echo "soak: FAILED" >&2
  exit 1
fi
echo "soak: flat"
