// The netplay host glue: the one launcher netplay table this process hands
// out, filled from the game's description of itself and driving the lobby
// client, the account service and (through its LAN seam) the LAN rooms.
//
// Invariants: one glue per process, main thread only; the table is null
// until an init accepted a description; a refused description changes
// nothing; every row a slot fills is zeroed first; launch records leave
// their reserved fields 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/qarn_launcher_c.h"
#include "net/services/qnet_lobby_client.h"
#include "net/services/qnet_lobby_ops.h"

struct qnet_host_relay_status_info;

struct qarn_netplay_host_variant {
    int32_t id;
    const char* label;
};

// The game's mod operations: sixteen pointer-sized words, a null word is an
// operation the game does not offer; user_data is passed first to each.
struct qarn_netplay_host_mod_ops {
    int (*plan_rows)(void* user, qnet_lobby_mod_pkg* rows, int max);
    int (*installed_rows)(void* user, qnet_lobby_mod_pkg* rows, int max);
    int (*effective_set)(void* user, char* out, size_t size);
    void (*set_cosmetic_allow)(void* user, const char* text);
    int (*check_set)(void* user, const char* set, char* reason, size_t reason_size);
    int (*adopt_set)(void* user, const char* set, char* reason, size_t reason_size);
    int (*have_package)(void* user, const char* id, const char* version, char* name, size_t name_size);
    int (*first_unapproved)(void* user, char* out, size_t size);
    int (*exemptions)(void* user, char* out, size_t size);
    qnet_lobby_mod_export_fn export_pkg;
    qnet_lobby_mod_free_fn free_blob;
    qnet_lobby_mod_install_fn install;
    void* user_data;
    void (*missing_files)(void* user, const qnet_lobby_mod_pkg* row, char* out, size_t size);
    void* reserved14;
    void* reserved15;
};
static_assert(sizeof(qarn_netplay_host_mod_ops) == 16 * 8, "sixteen words");

// The game's description; texts are borrowed for the life of the process.
struct qarn_netplay_host_config {
    const char* game_name;
    const char* game_version;
    const char* rom_sha256;
    const char* title;
    const char* lan_lobby_file;
    const char* platform_id;
    const char* env_prefix;
    int32_t max_players;
    int32_t maps_slots_to_seats;
    int32_t input_player;
    int (*path_resolve)(void* user, const char* file, char* out, size_t size);
    void (*name_store)(void* user, const char* name);
    int (*name_load)(void* user, char* out, size_t size);
    const qnet_lobby_caps_codec* caps_codec;
    void (*fill_caps)(void* user, const void* caps_context, qnet_lobby_match_caps* caps);
    void (*on_launch_caps)(void* user, qnet_lobby_match_caps* caps, QarnLauncherCNetplayLaunch* launch);
    const qarn_netplay_host_mod_ops* mod_ops;
    int (*automatch_gate)(void* user, const char* ruleset_id, char* reason, size_t reason_size);
    const char* cosmetic_allow;
    int (*last_fork)(void* user, uint32_t* tick, const char** part, uint32_t* local_digest, uint32_t* peer_digest);
    int32_t auto_ready;
    int32_t rematch_ready;
    void* user_data;
    const qarn_netplay_host_variant* variants;
    int32_t variant_count;
    int32_t default_variant;
    int32_t online_max_players;
    int32_t rollback_below_seats;
    int32_t lan_room_seats;
    void (*on_leave)(void* user, int was_host);
    int (*on_launch)(void* user, QarnLauncherCNetplayLaunch* launch);
    const char* variant_title;
};

