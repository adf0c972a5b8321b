// The LAN room protocol on loopback inside the test's own network
// namespace: a host and library guests through the public operations, and
// a raw peer (its own codec) for what the library never sends. Every
// millisecond rule runs under the test clock.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_lan_room.h"
#include "tests/net/services/lan_netns.h"
#include "tests/net/services/lan_room_raw_peer.h"

namespace {

using rawlr::Bytes;
using rawlr::Msg;
using rawlr::Peer;

// Drives a LAN room step by step and checks return codes, room state and raw datagrams after each
// step. LanRoom owns one host and a list of guests; a test opens them, pumps them so that queued
// datagrams are handled, and moves the clock by hand to reach a time limit. Peers stand in for
// guests that skip an acknowledgement, reuse an id or send broken bytes. LanRoomRawHost turns this
// round: a Peer takes the host's port and sends a hand-edited room to one library guest. Revision
// and configuration numbers run through most checks, since they show whether a step changed the
// room.
constexpr uint16_t kHostPort = 7777;
const char* const kHostBind = "127.0.0.1:7777";

// Rooms are closed through the fixture's own pointers. A test that closes one early must pass
// &host or the element of guests, because closing a local copy would leave the old pointer here
// for TearDown.
struct LanRoom : ::testing::Test {
    qnet_lan_room* host = nullptr;
    std::vector<qnet_lan_room*> guests;

    void SetUp() override {
        LAN_REQUIRE_NETNS();
        qnet_os_test_clock_enable(5'000'000);
    }
    void TearDown() override {
        qnet_lan_room_close(&host);
        for (auto*& g : guests) qnet_lan_room_close(&g);
        // Comes last so that the rooms above still close under the test clock.
        qnet_os_test_clock_disable();
    }
    static void advance(uint64_t ms) { qnet_os_test_clock_advance_micros(ms * 1000); }
    static uint64_t now() { return qnet_os_monotonic_ms(); }

    static qnet_lan_room_info room_template(int seats) {
        qnet_lan_room_info t;
        // Zeroing first leaves the empty seats, the variant and the start fields at 0, so the
        // lines below set just what differs.
        memset(&t, 0, sizeof t);
        strcpy(t.name, "Den");
        strcpy(t.game, "Vorlen 2");
        strcpy(t.version, "1.0");
        strcpy(t.host_endpoint, "127.0.0.1:7777");
        strcpy(t.caps_text, "caps v1");
        t.seats = seats;
        t.host_seat = 0;
        // Together with variant 0 and "caps v1" these are the settings
        // SetCapsRefusesInvalidSettingsAndIgnoresNoChange passes again to show that equal settings
        // raise no revision. Change them in both places.
        t.input_delay = 3;
        t.rollback = 1;
        t.input_prediction = 4;
        strcpy(t.members[0].name, "Host");
        return t;
    }
    void open_host(int seats, const char* password = "") {
        qnet_lan_room_info t = room_template(seats);
        // A fatal assertion leaves this helper alone; the calling test carries on after it.
        ASSERT_EQ(qnet_lan_room_host_open(&host, kHostBind, &t, password), 0);
    }
    // Opens a guest and hands it to guests, which closes it in TearDown. The guest has no seat
    // yet: it and the host must be pumped first. The checks use EXPECT because gtest's ASSERT
    // macros need a function returning void.
    qnet_lan_room* open_guest(const char* name, int max_seats = 4, const char* password = "",
                              const char* version = "1.0") {
        qnet_lan_room* g = nullptr;
        // Port 0 lets the system pick a free port, so several guests can share the loopback
        // address; port_of finds the number later.
        EXPECT_EQ(qnet_lan_room_guest_open(&g, "127.0.0.1:0", "127.0.0.1:7777", "Vorlen 2", version, password,
                                           name, max_seats),
                  0);
        guests.push_back(g);
        return g;
    }
    // Pumps everyone a few rounds at the current time.
    void settle(int rounds = 4) {
        for (int i = 0; i < rounds; ++i) {
            // Guests go before the host, so a request sent in a round is handled in that same
            // round and its answer is read in the next. The host pumps last, which is why some
            // tests pump a guest once more before they look at its result.
            for (auto* g : guests)
                if (g) qnet_lan_room_pump(g);
            if (host) qnet_lan_room_pump(host);
        }
    }
    // Reads the host's room afresh on each call, so a test that wants to see a change copies the
    // revision into a local first. The host must be open.
    const qnet_lan_room_info& hs() const { return *qnet_lan_room_state(host); }

    // A raw guest joins with its member id; returns the room it was sent.
    rawlr::Room raw_join(const Peer& p, uint32_t id, const std::string& name, uint32_t max_seats = 4) {
        // The arguments after the type are room id, member id, sequence number, revision, code and
        // then the body. A join carries room id 0 because the guest does not know the room yet.
        // The password is empty, so this helper suits hosts opened without one.
        p.send(kHostPort, rawlr::datagram(LR_JOIN, 0, id, 0, 0, 0,
                                          rawlr::join_body("Vorlen 2", "1.0", "", name, max_seats)));
        qnet_lan_room_pump(host);
        rawlr::Room r;
        auto states = p.recv_type(LR_STATE);
        EXPECT_FALSE(states.empty()) << "no room for " << name;
        if (!states.empty()) {
            // Takes the last room received, as it is the newest. With none received the caller
            // gets a default Room and a recorded failure.
            EXPECT_TRUE(rawlr::decode_room(states.back(), &r));
        }
        return r;
    }
    // Returns the seat holding this id, or -1. Empty seats hold id 0, so asking for 0 would find
    // the first empty seat.
    int seat_of(uint32_t id) const {
        for (int s = 0; s < 4; ++s)
            if (hs().members[s].id == id) return s;
        return -1;
    }
};

// The meaning of a and b depends on op. For LR_OP_READY a is the wanted mark and b the
// configuration it was made for; for LR_OP_MOVE a is the seat to leave and b the seat to take.
Bytes request_body(uint32_t op, uint32_t a, uint32_t b) {
    Bytes body;
    rawlr::put32(body, op);
    rawlr::put32(body, a);
    rawlr::put32(body, b);
    return body;
}

}  // namespace

