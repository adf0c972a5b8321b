// The sister game's charged shot for the arm weapon: holding B charges, the
// player flashes in the sister game's charge colours, and releasing fires a
// half (counter 32-91) or a full (92-99) shot as a real game object in one
// of the shot slots 2-4, drawn with the sister game's animated frames. A
// full shot triples the hit's damage and passes through what it destroys.
// Everything is per seat (co-op). Main thread only.
#pragma once
#include <cstddef>

#include "nes/nes_types.h"

// One shot object's record (indexed by object number; slots 2-4 used).
struct vl2_charge_shot {
    u8 kind;  // 0 none, 1 half, 2 full
    u8 age;   // frames steered, saturating at 255
    u8 facing;  // 1 right
    u8 anim;    // animation id: 0x20 launch, 0x23 flight, 0x21 half
    u8 frame;   // frame index in the script
    u8 tick;    // bit 7 is kept when the tick restarts
};

// One seat's record (saved whole: 38 bytes).
struct vl2_charge_seat {
    u8 counter;  // frames B has been held, 0 = not charging
    u8 flash;
    u8 pending;  // the counter of a release made while sliding
    u8 hit_object;
    u8 hit_flags;
    u8 hit_recorded;
    u16 hit_hp;  // RAM address of the target's hit points
    vl2_charge_shot shots[5];
};
static_assert(sizeof(vl2_charge_seat) == 38);

// Counters: 0 half shots, 1 full shots, 2 blocked releases, 3 pass-
// throughs, 4 destroyed, 5 cancelled charges.
enum vl2_charge_counter_index {
    VL2_CHARGE_HALF,
    VL2_CHARGE_FULL,
    VL2_CHARGE_BLOCKED,
    VL2_CHARGE_PASS,
    VL2_CHARGE_DESTROYED,
    VL2_CHARGE_CANCELLED,
};

// On with a loaded image: reads and checks the charge data and switches on
// (sounds and flash words set); when the data is missing or not as expected
// prints the charge message and continues as for off. Off gives the tile-
// pool ids back and restores the current seat's colours when it flashes.
void vl2_charge_configure(int on);
// The dispatch step: charging, releasing, firing, steering; 0.
int vl2_charge_dispatch();
// Steers once per frame when the dispatch did not; 0.
int vl2_charge_after_run();
// Draws the object being drawn when it is one of the seat's shots: 1; else 0.
int vl2_charge_object_begin();
// Draws the seat's shot object into the wide sprite list only at screen_x;
// 1 when the object is one of this seat's shots.
int vl2_charge_extra(int object, int screen_x);
// The hit sites (register X names the shot object): damage scaling, the
// enemy's and the boss's record, the restore. Each returns 0.
int vl2_charge_hit_scale();
int vl2_charge_hit_record_enemy();
int vl2_charge_hit_record_boss();
int vl2_charge_hit_restore();
// The current seat's shot kind of objects 2-4, else 0.
int vl2_charge_kind(int object);
// The current seat's counter; seat 0 or 1's counter (0 for other seats).
int vl2_charge_counter();
int vl2_charge_counter_for(int seat);
// Before a weapon or character switch: removes the seat's shot objects,
// restores its colours when flashing, clears its record and resets the
// sound overlay.
void vl2_charge_cancel();
// Both seats, counters and steered frames; one seat's record.
void vl2_charge_reset();
void vl2_charge_reset_seat(int seat);
// Both seat records: 76 bytes, -1 when capacity is smaller.
int vl2_charge_state_get(void *buffer, int capacity);
// 1 when length is exactly 76 (taken; steered frames forgotten), else 0.
int vl2_charge_state_set(const void *data, size_t length);
// Nothing to do at these points (kept for the hub's calls).
void vl2_charge_register();
void vl2_charge_sprites_done();
void vl2_charge_frame_end();
// The "charge" member; the characters written (at most size - 1).
size_t vl2_charge_json(char *buffer, size_t size);

// Tests: on, a seat's record, a counter, the last restore's HP and damage.
int vl2_charge_on();
vl2_charge_seat &vl2_charge_record(int seat);
u64 vl2_charge_count(int index);
int vl2_charge_last_hp();
int vl2_charge_last_damage();
