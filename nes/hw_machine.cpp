#include "nes/hw_machine.h"

#include <cstring>

#include "nes/cpu6502.h"
#include "nes/cyc_disk.h"
#include "nes/cyc_mod_hooks.h"
#include "nes/cyc_trace.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_native.h"
#include "nes/hw_ppu.h"
#include "nes/hw_profiler.h"

hw_state hw;
hw_region_timing hw_region;
hw_extra_timing_state hw_extra_timing;
hw_zapper_state hw_zapper;
hw_cart_state hw_cart;
hw_cart_quiet_calls hw_cart_quiet = {0xFFFF, 0, 0, 0, 0};
u8 hw_code_cart_watch = 0;
u32 region_request = 0;
u8 cpu_opcode_fetch = 0;
u8 hw_frame_done = 0;
i32 hw_observe_line = -1;
u8 hw_observe_hit = 0;
u8 hw_frame_end_hit = 0;
u32 hw_dma_stalls = 0;
u8 hw_code_watch[34816];
void (*hw_code_write)(u16, u8) = no_code_write;
i32 cyc_ram_init = 0;
u8 hw_prg_data_modified = 0;
u8 hw_rom_reads_live = 0;
hw_isolated_state hw_isolated;
u64 hw_isolated_cycles = 0;
u64 hw_isolated_budget = 0;
u64 hw_isolated_io_writes = 0;

void no_code_write(u16, u8) {}

// Set while hw_clock_run_ticks runs the ticks of the cycle after `cycles`
// inside an access.
u8 in_access_ticks = 0;

