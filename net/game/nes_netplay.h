// The game side of one netplay match: the start record with its defaults
// and environment overrides, the pending record the launcher hands over,
// the start (checks, session settings, the peer session over UDP, the
// rollback host's binding), the staged local input the session samples, the
// per-frame admission with the gone-peer check, the return request, the
// last error tag and the shut-down, and the process-wide settings the
// runner sets between matches.
//
// One process-wide session state, zeroed at every start and at shut-down
// except the last error tag. Main thread only; the session is pumped only
// from these calls.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstdint>

#include "net/core/qnet_proto.h"

// The start record, copied whole between the launcher glue, the runner and
// the start.
struct nes_netplay_config {
    int32_t enabled;
    int32_t slot;             // 0 host, 1 guest
    int32_t slots;            // more than 2 is refused
    uint32_t occupied_mask;   // 0: every seat
    int32_t spectator;
    int32_t spectator_slot;   // wire slot of a spectator, 2..255
    int32_t input_player;     // first logical player fed here, 0..3
    int32_t delay;            // input delay in ticks
    int32_t prediction;       // 0 leaves it to the rollback driver
    int32_t mode;             // 1 rollback, 0 lockstep
    uint32_t session_id;      // 0 is sent as 1
    char bind[64];
    char peer[64];            // "" waits for the peer
    int32_t transport;        // 0 UDP, 1 direct ICE, 2 LAN, 3 lobby ICE handover
    int32_t ice_route[4];
    int32_t force_turn;
    int32_t relay;
    int32_t local_players;    // 0 takes the runner's value
    char session_text[512];   // "nes-session/1" line form, or a "sha256:" reference
};

// Zeroes the record and sets the defaults; null is ignored.
void nes_netplay_config_defaults(nes_netplay_config *config);
// Applies the NES_NETPLAY and NES_NET_ variables that are set and not empty.
void nes_netplay_config_apply_env(nes_netplay_config *config);

// Stores a copy as the pending record; null clears it.
void nes_netplay_set_pending_config(const nes_netplay_config *config);
bool nes_netplay_pending();
// 1 and a copy of the pending record (no longer pending); 0 when none is
// pending or destination is null.
int nes_netplay_take_pending_config(nes_netplay_config *destination);

// The test input table: at most 4096 entries, frames strictly increasing;
// an input is the pad byte in its low byte and two extra bits in its high byte.
constexpr int NES_NETPLAY_TEST_INPUT_MAX = 4096;
struct nes_netplay_test_input {
    uint32_t frame;
    uint16_t input[3];
};
// Reads "frame pad extra [pad extra [pad extra]]" lines (hex pairs, pad at
// most 0xFF, extra at most 3; "#", CR and empty lines skipped) into table.
// Returns the entry count, or -1 for a null stream, a bad line, a frame not
// above the previous one or a 4097th entry.
int nes_netplay_test_input_read(std::FILE *stream, nes_netplay_test_input *table, int capacity);

// 0 started; -1 disabled record, bad test input, too many seats, local
// players outside 1..3, spectator slot outside 2..255; -2 session creation;
// -3 transport start or transport 3; -4 transport 1; -5 spectator without
// relay; -6 session settings or player count refused. The tag explaining a
// refusal is nes_netplay_last_error().
int nes_netplay_start(const nes_netplay_config *config);
// Ends the session (BYE, restore of the session settings); keeps the tag.
void nes_netplay_shutdown();
// Once per frame: 1 run the next tick, 2 a replayed tick, 0 hold. Without a
// session 1. Pumps the session and notices a peer that said BYE, fell
// silent for 1.5 s or was replaced by a new process on its address
// (requesting the return with "peer_disconnected"; a BYE at the shut-down
// then tells the newcomer that the match it reached is over).
int nes_netplay_poll_admit();
// After the frame ran: finishes the tick in the rollback host when one was
// published since the last call.
void nes_netplay_frame_end();

// Stages one local player's 10-bit input, or the local players' inputs
// packed 10 bits apart (0 with no local players).
void nes_netplay_stage_local(uint32_t input);
void nes_netplay_stage_local_players(const uint16_t *inputs);

// Records the first request only; null means "match_ended". The reason is
// also the last error.
void nes_netplay_request_return_to_lobby(const char *reason);
// Whether a return was requested; *reason (when given) points at its text.
bool nes_netplay_return_to_lobby_requested(const char **reason);
// The last error tag ("" when none).
const char *nes_netplay_last_error();

// Forwards to the rollback host while a session exists; false otherwise.
void nes_netplay_request_quiesce();
bool nes_netplay_quiesced();
bool nes_netplay_draining();

// Queries: false, 0 or the stated value without a session.
bool nes_netplay_active();
bool nes_netplay_is_running();
bool nes_netplay_rollback_active();
int nes_netplay_local_slot();            // -1 without a session
int nes_netplay_slot_count();            // 2 without a session
bool nes_netplay_is_spectator();
bool nes_netplay_is_host();
int nes_netplay_input_player();
uint32_t nes_netplay_current_tick();     // the last published tick
uint32_t nes_netplay_sim_tick();         // the rollback driver's
const char *nes_netplay_transport_name();  // "none", "relay" or "lan"
int nes_netplay_local_player_count();    // the runner's value without a session
bool nes_netplay_bundled_inputs();
int nes_netplay_peer_player_count(int seat);
int nes_netplay_logical_player_count();
uint32_t nes_netplay_local_seat_mask();

// Process-wide settings; they survive starts. The local players (1..3),
// the input player (0..3; anything else clears the override) and bundled
// inputs are ignored while a started session has published a tick.
void nes_netplay_set_local_players(int players);
void nes_netplay_set_input_player(int player);
void nes_netplay_enable_local_seats(bool on);
void nes_netplay_require_player_count(int players);
void nes_netplay_require_capabilities(uint32_t capabilities);
typedef void (*nes_netplay_publish_hook)(uint32_t tick, const uint16_t *inputs, int count, int replay);
typedef void (*nes_netplay_resim_hook)(int entering);
void nes_netplay_set_publish_hook(nes_netplay_publish_hook hook);
void nes_netplay_set_resim_hook(nes_netplay_resim_hook hook);

// The peer session's callbacks (user data is the session state): the local
// input row of a tick, and the session's own publish, which does nothing
// (admitted rows go through the rollback host).
void nes_netplay_host_sample_local(uint32_t tick, qnet_input_frame *frame, void *user);
void nes_netplay_host_publish(uint32_t tick, const qnet_input_frame *frames, int slots, void *user);
