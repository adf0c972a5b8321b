#include "nes/cyc_background.h"

u8 cyc_background_enabled = 0;
u8 cyc_background_pipe[4];
u16 cyc_background_frame[256 * 240];
u8 cyc_background_complete = 0;

void cyc_render_background_output(u32 index, unsigned emphasis, unsigned greyscale) {
    if (index >= 256 * 240) return;
    u8 c = cyc_background_pipe[3];
    if (greyscale) c &= 0x30;
    cyc_background_frame[index] = static_cast<u16>(c | (emphasis & 7) << 6);
    if (index == 0xEFFF) cyc_background_complete = 1;
}
