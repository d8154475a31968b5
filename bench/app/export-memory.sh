#!/bin/bash
# Resident memory of the program over a whole video export: a sox track of the given length (default
# 600 s) exported as a 1080 x 1080 / 30 fps video of mode 0 in a fresh folder, VmRSS sampled every
# few seconds. Prints one line per sample (seconds, MB) and the peak. Needs a display (DISPLAY or Xvfb).
#   bench/app/export-memory.sh BUILD_DIR [SECONDS] [SAMPLE_EVERY]
set -euo pipefail
build=$(realpath "${1:?build directory}")
seconds=${2:-600}
every=${3:-10}
work=$(mktemp -d /tmp/velm-export-memory.XXXXXX)
trap 'rm -rf "$work"' EXIT
sox -n -r 48000 -c 2 -b 16 "$work/track.wav" synth "$seconds" pinknoise sine 110 tremolo 2 80
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
start=$(date +%s)
"$build/src/app/velmoria" --fresh --mode 0 --export-video "$work/track.wav" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
echo "elapsed_s rss_mb"
while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS/ {print int($2 / 1024)}' "/proc/$pid/status" 2>/dev/null || true)
    peak=$(awk '/^VmHWM/ {print int($2 / 1024)}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$rss" ] && echo "$(( $(date +%s) - start )) $rss"
    [ -n "$peak" ] && last_peak=$peak
    sleep "$every"
done
status=0
wait "$pid" || status=$?
echo "exit $status after $(( $(date +%s) - start )) s; peak resident ${last_peak:-?} MB"
cat "$work/out.txt"
# --fresh keeps its folder so the video can be found; this command only wants the figures.
video=$(head -n 1 "$work/out.txt")
case "$video" in /tmp/Velmoria-fresh-*/Videos/*) rm -rf "$(dirname "$(dirname "$video")")" ;; esac
[ "$status" -eq 0 ] || { cat "$work/err.txt" >&2; exit "$status"; }
