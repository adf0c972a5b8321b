// The sprite collection: hook sites on the game's sprite routines record
// every sprite part the game draws, relative to the camera, before the OAM
// limit and the 256-pixel screen cut them; the frame's sprite DMA latches
// them with the camera and section data into g_vl2_frame. With no-flicker
// the latched parts get a fixed priority and objects the game could not
// draw (full OAM) are drawn again in isolation. Also tracks the game's
// scene for every mod. Saved as the block "vl2.widescreen.frame".
#pragma once
#include "nes/nes_types.h"

#pragma pack(push, 1)
struct vl2_ws_part {
    i16 x;  // screen x relative to the camera; 0-255 the native picture
    u8 y;   // OAM y; 239 and above hidden
    u8 tile;
    u8 attr;
    u8 order;
    u8 flags;  // bit 0 emitted, 1 health bar, 2 OAM only, 3 alternate pixels, 4 effect colour, 5 second seat
    u8 oam_slot;
    i16 character;
};

struct vl2_ws_frame {
    i32 version;  // always 7
    u8 valid, sprites_ran, stage, transition;
    i32 camera_x;
    u8 section_first, section_last, target_first, target_last;
    u8 section_index, camera_screen;
    u8 run_first, run_last, target_run_first, target_run_last;
    u8 scene, join_pending, join_byte, final_arena, boss_arena, reserved0;
    u8 oam[256];
    u16 count, reserved;
    vl2_ws_part parts[256];
};
#pragma pack(pop)
static_assert(sizeof(vl2_ws_part) == 10);
static_assert(sizeof(vl2_ws_frame) == 2848);

constexpr int VL2_WS_FRAME_VERSION = 7;
constexpr int VL2_WS_FRAME_BLOCK = 5972;
constexpr int VL2_WS_MAX_PARTS = 256;

// Part flags.
constexpr u8 VL2_PART_EMITTED = 1, VL2_PART_HUD = 2, VL2_PART_OAM_ONLY = 4, VL2_PART_CHARACTER = 8,
             VL2_PART_EFFECT = 16, VL2_PART_SEAT2 = 32;

extern vl2_ws_frame g_vl2_frame;

// The 21 sites (all returning 0) and the save block; false (with a
// "[Widescreen]" line) when a registration was refused.
bool vl2_sprites_register();
void vl2_sprites_configure(bool on);
void vl2_sprites_reset();

int vl2_scene_get();
void vl2_scene_set(int scene);

u64 vl2_sprites_stat(int index);
int vl2_sprites_pose(int *emit, int *total, int *mismatches);
int vl2_sprites_page_cut();
int vl2_sprites_part_count();
int vl2_sprites_part_tile(int index);
void vl2_sprites_set_part_tile(int index, int tile);
void vl2_sprites_mark_character(int index, int value);
void vl2_sprites_mark_pickup(int index, int bits);
void vl2_sprites_set_object(int slot);
// A part another mod drew natively: its index, -1 refused or full.
int vl2_sprites_add_native(int x, int y, int tile, int attr, int oam_entry, int order);
void vl2_sprites_character_overflow(int slot);
int vl2_sprites_character_extra(int x, int y, int tile, int attr, int slot);
int vl2_sprites_world_extra(int x, int y, int tile, int attr);

// The collection of the current frame (tests and diagnostics read it).
const vl2_ws_part *vl2_sprites_collected(int *count);
int vl2_sprites_slot_part(int oam_entry);
bool vl2_sprites_dead(int index);

// The save block's functions.
int vl2_sprites_block_get(void *buffer, int capacity);
int vl2_sprites_block_valid(const void *data, unsigned size);
int vl2_sprites_block_set(const void *data, unsigned size);