TEST_F(LanRoom, HostAndThreeGuestsTakeSeatsThenTheRoomIsFull) {
    open_host(4);
    EXPECT_EQ(qnet_lan_room_local_slot(host), 0);
    EXPECT_EQ(qnet_lan_room_is_host(host), 1);
    const char* names[] = {"Ann", "Bob", "Cid"};
    for (int i = 0; i < 3; ++i) {
        qnet_lan_room* g = open_guest(names[i]);
        // The host has not been pumped since this guest opened, so no answer can be waiting and
        // the guest still reports 1.
        EXPECT_EQ(qnet_lan_room_pump(g), 1) << "joining";
        settle();
        EXPECT_EQ(qnet_lan_room_pump(g), 0);
        EXPECT_EQ(qnet_lan_room_local_slot(g), i + 1);
        EXPECT_STREQ(hs().members[i + 1].name, names[i]);
        EXPECT_EQ(qnet_lan_room_is_host(g), 0);
    }
    // Compares whole structs byte by byte, so a guest must match the host in each field and also
    // in the bytes behind the text terminators.
    for (auto* g : guests) EXPECT_EQ(memcmp(qnet_lan_room_state(g), &hs(), sizeof hs()), 0) << "same room everywhere";
    // This guest accepts four seats and names the right game and version, so the lack of a free
    // seat is what gives -2.
    qnet_lan_room* late = open_guest("Dee");
    settle();
    EXPECT_EQ(qnet_lan_room_pump(late), -2);
    EXPECT_EQ(qnet_lan_room_pump(late), -2) << "a failed room stays failed";
    EXPECT_EQ(qnet_lan_room_local_slot(late), -1);
    EXPECT_EQ(qnet_lan_room_set_ready(late, 1), -7);
    EXPECT_EQ(qnet_lan_room_send_chat(late, "hi"), -7);
}

TEST_F(LanRoom, AdmissionRefusalsReachTheGuest) {
    open_host(4, "pw");
    struct Case {
        int max_seats;
        const char* password;
        const char* version;
        int expect;
    } cases[] = {{2, "pw", "1.0", -4}, {4, "pw", "2.0", -4}, {4, "nope", "1.0", -3}, {3, "", "1.0", -4}};
    // The host has four seats, password "pw" and version "1.0". The first row accepts too few
    // seats, the second has another version and the third a wrong password. The last is wrong
    // twice, accepting 3 seats with an empty password, and its -4 rather than -3 shows that the
    // seat limit is reported ahead of the password.
    for (const Case& c : cases) {
        qnet_lan_room* g = open_guest("Ann", c.max_seats, c.password, c.version);
        settle();
        EXPECT_EQ(qnet_lan_room_pump(g), c.expect) << c.max_seats << " " << c.password << " " << c.version;
    }
    EXPECT_EQ(hs().members[1].id, 0u);
    // A newly opened room is at revision 1, so this proves that four refusals left it untouched.
    EXPECT_EQ(hs().revision, 1u);
}

TEST_F(LanRoom, ReadyRequestsFollowTheConfigurationAndRepeatsChangeNothing) {
    open_host(3);
    Peer raw;
    rawlr::Room first = raw_join(raw, 501, "Raw");
    ASSERT_EQ(first.ids[1], 501u);
    // Kept from before Bob joins, so the first ready request below names a roster that no longer
    // exists.
    const uint32_t old_config = first.configuration;
    qnet_lan_room* g = open_guest("Bob");
    settle();
    ASSERT_EQ(qnet_lan_room_local_slot(g), 2);
    ASSERT_GT(hs().configuration, old_config) << "the join changed the roster";
    // Bob's join sent rooms to the raw guest too. They are drained so that front() below is the
    // answer to the request.
    raw.recv_all();
    const uint32_t rev = hs().revision;
    // Sequence 1 with a current revision but the old configuration: the host answers -8 and echoes
    // the sequence number. The request counts as handled even though it was refused, which the
    // next step relies on.
    raw.send(kHostPort, rawlr::datagram(LR_REQUEST, hs().room_id, 501, 1, rev, 0, request_body(LR_OP_READY, 1, old_config)));
    qnet_lan_room_pump(host);
    auto states = raw.recv_type(LR_STATE);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front().code, -8);
    EXPECT_EQ(states.front().seq, 1u);
    EXPECT_EQ(hs().ready_mask, 0u);
    EXPECT_EQ(hs().revision, rev);
    // The same seq again, now naming the right configuration: a repeat.
    raw.send(kHostPort, rawlr::datagram(LR_REQUEST, hs().room_id, 501, 1, rev, 0,
                                        request_body(LR_OP_READY, 1, hs().configuration)));
    qnet_lan_room_pump(host);
    states = raw.recv_type(LR_STATE);
    ASSERT_FALSE(states.empty());
    // The host goes by the sequence number and not by the body, so the corrected request gets 0
    // and still sets no mark. A guest that wants another try needs a new number, as the next
    // request with 2 shows.
    EXPECT_EQ(states.front().code, 0);
    EXPECT_EQ(hs().ready_mask, 0u);
    raw.send(kHostPort, rawlr::datagram(LR_REQUEST, hs().room_id, 501, 2, rev, 0,
                                        request_body(LR_OP_READY, 1, hs().configuration)));
    qnet_lan_room_pump(host);
    states = raw.recv_type(LR_STATE);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front().code, 0);
    // Mark bits are numbered by seat, so seat 1 is bit 1 and the mask is 2.
    EXPECT_EQ(hs().ready_mask, 1u << 1);
    EXPECT_EQ(hs().revision, rev + 1) << "a ready mark raises only the revision";
    // The configuration is the revision of the last roster or settings change. Here that is rev,
    // while the answer already carries rev + 1 for the mark.
    EXPECT_EQ(hs().configuration, states.front().revision - 1);
    // The library guest's ready comes through its own request; a kick (a
    // roster change) clears every mark.
    ASSERT_EQ(qnet_lan_room_set_ready(g, 1), 0);
    settle();
    EXPECT_EQ(hs().ready_mask, (1u << 1) | (1u << 2));
    EXPECT_EQ(qnet_lan_room_state(g)->ready_mask, hs().ready_mask);
    // Seat 1 is the raw guest. Bob in seat 2 stays in the room but loses his mark as well, since
    // he gave it for another roster.
    ASSERT_EQ(qnet_lan_room_kick(host, 1), 0);
    EXPECT_EQ(hs().ready_mask, 0u) << "a roster change clears every mark";
}

