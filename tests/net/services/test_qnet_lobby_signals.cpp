// Signals between lobby members without a server: round trips toward the
// host, the inbox, spectator and hub checks, the transfer link's hold, the
// mod request and the host's refusals, and the server ping's smoothing.
// Messages go straight to the handler; replies are read from the send queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/core/qnet_platform.h"
#include "net/services/qnet_ice.h"
#include "net/services/qnet_lobby_internal.h"
#include "net/services/qnet_lobby_ops.h"
#include "tests/net/services/lobby_script_link.h"

namespace {

std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (int i = 0; i < qnet_lobby_test_queued_count(); ++i) out.push_back(qnet_lobby_test_queued(i));
    qnet_lobby_test_clear_queued();
    return out;
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::string sig(const std::string& from, int type, const std::string& text, int flag = 0) {
    return "{\"op\":\"signal\",\"from_player_id\":\"" + from + "\",\"type\":" + std::to_string(type) +
           ",\"flag\":" + std::to_string(flag) + ",\"text\":\"" + text + "\"}";
}

const char* kRoomSeats =
    "\"slots\":[{\"slot\":0,\"player_id\":\"h\",\"display_name\":\"Host\"},"
    "{\"slot\":1,\"player_id\":\"me\",\"display_name\":\"Me\"},"
    "{\"slot\":9,\"player_id\":\"odd\",\"display_name\":\"Odd\"}],"
    "\"spectators\":[{\"slot\":64,\"player_id\":\"sp\",\"display_name\":\"Spec\"}]";

struct Signals : ::testing::Test {
    void SetUp() override {
        qnet_lobby_set_display_name("Me");
        qnet_lobby_set_game_identity("Vorlen", "1.0");
        qnet_lobby_test_open("me");
        qnet_os_test_clock_enable(1000000);
    }
    void TearDown() override {
        qnet_lobby_mod_cancel();
        qnet_lobby_set_mod_transfer_hooks(nullptr, nullptr, nullptr, nullptr);
        qnet_ice_xfer_test_use(nullptr);
        qnet_lobby_disconnect();
        qnet_os_test_clock_disable();
    }
    static void msg(const std::string& m) { handle_server_json(m.c_str()); }
    static void as_guest(const std::string& extra = "") {
        msg(std::string("{\"op\":\"joined\",\"lobby_id\":\"L1\",\"host_player_id\":\"h\",\"slot\":1,") + kRoomSeats +
            extra + "}");
        sent();
    }
    static void as_host(const std::string& caps = "") {
        msg(std::string("{\"op\":\"created\",\"lobby_id\":\"L1\",\"host_player_id\":\"me\","
                        "\"slots\":[{\"slot\":0,\"player_id\":\"me\",\"display_name\":\"Me\"},"
                        "{\"slot\":1,\"player_id\":\"g\",\"display_name\":\"Guest\"}]") +
            caps + "}");
        sent();
    }
    static void advance_ms(uint64_t ms) { qnet_os_test_clock_advance_micros(ms * 1000); }
};

TEST_F(Signals, HostAnswersPingAndGuestMeasures) {
    as_host();
    msg(sig("g", 100, "12345"));
    std::vector<std::string> s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(has(s[0], "\"to_player_id\":\"\",\"type\":101,\"flag\":0,\"text\":\"12345\"")) << s[0];
    qnet_lobby_disconnect();

    qnet_lobby_test_open("me");
    as_guest();
    msg(sig("h", 100, "5"));  // a guest does not answer pings
    EXPECT_TRUE(sent().empty());
    uint64_t now = qnet_os_monotonic_ms();
    msg(sig("h", 101, std::to_string(now - 42)));
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(has(s[0], "\"type\":102,\"flag\":0,\"text\":\"42\"")) << s[0];
    EXPECT_EQ(qnet_lobby_member_latency_ms(0), 42);  // the host's row shows this peer's own time
    EXPECT_EQ(qnet_lobby_member_latency_ms(1), -1);  // own row

    msg(sig("h", 101, std::to_string(now + 5)));  // from the future: ignored
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(qnet_lobby_member_latency_ms(0), 42);
    msg(sig("h", 101, std::to_string(now - 70000)));
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(has(s[0], "\"type\":102,\"flag\":0,\"text\":\"60000\"")) << s[0];
    EXPECT_EQ(qnet_lobby_member_latency_ms(0), 60000);
}

TEST_F(Signals, MemberReportsFillTheirSeats) {
    as_host();
    msg(sig("g", 102, "77"));
    EXPECT_EQ(qnet_lobby_member_latency_ms(1), 77);
    msg(sig("g", 102, "60001"));
    msg(sig("g", 102, "-3"));
    msg(sig("g", 102, "x"));
    EXPECT_EQ(qnet_lobby_member_latency_ms(1), 77);
    msg(sig("nobody", 102, "5"));
    for (int seat = 0; seat < 8; ++seat) EXPECT_NE(qnet_lobby_member_latency_ms(seat), 5) << seat;
    qnet_lobby_disconnect();
    qnet_lobby_test_open("me");
    as_guest();
    msg(sig("odd", 102, "33"));  // seat 9: neither a player seat nor a spectator seat
    for (int seat : {0, 2, 3, 4, 5, 6, 7, 64, 65}) EXPECT_NE(qnet_lobby_member_latency_ms(seat), 33) << seat;
    msg(sig("sp", 102, "34"));
    EXPECT_EQ(qnet_lobby_member_latency_ms(64), 34);
}

TEST_F(Signals, InboxOrderAndOverflow) {
    as_guest();
    int t = 0, f = 0;
    char text[8];
    EXPECT_EQ(qnet_lobby_poll_signal(&t, &f, text, sizeof text), 0);
    for (int i = 0; i < 33; ++i) msg(sig("h", 200 + i, "n" + std::to_string(i), i));
    for (int i = 1; i < 33; ++i) {
        ASSERT_EQ(qnet_lobby_poll_signal(&t, &f, text, sizeof text), 1);
        EXPECT_EQ(t, 200 + i);
        EXPECT_EQ(f, i);
        EXPECT_EQ(std::string(text), "n" + std::to_string(i));
    }
    EXPECT_EQ(qnet_lobby_poll_signal(nullptr, nullptr, nullptr, 0), 0);
    msg(sig("h", 3, "a long candidate text"));
    ASSERT_EQ(qnet_lobby_poll_signal(nullptr, nullptr, text, 5), 1);
    EXPECT_STREQ(text, "a lo");
}

TEST_F(Signals, SpectatorsNegotiateWithNobody) {
    as_guest();
    testing::internal::CaptureStderr();
    msg(sig("sp", 2, "c"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "qnet_lobby: dropping ICE signal type=2 from a spectator \xE2\x80\x94 the gallery does not "
                         "negotiate with a player's agent"))
        << err;
    msg(sig("h", 7, "seven"));  // types outside 1..6 are the game's
    int t = 0;
    ASSERT_EQ(qnet_lobby_poll_signal(&t, nullptr, nullptr, 0), 1);
    EXPECT_EQ(t, 7);
    qnet_lobby_disconnect();

    qnet_lobby_test_open("sp");
    as_guest();
    testing::internal::CaptureStderr();
    msg(sig("h", 6, "c"));
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "qnet_lobby: dropping ICE signal type=6 \xE2\x80\x94 this build is spectating and "
                         "negotiates with nobody"))
        << err;
    EXPECT_EQ(qnet_lobby_poll_signal(&t, nullptr, nullptr, 0), 0);
}

