// Netplay settings profile: the session keys "timing" (region and extra
// scanlines), "vw" (the simulation picture width) and "vl2" (every game-mod
// setting the peers must share, 18 numbers after the version 3). Applying the
// host's "vl2" value saves the offline settings once and seals them: every mod
// setter of a profile field then does nothing (vl2_net_locked) except inside
// the profile's own apply; restore brings the offline settings back. Also
// keeps which option groups came from the command line, which override the
// launcher's Mods choices in the host's offer. Main thread only.
#pragma once
#include <cstddef>

#include "nes/nes_types.h"

constexpr int VL2_NET_FIELDS = 18;
constexpr int VL2_NET_VERSION = 3;

// In the order of the "vl2" value: co-op on, independent view, roster;
// alternate character on and its mode record (4 bytes); slide, charge;
// weapon cycling; widescreen on, classic spawns, no-flicker, HUD at the
// edges; slowdown lines; co-op waits for both; separate flasks.
struct vl2_net_profile {
    u32 field[VL2_NET_FIELDS];
};

// Registers "timing", "vw" and "vl2" (after the runner's own keys); false
// when the registry refused one.
bool vl2_net_register();

// Notes a game option given on the command line (the group bits of
// vl2_net_cli).
void vl2_net_note_option(const char *name);
// The option groups noted from the command line: 1 co-op, 2 alternate
// character, 4 backports, 8 weapon cycling, 16 widescreen, 32 slowdown, 64
// scheduled test mutations. Cleared by restore.
u32 vl2_net_cli();

// Non-zero while a profile is sealed and not being applied.
int vl2_net_locked();
// Non-zero from a successful "vl2" apply until restore.
int vl2_net_sealed();
// The session width of "vw" while sealed, else width.
int vl2_net_simulation_width(int width);

// The live profile, and what the host offers (the live profile with the
// groups not given on the command line taken from the Mods selection).
vl2_net_profile vl2_net_current();
vl2_net_profile vl2_net_offered();
// The "vl2" text of a profile ("3:" and the 18 fields); returns its length.
int vl2_net_format(const vl2_net_profile &profile, char *buffer, size_t size);
