// Relative nanosleep on CLOCK_MONOTONIC with timer slack lowered; see
// plat_timer.h. No absolute deadline: the caller measures on its own counter.
#include "platform/plat_timer.h"

#include <cerrno>
#include <ctime>
#include <sys/prctl.h>

bool plat_timer_lower_slack() {
  return prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
}

bool plat_sleep_relative_ns(uint64_t nanoseconds) {
  if (nanoseconds == 0) return true;
  timespec left{static_cast<time_t>(nanoseconds / 1000000000ULL),
                static_cast<long>(nanoseconds % 1000000000ULL)};
  for (;;) {
    timespec rest{};
    int rc = clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &rest);
    if (rc == 0) return true;
    if (rc != EINTR) return false;
    left = rest;
  }
}
