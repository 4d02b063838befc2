#!/usr/bin/env bash
# Installs from Debian's archive everything the build, the tests and the run command need.
# Idempotent: packages already present are left alone, the apt index is refreshed only when
# something is missing.
set -euo pipefail

packages=(
  cmake make ninja-build g++ pkg-config
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  googletest
  debootstrap
  xvfb x11-utils xauth
  imagemagick
  nginx-light
  zip unzip curl xdotool python3
  openssl libssl-dev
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

# The updater's archive reader is minizip, over zlib: Debian packages minizip for no Windows
# target, so both are built with the suite from one Debian source package of zlib, exactly
# the version cmake/zlib-source-version records, unpacked outside the repository with a stamp
# of that version (cmake/Minizip.cmake refuses a folder whose stamp names another one). apt
# checks the files against the archive's signed index, dpkg-source against the .dsc.
zlib_version=$(tr -d '[:space:]' <"$(dirname "$0")/../cmake/zlib-source-version")
src_dir="${VEXORA_DEPS:-$HOME/.cache/vexora-deps}"
zlib_stamp="$src_dir/zlib/.vexora-zlib-source-version"
if [ "$(cat "$zlib_stamp" 2>/dev/null)" != "$zlib_version" ]; then
  if [ -e "$src_dir/zlib" ]; then
    echo "setup: $src_dir/zlib is not zlib $zlib_version (its stamp: $(cat "$zlib_stamp" 2>/dev/null || echo none)): fetching it again"
  fi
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
  # Their chatter (root's unsandboxed download, a .dsc signature without the maintainer's
  # key) is shown when they fail.
  fetch_zlib() { (cd "$tmp" && apt-get source --download-only -qq "zlib=$zlib_version" >"$tmp/log" 2>&1) || { cat "$tmp/log" >&2; false; }; }
  if ! fetch_zlib; then
    # An index older than the recorded version: refreshed once.
    $sudo apt-get update -qq
    if ! fetch_zlib; then
      echo "setup: Debian's zlib source $zlib_version (cmake/zlib-source-version) cannot be fetched" >&2
      rm -rf "$tmp"
      exit 1
    fi
  fi
  (cd "$tmp" && dpkg-source -x "zlib_${zlib_version#*:}.dsc" zlib >"$tmp/log" 2>&1) || { cat "$tmp/log" >&2; exit 1; }
  unpacked=$(dpkg-parsechangelog -l "$tmp/zlib/debian/changelog" -S Version)
  if [ "$unpacked" != "$zlib_version" ]; then
    echo "setup: the zlib source fetched is $unpacked, not $zlib_version (cmake/zlib-source-version)" >&2
    rm -rf "$tmp"
    exit 1
  fi
  echo "$zlib_version" >"$tmp/zlib/.vexora-zlib-source-version"
  rm -rf "$src_dir/zlib"
  mv "$tmp/zlib" "$src_dir/zlib"
  rm -rf "$tmp"
fi

# The Wine environment: Debian 12's Wine cannot run 32-bit programs here (the kernel starts
# no 32-bit ELF); Debian unstable's runs them in its WoW64 mode, inside a 64-bit process.
# A Debian unstable tree outside the repository holds that Wine with what the Wine tests
# need inside it: Xvfb, the fonts and the zh_CN.UTF-8 locale. tests/wine/wow64.sh runs
# commands in it.
wow64=${VEXORA_WOW64:-/var/cache/vexora/sid}
wow64_packages=(wine wine64 xvfb xauth fonts-wqy-zenhei fonts-arphic-uming fonts-wine locales)

# Runs a shell script as root inside the tree, with /proc and /dev bound, and /tmp for
# the files it hands over; the mounts vanish with it.
in_tree() {
  $sudo unshare --mount --propagation private sh -c '
    root=$1; script=$2; shift 2
    mount --bind /proc "$root/proc" && mount --rbind /dev "$root/dev" && mount --bind /tmp "$root/tmp"
    chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C sh -c "$script" sh "$@"
  ' sh "$wow64" "$@"
}
# apt-get in the tree. The unstable suite's Release file may be past its Valid-Until on a
# snapshot mirror.
tree_apt='apt-get -qq -y -o Acquire::Check-Valid-Until=false'

stamp="$wow64/.vexora-packages"
if [ "$(cat "$stamp" 2>/dev/null)" != "${wow64_packages[*]}" ]; then
  # The mirror the machine's own entries name (a snapshot or a proxy on closed networks).
  mirror=$(grep -hs -m1 '^URIs:' /etc/apt/sources.list.d/debian.sources | awk '{print $2}')
  [ -n "$mirror" ] || mirror=$(grep -hs -m1 '^deb ' /etc/apt/sources.list | awk '{print $2}')
  mirror=${mirror:-http://deb.debian.org/debian}
  if [ ! -x "$wow64/usr/bin/apt-get" ]; then
    echo "setup: making the Wine environment in $wow64 (Debian unstable from $mirror)"
    # Never remove a tree that may still have a folder bound into it.
    if [ -e "$wow64" ] && [ -n "$(ls -A "$wow64" 2>/dev/null)" ]; then
      $sudo mv "$wow64" "$wow64.broken.$$"
    fi
    $sudo mkdir -p "$(dirname "$wow64")"
    $sudo debootstrap --variant=minbase sid "$wow64" "$mirror" >/dev/null
  fi
  $sudo cp /etc/hosts "$wow64/etc/hosts"
  echo "zh_CN.UTF-8 UTF-8" | $sudo tee "$wow64/etc/locale.gen" >/dev/null
  echo "setup: installing ${wow64_packages[*]} in the Wine environment"
  in_tree "$tree_apt update && $tree_apt install --no-install-recommends \$* >/dev/null && locale-gen >/dev/null" \
    "${wow64_packages[@]}"
  echo "${wow64_packages[*]}" | $sudo tee "$stamp" >/dev/null
fi
# A standard user of its own for the tests of what a user without rights meets: it owns its
# Wine session and nothing else (root ignores file modes, so it cannot play that part).
if ! grep -q '^vexora-user:' "$wow64/etc/passwd"; then
  $sudo chroot "$wow64" useradd --create-home --shell /bin/sh vexora-user
fi
if [ ! -d "$wow64/usr/lib/x86_64-linux-gnu/wine/i386-windows" ]; then
  echo "setup: the Wine in $wow64 has no i386-windows folder: it cannot run 32-bit programs" >&2
  echo "setup: (Debian unstable's Wine 10 has it; this one is $(ls "$wow64/usr/lib/x86_64-linux-gnu/wine" 2>/dev/null | tr '\n' ' '))" >&2
  exit 1
fi

# Which way the i686 programs run here (tests/wine/i686_way.sh: the kernel's answer to a
# probe, or VEXORA_I686).
way_line=$("$(dirname "$0")/../tests/wine/i686_way.sh") || exit 1
way=${way_line%% *}

# The emulated way, for kernels that refuse 32-bit code. The tree's 64-bit Wine keeps
# running the prefix's 64-bit processes natively; every 32-bit process runs in Wine's i386
# loader under Debian's qemu-i386, the older WoW64 arrangement of Wine, so the prefix stays
# a 64-bit one (syswow64, Program Files (x86), the registry's 32-bit view) as on 64-bit
# Windows. The 64-bit loader hands a 32-bit process to the loader its name says is the
# other one ("wine64" -> "wine", through a "wine-preloader" beside it), so a copy named
# wine64 in a folder of its own, whose wine-preloader starts the i386 loader under
# qemu-i386, turns that on without changing the tree's own Wine. Within the i386 loader,
# a new process goes through its own wine-preloader (qemu-i386 again: the kernel cannot
# start an i386 program) or, for a 64-bit one, to that same copy. Both start Wine's i386
# preloader first, as Wine does on a 32-bit system: it keeps the low addresses free that
# Windows programs are linked at (the installer's stub cannot be moved from 0x400000, where
# qemu-i386 would otherwise put the loader), in a copy made for qemu-i386
# (tests/wine/preloader_for_qemu.py says why).
if [ "$way" = emulated ]; then
  wine_version=$($sudo chroot "$wow64" dpkg-query -W -f='${Version}' libwine:amd64)
  # What the i386 loader, its display and font drivers and bcrypt's GnuTLS load. The i386
  # Wine itself is unpacked, not installed: its packages require the whole i386 media stack,
  # whose builds in unstable lag behind the amd64 ones (apt refuses the mix some days), and
  # a 32-bit Windows program here needs none of it.
  emulation_packages=(qemu-user libc6:i386 libx11-6:i386 libxext6:i386 libxrender1:i386
    libxrandr2:i386 libxi6:i386 libxcursor1:i386 libxinerama1:i386 libxcomposite1:i386
    libxfixes3:i386 libxxf86vm1:i386 libfreetype6:i386 libfontconfig1:i386 libgnutls30t64:i386)
  unpacked_packages=(libwine:i386 wine32:i386 wine32-preloader:i386)
  emulation_stamp="$wow64/.vexora-emulation"
  if [ "$(cat "$emulation_stamp" 2>/dev/null)" != "$wine_version ${emulation_packages[*]} ${unpacked_packages[*]}" ]; then
    echo "setup: installing qemu-i386 and Wine's i386 loader ($wine_version) in the Wine environment"
    in_tree '
      set -e
      version=$1 unpacked=$2; shift 2
      dpkg --add-architecture i386
      '"$tree_apt"' update
      '"$tree_apt"' install --no-install-recommends "$@" >/dev/null
      work=$(mktemp -d)
      chown _apt "$work"
      cd "$work"
      for package in $unpacked; do '"$tree_apt"' download "$package=$version"; done
      for deb in *.deb; do dpkg-deb -x "$deb" unpacked; done
      rm -rf /usr/lib/i386-linux-gnu/wine
      mv unpacked/usr/lib/i386-linux-gnu/wine /usr/lib/i386-linux-gnu/wine
      cd / && rm -rf "$work"
    ' "$wine_version" "${unpacked_packages[*]}" "${emulation_packages[@]}"
    echo "$wine_version ${emulation_packages[*]} ${unpacked_packages[*]}" | $sudo tee "$emulation_stamp" >/dev/null
  fi
  # The hand-over, checked at every run so that it always matches the tree's Wine. Emulated
  # programs of other runs (another checkout's tests) may be running from these files: a
  # file changes only when its content differs, and then by a new file renamed over it, so
  # that a running program keeps the file it mapped and never meets a half-written one.
  i386_wine="$wow64/usr/lib/i386-linux-gnu/wine"
  # Made in /tmp, which the tree's commands see at the same path.
  preloader=$(mktemp)
  python3 "$(dirname "$0")/../tests/wine/preloader_for_qemu.py" "$i386_wine/wine-preloader.static" "$preloader"
  in_tree '
    set -e
    emulated=/usr/lib/x86_64-linux-gnu/wine-i386-emulated i386=/usr/lib/i386-linux-gnu/wine
    # put SOURCE DESTINATION: the file at DESTINATION becomes a copy of SOURCE (mode 755).
    put() {
      cmp -s "$1" "$2" && return 0
      cp "$1" "$2.new.$$" && chmod 755 "$2.new.$$" && mv -f "$2.new.$$" "$2"
    }
    # link TARGET NAME: NAME becomes a symbolic link to TARGET.
    link() {
      [ "$(readlink "$2" 2>/dev/null)" = "$1" ] && [ -L "$2" ] && return 0
      ln -sfn "$1" "$2.new.$$" && mv -fT "$2.new.$$" "$2"
    }
    # text NAME LINE...: NAME holds those lines (mode 755).
    text() {
      name=$1
      shift
      printf "%s\n" "$@" >"$name.text.$$"
      put "$name.text.$$" "$name"
      rm -f "$name.text.$$"
    }
    mkdir -p "$emulated"
    put "$1" "$i386/wine-preloader.qemu"
    put /usr/lib/x86_64-linux-gnu/wine/wine "$emulated/wine64"
    link ../wine/x86_64-unix "$emulated/x86_64-unix"
    link ../wine/wineserver "$emulated/wineserver"
    # The package'"'"'s own wine-preloader is a link to the preloader, which cannot start here:
    # replaced by a script.
    text "$emulated/wine-preloader" "#!/bin/sh" "# A 32-bit process of a 64-bit Wine: the i386 loader, emulated." \
      "shift" "exec /usr/bin/qemu-i386 $i386/wine-preloader.qemu $i386/wine \"\$@\""
    text "$i386/wine-preloader" "#!/bin/sh" "# A 32-bit process of the i386 loader: the i386 loader again, emulated." \
      "exec /usr/bin/qemu-i386 $i386/wine-preloader.qemu \"\$@\""
    link "$emulated/wine64" "$i386/wine64"
    # One Wine server for both: the 64-bit one.
    link /usr/lib/x86_64-linux-gnu/wine/wineserver "$i386/wineserver"
    # zlib for the i386 builtin DLLs, made from the mingw zlib by libwine'"'"'s trigger.
    put /usr/lib/x86_64-linux-gnu/wine/i386-windows/zlib1.dll "$i386/i386-windows/zlib1.dll"
  ' "$preloader"
  rm -f "$preloader"
fi
echo "setup: i686 programs run $way_line"
echo "setup: done (zlib and minizip sources $zlib_version in $src_dir/zlib, Wine in $wow64)"
