// Frame blender: out = (cur & prev) + (((cur ^ prev) >> 1) & 0x7F7F7F7F),
// the byte-wise floor of the average. The history is grown only on a size
// change; a failed growth leaves the previous state whole.
#include "ui/qarn_frame_blend.h"

#include <cstdlib>
#include <cstring>

namespace {

// The mask matters because the shift moves each byte's lowest bit into the top bit of the byte
// below; clearing those bits keeps the channels apart. For bytes 0x05 and 0x02: and = 0, xor = 7,
// halved = 3, so the result is 3.
uint32_t average(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

// The stride counts bytes, not pixels, so the step is taken on a byte pointer; rows may carry
// padding after the visible pixels.
uint32_t *row_of(uint32_t *pixels, size_t stride, int y) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<unsigned char *>(pixels) + stride * (size_t)y);
}

bool args_ok(const QarnFrameBlend *b, const uint32_t *pixels, int width, int height, size_t stride) {
  return b && pixels && width > 0 && height > 0 && stride >= 4 * (size_t)width;
}

// Makes room for a new frame size; false on allocation failure.
bool resize(QarnFrameBlend *b, int width, int height) {
  size_t need = (size_t)width * (size_t)height;
  if (b->capacity < need) {
    // Held in a separate pointer because a failed realloc returns null but leaves the old block
    // allocated; the handle still owns it then. Capacity counts pixels, and a smaller frame reuses
    // the larger block.
    auto *grown = static_cast<uint32_t *>(realloc(b->history, need * sizeof(uint32_t)));
    if (!grown) return false;
    b->history = grown;
    b->capacity = need;
  }
  b->width = width;
  b->height = height;
  // The stored pixels were laid out for the old width, so they must not be blended until a new
  // frame has been copied in.
  b->valid = 0;
  return true;
}

}  // namespace

QarnFrameBlend *qarn_frame_blend_create() { return static_cast<QarnFrameBlend *>(calloc(1, sizeof(QarnFrameBlend))); }

void qarn_frame_blend_destroy(QarnFrameBlend *blend) {
  if (!blend) return;
  free(blend->history);
  free(blend);
}

void qarn_frame_blend_reset(QarnFrameBlend *blend) {
  if (blend) blend->valid = 0;
}

int qarn_frame_blend_apply(QarnFrameBlend *b, uint32_t *pixels, int width, int height, size_t stride) {
  if (!args_ok(b, pixels, width, height, stride)) return 0;
  bool same = width == b->width && height == b->height && b->history;
  if (same && b->valid) {
    for (int y = 0; y < height; ++y) {
      uint32_t *row = row_of(pixels, stride, y);
      uint32_t *hist = b->history + (size_t)y * width;
      for (int x = 0; x < width; ++x) {
        // Saved before the in-place write: the history must receive the unblended pixel, or older
        // frames would keep bleeding into later ones.
        uint32_t cur = row[x];
        row[x] = average(cur, hist[x]);
        hist[x] = cur;
      }
    }
    return 1;
  }
  // Reached on a new size or after a reset: the frame is only stored, packed without row padding,
  // and stays unchanged on screen.
  if (!same && !resize(b, width, height)) return 0;
  for (int y = 0; y < height; ++y)
    memcpy(b->history + (size_t)y * width, row_of(pixels, stride, y), (size_t)width * sizeof(uint32_t));
  b->valid = 1;
  return 0;
}

int qarn_frame_blend_apply_holding(QarnFrameBlend *b, uint32_t *pixels, int width, int height, size_t stride) {
  if (!args_ok(b, pixels, width, height, stride)) return 0;
  bool same = width == b->width && height == b->height && b->history;
  if (!same) {
    // The result can be ignored because both outcomes return 0. After a successful resize the
    // history is invalid, so this function keeps returning 0 until qarn_frame_blend_apply has
    // stored a frame.
    resize(b, width, height);
    return 0;
  }
  if (!b->valid) return 0;
  for (int y = 0; y < height; ++y) {
    uint32_t *row = row_of(pixels, stride, y);
    const uint32_t *hist = b->history + (size_t)y * width;
    for (int x = 0; x < width; ++x) row[x] = average(row[x], hist[x]);
  }
  return 1;
}
