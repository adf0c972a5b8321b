// The ICE operations of a build without an ICE agent: one table of their
// constant answers, a refused blob freed by the call (ASan checks it), and
// the host hub that keeps what it is given but never completes a peer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/services/qnet_ice.h"

namespace {

TEST(IceInert, ConstantAnswers) {
    qnet_ice_xfer* link = reinterpret_cast<qnet_ice_xfer*>(0x1);
    qnet_ice_servers sv{};
    EXPECT_EQ(qnet_ice_xfer_open(&link, &sv, nullptr, nullptr), -1);
    EXPECT_EQ(link, nullptr);
    qnet_ice_rtt* probe = reinterpret_cast<qnet_ice_rtt*>(0x1);
    EXPECT_EQ(qnet_ice_rtt_open(&probe, &sv, nullptr, nullptr), -1);
    EXPECT_EQ(probe, nullptr);
    char path[8] = "x";
    qnet_ice_xfer_path(link, path, sizeof path);
    EXPECT_STREQ(path, "none");
    std::strcpy(path, "x");
    qnet_ice_rtt_selected_path(probe, path, sizeof path);
    EXPECT_STREQ(path, "none");
    struct Row {
        const char* what;
        int got, want;
    } rows[] = {
        {"xfer_state", qnet_ice_xfer_state(link), 0},
        {"xfer_send_idle", qnet_ice_xfer_send_idle(link), 1},
        {"xfer_progress", qnet_ice_xfer_progress(link), -1},
        {"xfer_failed", qnet_ice_xfer_failed(link), 0},
        {"rtt_state", qnet_ice_rtt_state(probe), 0},
        {"rtt_ms", qnet_ice_rtt_ms(probe), -1},
        {"rtt_samples", qnet_ice_rtt_samples(probe), 0},
        {"host_ice_available", qnet_host_ice_available(), 0},
        {"sig_is_ours 130", qnet_host_ice_sig_is_ours(130), 0},
        {"sig_is_ours 131", qnet_host_ice_sig_is_ours(131), 1},
        {"sig_is_ours 136", qnet_host_ice_sig_is_ours(136), 1},
        {"sig_is_ours 137", qnet_host_ice_sig_is_ours(137), 0},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
    void* blob = std::malloc(64);
    EXPECT_EQ(qnet_ice_xfer_queue_blob(link, blob, 64), -1);  // freed: ASan reports a leak otherwise
    void* got = reinterpret_cast<void*>(0x1);
    uint32_t len = 9;
    EXPECT_EQ(qnet_ice_xfer_take_blob(link, &got, &len), 0);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(len, 0u);
    const char* names[] = {"idle", "gathering", "connecting", "connected", "completed", "failed", "unknown", "unknown"};
    int states[] = {0, 1, 2, 3, 4, 5, 6, -1};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(qnet_ice_state_name(states[i]), names[i]);
}

TEST(IceInert, HostHubKeepsItsInputsAndNeverCompletes) {
    qnet_host_ice* hub = qnet_host_ice_create();
    ASSERT_NE(hub, nullptr);
    qnet_host_ice_config cfg{};
    cfg.host = 1;
    cfg.wanted = 1;
    cfg.peer_count = 1;
    std::strcpy(cfg.peers[0].player_id, "g1");
    cfg.peers[0].seat = 1;
    std::strcpy(cfg.stun_host, "stun.test.invalid");
    cfg.stun_port = 3478;
    qnet_host_ice_update(hub, &cfg);
    qnet_host_ice_status_info st;
    qnet_host_ice_status(hub, &st);
    EXPECT_EQ(st.role, 1);
    EXPECT_EQ(st.peer_count, 1);
    EXPECT_EQ(qnet_host_ice_peer_completed(hub, "g1"), 0);
    EXPECT_EQ(qnet_host_ice_take_completed(hub, "g1"), nullptr);
    EXPECT_EQ(qnet_host_ice_peer_rtt_ms(hub, 1), -1);
    EXPECT_EQ(qnet_host_ice_held_count(hub, "g1"), 0);
    cfg.wanted = 0;
    qnet_host_ice_update(hub, &cfg);
    qnet_host_ice_status(hub, &st);
    EXPECT_EQ(st.role, 0);
    EXPECT_EQ(st.peer_count, 0);
    qnet_host_ice_destroy(&hub);
    EXPECT_EQ(hub, nullptr);
    qnet_host_ice_destroy(&hub);  // twice: nothing
}

// The hub's local bind: the configured one, else QNET_HOST_ICE_BIND's, cut
// at 63 characters; the senders are taken with it.
TEST(IceInert, HostHubBindFromTheConfigurationOrTheVariable) {
    const std::string long_bind(80, '9');
    const struct {
        const char* configured;
        const char* variable;  // nullptr: unset
        std::string want;
    } cases[] = {
        {"", nullptr, ""},
        {"127.0.0.1:9000", nullptr, "127.0.0.1:9000"},
        {"", "0.0.0.0:5000", "0.0.0.0:5000"},
        {"127.0.0.1:9000", "0.0.0.0:5000", "127.0.0.1:9000"},
        {"", long_bind.c_str(), long_bind.substr(0, 63)},
    };
    for (const auto& k : cases) {
        if (k.variable)
            setenv("QNET_HOST_ICE_BIND", k.variable, 1);
        else
            unsetenv("QNET_HOST_ICE_BIND");
        qnet_host_ice* hub = qnet_host_ice_create();
        ASSERT_NE(hub, nullptr);
        qnet_host_ice_config cfg{};
        cfg.wanted = 1;
        cfg.peer_count = 1;
        std::strcpy(cfg.peers[0].player_id, "h1");
        std::snprintf(cfg.bind, sizeof cfg.bind, "%s", k.configured);
        cfg.send_signal = [](const char*, int, int, const char*) { return 0; };
        cfg.send_json = [](const char*) { return 0; };
        qnet_host_ice_update(hub, &cfg);
        EXPECT_EQ(hub->bind, k.want) << k.configured << " / " << (k.variable ? k.variable : "(unset)");
        EXPECT_EQ(hub->send_signal, cfg.send_signal);
        EXPECT_EQ(hub->send_json, cfg.send_json);
        EXPECT_EQ(hub->path_reports, 1u) << "a guest reports the path through the copied sender";
        qnet_host_ice_destroy(&hub);
    }
    unsetenv("QNET_HOST_ICE_BIND");
}

}  // namespace
