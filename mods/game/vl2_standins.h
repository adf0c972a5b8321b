// What the built game mods call of the mods not built yet: each answers as
// its mod does while it is off (site callbacks return 0, features report
// off, loads fail with "not built yet"). Each later mod replaces its part.
#pragma once
#include <cstddef>

#include "cyc/cyc_session.h"
#include "mods/game/vl2_net.h"
#include "mods/game/vl2_coop_menu.h"
#include "mods/game/vl2_coop_view.h"
#include "mods/game/vl2_coop_weapons.h"
#include "mods/game/vl2_coop_overflow.h"
#include "mods/game/vl2_coop_spawn.h"
#include "mods/game/vl2_game.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_ws_world.h"
#include "nes/nes_types.h"

// The mods' own host-contract records (merge positions 2, 4 and 7).
const cyc_host_extras_table *vl2_bp_extras();

// Widescreen.

// Backports hub, sister-game image, slide and charged shot.
bool vl2_bp_register();
bool vl2_bp_tiles_pending();
void vl2_bp_refresh_hooks();
void vl2_bp_reset_features();
void vl2_bp_set_feature(int feature, bool on);
int vl2_bp_player_feature(int feature);
bool vl4_donor_load(const char *path, char *error, size_t size);
void vl2_slide_select_context();
int vl2_slide_dispatch();
void vl2_slide_after_run();
void vl2_slide_frame_end();
void vl2_slide_reset_seat(int seat);
void vl2_charge_dispatch();
void vl2_charge_after_run();
void vl2_charge_frame_end();
void vl2_charge_reset_seat(int seat);
int vl2_charge_counter_for(int seat);
// Cancels the current seat's charged shot (before a weapon switch).
void vl2_charge_cancel();

// Slide and charge as the alternate character asks them: a slide running,
// ending one before a character switch (1: none left running), the charge
// counter of the current seat, the slide on and the charge's colour flash.
int vl2_slide_active();
int vl2_slide_cancel_for_switch();
int vl2_charge_counter();
int vl2_bp_slide_on();
int vl2_bp_charge_flash();
// Stand-in only: a slide that cannot end, the charge's colour flash on.
void vl2_slide_standin_stuck(bool stuck);
void vl2_bp_standin_charge_flash(bool on);

// Co-op menu, weapon sharing (time stop), view, tile pool, world model.

// Scene state (0 other screens, 1 stage play, 2 the game's menu over a stage).

// What the widescreen files call of the mods not built yet.
// Charged shot: the charge kind of an object slot.
int vl2_charge_kind(int slot);
// What the charge, slide and co-op view draw themselves (nothing while off).
int vl2_charge_extra(int slot, int dx);
int vl2_slide_extra(int dx);
void vl2_slide_dust_extra();

// Sister-game image: its loaded 512 KiB program ROM (null until loaded).
extern const u8 *g_vl4;
// Backports hub: the sound overlay's switches (--vl2bp-audio): effects on,
// and the game's channels muted while the effects own them.
extern int g_bp_audio_enabled;
extern int g_bp_audio_mute;
