#!/bin/bash
# Draws the mode menu's thumbnails (thumbs/NN.jpg, 320x180) with the program itself: each mode runs
# on the demo signal in a fresh configuration for a few seconds of frames, its last picture (without
# the interface) is scaled down to a small JPEG. The outputs are committed.
# Usage: scripts/make-thumbs.sh [build folder] [mode id ...]   (needs a display, e.g. Xvfb)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
shift || true
program=$build/src/app/velmoria
[ -x "$program" ] || { echo "no program at $program (build it first)" >&2; exit 1; }
ids=("$@")
[ ${#ids[@]} -gt 0 ] || ids=($(seq 0 51))
out=$root/thumbs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/home"
for id in "${ids[@]}"; do
  name=$(printf '%02d' "$id")
  # A home of its own and no sound server: nothing of the user's is read or written.
  HOME=$work/home XDG_RUNTIME_DIR=$work PULSE_SERVER=unix:$work/no-pulse \
    "$program" --fresh --demo --clean --mode "$id" --size 640x360 --frames 150 \
    --screenshot "$work/$name.png" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
  convert "$work/$name.png" -resize 320x180 -strip -quality 85 -sampling-factor 4:2:0 "$out/$name.jpg"
  echo "thumbs/$name.jpg"
done
