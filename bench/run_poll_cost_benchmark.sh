#!/usr/bin/env bash
# What one poll costs when the mailbox is large and little or nothing in it
# is new: `mirte-cli check` of this tree ("after") side by side with an
# earlier commit ("before", BEFORE, default abd81b8) built in a temporary
# folder, against the loopback Dovecot (POP3 with STLS) and its own count
# of what each session fetched (its logout line: top=, retr=, out=), in one
# run:
#  1. every message known and answered: time against one raw session that
#     only logs in and lists the unique-ids;
#  2. the same with 100 new messages: what is fetched, and who is answered
#     (both sides must answer the same people);
#  3. every message recorded and not answered (a keyword that matches
#     nothing): the bytes the server sent against the mailbox's size;
#  4. a first cycle (no records), and a server without UIDL (a proxy that
#     refuses it): the time of each side;
#  5. peak memory at 1,000 and 10,000 messages.
# It ends with a table of both sides' figures. Wall times vary with the
# machine's other load: compare figures of one run only.
# Run it from a built tree: bash bench/run_poll_cost_benchmark.sh [build-dir]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
before_rev="${BEFORE:-abd81b8}"
for p in bc time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || {
    echo "installing $p"; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p" >/dev/null; }
done

work="$(mktemp -d /tmp/mirte-poll-bench-XXXXXX)"
chmod 755 "$work"
servers="$work/servers"
cleanup() {
  [ -n "${proxy_pid:-}" ] && kill "$proxy_pid" 2>/dev/null || true
  /usr/bin/python3 "$top/scripts/test_servers.py" stop "$servers" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "building after ($build) and before ($before_rev)" >&2
cmake --build "$build" --target fetch_bench write_settings mirte-cli -j2 >/dev/null
mkdir -p "$work/before-src"
git -C "$top" archive "$before_rev" | tar -x -C "$work/before-src"
cmake -S "$work/before-src" -B "$work/before-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIRTE_BUILD_GUI=OFF -DMIRTE_BUILD_TESTS=OFF -DMIRTE_BUILD_BENCH=OFF >/dev/null
cmake --build "$work/before-build" --target mirte-cli -j2 >/dev/null
declare -A cli=([before]="$work/before-build/cli/mirte-cli" [after]="$build/cli/mirte-cli")
sides=(before after)

/usr/bin/python3 "$top/scripts/test_servers.py" start "$servers" >/dev/null
# shellcheck disable=SC1091
source "$servers/servers.env"
export SSL_CERT_FILE="$CA_FILE"
user=bench
maildir="$MAIL_DIR/$user/Maildir"

median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { echo "scale=2; $1 / $2" | bc; }
declare -A result

sessions() { grep -c "pop3($user).*Logged out" "$servers/dovecot.log" || true; }
# The counters of the session that ends after `earlier` sessions had:
# "top top_bytes retr retr_bytes size out".
session_after() {  # earlier
  for _ in $(seq 100); do
    [ "$(sessions)" -gt "$1" ] && break
    sleep 0.05
  done
  grep "pop3($user).*Logged out" "$servers/dovecot.log" | sed -n "$(( $1 + 1 ))p" |
    sed 's/.*top=\([0-9]*\)\/\([0-9]*\), retr=\([0-9]*\)\/\([0-9]*\), del=[0-9/]*, size=\([0-9]*\), out=\([0-9]*\).*/\1 \2 \3 \4 \5 \6/'
}

settings() {  # side pop3-port [keyword]
  mkdir -p "$work/$1"
  MIRTE_KEYWORD="${3:-}" bash -c '[ -n "$MIRTE_KEYWORD" ] || unset MIRTE_KEYWORD; exec "$@"' _ \
    "$build/bench/write_settings" "$work/$1/MyData.dat" 127.0.0.1 "$2" "$user" "$POP3_PASSWORD" \
    127.0.0.1 "$SMTP_PORT" "$1@example.jp"
}

# One check of `side`; prints "seconds peak_kb top top_bytes retr retr_bytes size out".
check() {  # side [--answer-existing]
  local before start end rss
  before=$(sessions)
  start=$(date +%s.%N)
  rss=$( (cd "$work/$1" && /usr/bin/time -f '%M' "${cli[$1]}" --dir . check ${2:-} \
            2>&1 >/dev/null) | tail -1)
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc) $rss $(session_after "$before")"
}

# One raw session that logs in over STLS and lists the unique-ids, timed
# as a whole process like the checks; prints "seconds out".
uidl_only() {
  local before start end bytes
  before=$(sessions)
  start=$(date +%s.%N)
  "$build/bench/fetch_bench" uidl 127.0.0.1 "$POP3_PORT" "$user" "$POP3_PASSWORD" >/dev/null
  end=$(date +%s.%N)
  read -r _ _ _ _ _ bytes < <(session_after "$before")
  echo "$(echo "$end - $start" | bc) $bytes"
}

answered() {  # side: the recipients the capture server got from it, sorted
  cat "$servers/captured/$1@example.jp"/*.eml 2>/dev/null | grep -a '^RCPT TO:' | sort || true
}

for n in 1000 10000; do
  /usr/bin/python3 "$top/bench/seed_mailbox.py" "$maildir" "$n" "$MAIL_UID" "$MAIL_GID"
  "$build/bench/fetch_bench" raw 127.0.0.1 "$POP3_PORT" "$user" "$POP3_PASSWORD" >/dev/null  # index it
  for side in "${sides[@]}"; do settings "$side" "$POP3_PORT"; done

  echo "== $n messages: a first cycle (no records; the mail there recorded, not answered), median of 5"
  declare -A first=() known=()
  for _ in 1 2 3 4 5; do
    for side in "${sides[@]}"; do
      rm -f "$work/$side/RvData.dat"
      read -r secs rss _ < <(check "$side")
      first[$side]+="$secs "
      result[rss-first-$side-$n]=$rss
    done
  done
  for side in "${sides[@]}"; do
    # shellcheck disable=SC2086
    result[first-$side-$n]=$(median ${first[$side]})
    printf '%-6s %7.3f s  peak %s KB\n' "$side" "${result[first-$side-$n]}" "${result[rss-first-$side-$n]}"
  done

  echo "== $n messages: nothing new, every message known and answered (median of 5)"
  uidl=""
  for _ in 1 2 3 4 5; do
    read -r secs bytes < <(uidl_only)
    uidl+="$secs "
    result[uidl-out-$n]=$bytes
    for side in "${sides[@]}"; do
      read -r secs rss t tb r rb size out < <(check "$side")
      known[$side]+="$secs "
      result[rss-known-$side-$n]=$rss
      result[known-counts-$side-$n]="top=$t retr=$r out=$out"
      result[known-out-$side-$n]=$out
      result[size-$n]=$size
    done
  done
  # shellcheck disable=SC2086
  result[uidl-$n]=$(median $uidl)
  printf 'raw session listing UIDLs  %7.3f s  out=%s\n' "${result[uidl-$n]}" "${result[uidl-out-$n]}"
  for side in "${sides[@]}"; do
    # shellcheck disable=SC2086
    result[known-$side-$n]=$(median ${known[$side]})
    printf '%-6s %7.3f s  %s  peak %s KB\n' "$side" "${result[known-$side-$n]}" \
      "${result[known-counts-$side-$n]}" "${result[rss-known-$side-$n]}"
  done
done

echo "== 10000 messages and 100 new ones from new senders"
/usr/bin/python3 - "$maildir" "$MAIL_UID" "$MAIL_GID" <<'PY'
import os, sys
maildir, uid, gid = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(1, 101):
    name = os.path.join(maildir, "new", f"1800000000.N{i:07d}P1.bench")
    with open(name, "w", newline="") as f:
        f.write(f"From: New {i} <new{i}@example.org>\r\nTo: bench@example.jp\r\n"
                f"Subject: New question {i}\r\nMessage-ID: <{i}.new@example.org>\r\n"
                "Date: Tue, 8 Dec 2026 10:00:00 +0900\r\n\r\nHello, is anybody there?\r\n")
    os.chown(name, uid, gid)
PY
for side in "${sides[@]}"; do
  read -r secs rss t tb r rb size out < <(check "$side")
  result[new-$side]="$secs s, top=$t retr=$r out=$out"
  answered "$side" > "$work/answered-$side"
  result[new-answered-$side]=$(wc -l < "$work/answered-$side")
  printf '%-6s %7.3f s  top=%s retr=%s out=%s  answered %s\n' "$side" "$secs" "$t" "$r" "$out" \
    "${result[new-answered-$side]}"
done
if cmp -s "$work/answered-before" "$work/answered-after"; then
  result[new-same]="the same recipients"
else
  result[new-same]="DIFFERENT recipients"
fi
echo "${result[new-same]}"

echo "== 10100 messages recorded, none answered (a keyword that matches nothing), median of 3"
for side in "${sides[@]}"; do
  settings "$side" "$POP3_PORT" "no such subject"
  rm -f "$work/$side/RvData.dat"
  check "$side" --answer-existing >/dev/null
done
declare -A unanswered=()
for _ in 1 2 3; do
  for side in "${sides[@]}"; do
    read -r secs rss t tb r rb size out < <(check "$side")
    unanswered[$side]+="$secs "
    result[unanswered-counts-$side]="top=$t retr=$r out=$out"
    result[unanswered-out-$side]=$out
    result[size-10100]=$size
  done
done
for side in "${sides[@]}"; do
  # shellcheck disable=SC2086
  result[unanswered-$side]=$(median ${unanswered[$side]})
  printf '%-6s %7.3f s  %s  (mailbox %s bytes)\n' "$side" "${result[unanswered-$side]}" \
    "${result[unanswered-counts-$side]}" "${result[size-10100]}"
done

echo "== 10100 messages, a server without UIDL (every message fetched whole), median of 9"
proxy_port=$(/usr/bin/python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
/usr/bin/python3 "$top/bench/no_uidl_proxy.py" "$proxy_port" ::1 "$POP3_PORT" &
proxy_pid=$!
sleep 0.5
for side in "${sides[@]}"; do
  settings "$side" "$proxy_port"
  rm -f "$work/$side/RvData.dat"
  check "$side" >/dev/null
done
declare -A nouidl=()
for _ in 1 2 3 4 5 6 7 8 9; do
  for side in "${sides[@]}"; do
    read -r secs _ t _ r _ _ _ < <(check "$side")
    nouidl[$side]+="$secs "
    result[nouidl-counts-$side]="top=$t retr=$r"
  done
done
for side in "${sides[@]}"; do
  # shellcheck disable=SC2086
  result[nouidl-$side]=$(median ${nouidl[$side]})
  printf '%-6s %7.3f s  %s\n' "$side" "${result[nouidl-$side]}" "${result[nouidl-counts-$side]}"
done

echo
echo "== summary (before = $before_rev)"
row() { printf '%-58s %14s %14s\n' "$1" "$2" "$3"; }
row "" before after
row "1. all answered, 10,000: check / UIDL-only session" \
  "$(ratio "${result[known-before-10000]}" "${result[uidl-10000]}")" \
  "$(ratio "${result[known-after-10000]}" "${result[uidl-10000]}")"
row "   seconds (UIDL-only ${result[uidl-10000]} s)" "${result[known-before-10000]}" "${result[known-after-10000]}"
row "   bytes sent (UIDL-only ${result[uidl-out-10000]})" "${result[known-out-before-10000]}" \
  "${result[known-out-after-10000]}"
row "   fetched" "${result[known-counts-before-10000]% out=*}" "${result[known-counts-after-10000]% out=*}"
row "2. 100 new: fetched" "$(echo "${result[new-before]}" | sed 's/.*top/top/; s/ out=.*//')" \
  "$(echo "${result[new-after]}" | sed 's/.*top/top/; s/ out=.*//')"
row "   replies (recipients answered; ${result[new-same]})" "${result[new-answered-before]}" \
  "${result[new-answered-after]}"
row "3. none answered: bytes sent / mailbox (${result[size-10100]})" \
  "$(ratio "${result[unanswered-out-before]}*100" "${result[size-10100]}")%" \
  "$(ratio "${result[unanswered-out-after]}*100" "${result[size-10100]}")%"
row "   seconds" "${result[unanswered-before]}" "${result[unanswered-after]}"
row "4. first cycle, 10,000: seconds (after/before $(ratio "${result[first-after-10000]}" "${result[first-before-10000]}"))" \
  "${result[first-before-10000]}" "${result[first-after-10000]}"
row "   no UIDL, 10,100: seconds (after/before $(ratio "${result[nouidl-after]}" "${result[nouidl-before]}"))" \
  "${result[nouidl-before]}" "${result[nouidl-after]}"
row "5. peak KB, first cycle 1,000 / 10,000" \
  "${result[rss-first-before-1000]} / ${result[rss-first-before-10000]}" \
  "${result[rss-first-after-1000]} / ${result[rss-first-after-10000]}"
row "   peak KB, all answered 1,000 / 10,000" \
  "${result[rss-known-before-1000]} / ${result[rss-known-before-10000]}" \
  "${result[rss-known-after-1000]} / ${result[rss-known-after-10000]}"
