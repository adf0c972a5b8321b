#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each on a
# copy of the committed seed corpus for a bounded time (FUZZ_SECONDS in all,
# 60 by default, at least 10 s a target). Fails on any crash, leak or sanitizer report.
# Targets: the ZIP reader, inflate, the manifest, hires.txt and mod-set
# readers, the adoption of a host's mod set, the save-state loader, the
# UTF-8 check, the config.ini reader and writer, the control port (line
# framing, HTTP refusal, JSON command layer), the netplay datagram decoder,
# endpoint texts, the WebSocket send queue, a running peer session fed
# datagrams, and the launcher's theme_game.ini parser.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$here/build/fuzz"
total="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-4}"
targets=(zip inflate manifest hires modset adopt state utf8 settings control_port qnet_proto qnet_hostport
         qnet_ws qnet_session theme)

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLEN_FUZZ=ON -DVORLEN_TESTS=OFF -DVORLEN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

# Committed seeds of each target.
corpus_of() {
  case "$1" in
    state) echo "$here/tests/cyc/fuzz-corpus/state" ;;
    settings) echo "$here/tests/host/fuzz-corpus/settings" ;;
    control_port) echo "$here/tests/host/fuzz-corpus/control_port" ;;
    qnet_proto | qnet_hostport | qnet_session) echo "$here/tests/net/core/fuzz-corpus/$1" ;;
    qnet_ws) echo "$here/tests/net/services/fuzz-corpus/$1" ;;
    theme) echo "$here/tests/launcher/core/fuzz-corpus/theme" ;;
    utf8) echo "$here/tests/platform/fuzz-corpus/utf8" ;;
    *) echo "$here/tests/mods/runtime/fuzz-corpus/$1" ;;
  esac
}

# Every target gets at least 10 s; they run side by side, FUZZ_JOBS at a time.
per=$(( total / ${#targets[@]} ))
[ "$per" -ge 10 ] || per=10
mkdir -p "$build/artifacts"
fuzz_one() {
  local t="$1" work="$build/corpus-$1" log="$build/fuzz_$1.log" status=0
  rm -rf "$work"
  mkdir -p "$work"
  # New inputs go to the scratch folder; the committed seeds are only read.
  "$build/tools/fuzz/fuzz_$t" -max_total_time="$per" -max_len=65536 -rss_limit_mb=2048 -timeout=20 \
    -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 \
    "$work" "$(corpus_of "$t")" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    echo "fuzz_$t failed (exit $status); the input is in $build/artifacts" >&2
    return "$status"
  fi
  echo "== fuzz_$t: ${per}s, $(grep '^stat::number_of_executed_units' "$log" | tr -d ' ') $(grep '^stat::new_units_added' "$log" | tr -d ' ')"
}
failed=0
running=0
for t in "${targets[@]}"; do
  fuzz_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzzing: no crash, leak or sanitizer report"
