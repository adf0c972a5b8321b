// What the built game mods call of the mods not built yet: each answers as
// its mod does while it is off (site callbacks return 0, features report
// off, loads fail with "not built yet"). Each later mod replaces its part.
#pragma once
#include <cstddef>

#include "cyc/cyc_session.h"
#include "mods/game/vl2_bp_charge.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_donor.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws_world.h"
#include "nes/nes_types.h"

// The mods' own host-contract records (merge positions 4 and 7).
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

// Backports hub, sister-game image, slide and charged shot (built).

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
// The solo answer (the time-stop flags $AA not 0); 0 while co-op is on.
int vl2_coop_stop_blocks();
bool vl2_coop_view_register();
void vl2_coop_view_reset();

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
void vl2_coop_hud_capture();
// Co-op overflow table.
void vl2_coop_overflow_draw();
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
int vl2_coop_native_camera();
// Time stop owner (-1 none), the wide view's span (the native one), the
// sound overlay's reset and the actor aborts of a wipe.
int vl2_coop_stop_owner();
// Spawn rules' targets of an object slot (bit 0 seat one, 1 seat two) and
// the weapon sharing's note of who stood on whose item.
int vl2_coop_spawn_targets(int slot);
void vl2_coop_item_stood(int stander, int owner);
void vl2_game_view(int *left, int *right);
void vl2_audio_reset();
void vl2_coop_overflow_abort();
void vl2_game_actor_abort();

// Alternate character: the hub's dispatch and drawing steps, JSON.
int vl2_brask_dispatch();
int vl2_brask_item_draw();
int vl2_brask_draw();
// Stand-in only: what vl2_brask_dispatch and vl2_brask_enabled answer.
void vl2_brask_standin_dispatch(int answer);
void vl2_brask_standin_enabled(bool on);
size_t vl2_brask_json(char *buffer, size_t size);
// Co-op menu, co-op weapons and co-op view JSON members.
size_t vl2_coop_menu_json(char *buffer, size_t size);
size_t vl2_coop_weapons_json(char *buffer, size_t size);
size_t vl2_coop_view_json(char *buffer, size_t size);
// Sound overlay: the hub's frame end and audio mix.
void vl2_audio_frame_end();
void vl2_audio_mix(i16 *samples, size_t count);
// Netplay integration: the simulation tick (0 offline).
u32 nes_netplay_sim_tick();
// Sound overlay: a request for one of the sister game's effects. The
// stand-in keeps the requests since the last vl2_audio_reset for tests.
void vl2_audio_play(int effect);
int vl2_audio_standin_count();
int vl2_audio_standin_effect(int index);
// Alternate character: whether it may fire now, and its muzzle's Y (the
// player's Y - 1 without it). The stand-in answers what
// vl2_brask_standin_shot set (available; -1: the player's Y - 1).
int vl2_brask_shot_available();
int vl2_brask_muzzle_y(int fallback);
void vl2_brask_standin_shot(bool available, int muzzle_y);
