// Flash guard: limits how far a frame's mean colour may jump from the last
// frame let out, and keeps limiting for 44 frames after each reversal of
// large input jumps (brighter then darker or the reverse). Works in place on
// 0xAARRGGBB frames; a limit of 0 switches it off. One thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

struct QarnFlashGuard {
  uint32_t *held;
  size_t capacity;
  int32_t width;
  int32_t height;
  int32_t valid;
  int32_t limit;
  int32_t out_mean[3];  // blue, green, red
  int32_t in_mean[3];
  int32_t consecutive;
  int32_t direction;
  int32_t window;
  uint64_t frames;
  uint64_t limited;
  uint64_t flashes;
  int32_t largest_jump;
};

struct QarnFlashGuardStats {
  uint64_t frames;
  uint64_t limited;
  uint64_t flashes;
  int32_t largest_jump;
  int32_t window_active;
};

// Handle with limit 12; null when out of memory.
QarnFlashGuard *qarn_flash_guard_create();
void qarn_flash_guard_destroy(QarnFlashGuard *guard);
void qarn_flash_guard_set_limit(QarnFlashGuard *guard, int limit);
int qarn_flash_guard_get_limit(const QarnFlashGuard *guard);
// Drops the reference frame, direction and window; counters stay.
void qarn_flash_guard_reset(QarnFlashGuard *guard);
// 1 when the frame was limited; 0 when it passed or the arguments are bad.
int qarn_flash_guard_apply(QarnFlashGuard *guard, uint32_t *pixels, int width, int height, size_t stride);
void qarn_flash_guard_get_stats(const QarnFlashGuard *guard, QarnFlashGuardStats *out);
