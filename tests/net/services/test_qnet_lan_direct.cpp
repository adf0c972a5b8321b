// Direct IP on loopback inside the test's own network namespace: the host
// and the guest through the public operations, and a raw text peer that
// sends what the library never would (line tables, a rogue answering a
// join, replies from other addresses).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_lan_direct.h"
#include "tests/net/services/lan_netns.h"
#include "tests/net/services/lan_room_raw_peer.h"

namespace {

using Lines = std::vector<std::string>;
constexpr uint16_t kHostPort = 7777;

// The last line gets its LF too, so {"QNETDJ1", "LEAVE"} becomes "QNETDJ1\nLEAVE\n", and an empty
// last field still takes up a line of its own.
std::string text_of(const Lines& lines) {
    std::string t;
    for (const auto& l : lines) t += l + "\n";
    return t;
}

// A plain UDP socket speaking raw texts.
struct TextPeer : rawlr::Peer {
    explicit TextPeer(uint16_t port = 0) : Peer(port) {}
    // Nothing is added or checked here. The caller supplies the QNETDJ1 line and the command
    // itself, which is what lets a test send a wrong header or too few fields.
    void send_lines(uint16_t to, const Lines& lines) const {
        const std::string t = text_of(lines);
        send(to, rawlr::Bytes(t.begin(), t.end()));
    }
    // Every waiting datagram split at LF (the last empty piece dropped).
    std::vector<Lines> recv_texts(uint16_t* from_port = nullptr) const {
        std::vector<Lines> out;
        char buf[4096];
        // The loop ends at the first failed recvfrom, so it relies on the socket reporting an
        // error instead of blocking forever once nothing is waiting.
        for (;;) {
            sockaddr_in a{};
            socklen_t n = sizeof a;
            ssize_t len = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &n);
            if (len < 0) break;
            // Overwritten for each datagram, so after several of them the caller holds the port of
            // the last sender. With nothing waiting the value stays as it was.
            if (from_port) *from_port = ntohs(a.sin_port);
            Lines lines;
            std::string cur;
            for (ssize_t i = 0; i < len; ++i) {
                if (buf[i] == '\n') {
                    lines.push_back(cur);
                    cur.clear();
                } else {
                    cur += buf[i];
                }
            }
            // A text that ends in LF leaves cur empty here and adds nothing. An empty field in
            // front of the last LF was already pushed in the loop, so "A\n\n" gives {"A", ""}.
            if (!cur.empty()) lines.push_back(cur);
            out.push_back(lines);
        }
        return out;
    }
};

// Asks the kernel which local port the socket has. Tests need it to write to a guest from a socket
// that has received no request from it and so cannot learn the port from recv_texts.
uint16_t port_of(qnet_socket s) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(int(s), reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// Delay 25, rollback 3 and prediction 1 lie outside the accepted ranges on purpose of the checks
// below: a joined guest has to see 20, 1 and 4 instead. The variant -2 has to arrive unchanged.
qnet_lan_room_desc host_room() {
    qnet_lan_room_desc r;
    // Zeroing leaves guest_name empty, which is what marks the seat as free, and started at 0.
    // With either one set a new guest is refused.
    memset(&r, 0, sizeof r);
    strcpy(r.name, "Den");
    strcpy(r.game, "Vorlen 2");
    strcpy(r.version, "1.0");
    strcpy(r.host_endpoint, "192.168.1.5:7777");
    strcpy(r.host_name, "Ann");
    strcpy(r.password, "pw");
    r.host_slot = 1;
    r.input_delay = 25;
    r.rollback = 3;
    r.input_prediction = 1;
    r.session_variant = -2;
    strcpy(r.mod_plan, "plan");
    return r;
}

// The two handles are the two ends of one connection. room is the host's record, passed to each
// host pump, which writes guest_name and started into it; grec is the guest's own record, filled
// by the join and changed by guest pumps.
struct LanDirect : ::testing::Test {
    qnet_lan_direct_host* host = nullptr;
    qnet_lan_direct_guest* guest = nullptr;
    qnet_lan_room_desc room = host_room();
    qnet_lan_room_desc grec{};

    // Port 7777 is fixed, and in a network namespace shared with other programs it could already
    // be taken.
    void SetUp() override { LAN_REQUIRE_NETNS(); }
    // Also runs after a failed ASSERT. Tests that open no host or no guest leave that handle null,
    // so both close calls have to accept a null handle.
    void TearDown() override {
        qnet_lan_direct_host_close(&host);
        qnet_lan_direct_guest_close(&guest);
        // The test clock outlives a single test, so one that enabled it would leave the next test
        // with a clock that does not run by itself.
        qnet_os_test_clock_disable();
    }
    void open_host() { ASSERT_EQ(qnet_lan_direct_host_open(&host, "127.0.0.1:7777", &room), 0); }
    // A guest joined through begin/poll with the host pumped in between.
    void join(const char* password = "pw", const char* name = "Bob") {
        // Sends the JOIN_REQ and returns without waiting. The seat has to be free and the room not
        // started, so a test that joins twice must see room.guest_name emptied in between. A
        // failed ASSERT ends only this helper, not the test that called it.
        ASSERT_EQ(qnet_lan_direct_guest_join_begin("127.0.0.1:7777", "Vorlen 2", "1.0", password, name, nullptr,
                                                   &guest),
                  0);
        // The pump returns 1 because admitting the guest changed the room. The JOIN_OK is then
        // waiting at the guest's socket, so a single poll finishes the join.
        EXPECT_EQ(qnet_lan_direct_host_pump(host, &room, nullptr), 1);
        ASSERT_EQ(qnet_lan_direct_guest_join_poll(guest, &grec), 0);
    }
    // A JOIN_REQ text from a raw peer; returns the host's answers.
    std::vector<Lines> raw_join(const TextPeer& p, const Lines& fields, int expect_pump) {
        // The fields are game, version, password and guest name in that order. They may be fewer
        // than four, which is how a missing password line is tested.
        Lines l = {"QNETDJ1", "JOIN_REQ"};
        l.insert(l.end(), fields.begin(), fields.end());
        p.send_lines(kHostPort, l);
        // A pump returns 1 when the request changed the room, and 0 for a refusal or for a
        // repeated request from the guest already seated.
        EXPECT_EQ(qnet_lan_direct_host_pump(host, &room, nullptr), expect_pump);
        return p.recv_texts();
    }
};

}  // namespace