TEST_F(Signals, HubSignalsOnlyFromSeatedPlayers) {
    as_guest();
    for (const char* who : {"sp", "nobody", ""}) {
        testing::internal::CaptureStderr();
        msg(sig(who, 131, "c"));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(has(err, std::string("qnet_lobby: host-ice signal from \"") + who +
                                 "\" refused (not a seated player)"))
            << who << ": " << err;
    }
    int t = 0;
    EXPECT_EQ(qnet_lobby_poll_signal(&t, nullptr, nullptr, 0), 0);
}

TEST(HostIce, PushRulesHoldAndPathReport) {
    qnet_os_test_clock_enable(5000);
    qnet_host_ice* hub = qnet_host_ice_create();
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(qnet_host_ice_push_signal(hub, "h", 0, 131, 1, "x"), -1);  // role 0
    std::vector<std::string> reports;
    static std::vector<std::string>* sink;
    sink = &reports;
    qnet_host_ice_config cfg{};
    cfg.wanted = 1;
    cfg.host = 0;
    cfg.peer_count = 1;
    std::strcpy(cfg.peers[0].player_id, "h");
    cfg.send_json = [](const char* j) {
        sink->push_back(j);
        return 0;
    };
    qnet_host_ice_update(hub, &cfg);
    qnet_host_ice_update(hub, &cfg);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "{\"op\":\"path_report\",\"path\":\"fail\"}");
    qnet_host_ice_status_info st;
    qnet_host_ice_status(hub, &st);
    EXPECT_EQ(st.role, 2);
    EXPECT_STREQ(st.path, "fail");

    struct Row {
        const char* from;
        int seat, type, flag, result;
    } rows[] = {
        {"h", 0, 131, 1, 0},   {"h", 0, 133, 0, 0},  {"h", 0, 135, 255, 0}, {"h", 0, 132, 0, -1},
        {"h", 0, 134, 0, -1},  {"h", 0, 136, 0, -1}, {"h", 0, 131, 256, -1}, {"h", -1, 131, 0, -1},
        {"x", 0, 131, 0, -1},  {"", 0, 131, 0, -1},  {"h", 0, 130, 0, -1},
    };
    int rejected = 1;  // the push before any role
    for (const Row& r : rows) {
        EXPECT_EQ(qnet_host_ice_push_signal(hub, r.from, r.seat, r.type, r.flag, "t"), r.result)
            << r.from << " " << r.type << " " << r.flag;
        if (r.result) ++rejected;
    }
    qnet_host_ice_status(hub, &st);
    EXPECT_EQ(st.rejected, rejected);
    EXPECT_EQ(qnet_host_ice_held_count(hub, "h"), 3);
    qnet_os_test_clock_advance_micros(30001000);
    qnet_host_ice_update(hub, &cfg);
    EXPECT_EQ(qnet_host_ice_held_count(hub, "h"), 0);  // held over 30 s: dropped

    cfg.host = 1;  // a role change clears the report; a host never reports
    qnet_host_ice_update(hub, &cfg);
    qnet_host_ice_status(hub, &st);
    EXPECT_EQ(st.role, 1);
    EXPECT_STREQ(st.path, "");
    cfg.host = 0;
    qnet_host_ice_update(hub, &cfg);
    EXPECT_EQ(reports.size(), 2u);  // once per role
    cfg.wanted = 0;
    qnet_host_ice_update(hub, &cfg);
    qnet_host_ice_status(hub, &st);
    EXPECT_EQ(st.role, 0);
    qnet_host_ice_destroy(&hub);
    EXPECT_EQ(hub, nullptr);
    qnet_os_test_clock_disable();
}

