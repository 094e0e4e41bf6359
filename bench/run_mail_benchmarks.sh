#!/usr/bin/env bash
# Measures the mail library and the cycle against real servers on loopback,
# this tree ("after") side by side with an earlier commit ("before",
# BEFORE, default 910cdbf) built in a temporary folder, in one run:
#  - fetch-all of 1,000 and 10,000 messages, plain POP3 and TLS: the library
#    (before and after) against a raw pipelining client and mpop (keeping
#    the mail);
#  - 1,000 replies to Postfix's smtp-sink: the library against smtp-source,
#    one message per connection and all over one connection;
#  - whole cycles (mirte-cli check, POP3 with STLS): every message to answer,
#    then nothing to answer, against the raw STLS download of the mailbox,
#    with peak memory;
#  - the instructions per fetched message of one fetch-all of 1,000
#    messages under callgrind (does not vary with the machine's load).
# It ends with the table of ratios. Wall times vary with the machine's other
# load: compare figures of one run only.
# Needs the packages of scripts/setup.sh (it adds mpop, postfix, bc, time and
# valgrind); run it from a built tree: bash bench/run_mail_benchmarks.sh [build-dir]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
before_rev="${BEFORE:-910cdbf}"
for p in mpop postfix bc time valgrind; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || {
    echo "installing $p"; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p" >/dev/null; }
done

work="$(mktemp -d /tmp/mirte-bench-XXXXXX)"
cd "$work"  # the library notes servers it saw in the current folder
chmod 755 "$work"
servers="$work/servers"
cleanup() {
  /usr/bin/python3 "$top/scripts/test_servers.py" stop "$servers" >/dev/null 2>&1 || true
  [ -n "${sink_pid:-}" ] && kill "$sink_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "building after ($build) and before ($before_rev)" >&2
cmake --build "$build" --target fetch_bench send_bench write_settings mirte-cli -j2 >/dev/null
mkdir -p "$work/before-src"
git -C "$top" archive "$before_rev" | tar -x -C "$work/before-src"
cp "$top/bench/fetch_bench.cpp" "$work/before-src/bench/"
cmake -S "$work/before-src" -B "$work/before-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIRTE_BUILD_GUI=OFF -DMIRTE_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/before-build" --target fetch_bench mirte-cli -j2 >/dev/null
declare -A tree=([before]="$work/before-build" [after]="$build")

/usr/bin/python3 "$top/scripts/test_servers.py" start "$servers" >/dev/null
# shellcheck disable=SC1091
source "$servers/servers.env"
export SSL_CERT_FILE="$CA_FILE"
user=bench
maildir="$MAIL_DIR/$user/Maildir"
sink_port=$(/usr/bin/python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
smtp-sink -u nobody "127.0.0.1:$sink_port" 256 &
sink_pid=$!
sleep 0.5

seconds_of() { sed 's/.*seconds=\([0-9.]*\).*/\1/'; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { echo "scale=2; $1 / $2" | bc; }
declare -A result

mpop_fetch() {  # host port tls
  local conf="$work/mpoprc"
  cat > "$conf" <<RC
defaults
tls $3
tls_starttls off
tls_trust_file $CA_FILE
account bench
host $1
port $2
user $user
password $POP3_PASSWORD
auth user
keep on
only_new off
delivery maildir $work/mpop-maildir
RC
  chmod 600 "$conf"
  rm -rf "$work/mpop-maildir"; mkdir -p "$work/mpop-maildir"/{new,cur,tmp}
  local start end
  start=$(date +%s.%N)
  mpop -q -C "$conf" bench >/dev/null
  end=$(date +%s.%N)
  echo "mpop seconds=$(echo "$end - $start" | bc)"
}

# One cycle of `side` in a folder of its own; prints "seconds peak_kb".
cycle() {  # side [--answer-existing]
  local dir="$work/cycle-$1" start end rss
  start=$(date +%s.%N)
  rss=$( (cd "$dir" && /usr/bin/time -f '%M' "${tree[$1]}/cli/mirte-cli" --dir . check ${2:-} \
            2>&1 >/dev/null) | tail -1)
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc) $rss"
}

for side in before after; do
  mkdir -p "$work/cycle-$side"
  "$build/bench/write_settings" "$work/cycle-$side/MyData.dat" 127.0.0.1 "$POP3_PORT" "$user" \
    "$POP3_PASSWORD" 127.0.0.1 "$sink_port"
done

for n in 1000 10000; do
  /usr/bin/python3 "$top/bench/seed_mailbox.py" "$maildir" "$n" "$MAIL_UID" "$MAIL_GID"
  size=$(du -sh "$maildir/new" | cut -f1)
  "$build/bench/fetch_bench" raw 127.0.0.1 "$POP3_PORT" "$user" "$POP3_PASSWORD" >/dev/null  # index it
  echo "== fetch-all, $n messages ($size): median of 3 seconds, peak RSS"
  for channel in plain tls; do
    if [ "$channel" = plain ]; then host=::1; port=$POP3_PORT; tls=off; else host=127.0.0.1; port=$POP3S_PORT; tls=on; fi
    declare -A times=()
    for _ in 1 2 3; do  # interleaved, so that the machine's load falls on all alike
      for tool in raw before after mpop; do
        case $tool in
          mpop) out=$(mpop_fetch "$host" "$port" "$tls") ;;
          raw) out=$("$build/bench/fetch_bench" raw "$host" "$port" "$user" "$POP3_PASSWORD" "$POP3S_PORT") ;;
          *) out=$("${tree[$tool]}/bench/fetch_bench" nmail "$host" "$port" "$user" "$POP3_PASSWORD" "$POP3S_PORT") ;;
        esac
        times[$tool]+="$(echo "$out" | seconds_of) "
        [[ "$out" == *peak_rss_kb=* ]] && result[rss-$tool-$channel-$n]=${out##*peak_rss_kb=}
      done
    done
    for tool in raw before after mpop; do
      # shellcheck disable=SC2086
      result[fetch-$tool-$channel-$n]=$(median ${times[$tool]})
      printf '%-6s %-6s %7.3f s  rss %s KB\n' "$channel" "$tool" "${result[fetch-$tool-$channel-$n]}" \
        "${result[rss-$tool-$channel-$n]:--}"
    done
  done

  echo "== one cycle over $n messages (mirte-cli check, STLS): seconds, peak RSS"
  for side in before after; do
    rm -f "$work/cycle-$side/RvData.dat" "$work/cycle-$side/log.txt"
    read -r secs rss < <(cycle "$side" --answer-existing)
    result[answer-$side-$n]=$secs
    printf '%-6s every message answered   %7.3f s  rss %s KB\n' "$side" "$secs" "$rss"
  done
  declare -A nothing=() raw_stls=()
  for _ in 1 2 3; do
    raw_stls[x]+="$("$build/bench/fetch_bench" raw 127.0.0.1 "$POP3_PORT" "$user" "$POP3_PASSWORD" | seconds_of) "
    for side in before after; do
      read -r secs rss < <(cycle "$side")
      nothing[$side]+="$secs "
      result[rss-cycle-$side-$n]=$rss
    done
  done
  # shellcheck disable=SC2086
  result[raw-stls-$n]=$(median ${raw_stls[x]})
  printf 'raw    STLS download            %7.3f s\n' "${result[raw-stls-$n]}"
  for side in before after; do
    # shellcheck disable=SC2086
    result[nothing-$side-$n]=$(median ${nothing[$side]})
    printf '%-6s nothing to answer        %7.3f s  rss %s KB\n' "$side" "${result[nothing-$side-$n]}" \
      "${result[rss-cycle-$side-$n]}"
  done
done

echo "== 1,000 replies to smtp-sink"
"$build/bench/send_bench" 127.0.0.1 "$sink_port" 1000
for mode in per-connection one-connection; do
  flag=""; [ "$mode" = one-connection ] && flag="-d"
  start=$(date +%s.%N)
  smtp-source $flag -s 1 -m 1000 -l 600 -f me@example.jp -t you@example.com "127.0.0.1:$sink_port"
  end=$(date +%s.%N)
  echo "smtp-source $mode messages=1000 per_second=$(echo "1000 / ($end - $start)" | bc)"
done

echo "== instructions per fetched message (callgrind, fetch-all of 1,000, plain)"
/usr/bin/python3 "$top/bench/seed_mailbox.py" "$maildir" 1000 "$MAIL_UID" "$MAIL_GID"
"$build/bench/fetch_bench" raw 127.0.0.1 "$POP3_PORT" "$user" "$POP3_PASSWORD" >/dev/null
for side in before after; do
  refs=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
           "${tree[$side]}/bench/fetch_bench" nmail ::1 "$POP3_PORT" "$user" "$POP3_PASSWORD" 2>&1 \
         | sed -n 's/.*refs: *\([0-9,]*\).*/\1/p' | tr -d ,)
  result[ir-$side]=$((refs / 1000))
  echo "$side: $refs instructions, ${result[ir-$side]} per message"