namespace {
bool palette_built = false;

// One APU step at tick 0: counted as pending while a deferred operation is
// in progress.
inline void apu_tick() {
    if (hw_extra_timing.active) return;
    if (apu_operation_active)
        ++apu_operation_pending;
    else
        apu_cycle();
}

inline void ppu_step_ntsc(unsigned t) {
    unsigned r = (t + hw.align) & 3;
    if (r == 0)
        ppu_dot();
    else if (r == 2)
        ppu_half_dot();
}

inline void ppu_step_pal(unsigned t) {
    unsigned r = (t + hw_region.phase) % 5;
    if (r == 0)
        ppu_dot();
    else if (r == 2)
        ppu_half_dot();
}

inline void ppu_step(unsigned t) {
    if (ppu_native_on) return;
    if (hw_region.region)
        ppu_step_pal(t);
    else
        ppu_step_ntsc(t);
}


// Span renderer service check at ticks 0, 4 and 7 (PAL 0, 6 and 9).
inline void native_service_check(unsigned t) {
    if (!ppu_native_on) return;
    u64 T = (hw.cycles + in_access_ticks) * hw_ticks_per_cycle() + (t == 0 ? 1 : t);
    if (T >= ppu_native_deadline) ppu_native_service(T);
}

// The same on an NTSC cycle (12 ticks), where the caller knows the region.
inline void native_service_check_ntsc(unsigned t) {
    if (!ppu_native_on) return;
    u64 T = (hw.cycles + in_access_ticks) * 12 + (t == 0 ? 1 : t);
    if (T >= ppu_native_deadline) ppu_native_service(T);
}

// The PPU's reason for the profiler's count of the bus cycle starting now;
// the span renderer's usual answer without a call.
inline int profiler_ppu_reason() {
    const u64 tpc = hw_ticks_per_cycle();
    const int quick = ppu_native_hr_reason_quick(tpc * hw.cycles + tpc + 2);
    return quick >= 0 ? quick : hr_ppu_reason(0);
}

// The events of tick 0 of an NTSC cycle (the usual tick a bus cycle's finish
// runs).
inline void ntsc_tick0() {
    hw_cart_bus_clock();
    native_service_check_ntsc(0);
    ppu_step(0);
    apu_tick();
}

// All events of tick t of the current CPU cycle.
void run_tick(unsigned t) {
    if (hw_region.region == 0) {
        switch (t) {
        case 0:
            ntsc_tick0();
            break;
        case 4:
            native_service_check(4);
            cpu_nmi_input(ppu_nmi_output());
            ppu_step(4);
            break;
        case 7:
            native_service_check(7);
            apu_sample_irq();
            ppu_step(7);
            break;
        case 11:
            ppu_step(11);
            hw_cart_bus_clock_late();
            break;
        default:
            ppu_step(t);
            break;
        }
    } else {
        switch (t) {
        case 0:
            hw_cart_bus_clock();
            native_service_check(0);
            ppu_step(0);
            apu_tick();
            break;
        case 6:
            native_service_check(6);
            cpu_nmi_input(ppu_nmi_output());
            ppu_step(6);
            break;
        case 9:
            native_service_check(9);
            apu_sample_irq();
            ppu_step(9);
            break;
        case 15:
            ppu_step(15);
            hw_cart_bus_clock_late();
            hw_region.phase = static_cast<u8>((hw_region.phase + 1) % 5);
            break;
        default:
            ppu_step(t);
            break;
        }
    }
}

// Ticks 1-11 of an NTSC cycle with the per-dot PPU, unrolled per alignment.
template <unsigned A>
inline void ntsc_tail() {
    auto step = [](unsigned t) {
        unsigned r = (t + A) & 3;
        if (r == 0)
            ppu_dot();
        else if (r == 2)
            ppu_half_dot();
    };
    step(1);
    step(2);
    step(3);
    cpu_nmi_input(ppu_nmi_output());
    step(4);
    step(5);
    step(6);
    apu_sample_irq();
    step(7);
    step(8);
    step(9);
    step(10);
    step(11);
    hw_cart_bus_clock_late();
}

// Runs the ticks from hw.tick to the end of the cycle.
inline void run_cycle_ticks() {
    if (hw.tick == 1 && ppu_native_on && hw_region.region == 0) {
        // Ticks 1-11 with the span renderer: its service checks and the
        // NMI and IRQ samples; no per-dot step runs.
        native_service_check_ntsc(4);
        cpu_nmi_input(ppu_nmi_output());
        native_service_check_ntsc(7);
        apu_sample_irq();
        hw_cart_bus_clock_late();
        return;
    }
    if (hw.tick == 1 && !ppu_native_on && hw_region.region == 0) {
        if (ppu_clock_cpu_tail(hw.align)) {
            hw_cart_bus_clock_late();
            return;
        }
        switch (hw.align) {
        case 0: ntsc_tail<0>(); return;
        case 1: ntsc_tail<1>(); return;
        case 2: ntsc_tail<2>(); return;
        default: ntsc_tail<3>(); return;
        }
    }
    unsigned last = hw_ticks_per_cycle() - 1;
    for (unsigned t = hw.tick; t <= last; ++t) run_tick(t);
}

inline u8 apply_overrides(u16 address, u8 value) {
    if (!cyc_mod_rom_read_overrides) return value;
    unsigned n = cyc_mod_rom_read_override_count();
    if (n == 0) return value;
    const cyc_mod_rom_read_override *rows = cyc_mod_rom_read_overrides;
    for (unsigned i = 0; i < n; ++i) {
        const cyc_mod_rom_read_override &r = rows[i];
        if (!r.by_offset) {
            if (r.address == address) return r.value;
        } else if (address >= 0x8000) {
            u32 off = hw_cart.prg_off[(address >> 12) & 7];
            if (off & (HW_PRG_RAM | HW_PRG_OPEN)) continue;
            u32 pos = off + (address & 0x0FFFu);
            if (pos < hw_cart.prg_size && pos == r.prg_offset && value == r.expected) return r.value;
        }
    }
    return value;
}

// The value mapped at $8000-$FFFF: open bus, cartridge RAM or program ROM.
inline u8 prg_window_value(u16 address, bool *driven) {
    u32 off = hw_cart.prg_off[(address >> 12) & 7];
    if (off & HW_PRG_OPEN) {
        *driven = false;
        return hw.data_bus;
    }
    *driven = true;
    if (off & HW_PRG_RAM) return hw_cart.ram[((off & ~(HW_PRG_RAM | HW_PRG_OPEN)) | (address & 0x0FFFu)) & 0x1FFFFu];
    return hw_cart.prg_data[off | (address & 0x0FFFu)];
}

inline void trace_access(u16 address, u8 value, u8 write) {
    if (cyc_trace_enabled) cyc_trace_access(address, value, write);
}
}  // namespace

