// Match launch of the netplay host glue: the pending flag, the checked
// launch record (the host's variant, mods and seats against what this build
// can run) and the launch gate. A refusal line is written once per session.
#include <cstring>

#include "net/game/qarn_netplay_host_internal.h"

namespace {

// Answers the launcher's polls for a match to start and turns the start into a checked launch
// record. cb_launch_pending first advances the LAN steps, then reports a LAN record or a lobby
// start. cb_fill_launch takes the LAN record when one is valid and otherwise builds one from the
// lobby's start, its caps and its members. Both paths sync the room's mods before testing them,
// and the game's on_launch hook has the last word.
uint32_t g_refused_session;  // session id + 1 of the last refusal line, 0 none

// Logs once per session, sets the code (when given), clears the pending launch.
int refuse(uint32_t session, const char* reason, const char* code) {
    // Storing the id plus 1 keeps session 0 apart from the 0 that means none: session 7 is stored
    // as 8. The error code and the clearing below happen on each refusal, logged or not.
    if (g_refused_session != session + 1) {
        qnh_log("netplay: refusing to launch session %u - %s", session, reason);
        g_refused_session = session + 1;
    }
    if (code) qnh_copy(g_qnh.runtime_error, sizeof g_qnh.runtime_error, code);
    qnet_lobby_clear_launch_pending();
    return 0;
}

int32_t cb_launch_pending(void*) {
    // The LAN steps run before the record is read, so a start found in this poll is reported in
    // the same poll. The re-listen and re-join after a match advance from here too.
    qnh_lan_launch_steps();
    return qnh_lan_launch()->valid || qnet_lobby_launch_pending();
}

int32_t cb_clear_launch_pending(void*) {
    // Both sources are cleared, since either one alone keeps cb_launch_pending true.
    std::memset(qnh_lan_launch(), 0, sizeof(QarnLauncherCNetplayLaunch));
    qnet_lobby_clear_launch_pending();
    return 0;
}

void cb_local_launch_gate_set(void*, int32_t image_ready) { qnet_lobby_set_launch_blocked(image_ready == 0); }

int fill_from_lan(QarnLauncherCNetplayLaunch* rec) {
    const QarnLauncherCNetplayLaunch* lan = qnh_lan_launch();
    // Adoption of the host's mods is tried before readiness is judged. A return of 0 from here
    // leaves the armed LAN record in place, so a later call can try again.
    qnh_mod_set_sync_step();
    if (!qnh_room_mods_ready()) return 0;
    if (!qnh_variant_listed(lan->session_variant)) {
        qnh_copy(g_qnh.runtime_error, sizeof g_qnh.runtime_error, "unsupported_session_variant");
        return 0;
    }
    *rec = *lan;
    // A LAN match is direct and has two players, whatever the armed record says in these fields.
    rec->relay = 0;
    rec->seats = rec->slots = 2;
    rec->reserved0 = rec->reserved1 = 0;
    return 1;
}

int caps_need_mods(const qnet_lobby_match_caps* caps) { return caps->mod_plan_count > 0 || caps->mod_set[0]; }

int launch_seats(const qnet_lobby_launch& L) {
    // The start's own size wins, then the local setting, then 2, and a value of 1 or less counts
    // as not given. Without a positive player limit the limit is 2, so a start for 6 still gives 2
    // seats.
    int seats = L.max_slots > 1 ? L.max_slots : g_qnh.max_slots > 1 ? g_qnh.max_slots : 2;
    int limit = g_qnh.h.online_max_players > 0 ? g_qnh.h.online_max_players : g_qnh.h.max_players;
    limit = limit <= 0 ? 2 : qnh_clamp_players(limit);
    return seats > limit ? limit : seats;
}

// The seated members' lobby slots, the host's and this player's.
int member_slots(int32_t* slots, int* host_slot, int* local_slot, int spectator) {
    const char* host_id = qnet_lobby_host_player_id();
    const char* me = qnet_lobby_player_id();
    int n = 0;
    *host_slot = -1;
    for (int i = 0; i < qnet_lobby_member_count(); ++i) {
        qnet_lobby_member m;
        std::memset(&m, 0, sizeof m);
        // Spectators and slots above 7 take no part in the seat plan. If the host is one of them,
        // host_slot stays -1.
        if (!qnet_lobby_member_get(i, &m) || m.spectator || m.slot > 7) continue;
        if (n < 8) slots[n++] = m.slot;
        if (host_id[0] && std::strcmp(m.player_id, host_id) == 0) *host_slot = m.slot;
        // The caller's value stays when this player is not found, and a spectator is not looked
        // up, so its -1 survives.
        if (!spectator && me[0] && std::strcmp(m.player_id, me) == 0) *local_slot = m.slot;
    }
    return n;
}

int fill_from_lobby(QarnLauncherCNetplayLaunch* rec) {
    qnet_lobby_launch L;
    std::memset(&L, 0, sizeof L);
    const qnet_lobby_match_caps* caps = qnet_lobby_match_caps_get();
    int was_host = qnet_lobby_is_host();
    if (!qnet_lobby_try_fill_launch(&L) || !caps || !caps->valid) return 0;
    uint32_t sid = L.session_id;
    // The cheap tests on what this build can run come first; the mod sets are synced and compared
    // only for a match that passes them.
    if (!qnh_variant_listed(caps->session_variant))
        return refuse(sid, "the host selected a connection type this build cannot run", "unsupported_session_variant");
    // qnh_room_mods_ready looks at the mod set alone, so a plan that arrives with an empty set is
    // caught only here.
    if (!g_qnh.mods && caps_need_mods(caps))
        return refuse(sid, "the host requires mods and this build has no mod support", "mods_unsupported");
    qnh_mod_set_sync_step();
    if (!qnh_room_mods_ready()) return refuse(sid, "the host's mod configuration could not be matched", "mod_set_mismatch");

    std::memset(rec, 0, sizeof *rec);
    rec->valid = 1;
    rec->session_id = sid;
    rec->local_slot = L.local_slot;
    rec->input_player = g_qnh.h.input_player;
    rec->input_delay = qnh_clamp_delay(caps->input_delay);
    rec->input_prediction = qnh_map_prediction(caps->input_prediction);
    rec->rollback = caps->rollback != 0;
    rec->force_turn = caps->force_turn != 0;
    rec->session_variant = caps->session_variant;
    rec->relay = L.server_relay != 0;
    rec->host_carries = L.transport_host != 0;
    rec->ice = L.host_ice_relay != 0 || L.ice_direct != 0;
    rec->seats = launch_seats(L);
    rec->slots = L.player_count > 0 ? L.player_count : rec->seats;
    rec->spectator = L.local_spectator != 0;
    rec->host_spectates = L.host_spectates != 0;

    int local_lobby_slot = L.local_slot;
    int skip_spectator_step = 0;
    if (rec->host_spectates) {
        // Engines that map session slots to seats are refused here, because a host in the gallery
        // takes a session place of its own: four seats become five below.
        if (g_qnh.h.maps_slots_to_seats == 1)
            return refuse(sid, "the host is in the gallery and this engine maps session slots to seats",
                          "host_spectates_unsupported");
        rec->seats += 1;
        if (was_host) {
            // The host runs the session although it only watches, so its record is not a
            // spectator's, and it needs no spectator relay slot.
            rec->local_slot = 0;
            rec->spectator = 0;
            skip_spectator_step = 1;
        }
    }
    if (rec->spectator && !skip_spectator_step) {
        int wire = qnet_lobby_local_wire_slot();
        if (wire < 1) {
            // Unlike refuse, this sets no error code and keeps the lobby's pending launch, so a
            // later call can succeed once a relay slot is published.
            if (g_refused_session != sid + 1)
                qnh_log("netplay: refusing to launch as a spectator - the host published no spectator relay slot "
                        "(lobby seat %d)",
                        L.local_slot);
            g_refused_session = sid + 1;
            return 0;
        }
        rec->spectator_wire_slot = wire;
        // A spectator has no place in the seat table, so the planner gets -1 for it.
        local_lobby_slot = -1;
    }
    int32_t slots[8];
    int host_slot = -1;
    int n = member_slots(slots, &host_slot, &local_lobby_slot, rec->spectator);
    qarn_netplay_seat_plan plan;
    qarn_netplay_plan_session_slots(slots, n, host_slot, local_lobby_slot,
                                    was_host && rec->local_slot >= 0 && !rec->spectator,
                                    g_qnh.h.maps_slots_to_seats, &plan);
    if (!rec->spectator) {
        if (plan.local_seat < 0)
            return refuse(sid, "this peer is not in the start's seat table", "not_in_seat_table");
        rec->local_slot = plan.local_seat;
    }
    // A slot-mapping engine keeps the larger of the two counts, others use exactly the planned
    // seats. With 4 players announced and 3 seats planned, the first gets 4 and the second 3.
    rec->slots = g_qnh.h.maps_slots_to_seats == 1 ? (rec->slots > plan.seat_count ? rec->slots : plan.seat_count)
                                                  : plan.seat_count;
    // The seat count must not fall below the slots in use, even where the player limit made it
    // smaller.
    if (rec->seats < rec->slots) rec->seats = rec->slots;
    qarn_netplay_plan_to_launch(plan, rec);
    qnh_copy(rec->bind, sizeof rec->bind, L.bind);
    qnh_copy(rec->peer, sizeof rec->peer, L.peer);
    // The hook runs once the record is complete, addresses included, so it sees the final values
    // and may adjust them.
    if (g_qnh.h.on_launch_caps)
        g_qnh.h.on_launch_caps(g_qnh.h.user_data, qnet_lobby_match_caps_get(), rec);
    return 1;
}

int32_t cb_fill_launch(void*, QarnLauncherCNetplayLaunch* rec) {
    if (!rec) return 0;
    int filled = qnh_lan_launch()->valid ? fill_from_lan(rec) : fill_from_lobby(rec);
    if (!filled) return 0;
    rec->reserved0 = rec->reserved1 = 0;
    // The game may still decline: a 0 from its hook is reported as no launch.
    if (g_qnh.h.on_launch) return g_qnh.h.on_launch(g_qnh.h.user_data, rec) != 0;
    return 1;
}

}  // namespace

// Forgetting the last refusal lets the same session id be logged again.
void qnh_launch_reset(void) { g_refused_session = 0; }

void qnh_fill_launch(QarnLauncherCNetplayCallbacks* t) {
    t->launch_pending = cb_launch_pending;
    t->clear_launch_pending = cb_clear_launch_pending;
    t->fill_launch = cb_fill_launch;
    t->local_launch_gate_set = cb_local_launch_gate_set;
}