// The blocking join does not return until it has an answer, so the host has to be pumped from a
// second thread in the meantime.
TEST_F(LanDirect, BlockingJoinReturnsTheRoom) {
    open_host();
    std::atomic<bool> stop{false};
    qnet_lan_direct_host* h = host;
    qnet_lan_room_desc* r = &room;
    std::thread pumper([&] {
        while (!stop) {
            qnet_lan_direct_host_pump(h, r, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int rc = qnet_lan_direct_guest_join("127.0.0.1:7777", "Vorlen 2", "1.0", "pw", "Bob", "", 2500, &grec,
                                              &guest);
    // The thread is stopped and joined before the first ASSERT. An early return with a joinable
    // std::thread would end the program, and room may only be read once the pumper no longer
    // writes it.
    stop = true;
    pumper.join();
    ASSERT_EQ(rc, 0);
    ASSERT_NE(guest, nullptr);
    EXPECT_STREQ(grec.host_endpoint, "192.168.1.5:7777");
    EXPECT_STREQ(grec.host_name, "Ann");
    EXPECT_STREQ(grec.guest_name, "Bob");
    EXPECT_STREQ(grec.name, "Den");
    EXPECT_STREQ(grec.game, "Vorlen 2");
    EXPECT_STREQ(grec.version, "1.0");
    EXPECT_EQ(grec.host_slot, 1);
    // The room has delay 25, rollback 3 and prediction 1. Delay is capped at 20, a nonzero
    // rollback becomes 1, and a prediction below 2 is replaced by the default 4 rather than raised
    // to 2.
    EXPECT_EQ(grec.input_delay, 20);
    EXPECT_EQ(grec.rollback, 1);
    EXPECT_EQ(grec.input_prediction, 4);
    EXPECT_EQ(grec.session_variant, -2);
    EXPECT_STREQ(grec.mod_plan, "plan");
    EXPECT_EQ(grec.password[0], 0) << "the password does not travel back";
    EXPECT_STREQ(room.guest_name, "Bob");
    EXPECT_EQ(qnet_lan_direct_guest_join_poll(guest, &grec), 0) << "joined stays joined";
}

TEST_F(LanDirect, BlockingJoinEndsOnARefusal) {
    open_host();
    // Set before the pumper starts, so the first request is already refused and no two threads
    // touch room at once.
    room.started = 1;
    std::atomic<bool> stop{false};
    qnet_lan_direct_host* h = host;
    qnet_lan_room_desc* r = &room;
    std::thread pumper([&] {
        while (!stop) {
            qnet_lan_direct_host_pump(h, r, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Filled with a nonzero pattern, so the comparison with zero below proves that the failed join
    // cleared the whole record.
    memset(&grec, 0x55, sizeof grec);
    const int rc = qnet_lan_direct_guest_join("127.0.0.1:7777", "Vorlen 2", "1.0", "pw", "Bob", "127.0.0.1:0", 2500,
                                              &grec, &guest);
    stop = true;
    pumper.join();
    // -5 is the code for the refusal reason "started"; a join that merely ran out of time would
    // give -6.
    EXPECT_EQ(rc, -5);
    EXPECT_EQ(guest, nullptr);
    const qnet_lan_room_desc zero{};
    EXPECT_EQ(memcmp(&grec, &zero, sizeof grec), 0);
    // A null record and an empty address are argument errors. They give -7, apart from the codes
    // for refusals, and the pumper has already stopped by then.
    EXPECT_EQ(qnet_lan_direct_guest_join("127.0.0.1:7777", "Vorlen 2", "1.0", "pw", "Bob", nullptr, 100, nullptr,
                                         &guest),
              -7);
    EXPECT_EQ(qnet_lan_direct_guest_join("", "Vorlen 2", "1.0", "pw", "Bob", nullptr, 100, &grec, &guest), -7);
}

// The host judges a request by the room record it is pumped with, so the test moves from case to
// case by editing room.started and room.guest_name directly.
TEST_F(LanDirect, AdmissionChecksIdentityFirstThenPasswordStartedAndSeat) {
    open_host();
    TextPeer a, b;
    struct Case {
        Lines fields;
        const char* reason;
    } refusals[] = {{{"Vorlen 2", "2.0", "bad", "A"}, "identity"},
                    {{"Other", "1.0", "pw", "A"}, "identity"},
                    {{"Vorlen 2", "1.0", "bad", "A"}, "password"},
                    {{"Vorlen 2", "1.0"}, "password"}};
    // The first case is wrong in both version and password and is answered with "identity", which
    // shows the order. The last one leaves out the password line, which counts as a wrong
    // password. None of them takes the seat, so the pump returns 0.
    for (const Case& c : refusals) {
        auto got = raw_join(a, c.fields, 0);
        ASSERT_EQ(got.size(), 1u) << c.reason;
        EXPECT_EQ(got[0], (Lines{"QNETDJ1", "JOIN_NAK", c.reason}));
    }
    // An empty guest name is accepted and becomes "Player", both in the answer and in the room.
    auto ok = raw_join(a, {"Vorlen 2", "1.0", "pw", ""}, 1);
    ASSERT_EQ(ok.size(), 1u);
    // The order after JOIN_OK is endpoint, host name, guest name, host slot, room name, game,
    // version, delay, rollback, prediction, variant and plan. The numbers are already brought into
    // range, and the password is not among the lines.
    EXPECT_EQ(ok[0], (Lines{"QNETDJ1", "JOIN_OK", "192.168.1.5:7777", "Ann", "Player", "1", "Den", "Vorlen 2", "1.0",
                            "20", "1", "4", "-2", "plan"}));
    EXPECT_STREQ(room.guest_name, "Player");
    // The admitted guest's resent request is answered again; pump 0.
    auto again = raw_join(a, {"Vorlen 2", "1.0", "pw", "whatever"}, 0);
    ASSERT_EQ(again.size(), 1u);
    // A JOIN_OK can be lost on UDP, so a repeat from the same address has to get the same answer.
    // The new name "whatever" has no effect: the guest stays "Player".
    EXPECT_EQ(again[0], ok[0]);
    // Both peers share the loopback address and differ only in their port, so the port is part of
    // what identifies the guest.
    auto full = raw_join(b, {"Vorlen 2", "1.0", "pw", "B"}, 0);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0], (Lines{"QNETDJ1", "JOIN_NAK", "full"}));
    room.started = 1;
    auto started = raw_join(a, {"Vorlen 2", "1.0", "pw", "A"}, 0);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (Lines{"QNETDJ1", "JOIN_NAK", "started"})) << "even from the guest's own address";
    // A free seat again: an 80-character name is cut to 63.
    room.started = 0;
    // Emptying the name in the record is enough to free the seat: b is admitted next, although a
    // never sent a LEAVE.
    room.guest_name[0] = 0;
    raw_join(b, {"Vorlen 2", "1.0", "pw", std::string(80, 'n')}, 1);
    EXPECT_EQ(std::string(room.guest_name), std::string(63, 'n'));
    // Not Direct IP texts, and messages that need the guest from elsewhere.
    a.send_lines(kHostPort, {"QNETDJ2", "PING", "5"});
    // The guest is now b, so the LEAVE and SWAPREQ from a come from a stranger. The text before
    // has another header, and this one has no command at all. None of them may get an answer, free
    // the seat or leave a swap request behind.
    a.send_lines(kHostPort, {"QNETDJ1"});
    a.send_lines(kHostPort, {"QNETDJ1", "LEAVE"});
    a.send_lines(kHostPort, {"QNETDJ1", "SWAPREQ"});
    EXPECT_EQ(qnet_lan_direct_host_pump(host, &room, nullptr), 0);
    EXPECT_TRUE(a.recv_texts().empty());
    EXPECT_EQ(qnet_lan_direct_host_take_swap_request(host), 0);
    EXPECT_EQ(std::string(room.guest_name), std::string(63, 'n'));
}

TEST_F(LanDirect, JoinOkLinesFillTheGuestRecord) {
    // The raw peer holds the host's port, so the guest takes its texts as the host's answers.
    TextPeer rh(kHostPort);
    struct Case {
        Lines fields;
        const char* endpoint;
        const char* host_name;
        const char* guest_name;
        int slot;
        const char* name;
        const char* game;
        int delay, rollback, prediction, variant;
    } cases[] = {
        {{"1.2.3.4:9", "H", "G", "1", "N", "Gm", "V", "7x", "1", "1", "3x", "p"}, "1.2.3.4:9", "H", "G", 1, "N", "Gm", 2,
         1, 2, 3},
        {{"", "H", "", "1 ", "", "", "", " 5", "+0", "17", "-9"}, "127.0.0.1:7777", "H", "Bob", 0, "LAN Lobby", "Vorlen 2",
         5, 0, 16, -9},
        {{}, "127.0.0.1:7777", "Host", "Bob", 0, "LAN Lobby", "Vorlen 2", 2, 0, 4, 0},
        {{"e", "h", "g", "0", "n", "g2", "v2", "1", "x", ""}, "e", "h", "g", 0, "n", "g2", 2, 0, 4, 0},
    };
    // Traced by column: delay "7x" is no whole number and gives the default 2, yet " 5" gives 5
    // and "1" is raised to 2. Prediction "1" becomes 2, "17" becomes 16, and empty or absent gives
    // 4. Variant "3x" still gives 3. Slot "1 " gives 0. Empty or absent texts fall back to the
    // dialled endpoint, the name and game the guest asked with, and "LAN Lobby".
    for (const Case& c : cases) {
        qnet_lan_direct_guest* g = nullptr;
        ASSERT_EQ(qnet_lan_direct_guest_join_begin("127.0.0.1:7777", "Vorlen 2", "1.0", "pw", "Bob", nullptr, &g), 0);
        uint16_t gport = 0;
        // The guest's port is not known beforehand; it is taken from the source of its JOIN_REQ
        // and used to address the answer.
        auto reqs = rh.recv_texts(&gport);
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0], (Lines{"QNETDJ1", "JOIN_REQ", "Vorlen 2", "1.0", "pw", "Bob"}));
        Lines l = {"QNETDJ1", "JOIN_OK"};
        l.insert(l.end(), c.fields.begin(), c.fields.end());
        rh.send_lines(gport, l);
        qnet_lan_room_desc r;
        // The pattern shows that a successful poll writes each checked field, also password,
        // started and session_id, for which JOIN_OK has no lines.
        memset(&r, 0x33, sizeof r);
        ASSERT_EQ(qnet_lan_direct_guest_join_poll(g, &r), 0);
        EXPECT_STREQ(r.host_endpoint, c.endpoint);
        EXPECT_STREQ(r.host_name, c.host_name);
        EXPECT_STREQ(r.guest_name, c.guest_name);
        EXPECT_EQ(r.host_slot, c.slot);
        EXPECT_STREQ(r.name, c.name);
        EXPECT_STREQ(r.game, c.game);
        EXPECT_EQ(r.input_delay, c.delay);
        EXPECT_EQ(r.rollback, c.rollback);
        EXPECT_EQ(r.input_prediction, c.prediction);
        EXPECT_EQ(r.session_variant, c.variant);
        EXPECT_EQ(r.password[0], 0);
        EXPECT_EQ(r.started, 0);
        EXPECT_EQ(r.session_id, 0u);
        // g is local to the loop and not the fixture's handle, so TearDown would not close it.
        qnet_lan_direct_guest_close(&g);
    }
}

TEST_F(LanDirect, JoinNakReasonsBecomeCodes) {
    TextPeer rh(kHostPort);
    struct Case {
        Lines fields;
        int code;
    } cases[] = {{{"password"}, -3}, {{"full"}, -2}, {{"identity"}, -4}, {{"started"}, -5}, {{"other"}, -1}, {{}, -1}};
    // The four known reasons have codes of their own. An unknown reason and a JOIN_NAK without a
    // reason line both become -1.
    for (const Case& c : cases) {
        qnet_lan_direct_guest* g = nullptr;
        ASSERT_EQ(qnet_lan_direct_guest_join_begin("127.0.0.1:7777", "Vorlen 2", "1.0", nullptr, "", nullptr, &g), 0);
        uint16_t gport = 0;
        auto reqs = rh.recv_texts(&gport);
        ASSERT_EQ(reqs.size(), 1u);
        // A null password goes out as an empty line, so the name stays in its place, and an empty
        // name is already sent as "Player".
        EXPECT_EQ(reqs[0], (Lines{"QNETDJ1", "JOIN_REQ", "Vorlen 2", "1.0", "", "Player"}));
        Lines l = {"QNETDJ1", "JOIN_NAK"};
        l.insert(l.end(), c.fields.begin(), c.fields.end());
        rh.send_lines(gport, l);
        qnet_lan_room_desc r{};
        EXPECT_EQ(qnet_lan_direct_guest_join_poll(g, &r), c.code);
        // No second answer was sent, so this poll has to return the stored result instead of going
        // back to waiting.
        EXPECT_EQ(qnet_lan_direct_guest_join_poll(g, &r), c.code) << "the code stays";
        qnet_lan_direct_guest_close(&g);
    }
}

TEST_F(LanDirect, JoinBeginRefusesBadArguments) {
    qnet_lan_direct_guest* g = nullptr;
    const char* bad[] = {"", "127.0.0.1", "127.0.0.1:0", ":7777", "127.0.0.1:70000"};
    // In turn: no text, no port, port 0, no host part, and a port above 65535. The guest needs a
    // full address to send to.
    for (const char* ep : bad) EXPECT_EQ(qnet_lan_direct_guest_join_begin(ep, "G", "V", "", "", nullptr, &g), -7) << ep;
    EXPECT_EQ(qnet_lan_direct_guest_join_begin(nullptr, "G", "V", "", "", nullptr, &g), -7);
    EXPECT_EQ(qnet_lan_direct_guest_join_begin("127.0.0.1:7777", "", "V", "", "", nullptr, &g), -7);
    EXPECT_EQ(qnet_lan_direct_guest_join_begin("127.0.0.1:7777", "G", "V", "", "", nullptr, nullptr), -7);
    // A password of 2100 bytes is refused as a bad argument; it is not cut to fit.
    EXPECT_EQ(qnet_lan_direct_guest_join_begin("127.0.0.1:7777", "G", "V", std::string(2100, 'p').c_str(), "",
                                               nullptr, &g),
              -7);
    EXPECT_EQ(g, nullptr);
    qnet_lan_direct_host* h = nullptr;
    // Port 0 is refused for a host as well, so a host cannot be opened on a port picked by the
    // system.
    EXPECT_EQ(qnet_lan_direct_host_open(&h, "127.0.0.1:0", nullptr), -7);
    EXPECT_EQ(qnet_lan_direct_host_open(&h, "", nullptr), -7);
    EXPECT_EQ(qnet_lan_direct_host_open(nullptr, "127.0.0.1:7777", nullptr), -7);
    // Unlike for a guest, an empty host part is valid here, and so is a null room. Port 7778 keeps
    // this apart from the port the other tests use.
    EXPECT_EQ(qnet_lan_direct_host_open(&h, ":7778", nullptr), 0) << "an empty host part binds 0.0.0.0";
    qnet_lan_direct_host_close(&h);
    EXPECT_EQ(h, nullptr);
}

// The test runs through the texts a joined guest accepts and keeps one record throughout, so each
// block builds on the values the block before it left.
TEST_F(LanDirect, RoomCapsAndStartUpdateTheGuestRecordOnlyFromTheHost) {
    TextPeer rh(kHostPort);
    ASSERT_EQ(qnet_lan_direct_guest_join_begin("127.0.0.1:7777", "Vorlen 2", "1.0", "pw", "Bob", nullptr, &guest), 0);
    uint16_t gport = 0;
    rh.recv_texts(&gport);
    rh.send_lines(gport, {"QNETDJ1", "JOIN_OK", "e", "H", "Bob", "0", "N", "Vorlen 2", "1.0", "3", "1", "6", "0", "p"});
    ASSERT_EQ(qnet_lan_direct_guest_join_poll(guest, &grec), 0);
    // Sends one text from the host's port and pumps once. The pump returns 1 for START, 2 for KICK
    // or CLOSE, and 0 for texts that only change the record, queue something or are ignored.
    auto msg = [&](const Lines& fields, int expect) {
        rh.send_lines(gport, fields);
        EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, nullptr), expect) << text_of(fields);
    };
    // ROOM carries host slot, host name, guest name and started. Slot "1x" is read as 1 here,
    // whereas JOIN_OK turns "1 " into 0.
    msg({"QNETDJ1", "ROOM", "1x", "H2", "G2"}, 0);
    EXPECT_EQ(grec.host_slot, 1);
    EXPECT_STREQ(grec.host_name, "H2");
    EXPECT_STREQ(grec.guest_name, "G2");
    EXPECT_EQ(grec.started, 0);
    msg({"QNETDJ1", "ROOM", "0", "H3", "G3", "1"}, 0);
    EXPECT_EQ(grec.started, 1);
    // Absent names are kept, but an absent started line counts as 0 and clears the 1 set by the
    // text before.
    msg({"QNETDJ1", "ROOM", "0"}, 0);
    EXPECT_STREQ(grec.host_name, "H3") << "absent lines keep the names";
    EXPECT_EQ(grec.started, 0);
    // CAPS carries delay, rollback, prediction, variant and plan. It leaves started and session_id
    // alone.
    msg({"QNETDJ1", "CAPS", "9", "0", "12", "7", "modsA"}, 0);
    EXPECT_EQ(grec.input_delay, 9);
    EXPECT_EQ(grec.rollback, 0);
    EXPECT_EQ(grec.input_prediction, 12);
    EXPECT_EQ(grec.session_variant, 7);
    EXPECT_STREQ(grec.mod_plan, "modsA");
    EXPECT_EQ(grec.started, 0);
    EXPECT_EQ(grec.session_id, 0u);
    // START has the session id between prediction and variant, so from there on its lines differ
    // from CAPS. Prediction 30 is capped at 16, and 4000000000 is above the signed 32-bit range
    // and must be read as unsigned.
    msg({"QNETDJ1", "START", "5", "1", "30", "4000000000", "-2", "plan B"}, 1);
    EXPECT_EQ(grec.started, 1);
    EXPECT_EQ(grec.input_delay, 5);
    EXPECT_EQ(grec.rollback, 1);
    EXPECT_EQ(grec.input_prediction, 16);
    EXPECT_EQ(grec.session_id, 4000000000u);
    EXPECT_EQ(grec.session_variant, -2);
    EXPECT_STREQ(grec.mod_plan, "plan B");
    // A START without field lines: delay 2, rollback and prediction kept.
    grec.input_prediction = 40;
    // A kept prediction is still brought into range: the 40 put into the record comes out as 16.
    // Session id and plan are not kept but reset.
    msg({"QNETDJ1", "START"}, 1);
    EXPECT_EQ(grec.input_delay, 2);
    EXPECT_EQ(grec.rollback, 1);
    EXPECT_EQ(grec.input_prediction, 16);
    EXPECT_EQ(grec.session_id, 0u);
    EXPECT_EQ(grec.mod_plan[0], 0);
    // Empty or unreadable lines do not turn into 0: delay stays at 2, rollback at 1 and prediction
    // at 16.
    msg({"QNETDJ1", "CAPS", "", "", "x"}, 0);
    EXPECT_EQ(grec.input_delay, 2);
    EXPECT_EQ(grec.rollback, 1);
    EXPECT_EQ(grec.input_prediction, 16);
    // From another address: ignored.
    TextPeer other;
    // A byte copy of the record, so the comparison after the loop catches a change in any field,
    // not just the ones the four texts name.
    const qnet_lan_room_desc before = grec;
    for (const Lines& l : std::vector<Lines>{{"QNETDJ1", "START", "9", "0", "9", "1", "1", "x"},
                                             {"QNETDJ1", "ROOM", "1", "X", "Y", "1"},
                                             {"QNETDJ1", "KICK"},
                                             {"QNETDJ1", "CHAT", "f", "n", "hi"}}) {
        other.send_lines(gport, l);
        EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, nullptr), 0) << text_of(l);
    }
    EXPECT_EQ(memcmp(&before, &grec, sizeof grec), 0);
    qnet_lan_chat_line line;
    // The record cannot show a queued chat line, so the CHAT from the other address is checked
    // through the queue.
    EXPECT_EQ(qnet_lan_direct_guest_take_chat(guest, &line), 0);
    msg({"QNETDJ1", "START"}, 1);
    rh.send_lines(gport, {"QNETDJ1", "START"});
    // The return value alone tells of the start; the record may be null.
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, nullptr, nullptr), 1) << "without a record";
    msg({"QNETDJ1", "KICK"}, 2);
    msg({"QNETDJ1", "CLOSE"}, 2);
    // The handle still takes texts after a KICK and a CLOSE. The swap answer is stored until
    // taken, and the second take returns 0 because the first one used it up.
    msg({"QNETDJ1", "SWAPRES", "1"}, 0);
    int accepted = -1;
    EXPECT_EQ(qnet_lan_direct_guest_take_swap_result(guest, &accepted), 1);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(qnet_lan_direct_guest_take_swap_result(guest, &accepted), 0);
    // Without its line the answer still counts as received, and as a refusal.
    msg({"QNETDJ1", "SWAPRES"}, 0);
    EXPECT_EQ(qnet_lan_direct_guest_take_swap_result(guest, &accepted), 1);
    EXPECT_EQ(accepted, 0);
    msg({"QNETDJ1", "WHAT"}, 0);
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, nullptr), 0) << "nothing waiting";
}

