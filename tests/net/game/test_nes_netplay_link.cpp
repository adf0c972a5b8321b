// Two netplay processes on loopback: a host and a guest each start their
// session from the environment and link within 2 s; the guest's shut-down
// (BYE) or its death (silence for 1.5 s, not less) sends the host back to
// the lobby with "peer_disconnected", and a second return request keeps
// the first reason. Each pair runs in a fresh loopback-only namespace.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/core/qnet_platform.h"
#include "net/game/nes_netplay.h"
#include "net/game/nes_netplay_identity.h"
#include "tests/net/game/netplay_child.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

const char *const HOST_BIND = "127.0.0.1:7777";

void say(const char *key, long long value) {
    std::printf("%s=%lld\n", key, value);
    std::fflush(stdout);
}

// Starts from the environment and polls until the session runs (5 s at most).
int start_and_link() {
    nes_netplay_config c;
    nes_netplay_config_defaults(&c);
    nes_netplay_config_apply_env(&c);
    const int result = nes_netplay_start(&c);
    say("start", result);
    if (result != 0) return 1;
    const int64_t t0 = rbe_mono_ms();
    while (!nes_netplay_is_running() && rbe_mono_ms() - t0 < 5000) {
        nes_netplay_poll_admit();
        usleep(2000);
    }
    say("running_ms", nes_netplay_is_running() ? rbe_mono_ms() - t0 : -1);
    return 0;
}

int host_body() {
    setenv("NES_NETPLAY", "1", 1);
    setenv("NES_NET_TRANSPORT", "lan", 1);
    setenv("NES_NET_BIND", HOST_BIND, 1);
    if (start_and_link() != 0) return 1;
    const int64_t t0 = rbe_mono_ms();
    int admitted = 0;
    while (!nes_netplay_return_to_lobby_requested(nullptr) && rbe_mono_ms() - t0 < 15000) {
        admitted += nes_netplay_poll_admit();
        usleep(2000);
    }
    say("gone_at", rbe_mono_ms());
    say("admitted", admitted);
    // The next polls keep saying so.
    nes_netplay_poll_admit();
    nes_netplay_request_return_to_lobby("match_ended");
    const char *reason = "";
    nes_netplay_return_to_lobby_requested(&reason);
    std::printf("reason=%s\ntag=%s\n", reason, nes_netplay_last_error());
    nes_netplay_shutdown();
    std::printf("tag_after_shutdown=%s\nversion=%s\n", nes_netplay_last_error(),
                nes_netplay_identity_game_version());
    return 0;
}

// The guest: links, then either says BYE after bye_after_ms or polls until
// it is killed.
int guest_body(int bye_after_ms) {
    setenv("NES_NETPLAY", "1", 1);
    setenv("NES_NET_TRANSPORT", "lan", 1);
    setenv("NES_NET_SLOT", "1", 1);
    setenv("NES_NET_BIND", "127.0.0.1:7778", 1);
    setenv("NES_NET_PEER", HOST_BIND, 1);
    if (start_and_link() != 0) return 1;
    const int64_t t0 = rbe_mono_ms();
    while (bye_after_ms < 0 || rbe_mono_ms() - t0 < bye_after_ms) {
        nes_netplay_poll_admit();
        usleep(2000);
    }
    say("bye_at", rbe_mono_ms());
    nes_netplay_shutdown();
    return 0;
}

// Waits up to ms for "key=" in a child's stdout file.
bool wait_for(const std::string &path, const std::string &key, int ms) {
    for (int waited = 0; waited < ms; waited += 5) {
        if (slurp(path).find(key + "=") != std::string::npos) return true;
        usleep(5000);
    }
    return false;
}

struct Pair {
    ScratchDir dir{"netplay-link"};
    pid_t host = -1, guest = -1;
    ChildExit host_exit, guest_exit;
    std::map<std::string, std::string> host_values, guest_values;
    std::string host_err, guest_err;

    void finish(int seconds) {
        host_exit = child_wait(host, seconds);
        guest_exit = child_wait(guest, seconds);
        host_values = netplay_child_values(slurp(dir / "host.out"));
        guest_values = netplay_child_values(slurp(dir / "guest.out"));
        host_err = slurp(dir / "host.err");
        guest_err = slurp(dir / "guest.err");
    }
};

