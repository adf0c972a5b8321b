// Slowdown reduction: extra blank scanlines before each vertical blank give
// the game more CPU time per frame, and lag measurement: counters of lag
// frames, an optional per-frame CSV log and an optional per-frame CPU cost
// taken through the runtime's cycle trace hook. The configured line count
// survives power-on and state loads and is re-applied by both.
#pragma once
#include "cyc/cyc_session.h"
#include "nes/nes_types.h"

struct cyc_trace_cycle_info;

constexpr unsigned VL2_SLOWDOWN_LINES_ON = 262;

// The mod's host-contract record (options, power-on, frame end, control
// command set-up, state loaded).
const cyc_host_extras_table *vl2_slowdown_extras();
// Stores lines (above 262 taken as 262) and applies them to the machine;
// does nothing while the netplay profile is sealed.
void vl2_slowdown_set(int lines);
// The configured extra scanlines (0 = stock timing).
unsigned vl2_slowdown_lines();
// Copies the counters since power-on: frames, lag frames, lag frames while
// the rendering bits were set (any pointer may be null).
void vl2_slowdown_stats(u64 *frames, u64 *lag, u64 *lag_rendering);

// The cost probe installed as the cycle trace hook by --vl2-lag-cost.
void vl2_slowdown_observe(const cyc_trace_cycle_info *info);
// The "vl2_slowdown" control command's handler; it answers through the
// registered control table (cyc/cyc_control.h).
void vl2_slowdown_command(int32_t id, const char *line);

// Forgets the configuration, counters and log (tests only).
void vl2_slowdown_reset_for_test();
