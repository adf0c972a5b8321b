// The launcher tests' netplay table: all 126 slots of
// QarnLauncherCNetplayCallbacks over a scripted state, each call recorded
// in a log as "slot_name arg..." (texts as given). Any slot can be removed
// by nulling it in `table` (the feature then counts as absent);
// `room_table` gives only the slots a lobby room uses. One object per test;
// slot 0 points at it.
#pragma once

#include <string>
#include <vector>

#include "launcher/core/qarn_launcher_c.h"

struct FakeNetplay {
    QarnLauncherCNetplayCallbacks table{};
    std::vector<std::string> log;

    // Lobby connection and list.
    std::string url = "ws://127.0.0.1:1/ws";
    int connected = 0, connecting = 0, connect_result = 0;
    std::string player_name;
    std::vector<QarnLauncherCNetplayLobby> lobbies;
    int list_scope = 0;
    // Host addresses.
    std::vector<QarnLauncherCNetplayAddress> addresses;
    std::string local_ip;  // empty: local_ip answers 0
    std::string external_ip;
    // Create and join.
    int create_result = 0;
    std::string create_endpoint_out;  // non-empty: written over the endpoint on success
    int join_result = 0;
    int in_lobby = 0, is_host = 0;
    std::vector<QarnLauncherCNetplayMember> members;
    int launch_pending = 0;
    bool launch_filled = false;  // fill_launch copies `launch` and answers 1
    QarnLauncherCNetplayLaunch launch{};
    // The room's seats, moves and start.
    int room_slots = 2, room_allow_spectators = 0, room_max_spectators = 0, spectator_base = -1;
    int move_result = 0, move_self_result = 0, swap_request_result = 0, start_result = 0;
    std::string swap_asker;  // non-empty: one incoming swap request, taken by the next seat_swap_incoming
    int swap_asker_seat = -1, swap_outgoing = 0;
    // The room's mods and the transfer.
    std::vector<QarnLauncherCNetplayLobbyMod> lobby_mods;
    int mods_missing = 0, download_result = 0, download_one_result = 0, xfer_progress = -1, progress_one = -1;
    std::string xfer_failed;
    // Errors and match settings.
    std::string last_error;
    int input_delay = 6, input_prediction = 10, rollback = 1;
    int relay_host = 0, relay_via_ice = 0, force_relay = 0, force_turn = 0, allow_spectators = 0;
    int max_slots = -1, default_rollback = -1;
    // Chats and online players.
    std::vector<QarnLauncherCNetplayChat> room_chat, server_chat;
    int chat_send_result = 0, server_chat_send_result = 0;
    std::vector<QarnLauncherCNetplayOnline> online;
    // Names and account.
    std::vector<std::string> rejected_names;
    int account_available = 1, account_state = 0, login_begin_result = 0, set_handle_result = 0;
    std::string handle, username, account_error;
    // Moderation.
    int chat_report_result = 0, set_blocks_result = 0;
    std::vector<std::string> blocks_sent;
    // Automatch.
    int automatch_available = 1, automatch_state = 0, automatch_queue_result = 0, automatch_pool = 0;
    int automatch_secs = 0;
    std::vector<QarnLauncherCNetplayRuleset> rulesets;
    bool found_filled = true;
    QarnLauncherCNetplayFound found{};
    std::string automatch_error;

    // The slots this game's table leaves null (43, 44, 53 to 55, 77 to
    // 79): absent until fill_idle_slots() sets them over these fields, as
    // another console's table would.
    int lobby_kinds = 1, lobby_kind = 0, multitap_analog = 0, memcard_guests = 1;
    void fill_idle_slots();

    FakeNetplay();
    FakeNetplay(const FakeNetplay &) = delete;
    FakeNetplay &operator=(const FakeNetplay &) = delete;

    // Calls in the log equal to call.
    int calls(const std::string &call) const;
    // Calls in the log whose text begins with prefix.
    int count(const std::string &prefix) const;
    // Index of the first call beginning with prefix, -1 when none.
    int index_of(const std::string &prefix) const;
    // The argument text of each call to slot, in order ("" for none).
    std::vector<std::string> args(const std::string &slot) const;
    // The same read as one whole number a call.
    std::vector<int> int_args(const std::string &slot) const;

    // A copy of the table with only the slots of a lobby room: members,
    // seats and swaps, kick, ready and start, the launch, match settings,
    // the public address, create and join, room chat, room mods and the
    // transfer.
    QarnLauncherCNetplayCallbacks room_table() const;
    // Adds a member row (slot: its index when below 0; latency unknown).
    QarnLauncherCNetplayMember &member(const char *name, bool host, bool ready, bool local, int slot = -1);
    // Adds a room chat line.
    void room_line(const char *name, const char *text, int sequence, bool own = false, bool system = false);
    // Adds a room mod row at version "1.0" with its feature ids (',' between,
    // as the glue fills them); plan lines and the built-in flag are the caller's.
    QarnLauncherCNetplayLobbyMod &lobby_mod(const char *package, const char *name, bool installed,
                                            const char *feature_ids = "");
};

// Rows for the fake's lists.
QarnLauncherCNetplayLobby fake_lobby(const char *id, const char *name, int players, int max_players,
                                     int password = 0);
QarnLauncherCNetplayChat fake_chat(const char *name, const char *account, const char *text, int sequence,
                                   const char *message_id = "", int own = 0, int system = 0);
QarnLauncherCNetplayOnline fake_online(const char *name, const char *account, const char *country, int self = 0);
QarnLauncherCNetplayAddress fake_address(const char *address, const char *adapter);
