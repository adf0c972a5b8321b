// The scripted netplay table of the launcher tests (see fake_netplay.h).
// The pointer slots that this game's table leaves empty (43, 44, 49, 53 to
// 55, 77 to 79 and 83) stay null here too, unless a test fills 43, 44, 53
// to 55 and 77 to 79 with fill_idle_slots().
#include "tests/launcher/screens/fake_netplay.h"

#include <cstdio>
#include <cstring>

namespace {

// Stands in for a netplay session by answering each table slot from plain fields that a test sets
// beforehand. The constructor fills the table with captureless lambdas; each receives user_data,
// turns it back into the object here, logs its name and arguments, then returns a field or copies
// a row. A few slots also move the state on, such as create, join, leave and the automatch calls,
// while the rest leave changes to the test. The log is the shared record that args, calls, count
// and index_of search by text, so the wording of a logged call is part of the contract.
FakeNetplay &F(void *u) { return *static_cast<FakeNetplay *>(u); }
void put(FakeNetplay &f, std::string call) { f.log.push_back(std::move(call)); }
std::string num(long v) { return std::to_string(v); }
// Logs a null pointer as "(null)", which keeps it apart from an empty string in the log.
std::string txt(const char *s) { return s ? s : "(null)"; }
// Copies as much as fits and always ends the text: "abcdef" into a size of 4 leaves "abc". The
// text goes through "%s", so a percent sign in it is copied and not read as a format.
void copy_out(char *out, int size, const std::string &text) {
    if (!out || size <= 0) return;
    std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}
// Shared by the slots that hand out list rows. It answers 1 with a full copy of the row, or 0 with
// *out untouched when the index is out of range or out is null.
template <typename Row>
int row_at(const std::vector<Row> &rows, int index, Row *out) {
    if (!out || index < 0 || index >= static_cast<int>(rows.size())) return 0;
    *out = rows[static_cast<size_t>(index)];
    return 1;
}
// Shared by the plain setters. The value is kept exactly as passed, not reduced to 0 or 1, and the
// matching getter returns it on the next call.
int flag_set(FakeNetplay &f, const char *name, int *field, int value) {
    put(f, std::string(name) + " " + num(value));
    *field = value;
    return 0;
}

}  // namespace

