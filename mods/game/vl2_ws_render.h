// The widescreen compositor's statistics and reasons (read by the
// diagnostics), and the stock (256-wide, no-flicker) composition.
#pragma once
#include "nes/nes_types.h"

enum vl2_ws_reason {
    VL2_WS_WIDE,
    VL2_WS_DISABLED,
    VL2_WS_NO_FRAME,
    VL2_WS_VERTICAL_TRANSITION,
    VL2_WS_BG_OFF,
    VL2_WS_SCROLL_Y,
    VL2_WS_SCROLL_X,
    VL2_WS_RUN,
    VL2_WS_NOT_STAGE,
    VL2_WS_NO_BG,
    VL2_WS_NATIVE_ARENA,
};

struct vl2_ws_render_stats {
    u64 vertical_frames, wide_frames, pillar_scene, pillar_vertical, pillar_scroll, pillar_decode;
    i32 camera, view_left, native_x0, ext_left, ext_right, matched, compared, drawn, reason;
};
struct vl2_ws_stock_stats {
    u64 composed, declined, audited, differ, unexplained, reordered;
    i32 last_diff, last_explained, last_reorder;
};

const vl2_ws_render_stats &vl2_ws_render_counters();
const vl2_ws_stock_stats &vl2_ws_stock_counters();
// "wide", "disabled", ... "native-arena"; "?" outside 0-10.
const char *vl2_ws_reason_name(int reason);
// The stock composition into a 256 × 240 out: 1 composed, 0 declined.
i32 vl2_ws_render_stock(u32 *out, i32 width, i32 height, const u32 *native);
// The stock audit's reference: the frame's background-only picture with
// the last latched part of each OAM entry the game wrote drawn in entry
// order (256 × 240 into out); false when no background was captured.
bool vl2_ws_render_reference(u32 *out);
// Counts one audit with its pixel counts and explanation.
void vl2_ws_stock_audited(i32 diff, i32 explained, i32 reorder);
