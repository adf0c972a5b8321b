// High-resolution relative sleep for the window's frame pacing: the pacing
// loop sleeps to shortly before a deadline measured on its own counter and
// spins the rest, so the sleep only has to end no later than asked.
#pragma once
#include <cstdint>

// Lowers this thread's timer slack to 1 ns so short sleeps end close to their
// due time. Returns false when the kernel refuses (the sleeps still work).
bool plat_timer_lower_slack();

// Sleeps for `nanoseconds` on the monotonic clock (relative, interruptions
// resumed). Returns false only when the kernel reports an error other than
// an interruption; 0 returns true at once.
bool plat_sleep_relative_ns(uint64_t nanoseconds);
