// Rollback episodes of one real driver, scripted message by message by the
// wire peer: epochs and late BEGINs, the lower seat winning, deferred
// follows, prefix realignment, aborts after the load, tip-extends, the seal
// span limit, lost and aged corrections, early buffers and POST forks.
#include <gtest/gtest.h>

#include "tests/net/core/rb_driver_rig.h"

namespace {

// Steps a driver with inputs fed until `pred` holds (false after many steps).
template <class F>
bool step_until(Rig &r, F pred, int steps = 3000) {
    for (int i = 0; i < steps; ++i) {
        if (pred()) return true;
        r.step();
        if (i % 8 == 7) qnet_session_wait_recv(r.session, 1);
    }
    return pred();
}

template <class F>
bool idle_until(Rig &r, F pred, int rounds = 200) {
    for (int i = 0; i < rounds; ++i) {
        if (pred()) return true;
        r.idle(1);
    }
    return pred();
}

std::vector<qnet_wire_msg> syncs(const Rig &r, uint8_t kind, uint32_t epoch) {
    std::vector<qnet_wire_msg> out;
    for (const auto &m : r.sent_sync(kind))
        if (m.words[0] == epoch) out.push_back(m);
    return out;
}

TEST(QnetRbEpisodes, EpochsOfASeatAndALateBegin) {
    Rig r;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(40));
    uint32_t sim = qnet_rb_driver_sim_tick(r.d);
    // Seat 1's second episode (epoch 17) is followed, then dropped by its initiator.
    r.send_sync(17, sim - 4, sim - 4, sim - 2, 1, RB_SYNC_BEGIN, 0);
    ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("RESIM episode #1 follower"); }));
    EXPECT_TRUE(r.host.has_line("epoch=17\n"));
    r.send_sync(17, 1, sim, 0, 1, RB_SYNC_ABORT, 0);
    ASSERT_TRUE(idle_until(r, [&] { return !qnet_rb_driver_episode_active(r.d); }));
    EXPECT_TRUE(r.host.has_line("RB episode dropped by peer epoch=17"));
    // Its first (epoch 9) arriving now is refused and NACKed.
    r.send_sync(9, sim - 6, sim - 6, sim - 5, 1, RB_SYNC_BEGIN, 0);
    ASSERT_TRUE(idle_until(r, [&] { return !syncs(r, RB_SYNC_NACK, 9).empty(); }));
    EXPECT_TRUE(r.host.has_line("RB follow refused epoch=9 — it arrived after a newer BEGIN from seat 1; NACK at "
                                "frontier="));
    EXPECT_FALSE(qnet_rb_driver_episode_active(r.d));
}

TEST(QnetRbEpisodes, OwnEpochsCountUpFromTheSeat) {
    // Our own episodes (seat 0): epochs 8, then 16, each opened by a forced misprediction.
    EnvGuard env;
    env.set("TEST_RB_FORCE_MISPREDICT", "5");
    Rig r;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(step_until(r, [&] { return !syncs(r, RB_SYNC_BEGIN, 8).empty(); }));
    // The peer refuses it: abort (class 0, no cooldown).
    r.send_sync(8, 0, 0, 0, 0, RB_SYNC_NACK, 0);
    ASSERT_TRUE(step_until(r, [&] { return !syncs(r, RB_SYNC_BEGIN, 16).empty(); }));
    EXPECT_TRUE(r.host.has_line("RB abort epoch=8"));
    EXPECT_TRUE(r.host.has_line("class=0 — peer NACK"));
}

