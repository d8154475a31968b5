#!/bin/bash
# Start-up CPU time and peak resident memory of the program at 1280 x 720 in a fresh folder: the
# process CPU time (user + system, all threads) of a run that ends after its first frame, and the
# peak resident set (VmHWM) of a run of 150 frames; each the median of RUNS runs (default 5). Once
# with the demo signal, once with a generated track playing (--play), and once with a four-minute MP3
# that carries a 1500 x 1500 JPEG cover, played into a private PulseAudio null sink with the media bar
# and the HUD on screen (--hud). Needs a display (DISPLAY or Xvfb), sox, ffmpeg and pulseaudio; a
# loaded machine moves the wall clock, the CPU figures much less.
#   bench/app/startup-memory.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(realpath "${1:?build directory}")
runs=${2:-5}
work=$(mktemp -d /tmp/velm-startup-memory.XXXXXX)
pulse=""
trap 'if [ -n "$pulse" ]; then kill "$pulse"; fi; rm -rf "$work"' EXIT
sox -n -r 48000 -c 2 -b 16 "$work/track.wav" synth 30 pinknoise sine 110 tremolo 2 80
# In a folder of its own: a cover.jpg beside track.wav would be that track's folder cover.
mkdir "$work/album"
ffmpeg -v error -y -f lavfi -i testsrc2=s=1500x1500 -frames:v 1 -q:v 3 "$work/album/picture.jpg"
ffmpeg -v error -y -f lavfi -i "anoisesrc=d=240:c=pink:r=44100:a=0.3" -i "$work/album/picture.jpg" -map 0:a -map 1:v \
    -ac 2 -c:a libmp3lame -b:a 192k -c:v copy -id3v2_version 3 -disposition:v attached_pic \
    -metadata artist=Bench -metadata title="Cover Run" "$work/album/cover.mp3"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/runtime" PULSE_SERVER="unix:$work/runtime/pulse.sock"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --load="module-null-sink sink_name=bench rate=48000" \
    --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse.sock" >"$work/pulse.txt" 2>&1 &
pulse=$!
for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/pulse.sock" ] && break
    sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/pulse.sock" ] || { cat "$work/pulse.txt" >&2; exit 1; }

# One run: prints "user+system_seconds peak_kB"; a failed run ends the command with its messages.
measure() {
    local frames=$1
    shift
    if ! /usr/bin/time -o "$work/time.txt" -f '%U %S %M' "$build/src/app/velmoria" --fresh --size 1280x720 \
        --frames "$frames" "$@" >"$work/out.txt" 2>"$work/err.txt"; then
        cat "$work/err.txt" >&2
        exit 1
    fi
    awk '{printf "%.2f %d\n", $1 + $2, $3}' "$work/time.txt"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

report() {
    local name=$1
    shift
    local cpu peak
    cpu=$(for _ in $(seq "$runs"); do measure 1 "$@" | cut -d' ' -f1; done | median)
    peak=$(for _ in $(seq "$runs"); do measure 150 "$@" | cut -d' ' -f2; done | median)
    printf '%-6s first frame CPU %s s   peak RSS over 150 frames %d MiB\n' "$name" "$cpu" $((peak / 1024))
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
report demo --demo
report file --play "$work/track.wav"
report cover --play "$work/album/cover.mp3" --hud