// 0, or -1 when the description is refused (null, no game name, LAN seats
// not 0 or 2..4, a default variant not in the table); a refused
// description leaves the glue as it was.
int qarn_netplay_host_init(const qarn_netplay_host_config* config);
// The table, or null before a successful init.
const QarnLauncherCNetplayCallbacks* qarn_netplay_host_callbacks(void);
// Leaves whatever room the player is in (also slot 15).
void qarn_netplay_host_leave(void);
// Leaves, then closes the lobby connection.
void qarn_netplay_host_disconnect(void);
// Leaves, closes the connection and the LAN listener; the table is null after.
void qarn_netplay_host_shutdown(void);
// Readies the room for another match after one ended.
void qarn_netplay_host_prepare_rematch(void);
// prepare_rematch, then (open_room nonzero) asks the launcher to reopen the
// netplay views, with the resume endpoint as banner when there is one.
void qarn_netplay_host_begin_soft_return(QarnLauncherCGameConfig* game, int open_room);
// The endpoint to return to after a match, or "".
const char* qarn_netplay_host_resume_endpoint(void);
// 1 while the player hosts or has joined a LAN room.
int qarn_netplay_host_in_lan(void);
// Copies the text (63 characters at most; null gives "") as the error code.
void qarn_netplay_host_set_runtime_error(const char* text);
// Drives the table as the launcher would for a test run of two copies of
// the game ("host" or "guest"; a null or empty name gives "HostTest" or
// "GuestTest"): connects, creates or finds the room, readies, starts and
// fills the launch record. 0 with the record filled; -1 no table, a bad
// role, an empty room name or no record; else the failed stage: -2
// connect_failed, -3 handshake_disconnected, -4 welcome_timeout, -5
// create_failed, -6 lobby_disconnected, -7 join_failed, -8 ready_failed, -9
// start_failed, -10 launch_timeout, -11 invalid_launch. A time-out below
// 1000 ms waits 60000 ms.
int qarn_netplay_host_auto_launch(const char* role, const char* player_name, const char* room_name, int timeout_ms,
                                  QarnLauncherCNetplayLaunch* launch);
// Initialises the account service for a lobby URL once per URL (the first
// time also the credential path "netplay_secret" through the resolver).
void qarn_netplay_account_sync(const char* url, int (*path_resolve)(void*, const char*, char*, size_t),
                               void* user);

// Pure parts, exposed for tests.
struct qarn_netplay_seat_plan {
    int32_t local_seat;
    int32_t seat_count;
    int32_t occupied_mask;
    int32_t seat_table[8];
    int32_t tail;
};
static_assert(sizeof(qarn_netplay_seat_plan) == 12 * 4, "twelve words");
// Turns the seated members' lobby slots (member order) into session seats.
void qarn_netplay_plan_session_slots(const int32_t* slots, int count, int host_slot, int local_slot,
                                     int local_is_playing_host, int maps_slots_to_seats,
                                     qarn_netplay_seat_plan* plan);
// Copies a plan's seat table, tail and occupied seats into a launch record
// (and marks the table valid); the local seat stays the caller's.
void qarn_netplay_plan_to_launch(const qarn_netplay_seat_plan& plan, QarnLauncherCNetplayLaunch* launch);
// One-line set (';' or newline separated) to one entry per line: 0, or -1
// with an empty result when it would not fit.
int qarn_netplay_mod_set_from_wire(const char* wire, char* out, size_t size);
// A multi-line set into the one-line form (511 characters at most): 0, 1
// for "(none)", -1 when it is too long (out then empty).
int qarn_netplay_mod_set_to_wire(const char* set, char* out, size_t size);
// Plan rows parsed from a LAN room's one-line set: the row count (<= 16).
int qarn_netplay_plan_rows_from_set(const char* wire, qnet_lobby_mod_pkg* rows, int max);
// Slot 58's features text for a package id from a one-line set.
void qarn_netplay_features_text(const char* wire, const char* id, char* out, size_t size);
// The match caps built from the current settings, a caps context and the
// game's mod operations.
void qarn_netplay_default_caps(const void* caps_context, qnet_lobby_match_caps* caps);
// The offer this player announces: installed packages (each once) with the
// files each still lacks; the row count (at most capacity).
int qarn_netplay_mod_offer_supplier(qnet_lobby_mod_pkg* rows, int capacity, void* ctx);

// The ICE side of the connection status: role 1 this player carries the
// ICE connections as host, 2 guest; per entry the seat, the state (4
// connected, 5 failed, else connecting) and a detail text.
struct qarn_netplay_ice_entry {
    int32_t seat;
    int32_t state;
    char detail[64];
};
struct qarn_netplay_ice_view {
    int32_t role;
    int32_t count;
    int32_t connected;
    qarn_netplay_ice_entry entries[8];
};
// The room screen's connection sentence from the ICE view, the room caps'
// relay-host-over-ICE flag, the relay status (null: none) and the seated
// guests with how many reach the host directly: 1 with a sentence in out
// (cut to fit), 0 with out empty when there is nothing to say.
int qarn_netplay_status_sentence(const qarn_netplay_ice_view* ice, int caps_relay_via_ice,
                                 const qnet_host_relay_status_info* relay, int guests, int reachable, char* out,
                                 size_t size);
