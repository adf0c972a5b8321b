// Weapon cycling: the controller's L and R (the host's two game buttons)
// switch to the previous or next acquired weapon without the game's menu.
// Each seat keeps the L/R bits held at the last read, a pending switch (1
// previous, 2 next; other values do nothing) and its count of switches. In
// solo play a press lives one frame: the input callback sets it before the
// frame, the backports hub's dispatch hook consumes it, frame end clears it.
#pragma once
#include <cstddef>

#include "cyc/cyc_session.h"
#include "nes/nes_types.h"

constexpr int VL2_WEAPONS_BLOCK_SIZE = 32;

struct vl2_weapons_seat {
    char magic[4];  // "WC02", written on save
    u8 on;          // a copy of the switch, written on save
    u8 held;        // bit 0 L, bit 1 R, as read last
    u8 pending;     // 1 previous, 2 next
    u8 reserved;
    u64 changes;
};
static_assert(sizeof(vl2_weapons_seat) == 16);

// The mod's host-contract record (options, power-on, frame end, input and
// the controller profile).
const cyc_host_extras_table *vl2_weapons_extras();
// Switches cycling on or off (the current seat's held and pending cleared,
// the hub's hooks refreshed); does nothing while the netplay profile is
// sealed.
void vl2_weapons_set(bool on);
int vl2_weapons_enabled();
// Reads seat 0 or 1's game buttons (drop: forget any press).
void vl2_weapons_read_input(int seat, bool drop);
// Performs the current seat's pending switch, if the game allows one now.
void vl2_weapons_dispatch();
// Loads the current weapon's tiles ($0900-$09FF through the tile pool) and
// palette ($0367-$0369); 0 when the weapon is out of range or the world
// model cannot read program ROM.
int vl2_weapons_refresh_graphics();
// Clears seat 0 or 1's pending switch (other seats: nothing).
void vl2_weapons_clear_pending(int seat);
// The same, for co-op clearing a seat's combat state.
void vl2_weapons_reset_seat(int seat);
// Writes the "weapons" JSON member; returns the characters written (at
// most size - 1).
size_t vl2_weapons_json(char *buffer, size_t size);
// Registers save block "vl2.weapons"; false when the engine refuses.
bool vl2_weapons_register();

// Seat 0 or 1's record (tests and co-op).
vl2_weapons_seat &vl2_weapons_record(int seat);
int vl2_weapons_get(void *buffer, int capacity);
int vl2_weapons_valid(const void *data, unsigned length);
int vl2_weapons_set_block(const void *data, unsigned length);