FakeNetplay::FakeNetplay() {
    QarnLauncherCNetplayCallbacks &t = table;
    // The slots reach their object only through this address, so any copy of the table still talks
    // to this one object, which has to outlive it.
    t.user_data = this;
    t.default_url = [](void *u) -> const char * { put(F(u), "default_url"); return F(u).url.c_str(); };
    // A null address is logged as "(null)" but stored as an empty string, so default_url
    // afterwards returns a readable text.
    t.set_url = [](void *u, const char *url) { put(F(u), "set_url " + txt(url)); F(u).url = url ? url : ""; };
    // Returns the scripted result and nothing more; connected and connecting keep their values
    // until the test changes them.
    t.connect = [](void *u) { put(F(u), "connect"); return F(u).connect_result; };
    t.connected = [](void *u) { put(F(u), "connected"); return F(u).connected; };
    // Pumping is logged but makes no progress, so whatever should happen between two frames is set
    // by the test.
    t.pump = [](void *u) { put(F(u), "pump"); return 0; };
    t.set_player_name = [](void *u, const char *n) { put(F(u), "set_player_name " + txt(n)); F(u).player_name = txt(n); };
    t.player_name = [](void *u) -> const char * { put(F(u), "player_name"); return F(u).player_name.c_str(); };
    t.request_list = [](void *u) { put(F(u), "request_list"); return 0; };
    t.list_count = [](void *u) { put(F(u), "list_count"); return static_cast<int32_t>(F(u).lobbies.size()); };
    t.list_get = [](void *u, int32_t i, QarnLauncherCNetplayLobby *row) {
        put(F(u), "list_get " + num(i));
        return row_at(F(u).lobbies, i, row);
    };
    t.local_ip = [](void *u, char *out, int32_t size) {
        put(F(u), "local_ip");
        // Having no address leaves the caller's buffer alone, whereas external_ip below writes a
        // text in that case.
        if (F(u).local_ip.empty()) return 0;
        copy_out(out, size, F(u).local_ip);
        return 1;
    };
    t.external_ip = [](void *u, char *out, int32_t size) {
        put(F(u), "external_ip");
        // The buffer is filled on failure too, so a caller can show it without looking at the
        // return value, which still tells the two cases apart.
        copy_out(out, size, F(u).external_ip.empty() ? "Unavailable" : F(u).external_ip);
        return F(u).external_ip.empty() ? 0 : 1;
    };
    t.create = [](void *u, const char *name, char *endpoint, const char *password, const void *, int32_t lan,
                  int32_t seats) {
        FakeNetplay &f = F(u);
        // Must come before the endpoint is overwritten below, or the log would show the answer in
        // place of what the caller asked for.
        put(f, "create " + txt(name) + " " + txt(endpoint) + " " + txt(password) + " " + num(lan) + " " + num(seats));
        // The endpoint is both input and output. The buffer's size is not passed in, so the caller
        // must provide at least 64 bytes whenever create_endpoint_out is set.
        if (f.create_result == 0 && !f.create_endpoint_out.empty()) copy_out(endpoint, 64, f.create_endpoint_out);
        // Zero means success here, and only then does the caller become a host inside a room.
        // Name, password and seats are not kept anywhere but in the log, and members stays as the
        // test filled it.
        if (f.create_result == 0) f.in_lobby = 1, f.is_host = 1;
        return f.create_result;
    };
    t.join = [](void *u, const char *id, const char *password, const char *bind) {
        put(F(u), "join " + txt(id) + " " + txt(password) + " " + txt(bind));
        // A successful join enters the room but leaves is_host as it stands, so the test's value
        // decides whether the caller is shown as host.
        if (F(u).join_result == 0) F(u).in_lobby = 1;
        return F(u).join_result;
    };
    t.leave = [](void *u) { put(F(u), "leave"); F(u).in_lobby = 0; };
    t.in_lobby = [](void *u) { put(F(u), "in_lobby"); return F(u).in_lobby; };
    t.is_host = [](void *u) { put(F(u), "is_host"); return F(u).is_host; };
    t.member_count = [](void *u) { put(F(u), "member_count"); return static_cast<int32_t>(F(u).members.size()); };
    t.member_get = [](void *u, int32_t i, QarnLauncherCNetplayMember *row) {
        put(F(u), "member_get " + num(i));
        return row_at(F(u).members, i, row);
    };
    t.move_member = [](void *u, int32_t a, int32_t b) {
        put(F(u), "move_member " + num(a) + " " + num(b));
        // The rows in members are not reordered. A test that wants to see the move's effect edits
        // them itself, as the real list would change only through the session.
        return F(u).move_result;
    };
    // The three ready slots do not look at the member rows: both questions answer 0 and set_ready
    // is only logged.
    t.local_ready = [](void *u) { put(F(u), "local_ready"); return 0; };
    t.all_ready = [](void *u) { put(F(u), "all_ready"); return 0; };
    t.set_ready = [](void *u, int32_t r) { put(F(u), "set_ready " + num(r)); return 0; };
    // A start request does not raise launch_pending; the test sets that separately, which lets it
    // check the time between asking and launching.
    t.request_start = [](void *u, const void *) { put(F(u), "request_start"); return F(u).start_result; };
    t.launch_pending = [](void *u) { put(F(u), "launch_pending"); return F(u).launch_pending; };
    t.clear_launch_pending = [](void *u) { put(F(u), "clear_launch_pending"); F(u).launch_pending = 0; return 0; };
    t.fill_launch = [](void *u, QarnLauncherCNetplayLaunch *l) {
        put(F(u), "fill_launch");
        // launch_filled decides whether there is a launch to hand out, so a test can have a
        // pending launch whose details cannot be read.
        if (!F(u).launch_filled || !l) return 0;
        *l = F(u).launch;
        return 1;
    };
    t.local_address_get = [](void *u, int32_t i, QarnLauncherCNetplayAddress *row) {
        put(F(u), "local_address_get " + num(i));
        return row_at(F(u).addresses, i, row);
    };
    t.kick_member = [](void *u, int32_t s) { put(F(u), "kick_member " + num(s)); return 0; };
    // The pointer leads into the object's own string, so clear_last_error or a new value from the
    // test changes what it points to.
    t.last_error = [](void *u) -> const char * { put(F(u), "last_error"); return F(u).last_error.c_str(); };
    t.clear_last_error = [](void *u) { put(F(u), "clear_last_error"); F(u).last_error.clear(); };
    t.input_delay_get = [](void *u) { put(F(u), "input_delay_get"); return F(u).input_delay; };
    t.input_delay_set = [](void *u, int32_t v) { return flag_set(F(u), "input_delay_set", &F(u).input_delay, v); };
    t.force_input_relay_get = [](void *u) { put(F(u), "force_input_relay_get"); return F(u).force_relay; };
    t.force_input_relay_set = [](void *u, int32_t v) {
        return flag_set(F(u), "force_input_relay_set", &F(u).force_relay, v);
    };
    // Gives the limit of the room one is in, from room_slots. The limit offered while creating a
    // room is a separate field, read by create_max_slots.
    t.lobby_max_slots = [](void *u) { put(F(u), "lobby_max_slots"); return F(u).room_slots; };
    t.force_turn_get = [](void *u) { put(F(u), "force_turn_get"); return F(u).force_turn; };
    t.force_turn_set = [](void *u, int32_t v) { return flag_set(F(u), "force_turn_set", &F(u).force_turn, v); };
    t.rollback_get = [](void *u) { put(F(u), "rollback_get"); return F(u).rollback; };
    t.rollback_set = [](void *u, int32_t v) { return flag_set(F(u), "rollback_set", &F(u).rollback, v); };
    t.input_prediction_get = [](void *u) { put(F(u), "input_prediction_get"); return F(u).input_prediction; };
    t.input_prediction_set = [](void *u, int32_t v) {
        return flag_set(F(u), "input_prediction_set", &F(u).input_prediction, v);
    };
    t.connecting = [](void *u) { put(F(u), "connecting"); return F(u).connecting; };
    // The four need_mods slots describe a session that needs nothing: no rows, and no transfer
    // possible.
    t.need_mods_count = [](void *u) { put(F(u), "need_mods_count"); return 0; };
    t.need_mods_get = [](void *u, int32_t i, QarnLauncherCNetplayNeedMod *) {
        put(F(u), "need_mods_get " + num(i));
        return 0;
    };
    t.need_mods_can_transfer = [](void *u) { put(F(u), "need_mods_can_transfer"); return 0; };
    t.mod_xfer_cancel = [](void *u) { put(F(u), "mod_xfer_cancel"); };
    t.mod_xfer_progress = [](void *u) { put(F(u), "mod_xfer_progress"); return F(u).xfer_progress; };
    t.mod_xfer_failed = [](void *u, char *out, int32_t size) {
        put(F(u), "mod_xfer_failed");
        // With no failure set this writes an empty text, so an old message in the caller's buffer
        // disappears even though the answer is 0.
        copy_out(out, size, F(u).xfer_failed);
        return F(u).xfer_failed.empty() ? 0 : 1;
    };
    t.push_match_caps = [](void *u) { put(F(u), "push_match_caps"); return 0; };
    t.lobby_mods_count = [](void *u) {
        put(F(u), "lobby_mods_count");
        return static_cast<int32_t>(F(u).lobby_mods.size());
    };
    t.lobby_mods_get = [](void *u, int32_t i, QarnLauncherCNetplayLobbyMod *row) {
        put(F(u), "lobby_mods_get " + num(i));
        return row_at(F(u).lobby_mods, i, row);
    };
    // A separate field, not a count of the lobby_mods rows that are not installed, so a test that
    // adds such rows must set it to match.
    t.lobby_mods_missing = [](void *u) { put(F(u), "lobby_mods_missing"); return F(u).mods_missing; };
    t.lobby_mods_download = [](void *u) { put(F(u), "lobby_mods_download"); return F(u).download_result; };
    t.lobby_mods_can_download = [](void *u) { put(F(u), "lobby_mods_can_download"); return 0; };
    t.lobby_mods_download_one = [](void *u, int32_t i) {
        put(F(u), "lobby_mods_download_one " + num(i));
        return F(u).download_one_result;
    };
    // One value serves all rows; the index only shows up in the log.
    t.lobby_mods_progress_one = [](void *u, int32_t i) {
        put(F(u), "lobby_mods_progress_one " + num(i));
        return F(u).progress_one;
    };
    // Moving and asking for a swap return their scripted results without changing the seats in
    // members.
    t.seat_move_self = [](void *u, int32_t s) { put(F(u), "seat_move_self " + num(s)); return F(u).move_self_result; };
    t.seat_swap_request = [](void *u, int32_t s) {
        put(F(u), "seat_swap_request " + num(s));
        return F(u).swap_request_result;
    };
    t.seat_swap_incoming = [](void *u, char *name, int32_t size, int32_t *seat) {
        FakeNetplay &f = F(u);
        put(f, "seat_swap_incoming");
        // An empty name means that nobody is asking, and neither output is written.
        if (f.swap_asker.empty()) return 0;
        // The name has to be copied before it is cleared below. A second call then finds it empty
        // and answers 0, so a caller that polls each frame sees the request once.
        copy_out(name, size, f.swap_asker);
        if (seat) *seat = f.swap_asker_seat;
        f.swap_asker.clear();  // one request, taken once
        return 1;
    };
    t.seat_swap_respond = [](void *u, int32_t a) { put(F(u), "seat_swap_respond " + num(a)); return 0; };
    t.seat_swap_outgoing = [](void *u) { put(F(u), "seat_swap_outgoing"); return F(u).swap_outgoing; };
    // The assignment is also the return value, so this clears the outgoing request and answers 0.
    t.seat_swap_clear = [](void *u) { put(F(u), "seat_swap_clear"); return F(u).swap_outgoing = 0; };
    t.allow_spectators_get = [](void *u) { put(F(u), "allow_spectators_get"); return F(u).allow_spectators; };
    t.allow_spectators_set = [](void *u, int32_t v) {
        return flag_set(F(u), "allow_spectators_set", &F(u).allow_spectators, v);
    };
    t.lobby_allow_spectators = [](void *u) { put(F(u), "lobby_allow_spectators"); return F(u).room_allow_spectators; };
    t.lobby_max_spectators = [](void *u) { put(F(u), "lobby_max_spectators"); return F(u).room_max_spectators; };
    t.lobby_spectator_count = [](void *u) { put(F(u), "lobby_spectator_count"); return 0; };
    t.local_is_spectator = [](void *u) { put(F(u), "local_is_spectator"); return 0; };
    t.spectator_slot = [](void *u, int32_t i) { put(F(u), "spectator_slot " + num(i)); return F(u).spectator_base; };
    // A sent line is not added to room_chat. The test adds the echo with room_line when it wants
    // the message to appear; server_chat_send works the same way with its own list.
    t.chat_send = [](void *u, const char *text) { put(F(u), "chat_send " + txt(text)); return F(u).chat_send_result; };
    t.chat_count = [](void *u) { put(F(u), "chat_count"); return static_cast<int32_t>(F(u).room_chat.size()); };
    t.chat_get = [](void *u, int32_t i, QarnLauncherCNetplayChat *row) {
        put(F(u), "chat_get " + num(i));
        return row_at(F(u).room_chat, i, row);
    };
    t.online_count = [](void *u) { put(F(u), "online_count"); return static_cast<int32_t>(F(u).online.size()); };
    t.online_get = [](void *u, int32_t i, QarnLauncherCNetplayOnline *row) {
        put(F(u), "online_get " + num(i));
        return row_at(F(u).online, i, row);
    };
    t.server_chat_send = [](void *u, const char *text) {
        put(F(u), "server_chat_send " + txt(text));
        return F(u).server_chat_send_result;
    };
    t.server_chat_count = [](void *u) {
        put(F(u), "server_chat_count");
        return static_cast<int32_t>(F(u).server_chat.size());
    };
    t.server_chat_get = [](void *u, int32_t i, QarnLauncherCNetplayChat *row) {
        put(F(u), "server_chat_get " + num(i));
        return row_at(F(u).server_chat, i, row);
    };
    t.name_rejected = [](void *u, const char *name) {
        put(F(u), "name_rejected " + txt(name));
        // Names must match exactly, including case. A null name is logged and never counts as
        // rejected.
        for (const std::string &n : F(u).rejected_names)
            if (name && n == name) return 1;
        return 0;
    };
    t.account_available = [](void *u) { put(F(u), "account_available"); return F(u).account_available; };
    // Starting a login does not change account_state, so the test walks through the later states
    // by hand.
    t.account_login_begin = [](void *u) { put(F(u), "account_login_begin"); return F(u).login_begin_result; };
    t.account_state = [](void *u) { put(F(u), "account_state"); return F(u).account_state; };
    t.account_handle = [](void *u) -> const char * { put(F(u), "account_handle"); return F(u).handle.c_str(); };
    t.account_username = [](void *u) -> const char * { put(F(u), "account_username"); return F(u).username.c_str(); };
    t.account_error = [](void *u) -> const char * { put(F(u), "account_error"); return F(u).account_error.c_str(); };
    // Only the state is reset; handle, username and error text stay readable afterwards.
    t.account_sign_out = [](void *u) { put(F(u), "account_sign_out"); F(u).account_state = 0; return 0; };
    t.account_set_handle = [](void *u, const char *h) {
        put(F(u), "account_set_handle " + txt(h));
        // The new handle is taken over only when the scripted result is success, so after a
        // refusal account_handle still gives the old one.
        if (F(u).set_handle_result == 0) F(u).handle = txt(h);
        return F(u).set_handle_result;
    };
    t.chat_report = [](void *u, const char *const *lines, int32_t count, const char *reason, const char *note) {
        std::string call = "chat_report " + num(count);
        // Flattens the reported lines into one log entry, in order. Two lines "m1" and "m2" with
        // the reason "spam" and no note give "chat_report 2 m1 m2 spam (null)". A null array is
        // logged as count times "(null)".
        for (int32_t i = 0; i < count; ++i) call += " " + txt(lines ? lines[i] : nullptr);
        put(F(u), call + " " + txt(reason) + " " + txt(note));
        return F(u).chat_report_result;
    };
    t.set_blocks = [](void *u, const char *text) {
        put(F(u), "set_blocks " + txt(text));
        // Kept whole and in order as well as logged, and also when the scripted result is a
        // refusal, so a test can look at each list that was sent.
        F(u).blocks_sent.push_back(txt(text));
        return F(u).set_blocks_result;
    };
    t.list_scope_set = [](void *u, int32_t s) { return flag_set(F(u), "list_scope_set", &F(u).list_scope, s); };
    t.automatch_available = [](void *u) { put(F(u), "automatch_available"); return F(u).automatch_available; };
    t.automatch_ruleset_count = [](void *u) {
        put(F(u), "automatch_ruleset_count");
        return static_cast<int32_t>(F(u).rulesets.size());
    };
    t.automatch_ruleset_get = [](void *u, int32_t i, QarnLauncherCNetplayRuleset *row) {
        put(F(u), "automatch_ruleset_get " + num(i));
        return row_at(F(u).rulesets, i, row);
    };
    t.automatch_queue = [](void *u, const char *id) {
        put(F(u), "automatch_queue " + txt(id));
        // Joining the queue moves the state to 1 only on success, and cancel returns it to 0.
        // Finding a match is up to the test, which sets the state, found and found_filled.
        if (F(u).automatch_queue_result == 0) F(u).automatch_state = 1;
        return F(u).automatch_queue_result;
    };
    t.automatch_cancel = [](void *u) { put(F(u), "automatch_cancel"); F(u).automatch_state = 0; return 0; };
    t.automatch_state = [](void *u) { put(F(u), "automatch_state"); return F(u).automatch_state; };
    t.automatch_queued_secs = [](void *u) { put(F(u), "automatch_queued_secs"); return F(u).automatch_secs; };
    t.automatch_pool = [](void *u) { put(F(u), "automatch_pool"); return F(u).automatch_pool; };
    t.automatch_found_get = [](void *u, QarnLauncherCNetplayFound *row) {
        put(F(u), "automatch_found_get");
        if (!F(u).found_filled || !row) return 0;
        *row = F(u).found;
        return 1;
    };
    t.automatch_accept = [](void *u, int32_t a) {
        put(F(u), "automatch_accept " + num(a));
        // Accepting moves the state on; declining, with an argument of 0, is only logged and
        // leaves the state as it was.
        if (a) F(u).automatch_state = 3;
        return 0;
    };
    t.automatch_error = [](void *u) -> const char * {
        put(F(u), "automatch_error");
        return F(u).automatch_error.c_str();
    };
    // The variant slots agree on a game without variants: a count of 0, a null label for any index
    // and an empty title.
    t.session_variant_count = [](void *u) { put(F(u), "session_variant_count"); return 0; };
    t.session_variant_label = [](void *u, int32_t i, int32_t *) -> const char * {
        put(F(u), "session_variant_label " + num(i));
        return nullptr;
    };
    t.session_variant_get = [](void *u) { put(F(u), "session_variant_get"); return 0; };
    t.session_variant_set = [](void *u, int32_t v) { put(F(u), "session_variant_set " + num(v)); return 0; };
    // The same limit is given for LAN and online rooms, and the argument is only logged, so a test
    // can check which kind was asked for.
    t.create_max_slots = [](void *u, int32_t lan) { put(F(u), "create_max_slots " + num(lan)); return F(u).max_slots; };
    t.create_default_rollback = [](void *u, int32_t seats) {
        put(F(u), "create_default_rollback " + num(seats));
        return F(u).default_rollback;
    };
    // Always answers -1 and leaves the caller's buffer untouched.
    t.outside_launch = [](void *u, const char *, char *, int32_t) { put(F(u), "outside_launch"); return -1; };
    t.relay_host_get = [](void *u) { put(F(u), "relay_host_get"); return F(u).relay_host; };
    t.relay_host_set = [](void *u, int32_t v) { return flag_set(F(u), "relay_host_set", &F(u).relay_host, v); };
    // Reports an empty status, and the write also clears whatever the buffer held.
    t.relay_status = [](void *u, char *out, int32_t size) { put(F(u), "relay_status"); copy_out(out, size, ""); return 0; };
    t.local_launch_gate_set = [](void *u, int32_t r) { put(F(u), "local_launch_gate_set " + num(r)); };
    t.relay_via_ice_get = [](void *u) { put(F(u), "relay_via_ice_get"); return F(u).relay_via_ice; };
    t.relay_via_ice_set = [](void *u, int32_t v) { return flag_set(F(u), "relay_via_ice_set", &F(u).relay_via_ice, v); };
    t.session_variant_title = [](void *u) -> const char * { put(F(u), "session_variant_title"); return ""; };
}

