// Three processes: the test lobby server and two glue drivers (host and
// guest, one glue per process), in this test's fresh network namespace. A
// real create, join, ready and start; both launch records come from the
// server's frames and must agree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/mods/runtime/runtime_test_util.h"
#include "tests/mods/runtime/zip_test_util.h"
#include "tests/net/services/driver_process.h"
#include "tests/net/services/lobby_test_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

struct Glue : DriverProcess {
    Glue(const char* id, const char* secret, const std::vector<std::string>& catalog = {})
        : DriverProcess(QARN_NETPLAY_HOST_DRIVER, with(id, secret, catalog), "{\"signed\"") {}
    static std::vector<std::string> with(const char* id, const char* secret, std::vector<std::string> catalog) {
        catalog.insert(catalog.begin(), {id, secret});
        return catalog;
    }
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

// The guest's road: the host's catalog has a package the guest lacks; the
// guest joins, sees it missing, downloads it from the host over the test
// link (the blocks the host's link was given are fed to the guest's), the
// real runtime installs and adopts it, the guest is ready and the start
// gives both records.
TEST(NetplayHostPeers, GuestRoadThroughTheRealModRuntime) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv(R"({"known":{"p-1":"s1","p-2":"s2"}})");
    ASSERT_NE(srv.port, 0);
    srv.config(R"({"join_lacking":true})");
    rttest::OnDisk host_disk, guest_disk;
    const std::filesystem::path folder = host_disk.place(
        host_disk.manifest("pkg", "1.0", rttest::feature("a", "default_enabled = true\n")));
    ziptest::write_file(folder / "data" / "x.bin", std::string("\0\1\2\3 payload", 12));
    ASSERT_EQ(host_disk.crc, guest_disk.crc);
    Glue host("p-1", "s1", {host_disk.root.string(), host_disk.crc, host_disk.image.string()});
    Glue guest("p-2", "s2", {guest_disk.root.string(), guest_disk.crc, guest_disk.image.string()});
    for (Glue* g : {&host, &guest}) {
        g->run("url " + srv.url());
        ASSERT_NE(g->wait_for({"\"signed\":2"}, 10000), "") << g->last;
        g->run("connect");
        ASSERT_NE(g->wait_for({"\"connected\":1"}), "") << g->last;
    }
    host.run("create Room 2");
    std::string created = host.wait_for({"\"in_lobby\":1", "\"host\":1"});
    ASSERT_NE(created, "") << host.last;
    guest.run("join " + field(created, "lobby_id") + " 0.0.0.0:7101");
    ASSERT_NE(guest.wait_for({"\"in_lobby\":1"}), "") << guest.last;

    // Missing package shown.
    guest.run("mods");
    std::string rows = guest.wait_for({"\"mods\":"});
    EXPECT_NE(rows.find("\"mods\":1,\"missing\":1,\"can_download\":1"), std::string::npos) << rows;
    EXPECT_NE(rows.find("{\"id\":\"pkg\",\"installed\":0,\"status\":\"not installed\"}"), std::string::npos) << rows;

    // Downloaded: the host's link carries the package, fed to the guest's.
    host.run("link 3");
    guest.run("link 3");
    guest.run("download_all");
    ASSERT_NE(guest.wait_for({"\"cmd\":\"download_all\",\"result\":0"}), "");
    std::vector<std::string> blocks;
    for (int tries = 0; tries < 100 && blocks.size() < 2; ++tries) {
        host.run("queued");
        for (;;) {
            std::string l = host.wait_for({"\"block\":"}, 50);
            if (l.empty()) break;
            blocks.push_back(field(l, "block"));
        }
    }
    ASSERT_EQ(blocks.size(), 2u) << "the description and the package";
    for (const std::string& b : blocks) guest.run("feed " + b);

    // Adopted and ready: the guest's row turns installed.
    bool installed = false;
    for (int tries = 0; tries < 100 && !installed; ++tries) {
        guest.run("mods");
        installed = guest.wait_for({"\"mods\":"}).find("\"missing\":0") != std::string::npos;
    }
    ASSERT_TRUE(installed) << guest.last;
    ASSERT_NE(guest.wait_for({"\"cmd\":\"mods\""}), "");
    guest.run("mods");
    rows = guest.wait_for({"\"mods\":"});
    EXPECT_NE(rows.find("{\"id\":\"pkg\",\"installed\":1,\"status\":\"\"}"), std::string::npos) << rows;
    auto all_ready = [&] {
        const std::string has = "\"members\":2,\"all_ready\":1";
        return host.last.find(has) != std::string::npos || host.wait_for({has}, 8000) != "";
    };
    ASSERT_TRUE(all_ready()) << host.last;


