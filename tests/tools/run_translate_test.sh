#!/usr/bin/env bash
# ./run.sh --translate on a fixture cartridge standing in for the game's
# image (gamelike_image.py: the game's layout, code at every declared hook
# site): the first call builds the translated program in its own folder and
# plays the image with hash lines equal to the untranslated program's
# --interp-only ones, its build printing no compiler warning; a second call
# reuses the build (nothing translated or compiled again) and plays the same.
#   run_translate_test.sh REPO UNTRANSLATED_PROGRAM
set -euo pipefail
repo="$1" untranslated="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
image="$work/vorlen2.nes"
python3 "$(dirname "$0")/gamelike_image.py" "$image"
export VORLEN2_GAME_BUILD="$work/game"
frames=300
fail() { echo "FAIL: $*" >&2; exit 1; }

"$untranslated" --headless --interp-only --frames $frames --hash-out "$work/interp.txt" "$image" >/dev/null
[ -s "$work/interp.txt" ] || fail "the untranslated program wrote no hash lines"

play() {  # play NAME: one ./run.sh --translate call, its output in NAME.log
  "$repo/run.sh" --translate "$image" --headless --frames $frames --hash-out "$work/$1.txt" \
    > "$work/$1.log" 2>&1 || { cat "$work/$1.log"; fail "./run.sh --translate exited non-zero ($1)"; }
  cmp "$work/$1.txt" "$work/interp.txt" || fail "translated hash lines differ from --interp-only ($1)"
}
play first
grep -q "translating a new image" "$work/first.log" || fail "the first call did not take the image"
grep -q "Translating cyc_native_game" "$work/first.log" || { cat "$work/first.log"; fail "the first call translated nothing"; }
grep -Eq '^\[[0-9]+/[0-9]+\]' "$work/first.log" || fail "the build's progress was not shown"
# The player sees the build's output: no compiler warning in it.
if grep -E '^[^: ][^:]*:[0-9]+(:[0-9]+)?: warning: ' "$work/first.log"; then
  fail "the translated build printed compiler warnings"
fi
# The program carries the image's code: the run reports translated cycles.
"$work/game/cyc/vorlen2" --headless --frames 60 "$image" > "$work/report.txt" 2>&1
grep -Eq 'native_cycles=[1-9]' "$work/report.txt" || { cat "$work/report.txt"; fail "no translated cycles ran"; }

stamp_before="$(stat -c %Y "$work/game/cyc/vorlen2")"
play second
grep -q "translating a new image" "$work/second.log" && fail "the second call took the same image again"
grep -Eq "Translating|Building CXX|Linking" "$work/second.log" && { cat "$work/second.log"; fail "the second call built again"; }
[ "$(stat -c %Y "$work/game/cyc/vorlen2")" = "$stamp_before" ] || fail "the program was relinked"
echo "translated build: hash lines equal --interp-only; second call reused the build"
