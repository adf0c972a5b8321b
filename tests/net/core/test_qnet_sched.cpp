// Scheduler rules besides the remote-miss table: delay from the session,
// consumption mode, prediction-cap freeze and adaptive bump, timesync
// pacing and switch-off, invent grace switch-off, automatic delay, cushion
// rebuild lines, the periodic lines and their throttles, knobs.
#include "tests/net/core/sched_fixture.h"

namespace {

using Sched = SchedFixture;

// Stall length of one new wire tick: ms until pre-admit lets it run.
uint32_t stall_ms(Sched &f, uint32_t wire) {
    // The tip is 3 past the wire with a lead of 3, so the probe itself does not count as running
    // ahead and only debt already owed can hold the tick.
    uint32_t start = f.now, held = 0;
    while (f.pre(wire, wire, wire + 3, 3) == 1) {
        EXPECT_STREQ(qnet_sched_admit_stall_tag(), "timesync_pace");
        ++f.now;
        // Ends the loop if the scheduler never lets the tick go; a result above 100 then fails the
        // caller's comparison instead of hanging the run.
        if (++held > 100) break;
    }
    // The clock stays advanced by the stall, so a caller that wants evenly spaced ticks must take
    // this value off its next step.
    return f.now - start;
}

// The floor of 3 applies to what the session commits, and two log lines follow different rules.
// The floor line appears once per process, while the committed line appears whenever D really
// changes. Later steps take away the bound flag, the session and the session table in turn, to
// show which of them the sync depends on.
TEST_F(Sched, DelayFloorOncePerProcessAcrossRebind) {
    delay = 2;
    sd.committed = 2;
    qnet_sched_sync_delay_from_session();
    EXPECT_EQ(delay, 3);
    EXPECT_TRUE(has("rbe: delay floor 2 → 3 (rollback min D; lobby seed was undersized)\n"));
    EXPECT_TRUE(has("rbe: delay committed 2 → 3 (session)\n"));
    EXPECT_EQ(count("rbe: consumption REAL-DELAY"), 1u);
    // D is put back by hand so the second sync has a change to make; the committed value is still
    // 2, so the floor has to lift it again.
    delay = 2;
    bind();
    qnet_sched_sync_delay_from_session();
    EXPECT_EQ(delay, 3);
    EXPECT_EQ(count("rbe: delay floor"), 1u) << "once per process, also across a re-bind";
    EXPECT_EQ(count("rbe: delay committed 2 → 3"), 2u);
    for (int c : {0, 1}) {
        sd.committed = c;
        qnet_sched_sync_delay_from_session();
        EXPECT_EQ(delay, 3) << c;
    }
    // A value above the floor is taken as it is, so 5 stays 5 and the change is logged from the
    // current 3.
    sd.committed = 5;
    qnet_sched_sync_delay_from_session();
    EXPECT_EQ(delay, 5);
    EXPECT_TRUE(has("rbe: delay committed 3 → 5 (session)\n"));
    // Without the bound flag the committed 2 stands.
    bound = 0;
    sd.committed = 2;
    qnet_sched_sync_delay_from_session();
    EXPECT_EQ(delay, 2);
    // Without a session (or its table entry) D stays.
    qnet_session *none = nullptr;
    // The binding holds the address of the session handle, so this models a host that is bound but
    // has no session yet. The variable must outlive the binding that points at it.
    b.session = &none;
    bind();
    // 9 differs from the current 2, so a sync that still read the committed value would show up in
    // D.
    sd.committed = 9;
    qnet_sched_sync_delay_from_session();
    EXPECT_EQ(delay, 2);
    b.session = &session;
    bind();
    // The session is bound again here, which leaves the missing ops table as the sole reason for D
    // to stay.
    qnet_sched_set_session_ops(nullptr);
    qnet_sched_sync_delay_from_session();
    EXPECT_EQ(delay, 2);
    EXPECT_EQ(count("rbe: consumption"), 1u);
}

TEST_F(Sched, ZeroDelayConsumption) {
    // Knobs are read once per process, so the variable has to be set before the first scheduler
    // call that looks at it.
    set_env("RBE_RB_ZERO_DELAY=1");
    delay = 2;
    sd.committed = 2;
    qnet_sched_sync_delay_from_session();
    EXPECT_EQ(delay, 2) << "the floor of 3 needs real delay";
    EXPECT_EQ(qnet_sched_real_delay_enabled(), 0);
    // In this mode the played wire is sim + D, here 10 + 2 = 12. The next two cases show D being
    // held to the range 0 to 255 first: 300 gives 10 + 255 = 265, and -4 gives 10 + 0.
    EXPECT_EQ(qnet_sched_wire_for_sim(10), 12u);
    delay = 300;
    EXPECT_EQ(qnet_sched_wire_for_sim(10), 265u);
    delay = -4;
    EXPECT_EQ(qnet_sched_wire_for_sim(10), 10u);
    EXPECT_EQ(lines.front(),
              "rbe: consumption ZERO-DELAY (legacy: guest tick T plays wire T+D sampled the same admit — no cushion, "
              "permanent pred_depth 1)\n");
    EXPECT_EQ(count("rbe: consumption"), 1u);
}

TEST_F(Sched, RealDelayConsumption) {
    delay = 6;
    EXPECT_EQ(qnet_sched_wire_for_sim(10), 10u);
    // The largest tick comes back unchanged, which shows that D is not added in this mode; adding
    // 6 would wrap round to 5.
    EXPECT_EQ(qnet_sched_wire_for_sim(0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(lines.front(),
              "rbe: consumption REAL-DELAY (§44: guest tick T plays wire T; local sample stored at T+D — D is a real "
              "cushion; RBE_RB_ZERO_DELAY=1 restores legacy)\n");
    // Two lookups leave a single line, so the mode is announced on first use and not on each call.
    EXPECT_EQ(lines.size(), 1u);
}

// One prediction-cap freeze: a capped miss, then an admitted tick.
void freeze_once(Sched &f) {
    // The wire is 109 and the remote tip 100, a gap of 9 against the prediction cap P = 8, so the
    // miss freezes. The admitted tick that follows ends the freeze, so that the next call counts
    // as a new one.
    EXPECT_EQ(f.miss(109, 109, 100, -9).reason, "pcap_freeze");
    qnet_sched_post_admit(0);
}

TEST_F(Sched, PcapFreezeExitAndAdaptiveBump) {
    // 15 is one below the ceiling of 16, so the first bump is possible and a later one at 16 is
    // not.
    delay = 15;
    freeze_once(*this);
    EXPECT_TRUE(has("rbe: pcap FREEZE exit (remote caught up / invent ok) D=15 enters=1\n"));
    EXPECT_EQ(miss(109, 109, 100, -9).result, 1);
    EXPECT_EQ(count("rbe: pcap FREEZE enter"), 2u);
    EXPECT_EQ(miss(109, 109, 100, -9).result, 1);
    EXPECT_EQ(count("rbe: pcap FREEZE enter"), 2u) << "still frozen: no second enter line";
    EXPECT_TRUE(sd.requests.empty());
    // Ends the second freeze. Without it the next capped miss would continue the same freeze and
    // not count as the third.
    qnet_sched_post_admit(0);
    now += 5000;  // the third freeze, exactly 5000 ms after the window began
    freeze_once(*this);
    // Three freezes within 5000 ms, both ends included, make the host ask for D + 1. The request
    // goes to the session; D itself changes only when the session commits, which is why the test
    // sets it by hand further down.
    ASSERT_EQ(sd.requests, std::vector<int>{16});
    EXPECT_TRUE(has("rbe: adaptive delay bump 15 → 16 (pcap freezes in window; P stays 8)\n"));
    // A new window, but within 10 s of the bump: no second bump.
    for (int i = 0; i < 3; ++i) freeze_once(*this);
    EXPECT_EQ(sd.requests.size(), 1u);
    // Clears the 10 s pause after a bump, so that the ceiling is the only thing left to stop the
    // next one.
    now += 10000;
    delay = 16;
    for (int i = 0; i < 3; ++i) freeze_once(*this);
    EXPECT_EQ(sd.requests.size(), 1u) << "D = 16: nothing asked";
}

// A refused request is not logged and does not use up the window: the next freeze asks again. The
// remaining steps check that a guest and a suppressed host ask for nothing.
TEST_F(Sched, AdaptiveBumpRetriesRefusalAndNeedsHost) {
    delay = 4;
    sd.accept = false;
    for (int i = 0; i < 4; ++i) freeze_once(*this);
    // Of the four freezes the third is the first to ask; it is refused, so the fourth asks for 5
    // again.
    EXPECT_EQ(sd.requests, (std::vector<int>{5, 5}));
    EXPECT_EQ(count("rbe: adaptive delay bump"), 0u);
    sd.accept = true;
    // One more freeze is enough, since the refusals left the count standing and started no 10 s
    // pause.
    freeze_once(*this);
    EXPECT_EQ(sd.requests.size(), 3u);
    EXPECT_EQ(count("rbe: adaptive delay bump 4 → 5"), 1u);
    slot = 1;
    // Moves past the 10 s pause of the accepted bump, so that slot 1 alone explains why no request
    // follows.
    now += 20000;
    for (int i = 0; i < 4; ++i) freeze_once(*this);
    EXPECT_EQ(sd.requests.size(), 3u) << "a guest never bumps";
    slot = 0;
    suppress = true;
    for (int i = 0; i < 4; ++i) freeze_once(*this);
    EXPECT_EQ(sd.requests.size(), 3u) << "suppressed";
}

// One mispredict of age 1 owes 20 ms, and each new wire tick pays at most 6 ms of it: 6 + 6 + 6 +
// 2 = 20, after which the fifth tick runs freely.
TEST_F(Sched, TimesyncDebtPacedSixSixSixTwo) {
    qnet_sched_note_mispredict(1);  // no tick interval known: 20 ms
    std::vector<uint32_t> stalls;
    for (uint32_t w = 1; w <= 5; ++w) {
        stalls.push_back(stall_ms(*this, w));
        // The stall has already moved the clock, so adding the rest keeps the ticks 16 ms apart.
        // That spacing is what the scheduler measures as its tick interval.
        now += 16 - stalls.back();
    }
    EXPECT_EQ(stalls, (std::vector<uint32_t>{6, 6, 6, 2, 0}));
    auto pacing = with("rbe: timesync pacing");
    // Four ticks are held but only two lines come out. The first shows the full 20 ms with no
    // interval measured yet, the second the 2 ms left after three shaves of 6.
    ASSERT_EQ(pacing.size(), 2u);
    EXPECT_EQ(pacing[0], "rbe: timesync pacing (debt=20 ms tick=0 ms — shaving <=6 ms/tick)\n");
    EXPECT_EQ(pacing[1], "rbe: timesync pacing (debt=2 ms tick=16 ms — shaving <=6 ms/tick)\n");
}

// The kind of the last hold: the pacing stall and the gap-1 grace are named;
// the host's own hold, a deeper gap's wait, an admitted tick and a rebind are
// not.
TEST_F(Sched, LastHoldNamesThePacingStallAndTheGap1Grace) {
    qnet_sched_note_mispredict(1);  // 20 ms of debt
    EXPECT_EQ(pre(1, 1, 4, 3), 1);
    EXPECT_EQ(qnet_sched_last_hold(), QNET_SCHED_HOLD_PACING);
    // Wire tick 1 is still inside its 6 ms stall here, yet the host's hold decides both the tag
    // and the kind.
    hold = true;
    EXPECT_EQ(pre(1, 1, 4, 3), 1);
    EXPECT_STREQ(qnet_sched_admit_stall_tag(), "pre_admit_hold");
    EXPECT_EQ(qnet_sched_last_hold(), QNET_SCHED_HOLD_OTHER);
    hold = false;
    // The host's hold does not extend the stall; once the 6 ms have run out the same wire tick is
    // admitted, and an admitted tick resets the kind.
    now += 10;  // past the 6 ms stall
    EXPECT_EQ(pre(1, 1, 4, 3), 0);
    EXPECT_EQ(qnet_sched_last_hold(), QNET_SCHED_HOLD_OTHER);
    // 14 of the 20 ms are still owed, so a new wire tick is held again. This also sets the kind
    // that the following bind has to clear.
    EXPECT_EQ(pre(2, 2, 4, 3), 1);  // the next wire tick shaves again
    EXPECT_EQ(qnet_sched_last_hold(), QNET_SCHED_HOLD_PACING);
    qnet_sched_bind(&b);
    EXPECT_EQ(qnet_sched_last_hold(), QNET_SCHED_HOLD_OTHER);
    // Remote misses: gap 1 waits in the grace, gap 3 in the stale-depth wait.
    ASSERT_EQ(miss(100, 101, 100, 1).reason, "gap1_grace");
    EXPECT_EQ(qnet_sched_last_hold(), QNET_SCHED_HOLD_GAP1);
    ASSERT_EQ(miss(200, 203, 200, 1).reason, "depth_stale_wait");
    EXPECT_EQ(qnet_sched_last_hold(), QNET_SCHED_HOLD_OTHER);
}

TEST_F(Sched, TimesyncDebtFromMispredictAgeAndCap) {
    // Learn a 16 ms wire interval first.
    for (uint32_t w = 1; w <= 3; ++w, now += 16) pre(w, w, w + 3, 3);
    qnet_sched_note_mispredict(7);  // 20 + (7 - 3) x 20 / 4 = 40, capped at 48
    // Pays 6 of the 40 ms, which is where debt_ms=34 in the phase line comes from.
    EXPECT_EQ(stall_ms(*this, 4), 6u);
    qnet_sched_post_admit(0);
    // The phase line comes at most once a second. The call after this repeats wire tick 4, which
    // has already paid its share, so the debt printed is still 34.
    now += 1000;
    pre(4, 4, 7, 3);
    auto phase = with("rbe: phase ctrl");
    ASSERT_FALSE(phase.empty());
    EXPECT_NE(phase.back().find("debt_ms=34 debt_added=40 mispredict=1 mispredict_age_avg=7 mispredict_age_max=7 "
                                "note_late=1"),
              std::string::npos)
        << phase.back();
}

// The streak counts mispredicts that find the debt already at its cap. Three fill it (20, 40, then
// 60 cut to 50), 17 more leave the streak one short, and the 18th switches pacing off for 10 s and
// drops the debt.
TEST_F(Sched, TimesyncOffAfterEighteenPeggedMispredicts) {
    for (int i = 0; i < 3; ++i) qnet_sched_note_mispredict(1);  // 20, 40, 50 (the cap)
    for (int i = 0; i < 17; ++i) qnet_sched_note_mispredict(1);
    EXPECT_EQ(count("rbe: timesync OFF"), 0u);
    qnet_sched_note_mispredict(1);
    EXPECT_TRUE(has("rbe: timesync OFF 10s (mispredicts keep landing at the pacing cap — transit latency, not phase "
                    "skew)\n"));
    EXPECT_EQ(stall_ms(*this, 1), 0u) << "the debt is forgotten";
    qnet_sched_note_mispredict(1);
    // Still 1 ms short of the 10 s, so the next mispredict is the second one counted under
    // suppressed_off.
    now += 9999;
    qnet_sched_note_mispredict(1);
    // Pacing is still off at this point, yet the mispredict lands in suppressed_rb and not in
    // suppressed_off: the check for an active episode comes first.
    episode = true;
    qnet_sched_note_mispredict(1);
    episode = false;
    now += 1;
    qnet_sched_note_mispredict(1);  // switched on again: 20 ms
    now += 1000;
    pre(1, 1, 4, 3);  // the same wire tick: nothing shaved
    auto phase = with("rbe: phase ctrl");
    ASSERT_FALSE(phase.empty());
    // The 25 are 20 before the switch, the one that trips it, two while off, one inside the
    // episode and one after. The three counters checked next add up to 21 + 1 + 2 = 24, because
    // the tripping mispredict is in none of them.
    EXPECT_NE(phase.back().find("mispredict=25 "), std::string::npos) << phase.back();
    EXPECT_NE(phase.back().find("note_late=21 suppressed_rb=1 suppressed_off=2 "), std::string::npos) << phase.back();
    EXPECT_NE(phase.back().find("debt_ms=20 "), std::string::npos) << phase.back();
}

TEST_F(Sched, EpisodeBoundaryRestartsPeggedStreak) {
    // Three to reach the cap and 17 at it: one more would switch pacing off, so the boundary has
    // to be what prevents it.
    for (int i = 0; i < 3 + 17; ++i) qnet_sched_note_mispredict(1);
    qnet_sched_note_episode_boundary();
    qnet_sched_note_mispredict(1);
    EXPECT_EQ(count("rbe: timesync OFF"), 0u);
}

TEST_F(Sched, TimesyncKnobOff) {
    set_env("RBE_RB_TIMESYNC=0");
    qnet_sched_note_mispredict(1);
    EXPECT_EQ(stall_ms(*this, 1), 0u);
}

// Being ahead must last before it costs anything: seven calls with a negative lead add no debt and
// the eighth adds 8 ms. Repeated calls on one wire tick are used so that the streak grows while
// nothing is paid off in between.
TEST_F(Sched, RunningAheadAddsDebtEveryFourthAfterSeven) {
    for (int i = 0; i < 7; ++i) pre(10, 10, 9, -1);
    EXPECT_EQ(stall_ms(*this, 11), 0u) << "7 ahead: no debt yet";
    // Wire tick 11 has already been through pacing, so the new 8 ms are first paid on tick 12: 6
    // there, 2 carried over.
    for (int i = 0; i < 8; ++i) pre(11, 11, 9, -2);  // the 8th adds 8 ms (no interval known)
    EXPECT_EQ(stall_ms(*this, 12), 6u);                // 2 ms stay owed
    lockstep = true;
    pre(12, 12, 9, -3);  // a gate restarts the streak
    lockstep = false;
    for (int i = 0; i < 7; ++i) pre(12, 12, 9, -3);
    qnet_sched_post_admit(0);
    now += 1000;
    pre(12, 12, 9, -3);  // the 8th again
    auto phase = with("rbe: phase ctrl");
    // The 2 ms carried over and the second 8 ms make 10 owed, while debt_added keeps the running
    // total of 8 + 8 = 16.
    EXPECT_NE(phase.back().find("debt_ms=10 debt_added=16 "), std::string::npos) << phase.back();
}

// Out of phase with both inputs in time: a lead more than 2 ticks below the
// peer's own counts as running ahead (debt after 7, as a negative lead does);
// 2 ticks below, or no peer lead known, does not.
TEST_F(Sched, LeadFarBelowThePeersCountsAsAhead) {
    // In the third row the peer lead of 9 would count as far ahead if it were used; the have flag
    // of 0 must make the scheduler ignore it.
    struct Row {
        const char *name;
        int32_t lead, peer_lead, have;
        uint32_t stall;  // ms the next wire tick is held
    };
    const Row rows[] = {
        {"3 below the peer", 0, 3, 1, 6},
        {"2 below the peer", 0, 2, 1, 0},
        {"peer lead unknown", 0, 9, 0, 0},
        {"above the peer", 3, 0, 1, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Drops the debt and streak of the previous row, so the rows do not depend on their order.
        qnet_sched_bind(&b);
        // Eight calls are needed because the eighth is the first to add debt. It adds 8 ms, of
        // which the next wire tick can shave 6, the value expected in the first row.
        for (int i = 0; i < 8; ++i) {
            qnet_session_stats v = view(10 + uint32_t(r.lead), r.lead);
            v.peer_lead = r.peer_lead;
            v.peer_lead_have = r.have;
            qnet_sched_pre_admit(10, 10, &v);
        }
        EXPECT_EQ(stall_ms(*this, 11), r.stall);
    }
}

// Each expiry takes two misses of the same tick: the first starts the 12 ms grace, the second, 12
// ms later, finds it used up and reports RUNWAY_EMPTY. Fifteen in a row switch the grace off for 5
// s.
TEST_F(Sched, InventGraceOffAfterFifteenExpiriesSurvivesRebind) {
    // A wait that ends before its budget restarts the streak.
    for (uint32_t w = 100; w < 114; ++w) {
        miss(w, w, w, 0);
        now += 12;
        EXPECT_EQ(miss(w, w, w, 0).reason, "RUNWAY_EMPTY");
    }
    // Tick 114 is not asked for again after its wait began, so it does not expire and the 14
    // expiries before it no longer count. Without it the next loop would reach fifteen on its
    // first tick.
    miss(114, 114, 114, 0);  // answered in time: not expired
    for (uint32_t w = 115; w < 129; ++w) {
        miss(w, w, w, 0);
        now += 12;
        EXPECT_EQ(miss(w, w, w, 0).reason, "RUNWAY_EMPTY");
    }
    EXPECT_EQ(count("rbe: invent grace OFF"), 0u);
    // The fifteenth expiry in a row since the restart.
    miss(129, 129, 129, 0);
    now += 12;
    miss(129, 129, 129, 0);
    EXPECT_TRUE(has("rbe: invent grace OFF 5s (remote input consistently later than 12 ms)\n"));
    bind();
    EXPECT_EQ(miss(130, 130, 130, 0).reason, "RUNWAY_EMPTY") << "off for 5 s, also across a re-bind";
    now += 4999;
    EXPECT_EQ(miss(131, 131, 131, 0).reason, "RUNWAY_EMPTY");
    // Exactly 5000 ms after the switch-off the grace waits again; 1 ms earlier the miss was still
    // answered at once.
    now += 1;
    EXPECT_EQ(miss(132, 132, 132, 0).reason, "runway_grace");
}

// Runs `ticks` admissions 16 ms apart with the given lead; every `miss_every`
// th tick the remote input is missed first and arrives `late_ms` later.
void run_window(Sched &f, uint32_t &sim, uint32_t ticks, int32_t lead, uint32_t miss_every, uint32_t late_ms) {
    // The caller's sim tick is advanced by reference, so successive windows form one continuous
    // match. Each miss adds late_ms on top of the 16 ms step: 250 ticks with every tenth 20 ms
    // late take 250 x 16 + 25 x 20 = 4500 ms.
    for (uint32_t i = 0; i < ticks; ++i) {
        ++sim;
        f.now += 16;
        f.pre(sim, sim, sim + static_cast<uint32_t>(lead), lead);
        // A miss_every of 0 means no misses, and testing it first also avoids a modulo by zero.
        if (miss_every && i % miss_every == 0) {
            f.miss(sim, sim, sim + static_cast<uint32_t>(lead), lead);
            f.now += late_ms;
            qnet_sched_note_remote_hit();
        }
        qnet_sched_post_admit(0);
    }
}

TEST_F(Sched, AutoDelayGrowsAtOnceFirstThenNeedsTwoEvaluations) {
    uint32_t sim = 100;
    // The first admission only opens the window and prints the ON line. The tests below start the
    // same way, so that their 5000 ms count from a known point.
    run_window(*this, sim, 1, 2, 0, 0);  // first evaluation: empty window
    EXPECT_TRUE(has("rbe: auto delay ON (§57: D provisioned from arrival misses/lateness, host-proposed; "
                    "RBE_RB_AUTO_DELAY=0 off)\n"));
    run_window(*this, sim, 250, 2, 10, 20);  // 4500 ms
    EXPECT_TRUE(sd.requests.empty()) << "not 5000 ms yet";
    // Adds 40 x 16 + 4 x 20 = 720 ms, which takes the window past 5000. Inputs 20 ms late against
    // a 16 ms tick need two ticks more, so 3 becomes 5.
    run_window(*this, sim, 40, 2, 10, 20);
    ASSERT_EQ(sd.requests, std::vector<int>{5});
    auto lines_ad = with("rbe: auto delay 3 → 5 (arrival: miss=");
    ASSERT_EQ(lines_ad.size(), 1u);
    EXPECT_NE(lines_ad[0].find("‰) late avg=20ms max=20ms"), std::string::npos) << lines_ad[0];
    // The session now commits 5; the next growth needs two evaluations running.
    sd.committed = 5;
    qnet_sched_sync_delay_from_session();
    // 300 x 16 + 30 x 20 = 5400 ms, enough for one evaluation, which wants to grow but has to be
    // confirmed by the next one.
    run_window(*this, sim, 300, 2, 10, 20);
    EXPECT_EQ(sd.requests.size(), 1u);
    run_window(*this, sim, 300, 2, 10, 20);
    EXPECT_EQ(sd.requests, (std::vector<int>{5, 7}));
}

TEST_F(Sched, AutoDelayNeedsAFullWindowAndTheHost) {
    uint32_t sim = 100;
    run_window(*this, sim, 1, 2, 0, 0);
    // 119 ticks over 5000 ms: proposes nothing.
    for (int i = 0; i < 119; ++i) {
        ++sim;
        // The step comes to 43 ms, and 119 x 43 = 5117 ms, so the time condition is met even
        // without the late arrivals and the tick count is what blocks the proposal.
        now += 5001 / 119 + 1;
        pre(sim, sim, sim + 2, 2);
        if (i % 5 == 0) {
            miss(sim, sim, sim + 2, 2);
            now += 20;
            qnet_sched_note_remote_hit();
        }
    }
    run_window(*this, sim, 1, 2, 0, 0);
    EXPECT_TRUE(sd.requests.empty());
    EXPECT_EQ(count("rbe: auto delay 3"), 0u);
    slot = 1;
    // Each run lasts 320 x 16 + 32 x 20 = 5760 ms with far more than 120 ticks, so on the host
    // these two windows would be enough to propose.
    run_window(*this, sim, 320, 2, 10, 20);
    run_window(*this, sim, 320, 2, 10, 20);
    EXPECT_TRUE(sd.requests.empty()) << "a guest never proposes";
    // The transit estimate still forms on a guest: D - 1 - lead = 0 ticks.
    now += 30000;
    pre(sim + 1, sim + 1, sim + 3, 2);
    EXPECT_NE(with("rbe: scorecard").back().find("transit_est=0.00"), std::string::npos);
}

// A match at 15 ticks a second fills a window of 120 ticks only over two
// evaluations: the first keeps its window, the second proposes from both.
TEST_F(Sched, AutoDelayOfASlowMatchWaitsForAFullWindow) {
    uint32_t sim = 100;
    // Opens the window, as in the tests above.
    run_window(*this, sim, 1, 2, 0, 0);
    const auto slow_ticks = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            ++sim;
            now += 67;
            pre(sim, sim, sim + 2, 2);
            if (i % 5 == 0) {
                miss(sim, sim, sim + 2, 2);
                now += 20;
                qnet_sched_note_remote_hit();
            }
            qnet_sched_post_admit(0);
        }
    };
    slow_ticks(80);  // past the 5000 ms evaluation with 70-odd ticks
    EXPECT_TRUE(sd.requests.empty());
    // Tick and lateness average 71 ms, so the second evaluation falls at about 140 ticks. That
    // passes 120 only because the first one kept its ticks.
    slow_ticks(75);
    // Inputs 20 ms late against a 67 ms tick: one tick more.
    ASSERT_EQ(sd.requests, std::vector<int>{4});
    EXPECT_EQ(with("rbe: auto delay 3 → 4 (arrival: miss=").size(), 1u);
}

TEST_F(Sched, AutoDelayClampsToFloorAndCeiling) {
    uint32_t sim = 100;
    // With this flag set the lowest delay the automatic rule may propose is 6 instead of the usual
    // floor.
    b.delay_floor_high = 1;
    bind();
    run_window(*this, sim, 1, 5, 0, 0);
    run_window(*this, sim, 320, 5, 0, 0);  // clean, lead 5: 3 - 3 = 0, raised to 6
    EXPECT_EQ(sd.requests, std::vector<int>{6});
    b.delay_floor_high = 0;
    delay = 16;
    bind();
    // 640 x 16 + 128 x 40 = 15360 ms, about three evaluations, so a request would have had time to
    // be confirmed as well.
    run_window(*this, sim, 640, 0, 5, 40);  // many misses at D = 16: stays 16
    EXPECT_EQ(sd.requests.size(), 1u);
    delay = 15;
    run_window(*this, sim, 640, 0, 5, 40);  // 15 + 4 > 16: lowered to 16
    run_window(*this, sim, 320, 0, 5, 40);
    EXPECT_EQ(sd.requests.back(), 16);
}

// Nothing here applies the accepted requests, so D stays 8 and each later proposal is again 5.
// What the test counts is when the scheduler asks, not how far it goes.
TEST_F(Sched, AutoDelayShrinkRules) {
    uint32_t sim = 100;
    delay = 8;
    run_window(*this, sim, 1, 5, 0, 0);
    run_window(*this, sim, 320, 5, 0, 0);  // clean, lead 5: 8 - 3 = 5 after one evaluation
    EXPECT_EQ(sd.requests, std::vector<int>{5});
    // After a change: two evaluations and 30 s since the change.
    run_window(*this, sim, 320, 5, 0, 0);
    run_window(*this, sim, 320, 5, 0, 0);
    EXPECT_EQ(sd.requests.size(), 1u);
    // Together with the two windows above this makes 6 x 5120 = 30720 ms, just over the 30 s.
    for (int i = 0; i < 4; ++i) run_window(*this, sim, 320, 5, 0, 0);
    EXPECT_EQ(sd.requests.size(), 2u);
    EXPECT_EQ(sd.requests.back(), 5);
    // A prediction-cap stall holds shrinking for 30 s.
    freeze_once(*this);
    // 5 x 5120 = 25600 ms, still inside the hold; the two windows after it bring the total to
    // 35840 ms.
    for (int i = 0; i < 5; ++i) run_window(*this, sim, 320, 5, 0, 0);
    EXPECT_EQ(sd.requests.size(), 2u);
    for (int i = 0; i < 2; ++i) run_window(*this, sim, 320, 5, 0, 0);
    EXPECT_EQ(sd.requests.size(), 3u);
}

TEST_F(Sched, AutoDelayKnobOff) {
    // The second name of the knob works on its own. The run of 700 ticks lasts 12600 ms, so
    // evaluations would be due if the rule were on; even its ON line must be missing.
    set_env("ZAD_RB_AUTO_DELAY=0");
    uint32_t sim = 100;
    run_window(*this, sim, 700, 2, 10, 20);
    EXPECT_TRUE(sd.requests.empty());
    EXPECT_EQ(count("rbe: auto delay"), 0u);
}

TEST_F(Sched, CushionRebuildEndsFullAchOrKeeps) {
    // With D = 3 and P = 8 a lead of 3 to 11 ends the rebuild at once. A lead of 2 (D - 1) must
    // hold for 400 ms, 1 is too little however long it lasts, and 12 is above D + P = 11 and
    // refused unless the catch-up is armed.
    struct {
        const char *name;
        int32_t lead;
        bool arm;
        uint32_t wait;
        bool miss_waits;   // a missing input still waits with "cushion_rebuild"
        const char *line;  // null: no cushion line
    } rows[] = {
        {"full", 5, false, 0, false, "rbe: cushion rebuilt FULL remote_lead=5 D=3\n"},
        {"full at D", 3, false, 0, false, "rbe: cushion rebuilt FULL remote_lead=3 D=3\n"},
        {"full at D + P", 11, false, 0, false, "rbe: cushion rebuilt FULL remote_lead=11 D=3\n"},
        {"achievable, 399 ms", 2, false, 399, true, nullptr},
        {"achievable, 400 ms", 2, false, 400, false,
         "rbe: cushion rebuilt ACH remote_lead=2 achievable=2 D=3 transit_est=0.00 held=400ms\n"},
        {"below achievable", 1, false, 5000, true, nullptr},
        {"absurd", 12, false, 0, true,
         "rbe: cushion KEEP (absurd lead=12 > 11 — not a rebuilt cushion; refuse invent)\n"},
        {"absurd, catch-up armed", 12, true, 0, false,
         "rbe: cushion CATCHUP (absurd lead=12 > 11 — invent allowed until catchup expires)\n"},
    };
    for (const auto &row : rows) {
        bind();
        lines.clear();
        // Moves past the throttle of the KEEP line, so that a line from an earlier row cannot
        // silence a later one.
        now += 5000;
        qnet_sched_note_episode_boundary();
        if (row.arm) qnet_sched_arm_absurd_invent_catchup();
        uint32_t start = now;
        // The first call starts the hold time for an achievable lead; the second, after the row's
        // wait, is the one that can end the rebuild.
        pre(100, 100, 100 + static_cast<uint32_t>(row.lead), row.lead);
        now = start + row.wait;
        pre(101, 101, 101 + static_cast<uint32_t>(row.lead), row.lead);
        // The miss has gap 0, so whether it waits as cushion_rebuild depends on the state the two
        // calls left behind.
        EXPECT_EQ(miss(101, 101, 101, row.lead).reason == "cushion_rebuild", row.miss_waits) << row.name;
        if (row.line) {
            EXPECT_TRUE(has(row.line)) << row.name;
        } else {
            EXPECT_EQ(count("rbe: cushion"), 0u) << row.name;
        }
    }
    // An active episode skips the check; KEEP lines are throttled to 1 s.
    bind();
    lines.clear();
    now += 5000;
    qnet_sched_note_episode_boundary();
    episode = true;
    // A lead of 5 would have ended the rebuild with a FULL line, so the silence shows that the
    // check was skipped; the rebuild is still open for the KEEP lines below.
    pre(100, 100, 105, 5);
    EXPECT_EQ(count("rbe: cushion"), 0u);
    episode = false;
    pre(100, 100, 120, 20);
    now += 999;
    pre(100, 100, 120, 20);
    EXPECT_EQ(count("rbe: cushion KEEP"), 1u);
    now += 1;
    pre(100, 100, 120, 20);
    EXPECT_EQ(count("rbe: cushion KEEP"), 2u);
}

TEST_F(Sched, CushionLimitWithSmallP) {
    // P = 1: full = D + 1 is raised to lo + 2 = 5; the miss limit is D + 2.
    prediction = 1;
    qnet_sched_note_episode_boundary();
    pre(100, 100, 106, 6);
    EXPECT_TRUE(has("rbe: cushion KEEP (absurd lead=6 > 5 — not a rebuilt cushion; refuse invent)\n"));
    // The catch-up lifts the rebuild wait only for a miss whose lead is above the limit. At 6 the
    // miss goes on to the ordinary runway grace, at 5 it still waits for the cushion.
    qnet_sched_arm_absurd_invent_catchup();
    EXPECT_EQ(miss(100, 100, 100, 5).reason, "cushion_rebuild") << "5 is not above D + 2";
    EXPECT_EQ(miss(100, 100, 100, 6).reason, "runway_grace");
}

TEST_F(Sched, RunwayAndPhaseControlLinesThrottled) {
    // The runway line prints both values: a small raw rtt is raised (10 to 12 at D = 3), while 30
    // passes unchanged.
    rtt = 10;
    pre(100, 100, 103, 3);
    EXPECT_TRUE(has("rbe: runway sim=100 wire=100 remote_tip=103 D=3 P=8 pred_depth=0 remote_lead=3 runway_rem=3 "
                    "cushion=0 rtt=12 rtt_raw=10\n"));
    EXPECT_TRUE(has("rbe: phase ctrl slot=0 sim=100 lead=3 lead_avg=3 lead_min=3 lead_max=3 debt_ms=0 debt_added=0 "
                    "mispredict=0 mispredict_age_avg=0 mispredict_age_max=0 note_late=0 suppressed_rb=0 "
                    "suppressed_off=0 D=3\n"));
    now += 500;
    pre(101, 101, 102, 1);
    EXPECT_EQ(count("rbe: runway"), 1u);
    EXPECT_EQ(count("rbe: phase ctrl"), 1u);
    // 1000 ms after the first lines, so both come again. The lead of 1 from the silent call was
    // still collected: with the 0 that follows it gives lead_max=1, lead_min=0 and an average of
    // 0.5 printed as 0.
    now += 500;
    rtt = 30;
    pre(102, 104, 102, 0);
    EXPECT_TRUE(has("rbe: runway sim=102 wire=104 remote_tip=102 D=3 P=8 pred_depth=2 remote_lead=0 runway_rem=0 "
                    "cushion=0 rtt=30 rtt_raw=30\n"));
    EXPECT_TRUE(has("rbe: phase ctrl slot=0 sim=102 lead=0 lead_avg=0 lead_min=0 lead_max=1 debt_ms=0 debt_added=0 "
                    "mispredict=0 mispredict_age_avg=0 mispredict_age_max=0 note_late=0 suppressed_rb=0 "
                    "suppressed_off=0 D=3\n"));
    // Without a bound seat the phase line says slot -1; D < 1 gives rtt >= 17.
    b.local_slot = nullptr;
    delay = 0;
    rtt = 0;
    bind();
    now += 1000;
    pre(103, 103, 104, 1);
    EXPECT_NE(with("rbe: phase ctrl").back().find("slot=-1 "), std::string::npos);
    EXPECT_NE(with("rbe: runway").back().find("rtt=17 rtt_raw=0"), std::string::npos);
}

// The card covers what happened since the previous one. Four different ticks were admitted with
// leads 2, 4, 6 and 6, an average of 4.50, and two arrival ages for each of them give n=8 with an
// average of (12 + 20) / 2 = 16.
TEST_F(Sched, ScorecardEveryThirtySeconds) {
    sd.ages[1] = 12;
    sd.ages[2] = 20;
    pre(1, 1, 3, 2);
    now += 10000;
    pre(2, 2, 6, 4);
    pre(2, 2, 6, 4);  // the same tick again records nothing
    miss(3, 3, 6, 3);
    // 7 replayed ticks over 2 episodes give depth_avg=3.5. Both totals stay as they are
    // afterwards, so the second card reports +0 and 0.0.
    episodes = 2;
    replayed = 7;
    now += 19999;
    pre(3, 3, 9, 6);
    EXPECT_EQ(count("rbe: scorecard"), 0u);
    now += 1;
    pre(4, 4, 10, 6);
    EXPECT_TRUE(has("rbe: scorecard dt=30.0s ep=+2 depth_avg=3.5 gap1=+0 tip_stale=+0 miss_need=1 lead avg=4.50 "
                    "min=2 max=6 slack avg=16ms min=12 max=20 n=8 transit_est=-1.00 D=3 cushion=0\n"))
        << with("rbe: scorecard").back();
    // Only tick 5 falls into this card, hence lead 5 throughout and n=2.
    now += 30000;
    pre(5, 5, 10, 5);
    EXPECT_TRUE(has("rbe: scorecard dt=30.0s ep=+0 depth_avg=0.0 gap1=+0 tip_stale=+0 miss_need=0 lead avg=5.00 "
                    "min=5 max=5 slack avg=16ms min=12 max=20 n=2 transit_est=-1.00 D=3 cushion=0\n"))
        << with("rbe: scorecard").back();
}

TEST_F(Sched, AdmitStatsLineThrottledFiveSeconds) {
    qnet_sched_post_admit(1);
    EXPECT_EQ(with("rbe: admit stats").size(), 1u);
    EXPECT_EQ(with("rbe: admit stats")[0],
              "rbe: admit stats invent_gap1=0 gap2=0 gap3+=0 gap1_grace=0 gap1_case_a=0 gap1_case_b=0 tip_ema=0 "
              "invent_runway_empty=0 invent_tip_stale=0 invent_gap1_legacy=0 cushion_wait=0 pcap_stalls=0 "
              "pcap_enters=0 freeze=0 D=3 P=8 cushion=0 mispredict=0 note_late=0 suppressed_rb=0 suppressed_off=0 "
              "debt_ms=0 debt_added=0\n");
    now += 4999;
    qnet_sched_post_admit(1);
    qnet_sched_post_admit(0);
    EXPECT_EQ(count("rbe: admit stats"), 1u);
    // The 5 s are over now, so the line is due; the next call prints nothing because it brings no
    // invented row, and the cap freeze after it takes the turn.
    now += 1;
    qnet_sched_post_admit(0);
    EXPECT_EQ(count("rbe: admit stats"), 1u) << "only an admitted tick with an invented row asks";
    miss(110, 110, 100, -10);  // a cap freeze asks too
    EXPECT_EQ(count("rbe: admit stats"), 2u);
    EXPECT_NE(with("rbe: admit stats").back().find("pcap_stalls=1 pcap_enters=1 freeze=1 "), std::string::npos);
}

TEST_F(Sched, InventLinesBurstSuppression) {
    // With no grace a miss is invented on the first call, so the loop below produces one invention
    // per tick without moving the clock.
    set_env("RBE_RB_INVENT_GRACE_MS=0");
    for (uint32_t w = 100; w < 133; ++w) miss(w, w, w, 0);  // all within 50 ms (the clock stands)
    auto inv = with("rbe: invent sim=");
    // Of the 33 inventions the 1st, 17th and 33rd are printed (ticks 100, 116 and 132), one in
    // sixteen while the burst lasts.
    ASSERT_EQ(inv.size(), 3u);
    EXPECT_EQ(inv[0], "rbe: invent sim=100 wire=100 remote_tip=100 D=3 pred_depth=0 remote_lead=0 reason=RUNWAY_EMPTY\n");
    EXPECT_EQ(inv[1],
              "rbe: invent sim=116 wire=116 remote_tip=116 D=3 pred_depth=0 remote_lead=0 reason=RUNWAY_EMPTY "
              "(burst)\n");
    EXPECT_NE(inv[2].find("sim=132 "), std::string::npos);
    // The pause ends the burst, so the next invention is printed at once and without the burst
    // mark. A gap of 2 has its own wait, which a grace of 0 does not remove.
    now += 50;
    EXPECT_EQ(miss(140, 141, 139, 1).reason, "depth_stale_wait");  // gap 2
    now += 40;
    EXPECT_EQ(miss(140, 141, 139, 1).reason, "RUNWAY_EMPTY");
    EXPECT_EQ(with("rbe: invent sim=").back(),
              "rbe: invent sim=140 wire=141 remote_tip=139 D=3 pred_depth=2 remote_lead=1 reason=RUNWAY_EMPTY\n");
}

TEST_F(Sched, CrossOsPacingLine) {
    set_env("RBE_CROSS_OS_PACING_DIAG=1");
    pre(100, 100, 103, 3);
    EXPECT_TRUE(has("rbe: cross_os_pacing platform=linux slot=0 sim=100 hr=103 remote_lead=3 D=3 P=8 tip_ema=0 "
                    "tip_age=0 debt_ms=0 d_debt_added=0 d_invent_gap1=0 gap2=0 gap3+=0 grace=0 tip_stale=0 runway=0 "
                    "cushion_wait=0 stall=- freeze=0 cushion=0\n"));
    now += 1000;
    hold = true;
    pre(101, 101, 103, 2);
    EXPECT_NE(with("rbe: cross_os_pacing").back().find("stall=pre_admit_hold "), std::string::npos);
    hold = false;
    now += 1000;
    // post_admit is given no view, so the line takes its figures from the session's own stats;
    // these values differ from the ticks above to make the source visible.
    sd.stats.sim_tick = 7;
    sd.stats.remote_high_tick = 9;
    sd.stats.remote_lead = 2;
    qnet_sched_post_admit(0);
    EXPECT_NE(with("rbe: cross_os_pacing").back().find("sim=7 hr=9 remote_lead=2 "), std::string::npos);
    EXPECT_EQ(count("rbe: cross_os_pacing"), 3u);
}

TEST_F(Sched, CrossOsPacingLineFallbackName) {
    // An empty value counts as not set, so the second name is looked up.
    set_env("RBE_CROSS_OS_PACING_DIAG=");
    set_env("ZAD_NETPLAY_CROSS_OS_PACING_DIAG=1");
    pre(100, 100, 103, 3);
    EXPECT_EQ(count("rbe: cross_os_pacing platform=linux"), 1u);
}

TEST_F(Sched, CrossOsPacingLineOnlyForExactlyOne) {
    // A value that is not empty wins even though it does not switch the line on: "01" is not "1",
    // and the second name is not asked.
    set_env("RBE_CROSS_OS_PACING_DIAG=01");
    set_env("ZAD_NETPLAY_CROSS_OS_PACING_DIAG=1");
    pre(100, 100, 103, 3);
    EXPECT_EQ(count("rbe: cross_os_pacing"), 0u);
}

TEST_F(Sched, KnobsReadOncePrimaryNameFirst) {
    // The empty first name passes the choice to the second, which switches the gap-1 invention
    // off. Setting the first name later has no effect, because the answer is kept.
    set_env("RBE_RB_GAP1_INVENT=");
    set_env("ZAD_RB_GAP1_INVENT=0");
    EXPECT_EQ(miss(100, 101, 100, 2).reason, "tip_stale_wait");
    set_env("RBE_RB_GAP1_INVENT=1");
    EXPECT_EQ(miss(100, 101, 100, 2).reason, "tip_stale_wait") << "read once per process";
    EXPECT_EQ(count("rbe: gap1 invent OFF"), 1u);
}

TEST_F(Sched, EmptySessionTableAnswersNoSession) {
    qnet_sched_set_session_ops(nullptr);
    delay = 4;
    sd.committed = 9;
    qnet_sched_sync_delay_from_session();
    EXPECT_EQ(delay, 4) << "D stays";
    // Three freezes would be enough for a request with a session table, so the missing bump line
    // is due to the empty table.
    for (int i = 0; i < 4; ++i) freeze_once(*this);
    EXPECT_EQ(count("rbe: adaptive delay bump"), 0u);
    sd.ages[1] = 5;
    uint32_t sim = 100;
    run_window(*this, sim, 1, 2, 0, 0);
    // 2000 x 16 + 200 x 20 = 36000 ms, enough for several delay evaluations and for a scorecard.
    run_window(*this, sim, 2000, 2, 10, 20);
    EXPECT_EQ(count("rbe: auto delay 4"), 0u);
    EXPECT_NE(with("rbe: scorecard").back().find(" n=0 "), std::string::npos) << "arrival age -1 everywhere";
    // The entry lies one past the missed wire tick 2100, but without the table it cannot be seen,
    // so the hole line reports no tick present.
    sd.held.insert({1, 2101});
    lockstep = true;
    EXPECT_EQ(miss(2100, 2100, 2102, 2).result, 1);
    EXPECT_NE(with("rbe: WIRE_HOLE").back().find("first_present=-1 "), std::string::npos) << "no remote input";
    EXPECT_TRUE(sd.requests.empty());
}

// Sets up both kinds of session state, an open cushion rebuild and an active freeze, and then
// binds again. Neither may carry over, while the knob lines already printed must not be printed
// again.
TEST_F(Sched, RebindZeroesTheSessionOnly) {
    qnet_sched_note_episode_boundary();
    freeze_once(*this);
    EXPECT_EQ(miss(100, 109, 100, -9).reason, "pcap_freeze");
    bind();
    // An admitted tick normally ends a freeze with an exit line; the count stays at the one from
    // freeze_once because the bind has already dropped the second freeze.
    qnet_sched_post_admit(0);
    EXPECT_EQ(count("rbe: pcap FREEZE exit"), 1u) << "the freeze ended with the session";
    EXPECT_EQ(miss(100, 100, 100, 0).reason, "runway_grace") << "no cushion rebuild after a re-bind";
    EXPECT_EQ(count("rbe: invent grace floor"), 1u);
    EXPECT_EQ(count("rbe: gap1 invent ON"), 1u) << "knob lines once per process";
}

TEST_F(Sched, PreAdmitHoldAndStallTag) {
    hold = true;
    hold_text = "identity";
    EXPECT_EQ(pre(1, 1, 5, 4), 1);
    EXPECT_STREQ(qnet_sched_admit_stall_tag(), "identity");
    // An empty text from the host falls back to the general tag, so a held tick still has a name
    // in the logs.
    hold_text = "";
    EXPECT_EQ(pre(1, 1, 5, 4), 1);
    EXPECT_STREQ(qnet_sched_admit_stall_tag(), "pre_admit_hold");
    hold = false;
    EXPECT_EQ(pre(1, 1, 5, 4), 0);
    std::string long_text(100, 'x');
    qnet_sched_set_admit_stall(long_text.c_str());
    // The tag is cut to 79 characters; a null text clears it, just as the clear call does.
    EXPECT_EQ(std::string(qnet_sched_admit_stall_tag()), std::string(79, 'x'));
    qnet_sched_set_admit_stall(nullptr);
    EXPECT_STREQ(qnet_sched_admit_stall_tag(), "");
    qnet_sched_set_admit_stall("abc");
    qnet_sched_clear_admit_stall();
    EXPECT_STREQ(qnet_sched_admit_stall_tag(), "");
    const char *reason = "untouched";
    // Without stats the two calls answer differently: a miss waits (1), while pre-admit lets the
    // tick run (0).
    EXPECT_EQ(qnet_sched_on_remote_miss(1, 1, 1, nullptr, 8, &reason), 1);
    EXPECT_EQ(qnet_sched_pre_admit(1, 1, nullptr), 0);
}

TEST_F(Sched, UnboundSchedulerAnswersWithoutGates) {
    qnet_sched_bind(nullptr);
    EXPECT_EQ(qnet_sched_pre_admit(1, 1, nullptr), 0);
    qnet_session_stats v = view(10, 0);
    const char *reason = nullptr;
    EXPECT_EQ(qnet_sched_on_remote_miss(1, 10, 10, &v, 8, &reason), 1);
    EXPECT_STREQ(reason, "runway_grace") << "time stands at 0: the grace waits";
    // With nothing bound these calls have no result to compare; they just have to return.
    qnet_sched_sync_delay_from_session();
    qnet_sched_note_mispredict(3);
    qnet_sched_post_admit(1);
}

} // namespace