TEST_F(LanRoom, SeatAddressesComeOnlyFromAdmittedJoins) {
    open_host(4);
    Peer a, b;
    raw_join(a, 100, "A");
    ASSERT_EQ(seat_of(100), 1);
    // A new id from a seated guest's address and port.
    a.send(kHostPort, rawlr::datagram(LR_JOIN, 0, 200, 0, 0, 0, rawlr::join_body("Vorlen 2", "1.0", "", "A2", 4)));
    qnet_lan_room_pump(host);
    auto refused = a.recv_type(LR_REFUSED);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].code, -4);
    EXPECT_EQ(refused[0].member_id, 200u);
    EXPECT_EQ(seat_of(200), -1);
    // The same guest rejoining from a new port with a new id is admitted.
    raw_join(b, 300, "A again");
    EXPECT_EQ(seat_of(300), 2);
    EXPECT_EQ(seat_of(100), 1);
    // A repeated join of id 100 from the other socket, or naming the host.
    b.send(kHostPort, rawlr::datagram(LR_JOIN, 0, 100, 0, 0, 0, rawlr::join_body("Vorlen 2", "1.0", "", "A", 4)));
    b.send(kHostPort,
           rawlr::datagram(LR_JOIN, 0, hs().room_id, 0, 0, 0, rawlr::join_body("Vorlen 2", "1.0", "", "H", 4)));
    qnet_lan_room_pump(host);
    refused = b.recv_type(LR_REFUSED);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].code, -4);
    EXPECT_EQ(refused[1].code, -4);
    // From its own address a repeated join is answered with the room.
    const uint32_t rev = hs().revision;
    // b's admission sent a room to a. Draining it makes states[0] the answer to the repeated join.
    a.recv_all();
    // A guest whose answer was lost would send just this. It gets the room with code 0, and the
    // unchanged revision shows that it was not seated twice.
    a.send(kHostPort, rawlr::datagram(LR_JOIN, 0, 100, 0, 0, 0, rawlr::join_body("Vorlen 2", "1.0", "", "A", 4)));
    qnet_lan_room_pump(host);
    auto states = a.recv_type(LR_STATE);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states[0].code, 0);
    EXPECT_EQ(hs().revision, rev);
    // Messages naming seat 1's id from b's address are not taken.
    b.send(kHostPort, rawlr::datagram(LR_LEAVE, hs().room_id, 100, 0, rev, 0));
    qnet_lan_room_pump(host);
    EXPECT_EQ(seat_of(100), 1);
    a.send(kHostPort, rawlr::datagram(LR_LEAVE, hs().room_id, 100, 0, rev, 0));
    qnet_lan_room_pump(host);
    EXPECT_EQ(seat_of(100), -1);
    auto removed = a.recv_type(LR_REMOVED);
    ASSERT_FALSE(removed.empty());
    // A guest that leaves gets -11 as its confirmation, while a kicked one gets -10 and a silent
    // one -6.
    EXPECT_EQ(removed[0].code, -11);
}

TEST_F(LanRoom, MoveKickAndTheRemovedRing) {
    open_host(4);
    Peer a;
    raw_join(a, 777, "A");
    a.recv_all();
    uint32_t rev = hs().revision;
    a.send(kHostPort, rawlr::datagram(LR_REQUEST, hs().room_id, 777, 1, rev, 0, request_body(LR_OP_MOVE, 1, 3)));
    qnet_lan_room_pump(host);
    auto states = a.recv_type(LR_STATE);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states[0].code, 0);
    EXPECT_EQ(seat_of(777), 3);
    // A move changes the roster, so the configuration catches up with the revision.
    EXPECT_EQ(hs().configuration, hs().revision);
    rev = hs().revision;
    struct Req {
        uint32_t op, a, b, rev;
        int expect;
    } reqs[] = {{LR_OP_MOVE, 3, 0, rev, -12},  {LR_OP_MOVE, 1, 2, rev, -7}, {LR_OP_MOVE, 3, 2, rev - 1, -8},
                {LR_OP_READY, 2, 0, rev, -7}, {9, 0, 0, rev, -7},          {LR_OP_MOVE, 3, 4, rev, -7}};
    // The accepted move used sequence 1. Each row needs a fresh number, or the host would treat it
    // as a repeat and answer 0.
    uint32_t seq = 2;
    for (const Req& r : reqs) {
        a.send(kHostPort, rawlr::datagram(LR_REQUEST, hs().room_id, 777, seq++, r.rev, 0, request_body(r.op, r.a, r.b)));
        qnet_lan_room_pump(host);
        states = a.recv_type(LR_STATE);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states[0].code, r.expect) << r.op << " " << r.a << "->" << r.b;
    }
    EXPECT_EQ(hs().revision, rev);
    // The host's own moves take effect inside the call, with no pump, and it may move a guest as
    // well as itself.
    EXPECT_EQ(qnet_lan_room_move(host, 3, 2), 0);
    EXPECT_EQ(seat_of(777), 2);
    EXPECT_EQ(qnet_lan_room_move(host, 0, 2), -12);
    EXPECT_EQ(qnet_lan_room_move(host, 1, 3), -7);
    EXPECT_EQ(qnet_lan_room_move(host, 0, 1), 0);
    // The host's seat is not fixed at 0: host_seat follows the move, and the kick checks below go
    // by the new seat.
    EXPECT_EQ(hs().host_seat, 1);
    EXPECT_EQ(qnet_lan_room_kick(host, 1), -7) << "the host's own seat";
    EXPECT_EQ(qnet_lan_room_kick(host, 0), -7) << "an empty seat";
    EXPECT_EQ(qnet_lan_room_kick(host, 4), -7);
    a.recv_all();
    ASSERT_EQ(qnet_lan_room_kick(host, 2), 0);
    // The notice is read without pumping the host, so the kick sends it itself.
    auto removed = a.recv_type(LR_REMOVED);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].code, -10);
    // Its other messages get LR_REMOVED again, at most every 200 ms.
    const Bytes ack = rawlr::datagram(LR_ACK, hs().room_id, 777, 0, hs().revision, 0);
    a.send(kHostPort, ack);
    qnet_lan_room_pump(host);
    EXPECT_TRUE(a.recv_type(LR_REMOVED).empty());
    advance(199);
    a.send(kHostPort, ack);
    qnet_lan_room_pump(host);
    EXPECT_TRUE(a.recv_type(LR_REMOVED).empty());
    advance(1);
    a.send(kHostPort, ack);
    a.send(kHostPort, ack);
    qnet_lan_room_pump(host);
    removed = a.recv_type(LR_REMOVED);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].code, -10);
    // Rejoining with the kicked id is refused with -8.
    a.send(kHostPort, rawlr::datagram(LR_JOIN, 0, 777, 0, 0, 0, rawlr::join_body("Vorlen 2", "1.0", "", "A", 4)));
    qnet_lan_room_pump(host);
    auto refused = a.recv_type(LR_REFUSED);
    ASSERT_EQ(refused.size(), 1u);
    // The host still remembers the removed id. The -8 tells this apart from a clash of id and
    // address, which gives -4.
    EXPECT_EQ(refused[0].code, -8);
    EXPECT_EQ(seat_of(777), -1);
}