void hw_cycle_start(u16 address, u8 kind) {
    if (hw_native_interval.cycles) {
        hw_native_settle_kind = kind;
        hw_native_settle();
        hw_native_settle_kind = HW_ACCESS_NONE;
    }
    hw.cpu_addr = address;
    hw.cpu_reading = kind & 1;
    cpu_opcode_fetch = (kind & 3) == 3;
    hw_dma_stalls = 0;
    if (hw_isolated.active) {
        if (++hw_isolated_cycles > hw_isolated_budget) hw_frame_done = 1;
        return;
    }
    if (cpu_opcode_fetch) ++hr_full_fetches;
    hr_full_cycle(address, kind, profiler_ppu_reason());
    for (;;) {
        run_cycle_ticks();
        hw.tick = 0;
        bool ask = hw_region.region == 0 || cpu_opcode_fetch;
        if (!ask || !dma_wants_cycle()) return;
        dma_cycle();
        dma_end_of_cycle();
        if (cyc_trace_enabled) cyc_trace_cycle_end(0, hw.data_bus);
        ++hw.cycles;
        ++hr_dma_cycles;
        const bool oam = hw_oam_dma_active();
        if (oam) ++hr_dma_oam_cycles;
        hr_dma_cycle(oam);
        // A DMA read of a PPU register may already have run ticks of this
        // cycle (hw_clock_run_ticks); resume after them, as the finish does.
        unsigned t = hw.tick;
        run_tick(t);
        hw.tick = static_cast<u8>(t + 1);
        ++hw_dma_stalls;
    }
}

void hw_cycle_finish(int last) {
    if (hw_isolated.active) return;
    dma_end_of_cycle();
    if (cyc_trace_enabled) cyc_trace_cycle_end(static_cast<u8>(last ? 1 : 0), hw.data_bus);
    ++hw.cycles;
    unsigned t = hw.tick;
    if (t == 0 && hw_region.region == 0)
        ntsc_tick0();
    else
        run_tick(t);
    hw.tick = static_cast<u8>(t + 1);
    if (ppu_native_on) {
        u64 T = hw.cycles * hw_ticks_per_cycle() + hw.tick;
        if (T >= ppu_native_deadline) ppu_native_service(T);
    }
}

void hw_clock_run_ticks(int n) {
    if (hw_isolated.active) return;
    if (hw_region.region && n == 7) n = 9;
    in_access_ticks = 1;
    for (int i = 0; i < n; ++i) {
        run_tick(hw.tick);
        hw.tick = static_cast<u8>(hw.tick + 1);
    }
    in_access_ticks = 0;
}

