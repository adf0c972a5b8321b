#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each on a
# copy of the committed seed corpus for a bounded time (FUZZ_SECONDS in all,
# 60 by default). Fails on any crash, leak or sanitizer report.
# Targets: the ZIP reader, inflate, the manifest, hires.txt and mod-set
# readers, the adoption of a host's mod set, the save-state loader and the
# UTF-8 check.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$here/build/fuzz"
total="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-4}"
targets=(zip inflate manifest hires modset adopt state utf8)

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLEN_FUZZ=ON -DVORLEN_TESTS=OFF -DVORLEN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

# Committed seeds of each target.
corpus_of() {
  case "$1" in
    state) echo "$here/tests/cyc/fuzz-corpus/state" ;;
    utf8) echo "$here/tests/platform/fuzz-corpus/utf8" ;;
    *) echo "$here/tests/mods/runtime/fuzz-corpus/$1" ;;
  esac
}

per=$(( total / ${#targets[@]} ))
[ "$per" -ge 1 ] || per=1
mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  work="$build/corpus-$t"
  rm -rf "$work"
  mkdir -p "$work"
  echo "== fuzz_$t for ${per}s =="
  log="$build/fuzz_$t.log"
  # New inputs go to the scratch folder; the committed seeds are only read.
  status=0
  "$build/tools/fuzz/fuzz_$t" -max_total_time="$per" -max_len=65536 -rss_limit_mb=2048 -timeout=20 \
    -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 \
    "$work" "$(corpus_of "$t")" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    echo "fuzz_$t failed (exit $status); the input is in $build/artifacts" >&2
    exit "$status"
  fi
  grep '^stat::number_of_executed_units\|^stat::new_units_added' "$log"
done
echo "fuzzing: no crash, leak or sanitizer report"
