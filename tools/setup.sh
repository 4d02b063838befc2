#!/usr/bin/env bash
# Installs from Debian's archive everything the build, the tests and the run command need.
# Idempotent: packages already present are left alone, the apt index is refreshed only when
# something is missing.
set -euo pipefail

packages=(
  cmake make ninja-build g++ pkg-config
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  libz-mingw-w64-dev zlib1g-dev
  googletest
  wine64 wine
  xvfb x11-utils xauth
  fonts-wqy-zenhei fonts-arphic-uming fonts-wine
  imagemagick
  nginx-light
  zip unzip curl xdotool python3
  nsis
  dpkg-dev locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wine takes its ANSI code page (936) from the zh_CN locale and converts file names with the
# locale's character set: without the generated locale, Chinese file names cannot be made.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  echo "zh_CN.UTF-8 UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen zh_CN.UTF-8 >/dev/null
fi

# The updater's archive reader is minizip, which Debian does not package for mingw: its
# sources come from Debian's zlib source package, unpacked outside the repository.
src_dir="${VEXORA_DEPS:-$HOME/.cache/vexora-deps}"
if [ ! -f "$src_dir/zlib/contrib/minizip/unzip.c" ]; then
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    # In the form the machine's own entries use, with the same key: apt refuses one source
    # named with two different Signed-By values.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      key=$(sed -n 's/^Signed-By: *//p' /etc/apt/sources.list.d/debian.sources | head -n 1)
      printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\n%s' \
        "${key:+Signed-By: $key
}" | $sudo tee /etc/apt/sources.list.d/vexora-src.sources >/dev/null
    else
      echo "deb-src http://deb.debian.org/debian bookworm main" | $sudo tee /etc/apt/sources.list.d/vexora-src.list >/dev/null
    fi
    $sudo apt-get update -qq
  fi
  mkdir -p "$src_dir"
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get source -qq zlib >/dev/null 2>&1 || apt-get source --download-only -qq zlib)
  dir=$(find "$tmp" -maxdepth 1 -type d -name 'zlib-*' | head -n 1)
  if [ -z "$dir" ]; then
    dsc=$(find "$tmp" -maxdepth 1 -name 'zlib_*.dsc' | head -n 1)
    (cd "$tmp" && dpkg-source -x "$dsc" >/dev/null)
    dir=$(find "$tmp" -maxdepth 1 -type d -name 'zlib-*' | head -n 1)
  fi
  rm -rf "$src_dir/zlib"
  mv "$dir" "$src_dir/zlib"
  rm -rf "$tmp"
fi
echo "setup: done (minizip sources in $src_dir/zlib/contrib/minizip)"