TEST_F(LanDirect, PingAndPongRules) {
    // The clock starts at 100000 ms and moves only when the test advances it, so the expected
    // round trips are exact.
    qnet_os_test_clock_enable(100000);
    open_host();
    join();
    TextPeer other;
    const uint16_t gport = port_of(guest->socket);
    // A PING from anywhere is answered to its source, the stamp echoed.
    other.send_lines(gport, {"QNETDJ1", "PING"});
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, nullptr), 0);
    other.send_lines(kHostPort, {"QNETDJ1", "PING", "12 x"});
    EXPECT_EQ(qnet_lan_direct_host_pump(host, &room, nullptr), 0);
    auto pongs = other.recv_texts();
    // The PING without a stamp is answered with "0". "12 x" comes back as it was sent, because the
    // answering side does not need to read it as a number.
    ASSERT_EQ(pongs.size(), 2u);
    EXPECT_EQ(pongs[0], (Lines{"QNETDJ1", "PONG", "0"}));
    EXPECT_EQ(pongs[1], (Lines{"QNETDJ1", "PONG", "12 x"}));
    // PONG stamps: the future is ignored, 70 s late is 60000.
    int32_t rtt = -5;
    // The stamp is 1 ms ahead of the clock, so no round trip can be computed, and rtt keeps the -5
    // it was given.
    other.send_lines(gport, {"QNETDJ1", "PONG", "100001"});
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, &rtt), 0);
    EXPECT_EQ(rtt, -5);
    other.send_lines(gport, {"QNETDJ1", "PONG", "30000"});
    // 100000 - 30000 is 70000 ms, capped at 60000. The return value 3 means that a round trip was
    // stored.
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, &rtt), 3);
    EXPECT_EQ(rtt, 60000);
    other.send_lines(gport, {"QNETDJ1", "PONG", "x"});
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, &rtt), 0);
    // The stamp is valid and would give 10 ms, but with no place to store it the pump reports 0
    // rather than 3.
    other.send_lines(gport, {"QNETDJ1", "PONG", "99990"});
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, nullptr), 0) << "no RTT pointer";
    // A real round trip under the clock.
    ASSERT_EQ(qnet_lan_direct_guest_ping(guest), 0);
    // The ping is stamped at 100000. The host answers at 100037 and the guest reads the answer at
    // 100042, so both waits count and the result is 42.
    qnet_os_test_clock_advance_micros(37000);
    EXPECT_EQ(qnet_lan_direct_host_pump(host, &room, nullptr), 0);
    qnet_os_test_clock_advance_micros(5000);
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, &rtt), 3);
    EXPECT_EQ(rtt, 42);
    ASSERT_EQ(qnet_lan_direct_host_ping(host), 0);
    qnet_os_test_clock_advance_micros(8000);
    // The guest's pump answers the host's ping but measures nothing itself, hence 0.
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, &rtt), 0);
    int32_t host_rtt = -1;
    // The host's pump returns 0 even though it stored a round trip, since its 1 stands for a
    // changed room. A caller has to look at the value behind the pointer.
    EXPECT_EQ(qnet_lan_direct_host_pump(host, &room, &host_rtt), 0);
    EXPECT_EQ(host_rtt, 8);
}

