#!/usr/bin/env bash
# Sets up a fresh Debian machine (only missing packages), builds the release
# configuration and runs vorlen2 with the given arguments. Without arguments
# it plays the project's demo cartridge in the game window; without a display
# it says so and plays it headless for five seconds instead, writing a
# screenshot and a WAV file. A windowed start opens the launcher first (PLAY
# starts the game; ZUVUDOZ_NO_LAUNCHER=1 or SkipLauncher = 1 skips it).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/tools/setup-deps.sh" run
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