TEST(QnetRbEpisodes, LowerSeatWins) {
    Rig r(3);
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(40));
    uint32_t sim = qnet_rb_driver_sim_tick(r.d);
    r.send_sync(10, sim - 4, sim - 4, sim - 3, 2, RB_SYNC_BEGIN, 0, 2);  // seat 2's episode
    ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("epoch=10\n"); }));
    r.send_sync(9, sim - 5, sim - 5, sim - 3, 1, RB_SYNC_BEGIN, 0, 1);  // seat 1's
    ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("epoch=9\n"); }));
    EXPECT_TRUE(r.host.has_line("RB follow switched epoch=10 → epoch=9 — the lower seat's episode wins"));
    EXPECT_EQ(r.d->ep.epoch, 9u);
    // A higher seat's BEGIN now is refused.
    r.send_sync(18, sim - 4, sim - 4, sim - 3, 2, RB_SYNC_BEGIN, 0, 2);
    ASSERT_TRUE(idle_until(r, [&] { return !syncs(r, RB_SYNC_NACK, 18).empty(); }));
    EXPECT_TRUE(r.host.has_line("RB follow refused epoch=18 — busy in "));
}

TEST(QnetRbEpisodes, DeferredFollowResumesOrGivesUp) {
    Rig r;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(30));
    uint32_t sim = qnet_rb_driver_sim_tick(r.d);
    r.send_sync(9, sim + 5, sim + 5, sim + 6, 1, RB_SYNC_BEGIN, 0);
    ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("RB follow deferred epoch=9"); }));
    EXPECT_FALSE(qnet_rb_driver_episode_active(r.d));
    ASSERT_TRUE(step_until(r, [&] { return r.host.has_line("RB follow resumed epoch=9"); }));
    EXPECT_TRUE(r.host.has_line("reached load=" + std::to_string(sim + 5) + "\n"));
    EXPECT_TRUE(qnet_rb_driver_episode_active(r.d));
    // Let it end, then a follow whose load is never reached within half the timeout.
    r.send_sync(9, 1, sim, 0, 1, RB_SYNC_ABORT, 0);
    ASSERT_TRUE(idle_until(r, [&] { return !qnet_rb_driver_episode_active(r.d); }));
    uint32_t now = qnet_rb_driver_sim_tick(r.d);
    r.send_sync(17, now + 40, now + 40, now + 41, 1, RB_SYNC_BEGIN, 0);
    ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("RB follow deferred epoch=17"); }));
    r.host.clock_ms += 1001;
    ASSERT_TRUE(idle_until(r, [&] { return !syncs(r, RB_SYNC_NACK, 17).empty(); }));
    EXPECT_TRUE(r.host.has_line("RB follow refused epoch=17 span=" + std::to_string(now + 40) + ".." +
                                std::to_string(now + 41) + " — no snapshot at load tick: our sim="));
    EXPECT_TRUE(r.host.has_line("did not reach it within 1000 ms"));
}

// The initiator runs ahead of us by the link's delay and may seal through a
// tick whose local row we have not sampled yet: we wait for that row and
// follow, rather than refuse (each refusal cost the initiator a retry, and two
// in a row lost the correction from the snapshot ring).
TEST(QnetRbEpisodes, FollowWaitsForLocalRowsNotSampledYet) {
    Rig r;
    r.mirror_episode = true;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(40));
    const uint32_t sim = qnet_rb_driver_sim_tick(r.d);
    const uint32_t load = sim - 4, target = sim + 16;
    r.send_sync(9, load, load, target, 1, RB_SYNC_BEGIN, 0);
    ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("RB follow deferred epoch=9"); }));
    EXPECT_TRUE(r.host.has_line("is not sampled yet (our sim="));
    ASSERT_TRUE(step_until(r, [&] { return r.host.has_line("RB follow resumed epoch=9"); }));
    EXPECT_GE(qnet_rb_driver_sim_tick(r.d) + uint32_t(r.delay), target);
    r.send_rows(9, load, target, 1);
    ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("RB committed epoch=9"); }, 400));
    EXPECT_TRUE(r.host.has_line("RESIM episode #1 follower slot=1 mismatch=" + std::to_string(load) + " load=" +
                                std::to_string(load) + " target=" + std::to_string(target) + " "));
    EXPECT_FALSE(r.host.has_line("no local row"));
    EXPECT_TRUE(syncs(r, RB_SYNC_NACK, 9).empty());
}

