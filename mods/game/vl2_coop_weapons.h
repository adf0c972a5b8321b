// Co-op weapon sharing: which seat owns the running time stop, the game's
// freeze bit held in step with the owner across seat swaps, the other
// seat's fire press dropped while it may not start a stop, and per-seat
// time-stop and item-platform counters. Saved as the block
// "vl2.coop.weapons" (the record's first 80 bytes).
#pragma once
#include <cstddef>

#include "nes/nes_types.h"

struct vl2_coop_weapons_state {
    char magic[4];
    u8 enabled;
    u8 stop_owner;     // seat + 1, 0 none
    u8 reserved;       // seat + 1 allowed to start a stop this frame
    u8 freeze;         // the owner's freeze bit
    u8 timer_pending;  // write 1 to $5A6 at the next restore
    u8 released;       // clear the freeze bit while nobody owns a stop
    u8 fill[6];
    u64 activations[2];
    u64 depletions[2];
    u64 rides[2][2];  // [rider][platform owner]
};
static_assert(sizeof(vl2_coop_weapons_state) == 80);
constexpr int VL2_COOP_WEAPONS_BLOCK = 80;

// The record (tests read and change it).
vl2_coop_weapons_state &vl2_coop_weapons_record();

// Seat owning the running stop, -1 none.
int vl2_coop_stop_owner();
// 1 when the time-stop flags block the current seat (see the source).
int vl2_coop_stop_blocks();
// starts: bit 0 seat one starts firing the weapon this frame, bit 1 seat two.
void vl2_coop_stop_request(int starts);
void vl2_coop_stop_controller();
void vl2_coop_stop_restore();
void vl2_coop_stop_observe(int centre);
void vl2_coop_stop_cancel(int seat);
void vl2_coop_stop_tick();
void vl2_coop_weapons_reset();
void vl2_coop_item_stood(int rider, int owner);
// Registers the save block; false when the runtime refused it.
bool vl2_coop_weapons_register();

// Save block: get returns 80 (-1 below 80 bytes); valid/set return 1 when
// the block passes the rules, 0 otherwise (set then changes nothing).
int vl2_coop_weapons_get(void *buffer, int capacity);
int vl2_coop_weapons_valid(const void *data, unsigned length);
int vl2_coop_weapons_set(const void *data, unsigned length);

// JSON member "coop_weapons"; returns the characters written (at most
// size - 1, cut at the buffer's end), 0 when nothing fits.
size_t vl2_coop_weapons_json(char *buffer, size_t size);
