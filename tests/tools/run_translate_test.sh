#!/usr/bin/env bash
# ./run.sh --translate on a fixture cartridge standing in for the game's
# image (gamelike_image.py: the game's layout, code at every declared hook
# site): the first call builds the translated program in its own folder and
# plays the image with hash lines equal to the untranslated program's
# --interp-only ones, its build printing no compiler warning; a second call
# reuses the build (nothing translated or compiled again) and plays the same.
# Then, in the same folder, the reuse decision follows the kept copy of the
# image: a deleted copy, a record naming another image than the copy, and a
# copy that failed on a full file system are each followed by a call that
# translates the given image and plays it equal to --interp-only; an image
# the translator refuses is named in its message as the player gave it.
# The full file system is a tmpfs holding the build folder in a private
# mount namespace (root); without one that case is skipped with a message.
#   run_translate_test.sh REPO UNTRANSLATED_PROGRAM
set -euo pipefail
if [ -z "${RUN_TRANSLATE_TEST_NS:-}" ] && [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  RUN_TRANSLATE_TEST_NS=1 exec unshare -m --propagation private "$0" "$@"
fi
repo="$1" untranslated="$2"
work="$(mktemp -d)"
game="$work/game"
mkdir "$game"
trap 'umount "$game" 2>/dev/null || true; rm -rf "$work"' EXIT
tmpfs=""
if [ -n "${RUN_TRANSLATE_TEST_NS:-}" ] && mount -t tmpfs -o size=4g tmpfs "$game"; then tmpfs=1; fi
export VORLEN2_GAME_BUILD="$game"
frames=300
fail() { echo "FAIL: $*" >&2; exit 1; }

# The images: the stand-in for the game, another that translates as well,
# and one whose hook sites hold no code.
for kind in game other data; do
  python3 "$(dirname "$0")/gamelike_image.py" "$work/$kind.nes" $kind
done
for kind in game other; do
  "$untranslated" --headless --interp-only --frames $frames --hash-out "$work/interp-$kind.txt" "$work/$kind.nes" \
    >/dev/null
  [ -s "$work/interp-$kind.txt" ] || fail "the untranslated program wrote no hash lines ($kind)"
done
cmp -s "$work/interp-game.txt" "$work/interp-other.txt" && fail "the two images play the same hash lines"
image="$work/game.nes"

play() {  # play NAME [KIND]: one ./run.sh --translate call, its output in NAME.log
  local kind="${2:-game}"
  "$repo/run.sh" --translate "$work/$kind.nes" --headless --frames $frames --hash-out "$work/$1.txt" \
    > "$work/$1.log" 2>&1 || { cat "$work/$1.log"; fail "./run.sh --translate exited non-zero ($1)"; }
  cmp "$work/$1.txt" "$work/interp-$kind.txt" || fail "translated hash lines differ from --interp-only ($1)"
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
"$game/cyc/vorlen2" --headless --frames 60 "$image" > "$work/report.txt" 2>&1
grep -Eq 'native_cycles=[1-9]' "$work/report.txt" || { cat "$work/report.txt"; fail "no translated cycles ran"; }

stamp_before="$(stat -c %Y "$game/cyc/vorlen2")"
play second
grep -q "translating a new image" "$work/second.log" && fail "the second call took the same image again"
grep -Eq "Translating|Building CXX|Linking" "$work/second.log" && { cat "$work/second.log"; fail "the second call built again"; }
[ "$(stat -c %Y "$game/cyc/vorlen2")" = "$stamp_before" ] || fail "the program was relinked"

# The kept copy deleted: copied again and translated from it.
rm "$game/image.nes"
play copy-deleted
grep -q "translating a new image" "$work/copy-deleted.log" || fail "a deleted copy was not made again"
cmp -s "$image" "$game/image.nes" || fail "the copy does not hold the image (copy-deleted)"

# The record names the other image while the copy (and the build) is this
# one's, as a failed copy used to leave it: the other image is copied.
sha256sum "$work/other.nes" | cut -d' ' -f1 > "$game/image.sha256"
play record-differs other
cmp -s "$work/other.nes" "$game/image.nes" || fail "the copy does not hold the image (record-differs)"

# The copy fails on a full file system: the call stops with the copy's
# error and leaves the copy and its record as they were; with room again,
# the next call translates the image and plays it.
if [ -n "$tmpfs" ]; then
  used="$(df -B1 --output=used "$game" | tail -1)"
  mount -o remount,size=$((used + 65536)) "$game"
  record_before="$(cat "$game/image.sha256")"
  if "$repo/run.sh" --translate "$image" --headless --frames $frames --hash-out "$work/full.txt" \
      > "$work/full.log" 2>&1; then
    cat "$work/full.log"; fail "a call whose copy failed went on"
  fi
  mount -o remount,size=4g "$game"
  grep -q "No space left on device" "$work/full.log" || { cat "$work/full.log"; fail "the copy's error was not shown"; }
  [ "$(cat "$game/image.sha256")" = "$record_before" ] || fail "a failed copy changed the record"
  cmp -s "$work/other.nes" "$game/image.nes" || fail "a failed copy changed the kept copy"
  [ ! -e "$game/image.nes.tmp" ] || fail "a failed copy left its temporary file"
  play after-full
else
  echo "skipped the full file system case: no private mount namespace with a tmpfs here (needs root)"
fi

# An image the translator refuses: its message names the player's file.
if "$repo/run.sh" --translate "$work/data.nes" --headless --frames 10 > "$work/refused.log" 2>&1; then
  cat "$work/refused.log"; fail "an image with no code at the hook sites was played"
fi
grep -F "cyc_translate: " "$work/refused.log" | grep -qF "holds no code in $work/data.nes: " ||
  { cat "$work/refused.log"; fail "the translator's refusal does not name the player's image"; }
echo "translated build: hash lines equal --interp-only; second call reused the build; the kept copy decides"