TEST_F(Signals, LinkSignalsHeldAndReplayed) {
    script_link_install();
    as_guest();
    msg(sig("h", 121, "a", 1));
    msg(sig("h", 123, "b", 2));
    msg(sig("h", 125, "c", 3));
    msg(sig("", 126, "no sender"));
    // The 9th key and the 25th signal under one key are refused.
    for (int k = 0; k < 7; ++k) msg(sig("k" + std::to_string(k), 122, "x"));
    testing::internal::CaptureStderr();
    msg(sig("k7", 122, "x"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "qnet_lobby: ICE hold buffer full; dropping a candidate")) << err;
    for (int i = 0; i < 21; ++i) msg(sig("h", 124, "more"));
    testing::internal::CaptureStderr();
    msg(sig("h", 124, "25th"));
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "qnet_lobby: ICE hold buffer full; dropping a candidate")) << err;

    advance_ms(29000);
    testing::internal::CaptureStderr();
    ASSERT_EQ(qnet_lobby_mod_request("pkg", "1.0"), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "qnet_lobby: replaying 24 held ICE signal(s)")) << err;
    ScriptLink& L = script_link();
    ASSERT_EQ(L.pushed.size(), 24u);
    EXPECT_EQ(L.pushed[0], "2 1 a");
    EXPECT_EQ(L.pushed[1], "4 2 b");
    EXPECT_EQ(L.pushed[2], "5 3 c");
    EXPECT_EQ(L.pushed[23], "4 0 more");
    // With the link open, its peer's signals go straight in; others wait.
    msg(sig("h", 126, "live"));
    EXPECT_EQ(L.pushed.back(), "6 0 live");
    msg(sig("g2", 121, "later"));
    EXPECT_EQ(L.pushed.size(), 25u);
    qnet_lobby_mod_cancel();
}

