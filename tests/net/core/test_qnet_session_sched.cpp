// The rollback scheduler over two real sessions on loopback, reached through
// the session table that the session installs: its committed delay, remote
// tips, held inputs and arrival ages all come from the wire.
#include <gtest/gtest.h>

#include <regex>

#include "net/core/qnet_sched.h"
#include "tests/net/core/session_test_util.h"

namespace {

struct Sched {
    uint32_t now = 1000;
    std::vector<std::string> lines;
    qnet_session *session = nullptr;
    int32_t delay = 4, prediction = 8, slot = 0, bound = 1;
    qnet_sched_binding b{};
    static Sched *self(void *u) { return static_cast<Sched *>(u); }
    explicit Sched(qnet_session *s) : session(s) {
        qnet_session_install_sched_ops();
        qnet_sched_set_log_sink([](void *u, const char *line) { self(u)->lines.emplace_back(line); }, this);
        b.session = &session;
        b.delay = &delay;
        b.prediction = &prediction;
        b.local_slot = &slot;
        b.bound_flag = &bound;
        b.user = this;
        b.now_ms = [](void *u) { return self(u)->now; };
        qnet_sched_bind(&b);
    }
    ~Sched() {
        qnet_sched_bind(nullptr);
        qnet_sched_set_log_sink(nullptr, nullptr);
        qnet_sched_set_session_ops(nullptr);
    }
    std::string find(const std::string &prefix) const {
        for (const auto &l : lines)
            if (l.rfind(prefix, 0) == 0) return l;
        return "";
    }
};

TEST(QnetSessionSched, RunsOverTwoRealSessions) {
    LocalPair p(4);
    ASSERT_TRUE(p.link());
    Sched sc(p.h);
    qnet_session_stats view;
    uint32_t sim = 0, host_at = 0, guest_at = 0;
    bool asked = false;
    for (int round = 0; round < 2000 && sim < 60; ++round) {
        p.pump(1);
        qnet_session_prepare_local_tip(p.h, sim);
        qnet_session_prepare_local_tip(p.g, sim);
        qnet_input_frame f;
        if (!qnet_session_peek_remote_input(p.h, 1, sim, &f) || !qnet_session_peek_remote_input(p.g, 0, sim, &f)) {
            qnet_session_wait_recv(p.h, 1);
            continue;
        }
        qnet_session_get_stats(p.h, &view);
        qnet_sched_pre_admit(sim, qnet_sched_wire_for_sim(sim), &view);
        qnet_sched_post_admit(0);
        sc.now += 17;
        ++sim;
        qnet_session_set_sim_tick(p.h, sim);
        qnet_session_set_sim_tick(p.g, sim);
        if (!host_at && qnet_session_committed_delay(p.h) == 6) host_at = sim;
        if (!guest_at && qnet_session_committed_delay(p.g) == 6) guest_at = sim;
        if (sim == 10 && !asked) {
            // The guest asks for delay 6; the host learns it only from the wire.
            ASSERT_EQ(qnet_session_request_delay_change(p.g, 6), 1);
            asked = true;
        }
        qnet_sched_sync_delay_from_session();
    }
    ASSERT_EQ(sim, 60u);
    EXPECT_EQ(qnet_session_committed_delay(p.h), 6);
    // Both sides commit at the tick the request named: 10 + 2 x 4 + 8.
    EXPECT_EQ(host_at, 26u);
    EXPECT_EQ(guest_at, 26u);
    EXPECT_EQ(sc.delay, 6);
    EXPECT_NE(sc.find("rbe: delay committed 4 → 6 (session)"), "");

    // A hole inside what the guest already sent: the scheduler waits and
    // finds the first present tick through the session.
    qnet_session_get_stats(p.h, &view);
    uint32_t tip = view.remote_high_tick;
    ASSERT_GT(tip, sim + 2);
    p.h->remote[1].frames[(sim + 1) % QNET_RING_SIZE].valid = 0;
    const char *reason = nullptr;
    EXPECT_EQ(qnet_sched_on_remote_miss(1, sim, sim + 1, &view, sc.prediction, &reason), 1);
    std::string hole = sc.find("rbe: WIRE_HOLE slot=1 ");
    ASSERT_NE(hole, "");
    EXPECT_NE(hole.find(" need=" + std::to_string(sim + 1) + " tip=" + std::to_string(tip) + " "), std::string::npos)
        << hole;
    EXPECT_NE(hole.find(" first_present=" + std::to_string(sim + 2) + " "), std::string::npos) << hole;

    // The scorecard's input slack comes from the session's arrival ages.
    sc.now += 30000;
    qnet_session_get_stats(p.h, &view);
    qnet_sched_pre_admit(sim, qnet_sched_wire_for_sim(sim), &view);
    std::string card = sc.find("rbe: scorecard ");
    ASSERT_NE(card, "");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(card, m, std::regex(R"( n=(\d+) )"))) << card;
    EXPECT_GT(std::stoi(m[1]), 0) << card;
}

}  // namespace
