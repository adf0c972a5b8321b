// What the built game mods call of the mods not built yet: each answers as
// its mod does while it is off (site callbacks return 0, features report
// off, loads fail with "not built yet"). Each later mod replaces its part.
#pragma once
#include <cstddef>

#include "cyc/cyc_session.h"
#include "mods/game/vl2_coop_overflow.h"
#include "mods/game/vl2_coop_spawn.h"
#include "mods/game/vl2_game.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws_world.h"
#include "nes/nes_types.h"

// The mods' own host-contract records (merge positions 2, 4 and 7).
const cyc_host_extras_table *vl2_bp_extras();
const cyc_host_extras_table *vl2_brask_extras();
const cyc_host_extras_table *vl2_coop_menu_extras();

// Netplay profile.
void vl2_net_note_option(const char *name);
// The option groups noted from the command line (the profile's own bits:
// 1 co-op, 2 alternate character, 4 backports, 8 weapon cycling, 16
// widescreen, 32 slowdown, 64 scheduled test mutations).
u32 vl2_net_cli();
int vl2_net_locked();
// Stand-in only: what vl2_net_locked answers (a sealed profile).
void vl2_net_standin_locked(bool locked);
int vl2_net_simulation_width(int width);
bool vl2_net_register();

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

// Co-op menu, weapon sharing (time stop), view, tile pool, world model.
bool vl2_coop_menu_register();
int vl2_coop_menu_is_open();
bool vl2_coop_weapons_register();
void vl2_coop_weapons_reset();
void vl2_coop_stop_request(int bits);
void vl2_coop_stop_controller();
void vl2_coop_stop_restore();
void vl2_coop_stop_observe(int centre);
void vl2_coop_stop_tick();
void vl2_coop_stop_cancel(int seat);
int vl2_coop_stop_blocks();
bool vl2_coop_view_register();
void vl2_coop_view_reset();

// Scene state (0 other screens, 1 stage play, 2 the game's menu over a stage).



// What the widescreen files call of the mods not built yet.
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
void vl2_coop_hud_capture();
// Netplay seal.
int vl2_net_sealed();
// Widescreen diagnostics: the control commands, the stock audit, the log.
void vl2_ws_diag_tcp_setup();
void vl2_ws_diag_audit(bool on);
void vl2_ws_diag_frame_end();
// Co-op view: its own compositions, the shared fallback and the HUD.
int vl2_coop_view_compose(u32 *out, int width, int height, const u32 *native);
int vl2_coop_shared_fallback(u32 *out, int width, int height);
void vl2_coop_hud(u32 *out, int width, int height, int seat);
// Time stop owner (-1 none) and the sound overlay's reset.
int vl2_coop_stop_owner();
// The weapon sharing's note of who stood on whose item.
void vl2_coop_item_stood(int stander, int owner);
void vl2_audio_reset();
