// Three processes: the test lobby server and two glue drivers (host and
// guest, one glue per process), in this test's fresh network namespace. A
// real create, join, ready and start; both launch records come from the
// server's frames and must agree.
#include <gtest/gtest.h>

#include <string>

#include "tests/net/services/driver_process.h"
#include "tests/net/services/lobby_test_util.h"

namespace {

struct Glue : DriverProcess {
    Glue(const char* id, const char* secret) : DriverProcess(QARN_NETPLAY_HOST_DRIVER, {id, secret}, "{\"signed\"") {}
    void run(const std::string& line) {
        if (!cmd(line)) ADD_FAILURE() << "driver gone";
    }
};

std::string field(const std::string& line, const std::string& key) {
    size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return "";
    at += key.size() + 3;
    if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
    if (line[at] == '[') return line.substr(at, line.find(']', at) - at + 1);
    return line.substr(at, line.find_first_of(",}", at) - at);
}

TEST(NetplayHostPeers, RealStartGivesAgreeingRecords) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv(R"({"known":{"p-1":"s1","p-2":"s2"}})");
    ASSERT_NE(srv.port, 0);
    Glue host("p-1", "s1"), guest("p-2", "s2");
    for (Glue* g : {&host, &guest}) {
        g->run("url " + srv.url());
        ASSERT_NE(g->wait_for({"\"signed\":2"}, 10000), "") << g->last;
        g->run("connect");
        ASSERT_NE(g->wait_for({"\"connected\":1"}), "") << g->last;
    }
    host.run("create Room 2");
    std::string created = host.wait_for({"\"in_lobby\":1", "\"host\":1"});
    ASSERT_NE(created, "") << host.last;
    const std::string lobby = field(created, "lobby_id");
    guest.run("join " + lobby + " 0.0.0.0:7101");
    ASSERT_NE(guest.wait_for({"\"in_lobby\":1", "\"host\":0"}), "") << guest.last;
    ASSERT_NE(host.wait_for({"\"members\":2", "\"all_ready\":1"}), "") << host.last;
    host.run("start");
    ASSERT_NE(host.wait_for({"\"cmd\":\"start\",\"result\":0"}), "");
    ASSERT_NE(host.wait_for({"\"pending\":1"}), "") << host.last;
    ASSERT_NE(guest.wait_for({"\"pending\":1"}), "") << guest.last;
    host.run("launch");
    guest.run("launch");
    const std::string h = host.wait_for({"\"launch\":1"}), g = guest.wait_for({"\"launch\":1"});
    ASSERT_NE(h, "");
    ASSERT_NE(g, "");
    for (const char* k : {"valid", "session_id", "seats", "slots", "mask", "delay", "prediction", "rollback", "relay",
                          "variant", "table", "input_player"})
        EXPECT_EQ(field(h, k), field(g, k)) << k << "\n" << h << "\n" << g;
    EXPECT_EQ(field(h, "valid"), "1");
    EXPECT_EQ(field(h, "local_slot"), "0");
    EXPECT_EQ(field(g, "local_slot"), "1");
    EXPECT_EQ(field(h, "seats"), "2");
    EXPECT_EQ(field(h, "mask"), "3");
    EXPECT_EQ(field(h, "table"), "[0,1,-1,-1,-1,-1,-1,-1]");
    EXPECT_EQ(field(h, "delay"), "6");
    EXPECT_EQ(field(h, "input_player"), "3");
    EXPECT_EQ(field(h, "bind"), "0.0.0.0:7777");
    EXPECT_EQ(field(h, "peer"), "127.0.0.1:7101");
    EXPECT_EQ(field(g, "bind"), "0.0.0.0:7101");
    EXPECT_EQ(field(g, "peer"), "127.0.0.1:7777");
    // The start frame carried the host's caps with the game's codec member.
    auto starts = srv.ops("start", 0);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_NE(starts[0].find("\"test_codec\":1"), std::string::npos) << starts[0];
}

}  // namespace
