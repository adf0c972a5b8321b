// Shared state and cross-file steps of the netplay host glue (table, rooms,
// launch, mods), and the LAN seam the LAN modes fill. Internal to the glue.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "net/game/qarn_netplay_host.h"

struct qnh_state {
    int inited;
    qarn_netplay_host_config h;
    const qarn_netplay_host_mod_ops* mods;
    char lobby_url[256];
    char s_url[256];
    char runtime_error[64];
    char resume_endpoint[64];
    int input_delay = 6;
    int rollback = 1;
    int input_prediction;
    int force_turn;
    int force_input_relay;
    int session_variant;
    int max_slots = 2;
    int list_scope;
    char external_ip[16];
    char loaded_name[64];
};
extern qnh_state g_qnh;

// Bounded copy that always terminates (size 0 writes nothing).
void qnh_copy(char* out, size_t size, const char* text);
// One diagnostic line on stderr.
void qnh_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int qnh_clamp_players(int n);  // 1 or less gives 2, above 8 gives 8
int qnh_online_limit(void);    // online_max_players when positive, else max_players, clamped
int qnh_variant_listed(int id);
int qnh_map_prediction(int p);  // 0 or less 0, 1 gives 2, above 16 gives 16
int qnh_clamp_delay(int d);     // 2..20
const char* qnh_game_name(void);     // the description's game name, else "Game"
const char* qnh_game_version(void);  // its version, else "0.0.0"

// Fillers shared across files (table is built in the table file).
void qnh_fill_rooms(QarnLauncherCNetplayCallbacks* t);
void qnh_fill_launch(QarnLauncherCNetplayCallbacks* t);
void qnh_fill_mods(QarnLauncherCNetplayCallbacks* t);
void qnh_fill_settings(QarnLauncherCNetplayCallbacks* t);
void qnh_fill_chat(QarnLauncherCNetplayCallbacks* t);

// Rooms.
void qnh_rooms_reset(void);
// Mods: pump steps and state.
void qnh_mods_reset(void);
void qnh_mods_pump_queue(void);
void qnh_mods_pump_watch_adopt_desync(void);
void qnh_mods_pump_offer(void);
// The room's caps into *out: 1 when there are any (LAN or online), else 0.
int qnh_room_caps(qnet_lobby_match_caps* out);
void qnh_mod_set_sync_step(void);
int qnh_room_mods_ready(void);
int qnh_push_match_caps(void);
// Launch.
void qnh_launch_reset(void);

// The LAN seam (LAN modes and the LAN-room variant).
void qnh_lan_reset(void);                // mode flags, sockets, rings, launch record
int qnh_lan_active(void);                // hosting or joined a LAN room
int qnh_lan_is_host(void);               // hosting a LAN room
int qnh_lan_is_guest(void);              // joined a LAN room
int qnh_lan_file_row(QarnLauncherCNetplayLobby* row);  // 1 when the lobby file holds a room
int qnh_lan_beacon_count(void);          // listable announced rooms (lobby-file endpoint skipped)
int qnh_lan_beacon_get(int n, QarnLauncherCNetplayLobby* row);
void qnh_lan_pump(void);                 // chat drain, listener, announcement, pings, joiner sync
void qnh_lan_leave(void);                // leaves the LAN room and clears its state
int qnh_lan_create(const char* name, char* endpoint, const char* password, const void* ctx, int seats);
int qnh_lan_join(const char* room_id, const char* password, const char* bind);
void qnh_lan_clear_modes(void);
QarnLauncherCNetplayLaunch* qnh_lan_launch(void);  // the LAN launch record (valid 0 when none)
void qnh_lan_launch_steps(void);         // re-listen, re-join and launch checks of slot 25
void qnh_lan_rematch(void);
int qnh_lan_room_caps(qnet_lobby_match_caps* out);  // 1 in a LAN room
void qnh_lan_close_listener(void);
void qnh_lan_sync(void);                 // joiner sync before slots 16, 18, 19, 22, 32, 114, 36 answer
int qnh_lan_member_get(int index, QarnLauncherCNetplayMember* row);
int qnh_lan_all_ready(void);
int qnh_lan_request_start(const void* ctx);
int qnh_lan_move_member(int from, int to);
int qnh_lan_kick(int slot);
int qnh_lan_seat_move_self(int to);
int qnh_lan_seat_swap_request(int to);
int qnh_lan_seat_swap_incoming(char* name, int size, int32_t* seat);
int qnh_lan_seat_swap_respond(int accept);
int qnh_lan_seat_swap_outgoing(void);
int qnh_lan_seat_swap_clear(void);
int qnh_lan_chat_send(const char* text);
int qnh_lan_chat_count(void);
int qnh_lan_chat_get(int index, QarnLauncherCNetplayChat* row);
int qnh_lan_input_delay_set(void);       // after the local setting changed: 0
int qnh_lan_rollback_prediction_set(void);  // host: room, mod set, file, CAPS: 0 or -1
int qnh_lan_push_caps(void);             // slot 56 as host: 0 or -1
int qnh_lan_session_variant_set(void);   // host: room, ROOM and CAPS, file: 0 or -1
int qnh_lan_room_started(void);
// LAN-room variant (lan_room_seats 2..4).
void qnh_room4_patch(QarnLauncherCNetplayCallbacks* t);
int qnh_room4_active(void);
int qnh_room4_is_host(void);
void qnh_room4_close(void);
void qnh_room4_rematch(void);
