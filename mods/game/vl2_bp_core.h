// The backports hub's frame counter, sprite-pass flag, CHR upload and
// terrain probe. The hub's sprites-done site sets the pass flag; its frame
// end counts the frame first and clears the flag last.
#pragma once
#include "nes/nes_types.h"

// Frames ended since power-on.
u64 vl2_bp_frame();
// 1 once this frame's sprite pass is done, until the frame end clears it.
int vl2_bp_pass_done();
// The two moves the hub's sites make: the flag (1 at sprites-done, 0 at
// frame end) and the counter (first thing at frame end).
void vl2_bp_set_pass_done(int on);
void vl2_bp_count_frame();
// Power-on: counter and flag back to 0.
void vl2_bp_core_reset();
// Writes the 16 bytes of `tile` at the CHR address, stopping at the first
// refused byte; returns whether the last write was taken.
bool vl2_bp_chr_upload(u16 address, const u8 *tile);
// The game's terrain class at a 16-bit pixel position (its routine at
// $CBA2), or -1 when the call failed. The caller holds an isolated scope.
int vl2_bp_probe_class(int x, int y);
