// Frame pacing against a scripted counter: the grid, the late rules, the
// VSync catch-up rule, fast frames and the sleep-then-spin wait.
#include "host/cyc_pacing.h"
#include "platform/plat_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

constexpr uint64_t kFreq = 10000000;  // 100 ns per tick: timer units map 1:1
constexpr double kNtsc = 0.016639267339780495;

// A scripted counter: reads advance it by `spin_step`, timer waits by their
// due time plus `overshoot`, millisecond sleeps by their length.
struct FakeClock {
  uint64_t now = 1000000;
  uint64_t spin_step = 10;  // 1 µs per counter read
  uint64_t overshoot = 20;  // the timer wakes 2 µs late
  bool timer_ok = true;
  bool vsync_ok = true;
  int timer_calls = 0, delay_calls = 0, spins = 0;
  std::vector<bool> vsync_calls;

  static uint64_t counter(void *u) {
    auto *c = static_cast<FakeClock *>(u);
    c->spins++;
    return c->now += c->spin_step;
  }
  static bool timer(void *u, uint64_t due) {
    auto *c = static_cast<FakeClock *>(u);
    c->timer_calls++;
    if (!c->timer_ok) return false;
    c->now += due + c->overshoot;
    return true;
  }
  static void delay(void *u, uint32_t ms) {
    auto *c = static_cast<FakeClock *>(u);
    c->delay_calls++;
    c->now += uint64_t(ms) * kFreq / 1000;
  }
  static bool vsync(void *u, bool on) {
    auto *c = static_cast<FakeClock *>(u);
    c->vsync_calls.push_back(on);
    return c->vsync_ok;
  }
  cyc_pacing_io io(bool with_timer = true) {
    return {this, counter, with_timer ? timer : nullptr, delay, vsync};
  }
};

TEST(Pacing, DerivedValues) {
  cyc_pacing p;
  cyc_pacing_init(&p, kFreq, kNtsc, 42);
  EXPECT_EQ(p.period, 166392u);  // 0.0166392673 s in 100 ns ticks, truncated
  EXPECT_EQ(p.present_lead, 166392u * 4 / 5);
  EXPECT_EQ(p.next_present_step, 166392u - 2000);
  EXPECT_EQ(p.spin_margin, 500u);
  EXPECT_EQ(p.late_limit, 2500000u);
  EXPECT_EQ(p.base, 42u);
  EXPECT_EQ(p.last_present_end, 42u);
  EXPECT_FALSE(p.vsync_active);
  EXPECT_FALSE(p.vsync_supported);
}

