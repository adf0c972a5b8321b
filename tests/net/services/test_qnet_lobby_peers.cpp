// Three processes: the test lobby server and two peer drivers (host and
// guest), each member its own process as the client is one per process
// (or this test's own client as one of them), all in this test's fresh
// network namespace.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/net/services/driver_process.h"
#include "tests/net/services/lobby_test_util.h"

namespace {

// One peer driver (tests/lobby/lobby_peer_driver.cpp).
struct Peer : DriverProcess {
    Peer() : DriverProcess(QNET_LOBBY_PEER_DRIVER, {}, "{\"player_id\"") {}
    void cmd(const std::string& line) {
        if (!DriverProcess::cmd(line)) ADD_FAILURE() << "driver gone";
    }
};

std::string field(const std::string& line, const std::string& key) {
    size_t at = line.find("\"" + key + "\":\"");
    if (at == std::string::npos) return "";
    at += key.size() + 4;
    return line.substr(at, line.find('"', at) - at);
}

TEST(LobbyPeers, CreateListJoinReadyStart) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    ASSERT_NE(srv.port, 0);
    Peer host, guest;
    host.cmd("name Hosty");
    host.cmd("connect " + srv.url());
    ASSERT_NE(host.wait_for({"\"ready\":1"}), "");
    host.cmd("create Room 0.0.0.0:7777");
    std::string created = host.wait_for({"\"in_lobby\":1", "\"host\":1"});
    ASSERT_NE(created, "");
    std::string lobby_id = field(created, "lobby_id");
    ASSERT_FALSE(lobby_id.empty());

    guest.cmd("name Guesty");
    guest.cmd("connect " + srv.url());
    ASSERT_NE(guest.wait_for({"\"ready\":1"}), "");
    guest.cmd("list");
    ASSERT_NE(guest.wait_for({"\"list\":[\"" + lobby_id + "\"]"}), "");
    guest.cmd("join " + lobby_id + " 0.0.0.0:7790");
    ASSERT_NE(guest.wait_for({"\"in_lobby\":1", "\"host\":0", "\"local_slot\":1"}), "");
    // Both announce ready by themselves; the host sees all ready.
    ASSERT_NE(host.wait_for({"\"all_ready\":1"}), "");
    host.cmd("start");
    ASSERT_NE(host.wait_for({"\"cmd\":\"start\",\"result\":0"}), "");
    std::string h = host.wait_for({"\"pending\":1", "\"complete\":1"});
    std::string g = guest.wait_for({"\"pending\":1", "\"complete\":1"});
    ASSERT_NE(h, "");
    ASSERT_NE(g, "");
    EXPECT_EQ(field(h, "bind"), "0.0.0.0:7777");
    EXPECT_EQ(field(h, "peer"), "127.0.0.1:7790");  // the guest as the server sees it
    EXPECT_EQ(field(g, "bind"), "0.0.0.0:7790");
    EXPECT_EQ(field(g, "peer"), "127.0.0.1:7777");
    EXPECT_EQ(field(g, "peer"), field(g, "host_endpoint"));
    for (const std::string& l : srv.frames(0)) EXPECT_EQ(l.find("violation"), std::string::npos) << l;
    for (const std::string& l : srv.frames(1)) EXPECT_EQ(l.find("violation"), std::string::npos) << l;
}

