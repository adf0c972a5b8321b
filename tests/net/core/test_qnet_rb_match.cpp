// Rollback matches between separate peer processes on loopback, through the
// receive-side link simulator: confirmed digests agree, mispredictions are
// repaired by episodes, divergences are caught, start-up gates refuse.
#include <gtest/gtest.h>

#include "tests/net/core/rb_match_util.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// The checks every clean run must pass. Both seats quiesce owing nothing,
// so every tick of the run ends confirmed on both (a peer waits up to 3 s
// after quiescing for the last confirmations).
void expect_clean(const RbMatch &m, int min_common = 600) {
    // A bad digest count of zero would also hold for a run that did nothing, so the loop first
    // asks for real work from each seat: at least one episode and at least one replayed tick.
    for (const auto &p : m.peers) {
        SCOPED_TRACE("seat " + std::to_string(p.seat));
        EXPECT_EQ(p.status, 0);
        // The clean runs end with quiesce at 2; QuiesceWithASilentPeerTimesOut shows 3 for a wait
        // that timed out.
        EXPECT_EQ(p.num("quiesce"), 2);
        EXPECT_EQ(p.quiesce_owed(), 0);
        EXPECT_EQ(p.num("desync"), 0);
        EXPECT_GT(p.num("episodes"), 0);
        EXPECT_GT(p.num("replayed"), 0);
        EXPECT_EQ(p.summary()["refusal"], "none");
        EXPECT_FALSE(p.has("RB correction LOST"));
        EXPECT_FALSE(p.has("RB match refused"));
    }
    auto [common, bad] = m.compare();
    // The floor on common ticks gives the next check its weight, since two peers that share no
    // confirmed tick would also show no bad one.
    EXPECT_GE(common, min_common) << "unconfirmed by seat 0: " << m.unconfirmed(0, 600)
                                  << "\nunconfirmed by seat 1: " << m.unconfirmed(1, 600);
    EXPECT_EQ(bad, 0);
}

// The link delays rows but is given no loss setting; the forced mispredictions make sure that
// expect_clean finds episodes to count.
TEST(QnetRbMatch, ProfileA_LatencyJitterForcedMispredicts) {
    RbMatch m(2, 600,
              {{"QNET_SIM_LATENCY_MS", "40"}, {"QNET_SIM_JITTER_MS", "20"}, {"TEST_RB_FORCE_MISPREDICT", "7"}},
              {"--identity", "11,22"});
    ASSERT_TRUE(m.run());
    expect_clean(m);
}

// Nothing forces mispredictions here, so the episodes that expect_clean demands must come from
// rows that the link delays or drops.
TEST(QnetRbMatch, ProfileB_TenPercentLoss) {
    RbMatch m(2, 600, {{"QNET_SIM_LATENCY_MS", "60"}, {"QNET_SIM_JITTER_MS", "30"}, {"QNET_SIM_LOSS_PCT", "10"}},
              {"--identity", "11,22"});
    ASSERT_TRUE(m.run());
    expect_clean(m);
}

// Mispredictions forced up to the quiesce request leave corrections owed at
// that moment (one is in cooldown, or its late row is not checked yet): each
// seat repairs them before it says it has quiesced, and the peers end equal.
// Short matches with three scripts, so a run seldom dodges that moment.
TEST(QnetRbMatch, QuiesceRepairsWhatItOwes) {
    for (int seed : {7, 8, 9}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RbMatch m(2, 240,
                  {{"QNET_SIM_LATENCY_MS", "40"}, {"QNET_SIM_JITTER_MS", "20"}, {"TEST_RB_FORCE_MISPREDICT", "7"}},
                  {"--identity", "11,22", "--seed", std::to_string(seed)});
        ASSERT_TRUE(m.run());
        // These are the checks of expect_clean without its demand for episodes and replays, plus
        // the one that no seat gave up on its quiesce.
        for (const auto &p : m.peers) {
            SCOPED_TRACE("seat " + std::to_string(p.seat));
            EXPECT_EQ(p.status, 0);
            EXPECT_EQ(p.summary()["refusal"], "none");
            EXPECT_EQ(p.num("quiesce"), 2);
            EXPECT_EQ(p.quiesce_owed(), 0);
            EXPECT_FALSE(p.has("RB quiesce gave up"));
        }
        auto [common, bad] = m.compare();
        // The floor equals the match length, so a tail left unconfirmed around the quiesce request
        // shows up as a failure.
        EXPECT_GE(common, 240) << "unconfirmed by seat 0: " << m.unconfirmed(0, 240)
                               << "\nunconfirmed by seat 1: " << m.unconfirmed(1, 240);
        EXPECT_EQ(bad, 0);
    }
}

