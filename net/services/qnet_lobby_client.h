// The lobby client: one process-wide connection to the lobby server over
// plain WebSocket (ws://), the records it keeps (lobby list, online users,
// the room with its members, match caps and launch record, chat rings) and
// the operations the netplay glue calls on the main thread.
//
// Invariants: every text lives in a fixed buffer, cut to fit and
// terminated; nothing here blocks except connect's name resolution; after
// any disconnect only the identity (display name, game name, game version)
// survives in the client record.
#pragma once

#include <cstddef>
#include <cstdint>

struct qnet_lobby_mod_pkg {
    char id[96];
    char ver[32];
    char n[64];
    char f[192];
    char nf[192];
};

struct qnet_lobby_info {
    char lobby_id[40];
    char name[64];
    char game_name[64];
    char game_version[32];
    int32_t player_count;
    int32_t max_slots;
    int32_t has_password;
    char host_country[4];
    int32_t allow_spectators;
    int32_t max_spectators;
    int32_t spectator_count;
};

struct qnet_lobby_online_user {
    char display_name[64];
    char country[4];
    char lobby_id[40];
    char lobby_name[64];
    int32_t hosting;
    char tag[12];
    char account[40];
    char game_name[64];
};

struct qnet_lobby_member {
    int32_t slot;
    char player_id[40];
    char display_name[64];
    int32_t ready;
    int32_t spectator;
    char country[4];
    char path[8];
    int32_t path_fresh;
};

struct qnet_lobby_match_caps {
    int32_t valid;
    int32_t input_delay;
    int32_t input_prediction;
    int32_t force_turn;
    int32_t force_input_relay;
    int32_t relay_host;
    int32_t relay_via_ice;
    int32_t rollback;
    int32_t mod_plan_count;
    qnet_lobby_mod_pkg mod_plan[16];
    char mod_set[512];
    char mod_cosmetic_allow[512];
    char session[64];
    int32_t session_variant;
};

struct qnet_lobby_launch {
    int32_t valid;
    char lobby_id[40];
    uint32_t session_id;
    int32_t local_slot;
    char host_endpoint[64];
    char guest_endpoint[64];
    char bind[64];
    char peer[64];
    int32_t player_count;
    int32_t max_slots;
    int32_t local_spectator;
    int32_t allow_spectators;
    int32_t max_spectators;
    int32_t spectator_count;
    int32_t spectator_slot_base;
    int32_t spectator_relay_base;
    int32_t server_relay;
    int32_t transport_host;
    int32_t host_ice_relay;
    int32_t host_spectates;
    char error[64];
    int32_t ice_direct;
};

struct qnet_lobby_chat_line {
    char from_player_id[40];
    char from_account[40];
    char from[64];
    char text[256];
    char mid[40];
    int32_t mine;
    int32_t system;
    int32_t seq;
};

struct qnet_turn_credentials {
    int32_t valid;
    char stun_host[128];
    int32_t stun_port;
    char turn_host[128];
    int32_t turn_port;
    char username[192];
    char password[128];  // memory only; never printed
    uint32_t ttl_secs;
    int64_t received;
    int32_t request_outstanding;
};

struct qnet_lobby_config {
    const char* game_name;
    const char* game_version;
    const char* platform;
    int32_t max_players;
    int32_t automatch_slots;
    const char* env_prefix;
};

// The game's match-caps codec: write returns the length of its members (each
// opening with a comma; 1024 or more = did not fit), parse reads them.
struct qnet_lobby_caps_codec {
    int (*caps_write)(const qnet_lobby_match_caps* caps, char* out, size_t size, void* user);
    int (*caps_parse)(const char* object_json, qnet_lobby_match_caps* caps, void* user);
    void* user;
};

typedef int (*qnet_lobby_mod_offer_fn)(qnet_lobby_mod_pkg* rows, int capacity, void* ctx);

// Configuration and connection.
void qnet_lobby_configure(const qnet_lobby_config* cfg);
void qnet_lobby_set_caps_codec(const qnet_lobby_caps_codec* codec);
void qnet_lobby_set_mod_offer_supplier(qnet_lobby_mod_offer_fn fn, void* ctx);
// The URL to use: QNET_LOBBY_URL, else prefix+"LOBBY_URL", else the built-in
// default. Points at a process-wide buffer.
const char* qnet_lobby_default_url(void);
// Starts a connection without waiting for it: 0 under way (the TCP connect,
// then the upgrade, each given up by the pump after 5 s);
// -1 "wss://" or a malformed port (see qnet_url_parse), -2 the host does not
// resolve, -3 the connection is refused at once, -4 the request cannot be sent.
int qnet_lobby_connect(const char* url);
void qnet_lobby_disconnect(void);
// 1 from a started connect until the connection ends (upgrade pending too).
int qnet_lobby_connected(void);
// 1 once the server has accepted the upgrade, until the connection ends.
int qnet_lobby_open(void);
// Why the last connection ended without qnet_lobby_disconnect, or why the
// last create / join went unanswered: "lobby_unreachable" (no TCP
// connection or no upgrade within the wait, or a refused upgrade),
// "lobby_lost" (an open connection ended), "lobby_message_too_large" (a
// frame over the bound), "lobby_no_answer"; "" when none. Cleared by the
// next connect and by qnet_lobby_clear_last_error.
const char* qnet_lobby_conn_error(void);
int qnet_lobby_ready(void);
const char* qnet_lobby_url(void);
int qnet_lobby_server_rtt_ms(void);
// One step of the connection; call every frame while a lobby is in use.
void qnet_lobby_pump(void);

