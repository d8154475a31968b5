#!/usr/bin/env bash
# Installs everything Velmoria needs to build, run and test on Debian 12, idempotently:
# Debian packages, the German locale for the locale tests, and Dear ImGui 1.92 / miniaudio 0.11
# from Debian's newer suites (into a cache folder outside the clone). Quick when nothing is missing.
set -euo pipefail

SUDO=""
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null || { echo "setup: run as root or install sudo" >&2; exit 1; }
  SUDO="sudo"
fi

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config ccache
  # program libraries
  libglfw3-dev libgl-dev libcurl4-openssl-dev libopus-dev libopusfile-dev libogg-dev libstb-dev libzstd-dev
  libqrcodegencpp-dev libsodium-dev libpulse-dev libdbus-1-dev libavformat-dev libavcodec-dev libswresample-dev
  libfmt-dev python3-glad
  libvorbis-dev
  libjpeg62-turbo-dev libpng-dev
  # run time
  xdg-utils zenity fonts-noto-core fonts-jetbrains-mono fonts-dejavu-core
  # tests, fuzzing and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xauth mesa-utils
  pulseaudio pulseaudio-utils dbus-daemon ffmpeg sox flac vorbis-tools opus-tools lame atomicparsley
  imagemagick wrk locales libtag1-dev libebur128-dev
  zstd
  chromium
  aubio-tools
  # recorded drum kits and speech for the beat-grid tests and benchmark (tests/playback/DrumLoops.h)
  hydrogen-drumkits espeak-ng
  libx11-dev
)

missingPackages() {
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

installPackages() {
  local missing
  missing=$(missingPackages)
  [ -z "$missing" ] && return 0
  echo "setup: installing $(echo $missing | wc -w) Debian packages"
  $SUDO apt-get update -q
  # shellcheck disable=SC2086
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
}

ensureGermanLocale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  echo "setup: generating de_DE.UTF-8"
  if [ -f /etc/locale.gen ] && grep -q 'de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  else
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
installPackages
ensureGermanLocale
$SUDO "$here/fetch-newer-deps.sh"
