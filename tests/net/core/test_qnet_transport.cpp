#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net/core/qnet_proto.h"
#include "net/core/qnet_transport.h"
#include "tests/net/core/qnet_net_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kTag = QNET_TAG_QNET;
constexpr uint32_t kSid = 0x5151;

Bytes ready(uint8_t seat, uint32_t sid = kSid) {
    Bytes b(64);
    b.resize(size_t(qnet_proto_encode_ready(b.data(), 64, kTag, sid, seat)));
    return b;
}

Bytes delay_sync(uint32_t sid = kSid) {
    Bytes b(64);
    b.resize(size_t(qnet_proto_encode_delay_sync(b.data(), 64, kTag, sid, 3, 100)));
    return b;
}

Bytes start_msg() {
    Bytes b(64);
    b.resize(size_t(qnet_proto_encode_start(b.data(), 64, kTag, kSid, 0)));
    return b;
}

Bytes recv_one(qnet_transport* t) {
    uint8_t buf[QNET_MAX_DATAGRAM];
    int n = qnet_transport_recv(t, buf, sizeof buf);
    return n > 0 ? Bytes(buf, buf + n) : Bytes();
}

TEST(QnetTransport, TwoTransportsExchangeAndLearnThePeer) {
    qnet_transport a, b;
    qnet_transport_init(&a);
    qnet_transport_init(&b);
    ASSERT_EQ(qnet_transport_start_lan(&a, "127.0.0.1:0", nullptr), 0);
    ASSERT_EQ(qnet_transport_start_lan(&b, "127.0.0.1:0", qnet_test_endpoint(a.sock).c_str()), 0);
    EXPECT_EQ(a.learn_peer, 1);
    const Bytes hello = ready(1);
    EXPECT_EQ(qnet_transport_send(&a, hello.data(), int(hello.size())), -1) << "no peer yet";
    ASSERT_EQ(qnet_transport_send(&b, hello.data(), int(hello.size())), int(hello.size()));
    EXPECT_EQ(recv_one(&a), hello);
    EXPECT_EQ(a.pending_valid, 1);
    EXPECT_EQ(qnet_transport_send(&a, hello.data(), int(hello.size())), -1) << "sender not accepted yet";
    qnet_transport_accept_pending_peer(&a);
    EXPECT_EQ(a.has_peer, 1);
    EXPECT_EQ(a.pending_valid, 0);
    const Bytes back = ready(0);
    ASSERT_EQ(qnet_transport_send(&a, back.data(), int(back.size())), int(back.size()));
    EXPECT_EQ(recv_one(&b), back);
    // A third address is ignored from now on.
    TestSocket third;
    third.send_to(qnet_test_port_of(a.sock), ready(2));
    EXPECT_EQ(recv_one(&a), Bytes());
    ASSERT_EQ(qnet_transport_send(&b, hello.data(), int(hello.size())), int(hello.size()));
    EXPECT_EQ(recv_one(&a), hello);
    qnet_transport_accept_pending_peer(&a);  // nothing pending: the peer stays
    EXPECT_EQ(qnet_transport_send(&a, back.data(), int(back.size())), int(back.size()));
    EXPECT_EQ(recv_one(&b), back);
    EXPECT_TRUE(third.drain().empty());
    qnet_transport_shutdown(&a);
    qnet_transport_shutdown(&b);
    EXPECT_EQ(a.mode, 0);
    EXPECT_EQ(a.sock, QNET_INVALID_SOCKET);
    EXPECT_EQ(qnet_transport_recv(&a, nullptr, 10), -1);
    EXPECT_EQ(qnet_transport_send(&a, hello.data(), int(hello.size())), -1) << "mode 0";
}

TEST(QnetTransport, StartFailuresLeaveNoSocket) {
    uint16_t port;
    {
        TestSocket probe;
        port = probe.port();
    }
    const std::string bind = "127.0.0.1:" + std::to_string(port);
    qnet_transport t;
    qnet_transport_init(&t);
    EXPECT_EQ(qnet_transport_start_lan(&t, bind.c_str(), "127.0.0.1:0"), -1);
    EXPECT_EQ(t.mode, 0);
    EXPECT_EQ(t.sock, QNET_INVALID_SOCKET);
    // The port is free again: a plain bind without SO_REUSEADDR succeeds.
    qnet_socket s = qnet_os_socket_create_dgram();
    qnet_sockaddr a;
    qnet_os_resolve_sockaddr("127.0.0.1", port, &a);
    EXPECT_EQ(qnet_os_bind(s, &a), 0);
    qnet_os_socket_destroy(&s);
    for (const char* peer : {"nocolon", "127.0.0.1:x", "no-such-host.invalid:5"}) {
        EXPECT_EQ(qnet_transport_start_lan(&t, bind.c_str(), peer), -1) << peer;
        EXPECT_EQ(t.sock, QNET_INVALID_SOCKET) << peer;
    }
    EXPECT_EQ(qnet_transport_start_lan(&t, "no port", nullptr), -1);
    EXPECT_EQ(qnet_transport_start_lan_hub(&t, "1.2.3.4.5:1", kTag, kSid, 0), -1);
    EXPECT_EQ(t.mode, 0);
}

