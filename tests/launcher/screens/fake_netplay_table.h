// The one fake netplay table of the launcher screens' tests: a room held as
// member rows, lobby mods and chat lines, with the calls the screens make
// recorded. table() gives the room's slots; a test nulls a slot to make the
// feature absent, or sets an answer field to make a call refuse.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/qarn_launcher_c.h"

// Keeps a netplay room in plain fields and serves it through callbacks that capture nothing.
// table() puts the object's address in user_data, and the callbacks turn it back with of(), so a
// field a test changes after calling table() shows in the next call. Action slots record their
// arguments and return a preset answer; a few, such as create, the settings setters and the launch
// and swap clears, also change the state they report. The object must outlive its tables and stay
// at one address, because a copy or move leaves the table pointing at the old object.
struct LobbyTable {
    // The defaults describe a guest already in a room without member rows. A successful create
    // sets both flags; leave and join change neither, so a test sets them itself.
    bool host = false;
    bool in_room = true;
    std::vector<QarnLauncherCNetplayMember> members;
    std::vector<QarnLauncherCNetplayLobbyMod> mods;
    std::vector<QarnLauncherCNetplayChat> chat;
    int leaves = 0, pumps = 0;
    // Answers of the action slots (0 success).
    int move_answer = 0, self_answer = 0, swap_answer = 0, start_answer = 0, create_answer = 0, join_answer = 0,
        chat_answer = 0, download_answer = 0, download_one_answer = 0;
    int max_slots = 0, allow_spectators = 0, max_spectators = 0, spectator_base = 0;
    int rollback = 1, delay = 6, prediction = 8, mods_missing = 0, xfer_progress = -1, progress_one = -1;
    std::string xfer_failed, external_ip = "203.0.113.9";
    // incoming_seat is read only while incoming_name is non-empty; the name doubles as the flag
    // for a waiting request.
    int incoming_seat = -1, outgoing = 0;
    std::string incoming_name;
    bool launch_pending = false;
    QarnLauncherCNetplayLaunch launch{};
    // Recorded calls.
    std::vector<std::pair<int, int>> moves;
    std::vector<int> self_moves, swaps, kicks, ready_calls, delay_sets, prediction_sets, rollback_sets, responses;
    std::vector<std::string> sent, joins, creates, events;
    // Within this struct only request_start writes to events.
    int starts = 0, clears = 0, caps_pushes = 0, downloads = 0, download_ones = 0, external_asks = 0,
        swap_clears = 0;
    std::string join_bind;
    int create_seats = 0;