TEST(LobbyPeers, HostRelayEndpointAndGuestProbe) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    ASSERT_NE(srv.port, 0);
    setenv("QNET_HOST_RELAY_ENDPOINT", "127.0.0.1:7777", 1);
    Peer host;
    unsetenv("QNET_HOST_RELAY_ENDPOINT");
    Peer guest;
    host.cmd("connect " + srv.url());
    ASSERT_NE(host.wait_for({"\"ready\":1"}), "");
    host.cmd("create Room 0.0.0.0:7777 relay");
    std::string created = host.wait_for({"\"in_lobby\":1", "\"host\":1"});
    std::string lobby_id = field(created, "lobby_id");
    ASSERT_FALSE(lobby_id.empty());
    ASSERT_TRUE(pump_until([&] { return srv.ops("set_host_endpoint", 0).size() == 1; }, 5000));
    EXPECT_EQ(srv.ops("set_host_endpoint", 0)[0], "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"127.0.0.1:7777\"}");
    guest.cmd("connect " + srv.url());
    ASSERT_NE(guest.wait_for({"\"ready\":1"}), "");
    guest.cmd("join " + lobby_id + " 0.0.0.0:7790");
    // The guest probes the host's game port and reports the path; the host sees it.
    ASSERT_NE(host.wait_for({"\"id\":\"p1\",\"ready\":1,\"path\":\"direct\""}, 10000), "") << host.last;
    EXPECT_EQ(srv.ops("path_report", 1).size(), 1u);
    EXPECT_EQ(srv.ops("set_host_endpoint", 0).size(), 1u);  // once
    // A room update with the guest's path cleared makes its relay probe again.
    qnet_test_http(srv.port, "POST", "/test/ws/clear_path", "{\"client\":1}");
    ASSERT_TRUE(pump_until([&] { return srv.ops("path_report", 1).size() == 2; }, 8000));
    ASSERT_NE(host.wait_for({"\"id\":\"p1\",\"ready\":1,\"path\":\"direct\""}, 8000), "");
    host.cmd("port 7777");
    ASSERT_NE(host.wait_for({"\"cmd\":\"port\",\"result\":0"}), "");  // held by the host's game socket
    host.cmd("start");
    ASSERT_NE(host.wait_for({"\"pending\":1"}), "");
    host.cmd("port 7777");
    EXPECT_NE(host.wait_for({"\"cmd\":\"port\",\"result\":1"}), "");  // the launch released it
}

// Host and guest in one room: connect both, create, join.
std::string make_room(WsServer& srv, Peer& host, Peer& guest) {
    host.cmd("name Hosty");
    host.cmd("connect " + srv.url());
    if (host.wait_for({"\"ready\":1"}) == "") return "";
    host.cmd("create Room 0.0.0.0:7777");
    std::string lobby_id = field(host.wait_for({"\"in_lobby\":1", "\"host\":1"}), "lobby_id");
    guest.cmd("name Guesty");
    guest.cmd("connect " + srv.url());
    if (lobby_id.empty() || guest.wait_for({"\"ready\":1"}) == "") return "";
    guest.cmd("join " + lobby_id + " 0.0.0.0:7790");
    if (guest.wait_for({"\"in_lobby\":1", "\"local_slot\":1"}) == "") return "";
    return lobby_id;
}

size_t signals_of_type(const WsServer& srv, int client, int type) {
    size_t n = 0;
    for (const std::string& f : srv.ops("signal", client))
        if (f.find("\"type\":" + std::to_string(type) + ",") != std::string::npos) ++n;
    return n;
}