TEST_F(LanDirect, ChatIsCleanedAndTheRingKeepsSixteenLines) {
    open_host();
    join();
    struct Case {
        std::string sent, got;
    } cases[] = {{"a\tb", "ab"},
                 {"a\nb", "a b"},
                 {"a\r\nb", "a  b"},
                 {"\x7f\x80z", "\x7f\x80z"},
                 {std::string(300, 'x'), std::string(255, 'x')},
                 {std::string(5, '\t') + std::string(255, 'y') + "z", std::string(255, 'y')},
                 // The 255-byte cut inside a 2-, 3- and 4-byte letter keeps none of it.
                 {std::string(254, 'x') + "\xc3\xa9z", std::string(254, 'x')},
                 {std::string(253, 'x') + "\xe2\x82\xacz", std::string(253, 'x')},
                 {std::string(252, 'x') + "\xf0\x9f\x98\x80z", std::string(252, 'x')},
                 {std::string(253, 'x') + "\xc3\xa9z", std::string(253, 'x') + "\xc3\xa9"}};
    qnet_lan_chat_line line;
    // Control characters are dropped, except that CR and LF each become a space, so "\r\n" gives
    // two. Bytes 0x7f and 0x80 are kept. Cleaning comes before the cut: the five tabs do not count
    // towards the 255 bytes. A two-byte letter after 253 bytes ends exactly at 255 and is kept
    // whole.
    for (const Case& c : cases) {
        ASSERT_EQ(qnet_lan_direct_host_send_chat(host, "Ann", "Ann", c.sent.c_str()), 0);
        // Sending also queues the line at the host itself, so it is taken on both sides. Without
        // this take the lines would pile up in the host's ring and disturb the later checks.
        ASSERT_EQ(qnet_lan_direct_host_take_chat(host, &line), 1);
        EXPECT_EQ(line.text, c.got);
        EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, nullptr), 0);
        ASSERT_EQ(qnet_lan_direct_guest_take_chat(guest, &line), 1);
        EXPECT_EQ(line.text, c.got);
        EXPECT_STREQ(line.from, "Ann");
    }
    // The text is checked after cleaning: three dropped characters leave nothing, which is refused
    // just like an empty text.
    EXPECT_EQ(qnet_lan_direct_host_send_chat(host, "Ann", "Ann", "\t\x01\x1f"), -7);
    EXPECT_EQ(qnet_lan_direct_host_send_chat(host, "Ann", "Ann", ""), -7);
    EXPECT_EQ(qnet_lan_direct_host_send_chat(nullptr, "Ann", "Ann", "x"), -7);
    EXPECT_EQ(qnet_lan_direct_guest_send_chat(guest, "Bob", "\r"), 0) << "a CR becomes a space";
    EXPECT_EQ(qnet_lan_direct_guest_send_chat(guest, "Bob", "\x02"), -7);
    // An over-long sender name is refused, while an over-long text is cut.
    EXPECT_EQ(qnet_lan_direct_guest_send_chat(guest, std::string(2030, 'f').c_str(), "x"), -7);
    // The guest's line: queued by the host under the room's guest name and
    // echoed back; the guest does not queue its own.
    EXPECT_EQ(qnet_lan_direct_host_pump(host, &room, nullptr), 0);
    // The guest's queue is empty until it pumps the host's echo, so its own line shows up once and
    // not twice.
    EXPECT_EQ(qnet_lan_direct_guest_take_chat(guest, &line), 0);
    ASSERT_EQ(qnet_lan_direct_host_take_chat(host, &line), 1);
    EXPECT_STREQ(line.from, "Bob");
    EXPECT_STREQ(line.name, "Bob");
    EXPECT_STREQ(line.text, " ");
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, nullptr), 0);
    ASSERT_EQ(qnet_lan_direct_guest_take_chat(guest, &line), 1);
    EXPECT_STREQ(line.name, "Bob");
    // The 17th line queued without any taken replaces the first.
    for (int i = 1; i <= 17; ++i)
        ASSERT_EQ(qnet_lan_direct_host_send_chat(host, "Ann", "Ann", ("line " + std::to_string(i)).c_str()), 0);
    for (int i = 2; i <= 17; ++i) {
        ASSERT_EQ(qnet_lan_direct_host_take_chat(host, &line), 1);
        EXPECT_EQ(std::string(line.text), "line " + std::to_string(i));
    }
    EXPECT_EQ(qnet_lan_direct_host_take_chat(host, &line), 0);
    EXPECT_EQ(qnet_lan_direct_host_take_chat(host, nullptr), 0);
}

