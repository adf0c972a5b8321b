// Background capture: the colour of each pixel's background alone, with the
// picture's emphasis, collected while a mod asks for it.
#pragma once
#include "nes/nes_types.h"

extern u8 cyc_background_enabled;
// Delay line kept in step with the PPU's colour line; byte 3 belongs to the
// pixel being output.
extern u8 cyc_background_pipe[4];
// The captured frame: 256 x 240 entries, colour (6 bits) | emphasis << 6.
extern u16 cyc_background_frame[256 * 240];
// Set when the last pixel of a frame has been captured.
extern u8 cyc_background_complete;

void cyc_render_background_output(u32 index, unsigned emphasis, unsigned greyscale);
