// What the built game mods call of the mods not built yet: each answers as
// its mod does while it is off (site callbacks return 0, features report
// off, loads fail with "not built yet"). Each later mod replaces its part.
#pragma once
#include <cstddef>

#include "cyc/cyc_session.h"
#include "mods/game/vl2_bp_audio.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_donor.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_coop_menu.h"
#include "mods/game/vl2_coop_overflow.h"
#include "mods/game/vl2_coop_spawn.h"
#include "mods/game/vl2_coop_view.h"
#include "mods/game/vl2_coop_weapons.h"
#include "mods/game/vl2_game.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"
#include "nes/nes_types.h"

// Charged shot: the hub's steps, the seat's counter and cancel (before a
// weapon switch), configure (the stand-in finds no charge data: off), hit
// sites, the charge kind of an object slot, its drawing (nothing while
// off), JSON and its 76-byte state (zeros).
void vl2_charge_dispatch();
void vl2_charge_after_run();
void vl2_charge_frame_end();
void vl2_charge_reset_seat(int seat);
int vl2_charge_counter_for(int seat);
int vl2_charge_counter();
void vl2_charge_cancel();
void vl2_charge_configure(int on);
int vl2_charge_object_begin();
void vl2_charge_sprites_done();
int vl2_charge_hit_scale();
int vl2_charge_hit_enemy();
int vl2_charge_hit_boss();
int vl2_charge_hit_restore();
int vl2_charge_kind(int slot);
int vl2_charge_extra(int slot, int dx);
size_t vl2_charge_json(char *buffer, size_t size);
int vl2_charge_state_get(void *buffer, int capacity);
int vl2_charge_state_set(const void *data, size_t length);
void vl2_charge_reset();
void vl2_charge_register();
