#!/usr/bin/env bash
# Runs a Qt test program on a private X server (Xvfb), with the openbox
# window manager when --wm comes first, and ends both afterwards:
#   under_xvfb.sh [--wm] PROGRAM [ARGUMENTS...]
set -euo pipefail
wm=0
if [ "${1:-}" = --wm ]; then
  wm=1
  shift
fi
dir="$(mktemp -d /tmp/mirte-xvfb-XXXXXX)"
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${x_pid:-}" ] && kill "$x_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
x_pid=$!
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$dir/display")"
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$dir"

if [ "$wm" = 1 ]; then
  # openbox runs the startup command once it manages the screen.
  openbox --sm-disable --startup "touch $dir/wm-ready" >/dev/null 2>&1 &
  wm_pid=$!
  for _ in $(seq 200); do
    [ -e "$dir/wm-ready" ] && break
    sleep 0.05
  done
  [ -e "$dir/wm-ready" ] || { echo "openbox did not start" >&2; exit 1; }
fi

"$@"