TEST_F(Signals, HeldSignalsExpireAfterThirtySeconds) {
    script_link_install();
    as_guest();
    msg(sig("h", 121, "a"));
    advance_ms(30001);
    testing::internal::CaptureStderr();
    ASSERT_EQ(qnet_lobby_mod_request("pkg", "1.0"), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(has(err, "replaying")) << err;
    EXPECT_TRUE(script_link().pushed.empty());
}

TEST_F(Signals, ModRequestInThisBuild) {
    EXPECT_EQ(qnet_lobby_mod_progress(), -1);
    char why[256] = "junk";
    EXPECT_EQ(qnet_lobby_mod_failed(why, sizeof why), 0);
    EXPECT_EQ(qnet_lobby_mod_request("pkg", "1.0"), -1);  // not in a lobby
    as_guest();
    EXPECT_EQ(qnet_lobby_mod_request("", "1.0"), -1);
    EXPECT_EQ(qnet_lobby_mod_progress(), -1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(qnet_lobby_mod_request("pkg", "1.0"), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "qnet_lobby: mod transfer failed - could not open a direct connection")) << err;
    EXPECT_EQ(qnet_lobby_mod_progress(), -2);
    ASSERT_EQ(qnet_lobby_mod_failed(why, sizeof why), 1);
    EXPECT_STREQ(why, "could not open a direct connection");
    EXPECT_STREQ(qnet_lobby_mod_in_flight(), "");
    EXPECT_TRUE(sent().empty());  // no 110 without a link

    script_link_install();
    ASSERT_EQ(qnet_lobby_mod_request("pkg", "1.0"), 0);
    std::vector<std::string> s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(has(s[0], "\"to_player_id\":\"h\",\"type\":110,\"flag\":0,\"text\":\"pkg@1.0\"")) << s[0];
    EXPECT_EQ(qnet_lobby_mod_progress(), 0);
    EXPECT_EQ(qnet_lobby_mod_failed(why, sizeof why), 0);
    EXPECT_STREQ(qnet_lobby_mod_in_flight(), "pkg");
    testing::internal::CaptureStderr();
    EXPECT_EQ(qnet_lobby_mod_request("other", "2"), -2);
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "qnet_lobby: not asking for other - already transferring pkg")) << err;
    // The host's refusal fails the transfer with its text.
    msg(sig("h", 111, "that mod is not part of this lobby's plan"));
    EXPECT_EQ(qnet_lobby_mod_progress(), -2);
    qnet_lobby_mod_failed(why, sizeof why);
    EXPECT_STREQ(why, "that mod is not part of this lobby's plan");
    EXPECT_FALSE(script_link().open);
    ASSERT_EQ(qnet_lobby_mod_request("pkg", "1.0"), 0);
    msg(sig("h", 111, ""));
    qnet_lobby_mod_failed(why, sizeof why);
    EXPECT_STREQ(why, "the host refused");
}

// Export hooks for the host's refusals.
int g_exports = 0;
int g_frees = 0;
int export_ok(const char*, const char*, void** blob, uint32_t* len, char* digest, size_t dsize, char*, size_t, void*) {
    ++g_exports;
    *blob = std::malloc(16);
    std::memset(*blob, 7, 16);
    *len = 16;
    std::snprintf(digest, dsize, "%064d", 0);
    return 1;
}
int export_fails(const char*, const char*, void**, uint32_t*, char*, size_t, char* err, size_t esize, void*) {
    ++g_exports;
    std::snprintf(err, esize, "%s", "pkg@1.0 is not installed");
    return 0;
}
int export_fails_silently(const char*, const char*, void**, uint32_t*, char*, size_t, char*, size_t, void*) {
    return 0;
}
void free_counted(void* blob) {
    ++g_frees;
    std::free(blob);
}

