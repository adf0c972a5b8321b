// Session settings slots of the netplay host glue: input delay, rollback,
// prediction, TURN, input relay, relay host (optionally over ICE), the
// session variant, the room size and the connection status sentence.
//
// Invariants: outside a room the settings live in the glue's variables;
// in a room every member reads them back from the room's caps and only the
// host changes them, each change republished as new match caps in which the
// player's value wins over the game's fill_caps. The delay is stored even
// when its republish is refused.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "net/game/qarn_netplay_host_internal.h"
#include "net/services/qnet_host_relay.h"
#include "net/services/qnet_ice.h"
#include "net/services/qnet_lobby_ops.h"

namespace {

// The room's caps when present and enabled.
bool room_caps(qnet_lobby_match_caps* caps) { return qnh_room_caps(caps) && caps->valid; }

// A LAN room takes precedence: while one is active the lobby client's state is ignored.
bool online_room() { return !qnh_lan_active() && qnet_lobby_in_lobby(); }
bool online_host() { return online_room() && qnet_lobby_is_host(); }

// Names the setting a republish is about. AS_BUILT stands for changes that need no override, where
// the caps go out just as qarn_netplay_default_caps built them.
enum Field { DELAY, PREDICTION, ROLLBACK, TURN, INPUT_RELAY, AS_BUILT };

// Rebuilds the room's caps from the settings and hands them to the lobby
// client; the changed field is written once more so it wins over fill_caps.
int republish(Field changed) {
    qnet_lobby_match_caps caps;
    qarn_netplay_default_caps(nullptr, &caps);
    // This has to come after the caps were built, because fill_caps may have replaced the value
    // that the player has just chosen.
    switch (changed) {
    case DELAY: caps.input_delay = qnh_clamp_delay(g_qnh.input_delay); break;
    case PREDICTION: caps.input_prediction = qnh_map_prediction(g_qnh.input_prediction); break;
    case ROLLBACK: caps.rollback = g_qnh.rollback != 0; break;
    case TURN: caps.force_turn = g_qnh.force_turn != 0; break;
    case INPUT_RELAY: caps.force_input_relay = g_qnh.force_input_relay != 0; break;
    case AS_BUILT: break;
    }
    return qnet_lobby_set_match_caps(&caps);
}

// The sync lets a LAN guest see a delay that the host has changed. The result is clamped whether
// it comes from the room or from the local setting.
int32_t cb_input_delay_get(void*) {
    if (qnh_lan_active()) qnh_lan_sync();
    qnet_lobby_match_caps caps;
    return qnh_clamp_delay(room_caps(&caps) ? caps.input_delay : g_qnh.input_delay);
}

// The value is stored before anything else, so it is kept for the next room even where the call
// returns -1, as it does outside a room and for an online guest.
int32_t cb_input_delay_set(void*, int32_t frames) {
    g_qnh.input_delay = qnh_clamp_delay(frames);
    if (qnh_lan_active()) return qnh_lan_input_delay_set();
    return online_host() ? republish(DELAY) : -1;
}

int32_t cb_rollback_get(void*) {
    qnet_lobby_match_caps caps;
    return room_caps(&caps) ? caps.rollback != 0 : g_qnh.rollback;
}

// The guest checks stand before the store, so a refused call leaves the local setting as it was.
// Outside a room the value is stored and the result is 0, unlike with the input delay.
int32_t cb_rollback_set(void*, int32_t flag) {
    if (qnh_lan_is_guest()) return -1;
    if (online_room() && !qnet_lobby_is_host()) return -1;
    g_qnh.rollback = flag != 0;
    if (qnh_lan_active()) return qnh_lan_rollback_prediction_set();
    return online_room() ? republish(ROLLBACK) : 0;
}

// The room's value is returned as published; the local one goes through the same mapping as when
// it is set, so both are on the same scale.
int32_t cb_input_prediction_get(void*) {
    qnet_lobby_match_caps caps;
    return room_caps(&caps) ? caps.input_prediction : qnh_map_prediction(g_qnh.input_prediction);
}

int32_t cb_input_prediction_set(void*, int32_t frames) {
    if (qnh_lan_is_guest()) return -1;
    if (online_room() && !qnet_lobby_is_host()) return -1;
    g_qnh.input_prediction = qnh_map_prediction(frames);
    // In a LAN room rollback and prediction share one update call, which takes both from g_qnh, so
    // the value must be stored before this.
    if (qnh_lan_active()) return qnh_lan_rollback_prediction_set();
    return online_room() ? republish(PREDICTION) : 0;
}

int32_t cb_force_turn_get(void*) {
    if (qnh_lan_active()) return 0;
    qnet_lobby_match_caps caps;
    return room_caps(&caps) ? caps.force_turn != 0 : g_qnh.force_turn;
}

// Needs an online room and the host's role: outside a room the call returns -1 and stores nothing.
// In a LAN room it returns 0 without storing either, in line with the getter, which reports 0
// there.
int32_t cb_force_turn_set(void*, int32_t flag) {
    if (qnh_lan_active()) return 0;
    if (!online_host()) return -1;
    g_qnh.force_turn = flag != 0;
    return republish(TURN);
}

int32_t cb_force_input_relay_get(void*) {
    if (qnh_lan_active()) return 0;
    qnet_lobby_match_caps caps;
    return room_caps(&caps) ? caps.force_input_relay != 0 : g_qnh.force_input_relay;
}

// Follows the same rules as cb_force_turn_set.
int32_t cb_force_input_relay_set(void*, int32_t flag) {
    if (qnh_lan_active()) return 0;
    if (!online_host()) return -1;
    g_qnh.force_input_relay = flag != 0;
    return republish(INPUT_RELAY);
}

// Inside an online room the published caps decide, so a guest sees the host's choice and not its
// own preference. The preference is the answer outside a room or while the caps are not valid.
int32_t cb_relay_host_get(void*) {
    if (qnh_lan_active()) return 0;
    qnet_lobby_match_caps caps;
    if (online_room() && room_caps(&caps)) return caps.relay_host != 0;
    return qnet_lobby_relay_host_pref() != 0;
}

// The preference is stored for any caller and must be set before the republish, which builds its
// caps anew. For a guest or outside a room the result is 0 and the current room's caps stay as
// they are.
int32_t cb_relay_host_set(void*, int32_t flag) {
    qnet_lobby_set_relay_host_pref(flag != 0);
    return online_host() ? republish(AS_BUILT) : 0;
}

int32_t cb_relay_via_ice_get(void*) {
    if (qnh_lan_active() || !qnet_host_ice_available()) return 0;
    qnet_lobby_match_caps caps;
    // The ICE flag counts just together with relay_host, since it describes how the host's relay
    // is reached.
    if (online_room() && room_caps(&caps)) return caps.relay_host && caps.relay_via_ice;
    return qnet_lobby_relay_via_ice() != 0;
}

int32_t cb_relay_via_ice_set(void*, int32_t flag) {
    qnet_lobby_set_relay_via_ice(flag != 0);
    return online_host() ? republish(AS_BUILT) : 0;
}

// Room size for the seat list, 0 outside a room. A size of 1 or less from the lobby client is
// taken as not known, and the size chosen at creation is used, at least 2. The online limit caps
// the result: an unknown size, 4 chosen and a limit of 3 give 3.
int32_t cb_lobby_max_slots(void*) {
    if (qnh_lan_active()) {
        qnh_lan_sync();
        return 2;
    }
    if (!qnet_lobby_in_lobby()) return 0;
    int seats = qnet_lobby_join_info()->max_slots;
    if (seats <= 1) seats = g_qnh.max_slots < 2 ? 2 : g_qnh.max_slots;
    const int limit = qnh_online_limit();
    return seats < limit ? seats : limit;
}

// A missing table counts as empty, whatever variant_count says.
int32_t cb_session_variant_count(void*) { return g_qnh.h.variants ? g_qnh.h.variant_count : 0; }

// Returns null for an index outside the table and leaves *id alone then. The id is what the get
// and set callbacks use; it need not equal the index.
const char* cb_session_variant_label(void*, int32_t index, int32_t* id) {
    if (index < 0 || !g_qnh.h.variants || index >= g_qnh.h.variant_count) return nullptr;
    if (id) *id = g_qnh.h.variants[index].id;
    return g_qnh.h.variants[index].label;
}

int32_t cb_session_variant_get(void*) {
    if (qnh_lan_active()) qnh_lan_sync();
    qnet_lobby_match_caps caps;
    return room_caps(&caps) ? caps.session_variant : g_qnh.session_variant;
}

// Accepts just ids from the game's table. The variant is fixed once LAN launch data is valid or
// the LAN room has started, because the peers have to play the same one. Guests are refused before
// anything is stored.
int32_t cb_session_variant_set(void*, int32_t id) {
    if (!qnh_variant_listed(id)) return -1;
    if (qnh_lan_is_guest() || qnh_lan_launch()->valid || qnh_lan_room_started()) return -1;
    if (online_room() && !qnet_lobby_is_host()) return -1;
    g_qnh.session_variant = id;
    if (qnh_lan_active()) return qnh_lan_session_variant_set();
    return online_room() ? republish(AS_BUILT) : 0;
}

const char* cb_session_variant_title(void*) { return g_qnh.h.variant_title; }

// The seated guests of the room and those that reach the host directly.
void count_guests(int* guests, int* reachable) {
    *guests = *reachable = 0;
    qnet_lobby_member m;
    for (int i = 0, n = qnet_lobby_member_count(); i < n; ++i) {
        std::memset(&m, 0, sizeof m);
        // Spectators and the host are left out, as neither is a guest who has to reach the host
        // with input.
        if (!qnet_lobby_member_get(i, &m) || m.spectator || qnet_lobby_member_is_host(&m)) continue;
        ++*guests;
        // A direct path counts while its report is fresh; an old one may no longer hold.
        if (std::strcmp(m.path, "direct") == 0 && m.path_fresh) ++*reachable;
    }
}

// Gathers the ICE role, the caps, the relay state and the guest counts, then lets
// qarn_netplay_status_sentence choose the text. The buffer is emptied first, so it holds a valid
// string on every return after the size check.
int32_t cb_relay_status(void*, char* out, int32_t size) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    if (qnh_lan_active() || !qnet_lobby_in_lobby()) return 0;
    qarn_netplay_ice_view ice;
    std::memset(&ice, 0, sizeof ice);
    qnet_host_ice_status_info info;
    std::memset(&info, 0, sizeof info);
    // The role stays 0 when ICE is not available or has no status, and the sentence then comes
    // from the relay state.
    if (qnet_host_ice_available() && qnet_lobby_host_ice_status(&info)) ice.role = info.role;
    qnet_lobby_match_caps caps;
    const int caps_ice = room_caps(&caps) && caps.relay_host && caps.relay_via_ice;
    qnet_host_relay_status_info relay;
    std::memset(&relay, 0, sizeof relay);
    const int have_relay = qnet_lobby_host_relay_status(&relay);
    int guests = 0, reachable = 0;
    count_guests(&guests, &reachable);
    return qarn_netplay_status_sentence(&ice, caps_ice, have_relay ? &relay : nullptr, guests, reachable, out,
                                        size_t(size));
}

