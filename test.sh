#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the suite twice (optimised, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs it through ctest,
# and builds the whole tree once more in the default configuration (Release,
# with the tests, as a plain configure sets it up) for its warnings only.
# Tests labelled "slow" run only in the optimised build. The archive and
# manifest readers are also fuzzed for a bounded time (clang, libFuzzer), the
# diagnostics library runs under ThreadSanitizer, and AccuracyCoin's report is
# compared translated and interpreted (skipped without ../shared/testroms).
# The summary counts the compiler and linker warnings every build of the run
# printed; one is a failure.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
jobs="$(nproc)"
"$here/tools/setup-deps.sh" test
logs="$here/build/test-logs"
mkdir -p "$logs"

# The three builds keep their output in build/test-logs/build-NAME.log (the
# warnings' count reads it); a build that fails ends the run.
cmake -S "$here" -B "$here/build/test-release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVORLEN_VL4_CRC32=5A1C0DE5 >/dev/null
cmake --build "$here/build/test-release" -j "$jobs" 2>&1 | tee "$logs/build-release.log"
python3 "$here/tools/cmake/check-link-lines.py" "$here/build/test-release"
cmake -S "$here" -B "$here/build/test-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DVORLEN_SANITIZE=ON -DVORLEN_BENCH=OFF -DVORLEN_VL4_CRC32=5A1C0DE5 >/dev/null
cmake --build "$here/build/test-asan" -j "$jobs" 2>&1 | tee "$logs/build-asan.log"
# The default configuration, with no option given: what a plain build of the
# tree compiles at its optimisation level, whose warnings the two above miss.
cmake -S "$here" -B "$here/build/test-default" -G Ninja >/dev/null
cmake --build "$here/build/test-default" -j "$jobs" 2>&1 | tee "$logs/build-default.log"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
failed_steps=()
# Runs one step, keeps its output in build/test-logs/NAME.log and notes a failure.
step() {
  local name="$1"; shift
  echo "== $name =="
  if ! "$@" 2>&1 | tee "$logs/$name.log"; then
    status=1
    failed_steps+=("$name")
  fi
}
step fuzzing env FUZZ_SECONDS="${FUZZ_SECONDS:-80}" FUZZ_JOBS="$jobs" "$here/tools/fuzz/run-fuzz.sh"
step tsan env TSAN_JOBS="$jobs" "$here/tools/tsan/run-tsan.sh"
# A test that fails is run once more: the real-time window tests can miss a
# deadline on a machine this loaded; a fault fails both runs. The log keeps
# the first failure, and the summary names every test that needed the second
# run, so a test that fails one run in two is seen.
step optimised ctest --test-dir "$here/build/test-release" -j "$jobs" --output-on-failure --repeat until-pass:2
step sanitizers ctest --test-dir "$here/build/test-asan" -j "$jobs" --output-on-failure -LE slow --repeat until-pass:2
# AccuracyCoin translated against --interp-only (its own build folder). The
# script exits 2 when the cartridge is absent: a skip, not a failure.
acccoin_result="skipped: ../shared/testroms/AccuracyCoin is absent"
echo "== acccoin =="
acc_rc=0
ACC_JOBS="$jobs" "$here/tools/acccoin/translated-vs-interp.sh" 2>&1 | tee "$logs/acccoin.log" || acc_rc=$?
case "$acc_rc" in
  0) acccoin_result="the same report translated and interpreted" ;;
  2) grep -q "image not found" "$logs/acccoin.log" || { acccoin_result="failed"; status=1; failed_steps+=(acccoin); } ;;
  *) acccoin_result="failed"; status=1; failed_steps+=(acccoin) ;;
esac

# The compiler's and the linker's warning lines in the given build output:
# "FILE:LINE[:COLUMN]: warning: ...", or the driver's, cc1's or ld's own
# ("cc1plus: warning: ...", "/usr/bin/ld: x.o: warning: ..."). Test output
# in the same logs does not take these forms.
warning_lines() {
  grep -hE '^[^: ][^:]*:[0-9]+(:[0-9]+)?: warning: |^(cc1|cc1plus|gcc|g\+\+|c\+\+|cc|clang|clang\+\+)(-[0-9]+)?: warning: |^(/usr/bin/)?ld(\.[a-z]+)?: (.*: )?warning: ' "$@" || true
}
# Every build of the run: the three above and those of the fuzzing,
# ThreadSanitizer and AccuracyCoin steps (in their step logs).
warning_lines "$logs/build-release.log" "$logs/build-asan.log" "$logs/build-default.log" "$logs/fuzzing.log" \
  "$logs/tsan.log" "$logs/acccoin.log" > "$logs/compiler-warnings.log"
warnings="$(wc -l < "$logs/compiler-warnings.log")"
if [ "$warnings" -ne 0 ]; then
  status=1
  failed_steps+=(compiler-warnings)
fi

# Names the tests of a ctest log that failed a run and then passed the next.
needed_second_run() {
  awk '/Test +#[0-9]+: / {
         name = $0; sub(/.*Test +#[0-9]+: /, "", name); sub(/ \.+.*/, "", name)
         if ($0 ~ /\*\*\*|Not Run/) failed[name] = 1; else if ($0 ~ / Passed /) passed[name] = 1
       }
       END { for (n in failed) if (n in passed) print n }' "$1" | sort
}

# The summary comes last, so the tail of the output names what failed.
echo "== summary =="
for name in optimised sanitizers; do
  again="$(needed_second_run "$logs/$name.log" | paste -sd ' ' -)"
  echo "tests that needed a second run ($name): ${again:-none}"
done
echo "acccoin: $acccoin_result"
echo "compiler warnings: $warnings"
head -10 "$logs/compiler-warnings.log" | sed 's/^/  /'
if [ "$status" -eq 0 ]; then
  echo "every step passed"
else
  for name in "${failed_steps[@]}"; do
    echo "FAILED step: $name (whole output in build/test-logs/$name.log)"
    sed -n '/The following tests FAILED:/,$p' "$logs/$name.log"
    grep -E "^fuzz_[a-z0-9_]+ failed|ThreadSanitizer|ERROR: AddressSanitizer" "$logs/$name.log" | head -20 || true
  done
fi
exit $status
