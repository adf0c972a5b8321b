// The co-op overflow actor table: up to 8 swarm actors (type $3C, or a
// spillable type 6) kept outside the sixteen enemy slots. When the game
// needs a slot and all are busy one is spilled into the table; each enemy
// loop then runs the table's actors one after another in slot 31 (lent
// through the stack at the next-enemy step), draws them in isolation as
// world extras, counts them where the game counts type $3C, and moves them
// back into free slots. Active only with co-op on; saved as the block
// "vl2.coop.overflow" (472 bytes, "OV03").
#pragma once
#include <cstddef>

#include "nes/nes_types.h"

constexpr int VL2_OV_FIELDS = 22;
constexpr int VL2_OV_ENTRIES = 8;
constexpr int VL2_OV_BLOCK = 472;

#pragma pack(push, 1)
struct vl2_coop_overflow_entry {
    u8 actor[VL2_OV_FIELDS];
    u8 fill[2];
    u32 seq;
    i32 updated_loop;
    i32 spill_loop;
    u8 used;
    u8 fill2[3];
};
struct vl2_coop_overflow_state {
    char magic[4];
    i32 loop_counter;
    u32 sequence;
    vl2_coop_overflow_entry entries[VL2_OV_ENTRIES];
    u8 stash[VL2_OV_FIELDS];
    u8 processed[16];
    u8 spillable[16];
    u8 running, running_entry, drop_baseline, saved_spillable;
    u8 fill[2];
    u64 spills, updates, promoted, retired, waits, unsupported, failures, deaths, drops;
    u32 peak_actors, peak_chicks;
};
#pragma pack(pop)
static_assert(sizeof(vl2_coop_overflow_entry) == 40);
static_assert(sizeof(vl2_coop_overflow_state) == VL2_OV_BLOCK);

// The RAM address of field f (0-21) of enemy slot s (16-31).
u16 vl2_coop_overflow_field(int f, int slot);
vl2_coop_overflow_state &vl2_coop_overflow_record();

// The four entry plugins and the block; false when one was refused.
bool vl2_coop_overflow_register();
void vl2_coop_overflow_actor(int slot);
int vl2_coop_overflow_wait(int slot);
int vl2_coop_overflow_next(u16 address);
void vl2_coop_overflow_draw();
void vl2_coop_overflow_sync();
void vl2_coop_overflow_abort();
void vl2_coop_overflow_reset();
// The JSON fragment; the characters written (cut at size - 1).
size_t vl2_coop_overflow_json(char *buffer, size_t size);

// The block's functions.
int vl2_coop_overflow_save(void *buffer, int capacity);
int vl2_coop_overflow_valid(const void *data, unsigned length);
int vl2_coop_overflow_load(const void *data, unsigned length);
