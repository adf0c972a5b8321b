// The process-wide session state of a match, shared by the files of the
// netplay integration (the start, the boot barrier, the runner hooks) and
// their tests. Zeroed whole at every start and at shut-down, except the
// last error text. Main thread only.
#pragma once
#include <cstdint>

#include "net/core/qnet_session.h"

struct nes_netplay_state {
    qnet_session *session;
    int32_t active;
    int32_t slots;
    uint32_t local_slot;      // wire slot: 0 host, 1 guest, 2 spectator
    int32_t spectator;
    int32_t input_player;
    int32_t delay;            // 0..20
    int32_t prediction;       // 0, or 2..32
    int32_t rollback;
    uint32_t occupied_mask;
    uint32_t session_id;
    int32_t relay;
    uint32_t staged_input;    // 10 bits per local player
    int32_t local_players;    // 1..3
    uint8_t seat_players[4];  // settled at the boot barrier
    int32_t published;        // a tick was published since the last frame end
    int32_t any_published;    // a tick was published in this session
    int32_t sram_sync;        // -1 undecided, 0 off, 1 on
    int32_t booted;
    int32_t return_requested;
    char return_reason[96];
    char last_error[96];
    char session_text[512];
    char expected_reference[64];
    uint32_t start_time;      // monotonic milliseconds at the start
    uint32_t last_published_tick;
    // The boot barrier: the seats' capabilities blobs by slot, which are
    // known, and how far this peer got.
    uint8_t seat_caps[4][96];
    uint32_t seats_known;
    int32_t seats_settled;
    int32_t caps_built;
    int32_t caps_sent;
    int32_t bootstrap_sent;
    uint32_t sealed_profile;
    uint32_t input_layout;    // 2, or 3 with bundled inputs
};

extern nes_netplay_state g_np;

// A session exists: started and holding its peer session.
inline bool nes_netplay_has_session() { return g_np.active && g_np.session; }
// Sets the last error tag (cut to 95 characters).
void nes_netplay_set_error(const char *tag);
// The requirements a game's profile set for its matches (0: none).
int nes_netplay_required_players();
uint32_t nes_netplay_required_capabilities();
// This peer's seat mask: the occupied mask, or every slot when it is 0.
inline uint32_t nes_netplay_seat_mask() {
    return g_np.occupied_mask ? g_np.occupied_mask : (1u << g_np.slots) - 1u;
}