void FakeNetplay::fill_idle_slots() {
    // Changes this object's table only, so it has to be called before the table is copied; an
    // earlier copy keeps its null slots.
    QarnLauncherCNetplayCallbacks &t = table;
    t.multitap_analog_get = [](void *u) { put(F(u), "multitap_analog_get"); return F(u).multitap_analog; };
    t.multitap_analog_set = [](void *u, int32_t v) {
        return flag_set(F(u), "multitap_analog_set", &F(u).multitap_analog, v);
    };
    t.lobby_kind_available = [](void *u) { put(F(u), "lobby_kind_available"); return F(u).lobby_kinds; };
    t.lobby_kind_get = [](void *u) { put(F(u), "lobby_kind_get"); return F(u).lobby_kind; };
    t.lobby_kind_set = [](void *u, int32_t v) { return flag_set(F(u), "lobby_kind_set", &F(u).lobby_kind, v); };
    // Both arguments go to the log alone; no field holds the policy, so args("memcard_policy_set")
    // is the way to read it back.
    t.memcard_policy_set = [](void *u, int32_t card, int32_t offer) {
        put(F(u), "memcard_policy_set " + num(card) + " " + num(offer));
        return 0;
    };
    t.memcard_guest_allowed = [](void *u) { put(F(u), "memcard_guest_allowed"); return F(u).memcard_guests; };
    t.memcard_guest_set = [](void *u, int32_t v) {
        return flag_set(F(u), "memcard_guest_set", &F(u).memcard_guests, v);
    };
}