TEST_F(Signals, HostRefusesRequestsItCannotServe) {
    const std::string plan =
        ",\"match_caps\":{\"mod_plan\":[{\"id\":\"pkg\",\"ver\":\"1.0\",\"n\":\"Pkg\"}]}";
    struct Row {
        const char* what;
        qnet_lobby_mod_export_fn exp;
        bool link;
        const char* text;
        const char* refusal;  // null: none sent
        const char* line;
    } rows[] = {
        {"outside the plan", export_ok, true, "other@1", "that mod is not part of this lobby's plan",
         "qnet_lobby: refusing - \"other\" is not in this host's published plan (1 package(s))"},
        {"no export hook", nullptr, true, "pkg@9", "the host's build cannot send mods",
         "qnet_lobby: refusing - no mod export hook is installed in this build"},
        {"export failed", export_fails, true, "pkg@1.0", "pkg@1.0 is not installed",
         "qnet_lobby: refusing - packing pkg@1.0 failed: pkg@1.0 is not installed"},
        {"export failed silently", export_fails_silently, true, "pkg@1.0", "could not pack the mod",
         "qnet_lobby: refusing - packing pkg@1.0 failed: (the exporter gave no reason)"},
        {"no id", export_ok, true, "@1.0", nullptr, ""},
        {"no version mark", export_ok, true, "pkg", nullptr, ""},
        {"link refused", export_ok, false, "pkg@1.0", nullptr, "qnet_lobby: g asked for \"pkg@1.0\""},
    };
    for (const Row& r : rows) {
        qnet_lobby_test_open("me");
        script_link_install();
        script_link().refuse_open = !r.link;
        as_host(plan);
        g_frees = 0;
        g_exports = 0;
        qnet_lobby_set_mod_transfer_hooks(r.exp, free_counted, nullptr, nullptr);
        testing::internal::CaptureStderr();
        msg(sig("g", 110, r.text));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(has(err, r.line)) << r.what << ": " << err;
        std::vector<std::string> s = sent();
        if (r.refusal) {
            ASSERT_EQ(s.size(), 1u) << r.what;
            EXPECT_TRUE(has(s[0], std::string("\"to_player_id\":\"g\",\"type\":111,\"flag\":0,\"text\":\"") + r.refusal +
                                      "\""))
                << r.what << ": " << s[0];
        } else {
            EXPECT_TRUE(s.empty()) << r.what;
        }
        if (!r.link) {
            EXPECT_EQ(g_exports, 1);
            EXPECT_EQ(g_frees, 1);  // the packed block went back to the free hook
        }
        EXPECT_STREQ(qnet_lobby_mod_in_flight(), "");
        qnet_lobby_disconnect();
    }
    // Already sending: the second asker is refused.
    qnet_lobby_test_open("me");
    script_link_install();
    as_host(plan);
    qnet_lobby_set_mod_transfer_hooks(export_ok, free_counted, nullptr, nullptr);
    testing::internal::CaptureStderr();
    msg(sig("g", 110, "pkg@1.0"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "qnet_lobby: packed pkg@1.0 (16 bytes) for g - waiting for the path before sending")) << err;
    EXPECT_TRUE(sent().empty());
    testing::internal::CaptureStderr();
    msg(sig("g2", 110, "pkg@1.0"));
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "qnet_lobby: refusing - already transferring")) << err;
    std::vector<std::string> s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(has(s[0], "\"to_player_id\":\"g2\",\"type\":111,\"flag\":0,\"text\":\"the host is already sending a "
                          "mod; try again in a moment\""))
        << s[0];
    g_frees = 0;
    testing::internal::CaptureStderr();
    qnet_lobby_mod_cancel();
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "qnet_lobby: mod transfer cancelled")) << err;
    EXPECT_EQ(g_frees, 1);
    EXPECT_EQ(qnet_lobby_mod_progress(), -1);
    char why[64];
    EXPECT_EQ(qnet_lobby_mod_failed(why, sizeof why), 0);
}