u8 hw_bus_read(u16 address) {
    hw.data_driven = 0;
    if (address >= 0x8000) {
        bool driven;
        u8 v = prg_window_value(address, &driven);
        hw.data_driven = driven;
        hw.data_bus = v;
        hw_cart_bus_snoop(address, v);
        v = apply_overrides(address, v);
        hw.data_bus = v;
    } else if (address < 0x2000) {
        hw.data_bus = hw.ram[address & 0x7FF];
        hw.data_driven = 1;
    } else if (address < 0x4000) {
        u8 v = ppu_read(address);
        hw.data_driven = 1;
        hw.data_bus = v;
        hw.internal_bus = v;
        trace_access(address, v, 0);
        return v;
    } else if (address >= 0x4020) {
        u8 v = hw.data_bus;
        if (hw_cart_cpu_read(address, &v)) {
            hw.data_driven = 1;
            hw.data_bus = v;
        }
    }
    u8 result = hw.data_bus;
    if (hw.cpu_addr >= 0x4000 && hw.cpu_addr <= 0x401F) {
        unsigned reg = address & 0x1F;
        if (reg == 0x15) {
            result = apu_read_status();
            trace_access(address, result, 0);
            return result;
        }
        if (reg == 0x16 || reg == 0x17) {
            int port = reg - 0x16;
            result = hw.data_bus & 0xE0;
            if (hw_zapper.port == port + 1) {
                if (ppu_native_on && !hw_isolated.active)
                    ppu_native_sync_to_tick((hw.cycles + 1) * hw_ticks_per_cycle() + hw.tick);
                if (hw_zapper.dots >= hw_zapper.light_until) result |= 0x08;
                if (hw_zapper.trigger) result |= 0x10;
            } else {
                result |= apu_read_controller(port);
            }
            if (hw_oam_dma_active() && hw.data_driven) {
                trace_access(address, hw.data_bus, 0);
                return hw.data_bus;
            }
            hw.data_bus = result;
        }
    }
    hw.internal_bus = result;
    trace_access(address, result, 0);
    return result;
}

namespace {
void write_decode(u16 address, u8 value) {
    if (hw_cart.mapper == 5 && address <= 0x401F) hw_cart_cpu_write(address, value);
    if (address < 0x2000) {
        u16 off = address & 0x7FF;
        if (hw_code_watch[off] && hw.ram[off] != value) hw_code_write(off, value);
        hw.ram[off] = value;
    } else if (address < 0x4000) {
        ppu_write(address, value);
    } else if (address <= 0x4017) {
        if (hw_isolated.active && cyc_mod_apu_write_hook && address != 0x4014 && address != 0x4016)
            cyc_mod_apu_write_hook(address, value, hw_isolated_cycles);
        apu_write(address, value);
    } else if (address >= 0x4020) {
        ppu_native_cart_write(address, 0);
        hw_cart_cpu_write(address, value);
        ppu_native_cart_write(address, 1);
    }
    hw.data_bus = value;
    hw.internal_bus = value;
}
}  // namespace

void hw_write(u16 address, u8 value) {
    trace_access(address, value, 1);
    if (hw_isolated.active) {
        bool wram = address >= 0x6000 && (hw_cart.mapper == 20 ? address <= 0xDFFF : address <= 0x7FFF);
        if (address >= 0x2000 && !wram) ++hw_isolated_io_writes;
    }
    write_decode(address, value);
}

void hw_bus_write(u16 address, u8 value) {
    trace_access(address, value, 1);
    write_decode(address, value);
}

namespace {
u8 rom_value(u16 address, u8 value) {
    if (hw_prg_data_modified && address >= 0x8000) {
        bool driven;
        value = prg_window_value(address, &driven);
    }
    return value;
}
}  // namespace

u8 hw_read_rom(u16 address, u8 value) {
    value = rom_value(address, value);
    hw_cart_bus_snoop(address, value);
    value = apply_overrides(address, value);
    hw.data_driven = 1;
    hw.data_bus = hw.internal_bus = value;
    trace_access(address, value, 0);
    return value;
}

u8 hw_native_rom_value(u16 address, u8 value) { return apply_overrides(address, rom_value(address, value)); }

u8 hw_read_code_ram(u16 address, u8 value) {
    hw.data_bus = hw.internal_bus = value;
    hw.data_driven = 1;
    trace_access(address, value, 0);
    return value;
}

void hw_write_ram_view(u16 address, u8 value) {
    hw.data_bus = hw.internal_bus = value;
    trace_access(address, value, 1);
    if (hw_cart.mapper == 5) hw_cart_cpu_write(address, value);
}

void hw_rom_reads_refresh() {
    hw_rom_reads_live = (hw_prg_data_modified || cyc_mod_rom_read_overrides != nullptr) ? 1 : 0;
}

bool hw_irq_line() { return hw.irq_line != 0; }

void native_apu_cycle() {
    if (apu_operation_active)
        ++apu_operation_pending;
    else
        apu_cycle();
}

