// Test helper for the lobby client: one text of everything the room
// messages set, so two ways to the same room can be compared whole (the
// unit tests and the message fuzzer).
#pragma once

#include <string>

#include "net/services/qnet_lobby_client.h"

// Everything a room message can set, as the interface shows it: the room,
// the launch record, the match caps and the member rows, in one line.
inline std::string lobby_room_view() {
    const qnet_lobby_launch* L = qnet_lobby_join_info();
    const qnet_lobby_match_caps* c = qnet_lobby_match_caps_get();
    std::string v = std::to_string(qnet_lobby_in_lobby()) + std::to_string(qnet_lobby_is_host()) +
                    " host=" + qnet_lobby_host_player_id() + " id=" + L->lobby_id +
                    " session=" + std::to_string(L->session_id) + " slot=" + std::to_string(L->local_slot) +
                    " ep=" + L->host_endpoint + "," + L->guest_endpoint + " bind=" + L->bind + " peer=" + L->peer +
                    " count=" + std::to_string(L->player_count) + "/" + std::to_string(L->max_slots) +
                    " spect=" + std::to_string(L->allow_spectators) + "," + std::to_string(L->max_spectators) + "," +
                    std::to_string(L->spectator_count) + "," + std::to_string(L->spectator_slot_base) + "," +
                    std::to_string(L->spectator_relay_base) + "," + std::to_string(L->local_spectator) +
                    " flags=" + std::to_string(L->server_relay) + std::to_string(L->transport_host) +
                    std::to_string(L->host_ice_relay) + std::to_string(L->ice_direct) +
                    std::to_string(L->host_spectates) + " error=" + L->error + " valid=" + std::to_string(L->valid) +
                    " pending=" + std::to_string(qnet_lobby_launch_pending()) +
                    " ready=" + std::to_string(qnet_lobby_all_ready()) + std::to_string(qnet_lobby_local_ready()) +
                    " caps=" + std::to_string(c->valid) + "," + std::to_string(c->input_delay) + "," +
                    std::to_string(c->input_prediction) + "," + std::to_string(c->rollback) + "," +
                    std::to_string(c->force_turn) + "," + std::to_string(c->force_input_relay) + "," +
                    std::to_string(c->relay_host) + "," + std::to_string(c->relay_via_ice) + "," +
                    std::to_string(c->session_variant) + "," + c->mod_set + "," + c->mod_cosmetic_allow + " plan=";
    for (int i = 0; i < c->mod_plan_count; ++i) v += std::string(c->mod_plan[i].id) + ";";
    v += " members=";
    for (int i = 0; i < qnet_lobby_member_count(); ++i) {
        qnet_lobby_member m;
        qnet_lobby_member_get(i, &m);
        v += std::to_string(m.slot) + ":" + m.player_id + ":" + std::to_string(m.ready) + std::to_string(m.spectator) +
             ";";
    }
    return v;
}
