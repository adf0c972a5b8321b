// The room beacon: the announce text, the listener's table and freshness
// (under the test clock, fed by injection and by unicast on loopback), and
// a real broadcast between two network namespaces joined by a veth pair.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_lan_beacon.h"
#include "tests/net/services/lan_netns.h"
#include "tests/net/services/lan_room_raw_peer.h"

namespace {

qnet_lan_beacon_room sample_row() {
    qnet_lan_beacon_room r;
    memset(&r, 0, sizeof r);
    strcpy(r.room_id, "lan:192.168.1.5:7777");
    strcpy(r.endpoint, "192.168.1.5:7777");
    strcpy(r.game, "Vorlen 2");
    strcpy(r.version, "1.0");
    strcpy(r.name, "Den");
    r.has_password = 7;
    r.players = 1;
    r.max_players = 2;
    r.started = 3;
    return r;
}

std::string announce(const std::string& id, const std::string& endpoint = "10.0.0.1:7777",
                     const std::string& counters = "pw=0 players=1 max=2 started=0") {
    return "QNETBC1\nANNOUNCE\n" + id + "\n" + endpoint + "\nVorlen 2\n1.0\nRoom " + id + "\n" + counters + "\n";
}

struct LanBeacon : ::testing::Test {
    qnet_lan_beacon* listener = nullptr;
    qnet_lan_beacon* publisher = nullptr;
    void SetUp() override { LAN_REQUIRE_NETNS(); }
    void TearDown() override {
        qnet_lan_beacon_close(&listener);
        qnet_lan_beacon_close(&publisher);
        qnet_os_test_clock_disable();
    }
    int inject(const std::string& text) { return qnet_lan_beacon_listen_inject(listener, text.data(), text.size()); }
};

}  // namespace

TEST(LanBeaconText, EndpointLooksOk) {
    const char* pass[] = {"192.168.1.5:7777", "10.0.0.1:1", "172.31.255.255:65535", "172.16.0.0:48777",
                          "010.0.0.1:07777"};
    const char* fail[] = {"172.32.0.1:7777", "127.0.0.1:7777", "192.168.1.5:0",   "192.168.1.5:65536",
                          "192.168.1.5:7777x", "192.168.1.5",  "256.1.1.1:7777", "169.254.1.1:7777",
                          "8.8.8.8:53",      ":7777",          "192.168.1.5:",   "",
                          "192.169.1.1:7777", "172.15.0.1:7777", "10.0.0.1:-5", "10.0.0.1.5:7777",
                          " 192.168.1.5:7777", "192.168.\v1.5:7777", "10.-0.0.1:7777", "10.0.0.1:+80",
                          "192.000000000000000000000000000000000000000000000000000000168.1.5:3"};
    for (const char* e : pass) EXPECT_EQ(endpoint_looks_ok(e), 1) << e;
    for (const char* e : fail) EXPECT_EQ(endpoint_looks_ok(e), 0) << e;
    EXPECT_EQ(endpoint_looks_ok(nullptr), 0);
}

TEST(LanBeaconText, FormatAnnounce) {
    qnet_lan_beacon_room r = sample_row();
    strcpy(r.name, "Den\r\nTwo");
    char buf[512];
    const std::string want =
        "QNETBC1\nANNOUNCE\nlan:192.168.1.5:7777\n192.168.1.5:7777\nVorlen 2\n1.0\nDen  Two\n"
        "pw=1 players=1 max=2 started=1\n";
    ASSERT_EQ(qnet_lan_beacon_format_announce(&r, buf, sizeof buf), int(want.size()));
    EXPECT_EQ(std::string(buf), want);
    EXPECT_EQ(qnet_lan_beacon_format_announce(&r, buf, want.size() + 1), int(want.size()));
    EXPECT_EQ(qnet_lan_beacon_format_announce(&r, buf, want.size()), -1) << "the length must stay below the size";
    EXPECT_EQ(qnet_lan_beacon_format_announce(&r, buf, 31), -1);
    EXPECT_EQ(qnet_lan_beacon_format_announce(&r, nullptr, 512), -1);
    EXPECT_EQ(qnet_lan_beacon_format_announce(nullptr, buf, 512), -1);
    qnet_lan_beacon_room bad = r;
    strcpy(bad.endpoint, "127.0.0.1:7777");
    EXPECT_EQ(qnet_lan_beacon_format_announce(&bad, buf, sizeof buf), -1);
    bad = r;
    bad.room_id[0] = 0;
    EXPECT_EQ(qnet_lan_beacon_format_announce(&bad, buf, sizeof buf), -1);
    // The smallest room fits a 32-byte buffer only when it is short enough.
    qnet_lan_beacon_room tiny;
    memset(&tiny, 0, sizeof tiny);
    strcpy(tiny.room_id, "r");
    strcpy(tiny.endpoint, "10.0.0.1:1");
    EXPECT_EQ(qnet_lan_beacon_format_announce(&tiny, buf, 32), -1);
    const int n = qnet_lan_beacon_format_announce(&tiny, buf, 80);
    EXPECT_EQ(n, int(strlen(buf)));
    EXPECT_STREQ(buf, "QNETBC1\nANNOUNCE\nr\n10.0.0.1:1\n\n\n\npw=0 players=0 max=0 started=0\n");
}