// A long, lossy, reordering link: every correction is still repaired.
TEST(QnetRbMatch, ProfileC_TwentyPercentLossLongReorderedLink) {
    RbMatch m(2, 600, {{"QNET_SIM_LATENCY_MS", "100"}, {"QNET_SIM_JITTER_MS", "50"}, {"QNET_SIM_LOSS_PCT", "20"}},
              {"--identity", "11,22"});
    ASSERT_TRUE(m.run(100000));
    expect_clean(m);
}

// The demo cartridge on the interpreter as the game of both peers.
TEST(QnetRbMatch, DemoCartridgeProfileA) {
    // Link and forcing are those of ProfileA_LatencyJitterForcedMispredicts, so the game is what
    // differs between the two tests.
    RbMatch m(2, 600,
              {{"QNET_SIM_LATENCY_MS", "40"}, {"QNET_SIM_JITTER_MS", "20"}, {"TEST_RB_FORCE_MISPREDICT", "7"}},
              {"--identity", "11,22", "--machine"});
    ASSERT_TRUE(m.run(100000));
    expect_clean(m);
}

TEST(QnetRbMatch, DemoCartridgeProfileB) {
    RbMatch m(2, 600, {{"QNET_SIM_LATENCY_MS", "60"}, {"QNET_SIM_JITTER_MS", "30"}, {"QNET_SIM_LOSS_PCT", "10"}},
              {"--identity", "11,22", "--machine"});
    ASSERT_TRUE(m.run(100000));
    expect_clean(m);
}

TEST(QnetRbMatch, LastingDifferenceForksAndGoesLockstep) {
    RbMatch m(2, 400, {{"QNET_SIM_LATENCY_MS", "30"}, {"TEST_RB_FORCE_MISPREDICT", "7"}});
    // Only seat 1 diverges. The arguments are added before run(), so that the seat starts with
    // them.
    m.peers[1].args.insert(m.peers[1].args.end(), {"--diverge", "150", "--lasting"});
    ASSERT_TRUE(m.run());
    bool fork_line = false;
    for (const auto &p : m.peers) {
        SCOPED_TRACE("seat " + std::to_string(p.seat));
        // Either seat may be the one that logs the fork, so the line is collected over both and
        // checked after the loop.
        fork_line = fork_line || p.has("RB BASELINE FORK") || p.has("RB POST FORK");
        // A seat that counted no desync has no fork part or lockstep line to check. The last check
        // of the test makes sure that at least one seat did not take this way out.
        if (p.num("desync") < 1) continue;
        std::string part = p.summary()["fork"];
        EXPECT_TRUE(part == "header" || part == "low" || part == "high" || part == "post") << part;
        EXPECT_TRUE(p.has("RB lockstep for 60 ticks"));
    }
    EXPECT_TRUE(fork_line);
    EXPECT_GE(m.peers[0].num("desync") + m.peers[1].num("desync"), 1);
}

// Steady inputs leave nothing to mispredict, so the single difference at tick 100 is seen without
// any episode. With two peers it is reported and left alone; the three-peer test below runs the
// same difference and expects a repair.
TEST(QnetRbMatch, OneOffDifferenceWithSteadyInputsIsAnAdvisoryStall) {
    RbMatch m(2, 300, {{"QNET_SIM_LATENCY_MS", "20"}}, {"--steady"});
    m.peers[1].args.insert(m.peers[1].args.end(), {"--diverge", "100"});
    ASSERT_TRUE(m.run());
    for (const auto &p : m.peers) {
        SCOPED_TRACE("seat " + std::to_string(p.seat));
        EXPECT_EQ(p.num("episodes"), 0);
        // The space after 100 ends the number, so a line for tick=1005 would not match. The count
        // of 1 also fails if the same stall is reported again.
        EXPECT_EQ(p.count("RB chain stall tick=100 "), 1);
        EXPECT_TRUE(p.has("ADVISORY: not acted on."));
    }
}

