// Hooks that the mod interface installs into the machine: ROM read
// overrides, the APU write observer of isolated calls, and the setters of
// the CPU's RAM policies and return observer.
#pragma once
#include "nes/nes_types.h"

struct cyc_mod_rom_read_override {
    u16 address;
    u8 value;
    u8 expected;
    u8 by_offset;  // 1: match by program-ROM offset and expected byte
    u32 prg_offset;
};

// The mod interface's override rows; null while none exist.
extern cyc_mod_rom_read_override *cyc_mod_rom_read_overrides;
extern unsigned cyc_mod_rom_read_overrides_used;
unsigned cyc_mod_rom_read_override_count();

extern void (*cyc_mod_apu_write_hook)(u16 address, u8 value, u64 isolated_cycles);

using cyc_ram_read_policy_fn = u8 (*)(u16 pc, u16 offset, u8 value);
using cyc_ram_write_policy_fn = bool (*)(u16 pc, u16 offset, u8 value);

void cyc_mod_set_ram_read_hook(cyc_ram_read_policy_fn read_policy);
bool cyc_mod_set_ram_view(cyc_ram_read_policy_fn read_policy, cyc_ram_write_policy_fn write_policy);
void cyc_mod_set_return_hook(void (*fn)());
// Set while an isolated scope lets hook sites and the return hook run.
extern u8 cyc_mod_isolated_hooks_allowed;
// The wrapper installed as the CPU's return observer: settles the open native
// interval, then calls the mod's function (inside an isolated scope only
// while isolated hooks are allowed).
void cyc_mod_return_observer();
