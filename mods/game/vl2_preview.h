// Margin previews: with classic spawns each frame the enemy- and item-list
// entries just beyond the native screen inside the wide view (24 pixels of
// reach past it) that are not alive yet are spawned into slot 31 and drawn
// by the game itself inside an isolated scope that is thrown away; the
// sprite parts it wrote are kept for the compositor, which draws them in
// the margins only. The game's state never changes; the animation bytes of
// each previewed object carry over to the next frame.
#pragma once
#include "mods/game/vl2_ws_sprites.h"
#include "nes/nes_types.h"

constexpr int VL2_PREVIEW_PARTS = 192;

struct vl2_ws_previews {
    i32 base_x;  // the camera x when the parts were made
    i32 count;   // 0-192
    vl2_ws_part parts[VL2_PREVIEW_PARTS];  // x relative to base_x as the native picture's x
};
extern vl2_ws_previews g_vl2_previews;

// The frame's pass (frame begin, mod on).
void vl2_preview_update();
// No previews this frame.
void vl2_preview_clear();
// Counters: 0 scopes, 1 entries, 2 failures; else 0.
u64 vl2_preview_stat(int index);
