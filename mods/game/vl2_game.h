// Wide game logic: hooks on the game's spawn scan, enemy dispatch, enemy
// update and a few collision routines, so that with a wider picture (or in
// co-op) enemies spawn across the wide view while four slots stay free,
// kinds that would disturb the stage wait dormant off the native screen,
// and enemies near or beyond the native edges see the player and weapons in
// a correct local frame. Every temporary camera, $2D and weapon screen x
// made at a routine's start is undone by its end hook or by
// vl2_game_actor_abort. Also the planned width g_vl2_view_width, per-frame
// statistics and the block "vl2.widescreen.game" (180 bytes, version 4).
#pragma once
#include "nes/nes_types.h"

// The width the game logic plans for, 256-864.
extern int g_vl2_view_width;

constexpr int VL2_GAME_BLOCK = 180;
constexpr int VL2_GAME_VERSION = 4;

// Statistics indices (vl2_game_stat).
enum {
    VL2_GS_SPAWN_WIDE, VL2_GS_SPAWN_CLASSIC, VL2_GS_ENEMY_FRAMES, VL2_GS_WEAPON_FRAMES, VL2_GS_KILLS_NATIVE,
    VL2_GS_KILLS_MARGIN, VL2_GS_HITS_NATIVE, VL2_GS_HITS_MARGIN, VL2_GS_WEAPON_MARGIN_FRAMES, VL2_GS_DORMANT_TOTAL,
    VL2_GS_ACTIVATED, VL2_GS_UNUSED, VL2_GS_SLOT_FULL_EVENTS, VL2_GS_RESERVE_FRAMES, VL2_GS_STAND_FRAMES,
    VL2_GS_DAMAGE_NEAR, VL2_GS_DAMAGE_FAR, VL2_GS_ZONE_PROTECT
};

// Registers co-op spawning (and the overflow table), the 25 sites in order
// and the block; false (with a "[Widescreen]" line) when one was refused.
// "vl2.game.enemy-spawn" is switched on in every case.
bool vl2_game_register();
// The widescreen mod's switch (the compositor's apply).
void vl2_game_configure(bool on);
// Power-on: statistics, histogram, dormancy and co-op spawning cleared.
void vl2_game_reset();
// Frame begin with the picture's width: the sites' switch, the planned
// width and the previews.
void vl2_game_frame_begin(int width);
// Frame end (mod on): the statistics.
void vl2_game_frame_end();
// The world x span the wide view shows.
void vl2_game_view(int *left, int *right);
// The camera x the game would have without this mod's temporary cameras.
int vl2_coop_native_camera();
// Ends an enemy update early (also at a co-op wipe).
void vl2_game_actor_abort();

// What the diagnostics print: counters 0-17 (else 0), the active-enemy
// histogram (0-16), a slot's dormancy state (0 none, 1 dormant, 2 running,
// 3 removed) and tag, and the last spawn window {free, in view,
// candidates, k, direction, $49, $48}.
u64 vl2_game_stat(int index);
int vl2_game_slots_hist(int active);
int vl2_game_dormancy(int slot, int *tag);
void vl2_game_spawn_window(int out[7]);

// The block's functions (the validator accepts everything; a load always
// succeeds).
int vl2_game_save(void *buffer, int capacity);
int vl2_game_accept(const void *data, unsigned length);
int vl2_game_load(const void *data, unsigned length);
