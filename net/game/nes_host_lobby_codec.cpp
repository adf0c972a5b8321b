// The "nes_session" codec: the session reference (or wire-form session
// text) of the host's offer as one member of the lobby's match caps JSON.
//
// Invariants: an empty field writes nothing; a field without a terminator
// within its 64 bytes, or a member that does not fit, writes nothing and
// answers -1, so a poisoned field is never published.
#include <cstdio>
#include <cstring>

#include "net/game/nes_host_lobby.h"
#include "net/services/qnet_lobby_ops.h"

int nes_host_lobby_caps_write(const qnet_lobby_match_caps* caps, char* out, size_t size, void*) {
    if (!caps || !caps->session[0]) return 0;
    if (!std::memchr(caps->session, 0, sizeof caps->session)) return -1;
    char escaped[160];
    qnet_lobby_json_escape(caps->session, escaped, sizeof escaped);
    if (!out || !size) return -1;
    const int n = std::snprintf(out, size, ",\"nes_session\":\"%s\"", escaped);
    return n < 0 || size_t(n) >= size ? -1 : n;
}

int nes_host_lobby_caps_parse(const char* json, qnet_lobby_match_caps* caps, void*) {
    if (!json || !caps) return 0;
    char value[64];
    if (!qnet_lobby_json_get_str(json, "nes_session", value, sizeof value)) return 0;
    std::snprintf(caps->session, sizeof caps->session, "%s", value);
    return int(std::strlen(caps->session));
}

