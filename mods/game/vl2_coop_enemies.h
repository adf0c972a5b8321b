// Co-op enemies, collisions and pickups: for which seat the game's enemy
// routines, collision tests and pickups run, and what of their results is
// kept. The site callbacks are in the co-op site table.
#pragma once
#include "nes/nes_types.h"

// The widescreen game logic's calls around the routine of object slot 1-31.
void vl2_coop_enemy_begin(int slot);
void vl2_coop_enemy_end();
// Applies the pending small pickup ($AD 118-123) to the current seat: 1
// for those codes (used up), else 0.
int vl2_coop_collect_pickup();
// Seat s stands in the capsule of slot `slot`.
bool vl2_coop_capsule_near(int seat, int slot);
// Player against enemy through the game's contact routine at $E55A (the
// alternate character's shield site asks it): what the hook returns.
int vl2_coop_contact(u16 pc);

int vl2_coop_item_ride(u16 pc);
int vl2_coop_block_screen(u16 pc);
int vl2_coop_boss_contact(u16 pc);
int vl2_coop_weapon_collision(u16 pc);
int vl2_coop_pickup_hook(u16 pc);
int vl2_coop_boss_ai_begin(u16 pc);
int vl2_coop_boss_ai_end(u16 pc);
int vl2_coop_saw_shot_input(u16 pc);
