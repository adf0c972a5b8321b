#!/usr/bin/env bash
# Sets up a fresh Debian machine (only missing packages), builds the release
# configuration and runs vorlen2 with the given arguments. Without arguments
# it plays the project's demo cartridge in the game window; without a display
# it says so and plays it headless for five seconds instead, writing a
# screenshot and a WAV file. A windowed start opens the launcher first (PLAY
# starts the game; ZUVUDOZ_NO_LAUNCHER=1 or SkipLauncher = 1 skips it).
#
#   ./run.sh --translate IMAGE [vorlen2 options]
# builds the program translated from the player's own image of the game
# into build/game (VORLEN2_GAME_BUILD names another folder) and plays IMAGE
# with it. The folder keeps a copy of the image (and its SHA-256 in
# image.sha256) and is reused while that copy holds the image's bytes; the
# build itself follows the copy, the sources and the seed and capture files
# beside game.toml.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/tools/setup-deps.sh" run

if [ "${1:-}" = --translate ]; then
  image="${2:-}"
  if [ -z "$image" ] || [ ! -f "$image" ]; then
    echo "usage: ./run.sh --translate IMAGE [vorlen2 options]: IMAGE must be your image of the game (got '${image}')" >&2
    exit 2
  fi
  shift 2
  game="${VORLEN2_GAME_BUILD:-$here/build/game}"
  mkdir -p "$game"
  digest="$(sha256sum "$image" | cut -d' ' -f1)"
  # The build follows the kept copy, so the decision is made from it: the
  # image is copied again (and translated again) whenever the copy is
  # missing or its bytes differ. A failed copy stops here with its error and
  # leaves the copy and its record as they were; the record is written only
  # once the new copy is in place.
  if ! cmp -s "$image" "$game/image.nes"; then
    echo "translating a new image (sha256 $digest) into $game"
    if ! cp -T "$image" "$game/image.nes.tmp"; then
      rm -f "$game/image.nes.tmp"
      echo "./run.sh: cannot keep a copy of $image in $game (see above); nothing was built" >&2
      exit 1
    fi
    mv -f -T "$game/image.nes.tmp" "$game/image.nes"
  fi
  if [ "$(cat "$game/image.sha256" 2>/dev/null || true)" != "$digest" ]; then
    echo "$digest" > "$game/image.sha256"
  fi
  cmake -S "$here" -B "$game" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLEN_TESTS=OFF -DVORLEN_BENCH=OFF \
        -DVORLEN2_ROM="$game/image.nes" >/dev/null
  echo "building the translated program in $game (the first build takes a few minutes)"
  # The translator's messages name the image as the player gave it.
  CYC_TRANSLATE_IMAGE_NAME="$image" cmake --build "$game" --target vorlen2 -j "$(nproc)"
  exec "$game/cyc/vorlen2" "$@" "$image"
fi
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVORLEN_TESTS=OFF -DVORLEN_BENCH=OFF >/dev/null
cmake --build "$here/build/release" --target vorlen2 rom_demo -j "$(nproc)"
if [ "$#" -eq 0 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$here/build/release/cyc/vorlen2" "$here/build/release/roms/demo.nes"
fi
if [ "$#" -eq 0 ]; then
  echo "no display (DISPLAY and WAYLAND_DISPLAY are unset): playing the demo headless"
  out="$here/build/demo"
  mkdir -p "$out"
  "$here/build/release/cyc/vorlen2" --headless --frames 300 --screenshot "$out/demo.png" \
    --wav-out "$out/demo.wav" "$here/build/release/roms/demo.nes"
  echo "demo: wrote $out/demo.png and $out/demo.wav"
  exit 0
fi
exec "$here/build/release/cyc/vorlen2" "$@"
