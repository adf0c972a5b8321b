#!/usr/bin/env bash
# Builds only the diagnostics tests with ThreadSanitizer in build/tsan and
# runs them: the replay writer's producer/worker ring and the jobs it runs,
# the window's audio glue (pushes and flushes against SDL's audio thread),
# the emulation thread's hand-off and the account sign-in worker (its
# busy/state words and published texts), two generic mod runtimes on
# two threads at once (each thread's active runtime), and the launcher's
# background preparation job (its record shared with the job thread), the
# cover-art job (its record, lock and curl child), the launcher
# backdrop's tower field built by two first callers at once, and the
# PLAY-time mod commit job (its worker, progress lock and cancel flag).
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
jobs="${TSAN_JOBS:-4}"
cmake -S "$here" -B "$here/build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVORLEN_TSAN=ON -DVORLEN_BENCH=OFF >/dev/null
targets=(test_replay_writer test_session test_report test_session_c test_sdl_audio test_emu_thread test_qnet_auth test_mod_generic_threads test_launcher_discs test_launcher_cover test_launcher_mod_commit)
cmake --build "$here/build/tsan" -j "$jobs" --target "${targets[@]}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
ctest --test-dir "$here/build/tsan/tests/diagnostics" -j "$jobs" --output-on-failure
SDL_AUDIODRIVER=dummy ctest --test-dir "$here/build/tsan/tests/host" -R "Audio|Glue|EmuThread" --output-on-failure
ctest --test-dir "$here/build/tsan/tests/net/services" -R 'Account' -j "$jobs" --output-on-failure
ctest --test-dir "$here/build/tsan/tests/mods/generic" -R 'GenericThreads' --output-on-failure
ctest --test-dir "$here/build/tsan/tests/launcher/core" -R 'PrepJob|Import|PrepThread|LauncherCover\.Job' -j "$jobs" --output-on-failure
ctest --test-dir "$here/build/tsan/tests/launcher/screens" -R 'Ps2Scene.TwoThreads|ModCommit|ModPreparation' --output-on-failure