TEST_F(LanBeacon, ListenerTakesOnlyValidAnnounces) {
    qnet_os_test_clock_enable(1000000);
    ASSERT_EQ(qnet_lan_beacon_listen_open(&listener, 0), 0);
    EXPECT_EQ(listener->port, QNET_LAN_BEACON_PORT);
    const std::string bad[] = {"",
                               "QNETBC2\nANNOUNCE\nid\n10.0.0.1:7777\n",
                               "QNETBC1\nANNOUNCED\nid\n10.0.0.1:7777\n",
                               "QNETBC1\nANNOUNCE\n\n10.0.0.1:7777\n",
                               "QNETBC1\nANNOUNCE\nid\n127.0.0.1:7777\n",
                               "QNETBC1\nANNOUNCE\nid\n",
                               "QNETBC1 \nANNOUNCE\nid\n10.0.0.1:7777\n"};
    for (const std::string& t : bad) EXPECT_EQ(inject(t), 0) << t;
    EXPECT_EQ(qnet_lan_beacon_count(listener), 0);
    // CRLF lines, missing text lines and a three-number counters line.
    EXPECT_EQ(inject("QNETBC1\r\nANNOUNCE\r\nid1\r\n10.0.0.1:7777\r\n"), 1);
    EXPECT_EQ(inject(announce("id2", "192.168.0.9:9", "pw=1 players=2 max=2")), 1);
    EXPECT_EQ(inject(announce("id3", "172.20.0.1:5", "pw=1 players=2 max=4 started=1")), 1);
    ASSERT_EQ(qnet_lan_beacon_count(listener), 3);
    qnet_lan_beacon_room row;
    ASSERT_EQ(qnet_lan_beacon_get(listener, 0, &row), 1);
    EXPECT_STREQ(row.room_id, "id1");
    EXPECT_STREQ(row.endpoint, "10.0.0.1:7777");
    EXPECT_EQ(row.game[0], 0);
    ASSERT_EQ(qnet_lan_beacon_get(listener, 1, &row), 1);
    EXPECT_STREQ(row.name, "Room id2");
    EXPECT_EQ(row.has_password + row.players + row.max_players + row.started, 0) << "counters line did not scan";
    ASSERT_EQ(qnet_lan_beacon_get(listener, 2, &row), 1);
    EXPECT_EQ(row.has_password, 1);
    EXPECT_EQ(row.players, 2);
    EXPECT_EQ(row.max_players, 4);
    EXPECT_EQ(row.started, 1);
    EXPECT_EQ(qnet_lan_beacon_get(listener, 3, &row), 0);
    EXPECT_EQ(qnet_lan_beacon_get(listener, -1, &row), 0);
    EXPECT_EQ(qnet_lan_beacon_get(listener, 0, nullptr), 0);
    // Only the first 511 bytes count: the counters line is cut off.
    std::string longer = "QNETBC1\nANNOUNCE\nid4\n10.0.0.1:7777\n" + std::string(480, 'g') + "\n1.0\nN\npw=1 players=1 max=2 started=0\n";
    EXPECT_EQ(inject(longer), 1);
    ASSERT_EQ(qnet_lan_beacon_get(listener, 3, &row), 1);
    EXPECT_EQ(strlen(row.game), 63u);
    EXPECT_EQ(row.version[0], 0);
    EXPECT_EQ(row.has_password, 0);
    // A publisher takes nothing.
    ASSERT_EQ(qnet_lan_beacon_publish_open(&publisher, 0), 0);
    EXPECT_EQ(qnet_lan_beacon_listen_inject(publisher, announce("x").data(), announce("x").size()), 0);
    EXPECT_EQ(qnet_lan_beacon_listen_pump(publisher), 0);
    EXPECT_EQ(qnet_lan_beacon_listen_inject(nullptr, "x", 1), 0);
}

