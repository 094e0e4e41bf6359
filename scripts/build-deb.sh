#!/usr/bin/env bash
# Builds the Debian packages of ミルテ from the sources of this tree (tracked
# and new files, as they are now) with dpkg-buildpackage, and checks them
# with lintian: mirte-cli (the command-line program and its services, no
# Qt) and mirte (the desktop program, which depends on mirte-cli). They end
# up in build/deb/; install them with
#   sudo apt install ./build/deb/mirte-cli_*.deb              (a server)
#   sudo apt install ./build/deb/mirte_*.deb ./build/deb/mirte-cli_*.deb
# Installs the build tools and build dependencies when they are missing,
# waiting for another apt or dpkg to finish first.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

version="$(sed -n 's/^project(mirte VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
changelog_version="$(dpkg-parsechangelog -S Version)"
if [ "$version" != "$changelog_version" ]; then
  echo "build-deb: CMakeLists.txt says $version, debian/changelog $changelog_version" >&2
  exit 1
fi

tools=(debhelper dpkg-dev lintian)
deps="$(sed -n '/^Build-Depends:/,/^[A-Z]/p' debian/control | sed '1s/^Build-Depends://;$d' |
        tr ',' '\n' | sed 's/(.*)//;s/^[[:space:]]*//;s/[[:space:]]*$//' | grep -v '^$')"
missing=()
for p in "${tools[@]}" $deps; do
  [ "$p" = debhelper-compat ] && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=()
  [ "$(id -u)" -eq 0 ] || SUDO=(sudo)
  echo "Installing: ${missing[*]}"
  apt_wait=(-o DPkg::Lock::Timeout=600)
  "${SUDO[@]}" apt-get "${apt_wait[@]}" update
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get "${apt_wait[@]}" install -y \
    --no-install-recommends "${missing[@]}"
fi

# dpkg-buildpackage writes beside the source folder: build in a copy.
out="$top/build/deb"
src="$out/src/mirte-$version"
rm -rf "$out"
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$src"
(cd "$src" && dpkg-buildpackage -b -us -uc -j"$(nproc)")
shopt -s nullglob
mv "$out"/src/*.deb "$out"/src/*.ddeb "$out"/src/*.buildinfo "$out"/src/*.changes "$out"/
rm -rf "$out/src"
for deb in "$out"/*.deb; do
  echo "$(basename "$deb"): installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
done
lintian --info "$out"/*.deb