// A plain NACK (the peer was busy, or had left the episode we extended)
// adds no cooldown: the correction it refused, and the next ones, open again
// at once. A 30-tick wait spent most of the snapshot ring's 40-tick reach,
// so a second refusal lost the correction.
TEST(QnetRbEpisodes, NackedEpisodeLeavesNoCooldown) {
    EnvGuard env;
    env.set("TEST_RB_FORCE_MISPREDICT", "5");
    Rig r;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    for (uint32_t epoch : {8u, 16u}) {
        SCOPED_TRACE(epoch);
        ASSERT_TRUE(step_until(r, [&] { return !syncs(r, RB_SYNC_BEGIN, epoch).empty(); }));
        const qnet_wire_msg begin = syncs(r, RB_SYNC_BEGIN, epoch)[0];
        r.send_sync(epoch, begin.words[1], begin.words[2], 0, 1, RB_SYNC_NACK, 0);
        ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("RB abort epoch=" + std::to_string(epoch)); }));
        const uint32_t aborted_at = qnet_rb_driver_sim_tick(r.d);
        ASSERT_TRUE(step_until(r, [&] { return !syncs(r, RB_SYNC_BEGIN, epoch + 8).empty(); }));
        EXPECT_LT(qnet_rb_driver_sim_tick(r.d), aborted_at + 12);
    }
    EXPECT_FALSE(r.host.has_line("cooldown until"));
}

TEST(QnetRbEpisodes, NackWithUnresolvedPrefixRealignsAndReopens) {
    EnvGuard env;
    env.set("TEST_RB_FORCE_MISPREDICT", "5");
    Rig r;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(step_until(r, [&] { return !syncs(r, RB_SYNC_BEGIN, 8).empty(); }));
    const qnet_wire_msg begin = syncs(r, RB_SYNC_BEGIN, 8)[0];
    uint32_t load = begin.words[2];
    ASSERT_GT(load, 2u);
    uint32_t frontier = load - 2;
    r.send_sync(8, begin.words[1], load, frontier, 1, RB_SYNC_NACK, 8);
    ASSERT_TRUE(idle_until(r, [&] { return !syncs(r, RB_SYNC_BEGIN, 16).empty(); }));
    EXPECT_TRUE(r.host.has_line("RB prefix realign epoch=8 -- next load <= " + std::to_string(frontier) + "\n"));
    EXPECT_LE(syncs(r, RB_SYNC_BEGIN, 16)[0].words[2], frontier);  // reopened at once, loading at or before it
}

// A realign tick that has left the snapshot ring is lifted: kept, it
// refused every later episode ("no snapshot in reach") for the rest of the
// match, so no correction was ever applied again.
TEST(QnetRbEpisodes, RealignBelowTheRingIsLifted) {
    EnvGuard env;
    env.set("TEST_RB_FORCE_MISPREDICT", "150");
    Rig r;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(step_until(r, [&] { return !syncs(r, RB_SYNC_BEGIN, 8).empty(); }));
    const qnet_wire_msg begin = syncs(r, RB_SYNC_BEGIN, 8)[0];
    uint32_t oldest = 0;
    ASSERT_TRUE(rbe_snap_ring_count(r.host.ring) > 0);
    oldest = rbe_snap_ring_oldest_tick(r.host.ring);
    ASSERT_GT(oldest, 3u);
    const uint32_t frontier = oldest - 3;
    r.send_sync(8, begin.words[1], begin.words[2], frontier, 1, RB_SYNC_NACK, 8);
    ASSERT_TRUE(step_until(r, [&] { return !syncs(r, RB_SYNC_BEGIN, 16).empty(); }, 400));
    EXPECT_TRUE(r.host.has_line("RB prefix realign " + std::to_string(frontier) + " aged out (oldest snap "));
    EXPECT_GE(syncs(r, RB_SYNC_BEGIN, 16)[0].words[2], oldest);
    EXPECT_FALSE(r.host.has_line("no snapshot in reach"));
}