TEST_F(LanDirect, KickCloseLeaveAndSwaps) {
    open_host();
    // Without a guest, kick, ping, caps and start fail with -1, whereas close, room, swap result
    // and chat count as done and return 0. Bad arguments give -7 in either case.
    EXPECT_EQ(qnet_lan_direct_host_notify_kick(host), -1) << "no guest";
    EXPECT_EQ(qnet_lan_direct_host_notify_close(host), 0) << "no guest";
    EXPECT_EQ(qnet_lan_direct_host_notify_close(nullptr), -7);
    EXPECT_EQ(qnet_lan_direct_host_ping(host), -1);
    EXPECT_EQ(qnet_lan_direct_host_notify_room(host, &room), 0);
    EXPECT_EQ(qnet_lan_direct_host_notify_room(host, nullptr), -7);
    EXPECT_EQ(qnet_lan_direct_host_notify_caps(host, &room), -1);
    EXPECT_EQ(qnet_lan_direct_host_notify_start(host, &room), -1);
    EXPECT_EQ(qnet_lan_direct_host_send_swap_result(host, 1), 0);
    EXPECT_EQ(qnet_lan_direct_host_send_chat(host, "Ann", "Ann", "alone"), 0) << "queued for the host's own view";
    join();
    ASSERT_EQ(qnet_lan_direct_guest_send_swap_request(guest), 0);
    EXPECT_EQ(qnet_lan_direct_host_pump(host, &room, nullptr), 0);
    // The request is a flag that is cleared when taken, so the host acts on it once.
    EXPECT_EQ(qnet_lan_direct_host_take_swap_request(host), 1);
    EXPECT_EQ(qnet_lan_direct_host_take_swap_request(host), 0);
    ASSERT_EQ(qnet_lan_direct_host_send_swap_result(host, 0), 0);
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, nullptr), 0);
    int accepted = -1;
    EXPECT_EQ(qnet_lan_direct_guest_take_swap_result(guest, &accepted), 1);
    EXPECT_EQ(accepted, 0);
    // CAPS and START with a null record send the defaults.
    ASSERT_EQ(qnet_lan_direct_host_notify_caps(host, nullptr), 0);
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, nullptr), 0);
    // The guest had delay 20 from the join, so the 2 shows that the CAPS text was sent and
    // applied.
    EXPECT_EQ(grec.input_delay, 2);
    EXPECT_EQ(grec.input_prediction, 4);
    // notify_start only tells the guest. The host's own record has to be marked as started by the
    // caller.
    room.started = 1;
    room.session_id = 77;
    ASSERT_EQ(qnet_lan_direct_host_notify_start(host, &room), 0);
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, nullptr), 1);
    EXPECT_EQ(grec.session_id, 77u);
    // START brings the room's delay of 25 into range just as the join does.
    EXPECT_EQ(grec.input_delay, 20);
    // LEAVE frees the seat and clears the start.
    ASSERT_EQ(qnet_lan_direct_guest_leave(guest), 0);
    // The pump returns 1 because the room changed, and it does all the clearing itself; the next
    // join needs no edit of the record.
    EXPECT_EQ(qnet_lan_direct_host_pump(host, &room, nullptr), 1);
    EXPECT_EQ(room.guest_name[0], 0);
    EXPECT_EQ(room.started, 0);
    EXPECT_EQ(qnet_lan_direct_host_notify_kick(host), -1);
    // The handle has to be closed before the next join stores a new one in guest.
    qnet_lan_direct_guest_close(&guest);
    // Kick and close with a guest.
    join();
    ASSERT_EQ(qnet_lan_direct_host_notify_kick(host), 0);
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, nullptr), 2);
    EXPECT_EQ(qnet_lan_direct_host_ping(host), -1) << "the guest is forgotten";
    // notify_kick takes no room record and so cannot empty the seat. Left as it is, the name would
    // make the next join fail as full.
    room.guest_name[0] = 0;
    qnet_lan_direct_guest_close(&guest);
    join();
    ASSERT_EQ(qnet_lan_direct_host_notify_close(host), 0);
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, nullptr), 2);
}

