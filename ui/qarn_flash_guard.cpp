// Flash guard. The mean colour samples every second row and every fourth
// column; a large input jump (some channel mean moved by at least the limit)
// against the previous large jump's direction is a reversal, which counts a
// flash when no window is open and opens a 44-frame window. A frame whose
// output jump exceeds the limit is eased toward the held frame by the factor
// f = limit * 256 / jump, unless two frames in a row were limited already
// and no window is open (a lasting change gets through after two frames).
#include "ui/qarn_flash_guard.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kFlashWindow = 44;

uint32_t *row_of(uint32_t *pixels, size_t stride, int y) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<unsigned char *>(pixels) + stride * (size_t)y);
}

void mean_of(uint32_t *pixels, int width, int height, size_t stride, int32_t out[3]) {
  uint32_t sum[3] = {0, 0, 0};
  uint32_t count = 0;
  for (int y = 0; y < height; y += 2) {
    const uint32_t *row = row_of(pixels, stride, y);
    for (int x = 0; x < width; x += 4) {
      uint32_t p = row[x];
      sum[0] += p & 0xFF;
      sum[1] += (p >> 8) & 0xFF;
      sum[2] += (p >> 16) & 0xFF;
      ++count;
    }
  }
  if (count == 0) count = 1;
  for (int c = 0; c < 3; ++c) out[c] = (int32_t)(sum[c] / count);
}

void copy_in(QarnFlashGuard *g, uint32_t *pixels, int width, int height, size_t stride) {
  for (int y = 0; y < height; ++y)
    memcpy(g->held + (size_t)y * width, row_of(pixels, stride, y), (size_t)width * sizeof(uint32_t));
}

void tick_window(QarnFlashGuard *g) {
  if (g->window > 0) g->window--;
}

int32_t abs32(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

QarnFlashGuard *qarn_flash_guard_create() {
  auto *g = static_cast<QarnFlashGuard *>(calloc(1, sizeof(QarnFlashGuard)));
  if (g) g->limit = 12;
  return g;
}

void qarn_flash_guard_destroy(QarnFlashGuard *guard) {
  if (!guard) return;
  free(guard->held);
  free(guard);
}

void qarn_flash_guard_set_limit(QarnFlashGuard *guard, int limit) {
  if (guard) guard->limit = limit < 0 ? 0 : (limit > 255 ? 255 : limit);
}

int qarn_flash_guard_get_limit(const QarnFlashGuard *guard) { return guard ? guard->limit : 0; }

void qarn_flash_guard_reset(QarnFlashGuard *guard) {
  if (!guard) return;
  guard->valid = 0;
  guard->consecutive = 0;
  guard->direction = 0;
  guard->window = 0;
}

int qarn_flash_guard_apply(QarnFlashGuard *g, uint32_t *pixels, int width, int height, size_t stride) {
  if (!g || !pixels || width <= 0 || height <= 0 || stride < 4 * (size_t)width || g->limit <= 0) return 0;
  const int32_t L = g->limit;
  if (width != g->width || height != g->height || !g->held) {
    size_t need = (size_t)width * (size_t)height;
    if (g->capacity < need) {
      auto *grown = static_cast<uint32_t *>(realloc(g->held, need * sizeof(uint32_t)));
      if (!grown) return 0;
      g->held = grown;
      g->capacity = need;
    }
    g->width = width;
    g->height = height;
    g->valid = 0;
    g->consecutive = 0;
    g->direction = 0;
    g->window = 0;
  }
  g->frames++;
  int32_t m[3];
  mean_of(pixels, width, height, stride, m);
  if (!g->valid) {
    tick_window(g);
    memcpy(g->in_mean, m, sizeof m);
    copy_in(g, pixels, width, height, stride);
    g->valid = 1;
    g->consecutive = 0;
    memcpy(g->out_mean, m, sizeof m);
    return 0;
  }
  int32_t s = 0, j = 0;
  for (int c = 0; c < 3; ++c) {
    int32_t d = m[c] - g->in_mean[c];
    s += d;
    if (abs32(d) > j) j = abs32(d);
  }
  if (j > g->largest_jump) g->largest_jump = j;
  if (j >= L && s != 0) {
    int32_t dir = s > 0 ? 1 : -1;
    if (g->direction == 0 || g->direction == dir) {
      g->direction = dir;
      tick_window(g);
    } else {
      if (g->window == 0) g->flashes++;
      g->direction = dir;
      g->window = kFlashWindow;
    }
  } else {
    tick_window(g);
  }
  memcpy(g->in_mean, m, sizeof m);

  int32_t k = 0;
  for (int c = 0; c < 3; ++c)
    if (abs32(m[c] - g->out_mean[c]) > k) k = abs32(m[c] - g->out_mean[c]);
  if (k <= L || (g->consecutive > 1 && g->window == 0)) {
    g->consecutive = 0;
    copy_in(g, pixels, width, height, stride);
    memcpy(g->out_mean, m, sizeof m);
    return 0;
  }
  int32_t f = (L * 256) / k;
  if (f < 1) f = 1;
  if (f > 255) f = 255;
  for (int y = 0; y < height; ++y) {
    uint32_t *row = row_of(pixels, stride, y);
    uint32_t *held = g->held + (size_t)y * width;
    for (int x = 0; x < width; ++x) {
      uint32_t cur = row[x], old = held[x];
      uint32_t out = cur & 0xFF000000u;
      for (int sh = 0; sh < 24; sh += 8) {
        int32_t h = (int32_t)((old >> sh) & 0xFF), c = (int32_t)((cur >> sh) & 0xFF);
        // Arithmetic shift: rounds toward minus infinity for darker frames.
        int32_t v = h + (((c - h) * f) >> 8);
        out |= (uint32_t)(v & 0xFF) << sh;
      }
      row[x] = out;
      held[x] = out;
    }
  }
  mean_of(pixels, width, height, stride, g->out_mean);
  g->consecutive++;
  g->limited++;
  return 1;
}

void qarn_flash_guard_get_stats(const QarnFlashGuard *guard, QarnFlashGuardStats *out) {
  if (!out) return;
  *out = QarnFlashGuardStats{};
  if (!guard) return;
  out->frames = guard->frames;
  out->limited = guard->limited;
  out->flashes = guard->flashes;
  out->largest_jump = guard->largest_jump;
  out->window_active = guard->window > 0 ? 1 : 0;
}
