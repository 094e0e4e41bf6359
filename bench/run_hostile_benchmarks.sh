#!/usr/bin/env bash
# Hostile input against the mail library, before and after a change: time
# and peak memory of bench/hostile_bench at two sizes 10x apart for each
# case, built from this tree ("after") and from an earlier commit
# ("before", 5b4de9b unless BEFORE names another). Linear steps take about
# 10x the time at 10x the size; memory should not grow with the message.
#
#   bash bench/run_hostile_benchmarks.sh [build-dir]
#
# The earlier commit is built in a temporary folder with this tree's
# benchmark program (it uses only the library's interface). A run that
# takes longer than LIMIT seconds (default 120) is stopped and shown as such.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
before_rev="${BEFORE:-5b4de9b}"
limit="${LIMIT:-120}"

work="$(mktemp -d /tmp/mirte-hostile-XXXXXX)"
trap 'rm -rf "$work"' EXIT

echo "building the benchmark after ($build) and before ($before_rev)" >&2
cmake --build "$build" --target hostile_bench -j2 >/dev/null
mkdir -p "$work/before-src"
git -C "$top" archive "$before_rev" | tar -x -C "$work/before-src"
cp "$top/bench/hostile_bench.cpp" "$work/before-src/bench/"
cat >>"$work/before-src/bench/CMakeLists.txt" <<'CMAKE'
add_executable(hostile_bench hostile_bench.cpp)
target_link_libraries(hostile_bench PRIVATE mirte_engine mirte_mail)
CMAKE
cmake -S "$work/before-src" -B "$work/before-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIRTE_BUILD_GUI=OFF -DMIRTE_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/before-build" --target hostile_bench -j2 >/dev/null

# One run: prints "seconds rss_kb body_length" or "timeout".
run() {  # binary case size
  local out
  if out=$(timeout "$limit" "$1" "$2" "$3" 2>/dev/null); then
    echo "$out" | sed 's/.*seconds=\([0-9.]*\) peak_rss_kb=\([0-9]*\) count=\([-0-9]*\) body_length=\([-0-9]*\)/\1 \2 \3 \4/'
  else
    echo "timeout"
  fi
}

cell() {  # "seconds rss count length" -> "  S s  M MB"
  if [ "$1" = timeout ]; then
    printf '%22s' "> ${limit} s (stopped)"
  else
    set -- $1
    printf '%9.3f s %8.1f MB' "$1" "$(echo "scale=1; $2 / 1024" | bc)"
  fi
}

result() {  # what the run found: message count / body length
  if [ "$1" = timeout ]; then echo "-"; else echo "$1" | awk '{print $3 " / " $4}'; fi
}

printf '%-20s %22s %22s   %s\n' "case" "before" "after" "count / body length, before -> after"
cases=(
  "trim 200000|trim 2000000|full-width spaces, no line break (bytes)"
  "uidl 8000|uidl 80000|UIDL entries"
  "subject 3000|subject 30000|unterminated encoded-words in Subject"
  "decode 3000|decode 30000|the same, header decoder alone"
  "message 10000000|message 100000000|message (bytes, 76-column lines)"
  "line 10000000|line 100000000|one body line (bytes)"
  "unmappable 300000|unmappable 3000000|UTF-8 body of characters CP932 lacks (bytes)"
  "fields 10000|fields 100000|header fields of 1 KB before Auto-Submitted"
  "parts 5000|parts 50000|parts before a delivery report"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r small large label <<<"$entry"
  echo "# $label"
  for size_case in "$small" "$large"; do
    read -r name size <<<"$size_case"
    b=$(run "$work/before-build/bench/hostile_bench" "$name" "$size")
    a=$(run "$build/bench/hostile_bench" "$name" "$size")
    printf '%-20s %s %s   %s -> %s\n' "$name $size" "$(cell "$b")" "$(cell "$a")" \
      "$(result "$b")" "$(result "$a")"
  done
done