    // Started: both records filled.
    // The host's start is refused until the guest's new offer reached it.
    bool started = false;
    for (int tries = 0; tries < 50 && !started; ++tries) {
        host.run("start");
        started = host.wait_for({"\"cmd\":\"start\""}).find("\"result\":0") != std::string::npos;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(started) << host.last;
    ASSERT_NE(host.wait_for({"\"pending\":1"}), "") << host.last;
    ASSERT_NE(guest.wait_for({"\"pending\":1"}), "") << guest.last;
    host.run("launch");
    guest.run("launch");
    const std::string h = host.wait_for({"\"launch\":1"}), g = guest.wait_for({"\"launch\":1"});
    ASSERT_NE(h, "");
    ASSERT_NE(g, "") << guest.last;
    EXPECT_EQ(field(h, "valid"), "1");
    EXPECT_EQ(field(h, "session_id"), field(g, "session_id"));
    EXPECT_EQ(field(g, "local_slot"), "1");
    EXPECT_TRUE(std::filesystem::exists(guest_disk.root / "packages" / "pkg" / "1.0"));
}

}  // namespace

// The glue's unattended lobby test in two processes: both find each other
// through the server and end with the launch line and a launch record.
TEST(NetplayHostPeers, AutoLaunchHostAndGuest) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv(R"({"known":{"p-1":"s1","p-2":"s2"}})");
    ASSERT_NE(srv.port, 0);
    Glue host("p-1", "s1"), guest("p-2", "s2");
    for (Glue* g : {&host, &guest}) g->run("url " + srv.url());
    host.run("auto host SelfRoom");
    guest.run("auto guest SelfRoom");
    const std::string hl = host.wait_for({"[netplay selftest] role=host stage=launch slot=0"}, 20000);
    const std::string gl = guest.wait_for({"[netplay selftest] role=guest stage=launch slot=1"}, 20000);
    ASSERT_NE(hl, "") << host.last;
    ASSERT_NE(gl, "") << guest.last;
    EXPECT_NE(hl.find(" bind=0.0.0.0:7777 peer="), std::string::npos) << hl;
    const std::string h = host.wait_for({"\"launch\":1"}), g = guest.wait_for({"\"launch\":1"});
    EXPECT_EQ(field(h, "session_id"), field(g, "session_id"));
    EXPECT_NE(host.wait_for({"\"cmd\":\"auto\",\"result\":0"}), "");
    EXPECT_NE(guest.wait_for({"\"cmd\":\"auto\",\"result\":0"}), "");
    // Either driver may have connected first.
    auto creates = srv.ops("create", 0);
    for (const std::string& c : srv.ops("create", 1)) creates.push_back(c);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_NE(creates[0].find("\"name\":\"SelfRoom\""), std::string::npos) << creates[0];
}

