// Frame pacing of the window loop: a fixed grid of frame deadlines on the
// performance counter, a sleep to shortly before each deadline and a spin for
// the rest, VSync switched per frame, and the rule that drops the present of a
// frame that would only make a late picture later.
//
// Invariants: deadlines advance by exactly one period (no drift from
// rounding); after a stall longer than the late limit the grid restarts at
// the current counter instead of racing to catch up. The counter, the sleep
// and VSync switching are injected (cyc_pacing_io), so the rules run against a
// scripted clock in tests and against SDL and platform/plat_timer in the game.
#pragma once
#include <cstdint>
#include <cstdio>

// What the pacing rules call. `counter` is required; the rest may be null.
struct cyc_pacing_io {
  void *user;
  uint64_t (*counter)(void *user);
  // Sleeps `due_100ns` hundred-nanosecond units (relative); false on failure.
  // Null means "no timer": the wait falls back to `delay_ms`.
  bool (*timer_wait)(void *user, uint64_t due_100ns);
  // Whole-millisecond sleep (SDL_Delay in the game).
  void (*delay_ms)(void *user, uint32_t ms);
  // Switches VSync on the renderer; false when the renderer refuses.
  bool (*set_vsync)(void *user, bool on);
};

struct cyc_pacing {
  uint64_t freq;              // counter ticks per second
  double frame_seconds;       // NTSC or PAL frame length
  uint64_t period;            // frame seconds × freq
  uint64_t present_lead;      // period × 4 / 5 (in-between presenter)
  uint64_t next_present_step; // period − 200 µs (in-between presenter)
  uint64_t spin_margin;       // 50 µs
  uint64_t late_limit;        // 250 ms
  uint64_t base;              // scheduled start of the current frame
  uint64_t last_present_end;  // counter after the last present
  long present_counter;       // iterations that reached the present stage
  bool vsync_supported;
  bool vsync_active;
};

// One iteration's facts for the present stage.
struct cyc_pacing_frame {
  bool fast_forward;  // the fast-forward shortcut held, offline
  bool unpaced;       // the disk-system loader asks for unpaced frames, offline
  bool uncapped;      // --uncapped
  bool idle;          // a menu frame or an unfocused idle frame
  bool vsync_setting; // VSync of config.ini
};

// Fills the derived values from `freq` and `frame_seconds` and starts the
// grid at `now`. VSync flags start false. Never fails.
void cyc_pacing_init(cyc_pacing *p, uint64_t freq, double frame_seconds, uint64_t now);

// True for fast frames: fast-forward, unpaced disk frames or --uncapped.
bool cyc_pacing_is_fast(const cyc_pacing_frame &f);

// Steps 2-4 of the present stage at counter `now`: switches VSync as the frame
// wants (through io.set_vsync, keeping the old state when it fails) and
// returns whether this frame is presented. Does not advance the counter.
bool cyc_pacing_decide_present(cyc_pacing *p, const cyc_pacing_io &io, const cyc_pacing_frame &f,
                               uint64_t now);

// Records the counter after a present (the last present end).
void cyc_pacing_presented(cyc_pacing *p, uint64_t present_end);

// Waits until the counter reaches `target`: sleeps through the timer (or
// whole milliseconds without one) to the spin margin, then spins. Returns
// when the counter has reached the target.
void cyc_pacing_wait_until(const cyc_pacing &p, const cyc_pacing_io &io, uint64_t target);

// Step 8: moves the grid after the frame whose present stage began at `now`.
// Fast frames restart the grid at `now` without waiting; a frame on time waits
// for its deadline; a late frame keeps the grid unless it is more than the late
// limit behind, where the grid restarts at `now`.
void cyc_pacing_finish_frame(cyc_pacing *p, const cyc_pacing_io &io, uint64_t now, bool fast);

// An online tick held back for `held` counter ticks to move this side's
// phase (the rollback scheduler's pacing, the match's start gates) moves the
// grid later by that much, so the loop does not repay the wait at once and
// the side that runs ahead really falls back.
void cyc_pacing_held(cyc_pacing *p, uint64_t held);

// A replayed online tick (a rollback re-running ticks) is neither presented
// nor paced: the grid restarts at `now`, so the next live frame is paced one
// period from the end of the replays rather than from the frame before them.
void cyc_pacing_replayed(cyc_pacing *p, uint64_t now);

// ZUVUDOZ_PACING_LOG: opens `path` (64 KiB fully buffered) and writes the
// header line. Returns null when the path is null, empty or cannot be opened.
FILE *cyc_pacing_log_open(const char *path, uint64_t freq, double frame_seconds);
// One "%ld,%llu,%llu" line: frame number, counter now, last present end.
void cyc_pacing_log_frame(FILE *log, long frame, uint64_t now, uint64_t last_present_end);
