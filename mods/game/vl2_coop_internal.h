// Shared between the co-op files: the settings and per-frame statics that
// live outside the saved record, the site table and the RAM accessors.
#pragma once
#include "cyc/cyc_hooks.h"
#include "nes/nes_types.h"

struct vl2_coop_statics {
    u8 on;
    u8 inside;        // a core run is in progress
    u8 player_call;   // the player routine runs in isolation
    u8 view;          // 0 shared, 1 split, 2 seat one only, 3 seat two only
    u8 independent;
    u8 roster;
    u8 wait_both;
    u8 separate_flasks = 1;
    u32 item_contacts;
    u32 stand_triggers;
};
extern vl2_coop_statics g_coop;

struct vl2_coop_site {
    const char *name;
    u16 address;
    nes_mod_function_hook_fn callback;
};
constexpr int VL2_COOP_SITE_COUNT = 17;
extern const vl2_coop_site vl2_coop_sites[VL2_COOP_SITE_COUNT];

// RAM as the CPU sees it; a seat's recorded value of a personal address
// (RAM for a shared one), and its setter (nothing for a shared address).
u8 vl2_coop_ram(u16 address);
u8 vl2_coop_value(int seat, u16 address);
void vl2_coop_set_value(int seat, u16 address, u8 value);

// Hook restriction for isolated runs: mode 1 the player routine, mode 2 a
// collision call, mode 0 gives every hook its saved state back. False when
// the saved settings could not grow.
bool vl2_coop_controller_hooks(int mode);
