#include "nes/cyc_mod_hooks.h"

#include "nes/cpu6502_interp.h"
#include "nes/hw_machine.h"
#include "nes/hw_native.h"

cyc_mod_rom_read_override *cyc_mod_rom_read_overrides = nullptr;
unsigned cyc_mod_rom_read_overrides_used = 0;
void (*cyc_mod_apu_write_hook)(u16, u8, u64) = nullptr;
u8 cyc_mod_isolated_hooks_allowed = 0;

namespace {
void (*return_fn)() = nullptr;
}

unsigned cyc_mod_rom_read_override_count() {
    return cyc_mod_rom_read_overrides ? cyc_mod_rom_read_overrides_used : 0;
}

void cyc_mod_set_ram_read_hook(cyc_ram_read_policy_fn read_policy) {
    cyc_cpu_ram_read_policy = read_policy;
    cyc_cpu_ram_write_policy = nullptr;
}

bool cyc_mod_set_ram_view(cyc_ram_read_policy_fn read_policy, cyc_ram_write_policy_fn write_policy) {
    if ((read_policy == nullptr) != (write_policy == nullptr)) return false;
    cyc_cpu_ram_read_policy = read_policy;
    cyc_cpu_ram_write_policy = write_policy;
    return true;
}

void cyc_mod_set_return_hook(void (*fn)()) {
    return_fn = fn;
    cyc_cpu_rts_observer = fn ? cyc_mod_return_observer : nullptr;
}

void cyc_mod_return_observer() {
    hw_native_flush();
    if (!return_fn) return;
    if (hw_isolated.active && !cyc_mod_isolated_hooks_allowed) return;
    return_fn();
}