TEST(QnetRbEpisodes, AbortAfterTheLoadRestoresTheTip) {
    for (bool tip_missing : {false, true}) {
        SCOPED_TRACE(tip_missing ? "tip snapshot missing" : "tip restored");
        Rig r;
        ASSERT_TRUE(r.link());
        ASSERT_TRUE(r.start());
        ASSERT_TRUE(r.run_to(40));
        uint32_t sim = qnet_rb_driver_sim_tick(r.d);
        // Follow seat 1's episode; its rows come in, then a BASELINE that differs: a fork at the load.
        // Seat 1's BASELINE is already in (held early) when its BEGIN arrives, so the
        // comparison runs right at our load and finds a fork there.
        uint32_t w[6] = {9, sim - 4, 0x1234, 1, 2, 3};
        r.send_baseline(w);
        if (tip_missing) r.host.fail_load = sim;
        r.fed = 1000000;
        r.send_sync(9, sim - 4, sim - 4, sim - 2, 1, RB_SYNC_BEGIN, 0);
        ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("RB abort epoch=9"); }));
        uint32_t tip = r.d->tip_tick;
        EXPECT_TRUE(r.host.has_line("RB BASELINE FORK tick=" + std::to_string(sim - 4) + " partition=header local="));
        EXPECT_EQ(qnet_rb_driver_desync_count(r.d), 1u);
        EXPECT_TRUE(r.host.has_line("RB lockstep for 60 ticks (through " + std::to_string(tip + 60) +
                                    ") — baseline fork\n"));
        if (tip_missing) {
            EXPECT_TRUE(r.host.has_line("RB tip NOT restored — no snapshot at tick " + std::to_string(tip)));
        } else {
            EXPECT_TRUE(r.host.has_line("RB tip restored after the episode ended mid-replay (tick " +
                                        std::to_string(tip) + ")"));
            ASSERT_GT(r.host.live_digest.size(), tip);
            ASSERT_FALSE(r.host.load_digests.empty());
            EXPECT_EQ(r.host.loaded.back() == tip ? r.host.load_digests.back() : 0u, r.host.live_digest[tip]);
        }
        EXPECT_GE(qnet_rb_driver_sim_tick(r.d), tip);
    }
}

TEST(QnetRbEpisodes, SnapshotIntervalHoldsInReplays) {
    EnvGuard env;
    env.set("TEST_RB_SNAP_INTERVAL", "4");
    Rig r;
    r.mirror_episode = true;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(42));
    r.fed = 1000000;
    uint32_t sim = qnet_rb_driver_sim_tick(r.d);
    size_t before = r.host.saved.size();
    r.send_sync(9, 32, 32, sim - 1, 1, RB_SYNC_BEGIN, 0);
    r.send_rows(9, 32, sim - 1, 1);
    ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("RB committed epoch=9"); }, 400));
    ASSERT_GT(r.host.published_replay.size(), 8u);
    // Replayed ticks 32..sim-1 save only multiples of 4; the one other save is the live tip's reservation.
    int off_grid = 0;
    for (size_t i = before; i < r.host.saved.size(); ++i)
        if (r.host.saved[i] % 4 != 0) {
            ++off_grid;
            EXPECT_EQ(r.host.saved[i], sim);
        }
    EXPECT_LE(off_grid, 1);
    std::set<uint32_t> replay_saves(r.host.saved.begin() + long(before), r.host.saved.end());
    for (uint32_t t = 32; t < sim; t += 4) EXPECT_TRUE(replay_saves.count(t)) << t;
}

