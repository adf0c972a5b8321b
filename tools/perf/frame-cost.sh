#!/usr/bin/env bash
# Instructions per demo frame, translated and with translated code off, as
# bench_translated runs them, without the machine's load in the figures:
# callgrind counts bench_frame_cost at two frame counts and frame_cost.py
# sorts the difference into picture, sound and the rest (see there).
#   tools/perf/frame-cost.sh [build folder] (default build/test-release)
# Needs valgrind (apt-get install valgrind); exit 2 without it.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "${1:-$here/build/test-release}")"
prog="$build/bench/bench_frame_cost"
short="${FRAME_COST_SHORT:-60}"
long="${FRAME_COST_LONG:-160}"
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
[[ -x "$prog" ]] || { echo "$prog not built (ninja -C $build bench_frame_cost)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pids=()
for mode in translated interp; do
  for n in "$short" "$long"; do
    valgrind --tool=callgrind --callgrind-out-file="$work/$mode.$n" "$prog" "$mode" "$n" >/dev/null 2>"$work/$mode.$n.log" &
    pids+=($!)
  done
done
for p in "${pids[@]}"; do
  wait "$p" || { echo "a callgrind run failed:" >&2; cat "$work"/*.log >&2; exit 1; }
done
python3 "$here/tools/perf/frame_cost.py" "$short" "$long" "$work/translated.$short" "$work/translated.$long" \
  "$work/interp.$short" "$work/interp.$long"
