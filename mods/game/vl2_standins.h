// What the built game mods call of the mods not built yet: each answers as
// its mod does while it is off (site callbacks return 0, features report
// off, loads fail with "not built yet"). Each later mod replaces its part.
#pragma once
#include <cstddef>

#include "cyc/cyc_session.h"
#include "mods/game/vl2_bp_audio.h"
#include "mods/game/vl2_bp_charge.h"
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

// Widescreen diagnostics: the control commands, the stock audit, the log.
void vl2_ws_diag_tcp_setup();
void vl2_ws_diag_audit(bool on);
void vl2_ws_diag_frame_end();