    // A negative slot becomes the row's index: with two rows present the next gets slot 2. A given
    // slot is stored unchecked, so duplicates and gaps are possible. The returned reference lasts
    // only until members grows again.
    QarnLauncherCNetplayMember &add(const char *name, bool is_host, bool ready, bool local, int slot = -1) {
        QarnLauncherCNetplayMember row{};
        row.slot = slot >= 0 ? slot : static_cast<int32_t>(members.size());
        std::snprintf(row.name, sizeof row.name, "%s", name);
        row.host = is_host;
        row.ready = ready;
        row.local = local;
        row.latency_ms = -1;
        members.push_back(row);
        return members.back();
    }
    // u must be the user_data that table() set; the cast has no way to check it.
    static LobbyTable &of(void *u) { return *static_cast<LobbyTable *>(u); }
    // The braces start each slot at null, so one not assigned below counts as absent. The result
    // is a copy: nulling a slot affects that copy alone, while all copies still share this
    // object's state.
    QarnLauncherCNetplayCallbacks table() {
        QarnLauncherCNetplayCallbacks np{};
        np.user_data = this;
        np.pump = [](void *u) -> int32_t { return ++of(u).pumps, 0; };
        np.in_lobby = [](void *u) -> int32_t { return of(u).in_room; };
        np.is_host = [](void *u) -> int32_t { return of(u).host; };
        np.member_count = [](void *u) -> int32_t { return static_cast<int32_t>(of(u).members.size()); };
        // i is a position in members, not a seat number. With two rows, 0 and 1 answer 1, while 2
        // or -1 answers 0 and leaves row untouched.
        np.member_get = [](void *u, int32_t i, QarnLauncherCNetplayMember *row) -> int32_t {
            if (i < 0 || i >= static_cast<int32_t>(of(u).members.size())) return 0;
            *row = of(u).members[static_cast<size_t>(i)];
            return 1;
        };
        np.leave = [](void *u) { ++of(u).leaves; };
        // The pair is recorded even when move_answer refuses, and no row changes its slot on
        // success; a test that needs the new seating edits members.
        np.move_member = [](void *u, int32_t a, int32_t b) -> int32_t {
            of(u).moves.emplace_back(a, b);
            return of(u).move_answer;
        };
        np.seat_move_self = [](void *u, int32_t to) -> int32_t {
            of(u).self_moves.push_back(to);
            return of(u).self_answer;
        };
        np.seat_swap_request = [](void *u, int32_t to) -> int32_t {
            of(u).swaps.push_back(to);
            return of(u).swap_answer;
        };
        // Without a request the outputs stay unwritten. Otherwise the name is copied before it is
        // cleared, so a second call answers 0 until a test sets incoming_name again.
        np.seat_swap_incoming = [](void *u, char *name, int32_t size, int32_t *seat) -> int32_t {
            LobbyTable &t = of(u);
            if (t.incoming_name.empty()) return 0;
            std::snprintf(name, static_cast<size_t>(size), "%s", t.incoming_name.c_str());
            *seat = t.incoming_seat;
            t.incoming_name.clear();  // one request a call
            return 1;
        };
        np.seat_swap_respond = [](void *u, int32_t accept) -> int32_t {
            of(u).responses.push_back(accept);
            return 0;
        };
        np.seat_swap_outgoing = [](void *u) -> int32_t { return of(u).outgoing; };
        // The assignment's value is the answer, so this returns 0 as it resets outgoing.
        np.seat_swap_clear = [](void *u) -> int32_t { return ++of(u).swap_clears, of(u).outgoing = 0; };
        // Only the slot is recorded; the member's row stays in the list.
        np.kick_member = [](void *u, int32_t slot) -> int32_t { return of(u).kicks.push_back(slot), 0; };
        np.lobby_max_slots = [](void *u) -> int32_t { return of(u).max_slots; };
        np.lobby_allow_spectators = [](void *u) -> int32_t { return of(u).allow_spectators; };
        np.lobby_max_spectators = [](void *u) -> int32_t { return of(u).max_spectators; };
        // The index is ignored, so each one gets the same spectator_base.
        np.spectator_slot = [](void *u, int32_t) -> int32_t { return of(u).spectator_base; };
        np.set_ready = [](void *u, int32_t r) -> int32_t { return of(u).ready_calls.push_back(r), 0; };
        np.request_start = [](void *u, const void *) -> int32_t {
            ++of(u).starts;
            of(u).events.push_back("start");
            return of(u).start_answer;
        };
        np.launch_pending = [](void *u) -> int32_t { return of(u).launch_pending; };
        // Lowers the flag but keeps launch, which fill_launch copies out whether or not a launch
        // is pending.
        np.clear_launch_pending = [](void *u) -> int32_t {
            ++of(u).clears;
            of(u).launch_pending = false;
            return 0;
        };
        np.fill_launch = [](void *u, QarnLauncherCNetplayLaunch *l) -> int32_t {
            *l = of(u).launch;
            return 1;
        };
        np.rollback_get = [](void *u) -> int32_t { return of(u).rollback; };
        // This setter and the two below store the value unclamped and log it: after
        // input_delay_set with 20, the getter answers 20 and delay_sets ends in 20.
        np.rollback_set = [](void *u, int32_t f) -> int32_t {
            of(u).rollback_sets.push_back(f);
            of(u).rollback = f;
            return 0;
        };
        np.input_delay_get = [](void *u) -> int32_t { return of(u).delay; };
        np.input_delay_set = [](void *u, int32_t d) -> int32_t {
            of(u).delay_sets.push_back(d);
            of(u).delay = d;
            return 0;
        };
        np.input_prediction_get = [](void *u) -> int32_t { return of(u).prediction; };
        np.input_prediction_set = [](void *u, int32_t p) -> int32_t {
            of(u).prediction_sets.push_back(p);
            of(u).prediction = p;
            return 0;
        };
        np.external_ip = [](void *u, char *out, int32_t size) -> int32_t {
            LobbyTable &t = of(u);
            ++t.external_asks;
            // An empty external_ip still writes text, so callers must tell failure by the 0
            // answer, not by an empty buffer.
            std::snprintf(out, static_cast<size_t>(size), "%s", t.external_ip.empty() ? "Unavailable" : t.external_ip.c_str());
            return !t.external_ip.empty();
        };
        // name and endpoint must not be null, as both go into a std::string. Name "Room", endpoint
        // "host" and lan 1 are logged as "Room|host|1"; the endpoint buffer is read, never
        // rewritten.
        np.create = [](void *u, const char *name, char *endpoint, const char *, const void *, int32_t lan,
                       int32_t seats) -> int32_t {
            LobbyTable &t = of(u);
            t.creates.push_back(std::string(name) + "|" + endpoint + "|" + std::to_string(lan));
            t.create_seats = seats;
            // A refused create leaves the room flags as they were, and a successful one adds no
            // member row.
            if (t.create_answer == 0) t.in_room = true, t.host = true;
            return t.create_answer;
        };
        np.join = [](void *u, const char *id, const char *, const char *bind) -> int32_t {
            LobbyTable &t = of(u);
            t.joins.push_back(id);
            // A null bind is stored as empty text, so a test cannot tell the two apart here.
            t.join_bind = bind ? bind : "";
            return t.join_answer;
        };
        // Sent text goes to sent, not chat; it appears in the room only if a test adds it with
        // chat_line().
        np.chat_send = [](void *u, const char *text) -> int32_t {
            of(u).sent.push_back(text);
            return of(u).chat_answer;
        };
        np.chat_count = [](void *u) -> int32_t { return static_cast<int32_t>(of(u).chat.size()); };
        np.chat_get = [](void *u, int32_t i, QarnLauncherCNetplayChat *row) -> int32_t {
            if (i < 0 || i >= static_cast<int32_t>(of(u).chat.size())) return 0;
            *row = of(u).chat[static_cast<size_t>(i)];
            return 1;
        };
        np.push_match_caps = [](void *u) -> int32_t { return ++of(u).caps_pushes, 0; };
        np.lobby_mods_count = [](void *u) -> int32_t { return static_cast<int32_t>(of(u).mods.size()); };
        np.lobby_mods_get = [](void *u, int32_t i, QarnLauncherCNetplayLobbyMod *row) -> int32_t {
            if (i < 0 || i >= static_cast<int32_t>(of(u).mods.size())) return 0;
            *row = of(u).mods[static_cast<size_t>(i)];
            return 1;
        };
        // Answers its own field, not a count of rows with installed unset, so a test keeps the two
        // in step.
        np.lobby_mods_missing = [](void *u) -> int32_t { return of(u).mods_missing; };
        np.lobby_mods_download = [](void *u) -> int32_t { return ++of(u).downloads, of(u).download_answer; };
        // The row index is dropped; only the number of calls is kept.
        np.lobby_mods_download_one = [](void *u, int32_t) -> int32_t {
            return ++of(u).download_ones, of(u).download_one_answer;
        };
        np.lobby_mods_progress_one = [](void *u, int32_t) -> int32_t { return of(u).progress_one; };
        np.mod_xfer_progress = [](void *u) -> int32_t { return of(u).xfer_progress; };
        // Unlike the incoming swap, the failure text is not used up by reading: each call answers
        // 1 until a test empties xfer_failed.
        np.mod_xfer_failed = [](void *u, char *out, int32_t size) -> int32_t {
            std::snprintf(out, static_cast<size_t>(size), "%s", of(u).xfer_failed.c_str());
            return !of(u).xfer_failed.empty();
        };
        return np;
    }
    // Lines keep the order of the calls; seq is stored as given, neither sorted nor checked for
    // repeats.
    void chat_line(const char *name, const char *text, int seq, bool own = false, bool system = false) {
        QarnLauncherCNetplayChat c{};
        std::snprintf(c.name, sizeof c.name, "%s", name);
        std::snprintf(c.text, sizeof c.text, "%s", text);
        c.sequence = seq;
        c.own = own;
        c.system = system;
        chat.push_back(c);
    }
    // Fields without a parameter start at zero and can be set through the returned reference,
    // before the next mod() call may move the rows.
    QarnLauncherCNetplayLobbyMod &mod(const char *package, const char *name, bool installed, const char *features = "") {
        QarnLauncherCNetplayLobbyMod r{};
        std::snprintf(r.package_id, sizeof r.package_id, "%s", package);
        std::snprintf(r.version, sizeof r.version, "1.0");
        std::snprintf(r.name, sizeof r.name, "%s", name);
        r.installed = installed;
        std::snprintf(r.features, sizeof r.features, "%s", features);
        mods.push_back(r);
        return mods.back();
    }
};
