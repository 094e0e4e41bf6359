#!/usr/bin/env bash
# The desktop window's longest stall during a cycle, under Xvfb with the
# openbox window manager, against a silent POP3 server and an SMTP server
# that takes 3 s per reply: the cycle on its own thread against the cycle on
# the window's thread (as before), in one run.
# Run from a built tree: bash bench/run_ui_stall_benchmark.sh [build-dir]
# With SCREENSHOT=FILE.png, the window is photographed while it replies.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
for p in xvfb openbox; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || {
    echo "installing $p"; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p" >/dev/null; }
done

work="$(mktemp -d /tmp/mirte-stall-XXXXXX)"
chmod 755 "$work"
servers="$work/servers"
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${x_pid:-}" ] && kill "$x_pid" 2>/dev/null || true
  /usr/bin/python3 "$top/scripts/test_servers.py" stop "$servers" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
/usr/bin/python3 "$top/scripts/test_servers.py" start "$servers" >/dev/null
# shellcheck disable=SC1091
source "$servers/servers.env"
export SSL_CERT_FILE="$CA_FILE"
user=bench
maildir="$MAIL_DIR/$user/Maildir"

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
x_pid=$!
export DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$work/runtime"
sleep 1
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1

echo "== longest stall of the window during a cycle (ms)"
for scenario in silent slow-smtp; do
  for mode in inline thread; do
    /usr/bin/python3 "$top/bench/seed_mailbox.py" "$maildir" 3 "$MAIL_UID" "$MAIL_GID"
    picture=()
    [ "$mode/$scenario" = thread/slow-smtp ] && [ -n "${SCREENSHOT:-}" ] && picture=("$SCREENSHOT")
    "$build/bench/ui_stall_bench" "$mode" "$scenario" "$POP3_PORT" "$user" "$POP3_PASSWORD" \
      "${picture[@]}"
  done
done
