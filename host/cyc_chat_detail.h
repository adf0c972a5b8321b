// The chat module's inner entry points, for its tests and fuzz target: the
// clock, the mod-selection callbacks and drawing into a caller's buffer.
#pragma once
#include <cstdint>

// Replaces the millisecond clock (null restores SDL_GetTicks).
void cyc_chat_set_clock(uint32_t (*now)());
// The reset callback (feature off, lines, banner, poll and effects cleared,
// panel settings kept) and the activation plugin (feature on).
void cyc_chat_reset();
void cyc_chat_activate();
// Restores the panel settings to their initial values.
void cyc_chat_config_defaults();
// The overlay scale for a scale setting (0 automatic) and a renderer output
// height: at least 1.
int cyc_chat_scale(int setting, int output_height);
// Whether anything is to be drawn now.
bool cyc_chat_visible();
// Clears px (w x h ARGB words) to transparent and draws the overlay into it;
// false (buffer untouched) when nothing is to be drawn.
bool cyc_chat_render(uint32_t *px, int w, int h);
