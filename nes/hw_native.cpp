#include "nes/hw_native.h"

#include <cstdio>
#include <cstring>

#include "nes/cpu6502.h"
#include "nes/cpu6502_interp.h"
#include "nes/cyc_disk.h"
#include "nes/cyc_mod_hooks.h"
#include "nes/cyc_trace.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"
#include "nes/hw_profiler.h"

hw_native_interval_state hw_native_interval;
u64 hw_native_interval_cycles = 0;
u64 hw_native_interval_spans = 0;
u8 native_masked_irq_enabled = 1;
u8 hw_native_settle_kind = 0;

#include "nes/hw_prg_guard.h"

namespace {
bool observer_allowed() {
    return cyc_cpu_rts_observer == nullptr || cyc_cpu_rts_observer == cyc_mod_return_observer;
}

// Whether intervals are forbidden for the whole entry into translated code.
bool entry_forbidden() {
    return hw_isolated.active || cyc_trace_enabled || hw_region.region || hw_cart_native_decline() != nullptr ||
           !observer_allowed();
}

void close_interval() {
    hw_native_interval_state &ni = hw_native_interval;
    ni.budget = 0;
    ni.cycles = 0;
    ni.fetches = 0;
    ni.irq_watch = nullptr;
}

// MMC1 in 4 KiB CHR mode with CHR registers differing in bits 2-4: PPU
// fetches would switch PRG-RAM and PRG banks mid-interval.
bool mmc1_chr_switches_banks() {
    if (hw_cart.mapper != 1 && hw_cart.mapper != 155) return false;
    return (hw_cart.ctrl & 0x10) && ((hw_cart.chr0 ^ hw_cart.chr1) & 0x1C);
}
}  // namespace

void hw_native_reset() {
    std::memset(&hw_native_interval, 0, sizeof hw_native_interval);
}

void hw_native_settle() {
    hw_native_interval_state &ni = hw_native_interval;
    if (ni.cycles) {
        u16 n = ni.cycles;
        hw_native_interval_run(n);
        hw.cpu_addr = ni.last_addr;
        cpu_opcode_fetch = ni.last_kind == 3;
        hw.cpu_reading = ni.last_kind != 2;
        hw.data_bus = hw.internal_bus = ni.last_value;
        hw.data_driven = ni.last_driven;
        ++hw_native_interval_spans;
        hr_native_fetches += ni.fetches;
        hr_owner_native_fetches += ni.fetches;
        hw_native_interval_cycles += n;
        hr_interval_settled(n, hw_native_settle_kind, ni.budget);
    }
    close_interval();
}

void hw_native_begin() {
    hw_native_interval_state &ni = hw_native_interval;
    ni.ram = hw.ram;
    ni.cart_ram = hw_cart.ram;
    ni.window_watch = hw_code_watch + 2048;
    ni.window_len = hw_cart.mapper == 20 ? 32768 : 0;
    ni.checked = 0;
    ni.enabled = entry_forbidden() ? 0 : 1;
    if (hw_isolated.active)
        hr_disabled = 0;
    else if (hw_region.region)
        hr_disabled = 20;
    else if (hw_cart_native_decline())
        hr_disabled = 4;
    else
        hr_disabled = 0;
}

void hw_native_begin_checked_rom() {
    hw_native_begin();
    if (!hw_prg_modified && !hw_prg_data_modified) return;
    hw_native_interval_state &ni = hw_native_interval;
    ni.checked = 1;
    if (entry_forbidden()) {
        ni.enabled = 0;
        return;
    }
    ni.enabled = 1;
    for (int i = 0; i < 8; ++i) ni.prg[i] = hw_cart.prg_data + (hw_cart.prg_off[i] & ~(HW_PRG_RAM | HW_PRG_OPEN));
}

