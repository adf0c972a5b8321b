// The rollback host's clock and the clocks' test seam. rbe_mono_ms reads the
// same monotonic clock as qnet_os_monotonic_ms (in double precision,
// truncated), so the two agree within rounding.
#include <atomic>
#include <ctime>

#include "net/core/qnet_platform.h"
#include "net/core/qnet_test_clock.h"

namespace {

// While this is false, the test clock's reads and sleep return 0 and change nothing, and
// rbe_mono_ms reads the system clock.
std::atomic<bool> s_test_on{false};
// Kept in microseconds so that advances shorter than a millisecond add up: two of 600 make 1200,
// which reads as 1 ms.
std::atomic<uint64_t> s_test_micros{0};
std::atomic<uint64_t> s_test_start_ms{0};
std::atomic<uint64_t> s_wall_at_enable_ms{0};

}  // namespace

int qnet_test_clock_read_ms(uint64_t* ms) {
    if (!s_test_on.load(std::memory_order_acquire)) return 0;
    *ms = s_test_micros.load(std::memory_order_acquire) / 1000u;
    return 1;
}

// Moves the test time forward and returns at once; the calling thread does not wait.
int qnet_test_clock_sleep(uint64_t micros) {
    if (!s_test_on.load(std::memory_order_acquire)) return 0;
    s_test_micros.fetch_add(micros, std::memory_order_acq_rel);
    return 1;
}

// Wall time follows the test clock from the moment it was enabled: with start 5000, a wall clock
// of 900000 ms and an advance of 2500 microseconds, now is 5002 and the result 900002.
int qnet_test_clock_read_wall_ms(uint64_t* ms) {
    if (!s_test_on.load(std::memory_order_acquire)) return 0;
    uint64_t now = s_test_micros.load(std::memory_order_acquire) / 1000u;
    uint64_t start = s_test_start_ms.load(std::memory_order_acquire);
    uint64_t base = s_wall_at_enable_ms.load(std::memory_order_acquire);
    *ms = now >= start ? base + (now - start) : base - (start - now);
    return 1;
}

void qnet_os_test_clock_enable(uint64_t start_ms) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    s_wall_at_enable_ms.store(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u, std::memory_order_release);
    s_test_start_ms.store(start_ms, std::memory_order_release);
    s_test_micros.store(start_ms * 1000u, std::memory_order_release);
    // Stored last, so a reader whose acquire load sees true also sees the three values stored
    // above.
    s_test_on.store(true, std::memory_order_release);
}

void qnet_os_test_clock_advance_micros(uint64_t micros) { s_test_micros.fetch_add(micros, std::memory_order_acq_rel); }

void qnet_os_test_clock_disable(void) { s_test_on.store(false, std::memory_order_release); }

int64_t rbe_mono_ms(void) {
    uint64_t test_ms;
    if (qnet_test_clock_read_ms(&test_ms)) return int64_t(test_ms);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1000000.0);
}