// Collects what followed the slot's name in each call, oldest first. A call without arguments
// gives an empty string, so the number of results equals the number of calls.
std::vector<std::string> FakeNetplay::args(const std::string &slot) const {
    std::vector<std::string> out;
    for (const std::string &c : log) {
        if (c == slot) out.emplace_back();
        else if (c.compare(0, slot.size() + 1, slot + " ") == 0) out.push_back(c.substr(slot.size() + 1));
    }
    return out;
}

std::vector<int> FakeNetplay::int_args(const std::string &slot) const {
    std::vector<int> out;
    // Reads the first number of each call, so "move_member 2 5" gives 2. stoi throws on an empty
    // or non-numeric text, so this suits only slots whose first argument is a number.
    for (const std::string &a : args(slot)) out.push_back(std::stoi(a));
    return out;
}

QarnLauncherCNetplayCallbacks FakeNetplay::room_table() const {
    // Starts with every slot null, so only the slots named below exist in the result and a caller
    // must cope without the others.
    QarnLauncherCNetplayCallbacks r{};
    // Calls through the reduced table land in the same object and the same log as calls through
    // the full one.
    r.user_data = table.user_data;
// Copies the slot's present value, so one that a test has replaced or nulled in table carries over
// in that state. A slot added to the constructor reaches this table only when it is listed here.
#define ROOM_SLOT(name) r.name = table.name
    ROOM_SLOT(pump);
    ROOM_SLOT(in_lobby);
    ROOM_SLOT(is_host);
    ROOM_SLOT(member_count);
    ROOM_SLOT(member_get);
    ROOM_SLOT(leave);
    ROOM_SLOT(move_member);
    ROOM_SLOT(seat_move_self);
    ROOM_SLOT(seat_swap_request);
    ROOM_SLOT(seat_swap_incoming);
    ROOM_SLOT(seat_swap_respond);
    ROOM_SLOT(seat_swap_outgoing);
    ROOM_SLOT(seat_swap_clear);
    ROOM_SLOT(kick_member);
    ROOM_SLOT(lobby_max_slots);
    ROOM_SLOT(lobby_allow_spectators);
    ROOM_SLOT(lobby_max_spectators);
    ROOM_SLOT(spectator_slot);
    ROOM_SLOT(set_ready);
    ROOM_SLOT(request_start);
    ROOM_SLOT(launch_pending);
    ROOM_SLOT(clear_launch_pending);
    ROOM_SLOT(fill_launch);
    ROOM_SLOT(rollback_get);
    ROOM_SLOT(rollback_set);
    ROOM_SLOT(input_delay_get);
    ROOM_SLOT(input_delay_set);
    ROOM_SLOT(input_prediction_get);
    ROOM_SLOT(input_prediction_set);
    ROOM_SLOT(external_ip);
    ROOM_SLOT(create);
    ROOM_SLOT(join);
    ROOM_SLOT(chat_send);
    ROOM_SLOT(chat_count);
    ROOM_SLOT(chat_get);
    ROOM_SLOT(push_match_caps);
    ROOM_SLOT(lobby_mods_count);
    ROOM_SLOT(lobby_mods_get);
    ROOM_SLOT(lobby_mods_missing);
    ROOM_SLOT(lobby_mods_download);
    ROOM_SLOT(lobby_mods_download_one);
    ROOM_SLOT(lobby_mods_progress_one);
    ROOM_SLOT(mod_xfer_progress);
    ROOM_SLOT(mod_xfer_failed);
#undef ROOM_SLOT
    return r;
}

