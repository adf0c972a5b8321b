// The rollback driver alone in the test process: start refusals, knobs and
// the start line, the finish of a tick that was never admitted, snapshot
// interval, observers, confirmed digests and digest re-requests, and the
// scheduler's view of the session. The
// session is a real one on loopback whose other seat is the wire peer (a
// raw socket that mirrors every frame commit unless told to withhold it);
// the driver's clock is scripted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "tests/net/core/rb_driver_rig.h"

namespace {

TEST(QnetRbDriver, StartRefusesMissingConfigHostAndSession) {
    Rig r;
    testing::internal::CaptureStderr();
    EXPECT_EQ(qnet_rb_driver_start(r.d, nullptr, &r.table), 0);
    EXPECT_EQ(qnet_rb_driver_start(r.d, &r.cfg, nullptr), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("qnet_rb: driver start with no config — refused\n"), std::string::npos);
    EXPECT_NE(err.find("qnet_rb: driver start with no host — refused\n"), std::string::npos);

    r.cfg.session = nullptr;
    EXPECT_EQ(qnet_rb_driver_start(r.d, &r.cfg, &r.table), 0);
    EXPECT_TRUE(r.host.has_line("test_rb: RB start with no session binding — cfg.session is NULL"));
    EXPECT_EQ(qnet_rb_driver_poll_admit(r.d), 0);
}

TEST(QnetRbDriver, StartRefusesEachMissingCallback) {
    struct Case {
        size_t slot;
        const char *name;
    };
    // Slots of qnet_rb_host in pointer units, in the order start checks them.
    const Case cases[] = {{1, "snap_save"},     {2, "snap_load"},     {3, "snap_has"},       {4, "snap_oldest"},
                          {5, "snap_drop_after"}, {6, "publish"},     {8, "resim_begin"},    {9, "resim_end"},
                          {10, "digest_master"}, {11, "digest_parts"}, {12, "decode_sample"}, {14, "neutral_row"},
                          {17, "request_return_to_lobby"}, {19, "now_ms"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        qnet_rb_host t = r.table;
        reinterpret_cast<void **>(&t)[c.slot] = nullptr;
        EXPECT_EQ(qnet_rb_driver_start(r.d, &r.cfg, &t), 0);
        EXPECT_TRUE(r.host.has_line(std::string("test_rb: RB start refused — host callback ") + c.name +
                                    " is missing. A driver with a hole in its host would run a rollback path that "
                                    "cannot work, with no error.\n"));
        // The copied table is cleared: nothing of the host is reachable any more.
        const qnet_rb_host zero{};
        EXPECT_EQ(std::memcmp(&r.d->host, &zero, sizeof zero), 0);
        EXPECT_EQ(qnet_rb_driver_poll_admit(r.d), 0);
    }
    // run_tick is required by inline replay only.
    {
        Rig r;
        r.table.run_tick = nullptr;
        r.cfg.replay_shape = 0;
        EXPECT_EQ(qnet_rb_driver_start(r.d, &r.cfg, &r.table), 0);
        EXPECT_TRUE(r.host.has_line("host callback run_tick (required by QNET_RB_REPLAY_INLINE) is missing"));
        r.cfg.replay_shape = 1;
        EXPECT_EQ(qnet_rb_driver_start(r.d, &r.cfg, &r.table), 1);
    }
}

TEST(QnetRbDriver, StartLineAndPredictionWindow) {
    struct Case {
        const char *what;
        bool pred_ptr;
        int32_t pred;
        bool delay_ptr;
        int32_t delay;
        const char *prefixed;  // TEST_RB_PREDICTION (null: unset)
        const char *fallback;  // QNET_RB_PREDICTION (null: unset)
        int want;
    };
    const Case cases[] = {
        {"caller's value", true, 5, true, 0, nullptr, nullptr, 5},
        {"value 1, D=0", true, 1, true, 0, nullptr, nullptr, 6},
        {"no pointer, D=0", false, 0, true, 0, nullptr, nullptr, 6},
        {"D=7", false, 0, true, 7, nullptr, nullptr, 11},
        {"D=20", false, 0, true, 20, nullptr, nullptr, 16},
        {"D=-3", false, 0, true, -3, nullptr, nullptr, 6},
        {"no pointers", false, 0, false, 0, nullptr, nullptr, 6},
        {"knob 40 out of range", false, 0, true, 7, "40", nullptr, 11},
        {"knob 9", false, 0, true, 7, "9", nullptr, 9},
        {"fallback name", false, 0, true, 7, nullptr, "12", 12},
        {"prefixed set but empty", false, 0, true, 7, "", "12", 11},
        {"not a number", false, 0, true, 7, "9x", nullptr, 11},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EnvGuard env;
        env.set("TEST_RB_PREDICTION", c.prefixed);
        env.set("QNET_RB_PREDICTION", c.fallback);
        Rig r;
        r.prediction = c.pred;
        r.delay = c.delay;
        r.cfg.prediction = c.pred_ptr ? &r.prediction : nullptr;
        r.cfg.delay = c.delay_ptr ? &r.delay : nullptr;
        ASSERT_TRUE(r.start());
        int dshow = c.delay_ptr ? (c.delay < 0 ? 0 : c.delay) : 2;
        std::string want = "test_rb: ROLLBACK start slot=0 slots=2 D=" + std::to_string(dshow) +
                           " P=" + std::to_string(c.want) +
                           " snap_interval=1 snap_depth=128 (reach 128 ticks) tip_runway=12\n";
        EXPECT_TRUE(r.host.has_line(want)) << r.host.lines[0];
        EXPECT_TRUE(r.host.has_line("RB replay shape: incremental (one replayed tick per host iteration)"));
    }
}

// The scheduler reaches the session only through the table the driver's
// start installs: a delay the peer commits becomes the driver's D.
TEST(QnetRbDriver, StartPointsTheSchedulerAtTheSession) {
    Rig r;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(5));
    r.wire.peer->delay_sync(6, 10);
    ASSERT_TRUE(r.run_to(9));
    EXPECT_EQ(r.delay, 3);
    ASSERT_TRUE(r.run_to(12));
    EXPECT_EQ(qnet_session_committed_delay(r.session), 6);
    EXPECT_EQ(r.delay, 6);
}

// The driver tells the frame loop which holds move its grid: the start
// gates of the first ticks and the timesync pacing (phase), the gap-1 grace
// (when the tick is then admitted on the real input). With the remote input
// running ahead nothing else waits; once this side runs a tick ahead of it,
// it waits in the gap-1 grace, invents, and the pacing stalls.
TEST(QnetRbDriver, ReportsTheHoldsThatMoveTheGrid) {
    Rig r;
    r.prediction = 8;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    std::map<std::string, int> kinds;  // "tag kind" -> holds
    int invented = 0;
    const auto run = [&](uint32_t ticks) {
        const uint32_t until = qnet_rb_driver_sim_tick(r.d) + ticks;
        for (int i = 0; i < 20000 && qnet_rb_driver_sim_tick(r.d) < until; ++i) {
            const int admitted = r.step();
            const char *tag = qnet_rb_driver_stall_tag(r.d);
            if (!admitted) ++kinds[std::string(tag ? tag : "-") + " " + std::to_string(qnet_rb_driver_wait_kind(r.d))];
            else EXPECT_EQ(qnet_rb_driver_wait_kind(r.d), QNET_RB_WAIT_OTHER);
            if (admitted == 1) invented += qnet_rb_driver_last_invented(r.d);
            if (i % 16 == 15) qnet_session_wait_recv(r.session, 1);
        }
    };
    run(30);
    EXPECT_EQ(invented, 0);
    int gates = 0;
    for (const auto &[key, n] : kinds) {
        const bool gate = key.rfind("startup_identity_wait ", 0) == 0 || key.rfind("boot_digest_wait ", 0) == 0;
        gates += gate ? n : 0;
        EXPECT_EQ(key.back() - '0', gate ? QNET_RB_WAIT_PHASE : QNET_RB_WAIT_OTHER) << key << " x" << n;
    }
    EXPECT_GT(gates, 0);
    kinds.clear();
    r.lead = -1;
    run(40);
    EXPECT_GT(invented, 0);
    EXPECT_GT(kinds["timesync_pace 1"], 0);
    EXPECT_GT(kinds["gap1_grace 2"], 0);
    for (const auto &[key, n] : kinds)
        EXPECT_TRUE(key == "timesync_pace 1" || key == "gap1_grace 2" || key.back() == '0') << key << " x" << n;
    EXPECT_EQ(qnet_rb_driver_wait_kind(nullptr), QNET_RB_WAIT_OTHER);
    EXPECT_EQ(qnet_rb_driver_last_invented(nullptr), 0);
}

TEST(QnetRbDriver, ObserverPinsLockstep) {
    Rig r;
    r.local = 2;  // seat count 2: an observer
    ASSERT_TRUE(r.start());
    EXPECT_TRUE(r.host.has_line("rbe: LOCKSTEP pinned on — remote input is never predicted (observer)\n"));
    EnvGuard env;
    env.set("TEST_RB_LOCKSTEP", "1");
    Rig p;
    ASSERT_TRUE(p.start());
    EXPECT_TRUE(p.host.has_line("rbe: LOCKSTEP pinned on — remote input is never predicted (TEST_RB_LOCKSTEP)\n"));
}

TEST(QnetRbDriver, FinishAfterNoAdmissionChangesNothing) {
    Rig r;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(5));
    // Hold every input back: the next poll admits nothing.
    r.fed = 1000000;
    int r0 = 1;
    for (int i = 0; i < 50 && r0; ++i) {
        qnet_session_pump(r.session);
        r0 = qnet_rb_driver_poll_admit(r.d);
        if (r0) {
            r.host.run_published();
            qnet_rb_driver_finish_frame(r.d);
        }
    }
    ASSERT_EQ(r0, 0);
    uint32_t sim = qnet_rb_driver_sim_tick(r.d);
    qnet_session_wait_recv(r.session, 5);
    r.serve();
    r.seen.clear();
    size_t saves_before = r.host.saved.size();
    qnet_rb_driver_finish_frame(r.d);
    qnet_rb_driver_finish_frame(r.d);
    EXPECT_EQ(qnet_rb_driver_sim_tick(r.d), sim);
    EXPECT_EQ(qnet_session_sim_tick(r.session), sim);
    qnet_session_pump(r.session);
    qnet_session_wait_recv(r.session, 5);
    r.serve();
    for (const auto &m : r.seen) EXPECT_NE(m.type, QNET_MSG_RB_FRAME_COMMIT);
    EXPECT_EQ(r.host.saved.size(), saves_before);
}