TEST_F(Signals, PongSmoothsAndReportsMovesOverFiveMs) {
    lobby_srv_rtt_ref r = lobby_srv_rtt();
    msg("{\"op\":\"pong\"}");  // none outstanding: nothing changes
    EXPECT_EQ(*r.rtt_ms, -1);
    EXPECT_TRUE(sent().empty());
    struct Step {
        int took, smoothed;
        bool reported;
    } steps[] = {
        {100, 100, true},  // first time: taken as it is, reported
        {40, 85, true},    // (40 + 300 + 2) / 4
        {80, 84, false},   // moved 1 ms
        {60, 78, true},    // moved 7 ms from the reported 85
        {5000, 559, true}, // a late answer counts as 2000
    };
    for (const Step& s : steps) {
        *r.ping_sent_ms = qnet_os_monotonic_ms();
        advance_ms((uint64_t)s.took);
        msg("{\"op\":\"pong\"}");
        EXPECT_EQ(*r.rtt_ms, s.smoothed) << s.took;
        EXPECT_EQ(*r.ping_sent_ms, 0u);
        std::vector<std::string> out = sent();
        if (s.reported) {
            ASSERT_EQ(out.size(), 1u) << s.took;
            EXPECT_EQ(out[0], "{\"op\":\"automatch_rtt\",\"rtt_ms\":" + std::to_string(s.smoothed) + "}");
        } else {
            EXPECT_TRUE(out.empty()) << s.took;
        }
    }
}

TEST_F(Signals, TurnCredentialsRenewAndExpire) {
    struct Row {
        int ttl;
        uint64_t age_s;
        bool asks;
    } rows[] = {{150, 100, true}, {161, 100, false}, {161, 102, true}};
    // Times are whole wall-clock seconds: start each case on a boundary.
    auto on_second = [] { advance_ms(1000 - qnet_os_wall_ms() % 1000); };
    for (const Row& r : rows) {
        on_second();
        msg("{\"op\":\"turn_credentials\",\"ok\":true,\"turn_host\":\"t.example\",\"username\":\"u\","
            "\"password\":\"p\",\"ttl_secs\":" + std::to_string(r.ttl) + "}");
        ASSERT_EQ(qnet_lobby_turn_credentials()->valid, 1);
        advance_ms(r.age_s * 1000);
        sent();
        EXPECT_EQ(qnet_lobby_request_turn_credentials(), 0);
        std::vector<std::string> s = sent();
        EXPECT_EQ(s.size(), r.asks ? 1u : 0u) << r.ttl << " " << r.age_s;
        if (r.asks && !s.empty()) {
            EXPECT_EQ(s[0], "{\"op\":\"get_turn_credentials\"}");
        }
    }
    // Expired: the getter clears them.
    on_second();
    msg("{\"op\":\"turn_credentials\",\"ok\":true,\"turn_host\":\"t.example\",\"username\":\"u\","
        "\"password\":\"p\",\"ttl_secs\":60}");
    advance_ms(59999);
    EXPECT_EQ(qnet_lobby_turn_credentials()->valid, 1);
    advance_ms(1000);
    const qnet_turn_credentials* t = qnet_lobby_turn_credentials();
    EXPECT_EQ(t->valid, 0);
    EXPECT_STREQ(t->password, "");
}

// A scripted round-trip probe engine: counts opens and closes, records the
// signals pushed into each open probe.
struct ScriptProbe {
    int opens = 0, closes = 0;
    bool refuse = false;
    std::vector<std::string> pushed;
};
ScriptProbe g_probe;
const qnet_ice_rtt_ops k_probe_ops = {
    [](qnet_ice_rtt** out, const qnet_ice_servers*, qnet_ice_emit_fn, void*) {
        ++g_probe.opens;
        *out = g_probe.refuse ? nullptr : reinterpret_cast<qnet_ice_rtt*>(&g_probe);
        return g_probe.refuse ? -1 : 0;
    },
    [](qnet_ice_rtt** p) {
        if (p && *p) ++g_probe.closes;
        if (p) *p = nullptr;
    },
    [](qnet_ice_rtt*, int kind, int flag, const char* text) {
        g_probe.pushed.push_back(std::to_string(kind) + " " + std::to_string(flag) + " " + text);
    },
    [](qnet_ice_rtt*) {},
    [](const qnet_ice_rtt*) { return 2; },
    [](const qnet_ice_rtt*) { return -1; },
    [](const qnet_ice_rtt*) { return 0; },
    [](const qnet_ice_rtt*, char* out, size_t size) { std::snprintf(out, size, "none"); },
};