TEST_F(LanRoom, StartWaitsForReadinessAndEveryAcknowledgement) {
    open_host(3);
    qnet_lan_room* g = open_guest("Bob");
    settle();
    Peer raw;
    raw_join(raw, 42, "Raw");
    settle();
    EXPECT_EQ(qnet_lan_room_start(host), -9) << "nobody ready";
    EXPECT_EQ(qnet_lan_room_start(g), -9) << "not the host";
    ASSERT_EQ(qnet_lan_room_set_ready(host, 1), 0);
    ASSERT_EQ(qnet_lan_room_set_ready(g, 1), 0);
    settle();
    EXPECT_EQ(qnet_lan_room_start(host), -9) << "the raw guest is not ready";
    raw.send(kHostPort, rawlr::datagram(LR_REQUEST, hs().room_id, 42, 1, hs().revision, 0,
                                        request_body(LR_OP_READY, 1, hs().configuration)));
    settle();
    ASSERT_EQ(qnet_lan_room_all_ready(host), 1);
    // A result of 0 means the request was taken, not that the room has started. The started flag
    // waits until each guest has acknowledged the current revision.
    ASSERT_EQ(qnet_lan_room_start(host), 0);
    settle();
    EXPECT_EQ(hs().started, 0u) << "the raw guest has not acknowledged the current room";
    // The raw guest acknowledges; then a library guest turns unready, which
    // cancels the request.
    raw.send(kHostPort, rawlr::datagram(LR_ACK, hs().room_id, 42, 1, hs().revision, 0));
    // The raw guest's acknowledgement and Bob's change both reach the host's socket before its
    // next pump. Without the change that acknowledgement would complete the start.
    ASSERT_EQ(qnet_lan_room_set_ready(g, 0), 0);
    qnet_lan_room_pump(g);
    settle();
    EXPECT_EQ(hs().started, 0u);
    // The start request did not survive the change: it has to be made again once all are ready,
    // and Bob is not.
    EXPECT_EQ(qnet_lan_room_start(host), -9);
    ASSERT_EQ(qnet_lan_room_set_ready(g, 1), 0);
    settle();
    ASSERT_EQ(qnet_lan_room_start(host), 0);
    // The revision has moved on since the earlier acknowledgement, so the raw guest must send one
    // for the current room.
    raw.send(kHostPort, rawlr::datagram(LR_ACK, hs().room_id, 42, 1, hs().revision, 0));
    qnet_lan_room_pump(host);
    ASSERT_EQ(hs().started, 1u);
    EXPECT_NE(hs().start_id, 0u);
    EXPECT_EQ(qnet_lan_room_launch_ready(host), 0) << "no guest confirmed yet";
    EXPECT_EQ(qnet_lan_room_start(host), -9) << "already started";
    EXPECT_EQ(qnet_lan_room_set_ready(host, 0), -7);
    EXPECT_EQ(qnet_lan_room_kick(host, 1), -7);
    // Seats 1 and 2 are both taken, yet the answer is -5 and not -12, so a started room is refused
    // before the target seat is looked at.
    EXPECT_EQ(qnet_lan_room_move(host, 1, 2), -5);
    // The library guest sees the start now and confirms it.
    const uint64_t seen = now();
    qnet_lan_room_pump(g);
    qnet_lan_room_pump(host);
    EXPECT_EQ(qnet_lan_room_state(g)->started, 1u);
    EXPECT_EQ(qnet_lan_room_launch_ready(host), 0) << "the raw guest has not confirmed";
    // A started room travels under its own message type, LR_STATE_STARTED, and is confirmed with
    // LR_START_ACK. A plain LR_ACK does not count, as UnconfirmedStartFailsTheHost shows.
    auto started = raw.recv_type(LR_STATE_STARTED);
    ASSERT_FALSE(started.empty());
    raw.send(kHostPort, rawlr::datagram(LR_START_ACK, hs().room_id, 42, 1, hs().revision, 0));
    qnet_lan_room_pump(host);
    // The host may launch as soon as both guests have confirmed, with no wait of its own. The
    // guest below still has to sit out its 800 ms.
    EXPECT_EQ(qnet_lan_room_launch_ready(host), 1);
    advance(799 - (now() - seen));
    EXPECT_EQ(qnet_lan_room_launch_ready(g), 0);
    advance(1);
    EXPECT_EQ(qnet_lan_room_launch_ready(g), 1);
    // Both confirmed at the current revision: closing the host tells nobody.
    qnet_lan_room_close(&host);
    EXPECT_TRUE(raw.recv_type(LR_REMOVED).empty());
    // The guest hears nothing of the close and keeps its started room, so the launch goes on
    // without the host's room object.
    EXPECT_EQ(qnet_lan_room_pump(g), 0);
}