struct Hub {
    qnet_transport t;
    Hub() {
        qnet_transport_init(&t);
        EXPECT_EQ(qnet_transport_start_lan_hub(&t, "127.0.0.1:0", kTag, kSid, 0), 0);
    }
    ~Hub() { qnet_transport_shutdown(&t); }
    uint16_t port() const { return qnet_test_port_of(t.sock); }
};

TEST(QnetTransport, HubLearnsSeatsAndRelays) {
    Hub hub;
    TestSocket s1, s2;
    const Bytes b = ready(1);
    EXPECT_EQ(qnet_transport_send(&hub.t, b.data(), int(b.size())), 0) << "no seat known";
    // START and DELAY_SYNC teach nothing.
    s1.send_to(hub.port(), start_msg());
    s1.send_to(hub.port(), delay_sync());
    EXPECT_EQ(recv_one(&hub.t), Bytes());
    EXPECT_EQ(hub.t.has_peer, 0);
    // A datagram of 13 bytes or less is neither learned from nor relayed.
    const Bytes r1 = ready(1);
    s1.send_to(hub.port(), Bytes(r1.begin(), r1.begin() + 13));
    EXPECT_EQ(recv_one(&hub.t), Bytes());
    EXPECT_EQ(hub.t.seat_known[1], 0);

    s1.send_to(hub.port(), ready(1));
    EXPECT_EQ(recv_one(&hub.t), ready(1));
    EXPECT_EQ(hub.t.seat_known[1], 1);
    s2.send_to(hub.port(), ready(2));
    EXPECT_EQ(recv_one(&hub.t), ready(2));
    EXPECT_EQ(s1.drain(), std::vector<Bytes>{ready(2)}) << "seat 2's datagram relayed to seat 1";
    // From seat 1: relayed to seat 2 only.
    s1.send_to(hub.port(), ready(1));
    EXPECT_EQ(recv_one(&hub.t), ready(1));
    EXPECT_EQ(s2.drain(), std::vector<Bytes>{ready(1)});
    EXPECT_TRUE(s1.drain().empty());
    // START from a learned seat passes and is relayed.
    s2.send_to(hub.port(), start_msg());
    EXPECT_EQ(recv_one(&hub.t), start_msg());
    EXPECT_EQ(s1.drain(), std::vector<Bytes>{start_msg()});
    // The hub's own sends reach both seats.
    const Bytes own = ready(0);
    EXPECT_EQ(qnet_transport_send(&hub.t, own.data(), int(own.size())), int(own.size()));
    EXPECT_EQ(s1.drain(), std::vector<Bytes>{own});
    EXPECT_EQ(s2.drain(), std::vector<Bytes>{own});
    // The hub never takes a pending peer.
    qnet_transport_accept_pending_peer(&hub.t);
    EXPECT_EQ(hub.t.pending_valid, 0);
}

// A third socket that reaches the port can neither move a seat nor speak for
// one nor get its datagrams relayed.
TEST(QnetTransport, HubRefusesImpostors) {
    Hub hub;
    TestSocket s1, s2, intruder;
    s1.send_to(hub.port(), ready(1));
    s2.send_to(hub.port(), ready(2));
    ASSERT_EQ(recv_one(&hub.t), ready(1));
    ASSERT_EQ(recv_one(&hub.t), ready(2));
    s1.drain();
    const qnet_sockaddr seat2 = hub.t.seat_addr[2];

    Bytes bad_trailer = ready(2);
    bad_trailer.back() ^= 0xFF;
    Bytes other_tag = ready(2);
    other_tag[0] ^= 1;
    const std::vector<std::pair<const char*, Bytes>> attempts = {
        {"bad trailer", bad_trailer},
        {"other tag", other_tag},
        {"other session id", ready(2, kSid + 1)},
        {"seat 2 already known", ready(2)},
        {"the owner's seat", ready(0)},
        {"seat 9", ready(9)},
        {"DELAY_SYNC", delay_sync()},
        {"START", start_msg()},
    };
    for (const auto& [name, d] : attempts) {
        intruder.send_to(hub.port(), d);
        EXPECT_EQ(recv_one(&hub.t), Bytes()) << name << ": not returned";
        EXPECT_TRUE(s1.drain().empty()) << name << ": not relayed";
        EXPECT_TRUE(s2.drain().empty()) << name << ": not relayed";
        EXPECT_EQ(0, std::memcmp(&hub.t.seat_addr[2], &seat2, sizeof seat2)) << name << ": seat 2 not moved";
        EXPECT_EQ(hub.t.seat_known[0], 0) << name << ": the owner's seat is never learned";
    }
    // A learned seat cannot claim a second seat either.
    s1.send_to(hub.port(), ready(3));
    EXPECT_EQ(recv_one(&hub.t), Bytes());
    EXPECT_EQ(hub.t.seat_known[3], 0);
    // The real seat 2 still speaks.
    s2.send_to(hub.port(), ready(2));
    EXPECT_EQ(recv_one(&hub.t), ready(2));
    EXPECT_EQ(s1.drain(), std::vector<Bytes>{ready(2)});
    EXPECT_TRUE(intruder.drain().empty());
}

