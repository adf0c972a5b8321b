// Co-op view: the split (512), player-one, player-two and shared wide
// pictures composed from the stage world model and the frame's collected
// sprites, each seat's scene from its own camera with a background palette
// that follows its position on the stages whose palette depends on it; the
// co-op HUD (life and weapon bars captured from the game's HUD routine, the
// boss bar, "JOIN"/"WAIT FOR" labels) or the co-op menu over it. Saved as
// the blocks "vl2.coop.view" and "vl2.coop.palette". Pictures are packed
// 0xAARRGGBB colours in static buffers; composing allocates nothing.
#pragma once
#include <cstddef>

#include "nes/nes_types.h"

constexpr int VL2_COOP_VIEW_BLOCK = 2246;
constexpr int VL2_COOP_PALETTE_BLOCK = 260;

// Composes the split, player-one or player-two view; 1 when it drew, 0 when
// the compositor draws by itself.
int vl2_coop_view(u32 *out, int width, int height);
// The shared view at width 256-864; 1 when it drew.
int vl2_coop_shared_fallback(u32 *out, int width, int height);
// The co-op menu while open, else the HUD (seat -1: the shared view).
void vl2_coop_hud(u32 *pixels, int width, int height, int seat);
// Re-captures the bars from the game's HUD routine (isolated).
void vl2_coop_hud_capture();
void vl2_coop_view_reset();
// Registers the two save blocks and the fish-palette site; false when
// anything was refused.
bool vl2_coop_view_register();
// JSON member "coop_view"; the characters written, cut at size - 1.
size_t vl2_coop_view_json(char *buffer, size_t size);

// The fish-palette entry plugin (always 0).
int vl2_coop_fish_palette_hook(u16 address);

// The bars as captured (tests): seat's life (bar 0) or weapon (bar 1) bar,
// the boss bar (seat -1), 56 rows x 8 columns; and the two flags.
const u8 *vl2_coop_view_bar(int seat, int bar);
int vl2_coop_view_hud_valid();
int vl2_coop_view_boss_on();
// The recorded stage-3 zone colours (the "vl2.coop.palette" bytes).
u8 *vl2_coop_view_palette_bytes();
// The 16 colours of the view palette for a view whose left edge is x
// (stage effects when asked for).
void vl2_coop_view_palette(int left, bool effects, u32 out[16]);

// The label font: 35 bits per capital 'A'-'W' (bit 5 x row + column).
extern const u64 vl2_label_font[23];

// Save blocks.
int vl2_coop_view_get(void *buffer, int capacity);
int vl2_coop_view_valid(const void *data, unsigned length);
int vl2_coop_view_set(const void *data, unsigned length);
int vl2_coop_palette_get(void *buffer, int capacity);
int vl2_coop_palette_valid(const void *data, unsigned length);
int vl2_coop_palette_set(const void *data, unsigned length);
