#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each on a
# copy of the committed seed corpus for a bounded time (FUZZ_SECONDS in all,
# 60 by default, at least 10 s a target). Fails on any crash, leak or sanitizer report.
# Targets: every reader of outside data (tools/fuzz/fuzz_*.cpp).
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$here/build/fuzz"
total="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-4}"
# Every tools/fuzz/fuzz_NAME.cpp is a target.
targets=()
for f in "$here"/tools/fuzz/fuzz_*.cpp; do
  n="${f##*/fuzz_}"
  targets+=("${n%.cpp}")
done

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLEN_FUZZ=ON -DVORLEN_TESTS=OFF -DVORLEN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

# Committed seeds of each target.
corpus_of() {
  case "$1" in
    state) echo "$here/tests/cyc/fuzz-corpus/state" ;;
    cheat) echo "$here/tests/cyc/fuzz-corpus/cheat" ;;
    glslp) echo "$here/tests/host/fuzz-corpus/glslp" ;;
    settings) echo "$here/tests/host/fuzz-corpus/settings" ;;
    vpad) echo "$here/tests/host/fuzz-corpus/vpad" ;;
    chat_overlay) echo "$here/tests/host/fuzz-corpus/chat_overlay" ;;
    control_port) echo "$here/tests/host/fuzz-corpus/control_port" ;;
    qnet_proto | qnet_hostport | qnet_session) echo "$here/tests/net/core/fuzz-corpus/$1" ;;
    qnet_ws | qnet_stun | qnet_upnp | qnet_account | qnet_chat | qnet_lobby_msg | qnet_lobby_frames | qnet_lobby_json | qnet_lobby_xfer_desc)
      echo "$here/tests/net/services/fuzz-corpus/$1" ;;
    lan_lobby | lan_beacon | lan_direct | lan_room) echo "$here/tests/net/services/fuzz-corpus/$1" ;;
    theme | ini_kv | launcher_settings | nes_binds | keybinds | keymap | rom_patch | identify_rom | password | window_ini | kb_profile | snes_pad_map | cover_picture | cover_url | emoji_scan | launcher_script | moderation) echo "$here/tests/launcher/core/fuzz-corpus/$1" ;;
    pad_binds | zad_binds | n64_binds | genesis_binds | gb_binds | zad_start) echo "$here/tests/launcher/consoles/fuzz-corpus/$1" ;;
    mod_text) echo "$here/tests/launcher/screens/fuzz-corpus/mod_text" ;;
    setup_status) echo "$here/tests/launcher/screens/fuzz-corpus/setup_status" ;;
    lobby_snapshot) echo "$here/tests/launcher/screens/fuzz-corpus/lobby_snapshot" ;;
    utf8) echo "$here/tests/platform/fuzz-corpus/utf8" ;;
    mod_blocks) echo "$here/tests/mods/game/fuzz-corpus/mod_blocks" ;;
    vl2_net) echo "$here/tests/mods/game/fuzz-corpus/vl2_net" ;;
    vl2_sound) echo "$here/tests/mods/game/fuzz-corpus/vl2_sound" ;;
    vl4_image) echo "$here/tests/mods/game/fuzz-corpus/vl4_image" ;;
    state_thumb) echo "$here/tests/ui/fuzz-corpus/state_thumb" ;;
    network_settings) echo "$here/tests/launcher/screens/fuzz-corpus/network_settings" ;;
    generic_manifest | generic_asset | generic_selection | generic_install) echo "$here/tests/mods/generic/fuzz-corpus/$1" ;;
    netplay_test_input | rb_state | netplay_boot | netplay_keys | netplay_host | lobby_codec | lan_registry) echo "$here/tests/net/game/fuzz-corpus/$1" ;;
    *) echo "$here/tests/mods/runtime/fuzz-corpus/$1" ;;
  esac
}

# Every target gets at least 10 s; they run side by side, FUZZ_JOBS at a time.
per=$(( total / ${#targets[@]} ))
[ "$per" -ge 10 ] || per=10
mkdir -p "$build/artifacts"
fuzz_one() {
  local t="$1" work="$build/corpus-$1" log="$build/fuzz_$1.log" status=0
  if [ ! -d "$(corpus_of "$t")" ]; then
    echo "fuzz_$t: no seed corpus at $(corpus_of "$t")" >&2
    return 1
  fi
  rm -rf "$work"
  mkdir -p "$work"
  # New inputs go to the scratch folder; the committed seeds are only read.
  "$build/tools/fuzz/fuzz_$t" -max_total_time="$per" -max_len=65536 -rss_limit_mb=2048 -timeout=20 \
    -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 \
    "$work" "$(corpus_of "$t")" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    echo "fuzz_$t failed (exit $status); the input is in $build/artifacts" >&2
    return "$status"
  fi
  echo "== fuzz_$t: ${per}s, $(grep '^stat::number_of_executed_units' "$log" | tr -d ' ') $(grep '^stat::new_units_added' "$log" | tr -d ' ')"
}
failed=0
running=0
for t in "${targets[@]}"; do
  fuzz_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzzing: no crash, leak or sanitizer report"