int hw_prg_bank(u16 address) { return static_cast<int>(hw_cart.prg_off[(address >> 12) & 7] >> 13); }
int hw_prg_bank4(u16 address) { return static_cast<int>(hw_cart.prg_off[(address >> 12) & 7] >> 12); }

void cyc_power_on(unsigned align) {
    if (!palette_built) {
        hw_palette_init();
        palette_built = true;
    }
    const u64 counter = cyc_cycle_count();
    hw_native_reset();
    std::memset(&hw_region, 0, sizeof hw_region);
    std::memset(&hw, 0, sizeof hw);
    cyc_cycle_counter_replaced(counter);
    std::memset(&hw_extra_timing, 0, sizeof hw_extra_timing);
    hw_region.region = static_cast<u8>(region_request);
    hw_region.phase = hw_region.region ? static_cast<u8>(align % 5) : 0;
    hw.align = static_cast<u8>(align & 3);
    cyc_trace_hash = 0;
    cyc_trace_cycle = 0;
    cyc_ring_frame = 0;
    cyc_trace_reset_latch();
    std::memset(&hw_zapper, 0, sizeof hw_zapper);
    hw_zapper.x = hw_zapper.y = -1;
    for (unsigned i = 0; i < 2048; ++i) {
        if (cyc_ram_init == 1)
            hw.ram[i] = 0x00;
        else if (cyc_ram_init == 2)
            hw.ram[i] = 0xFF;
        else
            hw.ram[i] = (((i & 2) == 0) != ((i & 16) != 0)) ? 0xF0 : 0x0F;
    }
    hw_cart_power_on();
    ppu_power_on();
    apu_power_on();
    hw_frame_done = 0;
    hw_dma_stalls = 0;
    bool half = hw_region.region ? hw_region.phase == 2 : hw.align == 2;
    if (half) ppu_half_dot();
    apu_tick();
    hw.tick = 1;
}

bool cyc_set_region(unsigned region) {
    if (region > 1) return false;
    if (region == 1 && cyc_is_fds()) return false;
    region_request = region;
    return true;
}

unsigned cyc_region() { return hw_region.region; }

bool cyc_cart_region() { return hw_cart.info.nes2 && (hw_cart.info.timing & 3) == 1; }

double cyc_cpu_hz() { return hw_region.region ? 1662607.03125 : 1789772.6666666667; }

double cyc_frame_seconds() { return hw_region.region ? 0.019997208826311463 : 0.016639267339780495; }

bool cyc_extra_scanlines_supported() {
    return hw_cart.mapper == 1 || hw_cart.mapper == 2 || hw_cart.mapper == 4;
}

bool cyc_set_extra_scanlines(unsigned n) {
    if (n > 262) return false;
    if (n != 0 && !cyc_extra_scanlines_supported()) return false;
    hw_extra_timing.scanlines = static_cast<u16>(n);
    ppu_native_deadline = 0;
    return true;
}

unsigned cyc_extra_scanlines() { return hw_extra_timing.scanlines; }

u64 cyc_cycle_count() { return hw.cycles + hw_native_interval.cycles; }

namespace {
u64 s_counter_jumps = 0;  // modulo 2^64: a jump back adds its wrap-around
}

u64 cyc_cycles_run() { return cyc_cycle_count() - s_counter_jumps; }

void cyc_cycle_counter_replaced(u64 before) { s_counter_jumps += cyc_cycle_count() - before; }

bool cyc_zapper_attach(unsigned port) {
    if (port > 2) return false;
    std::memset(&hw_zapper, 0, sizeof hw_zapper);
    hw_zapper.x = hw_zapper.y = -1;
    hw_zapper.port = static_cast<u8>(port);
    return true;
}

void cyc_set_zapper(unsigned x, unsigned y, u8 trigger) {
    if (x < 256 && y < 240) {
        hw_zapper.x = static_cast<i16>(x);
        hw_zapper.y = static_cast<i16>(y);
    } else {
        hw_zapper.x = hw_zapper.y = -1;
    }
    hw_zapper.trigger = trigger;
}