// The raw host never answers, so the guest stays in the state between join_begin and a finished
// join.
TEST_F(LanDirect, PendingGuestRefusesTraffic) {
    TextPeer rh(kHostPort);
    ASSERT_EQ(qnet_lan_direct_guest_join_begin("127.0.0.1:7777", "Vorlen 2", "1.0", "", "Bob", nullptr, &guest), 0);
    // Pumping does no harm and returns 0, while sends that need a joined host return -1. Leaving
    // returns 0 but puts nothing on the wire, which the count of received texts confirms.
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, nullptr), 0);
    EXPECT_EQ(qnet_lan_direct_guest_ping(guest), -1);
    EXPECT_EQ(qnet_lan_direct_guest_send_chat(guest, "Bob", "hi"), -1);
    EXPECT_EQ(qnet_lan_direct_guest_send_swap_request(guest), -1);
    EXPECT_EQ(qnet_lan_direct_guest_leave(guest), 0);
    EXPECT_EQ(rh.recv_texts().size(), 1u) << "only the join request went out";
    // A null guest gives -1 in these two calls, not the -7 that a null host gives.
    EXPECT_EQ(qnet_lan_direct_guest_pump(nullptr, &grec, nullptr), -1);
    EXPECT_EQ(qnet_lan_direct_guest_leave(nullptr), -1);
}

