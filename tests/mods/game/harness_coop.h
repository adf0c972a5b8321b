// The game's HUD and menu routines the co-op view and menu run in
// isolation, scripted for the engine harness, and the program-ROM data
// they read (bank-13 menu tables, bank-0 menu tiles, bank-14 colours,
// stage 3's item types).
#pragma once
#include <map>
#include <vector>

#include "tests/mods/game/harness.h"

namespace harness {

// The routines every harness starts with: $CF5D, the HUD routine. It
// writes, from $200 + $06 on, seven stacked sprites per bar ($06 += 4
// each): the life bar at x 16 (y 24 + 8n, attribute 0; segment n lit when
// $6C0 > 4 x (6 - n)), the weapon bar at x 24 when $A9 is not 0 (attribute
// 1, from the weapon's energy at $9B + $A9), the boss bar at x 232 when $B1
// and $6C1 are both set (attribute $82, from $6C1). Lit tile HUD_LIT, else
// HUD_DARK (native pattern table 0).
constexpr u8 HUD_LIT = 4, HUD_DARK = 8;
std::map<u16, Routine> default_routines();

// The menu's routines: $C000 (records A in $69), $D2EF (palette buffer
// $366 + i = $40 | (($6C0 + i) & $3F)), $9396 (the sprite buffer: every
// entry hidden at y $F8, then entry 0 the cursor (tile $10, attribute $40,
// x 130, y 40 + 8 x $FD), entry 1 tile $90 (attribute $81, x 220, y 181),
// entries 2-13 the energies $6C0, $9C-$A6 (tile MENU_BAR, attribute k & 3,
// x 168 + energy, y 31 + 8k), entry 14 tile MENU_BAR at x 124, y 28).
constexpr u8 MENU_BAR = 4;
void script_menu_routines();

// Program-ROM data of the menu and view: bank 13 $9570 (15 block numbers
// j % 4), $958E (4 x 4 tiles per block: 4K + ...), $961E + stage (stage);
// bank 0 $9A00/$9900 (16 tiles each, pattern bytes from a formula),
// bank 14 $99F7 (colour table, 64 bytes), $9A01 (1), $A5D6 (12 x 7 colours),
// and stage 3's item types at bank 3 $BAC0 + i.
void put_menu_data(std::vector<u8> &payload);
void put_item_types(std::vector<u8> &payload, const std::vector<u8> &types);

}  // namespace harness
