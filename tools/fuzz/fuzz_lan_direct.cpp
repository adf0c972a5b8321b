// Direct IP datagram handling on both sides without sockets: the input is a
// sequence of datagrams, each with a selector byte choosing the receiver
// (host, joined guest, joining guest) and the source (the peer or a
// stranger). Each datagram sits in a buffer of its exact size. After each:
// every text of the room records and chat rings is terminated and the rings
// hold 0 to 16 lines.
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/services/qnet_lan_direct.h"

namespace {

qnet_sockaddr addr(uint32_t ip, uint16_t port) {
    qnet_sockaddr a;
    memset(&a, 0, sizeof a);
    a.family = 2;
    a.addr_be = ip;
    a.port_be = port;
    return a;
}

void check_desc(const qnet_lan_room_desc& r) {
    const char* texts[] = {r.name, r.game, r.version, r.host_endpoint, r.host_name, r.guest_name, r.password,
                           r.mod_plan};
    const size_t sizes[] = {sizeof r.name,      sizeof r.game,       sizeof r.version,  sizeof r.host_endpoint,
                            sizeof r.host_name, sizeof r.guest_name, sizeof r.password, sizeof r.mod_plan};
    for (int i = 0; i < 8; ++i)
        if (!memchr(texts[i], 0, sizes[i])) __builtin_trap();
}

void check_ring(const qnet_lan_chat_ring& ring) {
    if (ring.chat_count < 0 || ring.chat_count > QNET_LAN_CHAT_RING || ring.chat_head < 0 ||
        ring.chat_head >= QNET_LAN_CHAT_RING)
        __builtin_trap();
    for (const auto& l : ring.lines)
        if (!memchr(l.from, 0, 64) || !memchr(l.name, 0, 64) || !memchr(l.text, 0, 256)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qnet_lan_direct_host host;
    static qnet_lan_direct_guest guest, joining;
    static qnet_lan_room_desc room, grec, jrec;
    const qnet_sockaddr peer = addr(0x0100007F, 0x611E), stranger = addr(0x0200007F, 0x1234);
    memset(&host, 0, sizeof host);
    host.socket = QNET_INVALID_SOCKET;
    memset(&guest, 0, sizeof guest);
    guest.socket = QNET_INVALID_SOCKET;
    guest.host_addr = peer;
    memset(&joining, 0, sizeof joining);
    joining.socket = QNET_INVALID_SOCKET;
    joining.host_addr = peer;
    joining.join_pending = 1;
    strcpy(joining.host_text, "127.0.0.1:7777");
    strcpy(joining.game, "Vorlen 2");
    memset(&room, 0, sizeof room);
    strcpy(room.game, "Vorlen 2");
    strcpy(room.version, "1.0");
    strcpy(room.host_endpoint, "192.168.1.5:7777");
    memset(&grec, 0, sizeof grec);
    memset(&jrec, 0, sizeof jrec);
    size_t pos = 0;
    while (pos + 3 <= size) {
        const uint8_t sel = data[pos];
        size_t len = size_t(data[pos + 1]) << 8 | data[pos + 2];
        pos += 3;
        if (len > size - pos) len = size - pos;
        std::vector<char> dgram(data + pos, data + pos + len);
        pos += len;
        const qnet_sockaddr& from = (sel & 4) ? stranger : peer;
        int32_t rtt = -1;
        switch (sel & 3) {
            case 0: {
                const int r = qnet_lan_direct_host_take(&host, &room, dgram.data(), int(len), &from, &rtt);
                if (r != 0 && r != 1) __builtin_trap();
                if (host.guest_joined && !room.guest_name[0]) __builtin_trap();
                break;
            }
            case 1: {
                const int r = qnet_lan_direct_guest_take(&guest, (sel & 8) ? nullptr : &grec, dgram.data(), int(len),
                                                         &from, (sel & 16) ? nullptr : &rtt);
                if (r < 0 || r > 3) __builtin_trap();
                if (r == 3 && (rtt < 0 || rtt > 60000)) __builtin_trap();
                break;
            }
            default: {
                const int r = qnet_lan_direct_guest_join_take(&joining, &jrec, dgram.data(), int(len), &from);
                if (r > 1 || r < -5) __builtin_trap();
                if (r == 0 && (joining.join_pending || !jrec.game[0])) __builtin_trap();
                break;
            }
        }
        check_desc(room);
        check_desc(grec);
        check_desc(jrec);
        check_ring(host.chat);
        check_ring(guest.chat);
        if (room.guest_name[63]) __builtin_trap();
    }
    return 0;
}
