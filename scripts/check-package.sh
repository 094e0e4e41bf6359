#!/usr/bin/env bash
# Checks the packages that scripts/build-deb.sh made in build/deb/ (or in
# the folder given): mirte depends on mirte-cli of the same version;
# nothing that installing mirte-cli pulls in is Qt; both user units of
# mirte-cli score at most 3.0 in `systemd-analyze security` (lower is
# better). Prints each package's installed size and dependency count.
# Exits 1 when a check fails. Not part of the test suite: it needs the
# built packages and the machine's apt lists (apt-get update).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$top/build/deb}"
max_exposure=3.0
status=0
fail() { echo "check-package: $*" >&2; status=1; }

shopt -s nullglob
cli=("$dir"/mirte-cli_*.deb)
desktop=("$dir"/mirte_*.deb)
if ((${#cli[@]} != 1 || ${#desktop[@]} != 1)); then
  echo "check-package: expected one mirte-cli and one mirte package in $dir" >&2
  exit 1
fi
cli="${cli[0]}"
desktop="${desktop[0]}"

# The package names a Depends field lists, alternatives included.
depends_of() {
  dpkg-deb -f "$1" Depends | tr ',|' '\n\n' | sed 's/(.*)//;s/:any//;s/^[[:space:]]*//;s/[[:space:]]*$//' |
    grep -v '^$' | sort -u
}

# Every package that apt would install with these .debs on a system that
# has nothing yet (an empty dpkg status), without recommendations: the
# dependency closure as apt resolves it, first alternatives first.
install_set() {
  local status_file
  status_file="$(mktemp)"
  apt-get -s -o Dir::State::status="$status_file" -o Debug::NoLocking=1 \
    install --no-install-recommends "$@" 2>/dev/null | awk '/^Inst /{print $2}' | sort -u
  rm -f "$status_file"
}

version="$(dpkg-deb -f "$cli" Version)"
if ! dpkg-deb -f "$desktop" Depends | tr ',' '\n' | grep -q "^ *mirte-cli (= $version)$"; then
  fail "mirte does not depend on mirte-cli (= $version): $(dpkg-deb -f "$desktop" Depends)"
fi

mapfile -t cli_set < <(install_set "$cli" | grep -vx mirte-cli)
if ((${#cli_set[@]} == 0)); then
  fail "apt cannot resolve mirte-cli's dependencies (run apt-get update)"
fi
qt="$(printf '%s\n' "${cli_set[@]}" | grep -Ei '(^|lib)qt[0-9]|^qt6-|^qml' || true)"
[ -z "$qt" ] || fail "mirte-cli pulls in Qt: $(echo $qt)"
mapfile -t desktop_set < <(install_set "$desktop" "$cli" | grep -vx 'mirte\|mirte-cli')

for deb in "$cli" "$desktop"; do
  name="$(dpkg-deb -f "$deb" Package)"
  if [ "$deb" = "$cli" ]; then n="${#cli_set[@]}"; else n="${#desktop_set[@]}"; fi
  echo "$name $(dpkg-deb -f "$deb" Version): installed size $(dpkg-deb -f "$deb" Installed-Size) KiB;" \
       "$(depends_of "$deb" | wc -l) direct dependencies, $n packages installed with it on an" \
       "empty system"
done

# The units as installed, scored offline: systemd-analyze looks the program
# up, so ExecStart points at the unpacked one.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$cli" "$work/root"
mkdir "$work/units"
for unit in "$work"/root/usr/lib/systemd/user/*.service; do
  name="$(basename "$unit")"
  [ "$name" = "mirte@.service" ] && name="mirte@check.service"
  sed "s|/usr/bin/mirte-cli|$work/root/usr/bin/mirte-cli|" "$unit" > "$work/units/$name"
  exposure="$(cd "$work/units" && systemd-analyze security --offline=yes "$name" 2>/dev/null |
              sed -n 's/^→ Overall exposure level for .*: \([0-9.]*\).*/\1/p')"
  if [ -z "$exposure" ]; then
    fail "$(basename "$unit"): systemd-analyze gave no score"
  elif awk -v e="$exposure" -v m="$max_exposure" 'BEGIN { exit !(e > m) }'; then
    fail "$(basename "$unit"): exposure $exposure, more than $max_exposure"
  else
    echo "$(basename "$unit"): exposure $exposure (at most $max_exposure)"
  fi
done
exit "$status"