TEST(QnetRbEpisodes, FourTipExtendsThenRefused) {
    Rig r;
    r.mirror_episode = true;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(40));
    uint32_t sim = qnet_rb_driver_sim_tick(r.d);
    r.send_sync(9, sim - 4, sim - 4, sim - 3, 1, RB_SYNC_BEGIN, 0);
    r.send_rows(9, sim - 4, sim - 3, 1);
    ASSERT_TRUE(idle_until(r, [&] { return r.d->stage == RB_STAGE_TIPHOLD; }, 400));
    uint32_t target = r.d->ep.target_tick;
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE(k);
        target += 1;
        r.send_sync(9, target, sim - 4, target, 1, RB_SYNC_BEGIN, 2);
        if (k <= 4) {
            ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("(#" + std::to_string(k) + ", from peer)"); }));
            ASSERT_TRUE(idle_until(r, [&] { return r.d->stage == RB_STAGE_TIPHOLD; }, 400));
        } else {
            ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("4 already spent on this episode"); }));
            EXPECT_TRUE(r.host.has_line("RB abort epoch=9"));
            EXPECT_TRUE(r.host.has_line("cannot follow peer tip-extend"));
        }
    }
}

// Under loss: the seal rows go out again, paced, until the peer has posted
// the target (its POST shows it holds them), then stop.
TEST(QnetRbEpisodes, SealRowsGoAgainUntilThePeerPosts) {
    Rig r;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(40));
    uint32_t sim = qnet_rb_driver_sim_tick(r.d);
    const auto rows_sent = [&] {
        int n = 0;
        for (const auto &m : r.seen) n += m.type == QNET_MSG_RB_SEAL_ROWS && m.words[0] == 9 ? 1 : 0;
        return n;
    };
    r.send_sync(9, sim - 4, sim - 4, sim - 3, 1, RB_SYNC_BEGIN, 0);
    r.send_rows(9, sim - 4, sim - 3, 1);
    ASSERT_TRUE(idle_until(r, [&] { return r.d->stage == RB_STAGE_VERIFYING; }, 400));
    ASSERT_TRUE(idle_until(r, [&] { return rows_sent() >= 1; }));
    const int first = rows_sent();
    r.idle(5);
    EXPECT_EQ(rows_sent(), first);  // not before the pace
    r.host.clock_ms += 60;
    ASSERT_TRUE(idle_until(r, [&] { return rows_sent() > first; }));
    uint32_t digest = 0;
    for (const auto &m : r.seen)
        if (m.type == QNET_MSG_RB_POST && m.words[0] == 9) digest = m.words[2];
    r.send_post(9, r.d->ep.target_tick, digest);
    ASSERT_TRUE(idle_until(r, [&] { return r.d->stage == RB_STAGE_TIPHOLD; }, 400));
    const int settled = rows_sent();
    r.host.clock_ms += 200;
    r.idle(10);
    EXPECT_EQ(rows_sent(), settled);
}

// Tip-extends under loss: a peer's extend that reaches us while we seal
// for its previous one is followed, not refused; an extend sent again is
// ignored (no further extend, no NACK); and the extend goes back out until
// the peer posts the extended target.
TEST(QnetRbEpisodes, TipExtendsUnderLoss) {
    Rig r;
    r.mirror_episode = true;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(40));
    uint32_t sim = qnet_rb_driver_sim_tick(r.d);
    r.send_sync(9, sim - 4, sim - 4, sim - 3, 1, RB_SYNC_BEGIN, 0);
    r.send_rows(9, sim - 4, sim - 3, 1);
    ASSERT_TRUE(idle_until(r, [&] { return r.d->stage == RB_STAGE_TIPHOLD; }, 400));
    const uint32_t target = r.d->ep.target_tick;
    r.mirror_episode = false;
    // Both in one read: the second meets the driver sealing for the first.
    r.send_sync(9, target + 1, sim - 4, target + 1, 1, RB_SYNC_BEGIN, 2);
    r.send_sync(9, target + 2, sim - 4, target + 2, 1, RB_SYNC_BEGIN, 2);
    ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("(#2, from peer)"); }));
    EXPECT_FALSE(r.host.has_line("RB tip-extend declined"));
    r.send_sync(9, target + 2, sim - 4, target + 2, 1, RB_SYNC_BEGIN, 2);
    r.idle(20);
    EXPECT_FALSE(r.host.has_line("(#3, from peer)"));
    EXPECT_TRUE(syncs(r, RB_SYNC_NACK, 9).empty());
    EXPECT_EQ(r.d->ep.target_tick, target + 2);
    const auto extends = [&] {
        int n = 0;
        for (const auto &m : syncs(r, RB_SYNC_BEGIN, 9)) n += (m.rb_flags & 2) && m.words[3] == target + 2 ? 1 : 0;
        return n;
    };
    const int before = extends();
    r.host.clock_ms += 60;
    ASSERT_TRUE(idle_until(r, [&] { return extends() > before; }));
    // The peer answers from here on: the episode commits at the new target.
    r.mirror_episode = true;
    r.send_rows(9, sim - 4, target + 2, 1);
    r.host.clock_ms += 60;
    ASSERT_TRUE(idle_until(r, [&] { return r.d->stage == RB_STAGE_TIPHOLD; }, 400));
    EXPECT_EQ(r.d->ep.target_tick, target + 2);
    EXPECT_FALSE(r.host.has_line("RB abort epoch=9"));
}