// In-memory datagram carriers for the callback modes.
struct Pipe {
    std::deque<Bytes> inbox;   // what recv delivers
    std::vector<Bytes> sent;   // what send was given
    int send_result = 0;       // 0: the length
};

int pipe_send(void* ctx, const uint8_t* d, int n) {
    Pipe* p = static_cast<Pipe*>(ctx);
    p->sent.emplace_back(d, d + n);
    return p->send_result ? p->send_result : n;
}

int pipe_recv(void* ctx, uint8_t* buf, int size, int* len) {
    Pipe* p = static_cast<Pipe*>(ctx);
    if (p->inbox.empty()) return 1;
    Bytes d = p->inbox.front();
    p->inbox.pop_front();
    if (int(d.size()) > size) return 1;
    std::memcpy(buf, d.data(), d.size());
    *len = int(d.size());
    return 0;
}

TEST(QnetTransport, CallbackMode) {
    Pipe pipe;
    qnet_transport t;
    qnet_transport_init(&t);
    EXPECT_EQ(qnet_transport_start_callbacks(&t, nullptr, pipe_recv, &pipe), -1);
    ASSERT_EQ(qnet_transport_start_callbacks(&t, pipe_send, pipe_recv, &pipe), 0);
    EXPECT_EQ(t.mode, QNET_TRANSPORT_CALLBACKS);
    const Bytes d = ready(1);
    EXPECT_EQ(qnet_transport_send(&t, d.data(), int(d.size())), int(d.size()));
    EXPECT_EQ(pipe.sent, std::vector<Bytes>{d});
    EXPECT_EQ(recv_one(&t), Bytes());
    pipe.inbox.push_back(d);
    EXPECT_EQ(recv_one(&t), d);
    pipe.send_result = -7;
    EXPECT_EQ(qnet_transport_send(&t, d.data(), int(d.size())), -7);
    qnet_transport_shutdown(&t);
}

TEST(QnetTransport, IceHubMode) {
    Pipe agents[8];
    void* ptrs[8] = {nullptr, &agents[1], &agents[2], nullptr, &agents[4], nullptr, nullptr, nullptr};
    void* none[8] = {&agents[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    qnet_transport t;
    qnet_transport_init(&t);
    EXPECT_EQ(qnet_transport_start_ice_hub(&t, pipe_send, pipe_recv, none), -1) << "seat 0's agent does not count";
    EXPECT_EQ(qnet_transport_start_ice_hub(&t, nullptr, pipe_recv, ptrs), -1);
    ASSERT_EQ(qnet_transport_start_ice_hub(&t, pipe_send, pipe_recv, ptrs), 0);
    EXPECT_EQ(t.hub, 1);
    // A short datagram is discarded and the same agent asked again.
    agents[2].inbox.push_back(Bytes(13, 1));
    agents[2].inbox.push_back(ready(2));
    agents[4].inbox.push_back(ready(4));
    EXPECT_EQ(recv_one(&t), ready(2));
    EXPECT_EQ(t.seat_known[2], 1);
    EXPECT_EQ(agents[1].sent, std::vector<Bytes>{ready(2)});
    EXPECT_EQ(agents[4].sent, std::vector<Bytes>{ready(2)});
    EXPECT_TRUE(agents[2].sent.empty());
    EXPECT_EQ(t.next_agent, 3);
    // Polling resumes after seat 2: seat 4 comes before seat 2's next datagram.
    agents[2].inbox.push_back(ready(2));
    EXPECT_EQ(recv_one(&t), ready(4));
    EXPECT_EQ(t.next_agent, 5);
    EXPECT_EQ(recv_one(&t), ready(2));
    EXPECT_EQ(recv_one(&t), Bytes());
    // Sends go to every agent; the last non-negative result counts.
    for (Pipe& p : agents) p.sent.clear();
    agents[4].send_result = -1;
    const Bytes d = ready(0);
    EXPECT_EQ(qnet_transport_send(&t, d.data(), int(d.size())), int(d.size()));
    EXPECT_EQ(agents[1].sent.size(), 1u);
    EXPECT_EQ(agents[2].sent.size(), 1u);
    EXPECT_EQ(agents[4].sent.size(), 1u);
    agents[1].send_result = agents[2].send_result = -1;
    EXPECT_EQ(qnet_transport_send(&t, d.data(), int(d.size())), 0);
    // A seat that left is sent and relayed nothing more.
    for (Pipe& p : agents) {
        p.sent.clear();
        p.send_result = 0;
    }
    qnet_transport_seat_gone(&t, 2);
    qnet_transport_send(&t, d.data(), int(d.size()));
    agents[4].inbox.push_back(ready(4));
    EXPECT_EQ(recv_one(&t), ready(4));
    EXPECT_TRUE(agents[2].sent.empty());
    EXPECT_EQ(agents[1].sent, (std::vector<Bytes>{d, ready(4)}));
    qnet_transport_shutdown(&t);
}

}  // namespace
