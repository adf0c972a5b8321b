// The LAN room protocol's datagram handling on both sides without sockets,
// and its room decoder. The input is a sequence of datagrams, each with a
// selector byte: the receiver (host or guest), the source (one of three
// addresses), whether the harness seals the magic and checksum (so bodies
// are reached) and whether time passes and the room is pumped. Each
// datagram sits in a buffer of its exact size. Every decoded room must
// re-encode to the same bytes; both rooms stay within their invariants.
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/core/qnet_platform.h"
#include "net/core/qnet_proto.h"
#include "net/services/qnet_lan_room.h"

namespace {

qnet_sockaddr addr(uint32_t ip, uint16_t port) {
    qnet_sockaddr a;
    memset(&a, 0, sizeof a);
    a.family = 2;
    a.addr_be = ip;
    a.port_be = port;
    return a;
}

void make_host(qnet_lan_room* r, int seats) {
    memset(r, 0, sizeof *r);
    r->socket = QNET_INVALID_SOCKET;
    r->is_host = 1;
    r->joined = 1;
    r->own_id = 0x1111;
    for (auto& p : r->peers) p.rtt_ms = -1;
    qnet_lan_room_info& i = r->info;
    strcpy(i.name, "Den");
    strcpy(i.game, "Vorlen 2");
    strcpy(i.version, "1.0");
    strcpy(i.host_endpoint, "127.0.0.1:7777");
    i.seats = seats;
    i.members[0].id = r->own_id;
    strcpy(i.members[0].name, "Host");
    i.room_id = r->own_id;
    i.revision = i.configuration = 1;
    i.input_delay = 3;
    i.input_prediction = 4;
    r->last_state_ms = qnet_os_monotonic_ms();
}

void make_guest(qnet_lan_room* r, const qnet_sockaddr& host) {
    memset(r, 0, sizeof *r);
    r->socket = QNET_INVALID_SOCKET;
    r->status = 1;
    r->own_id = 0x2222;
    r->max_seats = 4;
    r->host_addr = host;
    strcpy(r->game, "Vorlen 2");
    strcpy(r->version, "1.0");
    strcpy(r->player_name, "Gus");
    r->last_state_ms = qnet_os_monotonic_ms();
}

void check(const qnet_lan_room& r) {
    if (r.status > 1) __builtin_trap();
    if (r.status == 0 && r.joined && !valid_room(&r.info)) __builtin_trap();
    if (r.chat.chat_count < 0 || r.chat.chat_count > 16) __builtin_trap();
    if (r.is_host && r.status >= 0) {
        // A seat's address only from an admitted join: every seated guest
        // has a peer record with its id.
        for (int s = 0; s < r.info.seats; ++s)
            if (s != r.info.host_seat && r.info.members[s].id && r.peers[s].id != r.info.members[s].id)
                __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool clock_on = false;
    if (!clock_on) {
        qnet_os_test_clock_enable(1000000);
        clock_on = true;
    }
    static qnet_lan_room host, guest;
    const qnet_sockaddr from_addrs[3] = {addr(0x0100007F, 0x611E), addr(0x0100007F, 0x2000),
                                         addr(0x0200007F, 0x611E)};
    make_host(&host, size ? 2 + data[0] % 3 : 2);
    make_guest(&guest, from_addrs[0]);
    size_t pos = size ? 1 : 0;
    while (pos + 3 <= size) {
        const uint8_t sel = data[pos];
        size_t len = size_t(data[pos + 1]) << 8 | data[pos + 2];
        pos += 3;
        if (len > size - pos) len = size - pos;
        std::vector<uint8_t> d(data + pos, data + pos + len);
        pos += len;
        if (!(sel & 0x80) && d.size() >= QNET_LAN_ROOM_HEADER) {
            memcpy(d.data(), "QNETLR4\x01", 8);
            memset(&d[32], 0, 4);
            const uint32_t sum = qnet_proto_checksum(d.data(), d.size());
            for (int i = 0; i < 4; ++i) d[32 + i] = uint8_t(sum >> (8 * i));
        }
        // The decoder alone: a room that decodes re-encodes to its bytes.
        qnet_lan_room_header h;
        if (qnet_lan_room_check_datagram(d.data(), d.size(), &h)) {
            std::vector<uint8_t> body(d.begin() + QNET_LAN_ROOM_HEADER, d.end());
            qnet_lan_room_info room;
            if (qnet_lan_room_decode_room(body.data(), body.size(), h.room_id, h.revision, &room)) {
                uint8_t out[2048];
                const int n = qnet_lan_room_encode_room(&room, out, sizeof out);
                if (n != int(body.size()) || memcmp(out, body.data(), body.size()) != 0) __builtin_trap();
            }
        }
        qnet_lan_room* to = (sel & 1) ? &guest : &host;
        qnet_lan_room_handle_datagram(to, d.data(), d.size(), &from_addrs[(sel >> 1) % 3]);
        if (sel & 0x40) {
            qnet_os_test_clock_advance_micros(uint64_t(sel & 0x38) * 50000);
            qnet_lan_room_pump(to);
        }
        check(host);
        check(guest);
    }
    return 0;
}