TEST(LobbyPeers, RoundTripsTowardTheHost) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    ASSERT_NE(srv.port, 0);
    Peer host, guest;
    ASSERT_NE(make_room(srv, host, guest), "");
    // The guest pings (100), the host answers (101), the guest reports (102):
    // both sides then show the guest's time on the host's row and the guest's.
    // lat lists the members' rows in order: the host's row first, then the guest's.
    auto first_lat = [](Peer& p) {
        for (int i = 0; i < 50; ++i) {
            std::string l = p.wait_for({"\"lat\":["}, 200);
            if (l.empty()) l = p.last;
            size_t at = l.find("\"lat\":[");
            if (at != std::string::npos && l.compare(at + 7, 2, "-1") != 0 && l[at + 7] != ']')
                return std::atoi(l.c_str() + at + 7);
        }
        return -1;
    };
    auto second_lat = [](Peer& p) {
        for (int i = 0; i < 50; ++i) {
            std::string l = p.wait_for({"\"lat\":["}, 200);
            if (l.empty()) l = p.last;
            // The second entry of this line's list: a line from before the
            // guest joined has one entry, and the comma after its ']' is not one.
            size_t at = l.find("\"lat\":[");
            size_t end = at == std::string::npos ? at : l.find(']', at);
            size_t comma = at == std::string::npos ? at : l.find(',', at);
            if (comma < end && l.compare(comma + 1, 2, "-1") != 0) return std::atoi(l.c_str() + comma + 1);
        }
        return -1;
    };
    int g_ms = first_lat(guest);  // the guest's own time, shown on the host's row
    EXPECT_GE(g_ms, 0) << guest.last;
    EXPECT_LT(g_ms, 1000);
    int h_ms = second_lat(host);  // the guest's report, on the guest's row at the host
    EXPECT_GE(h_ms, 0) << host.last;
    EXPECT_LT(h_ms, 1000);
    EXPECT_GE(signals_of_type(srv, 0, 101), 1u);
    EXPECT_GE(signals_of_type(srv, 1, 102), 1u);
    // At most one ping a second.
    size_t before = signals_of_type(srv, 1, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    size_t after = signals_of_type(srv, 1, 100);
    EXPECT_GE(after - before, 2u);
    EXPECT_LE(after - before, 4u);
    // None while a launch is pending.
    host.cmd("start");
    ASSERT_NE(guest.wait_for({"\"pending\":1"}), "");
    before = signals_of_type(srv, 1, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(signals_of_type(srv, 1, 100), before);
}

TEST(LobbyPeers, ChatReportsAndServerChat) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    ASSERT_NE(srv.port, 0);
    Peer host, guest;
    std::string lobby_id = make_room(srv, host, guest);
    ASSERT_NE(lobby_id, "");
    guest.cmd("chat what horseshit");
    std::string g = guest.wait_for({"\"ring\":0,\"text\":\"what *********\",\"mine\":1,\"system\":0"});
    EXPECT_NE(g, "") << guest.last;
    EXPECT_NE(host.wait_for({"\"ring\":0,\"text\":\"what *********\",\"mine\":0,\"system\":0"}), "")
        << host.last;
    // A system line of the server is shown as it stands.
    srv.send_text(0, "{\\\"op\\\":\\\"chat\\\",\\\"system\\\":true,\\\"text\\\":\\\"horseshit rules\\\"}");
    EXPECT_NE(host.wait_for({"\"text\":\"horseshit rules\",\"mine\":0,\"system\":1"}), "") << host.last;
    host.cmd("server_chat hello everyone");
    EXPECT_NE(guest.wait_for({"\"ring\":1,\"text\":\"hello everyone\""}), "") << guest.last;
    // The report of the guest's first line, with its context, at the server.
    guest.cmd("report 0 spam noisy");
    ASSERT_NE(guest.wait_for({"\"cmd\":\"report\",\"result\":0"}), "");
    ASSERT_TRUE(pump_until([&] { return srv.ops("chat_report", 1).size() == 1; }, 3000));
    std::string r = srv.ops("chat_report", 1)[0];
    for (const std::string& part : {std::string("\"mids\":[\"m"), std::string("\"scope\":\"lobby\""),
                                    std::string("spam"), std::string("noisy"), lobby_id, srv.url()})
        EXPECT_NE(r.find(part), std::string::npos) << part << " in " << r;
    guest.cmd("blocks a;;b\"c");
    guest.cmd("desync 77");
    ASSERT_TRUE(pump_until([&] { return srv.ops("desync_report", 1).size() == 1; }, 3000));
    ASSERT_EQ(srv.ops("set_blocks", 1).size(), 1u);
    EXPECT_EQ(srv.ops("set_blocks", 1)[0], "{\"op\":\"set_blocks\",\"accounts\":[\"a\",\"b\\\"c\"]}");
    std::string d = srv.ops("desync_report", 1)[0];
    EXPECT_NE(d.find("\"lobby_id\":\"" + lobby_id + "\",\"game_version\":\"1.0\",\"tick\":77,\"partition\":\"ppu\","
                     "\"mine\":\"00001234\",\"theirs\":\"0000abcd\",\"role\":\"guest\""),
              std::string::npos)
        << d;
}

