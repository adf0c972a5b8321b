// Frame pacing rules of the window loop; see cyc_pacing.h.
#include "host/cyc_pacing.h"

void cyc_pacing_init(cyc_pacing *p, uint64_t freq, double frame_seconds, uint64_t now) {
  *p = cyc_pacing{};
  p->freq = freq;
  p->frame_seconds = frame_seconds;
  p->period = static_cast<uint64_t>(frame_seconds * static_cast<double>(freq));
  p->present_lead = p->period * 4 / 5;
  // At freq 10,000,000 and 0.02 seconds a frame, the period is 200000 ticks, the lead 160000, this
  // step 198000, the spin margin 500 and the late limit 2500000.
  p->next_present_step = p->period - freq / 5000;
  p->spin_margin = freq / 20000;
  p->late_limit = freq / 4;
  p->base = now;
  p->last_present_end = now;
}

bool cyc_pacing_is_fast(const cyc_pacing_frame &f) {
  return f.fast_forward || f.unpaced || f.uncapped;
}

static bool switch_vsync(cyc_pacing *p, const cyc_pacing_io &io, bool on) {
  if (!io.set_vsync || !io.set_vsync(io.user, on)) return false;
  p->vsync_active = on;
  return true;
}

bool cyc_pacing_decide_present(cyc_pacing *p, const cyc_pacing_io &io, const cyc_pacing_frame &f,
                               uint64_t now) {
  if (cyc_pacing_is_fast(f)) {
    // A present with VSync still on would block and slow the fast frame down, so a refused switch
    // drops this picture.
    if (p->vsync_active && !switch_vsync(p, io, false)) return false;
    // Unpaced disk frames alone are shown at most once a period.
    if (f.unpaced && !f.fast_forward && !f.uncapped)
      return now - p->last_present_end >= p->period;
    return true;
  }
  if (f.vsync_setting != p->vsync_active && p->vsync_supported) switch_vsync(p, io, f.vsync_setting);
  // A frame already a full period behind gives up its picture, since the VSync wait would add to
  // the delay. The six-period bound lets a picture through when a long run of frames is late.
  if (p->vsync_active && !f.idle && now >= p->base && now - p->base >= p->period &&
      now - p->last_present_end < 6 * p->period)
    return false;
  return true;
}

void cyc_pacing_presented(cyc_pacing *p, uint64_t present_end) {
  p->last_present_end = present_end;
}

void cyc_pacing_wait_until(const cyc_pacing &p, const cyc_pacing_io &io, uint64_t target) {
  for (;;) {
    uint64_t now = io.counter(io.user);
    if (now >= target) return;
    uint64_t remaining = target - now;
    if (remaining <= p.spin_margin) continue;
    if (io.timer_wait) {
      // Converts ticks to 100 ns units: 150000 ticks at 10,000,000 a second, less the margin of
      // 500, ask for 149500 units. A result of 0 or a failed timer falls through to the
      // millisecond sleep.
      double due = static_cast<double>(remaining - p.spin_margin) * 10000000.0 /
                   static_cast<double>(p.freq);
      uint64_t due_100ns = static_cast<uint64_t>(due);
      if (due_100ns != 0 && io.timer_wait(io.user, due_100ns)) continue;
    }
    // Truncation keeps this sleep short of the target, and below one millisecond the loop spins
    // instead.
    uint64_t ms = remaining * 1000 / p.freq;
    if (ms != 0 && io.delay_ms) io.delay_ms(io.user, static_cast<uint32_t>(ms));
  }
}

void cyc_pacing_finish_frame(cyc_pacing *p, const cyc_pacing_io &io, uint64_t now, bool fast) {
  p->present_counter++;
  if (fast) {
    p->base = now;
    return;
  }
  uint64_t target = p->base + p->period;
  if (now < target) {
    cyc_pacing_wait_until(*p, io, target);
    // Uses the deadline and not the counter after the wait, so oversleeping does not add up from
    // frame to frame.
    p->base = target;
  } else if (now - target > p->late_limit) {
    p->base = now;
  } else {
    p->base = target;
  }
}

void cyc_pacing_held(cyc_pacing *p, uint64_t held) { p->base += held; }

void cyc_pacing_replayed(cyc_pacing *p, uint64_t now) { p->base = now; }

FILE *cyc_pacing_log_open(const char *path, uint64_t freq, double frame_seconds) {
  if (!path || !*path) return nullptr;
  FILE *f = std::fopen(path, "wb");
  if (!f) return nullptr;
  std::setvbuf(f, nullptr, _IOFBF, 64 * 1024);
  std::fprintf(f, "frequency,%llu,seconds,%.12f\n", static_cast<unsigned long long>(freq),
               frame_seconds);
  return f;
}

void cyc_pacing_log_frame(FILE *log, long frame, uint64_t now, uint64_t last_present_end) {
  if (!log) return;
  std::fprintf(log, "%ld,%llu,%llu\n", frame, static_cast<unsigned long long>(now),
               static_cast<unsigned long long>(last_present_end));
}