TEST(QnetRbDriver, SnapshotIntervalFour) {
    EnvGuard env;
    env.set("TEST_RB_SNAP_INTERVAL", "4");
    Rig r;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    EXPECT_TRUE(r.host.has_line("snap_interval=4 snap_depth=128 (reach 512 ticks)"));
    ASSERT_TRUE(r.run_to(40));
    ASSERT_FALSE(r.host.saved.empty());
    for (uint32_t t : r.host.saved) EXPECT_EQ(t % 4, 0u) << t;
}

TEST(QnetRbDriver, ConfirmedDigestWindowAndOpenEpisode) {
    Rig r;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(150));
    // Let the mirrored commits come back, without admitting more ticks: at
    // least 100 rounds, more while the window is not yet confirmed (a loaded
    // machine brings them back late; 5 s at most).
    r.fed = 1000000;
    auto confirmed = [&] {
        const uint32_t s = qnet_rb_driver_sim_tick(r.d);
        uint32_t d = 0;
        return s >= 150 && qnet_rb_driver_confirmed_digest(r.d, s - 10, &d) &&
               qnet_rb_driver_confirmed_digest(r.d, s - 128, &d);
    };
    for (int i = 0; i < 100 || (i < 5000 && !confirmed()); ++i) {
        qnet_session_pump(r.session);
        r.serve();
        if (qnet_rb_driver_poll_admit(r.d)) {
            r.host.run_published();
            qnet_rb_driver_finish_frame(r.d);
        }
        qnet_session_wait_recv(r.session, 1);
    }
    uint32_t sim = qnet_rb_driver_sim_tick(r.d), dg = 0;
    ASSERT_GE(sim, 150u);
    EXPECT_TRUE(qnet_rb_driver_confirmed_digest(r.d, sim - 10, &dg));
    EXPECT_TRUE(qnet_rb_driver_confirmed_digest(r.d, sim - 128, &dg));
    EXPECT_FALSE(qnet_rb_driver_confirmed_digest(r.d, sim - 129, &dg));
    EXPECT_FALSE(qnet_rb_driver_confirmed_digest(r.d, sim, &dg));
    // A BEGIN of seat 1 opens an episode here as follower: nothing is confirmed while it is open.
    uint32_t load = sim - 3;
    r.send_sync(9, load, load, load, 1, RB_SYNC_BEGIN, 0);
    for (int i = 0; i < 5000 && !qnet_rb_driver_episode_active(r.d); ++i) {
        qnet_session_pump(r.session);
        qnet_rb_driver_poll_admit(r.d);
        qnet_session_wait_recv(r.session, 1);
    }
    ASSERT_TRUE(qnet_rb_driver_episode_active(r.d));
    EXPECT_TRUE(r.host.has_line("rbe: RESIM episode #1 follower slot=1 mismatch="));
    EXPECT_FALSE(qnet_rb_driver_confirmed_digest(r.d, sim - 10, &dg));
}