TEST_F(LanRoom, SilentGuestIsRemovedJustAfterTenSeconds) {
    open_host(2);
    Peer raw;
    raw_join(raw, 9, "Quiet");
    const uint32_t rev = hs().revision;
    // The limit itself still passes: at 10000 ms after its last message the guest is seated, at
    // 10001 ms it is gone.
    advance(10000);
    qnet_lan_room_pump(host);
    EXPECT_EQ(seat_of(9), 1);
    // Drops whatever the host sent while waiting, so that the removal is looked for among new
    // messages.
    raw.recv_all();
    advance(1);
    qnet_lan_room_pump(host);
    EXPECT_EQ(seat_of(9), -1);
    EXPECT_GT(hs().revision, rev);
    auto removed = raw.recv_type(LR_REMOVED);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].code, -6);
}

TEST_F(LanRoom, UnconfirmedStartFailsTheHost) {
    open_host(2);
    Peer raw;
    raw_join(raw, 9, "Raw");
    ASSERT_EQ(qnet_lan_room_set_ready(host, 1), 0);
    raw.send(kHostPort, rawlr::datagram(LR_REQUEST, hs().room_id, 9, 1, hs().revision, 0,
                                        request_body(LR_OP_READY, 1, hs().configuration)));
    qnet_lan_room_pump(host);
    // Sent ahead of the start, but it waits in the socket until the next pump, which finds both
    // the request and the acknowledgement and starts the room.
    raw.send(kHostPort, rawlr::datagram(LR_ACK, hs().room_id, 9, 1, hs().revision, 0));
    ASSERT_EQ(qnet_lan_room_start(host), 0);
    qnet_lan_room_pump(host);
    ASSERT_EQ(hs().started, 1u);
    // The raw guest keeps answering, but only with plain acknowledgements.
    for (int t = 0; t < 50; ++t) {
        advance(200);
        raw.send(kHostPort, rawlr::datagram(LR_ACK, hs().room_id, 9, 1, hs().revision, 0));
        ASSERT_EQ(qnet_lan_room_pump(host), 0);
    }
    EXPECT_EQ(qnet_lan_room_pump(host), 0) << "exactly 10000 ms after the start";
    advance(1);
    EXPECT_EQ(qnet_lan_room_pump(host), -6);
    // The failure is lasting, as it is for a guest.
    EXPECT_EQ(qnet_lan_room_pump(host), -6);
    EXPECT_EQ(qnet_lan_room_launch_ready(host), 0);
    EXPECT_EQ(qnet_lan_room_send_chat(host, "x"), -7);
    EXPECT_STREQ(qnet_lan_room_state(host)->name, "Den") << "the room stays readable";
    raw.recv_all();
    qnet_lan_room_close(&host);
    // The start was never confirmed, so closing tells the guest with -11, even though the host had
    // already failed.
    auto removed = raw.recv_type(LR_REMOVED);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].code, -11);
}

TEST_F(LanRoom, SetCapsRefusesInvalidSettingsAndIgnoresNoChange) {
    open_host(2);
    qnet_lan_room* g = open_guest("Bob");
    settle();
    const uint32_t rev = hs().revision;
    struct Case {
        uint32_t delay, rollback, prediction, variant;
        // Each row spoils one value of the valid set 3, 1, 4, 0: the delay twice, then rollback,
        // prediction twice, the variant's top bit, and a control character in the text.
        const char* caps;
    } bad[] = {{21, 1, 4, 0, "c"}, {1, 1, 4, 0, "c"}, {3, 2, 4, 0, "c"}, {3, 1, 1, 0, "c"},
               {3, 1, 17, 0, "c"}, {3, 1, 4, 0x80000000u, "c"}, {3, 1, 4, 0, "tab\there"}};
    for (const Case& c : bad)
        EXPECT_EQ(qnet_lan_room_set_caps(host, c.delay, c.rollback, c.prediction, c.variant, c.caps), -7)
            << c.delay << " " << c.prediction;
    // 512 bytes are one too many; the call with 511 further down is accepted and reaches the guest
    // whole.
    EXPECT_EQ(qnet_lan_room_set_caps(host, 3, 1, 4, 0, std::string(512, 'c').c_str()), -7);
    EXPECT_EQ(qnet_lan_room_set_caps(host, 3, 1, 4, 0, "caps v1"), 0);
    EXPECT_EQ(hs().revision, rev) << "no change, no revision";
    EXPECT_EQ(qnet_lan_room_set_caps(g, 3, 1, 4, 0, "caps v2"), -7) << "a guest";
    EXPECT_EQ(qnet_lan_room_set_caps(host, 5, 0, 8, 2, std::string(511, 'c').c_str()), 0);
    EXPECT_EQ(hs().revision, rev + 1);
    // Settings count as configuration just as the roster does, so a real change moves both
    // numbers.
    EXPECT_EQ(hs().configuration, hs().revision);
    settle();
    EXPECT_EQ(qnet_lan_room_state(g)->input_delay, 5u);
    EXPECT_EQ(strlen(qnet_lan_room_state(g)->caps_text), 511u);
    // Null stands for an empty text here, whereas qnet_lan_room_send_chat refuses null.
    EXPECT_EQ(qnet_lan_room_set_caps(host, 5, 0, 8, 2, nullptr), 0);
    EXPECT_EQ(hs().caps_text[0], 0);
}