// The room screen's connection sentence, live: the host carries the match
// at the endpoint it advertises, the guest's probe reaches it directly.
TEST(NetplayHostPeers, StatusSentencesOfACarryingHostAndADirectGuest) {
    QNET_TEST_NETNS_OR_SKIP();
    WsServer srv(R"({"known":{"p-1":"s1","p-2":"s2"}})");
    ASSERT_NE(srv.port, 0);
    setenv("QNET_HOST_RELAY_ENDPOINT", "127.0.0.1:7777", 1);
    Glue host("p-1", "s1");
    unsetenv("QNET_HOST_RELAY_ENDPOINT");
    Glue guest("p-2", "s2");
    for (Glue* g : {&host, &guest}) {
        g->run("url " + srv.url());
        ASSERT_NE(g->wait_for({"\"signed\":2"}, 10000), "") << g->last;
        g->run("connect");
        ASSERT_NE(g->wait_for({"\"connected\":1"}), "") << g->last;
    }
    host.run("create Room 2");
    std::string created = host.wait_for({"\"in_lobby\":1", "\"host\":1"});
    ASSERT_NE(created, "") << host.last;
    guest.run("join " + field(created, "lobby_id") + " 0.0.0.0:7101");
    ASSERT_NE(guest.wait_for({"\"in_lobby\":1"}), "") << guest.last;
    // Polls a driver's sentence until it holds `want`; the last one seen.
    auto sentence = [](Glue& g, const std::string& want) {
        std::string text;
        for (int i = 0; i < 100; ++i) {
            g.run("status");
            text = field(g.wait_for({"\"status\":"}), "text");
            if (text == want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return text;
    };
    EXPECT_EQ(sentence(guest, "The host carries the match; you reach it directly (127.0.0.1:7777)."),
              "The host carries the match; you reach it directly (127.0.0.1:7777).");
    EXPECT_EQ(sentence(host, "You carry the match at 127.0.0.1:7777 (env). Guests who can reach you: 1 of 1."),
              "You carry the match at 127.0.0.1:7777 (env). Guests who can reach you: 1 of 1.");
}

namespace {

// Runs a command (through the shell) in this process's namespace.
bool sh(const std::string& cmd) {
    const int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
    return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

// A glue driver in the namespace `ns` (a /proc path); its lobby file's
// folder comes from NETPLAY_HOST_DRIVER_LAN_FOLDER as set when it starts.
struct LanGlueDriver : DriverProcess {
    LanGlueDriver(const std::string& ns, const char* id)
        : DriverProcess("/usr/bin/nsenter", {"--net=" + ns, QARN_NETPLAY_HOST_DRIVER, id, "s"}, "{\"signed\"") {}
};

}  // namespace

// Two glue drivers in two namespaces joined by a veth pair (192.168.77.1
// with the host, 192.168.77.2 with the guest): the guest hears the host's
// broadcast, lists the room at its private address, joins it by Direct IP
// over the link, and no longer lists it once the match started.
TEST(NetplayHostPeers, LanBeaconListsJoinsAndStopsOnceStarted) {
    QNET_TEST_NETNS_OR_SKIP();
    const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(home, 0);
    ASSERT_EQ(unshare(CLONE_NEWNET), 0);
    const int other = open("/proc/thread-self/ns/net", O_RDONLY);  // kept open for nsenter and ip
    ASSERT_GE(other, 0);
    ASSERT_EQ(setns(home, CLONE_NEWNET), 0);
    close(home);
    const std::string self = "/proc/" + std::to_string(getpid()) + "/fd/";
    const int mine = open("/proc/thread-self/ns/net", O_RDONLY);
    ASSERT_GE(mine, 0);
    const std::string here = self + std::to_string(mine);
    const std::string there = self + std::to_string(other);
    const bool linked = sh("ip link add va type veth peer name vb netns " + there) &&
                        sh("ip addr add 192.168.77.1/24 dev va") && sh("ip link set va up") &&
                        sh("ip route add default dev va") && sh("nsenter --net=" + there + " ip link set lo up") &&
                        sh("nsenter --net=" + there + " ip addr add 192.168.77.2/24 dev vb") &&
                        sh("nsenter --net=" + there + " ip link set vb up");
    if (!linked) GTEST_SKIP() << "cannot link two namespaces (ip, nsenter); the broadcast is not run";
    ScratchDir host_dir("lan-beacon-host"), guest_dir("lan-beacon-guest");
    setenv("NETPLAY_HOST_DRIVER_LAN_FOLDER", host_dir.path.c_str(), 1);
    LanGlueDriver host(here, "p-1");
    setenv("NETPLAY_HOST_DRIVER_LAN_FOLDER", guest_dir.path.c_str(), 1);
    LanGlueDriver guest(there, "p-2");
    unsetenv("NETPLAY_HOST_DRIVER_LAN_FOLDER");

    host.cmd("lan Den 0.0.0.0:7777");
    ASSERT_NE(host.wait_for({"\"in_lobby\":1", "\"host\":1"}), "") << host.last;
    // The guest lists the announced room (its own folder has no lobby file).
    std::string listed;
    for (int i = 0; i < 40 && listed.empty(); ++i) {
        guest.cmd("list");
        listed = guest.wait_for({"\"id\":\"lan:192.168.77.1:7777\",\"name\":\"LAN - Den\",\"players\":1"}, 100);
    }
    ASSERT_NE(listed, "") << "the room was never listed";
    guest.cmd("join lan:192.168.77.1:7777");
    ASSERT_NE(guest.wait_for({"\"in_lobby\":1", "\"host\":0", "\"members\":2"}), "") << guest.last;
    ASSERT_NE(host.wait_for({"\"members\":2", "\"all_ready\":1"}), "") << host.last;
    host.cmd("start");
    ASSERT_NE(host.wait_for({"\"pending\":1"}), "") << host.last;
    ASSERT_NE(guest.wait_for({"\"pending\":1"}), "") << guest.last;
    // Started: the announcements stop and the row goes once it is stale.
    std::string gone;
    for (int i = 0; i < 80 && gone.empty(); ++i) {
        guest.cmd("list");
        gone = guest.wait_for({"{\"rows\":[]}"}, 100);
    }
    EXPECT_NE(gone, "") << "still listed after the start";
    close(other);
    close(mine);
}

// The LAN-room variant with three glue drivers (lan_room_seats 3) in this
// test's namespace: a four-seat request makes three seats, the first guest
// finds the room in the registry file it shares with the host, the second
// joins by a "lan:" id, and the three launch records share one session.
TEST(NetplayHostPeers, LanRoomVariantThreeSeatsOneSession) {
    QNET_TEST_NETNS_OR_SKIP();
    ScratchDir shared("lan-room-shared"), own("lan-room-own");
    setenv("NETPLAY_HOST_DRIVER_LAN_SEATS", "3", 1);
    setenv("NETPLAY_HOST_DRIVER_LAN_FOLDER", shared.path.c_str(), 1);
    Glue host("p-1", "s1"), first("p-2", "s2");
    setenv("NETPLAY_HOST_DRIVER_LAN_FOLDER", own.path.c_str(), 1);
    Glue second("p-3", "s3");
    unsetenv("NETPLAY_HOST_DRIVER_LAN_FOLDER");
    unsetenv("NETPLAY_HOST_DRIVER_LAN_SEATS");

    host.run("lan Den 127.0.0.1:7790 4");
    ASSERT_NE(host.wait_for({"\"in_lobby\":1", "\"host\":1", "\"members\":1"}, 15000), "") << host.last;
    first.run("list");
    ASSERT_NE(first.wait_for({"\"id\":\"lr4:127.0.0.1:7790\",\"name\":\"LAN - Den\",\"players\":1"}), "");
    first.run("join lr4:127.0.0.1:7790");
    second.run("join lan:127.0.0.1:7790");
    for (Glue* g : {&host, &first, &second}) ASSERT_NE(g->wait_for({"\"members\":3"}, 15000), "") << g->last;
    EXPECT_NE(slurp(shared / "netplay_lan_lobby.txt").find("\n3 3 0\n"), std::string::npos);
    for (Glue* g : {&host, &first, &second}) g->run("ready 1");
    ASSERT_NE(host.wait_for({"\"all_ready\":1"}, 15000), "") << host.last;
    host.run("start");
    ASSERT_NE(host.wait_for({"\"cmd\":\"start\",\"result\":0"}), "");
    std::vector<std::string> records;
    for (Glue* g : {&host, &first, &second}) {
        ASSERT_NE(g->wait_for({"\"pending\":1"}, 15000), "") << g->last;
        g->run("launch");
        records.push_back(g->wait_for({"\"launch\":1"}));
        ASSERT_NE(records.back(), "");
    }
    std::vector<std::string> slots;
    for (const std::string& r : records) {
        EXPECT_EQ(field(r, "session_id"), field(records[0], "session_id")) << r;
        EXPECT_EQ(field(r, "seats"), "3") << r;
        EXPECT_EQ(field(r, "slots"), "3") << r;
        slots.push_back(field(r, "local_slot"));
    }
    std::sort(slots.begin(), slots.end());  // the guests' seats follow their join order
    EXPECT_EQ(slots, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(field(records[0], "local_slot"), "0") << "the host's seat";
    EXPECT_NE(field(records[0], "session_id"), "0");
    EXPECT_EQ(field(records[0], "bind"), "0.0.0.0:7790");
    EXPECT_EQ(field(records[2], "peer"), "127.0.0.1:7790");
    EXPECT_FALSE(std::filesystem::exists(shared / "netplay_lan_lobby.txt")) << "removed at launch";
}