TEST_F(LanBeacon, TableReplacesTheLeastRecentlyHeardAndRefreshesInPlace) {
    qnet_os_test_clock_enable(1000000);
    ASSERT_EQ(qnet_lan_beacon_listen_open(&listener, 0), 0);
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(inject(announce("room" + std::to_string(i))), 1);
        qnet_os_test_clock_advance_micros(10000);
    }
    EXPECT_EQ(listener->filled, 32);
    // room0 is refreshed, so room1 is now the one heard from longest ago.
    ASSERT_EQ(inject(announce("room0", "10.9.9.9:1")), 1);
    EXPECT_EQ(listener->filled, 32);
    EXPECT_STREQ(listener->table[0].row.endpoint, "10.9.9.9:1") << "refreshed in its own row";
    ASSERT_EQ(inject(announce("room32")), 1);
    EXPECT_EQ(listener->filled, 32);
    EXPECT_STREQ(listener->table[1].row.room_id, "room32");
    EXPECT_EQ(qnet_lan_beacon_count(listener), 32);
    char ep[64];
    EXPECT_EQ(qnet_lan_beacon_lookup(listener, "room1", ep, sizeof ep), 0);
    EXPECT_EQ(qnet_lan_beacon_lookup(listener, "room0", ep, sizeof ep), 1);
    EXPECT_STREQ(ep, "10.9.9.9:1");
}

TEST_F(LanBeacon, RowsStayFreshForExactlyFiveSeconds) {
    qnet_os_test_clock_enable(1000000);
    ASSERT_EQ(qnet_lan_beacon_listen_open(&listener, 0), 0);
    ASSERT_EQ(inject(announce("a", "192.168.3.4:7777")), 1);
    qnet_os_test_clock_advance_micros(2000000);
    ASSERT_EQ(inject(announce("b")), 1);
    qnet_os_test_clock_advance_micros(3000000);  // "a" heard exactly 5000 ms ago
    EXPECT_EQ(qnet_lan_beacon_count(listener), 2);
    char ep[64] = "untouched";
    EXPECT_EQ(qnet_lan_beacon_lookup(listener, "a", ep, 8), 1);
    EXPECT_STREQ(ep, "192.168") << "cut to size - 1";
    qnet_os_test_clock_advance_micros(1000);
    EXPECT_EQ(qnet_lan_beacon_count(listener), 1);
    qnet_lan_beacon_room row;
    ASSERT_EQ(qnet_lan_beacon_get(listener, 0, &row), 1);
    EXPECT_STREQ(row.room_id, "b");
    strcpy(ep, "untouched");
    EXPECT_EQ(qnet_lan_beacon_lookup(listener, "a", ep, sizeof ep), 0);
    EXPECT_EQ(ep[0], 0) << "a stale row empties the buffer";
    strcpy(ep, "untouched");
    EXPECT_EQ(qnet_lan_beacon_lookup(listener, "zz", ep, sizeof ep), 0);
    EXPECT_EQ(ep[0], 0);
    strcpy(ep, "untouched");
    EXPECT_EQ(qnet_lan_beacon_lookup(listener, "", ep, sizeof ep), 0);
    EXPECT_EQ(qnet_lan_beacon_lookup(listener, "b", ep, 0), 0);
    EXPECT_STREQ(ep, "untouched") << "bad arguments leave the buffer alone";
    EXPECT_EQ(qnet_lan_beacon_count(nullptr), 0);
}

TEST_F(LanBeacon, ListenerHearsUnicastOnLoopback) {
    ASSERT_EQ(qnet_lan_beacon_listen_open(&listener, 0), 0);
    rawlr::Peer sender;
    const std::string a = announce("u1"), b = announce("u2", "10.1.2.3:4"), junk = "hello";
    sender.send(QNET_LAN_BEACON_PORT, rawlr::Bytes(a.begin(), a.end()));
    sender.send(QNET_LAN_BEACON_PORT, rawlr::Bytes(junk.begin(), junk.end()));
    sender.send(QNET_LAN_BEACON_PORT, rawlr::Bytes(b.begin(), b.end()));
    EXPECT_EQ(qnet_lan_beacon_listen_pump(listener), 2);
    EXPECT_EQ(qnet_lan_beacon_count(listener), 2);
    EXPECT_EQ(qnet_lan_beacon_listen_pump(listener), 0);
}

