// Co-op spawning: while co-op is on, the game's find-objects pass is
// replaced. One or two simulation rectangles (world x spans) come from the
// seats' views; live enemies outside every rectangle are removed, list
// entries that come into one are spawned by the game's own routines in an
// isolated scope, and only the spawned slots are copied back. The marks of
// one stage live in the block "vl2.coop.spawn" (568 bytes, no magic).
#pragma once
#include <cstddef>

#include "nes/nes_types.h"

#pragma pack(push, 1)
struct vl2_coop_spawn_state {
    u8 enemy_marks[256];
    u8 item_marks[256];
    u8 stage;
    u8 rects_valid;
    u16 full_caller;
    u8 full_type;
    u8 count;
    u8 fill[2];
    i32 rects[2][2];  // inclusive left, right
    u64 created, retired, deferred, failed;
};
#pragma pack(pop)
static_assert(sizeof(vl2_coop_spawn_state) == 568);

constexpr int VL2_COOP_SPAWN_BLOCK = 568;

// The record (tests and diagnostics read it).
vl2_coop_spawn_state &vl2_coop_spawn_record();

// The find-objects replacement: 0 lets the game's routine run, 1 skips it.
int vl2_coop_spawn_find();
// The simulation rectangles into out (left, right); their count (0 with
// co-op off).
int vl2_coop_sim_rects(int out[2][2]);
// 1 when co-op is on and a rectangle holds world x.
int vl2_coop_sim_contains(int x);
// The left edge of the rectangle holding x whose centre lies nearest the
// current seat's view; fallback when none holds it or co-op is off.
int vl2_coop_sim_camera(int x, int fallback);
// The seats an object slot serves: bit 0 seat one, bit 1 seat two.
int vl2_coop_spawn_targets(int slot);
// Notes the last failed free-slot search.
void vl2_coop_spawn_full(int caller, int type);
// Zeroes the record and resets the overflow table.
void vl2_coop_spawn_reset();
// Registers the overflow table, then the block; false when refused.
bool vl2_coop_spawn_register();
// The JSON fragment; the characters written (cut at size - 1).
size_t vl2_coop_spawn_json(char *buffer, size_t size);

// The block's functions.
int vl2_coop_spawn_save(void *buffer, int capacity);
int vl2_coop_spawn_valid(const void *data, unsigned length);
int vl2_coop_spawn_load(const void *data, unsigned length);
