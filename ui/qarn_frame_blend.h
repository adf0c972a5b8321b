// Frame blender: mixes each 0xAARRGGBB frame 50/50 (byte-wise, alpha
// included) with the previous one, in place. The history holds the previous
// unblended frame of the same size; a size change or reset drops it.
// One thread at a time per handle.
#pragma once
#include <cstddef>
#include <cstdint>

struct QarnFrameBlend {
  uint32_t *history;
  size_t capacity;
  int32_t width;
  int32_t height;
  int32_t valid;
};

// Zero-filled handle; null when out of memory.
QarnFrameBlend *qarn_frame_blend_create();
void qarn_frame_blend_destroy(QarnFrameBlend *blend);
void qarn_frame_blend_reset(QarnFrameBlend *blend);
// Blends with the history and keeps the unblended frame as the new history;
// 1 when the frame was changed, 0 otherwise (bad arguments, first frame,
// allocation failure: state unchanged).
int qarn_frame_blend_apply(QarnFrameBlend *blend, uint32_t *pixels, int width, int height, size_t stride);
// Blends with the history and leaves the history as it is; 1 when changed.
int qarn_frame_blend_apply_holding(QarnFrameBlend *blend, uint32_t *pixels, int width, int height, size_t stride);
