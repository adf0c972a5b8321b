// A raw peer of the LAN room protocol for tests: its own encoder and decoder
// of the "QNETLR4" datagram, written from the protocol's tables (not the
// library's code), on a plain loopback UDP socket, so tests can send what
// the library never would and read exactly what it sent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rawlr {

using Bytes = std::vector<uint8_t>;

// 32-bit FNV-1a: each byte is XORed in before the multiply, and the product wraps modulo 2^32.
// Empty input returns the starting value 2166136261.
inline uint32_t fnv1a(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// Least significant byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
inline void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// The caller must guarantee four readable bytes. The top byte is widened to unsigned before its
// shift, since a value of 0x80 or more shifted by 24 would not fit a signed int.
inline uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
// A 32-bit byte count, then the bytes with no terminator, so an empty string is four zero bytes.
inline void put_str(Bytes& b, const std::string& s) {
    put32(b, uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// Recomputes the checksum of bytes 32-35 over the whole datagram.
inline void seal(Bytes& d) {
    // A datagram shorter than the header has no checksum field to fill and is left as it is.
    if (d.size() < 36) return;
    // The field counts as zero while hashing, and recv_all clears it the same way. A test can
    // therefore edit a sealed datagram and seal it again.
    memset(&d[32], 0, 4);
    const uint32_t h = fnv1a(d.data(), d.size());
    for (int i = 0; i < 4; ++i) d[32 + i] = uint8_t(h >> (8 * i));
}

// The header is 36 bytes: the 8-byte magic and seven 32-bit words, with the checksum last at
// offset 32 and the body from 36. Values are not checked, so a test may pass ones that make no
// sense.
inline Bytes datagram(uint32_t type, uint32_t room_id, uint32_t member_id, uint32_t seq, uint32_t revision,
                      int32_t code, const Bytes& body = {}) {
    Bytes d = {'Q', 'N', 'E', 'T', 'L', 'R', '4', 0x01};
    put32(d, type);
    put32(d, room_id);
    put32(d, member_id);
    put32(d, seq);
    put32(d, revision);
    put32(d, uint32_t(code));
    // Holds the checksum's place so the body starts at 36; seal fills it once the body is in.
    put32(d, 0);
    d.insert(d.end(), body.begin(), body.end());
    seal(d);
    return d;
}

// Builds only the body; the result goes to datagram() as its last argument. The order of the
// fields is the wire format.
inline Bytes join_body(const std::string& game, const std::string& version, const std::string& password,
                       const std::string& name, uint32_t max_seats) {
    Bytes b;
    put_str(b, game);
    put_str(b, version);
    put_str(b, password);
    put_str(b, name);
    put32(b, max_seats);
    return b;
}

struct Msg {
    uint32_t type = 0, room_id = 0, member_id = 0, seq = 0, revision = 0;
    int32_t code = 0;
    Bytes body;
};

// ids and names are parallel arrays indexed by seat.
struct Room {
    std::string name = "Room", game = "Vorlen 2", version = "1.0", endpoint = "127.0.0.1:7777", caps;
    uint32_t seats = 2, host_seat = 0, ready_mask = 0, configuration = 1, start_id = 0, delay = 3, rollback = 1,
             prediction = 4, variant = 0, started = 0;
    uint32_t ids[4] = {};
    std::string names[4];
    // encode_room does not write these two; a sender passes them to datagram() itself.
    uint32_t room_id = 0, revision = 1;  // from the header
};

// A cursor over bytes it does not own, so the buffer must outlive it. Once ok is false it stays
// false, which lets a caller read a whole message and check once at the end.
struct Reader {
    const uint8_t* p;
    size_t left;
    bool ok = true;
    uint32_t u32() {
        if (left < 4) return ok = false, 0;
        uint32_t v = get32(p);
        p += 4, left -= 4;
        return v;
    }
    std::string str() {
        uint32_t n = u32();
        // The count is compared with what remains after its own four bytes: a count of 10 with 6
        // bytes left fails and reads nothing further.
        if (!ok || n > left) return ok = false, std::string();
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n, left -= n;
        return s;
    }
};

// All four seats are written whatever r.seats says, so the shortest body, with every string empty,
// is 20 + 40 + 32 = 92 bytes. decode_room reads the same order, so change both together.
inline Bytes encode_room(const Room& r) {
    Bytes b;
    put_str(b, r.name);
    put_str(b, r.game);
    put_str(b, r.version);
    put_str(b, r.endpoint);
    put_str(b, r.caps);
    for (uint32_t v : {r.seats, r.host_seat, r.ready_mask, r.configuration, r.start_id, r.delay, r.rollback,
                       r.prediction, r.variant, r.started})
        put32(b, v);
    for (int s = 0; s < 4; ++s) {
        put32(b, r.ids[s]);
        put_str(b, r.names[s]);
    }
    return b;
}

// Fills *r even when it returns false, so check the result before using the room. Bytes left over
// after the last seat also make it fail.
inline bool decode_room(const Msg& m, Room* r) {
    Reader rd{m.body.data(), m.body.size()};
    r->name = rd.str();
    r->game = rd.str();
    r->version = rd.str();
    r->endpoint = rd.str();
    r->caps = rd.str();
    uint32_t* nums[] = {&r->seats,    &r->host_seat, &r->ready_mask, &r->configuration, &r->start_id,
                        &r->delay,    &r->rollback,  &r->prediction, &r->variant,       &r->started};
    for (uint32_t* v : nums) *v = rd.u32();
    for (int s = 0; s < 4; ++s) {
        r->ids[s] = rd.u32();
        r->names[s] = rd.str();
    }
    r->room_id = m.room_id;
    r->revision = m.revision;
    return rd.ok && rd.left == 0;
}

// A plain UDP socket on 127.0.0.1 (port 0 = ephemeral), non-blocking.
struct Peer {
    int fd = -1;
    explicit Peer(uint16_t port = 0) {
        // Non-blocking, so recv_all can drain the queue and return instead of waiting for more.
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Peer() {
        if (fd >= 0) close(fd);
    }
    // A copy would close the same descriptor a second time.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    // Asks the kernel, since a socket bound to port 0 learns its number only from the bind.
    uint16_t port() const {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port()); }
    // Sends the bytes as given, without sealing them, so a test can send a wrong checksum or a
    // cut-off header.
    bool send(uint16_t to_port, const Bytes& d) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(to_port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == ssize_t(d.size());
    }
    // Every waiting datagram that passes the size, magic and checksum checks
    // (anything else fails the test through `bad`). from_port receives the
    // sender's port of the last one.
    std::vector<Msg> recv_all(int* bad = nullptr, uint16_t* from_port = nullptr) const {
        std::vector<Msg> out;
        uint8_t buf[4096];
        for (;;) {
            sockaddr_in a{};
            socklen_t n = sizeof a;
            ssize_t len = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &n);
            // An empty queue ends the loop here. A zero-length datagram gives 0, not an error, and
            // is counted as bad below.
            if (len < 0) break;
            // Set before the checks, so a rejected datagram updates it too.
            if (from_port) *from_port = ntohs(a.sin_port);
            // The checksum field is cleared in this copy, while buf keeps the bytes as received.
            Bytes d(buf, buf + len);
            uint32_t sum = len >= 36 ? get32(&d[32]) : 0;
            if (len >= 36) memset(&d[32], 0, 4);
            // The buffer is larger than the 2047-byte limit, so an oversized datagram shows its
            // excess length here instead of being cut to one that fits. The length test comes
            // first so memcmp sees only received bytes.
            if (len < 36 || len > 2047 || memcmp(buf, "QNETLR4\x01", 8) != 0 || fnv1a(d.data(), d.size()) != sum) {
                if (bad) ++*bad;
                continue;
            }
            Msg m;
            m.type = get32(buf + 8);
            m.room_id = get32(buf + 12);
            m.member_id = get32(buf + 16);
            m.seq = get32(buf + 20);
            m.revision = get32(buf + 24);
            m.code = int32_t(get32(buf + 28));
            m.body.assign(buf + 36, buf + len);
            out.push_back(m);
        }
        return out;
    }
    // The received messages of one type.
    std::vector<Msg> recv_type(uint32_t type) const {
        // recv_all empties the socket, so messages of other types are dropped and a later call
        // will not find them. Malformed datagrams are skipped uncounted.
        std::vector<Msg> out;
        for (Msg& m : recv_all())
            if (m.type == type) out.push_back(m);
        return out;
    }
};

}  // namespace rawlr
