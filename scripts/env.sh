# Sourced by the build scripts: ccache that stays warm across fresh clones in other folders.
VELM_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export VELM_ROOT
export CCACHE_DIR=${CCACHE_DIR:-${HOME:-/root}/.cache/ccache}
export CCACHE_BASEDIR=$VELM_ROOT
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
# What the test script keeps between runs (ctest's measured test times), beside ccache's folder.
export VELM_CACHE=${VELM_CACHE:-${HOME:-/root}/.cache/velmoria}
VELM_JOBS=${VELM_JOBS:-$(nproc)}

# velmConfigure <build-dir> [cmake options...]: configures once, later runs only rebuild.
velmConfigure() {
  local dir=$1; shift
  if [ ! -f "$VELM_ROOT/$dir/build.ninja" ]; then
    cmake -S "$VELM_ROOT" -B "$VELM_ROOT/$dir" -G Ninja "$@" >/dev/null
  fi
}
