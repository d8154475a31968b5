#!/usr/bin/env bash
# Installs what is missing, builds Velmoria and starts it; arguments go to the program (try --help).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$here/setup.sh"
source "$here/env.sh"
velmConfigure build
cmake --build "$VELM_ROOT/build" --target velmoria -j "$VELM_JOBS"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run it under a virtual one, e.g." >&2
  echo "  xvfb-run -s '-screen 0 1280x720x24' build/src/app/velmoria --demo --frames 120 --screenshot out.png" >&2
fi
exec "$VELM_ROOT/build/src/app/velmoria" "$@"
