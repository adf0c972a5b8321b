// The chat report: the JSON a player's report of chat messages is sent as.
// Pure function over caller memory; nothing is allocated.
#pragma once

#include <cstddef>

// Where the report comes from; every text may be null (empty).
struct qnet_chat_report_context {
    const char* game;
    const char* game_version;
    const char* platform;
    const char* server;
    const char* lobby;
    const char* scope;
};

// Writes {"op":"chat_report","v":1,...,"mids":[...]} into buf. Returns its
// length, or 0 when buf is null, size is under 64, there are no usable
// message ids (at most the first 16 are looked at) or the text does not fit.
// reason defaults to "other"; note is cut to 500 bytes; ctx may be null.
int qnet_chat_report_build(char* buf, size_t size, const char* const* message_ids, int count, const char* reason,
                           const char* note, const qnet_chat_report_context* ctx);