TEST(LobbyPeers, AutomatchEndToEnd) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    ASSERT_NE(srv.port, 0);
    Peer a, b;
    const std::string fp(64, 'c');
    for (Peer* p : {&a, &b}) {
        p->cmd("connect " + srv.url());
        ASSERT_NE(p->wait_for({"\"ready\":1"}), "");
        p->cmd("fp " + fp);
        p->cmd("am_rulesets");
        ASSERT_NE(p->wait_for({"\"am_rulesets\":1"}), "");
    }
    // A refusal first: the server's cooldown with its seconds.
    srv.config("{\"am_error\":{\"code\":\"cooldown\",\"retry_secs\":30}}");
    a.cmd("am_queue duel");
    EXPECT_NE(a.wait_for({"\"am\":4,\"am_error\":\"30 Second Cooldown For Declining\""}), "") << a.last;
    a.cmd("am_queue duel");
    ASSERT_NE(a.wait_for({"\"am\":1,"}), "") << a.last;
    b.cmd("am_queue duel");
    ASSERT_NE(a.wait_for({"\"am\":2,"}), "") << a.last;
    ASSERT_NE(b.wait_for({"\"am\":2,"}), "") << b.last;
    // The probe answered over UDP before the queue request: its time goes along.
    EXPECT_NE(srv.ops("automatch_queue", 0).back().find(",\"rtt_ms\":"), std::string::npos)
        << srv.ops("automatch_queue", 0).back();
    std::string q = srv.ops("automatch_queue", 1).at(0);
    EXPECT_NE(q.find("\"disc_fp\":\"" + fp + "\",\"ruleset_id\":\"duel\",\"max_slots\":2"), std::string::npos) << q;
    // b refuses: a goes back to the queue; then a third round matches them.
    b.cmd("am_accept 0");
    ASSERT_NE(b.wait_for({"\"am\":0,"}), "") << b.last;
    ASSERT_NE(a.wait_for({"\"am\":1,"}), "") << a.last;
    b.cmd("am_queue duel");
    ASSERT_NE(a.wait_for({"\"am\":2,"}), "") << a.last;
    ASSERT_NE(b.wait_for({"\"am\":2,"}), "") << b.last;
    const size_t a_accepts = srv.ops("automatch_accept", 0).size();
    a.cmd("am_accept 1");
    ASSERT_NE(a.wait_for({"\"am\":3,"}), "") << a.last;
    // The server makes the room of the first acceptance it reads: a's accept
    // must have reached it before b's is sent (the two peers pump apart).
    for (int i = 0; i < 300 && srv.ops("automatch_accept", 0).size() == a_accepts; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(srv.ops("automatch_accept", 0).size(), a_accepts);
    b.cmd("am_accept 1");
    // The match room: the second is joined into the first's room, marked as automatch's.
    EXPECT_NE(b.wait_for({"\"in_lobby\":1", "\"am\":0,", "\"am_room\":1"}), "") << b.last;
    EXPECT_NE(a.wait_for({"\"in_lobby\":1", "\"host\":1"}), "") << a.last;
    // Cancelling a queue.
    Peer c;
    c.cmd("connect " + srv.url());
    ASSERT_NE(c.wait_for({"\"ready\":1"}), "");
    c.cmd("fp " + fp);
    c.cmd("am_queue");  // no rulesets and no id: refused at once
    EXPECT_NE(c.wait_for({"\"cmd\":\"am_queue\",\"result\":-1"}), "");
    srv.config("{\"am_probe_quiet\":true}");  // the probe times out: queueing without an estimate
    c.cmd("am_rulesets");
    ASSERT_NE(c.wait_for({"\"am_rulesets\":1"}), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    c.cmd("am_queue");
    ASSERT_NE(c.wait_for({"\"am\":1,"}), "") << c.last;
    EXPECT_EQ(srv.ops("automatch_queue", 2).at(0).find("rtt_ms"), std::string::npos) << srv.ops("automatch_queue", 2)[0];
    c.cmd("am_cancel");
    EXPECT_NE(c.wait_for({"\"am\":0,"}), "") << c.last;
}


// A member's ready that carries match caps of its own: the server relays
// them inside that member's seat row, and this host keeps its own settings
// (input delay, rollback, relay, mod plan) through the room's updates and
// the launch.
TEST(LobbyPeers, MembersOwnCapsAreNotTheRooms) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    ASSERT_NE(srv.port, 0);
    srv.config("{\"ready_keys_in_row\":true}");
    ASSERT_EQ(qnet_lobby_connect(srv.url().c_str()), 0);
    ASSERT_TRUE(pump_until([] { return qnet_lobby_ready() != 0; }));
    qnet_lobby_match_caps caps;
    std::memset(&caps, 0, sizeof caps);
    caps.valid = 1;
    caps.input_delay = 3;
    caps.rollback = 1;
    ASSERT_EQ(qnet_lobby_create("Room", nullptr, nullptr, nullptr, "0.0.0.0:7777", &caps, 2), 0);
    ASSERT_TRUE(pump_until([] { return qnet_lobby_in_lobby() && qnet_lobby_is_host(); }));
    const std::string lobby_id = qnet_lobby_join_info()->lobby_id;
    Peer member;
    member.cmd("connect " + srv.url());
    ASSERT_NE(member.wait_for({"\"ready\":1"}), "");
    member.cmd("join " + lobby_id + " 0.0.0.0:7790");
    ASSERT_NE(member.wait_for({"\"in_lobby\":1"}), "") << member.last;
    // The member's client readies on the join and once more on the first
    // update (sent before the server had its ready); a later plain ready
    // would replace what the crafted one carries.
    ASSERT_TRUE(pump_until([&] { return srv.ops("set_ready", 1).size() >= 2; }, 5000));
    member.cmd(
        "raw {\"op\":\"set_ready\",\"ready\":true,\"mod_offer\":{\"pkgs\":[]},\"match_caps\":{\"v\":1,"
        "\"input_delay\":20,\"force_turn\":false,\"force_input_relay\":true,\"rollback\":false,"
        "\"mod_plan\":[{\"id\":\"not.offered\",\"ver\":\"1\",\"n\":\"\",\"f\":\"\"}]}}");
    // The update with the member's caps has arrived once its row shows the offer.
    auto shown = [](int index) {
        int packages = 0, files = 0;
        return qnet_lobby_member_count() == 2 &&
               qnet_lobby_member_mod_readiness(index, &packages, &files, nullptr, 0) == 1;
    };
    ASSERT_TRUE(pump_until([&] { return shown(1); }, 5000));
    EXPECT_EQ(srv.ops("set_ready", 1).size(), 3u);  // the crafted ready is the member's last
    auto expect_hosts_caps = [](const char* when) {
        SCOPED_TRACE(when);
        const qnet_lobby_match_caps* room = qnet_lobby_match_caps_get();
        EXPECT_EQ(room->input_delay, 3);
        EXPECT_EQ(room->rollback, 1);
        EXPECT_EQ(room->force_input_relay, 0);
        EXPECT_EQ(room->mod_plan_count, 0);
    };
    expect_hosts_caps("room update");
    char who[64], what[160];
    EXPECT_EQ(qnet_lobby_match_blocked_by_mods(who, sizeof who, what, sizeof what), 0) << what;
    ASSERT_EQ(qnet_lobby_request_start(nullptr), 0) << qnet_lobby_join_info()->error;
    ASSERT_TRUE(pump_until([] { return qnet_lobby_launch_pending() != 0; }, 5000)) << qnet_lobby_join_info()->error;
    expect_hosts_caps("launch");
    EXPECT_EQ(qnet_lobby_join_info()->server_relay, 0);
    qnet_lobby_disconnect();
}

}  // namespace