TEST_F(LanRoom, ChatGoesThroughTheHost) {
    open_host(3);
    qnet_lan_room* g = open_guest("Bob");
    settle();
    Peer raw;
    raw_join(raw, 6699, "Raw");
    settle();
    // 255 bytes is the longest line accepted. The refused calls after it must leave nothing
    // behind, which is checked when the guest finds one line and then none.
    EXPECT_EQ(qnet_lan_room_send_chat(host, std::string(255, 'h').c_str()), 0);
    EXPECT_EQ(qnet_lan_room_send_chat(host, std::string(256, 'h').c_str()), -7);
    EXPECT_EQ(qnet_lan_room_send_chat(host, ""), -7);
    EXPECT_EQ(qnet_lan_room_send_chat(host, "a\tb"), -7);
    EXPECT_EQ(qnet_lan_room_send_chat(host, nullptr), -7);
    EXPECT_EQ(qnet_lan_room_send_chat(g, std::string(256, 'g').c_str()), -7);
    qnet_lan_chat_line line;
    // The host's own line is in its queue at once, without a pump.
    ASSERT_EQ(qnet_lan_room_take_chat(host, &line), 1);
    EXPECT_EQ(strlen(line.text), 255u);
    EXPECT_STREQ(line.name, "Host");
    qnet_lan_room_pump(g);
    ASSERT_EQ(qnet_lan_room_take_chat(g, &line), 1);
    EXPECT_EQ(strlen(line.text), 255u);
    EXPECT_EQ(qnet_lan_room_take_chat(g, &line), 0);
    // The raw guest with member id 6699 chats; a repeated seq is dropped.
    Bytes text;
    rawlr::put_str(text, "hello");
    // The host's first line went to the raw guest too; left in the socket it would spoil the count
    // of LR_CHAT below.
    raw.recv_all();
    raw.send(kHostPort, rawlr::datagram(LR_CHAT_REQUEST, hs().room_id, 6699, 1, hs().revision, 0, text));
    raw.send(kHostPort, rawlr::datagram(LR_CHAT_REQUEST, hs().room_id, 6699, 1, hs().revision, 0, text));
    qnet_lan_room_pump(host);
    ASSERT_EQ(qnet_lan_room_take_chat(host, &line), 1);
    // The sender is written as eight lowercase hex digits: 6699 is 0x1a2b, padded to 00001a2b.
    EXPECT_STREQ(line.from, "lan:00001a2b");
    EXPECT_STREQ(line.name, "Raw");
    EXPECT_STREQ(line.text, "hello");
    EXPECT_EQ(qnet_lan_room_take_chat(host, &line), 0);
    auto chats = raw.recv_type(LR_CHAT);
    ASSERT_EQ(chats.size(), 1u) << "echoed to the sender too";
    // The relayed body holds the sender's id, then the name, then the text. The request held the
    // text alone, so the host supplies the name from the seat.
    rawlr::Reader rd{chats[0].body.data(), chats[0].body.size()};
    EXPECT_EQ(rd.u32(), 6699u);
    EXPECT_EQ(rd.str(), "Raw");
    EXPECT_EQ(rd.str(), "hello");
    qnet_lan_room_pump(g);
    ASSERT_EQ(qnet_lan_room_take_chat(g, &line), 1);
    EXPECT_STREQ(line.from, "lan:00001a2b");
    // The library guest's line comes back from the host, not from its queue.
    ASSERT_EQ(qnet_lan_room_send_chat(g, "from bob"), 0);
    EXPECT_EQ(qnet_lan_room_take_chat(g, &line), 0);
    // The guest is not pumped between its call and this line, so qnet_lan_room_send_chat has to
    // send the request by itself.
    qnet_lan_room_pump(host);
    qnet_lan_room_pump(g);
    ASSERT_EQ(qnet_lan_room_take_chat(g, &line), 1);
    EXPECT_STREQ(line.text, "from bob");
    EXPECT_STREQ(line.name, "Bob");
}

TEST_F(LanRoom, HostCloseTellsEveryGuestUnlessTheStartWasConfirmed) {
    open_host(3);
    qnet_lan_room* a = open_guest("Ann");
    qnet_lan_room* b = open_guest("Bob");
    settle();
    ASSERT_EQ(qnet_lan_room_local_slot(b), 2);
    // No start was requested here, so both guests must be told. The confirmed case is checked at
    // the end of StartWaitsForReadinessAndEveryAcknowledgement.
    qnet_lan_room_close(&host);
    EXPECT_EQ(qnet_lan_room_pump(a), -11);
    EXPECT_EQ(qnet_lan_room_pump(b), -11);
}

TEST_F(LanRoom, GuestLeaveFreesTheSeat) {
    open_host(2);
    qnet_lan_room* a = open_guest("Ann");
    settle();
    ASSERT_EQ(qnet_lan_room_local_slot(a), 1);
    // Closing sends the leave message itself; one pump of the host is then enough to free the
    // seat.
    qnet_lan_room_close(&guests[0]);
    qnet_lan_room_pump(host);
    EXPECT_EQ(hs().members[1].id, 0u);
}

// One table of datagrams that fail the checks: none is answered or moves a
// seat; the well-formed join at the end is.
TEST_F(LanRoom, MalformedDatagramsAreDroppedSilently) {
    open_host(2);
    Peer raw;
    // Valid in each field, with a name of the longest accepted length. The first six cases alter a
    // copy of it, and the unaltered bytes are sent at the end to show that the defects caused the
    // drops.
    const Bytes good =
        rawlr::datagram(LR_JOIN, 0, 55, 0, 0, 0, rawlr::join_body("Vorlen 2", "1.0", "", std::string(63, 'n'), 4));
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    Bytes d = good;
    d.resize(35);
    cases.push_back({"35 bytes", d});
    d = good;
    d.resize(2048, 0);
    // Sealing again after an edit makes the checksum match, so the datagram is dropped for the
    // defect named and not for its checksum.
    rawlr::seal(d);
    cases.push_back({"2048 bytes", d});
    d = good;
    d[6] = '5';
    rawlr::seal(d);
    cases.push_back({"bad magic", d});
    d = good;
    d[7] = 0x02;
    rawlr::seal(d);
    cases.push_back({"bad magic version byte", d});
    d = good;
    // Left unsealed on purpose: one flipped bit must be enough for the checksum to reject it.
    d[33] ^= 1;
    cases.push_back({"bad checksum", d});
    d = good;
    d.push_back(0);
    rawlr::seal(d);
    cases.push_back({"one trailing byte", d});
    cases.push_back({"count 64 in a limit-64 field", rawlr::datagram(LR_JOIN, 0, 55, 0, 0, 0,
                                                                     rawlr::join_body("Vorlen 2", "1.0", "",
                                                                                      std::string(64, 'n'), 4))});
    cases.push_back({"TAB in a text", rawlr::datagram(LR_JOIN, 0, 55, 0, 0, 0,
                                                      rawlr::join_body("Vorlen 2", "1.0", "", "a\tb", 4))});
    cases.push_back({"count past the end", [&] {
                         Bytes body = rawlr::join_body("Vorlen 2", "1.0", "", "n", 4);
                         // The body ends with the name's count, its one byte and the four bytes of
                         // max_seats. Cutting 5 leaves a count of 1 with nothing behind it.
                         body.resize(body.size() - 5);  // drop max_seats and the name's byte
                         return rawlr::datagram(LR_JOIN, 0, 55, 0, 0, 0, body);
                     }()});
    // Id 0 marks an empty seat, so no member may use it.
    cases.push_back({"member id 0", rawlr::datagram(LR_JOIN, 0, 0, 0, 0, 0,
                                                    rawlr::join_body("Vorlen 2", "1.0", "", "n", 4))});
    for (const Case& c : cases) {
        raw.send(kHostPort, c.bytes);
        qnet_lan_room_pump(host);
        // A refusal would fail this too: a bad datagram gets no answer of any kind.
        EXPECT_TRUE(raw.recv_all().empty()) << c.what;
        EXPECT_EQ(hs().members[1].id, 0u) << c.what;
        EXPECT_EQ(hs().revision, 1u) << c.what;
    }
    raw.send(kHostPort, good);
    qnet_lan_room_pump(host);
    EXPECT_EQ(seat_of(55), 1) << "a 63-byte name in a limit-64 field passes";
    EXPECT_FALSE(raw.recv_type(LR_STATE).empty());
}

