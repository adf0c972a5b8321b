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
# with it. The folder keeps a copy of the image and is reused while the
# image's SHA-256 is the same; the build itself follows the sources and the
# seed and capture files beside game.toml.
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
  # The copy changes only with the image's content, so the translation
  # runs again only then.
  if [ "$(cat "$game/image.sha256" 2>/dev/null || true)" != "$digest" ]; then
    echo "translating a new image (sha256 $digest) into $game"
    cp "$image" "$game/image.nes.tmp" && mv "$game/image.nes.tmp" "$game/image.nes"
    echo "$digest" > "$game/image.sha256"
  fi
  cmake -S "$here" -B "$game" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLEN_TESTS=OFF -DVORLEN_BENCH=OFF \
        -DVORLEN2_ROM="$game/image.nes" >/dev/null
  echo "building the translated program in $game (the first build takes a few minutes)"
  cmake --build "$game" --target vorlen2 -j "$(nproc)"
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