// Adds a row and returns it for further changes. The reference is good only until the next row is
// added, since members is a vector and may move its contents.
QarnLauncherCNetplayMember &FakeNetplay::member(const char *name, bool host, bool ready, bool local, int slot) {
    QarnLauncherCNetplayMember row{};
    // A negative slot takes the next place by count: with two rows present the new one gets slot
    // 2. Explicit slots are not checked for duplicates.
    row.slot = slot >= 0 ? slot : static_cast<int32_t>(members.size());
    std::snprintf(row.name, sizeof row.name, "%s", name);
    row.host = host;
    row.ready = ready;
    row.local = local;
    row.latency_ms = -1;
    members.push_back(row);
    return members.back();
}

// Leaves account and message id empty; a test that needs either of them builds the row with
// fake_chat and adds it to room_chat itself.
void FakeNetplay::room_line(const char *name, const char *text, int sequence, bool own, bool system) {
    room_chat.push_back(fake_chat(name, "", text, sequence, "", own, system));
}

QarnLauncherCNetplayLobbyMod &FakeNetplay::lobby_mod(const char *package, const char *name, bool installed,
                                                     const char *feature_ids) {
    QarnLauncherCNetplayLobbyMod r{};
    std::snprintf(r.package_id, sizeof r.package_id, "%s", package);
    // Every row gets the same version; the returned reference lets a test change it, until another
    // row is added.
    std::snprintf(r.version, sizeof r.version, "1.0");
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.installed = installed;
    std::snprintf(r.feature_ids, sizeof r.feature_ids, "%s", feature_ids);
    lobby_mods.push_back(r);
    return lobby_mods.back();
}

