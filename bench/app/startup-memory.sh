#!/bin/bash
# Start-up CPU time and peak resident memory of the program at 1280 x 720 in a fresh folder: the
# process CPU time (user + system, all threads) of a run that ends after its first frame, and the
# peak resident set (VmHWM) of a run of 150 frames; each the median of RUNS runs (default 5). Once
# with the demo signal, once with a generated track playing (--play). Needs a display (DISPLAY or
# Xvfb); a loaded machine moves the wall clock, the CPU figures much less.
#   bench/app/startup-memory.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(realpath "${1:?build directory}")
runs=${2:-5}
work=$(mktemp -d /tmp/velm-startup-memory.XXXXXX)
trap 'rm -rf "$work"' EXIT
sox -n -r 48000 -c 2 -b 16 "$work/track.wav" synth 30 pinknoise sine 110 tremolo 2 80
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"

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
