// What the built game mods call of the mods not built yet: each answers as
// its mod does while it is off (site callbacks return 0, features report
// off, loads fail with "not built yet"). Each later mod replaces its part.
#pragma once
#include <cstddef>

#include "cyc/cyc_session.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_coop_menu.h"
#include "mods/game/vl2_coop_view.h"
#include "mods/game/vl2_coop_weapons.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws_world.h"
#include "nes/nes_types.h"

// The mods' own host-contract records (merge positions 2, 4 and 7).
const cyc_host_extras_table *vl2_bp_extras();
const cyc_host_extras_table *vl2_brask_extras();


// Widescreen.

// Backports hub, sister-game image, slide and charged shot.
bool vl2_bp_register();
bool vl2_bp_tiles_pending();
void vl2_bp_refresh_hooks();
void vl2_bp_reset_features();
void vl2_bp_set_feature(int feature, bool on);
int vl2_bp_player_feature(int feature);
bool vl4_donor_load(const char *path, char *error, size_t size);
void vl2_slide_select_context();
int vl2_slide_dispatch();
void vl2_slide_after_run();
void vl2_slide_frame_end();
void vl2_slide_reset_seat(int seat);
void vl2_charge_dispatch();
void vl2_charge_after_run();
void vl2_charge_frame_end();
void vl2_charge_reset_seat(int seat);
int vl2_charge_counter_for(int seat);
// Cancels the current seat's charged shot (before a weapon switch).
void vl2_charge_cancel();

// Alternate character.
bool vl2_brask_register();
bool vl2_brask_load(const char *path, char *error, size_t size);
void vl2_brask_start_as(int brask);
void vl2_brask_set(bool on, bool full);
int vl2_brask_on();
// Whether the solo character switch is running; the stand-in answers what
// vl2_brask_standin_teleporting set.
int vl2_brask_teleporting();
void vl2_brask_standin_teleporting(bool on);
int vl2_brask_alt_shot_available();
void vl2_brask_forget_drop(int slot);
u32 vl2_brask_color(u32 flags, int weapon, const u32 colours[3], int charge);
// The sheet's source hash: true with it when a sheet is loaded; the
// stand-in answers what vl2_brask_standin_loaded set.
bool vl2_brask_source_hash(u8 out[32]);
void vl2_brask_standin_loaded(bool loaded);
// On flag and mode record (reskin {0, 1, 1, 3}, full abilities {1, 2, 1, 2})
// as vl2_brask_set left them.
void vl2_brask_settings(u8 out[5]);

// Co-op menu, weapon sharing (time stop), view, tile pool, world model.

// Scene state (0 other screens, 1 stage play, 2 the game's menu over a stage).



// What the widescreen files call of the mods not built yet.
// Wide game logic: the width it plans for, its switches and frame steps.
extern int g_vl2_view_width;
bool vl2_game_register();
void vl2_game_configure(bool on);
void vl2_game_reset();
void vl2_game_frame_begin(int width);
void vl2_game_frame_end();
// Alternate character: sprite marks, isolated redraw, composing.
int vl2_brask_death_particle(int slot);
int vl2_brask_pickup_flags(int slot);
int vl2_brask_extra(int slot, int dx);
int vl2_brask_enabled();
int vl2_brask_composing();
// Charged shot: the charge kind of an object slot.
int vl2_charge_kind(int slot);
// What the charge, slide and co-op view draw themselves (nothing while off).
int vl2_charge_extra(int slot, int dx);
int vl2_slide_extra(int dx);
void vl2_slide_dust_extra();
// Co-op overflow table.
void vl2_coop_overflow_draw();
// Co-op view: its own compositions, the shared fallback and the HUD.
int vl2_coop_native_camera();
// Time stop owner (-1 none), the wide view's span (the native one), the
// sound overlay's reset and the actor aborts of a wipe.
// Spawn rules' targets of an object slot (bit 0 seat one, 1 seat two) and
// the weapon sharing's note of who stood on whose item.
int vl2_coop_spawn_targets(int slot);
void vl2_game_view(int *left, int *right);
void vl2_audio_reset();
void vl2_coop_overflow_abort();
void vl2_game_actor_abort();

// Sister-game image: its loaded 512 KiB program ROM (null until loaded).
extern const u8 *g_vl4;
// Backports hub: the sound overlay's switches (--vl2bp-audio): effects on,
// and the game's channels muted while the effects own them.
extern int g_bp_audio_enabled;
extern int g_bp_audio_mute;
// Alternate character's pictures: the life icon (nothing while not
// loaded) and a pool tile's pixel (0 while not loaded).
void vl2_brask_life_icon(u32 *pixels, int width, int height, int x, int y, u32 background);
int vl2_brask_tile_pixel(int id, int row, int bit);
// Wide game logic's statistics, co-op spawning's and the overflow table's
// JSON fragments and the margin previews, as the diagnostics read them
// (all zero, empty objects and no previews while not built).
enum {
    VL2_GS_SPAWN_WIDE, VL2_GS_SPAWN_CLASSIC, VL2_GS_ENEMY_FRAMES, VL2_GS_WEAPON_FRAMES, VL2_GS_KILLS_NATIVE,
    VL2_GS_KILLS_MARGIN, VL2_GS_HITS_NATIVE, VL2_GS_HITS_MARGIN, VL2_GS_WEAPON_MARGIN_FRAMES, VL2_GS_DORMANT_TOTAL,
    VL2_GS_ACTIVATED, VL2_GS_UNUSED, VL2_GS_SLOT_FULL_EVENTS, VL2_GS_RESERVE_FRAMES, VL2_GS_STAND_FRAMES,
    VL2_GS_DAMAGE_NEAR, VL2_GS_DAMAGE_FAR, VL2_GS_ZONE_PROTECT
};
u64 vl2_game_stat(int index);
int vl2_game_slots_hist(int active);
int vl2_game_dormancy(int slot, int *tag);
void vl2_game_spawn_window(int out[7]);
size_t vl2_coop_spawn_json(char *buffer, size_t size);
size_t vl2_coop_overflow_json(char *buffer, size_t size);
u64 vl2_preview_stat(int index);
struct vl2_ws_previews {
    i32 count;
};
extern vl2_ws_previews g_vl2_previews;