// Appends formatted text at *len when it fits whole; whether it did.
bool append(char* out, size_t size, size_t* len, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// Requires *len to be below size. On failure the text is cut back to what it was before, so no
// half sentence remains.
bool append(char* out, size_t size, size_t* len, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(out + *len, size - *len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text needs without its terminator, so a length equal
    // to the free space does not fit either: with 4 bytes left, 3 characters fit and 4 do not.
    if (n < 0 || size_t(n) >= size - *len) {
        out[*len] = 0;
        return false;
    }
    *len += size_t(n);
    return true;
}

// State 4 is connected, with the detail in brackets if there is one, and state 5 is failed; any
// other state reads as connecting.
void state_word(const qarn_netplay_ice_entry& e, char* out, size_t size) {
    if (e.state == 4)
        e.detail[0] ? std::snprintf(out, size, "connected (%s)", e.detail) : std::snprintf(out, size, "connected");
    else
        std::snprintf(out, size, "%s", e.state == 5 ? "failed" : "connecting");
}

// Writes the text for an ICE session. Role 2 is the guest, whose first entry is its link to the
// host; the rest of the function serves the host, with one line per seat.
int ice_sentence(const qarn_netplay_ice_view* ice, char* out, size_t size) {
    char word[96];
    size_t len = 0;
    if (ice->role == 2) {
        if (ice->count <= 0) {
            append(out, size, &len, "Connecting to the host...");
        } else if (ice->entries[0].state == 5) {
            append(out, size, &len,
                   "Connection to the host failed. Check that your firewall allows the game, then rejoin.");
        } else {
            state_word(ice->entries[0], word, sizeof word);
            append(out, size, &len, "Connection to the host: %s.", word);
        }
        return 1;
    }
    if (ice->count <= 0) {
        append(out, size, &len, "Waiting for guests to connect through you...");
        return 1;
    }
    // At most eight entries are listed, whatever the count says.
    const int n = ice->count > 8 ? 8 : ice->count;
    for (int i = 0; i < n; ++i) {
        state_word(ice->entries[i], word, sizeof word);
        // Seats are counted from 0 inside and shown from 1, so seat 1 reads "Seat 2: connecting".
        // The line break goes in front of each line but the first, so the text does not end in
        // one. The first line that does not fit ends the list.
        if (!append(out, size, &len, "%sSeat %d: %s", i ? "\n" : "", ice->entries[i].seat + 1, word)) break;
    }
    // The hint compares with the full count, not with the eight listed, and starts with its own
    // line break.
    if (ice->connected < ice->count)
        append(out, size, &len, "%s",
               "\nPlay starts once every seat is connected. A seat that stays on failed can't reach you; check its "
               "firewall.");
    return 1;
}

// Writes the text for a relay on the host's port: mode 1 is the host who carries the match, mode 2
// a guest. Any other mode writes nothing and returns 0.
int relay_sentence(const qnet_host_relay_status_info* r, int guests, int reachable, char* out, size_t size) {
    size_t len = 0;
    const qnet_host_port_status_info& s = r->status;
    if (r->mode == 1) {
        // An empty method means that the port is still being opened, so the current step is shown.
        // With a method but no endpoint, the status message is passed on instead.
        if (!s.method[0]) {
            append(out, size, &len, "You carry the match. Opening UDP port %u (%s)...", unsigned(s.port),
                   s.step[0] ? s.step : "starting");
        } else if (s.endpoint[0]) {
            // With 2 of 3 guests reachable, the text ends with the note on the lobby server's
            // relay; with all reachable, or no guests yet, it ends with a full stop.
            append(out, size, &len, "You carry the match at %s (%s). Guests who can reach you: %d of %d%s", s.endpoint,
                   s.method, reachable, guests,
                   guests > 0 && reachable < guests
                       ? ". Any guest who cannot sends the match through the lobby server's relay."
                       : ".");
        } else {
            append(out, size, &len, "%s", s.message);
        }
        return 1;
    }
    if (r->mode == 2) {
        const char* host = r->probe_target[0] ? r->probe_target : "the host";
        // Until a first result exists, or while a new probe runs, the text says that the check is
        // still going on, so an older result is not shown as the current one.
        if (r->probing || !r->last_path[0])
            append(out, size, &len, "The host carries the match. Checking you can reach %s...", host);
        else if (std::strcmp(r->last_path, "direct") == 0)
            append(out, size, &len, "The host carries the match; you reach it directly (%s).", host);
        else
            append(out, size, &len,
                   "The host's port did not answer (%s): the lobby server will relay this match. Retrying.", host);
        return 1;
    }
    return 0;
}

}  // namespace

// ICE comes first: with role 1 or 2 its text is used and the relay state is ignored. When the caps
// ask for ICE but no role is known yet, nothing is written, because the text about an open port
// would not fit such a room. A result of 0 means that out is empty, or that there was no buffer.
int qarn_netplay_status_sentence(const qarn_netplay_ice_view* ice, int caps_relay_via_ice,
                                 const qnet_host_relay_status_info* relay, int guests, int reachable, char* out,
                                 size_t size) {
    if (!out || !size) return 0;
    out[0] = 0;
    if (ice && (ice->role == 1 || ice->role == 2)) return ice_sentence(ice, out, size);
    if (caps_relay_via_ice || !relay) return 0;
    return relay_sentence(relay, guests, reachable, out, size);
}

// Sets just the settings entries, so the order relative to qnh_fill_rooms does not matter: the two
// share no entry. t must not be null.
void qnh_fill_settings(QarnLauncherCNetplayCallbacks* t) {
    t->input_delay_get = cb_input_delay_get;
    t->input_delay_set = cb_input_delay_set;
    t->rollback_get = cb_rollback_get;
    t->rollback_set = cb_rollback_set;
    t->input_prediction_get = cb_input_prediction_get;
    t->input_prediction_set = cb_input_prediction_set;
    t->force_turn_get = cb_force_turn_get;
    t->force_turn_set = cb_force_turn_set;
    t->force_input_relay_get = cb_force_input_relay_get;
    t->force_input_relay_set = cb_force_input_relay_set;
    t->relay_host_get = cb_relay_host_get;
    t->relay_host_set = cb_relay_host_set;
    t->relay_via_ice_get = cb_relay_via_ice_get;
    t->relay_via_ice_set = cb_relay_via_ice_set;
    t->lobby_max_slots = cb_lobby_max_slots;
    t->relay_status = cb_relay_status;
    t->session_variant_count = cb_session_variant_count;
    t->session_variant_label = cb_session_variant_label;
    t->session_variant_get = cb_session_variant_get;
    t->session_variant_set = cb_session_variant_set;
    t->session_variant_title = cb_session_variant_title;
}
