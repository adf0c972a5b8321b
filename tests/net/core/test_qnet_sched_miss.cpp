// The remote-miss decision: one row per rule, in the order the rules apply,
// each checking the result, the reason and the stall tag (and the line the
// rule writes). Every row is its own test, so its knobs are fresh.
#include "tests/net/core/sched_fixture.h"

namespace {

using F = SchedFixture;

// Each row becomes one test: the environment is applied, setup runs, and a single closing miss()
// call is judged against the expected fields. A row must therefore build in setup all the history
// its rule needs, such as an earlier call that opens a wait.
struct MissRow {
    const char *name;
    const char *env;        // "NAME=value" set before the first query, or null
    void (*setup)(F &f);    // arranges state and makes earlier calls
    // Arguments of the closing call; setup may have made earlier calls with other values.
    uint32_t sim, wire, tip;
    int32_t lead;
    // In this table 1 goes with a wait and 0 with an invent.
    int result;
    // For a wait the tag repeats the reason, except that a wire hole replaces the tag while the
    // reason keeps the rule's name. For an invent the tag is empty.
    const char *reason, *tag;
    const char *line;       // a line the row must have written (exact), or null
};

// The test calls setup without a null check, so rows that need no state name this function instead
// of null.
void nothing(F &) {}

// The tip advances every 16 ms up to 12 while the local side keeps a lead of 1.
void advancing_tip(F &f) {
    // The three calls see tips 10, 11 and 12 at 0, 16 and 32 ms, which gives the scheduler a tip
    // interval of 16 ms to judge staleness by.
    f.rtt = 10;
    for (uint32_t tip = 10; tip <= 12; ++tip, f.now += 16) f.pre(tip - 1, tip - 1, tip, 1);
    // The loop adds 16 ms once more after the last call. Taking it back leaves the clock at the
    // moment the tip reached 12, so the rows count their delays from there.
    f.now -= 16;
}

// Neighbouring rows often sit on both sides of one limit. For the cap with P=8, tip 100 allows up
// to 108, so wire 109 freezes and 108 falls through to the stale-depth rule. Near the top of the
// tick range 0xFFFFFFF0 + 8 = 0xFFFFFFF8 is still below wire 0xFFFFFFF9 and freezes, while
// 0xFFFFFFFA + 8 would wrap to 2 in 32 bits and must not count as a small limit.
const MissRow kRows[] = {
    // Lockstep and desync holds.
    {"LockstepTagText", nullptr,
     [](F &f) {
         // When the gate supplies a text, that text becomes both reason and tag; the next row
         // leaves it unset and gets the fixed name.
         f.lockstep = true;
         f.lockstep_text = "lockstep_session_hold";
     },
     50, 50, 50, 0, 1, "lockstep_session_hold", "lockstep_session_hold", nullptr},
    {"LockstepEmptyTag", nullptr, [](F &f) { f.lockstep = true; }, 50, 50, 50, 0, 1, "lockstep_no_invent",
     "lockstep_no_invent", nullptr},
    {"DesyncHoldWithoutTagGate", nullptr,
     [](F &f) {
         // With the tag gate gone the reason comes from the flags alone, and no_invent outranks
         // plain lockstep. bind() follows each edit of f.b in this table.
         f.lockstep = f.no_invent = true;
         f.b.lockstep_tag = nullptr;
         f.bind();
     },
     50, 50, 50, 0, 1, "desync_hold", "desync_hold", nullptr},
    {"MediaWithoutTagGate", nullptr,
     [](F &f) {
         // With all three flags set, suppress wins over no_invent. Without lockstep the same flag
         // has the opposite effect: at gap 1 it invents at once instead of waiting.
         f.lockstep = f.no_invent = f.suppress = true;
         f.b.lockstep_tag = nullptr;
         f.bind();
     },
     50, 50, 50, 0, 1, "media", "media", nullptr},
    {"LockstepWithoutTagGate", nullptr,
     [](F &f) {
         f.lockstep = true;
         f.b.lockstep_tag = nullptr;
         f.bind();
     },
     50, 50, 50, 0, 1, "lockstep_no_invent", "lockstep_no_invent", nullptr},
    // Boot tip wait: D' = max(D, 2) at or above the remote tip.
    {"BootTipWait", nullptr, nothing, 50, 50, 2, -48, 1, "boot_tip_wait", "boot_tip_wait",
     "rbe: boot tip wait sim=50 wire=50 remote_tip=2 D=3 (no invent until peer past delay-prefix — rematch dig "
     "asymmetry)\n"},
    {"BootTipWaitAtD", nullptr, nothing, 3, 4, 3, 0, 1, "boot_tip_wait", "boot_tip_wait", nullptr},
    {"BootTipWaitFloorTwo", nullptr, [](F &f) { f.delay = 1; }, 3, 3, 2, -1, 1, "boot_tip_wait", "boot_tip_wait",
     nullptr},
    {"PastDelayPrefix", nullptr, nothing, 5, 5, 4, 1, 1, "gap1_grace", "gap1_grace", nullptr},
    // Prediction cap: P + tip < W.
    {"PcapFreeze", nullptr, nothing, 109, 109, 100, -9, 1, "pcap_freeze", "pcap_freeze",
     "rbe: pcap FREEZE enter wire=109 remote=100 P=8 gap=9 D=3\n"},
    {"PcapEdgeNotFrozen", nullptr, nothing, 108, 108, 100, -8, 1, "depth_stale_wait", "depth_stale_wait", nullptr},
    {"PcapNearTickWrap", nullptr, nothing, 0xFFFFFFF9u, 0xFFFFFFF9u, 0xFFFFFFF0u, -9, 1, "pcap_freeze", "pcap_freeze",
     nullptr},
    {"PcapSumPastTickMax", nullptr, nothing, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFAu, -5, 1, "depth_stale_wait",
     "depth_stale_wait", nullptr},
    // Cushion rebuild after an episode boundary.
    {"CushionRebuild", nullptr, [](F &) { qnet_sched_note_episode_boundary(); }, 100, 100, 100, 0, 1,
     "cushion_rebuild", "cushion_rebuild", nullptr},
    {"CushionSkippedDuringEpisode", nullptr,
     [](F &f) {
         // The boundary alone would give cushion_rebuild, as in the row above; a running episode
         // skips that rule, and the decision falls through to the runway grace.
         qnet_sched_note_episode_boundary();
         f.episode = true;
     },
     100, 100, 100, 0, 1, "runway_grace", "runway_grace", nullptr},
    {"AbsurdCatchupPassesCushion", nullptr,
     [](F &f) {
         qnet_sched_note_episode_boundary();
         qnet_sched_arm_absurd_invent_catchup();
         // Passing the cushion does not skip the runway grace. This call opens that wait, and the
         // closing call 12 ms later finds it used up.
         EXPECT_EQ(f.miss(100, 100, 100, 20).reason, "runway_grace");
         f.now += 12;
     },
     100, 100, 100, 20, 0, "RUNWAY_EMPTY", "",
     "rbe: absurd invent catchup armed 2500 ms (baseline-abort realign — invent allowed despite absurd lead)\n"},
    {"AbsurdCatchupNeedsAbsurdLead", nullptr,
     [](F &) {
         // The same arming as above, but a lead of 11 does not count as absurd while 20 does, so
         // the cushion still holds.
         qnet_sched_note_episode_boundary();
         qnet_sched_arm_absurd_invent_catchup();
     },
     100, 100, 100, 11, 1, "cushion_rebuild", "cushion_rebuild", nullptr},
    {"AbsurdCatchupExpired", nullptr,
     [](F &f) {
         qnet_sched_note_episode_boundary();
         qnet_sched_arm_absurd_invent_catchup();
         // The armed window is 2500 ms long and its end is exclusive: at exactly 2500 ms the
         // cushion applies again, even with a lead of 20.
         f.now += 2500;
     },
     100, 100, 100, 20, 1, "cushion_rebuild", "cushion_rebuild", nullptr},
    // Gap-1 invent switched off: the tip-stale rule.
    {"TipStaleWait", "RBE_RB_GAP1_INVENT=0", nothing, 100, 101, 100, 2, 1, "tip_stale_wait", "tip_stale_wait",
     "rbe: gap1 invent OFF (short grace then invent while remote_lead healthy; RBE_RB_GAP1_INVENT=0)\n"},
    {"TipStaleInventAfter150", "ZAD_RB_GAP1_INVENT=0",
     [](F &f) {
         // The first call starts the clock. At 149 ms the rule still waits and at 150 it invents,
         // so reaching the limit is enough. The row also shows that the ZAD_ spelling of the
         // variable is accepted.
         f.miss(100, 101, 100, 2);
         f.now += 149;
         EXPECT_EQ(f.miss(100, 101, 100, 2).reason, "tip_stale_wait");
         f.now += 1;
     },
     100, 101, 100, 2, 0, "TIP_STALE", "", nullptr},
    {"TipStaleScalesWithRtt", "RBE_RB_GAP1_INVENT=0",
     [](F &f) {
         f.rtt = 60;  // 4 x 60 = 240 ms
         f.miss(100, 101, 100, 2);
         // One millisecond short of 240, well past the 150 ms that sufficed in the row above.
         f.now += 239;
         EXPECT_EQ(f.miss(100, 101, 100, 2).reason, "tip_stale_wait");
         f.now += 1;
     },
     100, 101, 100, 2, 0, "TIP_STALE", "", nullptr},
    {"GapOneOffWithoutLead", "RBE_RB_GAP1_INVENT=0", nothing, 100, 101, 100, 0, 1, "runway_grace", "runway_grace",
     nullptr},
    // Gap 1 under the adaptive split.
    {"Gap1Grace", nullptr, nothing, 100, 101, 100, 1, 1, "gap1_grace", "gap1_grace",
     "rbe: gap1 invent grace: adaptive §28 split (healthy/advancing tip waits a few ms; stale tip invents now; "
     "RBE_RB_GAP1_GRACE_MS forces a flat cap)\n"},
    {"Gap1CaseAPhase", nullptr,
     [](F &f) {
         advancing_tip(f);
         EXPECT_EQ(f.miss(12, 13, 12, 1).reason, "gap1_grace");
         // 8 ms is one short of the 9 ms budget. A moving tip together with a lead of 1 gives the
         // reason GAP1_PHASE once the budget is spent.
         f.now += 8;
         EXPECT_EQ(f.miss(12, 13, 12, 1).reason, "gap1_grace");  // min(20, 10 / 2 + 4) = 9 ms
         f.now += 1;
     },
     12, 13, 12, 1, 0, "GAP1_PHASE", "", nullptr},
    {"Gap1CaseBStaleTip", nullptr,
     [](F &f) {
         advancing_tip(f);
         // 60 is at least 48, so the tip counts as stale and the invent is reported as
         // GAP1_LEGACY, although the same 9 ms pass afterwards.
         f.now += 30;  // 2 x 30 >= 3 x 16: no longer advancing
         f.miss(12, 13, 12, 1);
         f.now += 9;
     },
     12, 13, 12, 1, 0, "GAP1_LEGACY", "", nullptr},
    {"Gap1CaseBNoLead", nullptr,
     [](F &f) {
         advancing_tip(f);
         // The tip is as fresh as in case A; only the lead differs, and 0 is enough to leave that
         // case.
         f.miss(12, 13, 12, 0);
         f.now += 9;
     },
     12, 13, 12, 0, 0, "GAP1_LEGACY", "", nullptr},
    {"Gap1WithoutRttGateCapsAt4", nullptr,
     [](F &f) {
         f.b.rtt_ms = nullptr;
         f.bind();
         // With no RTT to derive a budget from, the wait is 4 ms: 3 ms still holds and the fourth
         // lets the invent through.
         f.miss(100, 101, 100, 1);
         f.now += 3;
         EXPECT_EQ(f.miss(100, 101, 100, 1).reason, "gap1_grace");
         f.now += 1;
     },
     100, 101, 100, 1, 0, "GAP1_LEGACY", "", nullptr},
    {"Gap1SuppressInventsAtOnce", nullptr, [](F &f) { f.suppress = true; }, 100, 101, 100, 1, 0, "GAP1_LEGACY", "",
     nullptr},
    {"Gap1ShrinkAfterTenExpiries", nullptr,
     [](F &f) {
         f.rtt = 10;
         // Ten separate waits, for wires 101 to 110, each one tick past its tip. Each runs its
         // full 9 ms and ends in an invent, which is the repeated expiry that triggers the shrink.
         for (uint32_t w = 101; w < 111; ++w) {
             f.miss(w - 1, w, w - 1, 1);
             f.now += 9;
             EXPECT_EQ(f.miss(w - 1, w, w - 1, 1).result, 0);
         }
         // The eleventh wait. The closing call must invent, and the shrink line must have been
         // written by then.
         f.miss(110, 111, 110, 1);
         f.now += 9;
     },
     110, 111, 110, 1, 0, "GAP1_LEGACY", "",
     "rbe: gap1 invent grace SHRINK 6ms for 1000ms (stall expired into invent repeatedly; trusted RTT only)\n"},
    // Gap 1 under a flat cap.
    {"Gap1FlatZeroInventsAtOnce", "RBE_RB_GAP1_GRACE_MS=0", nothing, 100, 101, 100, 1, 0, "GAP1_LEGACY", "",
     "rbe: gap1 invent grace cap=0 ms (RBE_RB_GAP1_GRACE_MS override; §28 adaptive split disabled)\n"},
    {"Gap1FlatCapClamped", "ZAD_RB_GAP1_GRACE_MS=100", nothing, 100, 101, 100, 1, 1, "gap1_grace", "gap1_grace",
     "rbe: gap1 invent grace cap=40 ms (RBE_RB_GAP1_GRACE_MS override; §28 adaptive split disabled)\n"},
    {"Gap1FlatShrunkToSix", "RBE_RB_GAP1_GRACE_MS=20",
     [](F &f) {
         f.rtt = 10;
         for (uint32_t w = 101; w < 111; ++w) {
             f.miss(w - 1, w, w - 1, 1);
             f.now += 18;  // the flat budget: min(20, 12 + 6, 25)
             EXPECT_EQ(f.miss(w - 1, w, w - 1, 1).result, 0);
         }
         // After ten expiries 6 ms are enough where each earlier wait needed 18. The next row is
         // the control: the same wire and the same 6 ms without that history still wait.
         f.miss(110, 111, 110, 1);
         f.now += 6;
     },
     110, 111, 110, 1, 0, "GAP1_LEGACY", "", nullptr},
    {"Gap1FlatUnshrunkWaits", "RBE_RB_GAP1_GRACE_MS=20",
     [](F &f) {
         f.rtt = 10;
         f.miss(110, 111, 110, 1);
         f.now += 6;
     },
     110, 111, 110, 1, 1, "gap1_grace", "gap1_grace", nullptr},
    // Deeper gaps: stale depth, then the runway grace (cap 12 ms).
    {"DepthStaleWait", nullptr,
     [](F &f) {
         f.b.rtt_ms = nullptr;
         f.bind();
         f.miss(100, 103, 100, -3);
         // Gap 3 without an RTT gate is held for 40 ms, so 39 is the last millisecond of this
         // rule.
         f.now += 39;
     },
     100, 103, 100, -3, 1, "depth_stale_wait", "depth_stale_wait", nullptr},
    {"DepthStaleThenRunwayGrace", nullptr,
     [](F &f) {
         f.b.rtt_ms = nullptr;
         f.bind();
         f.miss(100, 103, 100, -3);
         // At 40 ms the stale-depth rule gives way, but the call does not invent yet: it enters
         // the runway grace, which has its own clock.
         f.now += 40;
     },
     100, 103, 100, -3, 1, "runway_grace", "runway_grace", nullptr},
    {"RunwayEmpty", nullptr,
     [](F &f) {
         f.b.rtt_ms = nullptr;
         f.bind();
         f.miss(100, 103, 100, -3);
         f.now += 40;
         // This call opens the second wait, so its 12 ms are counted from here and not from the
         // first miss. The invent comes 40 + 12 = 52 ms after that miss.
         f.miss(100, 103, 100, -3);
         f.now += 11;
         EXPECT_EQ(f.miss(100, 103, 100, -3).reason, "runway_grace");
         f.now += 1;
     },
     100, 103, 100, -3, 0, "RUNWAY_EMPTY", "",
     "rbe: invent grace budget=12 ms (floor=8 rtt=12 rtt_raw=0 tick_ema=0 delay_ms=25 cap=12) slot=1 wire=103\n"},
    {"DepthStaleFollowsRtt", nullptr,
     [](F &f) {
         f.rtt = 70;
         f.miss(100, 103, 100, -3);
         // With an RTT of 70 the limit rises above 40 ms, so at 69 ms the stale-depth rule still
         // answers.
         f.now += 69;
     },
     100, 103, 100, -3, 1, "depth_stale_wait", "depth_stale_wait", nullptr},
    {"InventGraceZero", "RBE_RB_INVENT_GRACE_MS=0", nothing, 100, 100, 100, 0, 0, "RUNWAY_EMPTY", "",
     "rbe: invent grace floor=0 ms (minimum stall before hold-last invent; RBE_RB_INVENT_GRACE_MS — actual per-stall "
     "budget scales up from measured/synth RTT, see 'rb invent grace budget' lines; gap=1 uses a short cap, see "
     "§23)\n"},
    {"InventGraceClamped", "ZAD_RB_INVENT_GRACE_MS=500", nothing, 100, 100, 100, 0, 1, "runway_grace",
     "runway_grace",
     "rbe: invent grace floor=200 ms (minimum stall before hold-last invent; RBE_RB_INVENT_GRACE_MS — actual "
     "per-stall budget scales up from measured/synth RTT, see 'rb invent grace budget' lines; gap=1 uses a short "
     "cap, see §23)\n"},
    // A wait while W is below the remote tip: the wire-hole line names the stall.
    {"WireHole", nullptr,
     [](F &f) {
         // The boundary supplies a wait, which the hole line then names as its stall.
         qnet_sched_note_episode_boundary();
         // Seat 1 holds 103 to 110, so the hole runs from 100 to 102, a span of 3. The window
         // starts near 107 and need=100 lies below it, hence need_in_red_win=0. The next row holds
         // nothing: first_present is -1, and need=108 is inside the window.
         for (uint32_t t = 103; t <= 110; ++t) f.sd.held.insert({1, t});
     },
     100, 100, 110, 10, 1, "cushion_rebuild", "wire_hole",
     "rbe: WIRE_HOLE slot=1 sim=100 need=100 tip=110 hole_end=102 hole_span=3 first_present=103 lead=10 "
     "red_win_lo≈107 need_in_red_win=0 stall=cushion_rebuild (tip-window retransmit may no longer cover need)\n"},
    {"WireHoleNothingPresent", nullptr, [](F &f) { f.lockstep = true; }, 108, 108, 110, 2, 1, "lockstep_no_invent",
     "wire_hole",
     "rbe: WIRE_HOLE slot=1 sim=108 need=108 tip=110 hole_end=110 hole_span=3 first_present=-1 lead=2 "
     "red_win_lo≈107 need_in_red_win=1 stall=lockstep_no_invent (tip-window retransmit may no longer cover need)\n"},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of MissRow.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const MissRow &row, std::ostream *os) { *os << row.name; }

// Adds the row parameter to the shared fixture; googletest builds a new object for each row.
struct RemoteMiss : SchedFixture, ::testing::WithParamInterface<MissRow> {};

TEST_P(RemoteMiss, Rule) {
    const MissRow &row = GetParam();
    // This must come before setup, because setup may already make the first query that reads the
    // variable.
    set_env(row.env);
    row.setup(*this);
    // Expectations inside setup are not fatal, so this call is made even after one of them has
    // failed.
    Miss m = miss(row.sim, row.wire, row.tip, row.lead);
    EXPECT_EQ(m.result, row.result);
    EXPECT_EQ(m.reason, row.reason);
    EXPECT_EQ(m.tag, row.tag);
    if (row.line) {
        // All collected lines go into the failure message, because an expected line often differs
        // from the real one in a single number.
        std::string written;
        for (const auto &l : lines) written += l;
        EXPECT_TRUE(has(row.line)) << "missing line: " << row.line << "written:\n" << written;
    }
}

// The row name becomes part of the test name, so it must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, RemoteMiss, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<MissRow> &info) { return std::string(info.param.name); });

} // namespace
