#!/usr/bin/env bash
# Starts the desktop program ミルテ from this source tree. It builds only
# what the program needs, and nothing when that is up to date; the first
# time, scripts/setup.sh installs the packages and configures build/.
# The program keeps its files in ~/.local/share/mirte (see README.md).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

# Whether the program can open a window: an X display that answers (the
# program draws through X11), or a platform the user chose for Qt.
has_display() {
  [ -n "${QT_QPA_PLATFORM:-}" ] && return 0
  case "${DISPLAY:-}" in
    "") return 1 ;;
    :*) local n="${DISPLAY#:}"
        [ -S "/tmp/.X11-unix/X${n%%.*}" ] ;;
    *) return 0 ;;
  esac
}

if ! has_display; then
  echo "start.sh: no display${DISPLAY:+ at $DISPLAY} for the desktop program; without a desktop use mirte-cli: bash scripts/setup.sh mirte-cli && build/cli/mirte-cli --help (see README.md)" >&2
  exit 1
fi

cd "$top"
if [ ! -f build/build.ninja ] || ! ninja -C build mirte; then
  bash scripts/setup.sh mirte
fi
exec build/shell/mirte "$@"