std::string probe_sig(const std::string& from, int type, int gen, const std::string& text,
                      const std::string& lobby = "L1") {
    return "{\"op\":\"probe_signal\",\"lobby_id\":\"" + lobby + "\",\"from_player_id\":\"" + from +
           "\",\"type\":" + std::to_string(type) + ",\"flag\":" + std::to_string(gen) + ",\"text\":\"" + text +
           "\"}";
}

TEST_F(Signals, ProbeSignalsOnTheAnsweringHost) {
    g_probe = ScriptProbe();
    qnet_ice_rtt_test_use(&k_probe_ops);
    as_host();
    msg(probe_sig("x", 3, 1, "early"));  // no entry: dropped
    msg(probe_sig("x", 5, 1, "early"));
    EXPECT_EQ(g_probe.opens, 0);
    EXPECT_TRUE(g_probe.pushed.empty());
    msg(probe_sig("x", 1, 1, "offer"));
    EXPECT_EQ(g_probe.opens, 1);
    msg(probe_sig("x", 1, 1, "again"));  // same generation: pushed, not reopened
    msg(probe_sig("x", 3, 1, "cand"));
    msg(probe_sig("x", 5, 2, "other generation"));  // dropped
    EXPECT_EQ(g_probe.opens, 1);
    msg(probe_sig("x", 1, 2, "new"));  // a new generation reopens
    EXPECT_EQ(g_probe.opens, 2);
    EXPECT_EQ(g_probe.closes, 1);
    msg(probe_sig("x", 1, 0, "bad gen"));
    msg(probe_sig("x", 2, 2, "bad type"));
    msg(probe_sig("", 1, 2, "no sender"));
    msg(probe_sig("x", 1, 3, "other lobby", "L9"));
    std::vector<std::string> want = {"2 1 offer", "2 1 again", "4 1 cand", "2 2 new"};
    EXPECT_EQ(g_probe.pushed, want);
    EXPECT_EQ(g_probe.opens, 2);
    // Eight askers fill the table; a ninth takes the oldest entry.
    for (int i = 0; i < 8; ++i) {
        advance_ms(1);
        msg(probe_sig("a" + std::to_string(i), 1, 1, "o"));
    }
    EXPECT_EQ(g_probe.opens, 10);
    EXPECT_EQ(g_probe.closes, 2);  // "x" (the oldest) made room
    qnet_lobby_disconnect();
    EXPECT_EQ(g_probe.closes, 10);
    // The real engine: the open fails and the entry is cleared, so a
    // later candidate of that generation finds nothing.
    qnet_ice_rtt_test_use(nullptr);
    qnet_lobby_test_open("me");
    as_host();
    msg(probe_sig("x", 1, 1, "offer"));
    qnet_ice_rtt_test_use(&k_probe_ops);
    g_probe = ScriptProbe();
    msg(probe_sig("x", 3, 1, "cand"));
    EXPECT_TRUE(g_probe.pushed.empty());
    qnet_ice_rtt_test_use(nullptr);
}

TEST_F(Signals, GuestAskingRelayViaIceReportsFailOnce) {
    as_guest(",\"match_caps\":{\"relay\":\"host\",\"relay_via\":\"ice\"}");
    for (int i = 0; i < 5; ++i) qnet_lobby_pump();
    size_t reports = 0;
    for (const std::string& m : sent()) reports += m == "{\"op\":\"path_report\",\"path\":\"fail\"}";
    EXPECT_EQ(reports, 1u);
    qnet_host_ice_status_info st;
    EXPECT_EQ(qnet_lobby_host_ice_status(&st), 1);
    EXPECT_EQ(st.role, 2);
    EXPECT_STREQ(st.path, "fail");
    // A lobby without relay via ICE turns the hub off.
    msg(std::string("{\"op\":\"lobby_update\",\"lobby_id\":\"L1\",\"host_player_id\":\"h\",") + kRoomSeats +
        ",\"match_caps\":{\"relay\":\"host\"}}");
    qnet_lobby_pump();
    EXPECT_EQ(qnet_lobby_host_ice_status(&st), 0);
    for (const std::string& m : sent()) EXPECT_NE(m, "{\"op\":\"path_report\",\"path\":\"fail\"}");
}

}  // namespace