void expect_linked(const Pair &p) {
    EXPECT_EQ(p.host_values.at("start"), "0");
    EXPECT_EQ(p.guest_values.at("start"), "0");
    const long long host_ms = std::stoll(p.host_values.at("running_ms"));
    const long long guest_ms = std::stoll(p.guest_values.at("running_ms"));
    EXPECT_GE(host_ms, 0);
    EXPECT_LT(host_ms, 2000);
    EXPECT_GE(guest_ms, 0);
    EXPECT_LT(guest_ms, 2000);
    const std::string version = p.host_values.at("version");
    EXPECT_NE(p.host_err.find("nes_netplay: started transport=lan slot=0 slots=2 spectator=0 session=1 delay=2 "
                              "prediction=0 mode=rollback bind=127.0.0.1:7777 peer=(hub) identity=" +
                              version + " rom= session_config=\"nes-session/1;\"\n"),
              std::string::npos)
        << p.host_err;
    EXPECT_NE(p.guest_err.find("nes_netplay: started transport=lan slot=1 slots=2 spectator=0 session=1 delay=2 "
                               "prediction=0 mode=rollback bind=127.0.0.1:7778 peer=127.0.0.1:7777 identity=" +
                               version + " rom= session_config=\"\"\n"),
              std::string::npos)
        << p.guest_err;
    EXPECT_EQ(p.host_values.at("reason"), "peer_disconnected");
    EXPECT_EQ(p.host_values.at("tag"), "peer_disconnected");
    EXPECT_EQ(p.host_values.at("tag_after_shutdown"), "peer_disconnected");
    EXPECT_EQ(p.host_values.at("admitted"), "0");  // no rollback driver runs before the boot barrier
}

}  // namespace

TEST(NetplayLink, GuestSaysBye) {
    QNET_TEST_NETNS_OR_SKIP();
    Pair p;
    p.host = start_function(host_body, p.dir / "host.out", p.dir / "host.err");
    p.guest = start_function([] { return guest_body(300); }, p.dir / "guest.out", p.dir / "guest.err");
    p.finish(30);
    ASSERT_EQ(p.host_exit.code, 0) << slurp(p.dir / "host.out") << p.host_err;
    ASSERT_EQ(p.guest_exit.code, 0) << slurp(p.dir / "guest.out") << p.guest_err;
    expect_linked(p);
    EXPECT_NE(p.host_err.find("nes_netplay: peer gone (BYE; packets_rx="), std::string::npos) << p.host_err;
    EXPECT_EQ(p.host_err.find("silent"), std::string::npos) << p.host_err;
    // The host noticed the BYE at once, not after the silence limit.
    const long long after_bye = std::stoll(p.host_values.at("gone_at")) - std::stoll(p.guest_values.at("bye_at"));
    EXPECT_LT(after_bye, 1000);
}

TEST(NetplayLink, KilledGuestFallsSilent) {
    QNET_TEST_NETNS_OR_SKIP();
    Pair p;
    p.host = start_function(host_body, p.dir / "host.out", p.dir / "host.err");
    p.guest = start_function([] { return guest_body(-1); }, p.dir / "guest.out", p.dir / "guest.err");
    // Both linked (a loaded machine, or the sanitizers, take a while to get there).
    ASSERT_TRUE(wait_for(p.dir / "guest.out", "running_ms", 30000));
    ASSERT_TRUE(wait_for(p.dir / "host.out", "running_ms", 30000));
    usleep(700 * 1000);  // linked and idle: no silence is noticed while the guest lives
    EXPECT_EQ(slurp(p.dir / "host.out").find("gone_at="), std::string::npos);
    const int64_t killed_at = rbe_mono_ms();
    kill(p.guest, SIGKILL);
    p.finish(30);
    ASSERT_EQ(p.host_exit.code, 0) << slurp(p.dir / "host.out") << p.host_err;
    p.guest_values["bye_at"] = "0";
    expect_linked(p);
    EXPECT_NE(p.host_err.find("nes_netplay: peer gone (silent 1.5 s; packets_rx="), std::string::npos) << p.host_err;
    const long long after_kill = std::stoll(p.host_values.at("gone_at")) - killed_at;
    EXPECT_GE(after_kill, 1450);  // the last packet may have left a few ms before the kill
    EXPECT_LT(after_kill, 3000);
}