TEST(QnetRbMatch, ThreePeersThroughTheHubRepairTheChain) {
    RbMatch m(3, 300, {{"QNET_SIM_LATENCY_MS", "20"}}, {"--steady"});
    m.peers[2].args.insert(m.peers[2].args.end(), {"--diverge", "100"});
    ASSERT_TRUE(m.run());
    int repairs = 0;
    for (const auto &p : m.peers) {
        SCOPED_TRACE("seat " + std::to_string(p.seat));
        EXPECT_EQ(p.num("quiesce"), 2);
        // The repair line may come from any seat, so the counts are summed and one in total is
        // enough.
        repairs += p.count("RB chain repair tick=100 ");
        // This is the contrast with the two-peer test: here the differing tick must not end as an
        // advisory.
        EXPECT_FALSE(p.has("ADVISORY: not acted on."));
    }
    EXPECT_GE(repairs, 1);
    // After the repair every pair agrees again, past the differing tick too.
    for (auto [a, b] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
        auto [common, bad] = m.compare(a, b);
        // The floor is 20 ticks below the match length of 300, which leaves room for ticks that a
        // pair has not both confirmed.
        EXPECT_GE(common, 280);
        EXPECT_EQ(bad, 0);
        auto da = m.peers[size_t(a)].digests();
        // Tick 250 lies well past the difference at 100, so its digest shows that confirmation
        // went on after the repair.
        EXPECT_TRUE(da.count(250));
    }
}

// Mispredictions are forced along with the verdict, so the match has episodes in which a verdict
// can be given.
TEST(QnetRbMatch, ForcedForkVerdict) {
    RbMatch m(2, 300, {{"QNET_SIM_LATENCY_MS", "40"}, {"TEST_RB_FORCE_MISPREDICT", "7"}, {"TEST_RB_FORCE_FORK", "1"}});
    ASSERT_TRUE(m.run());
    EXPECT_TRUE(m.peers[0].has("rbe: FORCE FORK every 1 baseline exchange"));
    // One seat giving the forced verdict is enough, and the text stops at load= because the load
    // tick depends on the run.
    EXPECT_TRUE(m.peers[0].has("rbe: forced fork verdict at load=") ||
                m.peers[1].has("rbe: forced fork verdict at load="));
}

TEST(QnetRbMatch, BootForkRefusesOnBothSides) {
    RbMatch m(2, 200, {}, {"--identity", "11,22"});
    // Only seat 1 gets the forced fork, yet the loop below expects the same refusal from both
    // seats.
    m.peers[1].env.push_back({"TEST_RB_FORCE_BOOT_FORK", "1"});
    ASSERT_TRUE(m.run());
    EXPECT_TRUE(m.peers[1].has("rbe: forced boot fork — publishing"));
    for (const auto &p : m.peers) {
        SCOPED_TRACE("seat " + std::to_string(p.seat));
        EXPECT_TRUE(p.has("RB BOOT DIGEST MISMATCH"));
        // The other seat of a two-seat match is 1 - seat. The build is printed in hexadecimal, so
        // the 11 given to --identity appears as 0000000b.
        EXPECT_TRUE(p.has("  peer identity (seat " + std::to_string(1 - p.seat) + "): build ours=0000000b"));
        EXPECT_EQ(p.summary()["refusal"], "boot_digest_mismatch");
        EXPECT_EQ(p.num("lobby"), 1);
        EXPECT_EQ(p.num("sim"), 1);  // tick 0 ran; nothing after the refusal
    }
}

TEST(QnetRbMatch, BootForkAllowedContinues) {
    // The permission goes to both peers, while the forced fork on the next line goes to seat 1
    // alone.
    RbMatch m(2, 200, {{"TEST_RB_ALLOW_BOOT_FORK", "1"}}, {"--identity", "11,22"});
    m.peers[1].env.push_back({"TEST_RB_FORCE_BOOT_FORK", "1"});
    ASSERT_TRUE(m.run());
    for (const auto &p : m.peers) {
        SCOPED_TRACE("seat " + std::to_string(p.seat));
        EXPECT_TRUE(p.has("TEST_RB_ALLOW_BOOT_FORK=1 — continuing anyway"));
        EXPECT_EQ(p.summary()["refusal"], "none");
        // Reaching the full 200 ticks shows that the match really went on, where the refused one
        // stops after tick 0.
        EXPECT_GE(p.num("sim"), 200);
    }
}

TEST(QnetRbMatch, ModMismatchRefusesUnlessAllowed) {
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "allowed" : "refused");
        Env env;
        if (allow) env.push_back({"TEST_RB_ALLOW_MOD_MISMATCH", "1"});
        RbMatch m(2, 120, env, {"--identity", "11,22"});
        m.peers[0].env.push_back({"TEST_RB_FORCE_MOD_MISMATCH", "1"});
        ASSERT_TRUE(m.run());
        for (const auto &p : m.peers) {
            // The difference is reported in both cases; the permission changes the refusal, not
            // the message.
            EXPECT_TRUE(p.has("MOD SETS DIFFER"));
            EXPECT_EQ(p.summary()["refusal"], allow ? "none" : "mod_set_mismatch");
            if (allow) {
                EXPECT_GE(p.num("sim"), 120);
            }
        }
    }
}