// A poll returns 1 while the join is still open, and it is also the poll that resends the request.
// Without polls nothing would be sent again.
TEST_F(LanDirect, JoinRequestIsResentEvery400Ms) {
    qnet_os_test_clock_enable(50000);
    TextPeer rh(kHostPort);
    ASSERT_EQ(qnet_lan_direct_guest_join_begin("127.0.0.1:7777", "Vorlen 2", "1.0", "", "Bob", nullptr, &guest), 0);
    EXPECT_EQ(rh.recv_texts().size(), 1u);
    // The first request went out at 50000. At 50399 it is not due yet, and at 50400 it is, so 400
    // ms is the exact edge.
    qnet_os_test_clock_advance_micros(399000);
    EXPECT_EQ(qnet_lan_direct_guest_join_poll(guest, &grec), 1);
    EXPECT_TRUE(rh.recv_texts().empty());
    qnet_os_test_clock_advance_micros(1000);
    EXPECT_EQ(qnet_lan_direct_guest_join_poll(guest, &grec), 1);
    EXPECT_EQ(rh.recv_texts().size(), 1u);
}

// Nobody answers: -6 after the default 2000 ms, a zeroed record and no handle.
TEST_F(LanDirect, SilentHostTimesOutAfterTwoSeconds) {
    // It only receives, so the requests wait in its socket and can be counted at the end.
    TextPeer silent(kHostPort);
    memset(&grec, 0x44, sizeof grec);
    // A non-null value that is no real handle proves that the call itself writes null. It must be
    // gone before TearDown, which hands guest to the close call.
    guest = reinterpret_cast<qnet_lan_direct_guest*>(0x1);
    // Measured on the library's own millisecond clock, the rule's time base.
    const uint64_t t0 = qnet_os_monotonic_ms();
    // A timeout of 0 picks the default. This test waits in real time, because the call blocks and
    // nobody could advance a test clock.
    const int rc =
        qnet_lan_direct_guest_join("127.0.0.1:7777", "Vorlen 2", "1.0", "", "Bob", nullptr, 0, &grec, &guest);
    const uint64_t ms = qnet_os_monotonic_ms() - t0;
    EXPECT_EQ(rc, -6);
    EXPECT_EQ(guest, nullptr);
    const qnet_lan_room_desc zero{};
    EXPECT_EQ(memcmp(&grec, &zero, sizeof grec), 0);
    // The lower bound is strict, and the upper one leaves 600 ms of slack for a busy machine.
    EXPECT_GE(ms, 2000u);
    EXPECT_LT(ms, 2600u);
    // Requests at 0, 400, 800, 1200 and 1600 ms make five; one more may fall on the deadline
    // itself.
    EXPECT_GE(silent.recv_texts().size(), 5u) << "the request was resent every 400 ms";
}

