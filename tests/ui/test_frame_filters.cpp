// Frame blend and flash guard on small grey frames: blending, history
// handling, limiting factors, flash windows, counters and bad arguments.
#include <gtest/gtest.h>

#include <vector>

#include "ui/qarn_flash_guard.h"
#include "ui/qarn_frame_blend.h"

namespace {

// Drives two filters that rewrite 32-bit pixels in place, the frame blend and the flash guard,
// with sequences of mostly flat frames. Both carry state from call to call, so the steps of a case
// only make sense in order, and each table case runs on an object of its own. A call returns 1
// when it blended or limited the frame and 0 when the pixels passed or the arguments were refused.
// The flash guard also keeps running totals, which the table compares once a case has ended.
constexpr int W = 8, H = 4;

std::vector<uint32_t> frame(uint32_t pixel, int w = W, int h = H) { return std::vector<uint32_t>((size_t)w * h, pixel); }

// Equal colour bytes let the low byte stand for the grey level, so grey(200) is 0xFFC8C8C8. v must
// stay within 0 to 255, since a larger value spills into the next channel.
uint32_t grey(int v, uint32_t alpha = 0xFF) { return (alpha << 24) | ((uint32_t)v << 16) | ((uint32_t)v << 8) | (uint32_t)v; }

TEST(FrameBlend, Table) {
  struct Step {
    const char *op;  // "apply", "hold", "reset"
    uint32_t in;
    int w;
    int expect_result;
    uint32_t expect_out;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
  };
  // The numbers tell the possible histories apart. Had the second case stored its blended 100, the
  // third frame would come out as (100 + 200) / 2 = 150 rather than 200. Had a hold replaced the
  // stored 0 by 100, the second hold would give 150 rather than 100.
  const Case cases[] = {
      {"first frame passes, second blends every byte",
       {{"apply", 0xFF00FF00, W, 0, 0xFF00FF00}, {"apply", 0x00FF00FF, W, 1, 0x7F7F7F7F}}},
      {"history keeps the unblended frame",
       {{"apply", grey(0), W, 0, grey(0)}, {"apply", grey(200), W, 1, grey(100)}, {"apply", grey(200), W, 1, grey(200)}}},
      {"holding leaves the history alone",
       {{"apply", grey(0), W, 0, grey(0)}, {"hold", grey(100), W, 1, grey(50)}, {"hold", grey(200), W, 1, grey(100)}}},
      {"holding without history changes nothing",
       {{"hold", grey(10), W, 0, grey(10)}, {"hold", grey(30), W, 0, grey(30)}, {"apply", grey(50), W, 0, grey(50)}}},
      {"a new size starts over",
       {{"apply", grey(0), W, 0, grey(0)}, {"apply", grey(100), 4, 0, grey(100)}, {"apply", grey(0), 4, 1, grey(50)}}},
      {"reset drops the history",
       {{"apply", grey(0), W, 0, grey(0)}, {"reset", 0, W, 0, 0}, {"apply", grey(100), W, 0, grey(100)},
        {"apply", grey(0), W, 1, grey(50)}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QarnFrameBlend *b = qarn_frame_blend_create();
    ASSERT_NE(b, nullptr);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step &s = c.steps[i];
      SCOPED_TRACE(i);
      // The text is compared, not the pointers. A reset step has no frame, so its other fields go
      // unread.
      if (std::string(s.op) == "reset") {
        qarn_frame_blend_reset(b);
        continue;
      }
      // A new buffer per step means the earlier frame can only come from the filter's own history.
      auto f = frame(s.in, s.w, H);
      int r = std::string(s.op) == "apply" ? qarn_frame_blend_apply(b, f.data(), s.w, H, 4 * s.w)
                                           : qarn_frame_blend_apply_holding(b, f.data(), s.w, H, 4 * s.w);
      EXPECT_EQ(r, s.expect_result);
      for (uint32_t p : f) ASSERT_EQ(p, s.expect_out);
    }
    qarn_frame_blend_destroy(b);
  }
}

TEST(FrameBlend, StrideAndBadArguments) {
  QarnFrameBlend *b = qarn_frame_blend_create();
  // Two pixels of padding per row stay untouched.
  std::vector<uint32_t> f(6 * 2, 0xDEADBEEF);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) f[y * 6 + x] = grey(0);
  // The stride of 24 bytes holds six pixels, of which four are visible, so f[5] is padding and
  // f[6] opens the second row.
  EXPECT_EQ(qarn_frame_blend_apply(b, f.data(), 4, 2, 24), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) f[y * 6 + x] = grey(100);
  EXPECT_EQ(qarn_frame_blend_apply(b, f.data(), 4, 2, 24), 1);
  EXPECT_EQ(f[5], 0xDEADBEEFu);
  EXPECT_EQ(f[6], grey(50));
  EXPECT_EQ(qarn_frame_blend_apply(nullptr, f.data(), 4, 2, 24), 0);
  EXPECT_EQ(qarn_frame_blend_apply(b, nullptr, 4, 2, 24), 0);
  EXPECT_EQ(qarn_frame_blend_apply(b, f.data(), 0, 2, 24), 0);
  EXPECT_EQ(qarn_frame_blend_apply(b, f.data(), 4, -1, 24), 0);
  EXPECT_EQ(qarn_frame_blend_apply(b, f.data(), 4, 2, 15), 0);
  EXPECT_EQ(qarn_frame_blend_apply_holding(b, f.data(), 4, 2, 15), 0);
  // One more blend against the stored 100 would have turned this 50 into 75, so the refused calls
  // above did not blend it.
  EXPECT_EQ(f[6], grey(50));
  qarn_frame_blend_destroy(b);
  qarn_frame_blend_destroy(nullptr);
  qarn_frame_blend_reset(nullptr);
}

struct Guard {
  QarnFlashGuard *g = qarn_flash_guard_create();
  ~Guard() { qarn_flash_guard_destroy(g); }
  // Feeds a flat grey frame; returns the result and the output grey level.
  int feed(int v, int *out = nullptr) {
    auto f = frame(grey(v, 0x40));
    int r = qarn_flash_guard_apply(g, f.data(), W, H, 4 * W);
    if (out) *out = (int)(f[0] & 0xFF);
    EXPECT_EQ(f[0] >> 24, 0x40u);  // alpha comes from the current pixel
    return r;
  }
  QarnFlashGuardStats stats() {
    QarnFlashGuardStats s;
    qarn_flash_guard_get_stats(g, &s);
    return s;
  }
};

TEST(FlashGuard, Table) {
  struct Step {
    int in;
    int result;
    int out;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
    uint64_t limited, flashes;
    int32_t largest;
    int32_t window_active;
  };
  // Limiting starts from the level last shown, while direction follows the incoming levels. In the
  // first case the second 150 is 89 above the shown 61, so f = 12 * 256 / 89 = 34 and 61 + (89 *
  // 34 >> 8) = 72. After two limited frames in a row the third passes, as no window is open. In
  // the reversal case the input falls by 100 though the output falls by only 11.
  const Case cases[] = {
      // Jump of 100 with limit 12: f = 12 * 256 / 100 = 30, 50 + (100 * 30 >> 8) = 61.
      {"a lasting change is eased over two frames", {{50, 0, 50}, {150, 1, 61}, {150, 1, 72}, {150, 0, 150}}, 2, 0,
       100, 0},
      {"jumps below the limit pass", {{50, 0, 50}, {61, 0, 61}, {50, 0, 50}}, 0, 0, 11, 0},
      // A jump of exactly the limit is large: the way back is a reversal.
      {"a jump of the limit is large", {{50, 0, 50}, {62, 0, 62}, {50, 0, 50}}, 0, 1, 12, 1},
      // Darker: 150 + ((-100 * 30) >> 8) = 150 - 12 (rounded toward minus infinity).
      {"darker frames round down", {{150, 0, 150}, {50, 1, 138}}, 1, 0, 100, 0},
      // 150 limited to 61, then back to 50: reversal, one flash, window open;
      // the output jump of 11 passes.
      {"a reversal counts one flash", {{50, 0, 50}, {150, 1, 61}, {50, 0, 50}}, 1, 1, 100, 1},
      // With the window open a third limited frame in a row is still limited.
      {"the window keeps limiting",
       {{50, 0, 50}, {150, 1, 61}, {50, 0, 50}, {150, 1, 61}, {150, 1, 72}, {150, 1, 83}, {150, 1, 94}},
       5, 1, 100, 1},
      {"reversals inside the window count once",
       {{50, 0, 50}, {150, 1, 61}, {50, 0, 50}, {150, 1, 61}, {50, 0, 50}, {150, 1, 61}}, 3, 1, 100, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Guard g;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      int out = -1;
      EXPECT_EQ(g.feed(c.steps[i].in, &out), c.steps[i].result);
      EXPECT_EQ(out, c.steps[i].out);
    }
    QarnFlashGuardStats s = g.stats();
    EXPECT_EQ(s.frames, c.steps.size());
    EXPECT_EQ(s.limited, c.limited);
    EXPECT_EQ(s.flashes, c.flashes);
    EXPECT_EQ(s.largest_jump, c.largest);
    EXPECT_EQ(s.window_active, c.window_active);
  }
}

TEST(FlashGuard, WindowLastsFortyFourFrames) {
  Guard g;
  g.feed(50);
  g.feed(150);
  g.feed(50);  // reversal: window 44
  // The reversal frame sets the window and each later frame uses up one, so it is still open after
  // 43 and closed after the 44th.
  for (int i = 0; i < 43; ++i) g.feed(50);
  EXPECT_EQ(g.stats().window_active, 1);
  g.feed(50);
  EXPECT_EQ(g.stats().window_active, 0);
  // Reset drops reference, direction and window but keeps the counters.
  g.feed(150);  // direction +1 again, limited
  g.feed(50);   // reversal after the window closed: a second flash
  EXPECT_EQ(g.stats().flashes, 2u);
  qarn_flash_guard_reset(g.g);
  EXPECT_EQ(g.stats().window_active, 0);
  // Without the reset, going from 50 to 200 would exceed the limit of 12 and return 1.
  EXPECT_EQ(g.feed(200), 0);  // new reference
  EXPECT_EQ(g.stats().flashes, 2u);
}

TEST(FlashGuard, SamplesEverySecondRowAndFourthColumn) {
  Guard g;
  g.feed(50);
  auto f = frame(grey(50));
  // Only rows 0 and 2 at columns 0 and 4 keep 50, four of 32 pixels. A mean over the whole frame
  // would be 225, far past the limit.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (y % 2 == 1 || x % 4 != 0) f[y * W + x] = grey(250);
  EXPECT_EQ(qarn_flash_guard_apply(g.g, f.data(), W, H, 4 * W), 0);  // unsampled pixels do not count
  EXPECT_EQ(g.stats().largest_jump, 0);
}

TEST(FlashGuard, LimitAndBadArguments) {
  Guard g;
  EXPECT_EQ(qarn_flash_guard_get_limit(g.g), 12);
  qarn_flash_guard_set_limit(g.g, 300);
  EXPECT_EQ(qarn_flash_guard_get_limit(g.g), 255);
  qarn_flash_guard_set_limit(g.g, -4);
  EXPECT_EQ(qarn_flash_guard_get_limit(g.g), 0);
  int out;
  EXPECT_EQ(g.feed(50, &out), 0);
  EXPECT_EQ(g.feed(250, &out), 0);  // limit 0: off
  EXPECT_EQ(out, 250);
  EXPECT_EQ(g.stats().frames, 0u);
  // The limit goes back on first, because at 0 the calls below would return 0 whatever their
  // arguments.
  qarn_flash_guard_set_limit(g.g, 12);
  auto f = frame(grey(0));
  EXPECT_EQ(qarn_flash_guard_apply(g.g, f.data(), W, H, 4 * W - 1), 0);
  EXPECT_EQ(qarn_flash_guard_apply(g.g, nullptr, W, H, 4 * W), 0);
  EXPECT_EQ(qarn_flash_guard_apply(g.g, f.data(), 0, H, 4 * W), 0);
  EXPECT_EQ(qarn_flash_guard_apply(nullptr, f.data(), W, H, 4 * W), 0);
  EXPECT_EQ(g.stats().frames, 0u);
  EXPECT_EQ(qarn_flash_guard_get_limit(nullptr), 0);
  QarnFlashGuardStats s;
  // A stale value shows that the call clears the struct even without a guard.
  s.frames = 7;
  qarn_flash_guard_get_stats(nullptr, &s);
  EXPECT_EQ(s.frames, 0u);
  qarn_flash_guard_get_stats(g.g, nullptr);
}

}  // namespace
