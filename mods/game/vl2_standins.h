// What the built game mods call of the mods not built yet: each answers as
// its mod does while it is off (site callbacks return 0, features report
// off, loads fail with "not built yet"). Each later mod replaces its part.
#pragma once
#include <cstddef>

#include "cyc/cyc_session.h"
#include "nes/nes_types.h"

// The mods' own host-contract records (merge positions 1, 2, 4, 5 and 7).
const cyc_host_extras_table *vl2_ws_extras();
const cyc_host_extras_table *vl2_bp_extras();
const cyc_host_extras_table *vl2_brask_extras();
const cyc_host_extras_table *vl2_weapons_extras();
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
bool vl2_ws_register();
void vl2_ws_precompose();
void vl2_ws_configure(const char *aspect, const char *spawns, const char *hud);
void vl2_ws_set_mod_enabled(bool on);
void vl2_ws_refresh();
void vl2_noflicker_set(bool on);

// Backports hub, sister-game image, slide and charged shot.
bool vl2_bp_register();
bool vl2_bp_tiles_pending();
void vl2_bp_refresh_hooks();
void vl2_bp_reset_features();
void vl2_bp_set_feature(int feature, bool on);
int vl2_bp_player_feature(int feature);
int vl2_bp_pass_done();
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

// Alternate character.
bool vl2_brask_register();
bool vl2_brask_load(const char *path, char *error, size_t size);
void vl2_brask_start_as(int brask);
void vl2_brask_set(bool on, bool full);
int vl2_brask_on();
int vl2_brask_alt_shot_available();
void vl2_brask_forget_drop(int slot);
u32 vl2_brask_color(u32 flags, int weapon, const u32 colours[3], int charge);

// Weapon cycling.
bool vl2_weapons_register();
void vl2_weapons_set(bool on);
int vl2_weapons_refresh_graphics();
void vl2_weapons_read_input(int seat, bool drop);
void vl2_weapons_clear_pending(int seat);
void vl2_weapons_dispatch();
void vl2_weapons_reset_seat(int seat);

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
u8 vl2_tp_native_byte(int index);
int vl2_world_ready();
int vl2_world_init();
u8 vl2_world_prg_byte(int bank, u16 address);
// Stand-in only: whether the world model reports itself ready (program
// bytes then come through cyc_mod_peek).
void vl2_world_standin_ready(bool ready);

// Scene state (0 other screens, 1 stage play, 2 the game's menu over a stage).
int vl2_scene_get();
void vl2_scene_set(int scene);

// Co-op deaths, teleports, waiting and room changes.
bool vl2_coop_safe_position(u8 *screen, u8 *x, u8 *y);
void vl2_coop_carry_followers();
int vl2_coop_update_waiting();
void vl2_coop_change_anchor(int seat);
int vl2_coop_section_exit(int exit, int screen);
int vl2_coop_wait_for_partner(int seat, int exit, int *out);
void vl2_coop_tether(int seat);
void vl2_coop_start_wipe();
void vl2_coop_scene_camera(int x);
void vl2_coop_fall_test();
void vl2_coop_tick_seats();

// The 17 co-op site callbacks (enemies, collisions, pickups, deaths,
// transitions).
int vl2_coop_item_ride(u16 pc);
int vl2_coop_block_screen(u16 pc);
int vl2_coop_death_hook(u16 pc);
int vl2_coop_restart_hook(u16 pc);
int vl2_coop_boss_contact(u16 pc);
int vl2_coop_weapon_collision(u16 pc);
int vl2_coop_pickup_hook(u16 pc);
int vl2_coop_flask_reset(u16 pc);
int vl2_coop_scene_frame(u16 pc);
int vl2_coop_stage_clear(u16 pc);
int vl2_coop_transition_begin(u16 pc);
int vl2_coop_boss_ai_begin(u16 pc);
int vl2_coop_boss_ai_end(u16 pc);
int vl2_coop_saw_shot_input(u16 pc);