TEST(QnetRbEpisodes, SpanOverSixtyFourRowsIsRefused) {
    Rig r;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(90));
    uint32_t sim = qnet_rb_driver_sim_tick(r.d);
    uint32_t load = sim - 80;
    r.send_sync(9, load, load, sim - 1, 1, RB_SYNC_BEGIN, 0);
    ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("exceeds the 64-row seal mask"); }));
    EXPECT_TRUE(r.host.has_line("RB episode refused — span " + std::to_string(load) + ".." + std::to_string(sim - 1) +
                                " exceeds the 64-row seal mask (fork_cap=0)\n"));
    EXPECT_FALSE(qnet_rb_driver_episode_active(r.d));
}

TEST(QnetRbEpisodes, OldCorrectionsAreLost) {
    Rig r;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(200));
    uint32_t sim = qnet_rb_driver_sim_tick(r.d);
    // 65 ticks back with a snapshot in reach: too far for one seal span.
    rb_set_pending(r.d, sim - 65, 1);
    r.idle(3);
    EXPECT_TRUE(r.host.has_line("RB correction LOST tick=" + std::to_string(sim - 65) +
                                " slot=1 — replaying it now would re-run"));
    EXPECT_FALSE(rb_pending(r.d, sim - 65));
    // 128 back: it ages out with the next finished tick.
    uint32_t s2 = qnet_rb_driver_sim_tick(r.d);
    rb_set_pending(r.d, s2 - 128, 1);
    r.d->retry_tick = s2 + 1000;  // keep the retry path out of it
    ASSERT_TRUE(step_until(r, [&] { return qnet_rb_driver_sim_tick(r.d) > s2; }));
    EXPECT_TRUE(r.host.has_line("RB correction LOST tick=" + std::to_string(s2 - 128) +
                                " slot=1 — it aged out of the input history"));
}