namespace {
// Steps shared by prepare and limit, from the tick check on. Returns the
// budget, 0 on refusal (reason in hr_refusal); sets *masked.
u32 interval_budget(bool *masked) {
    *masked = false;
    if (hw.tick != 1) return hr_refusal = 3, 0;
    if (hw_isolated.active || cyc_trace_enabled) return hr_refusal = 0, 0;
    if (hw_region.region) return hr_refusal = 20, 0;
    if (hw_cart_native_decline()) return hr_refusal = 4, 0;
    if (hw.irq_line) {
        if (native_masked_irq_enabled && cpu.i && hw_cart.mapper != 4 && apu_native_masked_irq_ready()) {
            *masked = true;
        } else if (hw.irq_line) {
            return hr_refusal = 5, 0;
        }
    }
    u32 d = hw_cart_native_deadline();
    if (d == 0) return hr_refusal = 6, 0;
    if (cpu.nmi_edge) return hr_refusal = 7, 0;
    if (cpu.nmi_line != (ppu_nmi_output() ? 1 : 0)) return hr_refusal = 8, 0;
    if (!*masked && !apu_native_interval_ready()) return hr_refusal = static_cast<u32>(8 + hr_apu_block_reason()), 0;
    if (mmc1_chr_switches_banks()) return hr_refusal = 4, 0;
    u32 limit = ppu_native_interval_limit();
    u32 n = apu_native_interval_limit(limit);
    if (d < n) n = d;
    if (n == 0) {
        hr_refusal = limit ? 10 : static_cast<u32>(13 + hr_ppu_reason(1));
        return 0;
    }
    return n;
}
}  // namespace

bool hw_native_prepare() {
    hw_native_settle();
    hw_native_interval_state &ni = hw_native_interval;
    if (cpu.nmi_pending || cpu.irq_pending || cpu.reset_pending) {
        hr_refusal = ni.enabled ? 1 : 0;
        return false;
    }
    if (!observer_allowed()) {
        hr_refusal = ni.enabled ? 2 : 0;
        return false;
    }
    bool masked;
    u32 n = interval_budget(&masked);
    ni.last_driven = hw.data_driven;
    if (n == 0) return false;
    ni.budget = static_cast<i32>(n);
    ni.irq_watch = masked ? &cpu.i : nullptr;
    return true;
}

u32 hw_native_interval_limit() {
    bool masked;
    return interval_budget(&masked);
}

void hw_native_flush() { hw_native_settle(); }

void hw_native_end() {
    hw_native_settle();
    hw_native_interval.enabled = 0;
}

void hw_native_set_masked_irq(bool on) {
    hw_native_flush();
    native_masked_irq_enabled = on ? 1 : 0;
}

bool hw_native_interval_run(u32 n) {
    u64 c = hw.cycles;
    ppu_native_interval_run(n, hw.align);
    bool extra = hw_extra_timing.active != 0;
    if (hw_cart_has_expansion_audio(hw_cart.mapper)) {
        for (u32 i = 1; i <= n; ++i) {
            hw.cycles = c + i;
            hw_cart_cpu_clock();
            if (!extra) native_apu_cycle();
        }
        hw.cycles = c;
    } else if (hw_cart.mapper == 20) {
        fds_native_run(n, extra ? nullptr : native_apu_cycle);
    } else {
        // Boards that count CPU cycles (IRQ counters) see every counted
        // cycle with the cycle counter it would have had; the APU batch
        // does not depend on them.
        if (hw_cart.cpu_clocked) {
            for (u32 i = 1; i <= n; ++i) {
                hw.cycles = c + i;
                hw_cart_cpu_clock();
            }
            hw.cycles = c;
        }
        if (!extra) apu_native_interval_run(n);
    }
    cpu_nmi_input(ppu_nmi_output());
    apu_sample_irq();
    hw.cycles += n;
    hw_dma_stalls = 0;
    return hw.irq_line != 0;
}

const char *hw_native_interval_block_reason() {
    static char buf[96];
    if (cyc_trace_enabled) return "trace mode (a traced session or netplay trace)";
    if (hw_region.region) return "PAL timing";
    if (const char *why = hw_cart_native_decline()) {
        std::snprintf(buf, sizeof buf, "mapper %u declines: %s", static_cast<unsigned>(hw_cart.mapper), why);
        return buf;
    }
    if (!observer_allowed()) return "unwrapped RTS observer";
    return nullptr;
}
