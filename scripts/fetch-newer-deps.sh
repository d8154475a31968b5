#!/usr/bin/env bash
# Fetches Dear ImGui 1.92.x (source) and miniaudio 0.11.x (header package) from Debian's newer suites on the
# machine's own configured Debian mirror, using a private apt state so the system's sources stay untouched.
# The result lands in $VELM_DEPS_DIR (default /var/cache/velmoria-deps), keyed by version; re-runs are offline.
set -euo pipefail

DEPS_DIR=${VELM_DEPS_DIR:-/var/cache/velmoria-deps}
SUITES=(sid forky trixie-backports)
IMGUI_WANT='^1\.92\.'
MINIAUDIO_WANT='^0\.11\.'

have() { compgen -G "$DEPS_DIR/$1" >/dev/null; }
if have 'imgui-1.92.*/imgui.h' && have 'miniaudio-0.11.*/miniaudio.h'; then
  exit 0
fi

mkdir -p "$DEPS_DIR"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The first Debian "main" archive the machine already uses.
mirror=$(apt-get indextargets --format '$(REPO_URI) $(COMPONENT)' 2>/dev/null \
         | awk '$2 == "main" && $1 !~ /security/ {print $1; exit}')
if [ -z "$mirror" ]; then
  apt-get update -q >/dev/null
  mirror=$(apt-get indextargets --format '$(REPO_URI) $(COMPONENT)' \
           | awk '$2 == "main" && $1 !~ /security/ {print $1; exit}')
fi
[ -n "$mirror" ] || { echo "fetch-newer-deps: no Debian main archive in the apt configuration" >&2; exit 1; }
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

found=""
for suite in "${SUITES[@]}"; do
  state="$work/$suite"
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/dl"
  printf 'deb [signed-by=%s] %s %s main\ndeb-src [signed-by=%s] %s %s main\n' \
    "$keyring" "$mirror" "$suite" "$keyring" "$mirror" "$suite" > "$state/sources.list"
  opts=(-o "Dir::Etc::SourceList=$state/sources.list" -o Dir::Etc::SourceParts=/nonexistent
        -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache" -o APT::Sandbox::User=root)
  if ! apt-get "${opts[@]}" -q update >/dev/null 2>&1; then
    found+=" $suite: unreachable;"
    continue
  fi
  imguiVersion=$(apt-cache "${opts[@]}" showsrc imgui 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -n1)
  miniaudioVersion=$(apt-cache "${opts[@]}" show libminiaudio-dev 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -n1)
  found+=" $suite: imgui ${imguiVersion:-none}, miniaudio ${miniaudioVersion:-none};"

  if ! have 'imgui-1.92.*/imgui.h' && [[ "${imguiVersion%%+*}" =~ $IMGUI_WANT ]]; then
    (cd "$state/dl" && apt-get "${opts[@]}" -q source --download-only "imgui=$imguiVersion" >/dev/null)
    upstream=${imguiVersion%%-*}
    target="$DEPS_DIR/imgui-${upstream%%+*}"
    rm -rf "$target.tmp" && mkdir -p "$target.tmp"
    tar -xf "$state"/dl/imgui_*.orig.tar.* -C "$target.tmp" --strip-components=1
    rm -rf "$target" && mv "$target.tmp" "$target"
    echo "fetch-newer-deps: Dear ImGui $imguiVersion -> $target"
  fi
  if ! have 'miniaudio-0.11.*/miniaudio.h' && [[ "${miniaudioVersion%%+*}" =~ $MINIAUDIO_WANT ]]; then
    (cd "$state/dl" && apt-get "${opts[@]}" -q download "libminiaudio-dev=$miniaudioVersion" >/dev/null)
    upstream=${miniaudioVersion%%-*}
    target="$DEPS_DIR/miniaudio-${upstream%%+*}"
    rm -rf "$target.tmp" "$state/deb" && mkdir -p "$target.tmp"
    dpkg -x "$state"/dl/libminiaudio-dev_*.deb "$state/deb"
    cp "$state"/deb/usr/include/miniaudio*.h "$target.tmp/"
    rm -rf "$target" && mv "$target.tmp" "$target"
    echo "fetch-newer-deps: miniaudio $miniaudioVersion -> $target"
  fi
  if have 'imgui-1.92.*/imgui.h' && have 'miniaudio-0.11.*/miniaudio.h'; then
    exit 0
  fi
done

echo "fetch-newer-deps: need Dear ImGui 1.92.x and miniaudio 0.11.x; found:$found" >&2
exit 1
