// Three processes: the test lobby server and two peer drivers (host and
// guest), each member its own process as the client is one per process,
// all in this test's fresh network namespace.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/net/services/lobby_test_util.h"

namespace {

// One peer driver with its stdin and stdout as pipes.
struct Peer {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string buf, last;  // unread output; the last summary line

    Peer() {
        int i[2], o[2];
        if (pipe(i) != 0 || pipe(o) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, i[0], 0);
        posix_spawn_file_actions_adddup2(&fa, o[1], 1);
        posix_spawn_file_actions_addclose(&fa, i[1]);
        posix_spawn_file_actions_addclose(&fa, o[0]);
        char* argv[] = {const_cast<char*>(QNET_LOBBY_PEER_DRIVER), nullptr};
        if (posix_spawn(&pid, QNET_LOBBY_PEER_DRIVER, &fa, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(i[0]);
        close(o[1]);
        in = i[1];
        out = o[0];
    }
    ~Peer() {
        cmd("quit");
        if (in >= 0) close(in);
        if (pid > 0) waitpid(pid, nullptr, 0);
        if (out >= 0) close(out);
    }
    void cmd(const std::string& line) {
        std::string l = line + "\n";
        if (in >= 0 && write(in, l.data(), l.size()) != (ssize_t)l.size()) ADD_FAILURE() << "driver gone";
    }
    // Reads lines until one contains every part (searching summaries and
    // command results); that line, or "" after ms.
    std::string wait_for(std::initializer_list<std::string> parts, int ms = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t nl;
            while ((nl = buf.find('\n')) != std::string::npos) {
                std::string line = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                if (line.rfind("{\"player_id\"", 0) == 0) last = line;
                bool all = true;
                for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
                if (all) return line;
            }
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                           .count();
            if (left <= 0) return "";
            pollfd p = {out, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) return "";
            char tmp[4096];
            ssize_t n = read(out, tmp, sizeof tmp);
            if (n <= 0) return "";
            buf.append(tmp, (size_t)n);
        }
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
    host.cmd("port 7777");
    ASSERT_NE(host.wait_for({"\"cmd\":\"port\",\"result\":0"}), "");  // held by the host's game socket
    host.cmd("start");
    ASSERT_NE(host.wait_for({"\"pending\":1"}), "");
    host.cmd("port 7777");
    EXPECT_NE(host.wait_for({"\"cmd\":\"port\",\"result\":1"}), "");  // the launch released it
}

}  // namespace
