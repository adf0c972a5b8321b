// The harness's render service: the frame's native and background-only
// pictures (test data), background capture and cyc_render_present with the
// landed service's rules — opaque black pre-fill, default x0 width / 2 -
// 128, the compositor also at 256 with stock compositing, the native picture
// pillarboxed when the compositor returns 0, origin and margins. A frame is
// composed once until new_frame().
#pragma once
#include "nes/nes_types.h"

namespace harness {

struct Present {
    u32 native[256 * 240];
    u32 background[256 * 240];
    bool background_complete;
    bool capture;
    u64 stats[3];  // composed, pillarboxed, native
};
Present &present();
// The next frame: the composed picture is made again at the next present.
void new_frame();

}  // namespace harness
