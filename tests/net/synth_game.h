// A synthetic deterministic game for rollback tests: a few KB of state
// folded from every seat's input row each tick, a digest of it, a snapshot
// codec for rbe_snap_ring, and scripted input streams. Two runs fed the
// same rows from the same seed agree byte for byte; any different row
// changes the state from that tick on.
#pragma once
#include <cstdint>

#include "net/core/qnet_input_history.h"
#include "net/core/rbe_snap_ring.h"

constexpr uint32_t SYNTH_STATE_BYTES = 4096;

struct synth_game {
    uint32_t tick;  // ticks run so far
    uint32_t accumulator;
    uint8_t state[SYNTH_STATE_BYTES];
};

void synth_game_reset(synth_game *game, uint32_t seed);
// Runs one tick on one row per seat (rows[0..seats-1]); rows that are not
// present count as neutral input.
void synth_game_step(synth_game *game, const qnet_input_row *rows, int seats);
// FNV-1a of the whole record.
uint32_t synth_game_digest(const synth_game *game);
// A codec whose user is the game: serialize mallocs a copy, deserialize
// takes it back (1) or refuses a blob of another size (0).
rbe_snap_codec synth_game_codec(synth_game *game);
// The scripted real input of a seat: holds a value for a few ticks, then
// changes (buttons and sticks), so hold-last prediction is mostly right.
qnet_input_row synth_script_row(int seat, uint32_t tick, uint32_t seed);
