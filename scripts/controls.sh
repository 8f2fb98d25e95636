#!/usr/bin/env bash
# Renders the pictures of docs/controls.md: for every control a strip of a few of its values
# side by side on the built-in performer, each tile labelled with its value. Controls about
# time are short looping animations; the rest are stills, the last frame of a short run so
# the effect's memories (stabilisers, motion trails, spring, debris) have settled.
# usage: scripts/controls.sh [BUILD_DIR (default build/)] [OUT_DIR (default docs/controls)] [NAME...]
#   NAME: render only these pictures (e.g. spin flower-size); all of them by default.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
OUT="${2:-$ROOT/docs/controls}"
shift $(($# < 2 ? $# : 2))
ONLY=" $* "
TOOL="$BUILD_DIR/tools/vyr-render"
source "$ROOT/scripts/packages.sh"
ensure_packages ffmpeg fonts-dejavu-core
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[[ -x "$TOOL" ]] || { echo "controls: no $TOOL; build first (scripts/setup.sh)" >&2; exit 1; }

# Tiles are small on purpose: llvmpipe draws on the CPU, and the set must stay light.
TILE_W=150
TILE_H=180
BACKGROUND=0x1c1c22
STILL_FPS=24
ANIM_FPS=12

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"

labels=()
tile_args=()
# tile LABEL [vyr-render arguments...]: one more value of the strip being described.
tile() {
  labels+=("$1")
  shift
  local IFS=$'\x1f'
  tile_args+=("$*")
}

# vyr-render filters footage only, so the tiles that change the input (--vf) read the
# performer from a clip of it rendered first: the effect with no flowers, no tint and no
# smoothing gives the keyed performer back as it is.
CLIP="$WORK/performer.mov"
make_clip() {
  [[ -f "$CLIP" ]] || "$TOOL" builtin:dancer "$CLIP" --codec png --size "${TILE_W}x${TILE_H}" --scale fill \
    --fps "$STILL_FPS" --duration 4.5 --param "Density=0" --param "Body Tint=0" --param "Edge Smooth=0" --quiet
}
# The keyed performer's picture with no alpha at all (black around it): what a camera
# without a keyer gives.
UNKEYED=(--vf "format=rgb24")
# A flickering key: every frame each pixel of the performer's alpha loses a random share of
# up to a half, as a noisy keyer's edge does.
FLICKER=(--vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='alpha(X,Y)*(1-0.5*random(1))'")

# render_tiles DIR FPS START FRAMES ZOOM: renders every tile of the strip into DIR/tI_%03d.png.
# ZOOM 2 renders at twice the tile size, so that cropping the middle shows pixels closely.
render_tiles() {
  local dir="$1" fps="$2" start="$3" frames="$4" zoom="$5" i args input
  mkdir -p "$dir"
  for i in "${!labels[@]}"; do
    IFS=$'\x1f' read -r -a args <<<"${tile_args[$i]}"
    input=builtin:dancer
    if [[ " ${args[*]} " == *" --vf "* ]]; then
      make_clip
      input="$CLIP"
    fi
    "$TOOL" "$input" "$dir/t${i}_%03d.png" --size "$((TILE_W * zoom))x$((TILE_H * zoom))" --scale fill \
      --fps "$fps" --start "$start" --frames "$frames" "${args[@]}" --quiet
  done
}

# compose NAME KIND FPS FRAMES ZOOM: the tiles side by side over the background, each with its
# label, as NAME.webp (one picture, or KIND=anim a looping animation of all frames).
compose() {
  local name="$1" kind="$2" fps="$3" frames="$4" zoom="$5" dir="$WORK/$1" i inputs=() graph="" stack=""
  local crop=""
  ((zoom > 1)) && crop="crop=$TILE_W:$TILE_H,"
  for i in "${!labels[@]}"; do
    if [[ $kind == still ]]; then
      inputs+=(-i "$dir/t${i}_$(printf %03d "$frames").png")
    else
      inputs+=(-framerate "$fps" -i "$dir/t${i}_%03d.png")
    fi
    graph+="color=c=$BACKGROUND:s=${TILE_W}x${TILE_H}:r=$fps[bg$i];[$i]${crop}null[fg$i];"
    graph+="[bg$i][fg$i]overlay=format=auto:shortest=1,"
    graph+="drawtext=fontfile=$FONT:expansion=none:text='${labels[$i]}':fontsize=13:fontcolor=white:"
    graph+="box=1:boxcolor=black@0.45:boxborderw=3:x=(w-tw)/2:y=h-th-7[v$i];"
    stack+="[v$i]"
  done
  # No alpha left to keep: the tiles lie on the background.
  graph+="${stack}hstack=inputs=${#labels[@]},format=yuv420p"
  if [[ $kind == still ]]; then
    ffmpeg -loglevel error -y "${inputs[@]}" -filter_complex "$graph" -frames:v 1 \
      -c:v libwebp -quality 80 "$OUT/$name.webp"
  else
    ffmpeg -loglevel error -y "${inputs[@]}" -filter_complex "$graph" -frames:v "$frames" \
      -c:v libwebp_anim -quality 50 -loop 0 "$OUT/$name.webp"
  fi
}

# strip NAME KIND FPS START FRAMES ZOOM: renders the strip described by the tile calls since
# the last strip (when NAME is asked for) and starts a new one.
strip() {
  local name="$1" kind="$2" fps="$3" start="$4" frames="$5" zoom="$6"
  if [[ "$ONLY" == "  " || "$ONLY" == *" $name "* ]]; then
    local began=$SECONDS
    render_tiles "$WORK/$name" "$fps" "$start" "$frames" "$zoom"
    compose "$name" "$kind" "$fps" "$frames" "$zoom"
    rm -rf "${WORK:?}/$name"
    echo "controls: $name.webp $(($(stat -c %s "$OUT/$name.webp") / 1024)) KB, $((SECONDS - began)) s"
  fi
  labels=()
  tile_args=()
}
# still NAME [START [FRAMES [ZOOM]]]: the last of FRAMES frames from START seconds on.
# anim NAME [START [SECONDS]]: a loop of SECONDS from START.
still() { strip "$1" still "$STILL_FPS" "${2:-1.5}" "${3:-12}" "${4:-1}"; }
anim() { strip "$1" anim "$ANIM_FPS" "${2:-1.0}" "$(awk "BEGIN { print int($ANIM_FPS * ${3:-2}) }")" 1; }

# ---- the effect's own controls ----
for palette in Garden Candy Sunset Pastel Ivory Neon; do tile "$palette" --param "Palette=$palette"; done
still palette
for size in 0.03 0.06 0.12 0.2; do tile "$size" --param "Flower Size=$size"; done
still flower-size
for density in 0.1 0.4 0.9 1; do tile "$density" --param "Density=$density"; done
still density
for speed in 0 0.4 1.5 3; do tile "$speed" --param "Petla Speed=$speed"; done
anim petla-speed 1.0 3
for spin in 0 0.3 1.5 3; do tile "$spin" --param "Spin=$spin" --param "Petla Speed=0"; done
anim spin 1.0 2
for spill in 0 0.45 1; do tile "$spill" --param "Edge Spill=$spill"; done
still edge-spill
for tint in 0 0.3 0.6 1; do tile "$tint" --param "Body Tint=$tint" --param "Density=0.4"; done
still body-tint
for detail in 0 0.5 1; do tile "$detail" --param "Petal Detail=$detail" --param "Flower Size=0.15"; done
still petal-detail 1.5 12 2
for volume in 0 0.5 1; do tile "$volume" --param "Volume 3D=$volume"; done
still volume-3d

# ---- motion ----
tile "No Motion" --param "Motion Mode=No Motion"
tile "Motion" --param "Motion Mode=Motion"
still motion-mode 1.0 24
for amount in 0 0.5 1; do tile "$amount" --param "Motion Mode=Motion" --param "Motion=$amount"; done
still motion 1.0 24
for sens in 0.2 0.6 1; do tile "$sens" --param "Motion Mode=Motion" --param "Motion Sens=$sens"; done
still motion-sens 1.0 24
for decay in 0.5 0.92 0.99; do tile "$decay" --param "Motion Mode=Motion" --param "Motion Decay=$decay"; done
anim motion-decay 1.0 3

# ---- debris: the pieces need a second or two to fly and land ----
for material in None Auto Fragment Solid "Leaf Paper" Water; do
  tile "$material" --param "Material=$material" --param "Debris=1" --param "Flower Size=0.05"
done
still material-1 1.0 24
for material in Viscous "Gas Fire" Light Sparks "Sand Dust" Digital; do
  tile "$material" --param "Material=$material" --param "Debris=1" --param "Flower Size=0.05"
done
still material-2 1.0 24
for amount in 0.1 0.5 1; do tile "$amount" --param "Material=Solid" --param "Debris=$amount"; done
still debris 1.0 24
for collide in 0 1; do tile "$collide" --param "Material=Solid" --param "Debris=1" --param "Collide=$collide"; done
still collide 1.0 36
for ground in 0 1; do tile "$ground" --param "Material=Solid" --param "Debris=1" --param "Ground=$ground"; done
still ground 1.0 36

# ---- the body ----
for smooth in 0 0.8 1; do tile "$smooth" "${FLICKER[@]}" --param "Edge Smooth=$smooth"; done
anim edge-smooth 1.0 1.5
for inertia in 0 1 2; do
  tile "$inertia" --param "Inertia=$inertia" --param "Petla Speed=0" --param "Spin=0" --param "Flower Size=0.05"
done
anim inertia 1.0 2
tile "Person" --param "Scope=Person"
tile "Full Frame" --param "Scope=Full Frame"
still scope
tile "keyed, Alpha" --param "Mask Source=Alpha (VyrAlpha)"
tile "unkeyed, Alpha" "${UNKEYED[@]}" --param "Mask Source=Alpha (VyrAlpha)"
tile "unkeyed, Luma Key" "${UNKEYED[@]}" --param "Mask Source=Luma Key"
still mask-source
for key in 0.05 0.12 0.3 0.5; do tile "$key" "${UNKEYED[@]}" --param "Mask Source=Luma Key" --param "Luma Key=$key"; done
still luma-key
for scale in Full 75% 50%; do tile "$scale" --param "Render Scale=$scale"; done
still render-scale 1.5 12 2

echo "controls: pictures in $OUT"
