#include "cyc/cyc_run.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "cyc/cyc_native.h"
#include "nes/cpu6502.h"
#include "nes/cpu6502_interp.h"
#include "nes/cyc_trace.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_native.h"
#include "nes/hw_prg_guard.h"
#include "nes/hw_profiler.h"
#include "nes/hw_services.h"

u8 cyc_run_native = 1;
void (*cyc_run_observer)() = nullptr;
u64 cyc_run_native_cycles = 0;
u64 cyc_run_interp_rom_cycles = 0;
u64 cyc_run_interp_ram_cycles = 0;
u64 cyc_run_interp_prg_ram_cycles = 0;
u64 cyc_run_interp_other_cycles = 0;
u64 cyc_run_interp_rom_instructions = 0;
u64 cyc_run_interp_ram_instructions = 0;
u64 cyc_run_overlay_interp_cycles = 0;
u64 cyc_run_overlay_interp_instructions = 0;
u32 *cyc_run_miss = nullptr;
u32 *cyc_run_ram_miss = nullptr;
u8 *cyc_run_ram_opcodes = nullptr;

u64 cyc_run_miss_slots() { return static_cast<u64>(hw_cart.prg_size / 4096) * 32768u; }

u64 cyc_run_miss_index(u16 address) {
    return static_cast<u64>(hw_prg_bank4(address)) * 32768u + (address & 0x7FFFu);
}

void cyc_run_miss_decode(u64 index, u32 *page, u16 *address) {
    if (page) *page = static_cast<u32>(index >> 15);
    if (address) *address = static_cast<u16>(0x8000u | (index & 0x7FFFu));
}

bool cyc_run_miss_alloc() {
    u64 slots = cyc_run_miss_slots();
    if (slots) cyc_run_miss = static_cast<u32 *>(std::calloc(slots, sizeof(u32)));
    cyc_run_ram_miss = static_cast<u32 *>(std::calloc(65536, sizeof(u32)));
    cyc_run_ram_opcodes = static_cast<u8 *>(std::calloc(65536, 32));
    return (cyc_run_miss || !slots) && cyc_run_ram_miss && cyc_run_ram_opcodes;
}

void cyc_run_power_on() {
    cpu_power_on();
    cyc_ramview_power_on();
}

void cyc_cpu_state(cyc_cpu_state_record *out) {
    out->pc = cpu.pc;
    out->a = cpu.a;
    out->x = cpu.x;
    out->y = cpu.y;
    out->s = cpu.s;
    out->p = cpu_status(false) & 0xCF;
    out->nmi_pending = cpu.nmi_pending;
    out->irq_pending = cpu.irq_pending;
}

void dispatch() {
    if (cpu.jam) {
        cpu_jam_cycle();
        return;
    }
    const u16 pc = cpu.pc;
    if (cyc_run_native) {
        if ((!hw_prg_modified || cyc_native_prg_guard_available()) && cyc_native_has(pc)) {
            u64 c0 = cyc_cycle_count();
            hw_native_begin_checked_rom();
            cyc_native_run();
            hw_native_end();
            cyc_run_native_cycles += cyc_cycle_count() - c0;
            return;
        }
        bool ramview_ok = !hw_prg_modified || (pc >= 0x6000 && pc <= 0x7FFF && hw_cart_code_ram_supported());
        if (ramview_ok) {
            int index = cyc_ramview_find(pc);
            if (index >= 0) {
                u64 c0 = cyc_cycle_count();
                cyc_ramview_run(index);
                u64 d = cyc_cycle_count() - c0;
                cyc_run_native_cycles += d;
                cyc_ramview_stats[0] += d;
                return;
            }
        }
    }
    bool overlay = false;
    if (cyc_run_native && hw_prg_modified && hw_prg_is_rom(pc)) {
        overlay = true;
        if (cyc_run_overlay_interp_instructions == 0)
            std::fprintf(stderr,
                         "[native coverage] cartridge overlay has no validated native view: pc=$%04X prg_bank=%u "
                         "interpreter_rom_cycles=%llu; running the interpreter over the modified image (counted)\n",
                         pc, static_cast<unsigned>(hw_prg_bank4(pc)),
                         static_cast<unsigned long long>(cyc_run_interp_rom_cycles));
    }
    const u64 c0 = cyc_cycle_count();
    const bool rom_before = hw_prg_is_rom(pc);
    if (cyc_run_miss && rom_before) ++cyc_run_miss[cyc_run_miss_index(pc)];
    const bool ram_code = pc <= 0x1FFF || (pc >= 0x6000 && !rom_before);
    if (ram_code) {
        if (cyc_run_ram_miss) ++cyc_run_ram_miss[pc];
        u8 op;
        if (cyc_run_ram_opcodes && cyc_debug_peek(pc, &op)) cyc_run_ram_opcodes[pc * 32u + op / 8] |= 1u << (op & 7);
        cyc_ramview_interp(pc);
        cpu_interp_step();
        if (hw_prg_is_rom(pc))
            ++cyc_run_interp_rom_instructions;
        else
            ++cyc_run_interp_ram_instructions;
    } else {
        cpu_interp_step();
        if (hw_prg_is_rom(pc)) ++cyc_run_interp_rom_instructions;
    }
    const u64 d = cyc_cycle_count() - c0;
    if (pc <= 0x1FFF)
        cyc_run_interp_ram_cycles += d;
    else if (hw_prg_is_rom(pc))
        cyc_run_interp_rom_cycles += d;
    else if (pc <= 0x5FFF)
        cyc_run_interp_other_cycles += d;
    else
        cyc_run_interp_prg_ram_cycles += d;
    if (overlay) {
        cyc_run_overlay_interp_cycles += d;
        ++cyc_run_overlay_interp_instructions;
    }
}

namespace {
// One step of the loop: a due hook site fires, else one dispatch.
inline void run_step() {
    if (cyc_hooks_armed) {
        cyc_hook_hit = 0;
        const u16 pc = cpu.pc;
        if (cyc_hooks_due(pc)) {
            cyc_hooks_fire(pc);
            if (cpu.pc == pc) cyc_hook_passed = pc;
            return;
        }
    }
    dispatch();
    cyc_hook_passed = -1;
}
}  // namespace

void cyc_run_frame() {
    hw_frame_end_hit = 0;
    hw_frame_done = 0;
    if (cpu.power_on_pending) cpu_power_on_sequence();
    for (;;) {
        while (!hw_frame_done) run_step();
        if (hw_observe_hit) {
            hw_observe_hit = 0;
            if (cyc_run_observer) cyc_run_observer();
            if (!hw_frame_end_hit) {
                hw_frame_done = 0;
                continue;
            }
        }
        break;
    }
    cyc_ramview_frame_end();
    cyc_hooks_frame_end();
    cyc_mod_frame_end();
    ++cyc_ring_frame;
    ++hr_frames;
}

int cyc_run_isolated(u16 return_address, u8 stack_level) {
    while (cpu.pc != return_address || cpu.s != stack_level) {
        if (hw_frame_done) return 1;
        if (cpu.jam) return 3;
        if (static_cast<i8>(static_cast<u8>(cpu.s - stack_level)) > 0) return 2;
        run_step();
    }
    return 0;
}
