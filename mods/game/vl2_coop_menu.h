// Co-op pause and weapon menu. Either seat's Start raises a request; the
// game is sent into its pause routine ($C573), whose entry plugin opens the
// menu for that seat instead, and on every pass while open moves the
// eligible seats' cursors, equips weapons, uses flasks and captures each
// seat's 96x160 picture of the game's own menu (drawn by the game's code in
// an isolated scope). Two return addresses on the stack keep the game
// cycling through $C07F and back into the routine. Saved as the block
// "vl2.coop.menu", a byte copy of the record.
#pragma once
#include <cstddef>

#include "cyc/cyc_session.h"
#include "nes/nes_types.h"

constexpr int VL2_MENU_W = 96, VL2_MENU_H = 160;
constexpr int VL2_COOP_MENU_BLOCK = 30864;

struct vl2_coop_menu_state {
    char magic[4];
    u8 enabled;
    u8 active;
    u8 owner;
    u8 pending;      // 0 none, seat + 1
    u8 cursor[2];    // 0 blaster, 1-11 weapons, 12 flask, 13 page switch
    u8 page[2];
    u8 buttons[2];   // menu order: A 1, B 2, Select 4, Start 8, Up 16, Down 32, Left 64, Right 128
    u8 previous[2];
    u8 repeat[2];
    u8 captured[2];
    u8 picture[2][VL2_MENU_W * VL2_MENU_H];  // 0 clear, 1-16 background, 17-32 sprite entry + 1
    u8 palette[2][32];                       // NES colours; 255 in 0-15: the live entry
    u8 reserved[4];
    u64 opens[2];
    u64 selections[2];
    u64 uses[2];
    u64 capture_failures;
};
static_assert(sizeof(vl2_coop_menu_state) == VL2_COOP_MENU_BLOCK);

vl2_coop_menu_state &vl2_coop_menu_record();

// Registers the site at $C573 (on while co-op is) and the save block; a
// refused site prints "Co-op menu registration failed" and the block is
// still registered. False when anything was refused.
bool vl2_coop_menu_register();
// Host-contract record: power-on (clears the record) and input.
const cyc_host_extras_table *vl2_coop_menu_extras();
// 1 while co-op is on and the menu is open.
int vl2_coop_menu_active();
// Packed colour of background palette index (the owner's captured colour
// while the menu is open and it has one, else the live colour).
u32 vl2_coop_menu_bg_color(int index);
// Paints a seat's captured picture (seat -1: the owner) into pixels.
void vl2_coop_menu_draw(u32 *pixels, int width, int height, int seat);
// JSON member "coop_menu"; the characters written, cut at size - 1.
size_t vl2_coop_menu_json(char *buffer, size_t size);

// The entry plugin and the input slot (tests call them directly too).
int vl2_coop_menu_hook(u16 address);
void vl2_coop_menu_input(void *user, u8 *pads);

// Save block: get returns the size (-1 when too small); valid/set 1 or 0.
int vl2_coop_menu_get(void *buffer, int capacity);
int vl2_coop_menu_valid(const void *data, unsigned length);
int vl2_coop_menu_set(const void *data, unsigned length);