// The guest's side against a raw host: acceptance, conflicts, the launch
// wait, time-outs and the close after a start.
struct LanRoomRawHost : LanRoom {
    std::unique_ptr<Peer> rh;
    uint32_t guest_id = 0;
    rawlr::Room room;

    qnet_lan_room* join(int max_seats = 4) {
        // Bound before the guest is pumped, so that the join has a socket to arrive at.
        rh = std::make_unique<Peer>(kHostPort);
        qnet_lan_room* g = open_guest("Gus", max_seats, "pw");
        EXPECT_EQ(qnet_lan_room_pump(g), 1);
        auto joins = rh->recv_type(LR_JOIN);
        EXPECT_EQ(joins.size(), 1u);
        // Leaves before joins[0] is read; guest_id and room then keep their earlier values.
        if (joins.empty()) return g;
        rawlr::Reader rd{joins[0].body.data(), joins[0].body.size()};
        EXPECT_EQ(rd.str(), "Vorlen 2");
        EXPECT_EQ(rd.str(), "1.0");
        EXPECT_EQ(rd.str(), "pw");
        EXPECT_EQ(rd.str(), "Gus");
        EXPECT_EQ(rd.u32(), uint32_t(max_seats));
        // Nothing may follow the five fields.
        EXPECT_EQ(rd.left, 0u);
        EXPECT_EQ(joins[0].room_id, 0u);
        guest_id = joins[0].member_id;
        room.room_id = 0xABCD;
        room.revision = 5;
        // Kept different from the revision, so RequestsRepeatUntilTheHostAcknowledgesThem can tell
        // which of the two a ready request carries.
        room.configuration = 4;
        room.ids[0] = 0xABCD;
        room.names[0] = "Rh";
        room.ids[1] = guest_id;
        room.names[1] = "Gus";
        return g;
    }
    // Sends room as it now stands to the newest guest. A nonzero seq acknowledges the guest's
    // request of that number.
    void send_room(uint32_t type = LR_STATE, uint32_t seq = 0) {
        rh->send(guests.back() ? port_of(guests.back()) : 0,
                 rawlr::datagram(type, room.room_id, guest_id, seq, room.revision, 0, rawlr::encode_room(room)));
    }
    static uint16_t port_of(qnet_lan_room* g) {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        // The guest was bound to port 0, so its real port has to be asked from its socket.
        getsockname(int(g->socket), reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
};

TEST_F(LanRoomRawHost, GuestAcceptsRoomsAndFailsOnConflicts) {
    qnet_lan_room* g = join();
    send_room();
    EXPECT_EQ(qnet_lan_room_pump(g), 0);
    EXPECT_EQ(qnet_lan_room_local_slot(g), 1);
    auto acks = rh->recv_type(LR_ACK);
    ASSERT_FALSE(acks.empty());
    EXPECT_EQ(acks[0].revision, 5u);
    EXPECT_EQ(acks[0].member_id, guest_id);
    // An older room is ignored; the same room again is fine.
    rawlr::Room old = room;
    // Revision 4 and then 5 are queued before one pump. The name staying "Room" shows that the
    // older one was skipped without failing the guest.
    room.revision = 4;
    room.name = "Older";
    send_room();
    room = old;
    send_room();
    EXPECT_EQ(qnet_lan_room_pump(g), 0);
    EXPECT_STREQ(qnet_lan_room_state(g)->name, "Room");
    // The same revision with another name: two rooms of one revision.
    room.name = "Other";
    send_room();
    // Revision 5 is already known with other contents. The guest cannot tell which is right, so it
    // fails instead of choosing.
    EXPECT_EQ(qnet_lan_room_pump(g), -4);
}

TEST_F(LanRoomRawHost, ARoomWithoutTheGuestKicksIt) {
    qnet_lan_room* g = join();
    send_room();
    ASSERT_EQ(qnet_lan_room_pump(g), 0);
    room.revision = 6;
    room.configuration = 6;
    room.ids[1] = 0;
    room.names[1].clear();
    send_room();
    // The guest gets the kick's code from the roster alone, so it learns of its removal even if
    // the LR_REMOVED message is lost.
    EXPECT_EQ(qnet_lan_room_pump(g), -10);
}

TEST_F(LanRoomRawHost, TheGuestIgnoresWhatItCannotTake) {
    qnet_lan_room* g = join(2);
    room.seats = 3;  // larger than the guest accepts
    send_room();
    // A room it cannot take is dropped rather than treated as a failure: the guest goes on joining
    // and reports 1.
    EXPECT_EQ(qnet_lan_room_pump(g), 1);
    room.seats = 2;
    room.game = "Other";
    send_room();
    EXPECT_EQ(qnet_lan_room_pump(g), 1);
    room.game = "Vorlen 2";
    room.ids[0] = guest_id;  // two seats with one id: not a valid room
    send_room();
    EXPECT_EQ(qnet_lan_room_pump(g), 1);
    room.ids[0] = 0xABCD;
    Peer other;  // the right room from another address
    // The room is valid again by now, so the sender's address is all that is wrong with it.
    other.send(port_of(g), rawlr::datagram(LR_STATE, room.room_id, guest_id, 0, room.revision, 0,
                                           rawlr::encode_room(room)));
    EXPECT_EQ(qnet_lan_room_pump(g), 1);
    rh->send(port_of(g), rawlr::datagram(LR_REFUSED, room.room_id, guest_id, 0, 0, 3));
    // Failures are negative results, and a pump result of 3 would not read as one, so the guest
    // reports -4 instead.
    EXPECT_EQ(qnet_lan_room_pump(g), -4) << "a refusal with a positive code";
}

TEST_F(LanRoomRawHost, NoRoomForTenSecondsFailsTheGuest) {
    qnet_lan_room* g = join();
    advance(10000);
    EXPECT_EQ(qnet_lan_room_pump(g), 1);
    advance(1);
    EXPECT_EQ(qnet_lan_room_pump(g), -6);
}

TEST_F(LanRoomRawHost, JoinedGuestTimesOutAfterItsLastRoom) {
    qnet_lan_room* g = join();
    advance(3000);
    send_room();
    ASSERT_EQ(qnet_lan_room_pump(g), 0);
    advance(10000);
    // This is 13000 ms after the guest opened, so the limit runs from the last room received and
    // not from the join.
    EXPECT_EQ(qnet_lan_room_pump(g), 0);
    advance(1);
    EXPECT_EQ(qnet_lan_room_pump(g), -6);
}

TEST_F(LanRoomRawHost, LaunchWaitsEightHundredMsAndRestartsWithANewStart) {
    qnet_lan_room* g = join();
    send_room();
    ASSERT_EQ(qnet_lan_room_pump(g), 0);
    room.revision = 6;
    room.started = 1;
    room.start_id = 111;
    send_room(LR_STATE_STARTED);
    ASSERT_EQ(qnet_lan_room_pump(g), 0);
    auto confirms = rh->recv_type(LR_START_ACK);
    ASSERT_FALSE(confirms.empty());
    EXPECT_EQ(confirms[0].revision, 6u);
    advance(799);
    // A host repeats the started room when a confirmation is lost, so the wait must depend on the
    // start id and not on the message.
    send_room(LR_STATE_STARTED);  // the same start again does not restart the wait
    qnet_lan_room_pump(g);
    EXPECT_EQ(qnet_lan_room_launch_ready(g), 0);
    advance(1);
    // The clock moved but the guest was not pumped: the result is worked out from the time at the
    // call.
    EXPECT_EQ(qnet_lan_room_launch_ready(g), 1);
    room.revision = 7;
    room.start_id = 222;
    send_room(LR_STATE_STARTED);
    qnet_lan_room_pump(g);
    // A different start id takes back a launch that was already ready, and the full 800 ms begin
    // again.
    EXPECT_EQ(qnet_lan_room_launch_ready(g), 0);
    advance(799);
    EXPECT_EQ(qnet_lan_room_launch_ready(g), 0);
    advance(1);
    EXPECT_EQ(qnet_lan_room_launch_ready(g), 1);
}

TEST_F(LanRoomRawHost, ClosingAfterTheStartSendsLeaveOnlyBeforeTheLaunch) {
    // One wait on each side of the 800 ms: at 500 the guest still leaves the room, at 900 it has
    // launched and closes without a message.
    for (uint64_t wait : {500u, 900u}) {
        qnet_lan_room* g = join();
        send_room();
        ASSERT_EQ(qnet_lan_room_pump(g), 0);
        room.revision = 6;
        room.started = 1;
        room.start_id = 9;
        send_room(LR_STATE_STARTED);
        ASSERT_EQ(qnet_lan_room_pump(g), 0);
        advance(wait);
        rh->recv_all();
        qnet_lan_room_close(&guests.back());
        auto leaves = rh->recv_type(LR_LEAVE);
        EXPECT_EQ(leaves.size(), wait < 800 ? 1u : 0u) << wait << " ms after the start";
        // Frees the host port for the Peer of the next round; the fresh Room below drops the
        // started flag and start id.
        rh.reset();
        room = rawlr::Room();
    }
}

TEST_F(LanRoomRawHost, RequestsRepeatUntilTheHostAcknowledgesThem) {
    qnet_lan_room* g = join();
    // Three seats make seat 2 a free target and seat 3 out of range for the moves at the end.
    room.seats = 3;
    send_room();
    ASSERT_EQ(qnet_lan_room_pump(g), 0);
    rh->recv_all();
    ASSERT_EQ(qnet_lan_room_set_ready(g, 1), 0);
    qnet_lan_room_pump(g);
    auto reqs = rh->recv_type(LR_REQUEST);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].seq, 1u);
    rawlr::Reader rd{reqs[0].body.data(), reqs[0].body.size()};
    EXPECT_EQ(rd.u32(), uint32_t(LR_OP_READY));
    EXPECT_EQ(rd.u32(), 1u);
    EXPECT_EQ(rd.u32(), 4u) << "the configuration the guest saw";
    advance(200);
    // No answer has come, so the request goes out again.
    qnet_lan_room_pump(g);
    EXPECT_EQ(rh->recv_type(LR_REQUEST).size(), 1u) << "repeated after 200 ms";
    room.ready_mask = 2;
    room.revision = 6;
    send_room(LR_STATE, 1);
    qnet_lan_room_pump(g);
    // Long enough for another repeat, so the silence shows that the sequence number in the room
    // ended it.
    advance(200);
    qnet_lan_room_pump(g);
    EXPECT_TRUE(rh->recv_type(LR_REQUEST).empty()) << "acknowledged by seq 1";
    // These answers come without asking the host, from the guest's copy of the room: seat 0 is
    // taken, seat 0 is not its own, and seat 3 does not exist. The last move is possible, so 0
    // means that the request was accepted for sending.
    EXPECT_EQ(qnet_lan_room_move(g, 1, 0), -12);
    EXPECT_EQ(qnet_lan_room_move(g, 0, 2), -7);
    EXPECT_EQ(qnet_lan_room_move(g, 1, 3), -7);
    EXPECT_EQ(qnet_lan_room_move(g, 1, 2), 0);
    // The host pings; the guest answers.
    rh->send(port_of(g), rawlr::datagram(LR_PING, room.room_id, guest_id, 0, 0, 0));
    qnet_lan_room_pump(g);
    EXPECT_EQ(rh->recv_type(LR_PONG).size(), 1u);
}
