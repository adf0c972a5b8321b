#!/usr/bin/env bash
# AccuracyCoin translated against the same program on the interpreter alone:
# builds the program with the test cartridge translated into it (seeded by
# an interpreted run's miss log, so the tests themselves run as translated
# code), runs --acccoin with and without --interp-only and compares the
# reports (each test's verdict and the run's cycle count). Exit 0 when they
# agree, 1 when they differ, 2 when the cartridge is absent.
#   tools/acccoin/translated-vs-interp.sh [image] (default ../shared/testroms/AccuracyCoin/AccuracyCoin.nes)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
rom="$(realpath "${1:-$here/../shared/testroms/AccuracyCoin/AccuracyCoin.nes}" 2>/dev/null || true)"
jobs="${ACC_JOBS:-$(nproc)}"
build="$here/build/acc-xl"
if [[ -z "$rom" || ! -f "$rom" ]]; then
  echo "AccuracyCoin image not found" >&2
  exit 2
fi
mkdir -p "$build"
seed="$build/acccoin.miss"
# First pass: the program with the cartridge translated from its vectors
# alone writes the miss log of a whole interpreted run.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLEN_TESTS=OFF -DVORLEN_BENCH=OFF \
      -DCYC_TRANSLATE_ROM="$rom" -DCYC_TRANSLATE_SEEDS= >/dev/null
cmake --build "$build" -j "$jobs" --target vorlen2
rm -f "$seed"
# (--acccoin exits 1 when a test of the cartridge fails: that is the report's business.)
"$build/cyc/vorlen2" --headless --acccoin --interp-only --miss-log "$seed" "$rom" >/dev/null || true
[[ -s "$seed" ]] || { echo "no miss log written" >&2; exit 1; }
# Second pass: translated again with the miss log.
cmake -S "$here" -B "$build" -DCYC_TRANSLATE_SEEDS="$seed" >/dev/null
cmake --build "$build" -j "$jobs" --target vorlen2
report() { grep -E '^  \[|^AccuracyCoin:|^mode=' | sed -E 's/^mode=[a-z-]+ /mode /; s/ native_cycles=.*//'; }
"$build/cyc/vorlen2" --headless --acccoin "$rom" > "$build/acccoin-translated.txt" 2>&1 || true
"$build/cyc/vorlen2" --headless --acccoin --interp-only "$rom" > "$build/acccoin-interp.txt" 2>&1 || true
grep -E '^mode=|^AccuracyCoin:' "$build/acccoin-translated.txt"
grep -E '^mode=|^AccuracyCoin:' "$build/acccoin-interp.txt"
if diff <(report < "$build/acccoin-translated.txt") <(report < "$build/acccoin-interp.txt"); then
  echo "AccuracyCoin: the same report translated and interpreted"
else
  echo "AccuracyCoin: the reports differ" >&2
  exit 1
fi