// The safe form: a rogue socket answering the join first (JOIN_OK, then
// JOIN_NAK) is ignored; the join completes with the real host, which stays
// the guest's peer.
TEST_F(LanDirect, ARogueAnsweringFirstIsIgnored) {
    open_host();
    ASSERT_EQ(qnet_lan_direct_guest_join_begin("127.0.0.1:7777", "Vorlen 2", "1.0", "pw", "Bob", nullptr, &guest), 0);
    TextPeer rogue;
    // The guest's request goes to the host, so the rogue cannot learn the port from it and has to
    // be told.
    const uint16_t gport = port_of(guest->socket);
    // Both texts are sent before the host is pumped, so they stand ahead of the real answer in the
    // guest's socket. The poll still returns 1: neither the JOIN_OK nor the refusal counted.
    rogue.send_lines(gport, {"QNETDJ1", "JOIN_OK", "6.6.6.6:1", "Mallory", "Bob", "1", "Trap", "Vorlen 2", "1.0"});
    rogue.send_lines(gport, {"QNETDJ1", "JOIN_NAK", "full"});
    EXPECT_EQ(qnet_lan_direct_guest_join_poll(guest, &grec), 1);
    EXPECT_EQ(qnet_lan_direct_host_pump(host, &room, nullptr), 1);
    ASSERT_EQ(qnet_lan_direct_guest_join_poll(guest, &grec), 0);
    EXPECT_STREQ(grec.host_name, "Ann");
    EXPECT_STREQ(grec.host_endpoint, "192.168.1.5:7777");
    // The peer is still the address that was dialled; port_be is in network byte order.
    EXPECT_EQ(ntohs(guest->host_addr.port_be), kHostPort);
    // Later messages from the rogue do not count either.
    rogue.send_lines(gport, {"QNETDJ1", "KICK"});
    EXPECT_EQ(qnet_lan_direct_guest_pump(guest, &grec, nullptr), 0);
    // The chat line shows where the guest sends: it reaches the host, and the rogue's socket stays
    // empty.
    ASSERT_EQ(qnet_lan_direct_guest_send_chat(guest, "Bob", "hi"), 0);
    EXPECT_EQ(qnet_lan_direct_host_pump(host, &room, nullptr), 0);
    qnet_lan_chat_line line;
    EXPECT_EQ(qnet_lan_direct_host_take_chat(host, &line), 1);
    EXPECT_TRUE(rogue.recv_texts().empty());
}