// A backlog larger than one pump's share is taken 64 at a time, in later
// calls, with nothing lost; the receive buffer is enlarged so the kernel
// keeps every datagram of the backlog.
TEST_F(LanBeacon, PumpTakesABacklogAtMostSixtyFourAtATime) {
    ASSERT_EQ(qnet_lan_beacon_listen_open(&listener, 0), 0);
    const int big = 4 << 20;
    ASSERT_EQ(setsockopt(int(listener->socket), SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big), 0);
    rawlr::Peer sender;
    const int sent = 150;
    for (int i = 0; i < sent; ++i) {
        const std::string a = announce("b" + std::to_string(i));
        ASSERT_TRUE(sender.send(QNET_LAN_BEACON_PORT, rawlr::Bytes(a.begin(), a.end())));
    }
    const int want[] = {64, 64, 22, 0};
    for (int w : want) EXPECT_EQ(qnet_lan_beacon_listen_pump(listener), w);
    EXPECT_EQ(qnet_lan_beacon_count(listener), QNET_LAN_BEACON_ROWS) << "the table keeps its 32 rows";
}

// Four senders flood the listener without pause: every pump still returns
// promptly with at most 64 announces, and the flood keeps arriving for the
// calls after it.
TEST_F(LanBeacon, PumpReturnsPromptlyDuringAFlood) {
    ASSERT_EQ(qnet_lan_beacon_listen_open(&listener, 0), 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> flooders;
    for (int t = 0; t < 4; ++t)
        flooders.emplace_back([&stop, t] {
            rawlr::Peer sender;
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                const std::string a = announce("f" + std::to_string(t) + "-" + std::to_string(i % 100));
                sender.send(QNET_LAN_BEACON_PORT, rawlr::Bytes(a.begin(), a.end()));
            }
        });
    using clock = std::chrono::steady_clock;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the queue fill
    int calls = 0, full = 0, most = 0;
    long worst_us = 0;
    for (const auto end = clock::now() + std::chrono::milliseconds(400); clock::now() < end; ++calls) {
        const auto t0 = clock::now();
        const int n = qnet_lan_beacon_listen_pump(listener);
        const long us = long(std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - t0).count());
        worst_us = std::max(worst_us, us);
        most = std::max(most, n);
        full += n == QNET_LAN_BEACON_PUMP_MAX ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (auto& f : flooders) f.join();
    EXPECT_LE(most, QNET_LAN_BEACON_PUMP_MAX) << "announces taken by one pump";
    EXPECT_LT(worst_us, 100000) << "one pump must not stall the frame";
    EXPECT_GE(full, 2) << "the flood was not taken by later calls (" << calls << " calls)";
    EXPECT_EQ(qnet_lan_beacon_count(listener), QNET_LAN_BEACON_ROWS);
}