TEST(QnetRbMatch, ModSetAgreement) {
    {
        // Both peers hold the same set: seat 1 accepts what the host, seat 0, offers, and the host
        // hears the confirmation.
        RbMatch m(2, 60, {}, {"--modset", "mods: a b"});
        ASSERT_TRUE(m.run());
        EXPECT_TRUE(m.peers[1].has("host mod set accepted:\nmods: a b"));
        EXPECT_TRUE(m.peers[0].has("peer confirmed the mod set (seat 1)"));
        EXPECT_EQ(m.peers[0].summary()["refusal"], "none");
        EXPECT_GE(m.peers[1].num("sim"), 60);
    }
    {
        RbMatch m(2, 60, {}, {"--modset", "mods: a b"});
        // Seat 1 fails the check but can adopt the host's set. It still refuses this match,
        // because the changed settings take effect when the game is started again.
        m.peers[1].args.insert(m.peers[1].args.end(), {"--check-fail", "--adopt-ok"});
        ASSERT_TRUE(m.run());
        EXPECT_TRUE(m.peers[1].has("MOD SET NOT AGREED — mod set differs from ours. Your settings have been changed to "
                                   "match the host — start the game again to join. Host wants:\nmods: a b"));
        EXPECT_EQ(m.peers[1].summary()["refusal"], "mod_set_not_agreed");
        // The refusing seat also sends its reason, so the host can show why the match did not
        // start.
        EXPECT_TRUE(m.peers[0].has("peer (seat 1) reports: mod set differs from ours"));
    }
    {
        RbMatch m(2, 60, {}, {"--modset", "mods: a b"});
        // The host announces a set that seat 1 does not hold. Without --adopt-ok the message must
        // say that the settings were not changed.
        m.peers[0].env.push_back({"TEST_RB_FORCE_MODSET", "mods: forced"});
        ASSERT_TRUE(m.run());
        EXPECT_TRUE(m.peers[1].has("Host wants:\nmods: forced"));
        EXPECT_TRUE(m.peers[1].has("Your settings were NOT changed"));
        EXPECT_EQ(m.peers[1].summary()["refusal"], "mod_set_not_agreed");
    }
}

TEST(QnetRbMatch, StartupTimeouts) {
    {
        // The peer links, then never runs a tick: no tick-0 commit.
        RbMatch m(2, 60, {});
        m.peers[1].args.insert(m.peers[1].args.end(), {"--silent-after", "0", "--timeout-ms", "6000"});
        // The host's own limit of 8000 ms lies above the 4000 ms digest wait, so the refusal comes
        // before the process gives up.
        m.peers[0].args.insert(m.peers[0].args.end(), {"--timeout-ms", "8000"});
        ASSERT_TRUE(m.run());
        EXPECT_EQ(m.peers[0].count("RB boot digest wait — ours="), 1);
        // The number after seats is a bit mask: 2 is bit 1, which is seat 1, the only remote seat
        // in this match.
        EXPECT_TRUE(m.peers[0].has("RB boot digest TIMED OUT after 4000 ms — refusing match (missing tick 0 from "
                                   "seats 2)."));
        EXPECT_EQ(m.peers[0].summary()["refusal"], "boot_digest_timeout");
    }
    {
        // Only the host sets an identity; the peer sends none.
        RbMatch m(2, 60, {});
        m.peers[0].args.insert(m.peers[0].args.end(), {"--identity", "11,22", "--timeout-ms", "8000"});
        m.peers[1].args.insert(m.peers[1].args.end(), {"--silent-after", "0", "--timeout-ms", "6000"});
        ASSERT_TRUE(m.run());
        EXPECT_EQ(m.peers[0].summary()["refusal"], "startup_identity_missing");
        // A missing identity refuses before tick 0, unlike a digest mismatch, which needs tick 0
        // to have run.
        EXPECT_EQ(m.peers[0].num("sim"), 0);
    }
}

TEST(QnetRbMatch, QuiesceWithASilentPeerTimesOut) {
    // The host asks for quiesce at tick 32; the peer went quiet at 30.
    RbMatch m(2, 32, {});
    m.peers[1].args.insert(m.peers[1].args.end(), {"--silent-after", "30", "--timeout-ms", "12000"});
    // The host's limit is more than twice that of the silent peer, so it is still running when its
    // quiesce wait ends.
    m.peers[0].args.insert(m.peers[0].args.end(), {"--timeout-ms", "25000"});
    ASSERT_TRUE(m.run());
    // A value of 3 marks the wait that timed out, against 2 in the runs where both seats finish.
    EXPECT_EQ(m.peers[0].num("quiesce"), 3);
    EXPECT_TRUE(m.peers[0].has("RB quiesce TIMED OUT after"));
}

}  // namespace
