// Synthetic game: each seat's row stirs a 64-byte window of the state
// chosen by the tick, the seat and the input, and the accumulator carries
// every step forward so an early difference never washes out.
#include "tests/net/synth_game.h"

#include <cstdlib>
#include <cstring>

#include "net/services/qhash_fnv1a.h"

void synth_game_reset(synth_game *game, uint32_t seed) {
    std::memset(game, 0, sizeof *game);
    // The + 1 keeps seed 0 from starting the xorshift at zero, a value it would never leave.
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t &b : game->state) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    game->accumulator = seed;
}

void synth_game_step(synth_game *game, const qnet_input_row *rows, int seats) {
    for (int s = 0; s < seats; ++s) {
        const qnet_input_row &r = rows[s];
        // The uint8_t casts stop a negative stick from spreading its sign bits over the other
        // fields. An absent row gives a constant, so whatever its fields hold cannot affect the
        // state.
        uint32_t v = r.present ? (uint32_t(r.buttons) | uint32_t(uint8_t(r.stick_x)) << 16 |
                                  uint32_t(uint8_t(r.stick_y)) << 24) ^ r.aux0
                               : 0xFFFFu;
        // For tick 2, seat 1 and v = 5 the window starts at 262 + 977 + 5 = 1244; one that begins
        // near the end wraps around.
        uint32_t pos = (game->tick * 131u + uint32_t(s) * 977u + v) % SYNTH_STATE_BYTES;
        for (uint32_t i = 0; i < 64; ++i) {
            uint8_t &b = game->state[(pos + i) % SYNTH_STATE_BYTES];
            // The accumulator takes in the old byte before the next line changes it, so the seats'
            // order matters even where windows overlap.
            game->accumulator = game->accumulator * 1103515245u + 12345u + b + (v >> (i % 24));
            b = static_cast<uint8_t>(b ^ (game->accumulator >> 16));
        }
    }
    game->tick++;
}

// Hashes the raw record, tick included, so equal states at different ticks give different digests.
uint32_t synth_game_digest(const synth_game *game) { return qhash_fnv1a32(game, sizeof *game); }

// The lambdas capture nothing and reach the game through `user`, so the game must outlive the
// codec.
rbe_snap_codec synth_game_codec(synth_game *game) {
    rbe_snap_codec codec{};
    codec.user = game;
    codec.serialize = [](void *user, uint32_t, void **bytes, size_t *size) {
        void *copy = std::malloc(sizeof(synth_game));
        if (!copy) return 0;
        std::memcpy(copy, user, sizeof(synth_game));
        *bytes = copy;
        *size = sizeof(synth_game);
        return 1;
    };
    codec.deserialize = [](void *user, uint32_t, const void *bytes, size_t size) {
        // Checked before the copy, so a refused blob leaves the game untouched.
        if (size != sizeof(synth_game)) return 0;
        std::memcpy(user, bytes, size);
        return 1;
    };
    return codec;
}

qnet_input_row synth_script_row(int seat, uint32_t tick, uint32_t seed) {
    // The row's values depend on the tick only through this phase. Seat 0 changes every 5 ticks;
    // seat 1 uses (tick + 3) / 6, so it first changes at tick 3. Seats therefore rarely change
    // together, and asking for a tick again gives the same row.
    uint32_t phase = (tick + uint32_t(seat) * 3) / (5 + uint32_t(seat) % 3);
    uint32_t h = qhash_fnv1a32(&phase, sizeof phase, QHASH_FNV32_BASIS ^ seed ^ (uint32_t(seat) << 8));
    qnet_input_row r{};
    r.tick = tick;
    r.buttons = static_cast<uint16_t>(h & 0x0FFF);
    r.stick_x = static_cast<int8_t>(h >> 16);
    r.stick_y = static_cast<int8_t>(h >> 24);
    r.aux0 = static_cast<uint8_t>(seat);
    r.present = 1;
    return r;
}
