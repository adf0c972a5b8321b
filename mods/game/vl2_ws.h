// The widescreen and no-flicker mods: their settings shared by the game
// mods, the entry points of the packages, the netplay profile and the
// other mods, the options, the host-contract record and the frame
// callbacks. Nothing is applied before the power-on callback has run.
#pragma once
#include <cstdio>

#include "cyc/cyc_session.h"
#include "nes/nes_types.h"

extern int g_vl2_enabled;       // widescreen mod on
extern int g_vl2_flicker_free;  // no-flicker on
extern int g_vl2_spawns;        // 1 classic, 0 widened
extern int g_vl2_hud_edges;     // 1 health bars at the picture's edge, 0 beside the native picture

// Picture width mode while on: 1 16:9, 2 21:9, 3 32:9, 4 fit.
int vl2_ws_aspect();
// Normalises an aspect text (first 15 characters; lower case except 'X',
// which with '-', 'x' and '_' becomes ':') into out (16 bytes).
void vl2_ws_normalise_aspect(const char *text, char out[16]);

void vl2_ws_configure(const char *aspect, const char *spawns, const char *hud);
void vl2_ws_set_mod_enabled(bool on);
void vl2_noflicker_set(bool on);
void vl2_ws_refresh();
void vl2_ws_precompose();
bool vl2_ws_composing();
const cyc_host_extras_table *vl2_ws_extras();
bool vl2_ws_register();
// The option callback of the record (tests call it directly too).
bool vl2_ws_option(void *user, const char *name, const char *value);
// The census path given by --widescreen-census ("" none).
const char *vl2_ws_census_path();
// The open --widescreen-log file, null when none.
std::FILE *vl2_ws_log_file();

// The compositor (installed by apply) and its state reset at power-on. The
// compositor returns non-zero when it drew the picture into out (which the
// caller filled with opaque black), 0 when the native picture stands.
i32 vl2_ws_render(u32 *out, i32 width, i32 height, i32 default_x0, const u32 *native, void *user);
void vl2_ws_render_reset();
// Whether the compositor is needed (widescreen, no-flicker, the alternate
// character's composing or co-op).
bool vl2_ws_needed();
