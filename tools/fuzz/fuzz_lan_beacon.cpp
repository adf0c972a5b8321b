// The beacon listener's announce reader and the private-endpoint test: any
// bytes as a received datagram into a socketless listener; a row that
// enters the table must format back into an announce that another listener
// takes with the same id and endpoint.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/services/qnet_lan_beacon.h"

namespace {

void make_listener(qnet_lan_beacon* b) {
    memset(b, 0, sizeof *b);
    b->socket = QNET_INVALID_SOCKET;
    b->port = QNET_LAN_BEACON_PORT;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qnet_lan_beacon listener, second;
    make_listener(&listener);
    make_listener(&second);
    // The datagram in a buffer of its exact size, so a read past it is caught.
    std::vector<char> text(data, data + size);
    const std::string as_string(text.begin(), text.end());
    const int ok = endpoint_looks_ok(as_string.c_str());
    if (ok != 0 && ok != 1) __builtin_trap();
    const int taken = qnet_lan_beacon_listen_inject(&listener, text.data(), text.size());
    if (taken != 0 && taken != 1) __builtin_trap();
    if (qnet_lan_beacon_count(&listener) != taken || listener.filled != taken) __builtin_trap();
    if (!taken) return 0;
    qnet_lan_beacon_room row;
    if (qnet_lan_beacon_get(&listener, 0, &row) != 1) __builtin_trap();
    if (!row.room_id[0] || !endpoint_looks_ok(row.endpoint)) __builtin_trap();
    if (!memchr(row.name, 0, sizeof row.name) || !memchr(row.version, 0, sizeof row.version)) __builtin_trap();
    char ep[64];
    if (qnet_lan_beacon_lookup(&listener, row.room_id, ep, sizeof ep) != 1 || strcmp(ep, row.endpoint) != 0)
        __builtin_trap();
    char out[512];
    const int n = qnet_lan_beacon_format_announce(&row, out, sizeof out);
    if (n <= 0 || size_t(n) != strlen(out)) __builtin_trap();
    if (qnet_lan_beacon_listen_inject(&second, out, size_t(n)) != 1) __builtin_trap();
    qnet_lan_beacon_room again;
    if (qnet_lan_beacon_get(&second, 0, &again) != 1 || strcmp(again.endpoint, row.endpoint) != 0) __builtin_trap();
    if (again.has_password != row.has_password || again.players != row.players ||
        again.max_players != row.max_players || again.started != row.started)
        __builtin_trap();
    return 0;
}