// Identity.
void qnet_lobby_set_display_name(const char* name);
const char* qnet_lobby_display_name(void);
const char* qnet_lobby_player_id(void);
void qnet_lobby_set_game_identity(const char* game_name, const char* game_version);
const char* qnet_lobby_game_version(void);
int qnet_lobby_version_filter_strict(void);

// Lobby list.
int qnet_lobby_request_list(void);
int qnet_lobby_list_count(void);
int qnet_lobby_list_get(int index, qnet_lobby_info* out);
int qnet_lobby_list_latency_estimate_ms(int index);
int qnet_lobby_list_latency_ms(int index, int* measured);
int qnet_lobby_online_count(void);
int qnet_lobby_online_get(int index, qnet_lobby_online_user* out);

// Rooms: 0 when the message was handed on, -1 when a condition failed.
int qnet_lobby_create(const char* lobby_name, const char* game_name, const char* game_version,
                      const char* password, const char* host_bind, const qnet_lobby_match_caps* caps,
                      int seat_count);
int qnet_lobby_join(const char* lobby_id, const char* password, const char* guest_bind);
int qnet_lobby_leave(void);
int qnet_lobby_kick(int slot);
int qnet_lobby_move(int from_slot, int to_slot);
int qnet_lobby_seat_move_self(int to_slot);
int qnet_lobby_seat_swap_request(int target_slot);
int qnet_lobby_seat_swap_respond(int accept);
int qnet_lobby_set_ready(int ready);
int qnet_lobby_set_match_caps(const qnet_lobby_match_caps* caps);
int qnet_lobby_request_start(const qnet_lobby_match_caps* caps);

// Seats, members and spectators.
int qnet_lobby_in_lobby(void);
int qnet_lobby_is_host(void);
const char* qnet_lobby_host_player_id(void);
qnet_lobby_launch* qnet_lobby_join_info(void);
int qnet_lobby_member_count(void);
int qnet_lobby_member_get(int index, qnet_lobby_member* out);
int qnet_lobby_member_is_host(const qnet_lobby_member* m);
int qnet_lobby_member_latency_ms(int slot);
int qnet_lobby_seat_valid(int slot);
int qnet_lobby_seat_swap_incoming(char* name, size_t size, int* seat);
int qnet_lobby_seat_swap_outgoing(void);
void qnet_lobby_seat_swap_clear(void);
void qnet_lobby_set_allow_spectators(int on);
int qnet_lobby_allow_spectators_pref(void);
int qnet_lobby_allow_spectators(void);
int qnet_lobby_max_spectators(void);
int qnet_lobby_spectator_count(void);
int qnet_lobby_local_is_spectator(void);
int qnet_lobby_spectator_slot_base(void);
int qnet_lobby_spectator_slot(int n);
int qnet_lobby_local_wire_slot(void);
int qnet_lobby_local_ready(void);
int qnet_lobby_all_ready(void);

// Mods and files of the current lobby.
int qnet_lobby_need_mods_count(void);
const qnet_lobby_mod_pkg* qnet_lobby_need_mods_get(int index);
int qnet_lobby_need_mods_can_transfer(void);
int qnet_lobby_match_blocked_by_mods(char* who, size_t who_size, char* what, size_t what_size);
int qnet_lobby_match_blocked_by_files(char* who, size_t who_size, char* what, size_t what_size);
int qnet_lobby_match_blocked_by_unready(char* who, size_t who_size);
int qnet_lobby_local_missing_mods(void);
// 1 when the member at index announced a mod offer: the packages of the
// room's plan it has not offered, the files it lacks and their list (';'
// between entries); else 0 with zeroes.
int qnet_lobby_member_mod_readiness(int index, int* packages_missing, int* files_missing, char* text, size_t size);

// Launch and errors.
void qnet_lobby_set_launch_blocked(int blocked);
qnet_lobby_match_caps* qnet_lobby_match_caps_get(void);
int qnet_lobby_launch_pending(void);
void qnet_lobby_clear_launch_pending(void);
// 1 and a copy when a launch is pending and complete, else 0.
int qnet_lobby_try_fill_launch(qnet_lobby_launch* out);
void qnet_lobby_set_match_active(int on);
void qnet_lobby_clear_last_error(void);

// Chat rings (line 0 the oldest); 0 for a bad index or null out.
int qnet_lobby_chat_count(int server_ring);
int qnet_lobby_chat_get(int server_ring, int index, qnet_lobby_chat_line* out);

// ICE launch hand-over: the agents a launch that needs ICE took from the
// host hub. This build has no agents, so nothing is ever handed over.
struct qnet_ice_agent;
struct qnet_ice_launch_entry {
    int32_t slot;
    char player_id[40];
    qnet_ice_agent* agent;
};
// Host: copies the held agents and clears the hand-over: their count, or -1
// (null or too small output, or nothing pending; the reason says which).
int qnet_lobby_ice_take_hub(qnet_ice_launch_entry* out, int capacity);
// Guest: the host's agent, or null (the reason says why).
qnet_ice_agent* qnet_lobby_ice_take_guest_agent(void);
const char* qnet_lobby_ice_launch_error(void);
// Destroys every agent of the hand-over and clears it, its reason included
// (a launch that will not use it). Never fails.
void qnet_lobby_ice_discard(void);

// Signals and TURN credentials.
int qnet_lobby_send_signal_to(const char* player_id, int type, int flag, const char* text);
int qnet_lobby_request_turn_credentials(void);
const qnet_turn_credentials* qnet_lobby_turn_credentials(void);