// A pending correction whose tick has left the snapshot ring can be replayed
// by no episode here. Opening it refuses ("no snapshot in reach") and arms a
// retry counted in ticks; if the peer then stalls in an episode of its own,
// our sim never reaches that retry. The correction must not keep refusing the
// peer's follow as an unresolved prefix meanwhile: it is lost, and the follow
// is taken.
TEST(QnetRbEpisodes, UnreachableCorrectionDoesNotRefuseFollows) {
    Rig r;
    rbe_snap_ring_destroy(r.host.ring);
    r.host.ring = rbe_snap_ring_create(40);
    r.cfg.snap_depth = 40;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(100));
    const uint32_t load = qnet_rb_driver_sim_tick(r.d) - 4;  // its inputs are all in: no prediction before it
    r.fed = 1000000;  // the peer stalls: no inputs from here on
    ASSERT_EQ(rbe_snap_ring_count(r.host.ring), 40u);
    const uint32_t lost = rbe_snap_ring_oldest_tick(r.host.ring);
    // In reach when retried; the retry's tip reservation pushes it out of the ring.
    rb_set_pending(r.d, lost, 1);
    ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("RB episode refused at mismatch=" + std::to_string(lost)); }));
    EXPECT_TRUE(r.host.has_line("RB correction retried tick=" + std::to_string(lost) + " slot=1"));
    ASSERT_GT(r.d->retry_tick, qnet_rb_driver_sim_tick(r.d) + 10);
    r.idle(100);  // sim stands once the predictions run out, short of the retry
    const uint32_t sim = qnet_rb_driver_sim_tick(r.d);
    ASSERT_LT(sim, r.d->retry_tick);
    ASSERT_TRUE(rb_pending(r.d, lost));
    r.send_sync(9, load, load, load + 1, 1, RB_SYNC_BEGIN, 0);
    ASSERT_TRUE(idle_until(r, [&] {
        return r.host.has_line("RESIM episode #1 follower") || !syncs(r, RB_SYNC_NACK, 9).empty();
    }));
    EXPECT_TRUE(r.host.has_line("RB correction LOST tick=" + std::to_string(lost) +
                                " slot=1 — no snapshot reaches it any more"));
    EXPECT_FALSE(rb_pending(r.d, lost));
    EXPECT_FALSE(r.host.has_line("unresolved prefix"));
    EXPECT_TRUE(syncs(r, RB_SYNC_NACK, 9).empty());
    EXPECT_TRUE(qnet_rb_driver_episode_active(r.d));
}

TEST(QnetRbEpisodes, EarlyMessagesWaitForTheirBegin) {
    Rig r;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(40));
    uint32_t sim = qnet_rb_driver_sim_tick(r.d);
    uint32_t load = sim - 4, target = sim - 2;
    r.send_rows(9, load, target, 1);
    uint32_t w[6] = {9, load, 1, 2, 3, 4};
    r.send_baseline(w);
    r.send_post(9, target, 0x55);
    ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("RB POST epoch=9 arrived before its BEGIN"); }));
    EXPECT_TRUE(r.host.has_line("RB BASELINE epoch=9 arrived before its BEGIN — held for it"));
    r.send_sync(9, load, load, target, 1, RB_SYNC_BEGIN, 0);
    ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("RESIM episode #1 follower"); }));
    EXPECT_TRUE(r.host.has_line("RB POST epoch=9 taken from the early buffer"));
    EXPECT_TRUE(r.host.has_line("RB BASELINE epoch=9 taken from the early buffer"));
    EXPECT_TRUE(r.host.has_line("RB SEAL_ROWS epoch=9: 1 chunk(s) taken from the early buffer"));
}

TEST(QnetRbEpisodes, PostForkCountsAndGoesLockstep) {
    Rig r;
    r.mirror_episode = true;
    r.post_flip = 0x00ff00ff;
    ASSERT_TRUE(r.link());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(r.run_to(40));
    uint32_t sim = qnet_rb_driver_sim_tick(r.d);
    r.send_sync(9, sim - 4, sim - 4, sim - 3, 1, RB_SYNC_BEGIN, 0);
    r.send_rows(9, sim - 4, sim - 3, 1);
    ASSERT_TRUE(idle_until(r, [&] { return r.host.has_line("RB POST FORK tick="); }, 400));
    EXPECT_EQ(qnet_rb_driver_desync_count(r.d), 1u);
    uint32_t tick = 0;
    const char *part = nullptr;
    ASSERT_TRUE(qnet_rb_driver_last_fork(r.d, &tick, &part));
    EXPECT_STREQ(part, "post");
    uint32_t lo = 0, pe = 0;
    ASSERT_TRUE(qnet_rb_driver_fork_digests(r.d, &lo, &pe));
    EXPECT_EQ(lo ^ pe, 0x00ff00ffu);
    EXPECT_TRUE(r.host.has_line("RB lockstep for 60 ticks"));
    EXPECT_TRUE(r.host.has_line("— post fork\n"));
    EXPECT_GT(r.d->lockstep_through, qnet_rb_driver_sim_tick(r.d));
}

}  // namespace