// Step 8 by how late the frame's present stage starts.
TEST(Pacing, GridAfterEachFrame) {
  struct Row {
    const char *name;
    int64_t start_offset;  // present-stage start relative to base + period
    bool fast;
    bool expect_wait;
    bool expect_restart;  // base = now instead of the old grid
  };
  const Row rows[] = {
      {"on time", -100000, false, true, false},
      {"exactly due", 0, false, false, false},
      {"100 ms late keeps the grid", 1000000, false, false, false},
      {"250 ms late keeps the grid", 2500000, false, false, false},
      {"300 ms late restarts", 3000000, false, false, true},
      {"fast frame restarts without waiting", -100000, true, false, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    FakeClock c;
    cyc_pacing p;
    cyc_pacing_init(&p, kFreq, kNtsc, c.now);
    uint64_t base0 = p.base;
    uint64_t start = base0 + p.period + r.start_offset;
    c.now = start;
    auto io = c.io();
    cyc_pacing_finish_frame(&p, io, start, r.fast);
    EXPECT_EQ(p.present_counter, 1);
    if (r.expect_wait) {
      EXPECT_EQ(p.base, base0 + p.period);
      EXPECT_GE(c.now, base0 + p.period);        // reached the deadline
      EXPECT_LT(c.now, base0 + p.period + 100);  // within 10 µs of it
      EXPECT_EQ(c.timer_calls, 1);
    } else {
      EXPECT_EQ(c.timer_calls + c.delay_calls, 0);
      EXPECT_EQ(p.base, r.expect_restart ? start : base0 + p.period);
    }
  }
}

TEST(Pacing, WaitSleepsToTheSpinMarginThenSpins) {
  FakeClock c;
  c.overshoot = 0;
  cyc_pacing p;
  cyc_pacing_init(&p, kFreq, kNtsc, c.now);
  uint64_t target = c.now + 100000;  // 10 ms
  auto io = c.io();
  c.spins = 0;
  cyc_pacing_wait_until(p, io, target);
  EXPECT_EQ(c.timer_calls, 1);
  EXPECT_GE(c.now, target);
  // About 50 µs of spinning at 1 µs per read, not 10 ms of it.
  EXPECT_GE(c.spins, 45);
  EXPECT_LE(c.spins, 55);
}

TEST(Pacing, NoTimerOrFailingTimerSleepsWholeMilliseconds) {
  for (bool with_timer : {false, true}) {
    SCOPED_TRACE(with_timer ? "failing timer" : "no timer");
    FakeClock c;
    c.timer_ok = false;
    cyc_pacing p;
    cyc_pacing_init(&p, kFreq, kNtsc, c.now);
    uint64_t target = c.now + 105000;  // 10.5 ms
    auto io = c.io(with_timer);
    cyc_pacing_wait_until(p, io, target);
    EXPECT_GE(c.now, target);
    EXPECT_GE(c.delay_calls, 1);
    EXPECT_EQ(c.timer_calls > 0, with_timer);
  }
}

// Steps 2-4: which frames are shown and how VSync follows.
TEST(Pacing, PresentDecisions) {
  struct Row {
    const char *name;
    bool supported, active_before, setting, idle, fast_forward, uncapped, unpaced;
    int64_t late;             // now − base, in periods × 1/10
    int64_t since_present;    // now − last present end, in periods
    bool vsync_ok;
    bool expect_present, expect_active_after;
  };
  const Row rows[] = {
      {"plain frame, VSync off", false, false, false, false, false, false, false, 0, 1, true, true, false},
      {"VSync on: a full period late is dropped", true, true, true, false, false, false, false, 10, 2, true, false, true},
      {"VSync on: less than a period late is shown", true, true, true, false, false, false, false, 9, 2, true, true, true},
      {"VSync on: nothing shown for six periods", true, true, true, false, false, false, false, 10, 6, true, true, true},
      {"VSync on: idle menu frame never dropped", true, true, true, true, false, false, false, 20, 2, true, true, true},
      {"VSync switched on by the setting", true, false, true, false, false, false, false, 0, 1, true, true, true},
      {"VSync unsupported stays off", false, false, true, false, false, false, false, 10, 2, true, true, false},
      {"fast-forward switches VSync off and shows", true, true, true, false, true, false, false, 20, 1, true, true, false},
      {"fast-forward whose switch fails is not shown", true, true, true, false, true, false, false, 0, 1, false, false, true},
      {"uncapped shows every frame", false, false, false, false, false, true, false, 0, 0, true, true, false},
      {"unpaced disk frame within a period is not shown", false, false, false, false, false, false, true, 0, 0, true, false, false},
      {"unpaced disk frame after a period is shown", false, false, false, false, false, false, true, 0, 1, true, true, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    FakeClock c;
    c.vsync_ok = r.vsync_ok;
    cyc_pacing p;
    cyc_pacing_init(&p, kFreq, kNtsc, 0);
    p.vsync_supported = r.supported;
    p.vsync_active = r.active_before;
    p.base = 100 * p.period;
    uint64_t now = p.base + p.period * r.late / 10;
    p.last_present_end = now - p.period * r.since_present;
    cyc_pacing_frame f{r.fast_forward, r.unpaced, r.uncapped, r.idle, r.setting};
    EXPECT_EQ(cyc_pacing_decide_present(&p, c.io(), f, now), r.expect_present);
    EXPECT_EQ(p.vsync_active, r.expect_active_after);
  }
}

TEST(Pacing, FastForwardTurnsVsyncOffAndTheNextNormalFrameBackOn) {
  FakeClock c;
  cyc_pacing p;
  cyc_pacing_init(&p, kFreq, kNtsc, 0);
  p.vsync_supported = true;
  p.vsync_active = true;
  cyc_pacing_frame fast{true, false, false, false, true};
  cyc_pacing_frame normal{false, false, false, false, true};
  EXPECT_TRUE(cyc_pacing_decide_present(&p, c.io(), fast, 0));
  EXPECT_TRUE(cyc_pacing_decide_present(&p, c.io(), fast, 0));
  EXPECT_TRUE(cyc_pacing_decide_present(&p, c.io(), normal, 0));
  EXPECT_EQ(c.vsync_calls, (std::vector<bool>{false, true}));
  EXPECT_TRUE(p.vsync_active);
}

// The grid does not drift: 600 frames of work shorter than a period end
// exactly 600 periods after the start.
TEST(Pacing, NoDriftOverManyFrames) {
  FakeClock c;
  cyc_pacing p;
  cyc_pacing_init(&p, kFreq, kNtsc, c.now);
  uint64_t start = p.base;
  auto io = c.io();
  for (int i = 0; i < 600; i++) {
    c.now += 50000 + (i % 7) * 1000;  // 5-5.6 ms of work
    cyc_pacing_finish_frame(&p, io, c.now, false);
  }
  EXPECT_EQ(p.base, start + 600 * p.period);
}

// Online: a live frame, then the ticks a rollback replays (run, neither
// shown nor paced), then the next live frame. That frame is paced one period
// from the end of the replays, however long they took; without replays the
// grid goes on as offline.
TEST(Pacing, LiveFrameAfterReplaysIsPacedFromTheirEnd) {
  struct Row {
    const char *name;
    int replays;
    uint64_t replay_cost;  // ticks per replayed tick
  };
  const Row rows[] = {
      {"no rollback", 0, 0},
      {"replays longer than a period", 3, 100000},  // 3 × 10 ms
      {"replays shorter than a period", 2, 20000},  // 2 × 2 ms
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    FakeClock c;
    cyc_pacing p;
    cyc_pacing_init(&p, kFreq, kNtsc, c.now);
    const uint64_t start = p.base;
    auto io = c.io();
    const cyc_pacing_frame live{false, false, false, false, false};
    const auto live_frame = [&] {
      c.now += 30000;  // 3 ms of emulation
      const uint64_t now = c.now;
      if (cyc_pacing_decide_present(&p, io, live, now)) cyc_pacing_presented(&p, c.now += 500);
      cyc_pacing_finish_frame(&p, io, now, false);
    };
    live_frame();
    ASSERT_EQ(p.base, start + p.period);
    for (int i = 0; i < r.replays; i++) {
      c.now += r.replay_cost;
      cyc_pacing_replayed(&p, c.now);
    }
    const uint64_t replays_end = c.now;
    const long presents = p.present_counter;
    live_frame();
    const uint64_t due = r.replays ? replays_end + p.period : start + 2 * p.period;
    EXPECT_EQ(p.base, due);
    EXPECT_GE(c.now, due);        // waited for it
    EXPECT_LT(c.now, due + 100);  // and no longer
    EXPECT_EQ(p.present_counter, presents + 1);  // replays did not count
    live_frame();
    EXPECT_EQ(p.base, due + p.period);
  }
}

// Online: a tick the rollback scheduler held back moves the grid by the
// hold, so every later frame starts that much later (the side that ran ahead
// falls back); a frame late for its own reasons keeps the grid and catches up.
TEST(Pacing, HeldTickMovesTheGridAndALateFrameDoesNot) {
  struct Row {
    const char *name;
    uint64_t held;  // ticks the scheduler held the frame's tick back
    uint64_t work;  // ticks of emulation and present
    int64_t shift;  // the grid's move after the frame
  };
  const Row rows[] = {
      {"no hold", 0, 30000, 0},
      {"a 6 ms pacing stall", 60000, 30000, 60000},
      {"a hold longer than a period", 200000, 30000, 200000},
      {"a slow frame (20 ms) without a hold", 0, 200000, 0},
      {"a 6 ms stall and a slow frame", 60000, 200000, 60000},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    FakeClock c;
    cyc_pacing p;
    cyc_pacing_init(&p, kFreq, kNtsc, c.now);
    const uint64_t start = p.base;
    auto io = c.io();
    c.now += r.held;
    cyc_pacing_held(&p, r.held);
    c.now += r.work;
    cyc_pacing_finish_frame(&p, io, c.now, false);
    EXPECT_EQ(p.base, start + p.period + r.shift);
    // The next frames stay on the moved grid.
    for (int i = 0; i < 3; i++) {
      c.now += 30000;
      cyc_pacing_finish_frame(&p, io, c.now, false);
    }
    EXPECT_EQ(p.base, start + 4 * p.period + r.shift);
    EXPECT_GE(c.now, p.base);
    EXPECT_LT(c.now, p.base + 100);
  }
}

TEST(PlatTimer, RelativeSleepEndsNoEarlierThanAsked) {
  plat_timer_lower_slack();
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(plat_sleep_relative_ns(2000000));
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::microseconds(2000));
  EXPECT_TRUE(plat_sleep_relative_ns(0));
}

}  // namespace
