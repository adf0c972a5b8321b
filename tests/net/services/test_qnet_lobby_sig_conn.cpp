// Signals injected by the test lobby server into a real connection: the
// inbox order and its 33rd entry, a package request answered with a
// refusal the server receives, a hub signal from an unseated sender, and a
// transfer-link signal held until a scripted link to its sender opens.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_lobby_internal.h"
#include "net/services/qnet_lobby_ops.h"
#include "tests/net/services/lobby_script_link.h"
#include "tests/net/services/lobby_test_util.h"

namespace {

std::string escaped(const std::string& json) {
    std::string out;
    for (char c : json) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string sig(const std::string& from, int type, const std::string& text, int flag = 0) {
    return "{\"op\":\"signal\",\"lobby_id\":\"L1\",\"from_player_id\":\"" + from + "\",\"type\":" +
           std::to_string(type) + ",\"flag\":" + std::to_string(flag) + ",\"text\":\"" + text + "\"}";
}

TEST(LobbySigConn, ServerInjectedSignals) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    ASSERT_NE(srv.port, 0);
    qnet_lobby_set_display_name("Hosty");
    ASSERT_EQ(qnet_lobby_connect(srv.url().c_str()), 0);
    ASSERT_TRUE(pump_until([] { return qnet_lobby_ready() == 1; }));
    qnet_lobby_match_caps caps{};
    caps.valid = 1;
    caps.input_delay = 3;
    caps.rollback = 1;
    ASSERT_EQ(qnet_lobby_create("Room", nullptr, nullptr, nullptr, "0.0.0.0:7777", &caps, 2), 0);
    ASSERT_TRUE(pump_until([] { return qnet_lobby_in_lobby() == 1; }));

    // 33 signals of the game's own types: the oldest is dropped.
    unsigned handled = qnet_lobby_test_handled();
    for (int i = 0; i < 33; ++i) srv.send_text(0, escaped(sig("p9", 200 + i, "n" + std::to_string(i))));
    ASSERT_TRUE(pump_until([&] { return qnet_lobby_test_handled() >= handled + 33; }));
    int type = 0;
    char text[16];
    ASSERT_EQ(qnet_lobby_poll_signal(&type, nullptr, text, sizeof text), 1);
    EXPECT_EQ(type, 201);
    for (int i = 2; i < 33; ++i) {
        ASSERT_EQ(qnet_lobby_poll_signal(&type, nullptr, text, sizeof text), 1);
        EXPECT_EQ(type, 200 + i);
        EXPECT_EQ(std::string(text), "n" + std::to_string(i));
    }
    EXPECT_EQ(qnet_lobby_poll_signal(&type, nullptr, text, sizeof text), 0);

    // A request for a package outside the plan: the refusal reaches the server.
    srv.send_text(0, escaped(sig("p9", 110, "nope@1")));
    ASSERT_TRUE(pump_until([&] {
        for (const std::string& s : srv.ops("signal", 0))
            if (s.find("\"type\":111") != std::string::npos) return true;
        return false;
    }));
    bool refused = false;
    for (const std::string& s : srv.ops("signal", 0))
        refused = refused || s.find("\"type\":111,\"flag\":0,\"text\":\"that mod is not part of this lobby's plan\"") !=
                                 std::string::npos;
    EXPECT_TRUE(refused);

    // A hub signal from someone without a seat.
    testing::internal::CaptureStderr();
    srv.send_text(0, escaped(sig("p9", 131, "c")));
    pump_for(300);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("qnet_lobby: host-ice signal from \"p9\" refused (not a seated player)"), std::string::npos)
        << err;

    // A link signal waits for a link to its sender.
    script_link_install();
    srv.send_text(0, escaped(sig("p9", 123, "cand", 4)));
    pump_for(300);
    qnet_lobby_set_mod_transfer_hooks(
        [](const char*, const char*, void** blob, uint32_t* len, char* digest, size_t dsize, char*, size_t, void*) {
            *blob = std::malloc(8);
            std::memset(*blob, 1, 8);
            *len = 8;
            std::snprintf(digest, dsize, "%s", std::string(64, 'd').c_str());
            return 1;
        },
        std::free, nullptr, nullptr);
    qnet_lobby_match_caps* c = qnet_lobby_match_caps_get();
    c->mod_plan_count = 1;
    std::snprintf(c->mod_plan[0].id, sizeof c->mod_plan[0].id, "pkg");
    std::snprintf(c->mod_plan[0].ver, sizeof c->mod_plan[0].ver, "1.0");
    srv.send_text(0, escaped(sig("p9", 110, "pkg@1.0")));
    ASSERT_TRUE(pump_until([] { return std::string(qnet_lobby_mod_in_flight()) == "pkg"; }));
    ASSERT_EQ(script_link().pushed.size(), 1u);
    EXPECT_EQ(script_link().pushed[0], "4 4 cand");
    qnet_lobby_mod_cancel();
    qnet_ice_xfer_test_use(nullptr);
    qnet_lobby_set_mod_transfer_hooks(nullptr, nullptr, nullptr, nullptr);
    qnet_lobby_disconnect();
}

// TURN credentials renewed when fewer than 60 s of their lifetime remain,
// counted at the server; the wall clock moves with the test clock.
TEST(LobbySigConn, TurnRequestsCountedAtTheServer) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv;
    ASSERT_NE(srv.port, 0);
    qnet_os_test_clock_enable(1000000);
    ASSERT_EQ(qnet_lobby_connect(srv.url().c_str()), 0);
    ASSERT_TRUE(pump_until([] { return qnet_lobby_ready() == 1; }));
    // The connection asks once on its own; its answer must be in before the
    // rows count, or it lands inside one of them.
    auto settled = [] { return qnet_lobby_turn_credentials()->request_outstanding == 0; };
    ASSERT_TRUE(pump_until([&] { return srv.ops("get_turn_credentials", 0).size() >= 1; }));
    ASSERT_TRUE(pump_until(settled));
    struct Row {
        int ttl;
        int asks;  // requests the server sees after 100 s
    } rows[] = {{150, 1}, {161, 0}};
    for (const Row& r : rows) {
        srv.config("{\"turn\":{\"ok\":true,\"turn_host\":\"127.0.0.1\",\"username\":\"u\",\"password\":\"p\","
                   "\"ttl_secs\":" + std::to_string(r.ttl) + "}}");
        qnet_os_test_clock_advance_micros((1000 - qnet_os_wall_ms() % 1000) * 1000);  // on a whole second
        size_t before = srv.ops("get_turn_credentials", 0).size();
        // Fresh credentials: ask once (the cache may hold the last row's).
        const qnet_turn_credentials* t = qnet_lobby_turn_credentials();
        if (t->valid) {
            qnet_os_test_clock_advance_micros(uint64_t(t->ttl_secs) * 1000000);
            qnet_lobby_turn_credentials();
        }
        ASSERT_EQ(qnet_lobby_request_turn_credentials(), 0);
        ASSERT_TRUE(pump_until([&] {
            return qnet_lobby_turn_credentials()->valid && (int)qnet_lobby_turn_credentials()->ttl_secs == r.ttl;
        }));
        before = srv.ops("get_turn_credentials", 0).size();
        qnet_os_test_clock_advance_micros(100000000);
        ASSERT_EQ(qnet_lobby_request_turn_credentials(), 0);
        ASSERT_TRUE(pump_until(settled));
        pump_for(300);
        EXPECT_EQ((int)(srv.ops("get_turn_credentials", 0).size() - before), r.asks) << r.ttl;
    }
    qnet_lobby_disconnect();
    qnet_os_test_clock_disable();
}

}  // namespace