TEST(QnetRbDriver, DigestRequestsBothWays) {
    Rig r;
    r.withhold.insert(5);
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(12));
    // Rounds of re-requests are 50 ms apart on the driver's clock.
    auto requests_for_5 = [&] {
        int n = 0;
        for (const auto &m : r.sent_sync(RB_SYNC_DIGEST_REQUEST))
            if (m.words[1] == 5 && m.rb_arg == 1) ++n;
        return n;
    };
    r.fed = 1000000;
    EXPECT_EQ(requests_for_5(), 0);  // the last round (for tick 0) was less than 50 ms ago
    r.host.clock_ms += 50;
    for (int i = 0; i < 40; ++i) {
        qnet_session_pump(r.session);
        r.serve();
        qnet_rb_driver_poll_admit(r.d);
        qnet_session_wait_recv(r.session, 1);
    }
    qnet_session_wait_recv(r.session, 5);
    r.serve();
    EXPECT_EQ(requests_for_5(), 1);  // the clock stood after that: one round only
    r.host.clock_ms += 50;
    for (int i = 0; i < 5; ++i) {
        qnet_session_pump(r.session);
        qnet_rb_driver_poll_admit(r.d);
    }
    qnet_session_wait_recv(r.session, 5);
    r.serve();
    EXPECT_EQ(requests_for_5(), 2);

    // The peer asks us: tick 3 gets its digest, tick 0 the boot digest.
    r.seen.clear();
    uint32_t d3 = 0;
    ASSERT_TRUE(qnet_hc_local_digest(&r.d->hc[1], 3, &d3));
    r.send_sync(0, 3, 0, 0, 0, RB_SYNC_DIGEST_REQUEST, 0);
    r.send_sync(0, 0, 0, 0, 0, RB_SYNC_DIGEST_REQUEST, 0);
    r.send_sync(0, 4, 0, 0, 1, RB_SYNC_DIGEST_REQUEST, 0);  // asks seat 1: not us
    for (int i = 0; i < 20; ++i) {
        qnet_session_pump(r.session);
        qnet_rb_driver_poll_admit(r.d);
        qnet_session_wait_recv(r.session, 1);
    }
    r.withhold = {0, 3, 4};
    r.serve();
    std::map<uint32_t, uint32_t> commits;
    for (const auto &m : r.seen)
        if (m.type == QNET_MSG_RB_FRAME_COMMIT) commits[m.words[0]] = m.words[1];
    ASSERT_TRUE(commits.count(3));
    EXPECT_EQ(commits[3], d3);
    ASSERT_TRUE(commits.count(0));
    EXPECT_EQ(commits[0], r.d->boot_local);
    EXPECT_FALSE(commits.count(4));
}

}  // namespace
