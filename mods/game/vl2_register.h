// The game mods' registrations with the mod package runtime and the engine,
// and the activation and reset functions they name. vl2_register_all runs
// from one constructor ahead of ordinary static constructors, so the
// engine's own plugins register after the game's whatever the link order.
#pragma once
#include "nes/nes_types.h"

// Runs the eight registrations in order; a failed one prints its line on
// stderr and the rest still register.
void vl2_register_all();

void vl2_reset_slowdown();
void vl2_reset_backports();
void vl2_reset_brask();
void vl2_reset_weapons();
void vl2_reset_noflicker();

void vl2_activate_slowdown();
void vl2_activate_slide();
void vl2_activate_charge();
void vl2_activate_coop();
void vl2_activate_brask();
void vl2_activate_weapons();
void vl2_activate_noflicker();

// The game's widescreen hook, called by the engine's "zuvudoz.widescreen".
i32 vl2_widescreen_apply(void *user, i32 on, const char *aspect);