done

echo
echo "== summary (10,000 messages unless said; before = $before_rev)"
printf '%-48s %12s %12s\n' "" before after
row() { printf '%-48s %12s %12s\n' "$1" "$2" "$3"; }
row "fetch-all / raw, plain" "$(ratio "${result[fetch-before-plain-10000]}" "${result[fetch-raw-plain-10000]}")" \
  "$(ratio "${result[fetch-after-plain-10000]}" "${result[fetch-raw-plain-10000]}")"
row "fetch-all / raw, TLS" "$(ratio "${result[fetch-before-tls-10000]}" "${result[fetch-raw-tls-10000]}")" \
  "$(ratio "${result[fetch-after-tls-10000]}" "${result[fetch-raw-tls-10000]}")"
row "check, nothing to answer / raw STLS" "$(ratio "${result[nothing-before-10000]}" "${result[raw-stls-10000]}")" \
  "$(ratio "${result[nothing-after-10000]}" "${result[raw-stls-10000]}")"
row "check, every message answered: replies/s" "$(echo "10000 / ${result[answer-before-10000]}" | bc)" \
  "$(echo "10000 / ${result[answer-after-10000]}" | bc)"
row "check, peak RSS at 1,000 (KB)" "${result[rss-cycle-before-1000]}" "${result[rss-cycle-after-1000]}"
row "check, peak RSS at 10,000 (KB)" "${result[rss-cycle-before-10000]}" "${result[rss-cycle-after-10000]}"
row "instructions per fetched message (callgrind)" "${result[ir-before]}" "${result[ir-after]}"