TEST_F(LanBeacon, PublisherRefusesRoomsItMustNotAnnounce) {
    ASSERT_EQ(qnet_lan_beacon_publish_open(&publisher, 0), 0);
    EXPECT_EQ(qnet_lan_beacon_publish_tick(publisher), 0) << "nothing set";
    qnet_lan_beacon_room r = sample_row();
    ASSERT_EQ(qnet_lan_beacon_publish_set_room(publisher, &r), 0);
    strcpy(r.endpoint, "127.0.0.1:7777");
    EXPECT_EQ(qnet_lan_beacon_publish_set_room(publisher, &r), -1);
    EXPECT_EQ(publisher->room.room_id[0], 0) << "an invalid room silences the publisher";
    EXPECT_EQ(qnet_lan_beacon_publish_tick(publisher), 0);
    EXPECT_EQ(qnet_lan_beacon_publish_set(publisher, "id", "192.168.1.5", "G"), -1);
    EXPECT_EQ(qnet_lan_beacon_publish_set(publisher, "", "192.168.1.5:1", "G"), -1);
    EXPECT_EQ(qnet_lan_beacon_publish_set(publisher, std::string(50, 'i').c_str(), "192.168.1.5:1", "G"), 0);
    EXPECT_EQ(strlen(publisher->room.room_id), 39u);
    EXPECT_EQ(qnet_lan_beacon_publish_set_room(publisher, nullptr), -1);
    ASSERT_EQ(qnet_lan_beacon_listen_open(&listener, 0), 0);
    EXPECT_EQ(qnet_lan_beacon_publish_set_room(listener, &r), -1);
    EXPECT_EQ(qnet_lan_beacon_publish_tick(listener), -1);
    EXPECT_EQ(qnet_lan_beacon_publish_tick(nullptr), -1);
    qnet_lan_beacon* second = nullptr;
    EXPECT_EQ(qnet_lan_beacon_listen_open(&second, 0), 0) << "address reuse lets two listeners share the port";
    qnet_lan_beacon_close(&second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(qnet_lan_beacon_listen_open(nullptr, 0), -1);
}

namespace {

// Runs a command (through the shell) in the calling thread's namespace.
bool run(const std::string& cmd) {
    int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
    return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

}  // namespace

// Two namespaces joined by a veth pair (192.168.77.1 here, 192.168.77.2 in
// the other, a default route through it): the publisher's limited broadcast
// reaches a listener bound in the other namespace.
TEST_F(LanBeacon, BroadcastReachesAListenerInAnotherNamespace) {
    const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(home, 0);
    ASSERT_EQ(unshare(CLONE_NEWNET), 0);
    ASSERT_TRUE(lan_netns_link_up("lo"));
    const int other = open("/proc/thread-self/ns/net", O_RDONLY);  // inherited by the tools
    ASSERT_GE(other, 0);
    ASSERT_EQ(qnet_lan_beacon_listen_open(&listener, 0), 0);  // lives in the other namespace
    ASSERT_EQ(setns(home, CLONE_NEWNET), 0);
    close(home);
    const std::string ns = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(other);
    const bool linked = run("ip link add va type veth peer name vb netns " + ns) &&
                        run("ip addr add 192.168.77.1/24 dev va") && run("ip link set va up") &&
                        run("ip route add default dev va") &&
                        run("nsenter --net=" + ns + " ip addr add 192.168.77.2/24 dev vb") &&
                        run("nsenter --net=" + ns + " ip link set vb up");
    close(other);
    if (!linked) GTEST_SKIP() << "cannot link two namespaces (ip, nsenter); the broadcast is not run";

    using clock = std::chrono::steady_clock;
    auto ms_since = [](clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - t).count();
    };
    ASSERT_EQ(qnet_lan_beacon_publish_open(&publisher, 0), 0);
    // A loopback room is never announced.
    qnet_lan_beacon_room r = sample_row();
    strcpy(r.endpoint, "127.0.0.1:7777");
    EXPECT_EQ(qnet_lan_beacon_publish_set_room(publisher, &r), -1);
    int heard = 0;
    for (auto t = clock::now(); ms_since(t) < 300;) {
        EXPECT_EQ(qnet_lan_beacon_publish_tick(publisher), 0);
        heard += qnet_lan_beacon_listen_pump(listener);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(heard, 0);

    strcpy(r.room_id, "lan:192.168.77.1:7777");
    strcpy(r.endpoint, "192.168.77.1:7777");
    ASSERT_EQ(qnet_lan_beacon_publish_set_room(publisher, &r), 0);
    const auto t0 = clock::now();
    long first = -1, last = -1;
    while (ms_since(t0) < 3500) {
        ASSERT_EQ(qnet_lan_beacon_publish_tick(publisher), 0);
        const int n = qnet_lan_beacon_listen_pump(listener);
        if (n > 0) {
            heard += n;
            last = ms_since(t0);
            if (first < 0) first = last;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(first, 0) << "no announce crossed the veth pair";
    EXPECT_LT(first, 1500);
    EXPECT_GE(heard, 3) << "about one announce a second";
    EXPECT_LE(heard, 5);
    qnet_lan_beacon_room row;
    ASSERT_EQ(qnet_lan_beacon_get(listener, 0, &row), 1);
    EXPECT_STREQ(row.endpoint, "192.168.77.1:7777");
    EXPECT_STREQ(row.name, "Den");
    EXPECT_EQ(row.has_password, 1);
    EXPECT_EQ(row.max_players, 2);

    // Closed publisher: listed until 5 s after its last announce, then gone.
    qnet_lan_beacon_close(&publisher);
    const auto closed = clock::now();
    const long close_at = ms_since(t0);
    auto wait_until = [&](long at_ms) {
        while (ms_since(t0) < at_ms) {
            qnet_lan_beacon_listen_pump(listener);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    wait_until(last + 4700);
    EXPECT_EQ(qnet_lan_beacon_count(listener), 1) << "still fresh 4.7 s after the last announce";
    wait_until(last + 5300);
    EXPECT_EQ(qnet_lan_beacon_count(listener), 0) << "dropped 5 s after the last announce";
    EXPECT_LE(ms_since(closed), 5300 + (last - close_at) + 200);
}