// Counts entries equal to the whole text, arguments included, so "kick_member" alone does not
// count "kick_member 2".
int FakeNetplay::calls(const std::string &call) const {
    int n = 0;
    for (const std::string &c : log) n += c == call;
    return n;
}

// Counts by the start of the entry with no word boundary, so "create" also counts
// "create_max_slots 0". Add the blank, as in "create ", to get a single slot.
int FakeNetplay::count(const std::string &prefix) const {
    int n = 0;
    for (const std::string &c : log) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// Gives the position of the first entry that begins with prefix, or -1. Comparing two positions
// shows which call came first.
int FakeNetplay::index_of(const std::string &prefix) const {
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
    return -1;
}

// Builds a row but does not add it to any list; the caller puts it into lobbies. Fields not set
// here are zero, and long texts are cut to fit.
QarnLauncherCNetplayLobby fake_lobby(const char *id, const char *name, int players, int max_players, int password) {
    QarnLauncherCNetplayLobby r{};
    std::snprintf(r.id, sizeof r.id, "%s", id);
    std::snprintf(r.display_name, sizeof r.display_name, "%s", name);
    r.players = players;
    r.max_players = max_players;
    r.password = password;
    r.latency_ms = -1;
    return r;
}

// One builder for both chats, since room_chat and server_chat hold the same row type. The sequence
// number is taken as given, so keeping it rising from line to line is up to the caller.
QarnLauncherCNetplayChat fake_chat(const char *name, const char *account, const char *text, int sequence,
                                   const char *message_id, int own, int system) {
    QarnLauncherCNetplayChat r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.account, sizeof r.account, "%s", account);
    std::snprintf(r.text, sizeof r.text, "%s", text);
    std::snprintf(r.message_id, sizeof r.message_id, "%s", message_id);
    r.sequence = sequence;
    r.own = own;
    r.system = system;
    return r;
}

// The row is returned by value for the caller to add to online; self is stored as passed, and no
// check is made that only one row carries it.
QarnLauncherCNetplayOnline fake_online(const char *name, const char *account, const char *country, int self) {
    QarnLauncherCNetplayOnline r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.account, sizeof r.account, "%s", account);
    std::snprintf(r.country, sizeof r.country, "%s", country);
    r.self = self;
    return r;
}

// Pairs an address with its adapter's name for the addresses list, which local_address_get reads
// by index.
QarnLauncherCNetplayAddress fake_address(const char *address, const char *adapter) {
    QarnLauncherCNetplayAddress r{};
    std::snprintf(r.address, sizeof r.address, "%s", address);
    std::snprintf(r.adapter, sizeof r.adapter, "%s", adapter);
    return r;
}
