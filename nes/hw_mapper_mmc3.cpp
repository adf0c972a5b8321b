// MMC3-pattern boards (MMC3, TxSROM, TQROM, the Namco 118 boards), the
// Tengen RAMBO-1, the Taito TC0190/TC0690 and the MMC2/MMC4 latch boards.
#include <cstdio>
#include <cstdlib>

#include "nes/cyc_trace.h"
#include "nes/hw_mapper_internal.h"

// PPU position for the MMC3 trace line; the PPU provides the real one.
__attribute__((weak)) void ppu_trace_position(unsigned *scanline, unsigned *dot) {
    *scanline = 0;
    *dot = 0;
}

namespace hwm {
namespace {

bool namco118(u16 m) { return m == 88 || m == 95 || m == 154 || m == 206; }

// --- MMC3 apply ----------------------------------------------------------------

// One CHR window from a register value (1 KB page), with the board's
// variations (TQROM RAM, CHR A16 = PPU A12).
void mmc3_chr_window(unsigned w, u32 page, u8 reg_value) {
    const u16 m = C.mapper;
    if (m == 119) {
        if (reg_value & 0x40) {
            C.chr_off[w] = C.chr_ram_offset + (page & 7u) * 1024u;
            C.chr_writable[w] = 1;
        } else {
            chr1k(w, page & 0x3Fu);
            C.chr_writable[w] = 0;
        }
        return;
    }
    if (m == 88 || m == 154) page = (w >= 4) ? (page | 0x40u) : (page & ~0x40u);
    chr1k(w, page);
    C.chr_writable[w] = C.chr_is_ram;
}

void mmc3_apply() {
    const u32 P = C.prg_pages;
    const u32 r6 = C.reg[6], r7 = C.reg[7];
    if (C.bank_select & 0x40) {
        prg4(0, P - 4);
        prg4(1, P - 3);
        prg8(2, r6);
    } else {
        prg8(0, r6);
        prg4(4, P - 4);
        prg4(5, P - 3);
    }
    prg8(1, r7);
    prg4(6, P - 2);
    prg4(7, P - 1);
    const unsigned inv = (C.bank_select & 0x80) ? 4 : 0;
    mmc3_chr_window(0 ^ inv, C.reg[0] & 0xFEu, C.reg[0]);
    mmc3_chr_window(1 ^ inv, C.reg[0] | 1u, C.reg[0]);
    mmc3_chr_window(2 ^ inv, C.reg[1] & 0xFEu, C.reg[1]);
    mmc3_chr_window(3 ^ inv, C.reg[1] | 1u, C.reg[1]);
    for (unsigned i = 0; i < 4; ++i) mmc3_chr_window((4 + i) ^ inv, C.reg[2 + i], C.reg[2 + i]);
    if (C.mapper == 206 && C.info.submapper == 1) prg32(0);
}

// --- The A12 counter (MMC3 family and TC0690) --------------------------------------

bool mmc3_trace_on() {
    static const bool on = std::getenv("CYC_MMC3_TRACE") != nullptr;
    return on;
}

void mmc3_counter_clock(u16 address) {
    if (C.irq_counter != 0 && !C.irq_reload)
        --C.irq_counter;
    else
        C.irq_counter = C.irq_latch;
    C.irq_reload = 0;
    if (C.irq_counter == 0 && C.irq_enable) {
        if (C.mapper == 48) {
            if (C.latch == 0 && !C.irq_out) {
                C.latch = static_cast<u8>(delay_left(22));
                if (!C.latch) C.irq_out = 1;
            }
        } else {
            C.irq_out = 1;
        }
    }
    if (mmc3_trace_on()) {
        unsigned sl, dot;
        ppu_trace_position(&sl, &dot);
        std::fprintf(stderr, "MMC3 clk tc=%u sl=%u dot=%u ctr=%02X out=%u vbus=%04X\n", cyc_trace_cycle, sl, dot,
                     C.irq_counter, C.irq_out, address);
    }
}

// Steps 1-3: tracks A12 and tells whether a rise passed the filter.
bool a12_filtered_rise(u16 address, u64 cycle) {
    if (!(address & 0x1000)) {
        if (C.a12) {
            C.a12 = 0;
            C.a12_low_cycle = cycle;
        }
        return false;
    }
    if (C.a12) return false;
    C.a12 = 1;
    return cycle - C.a12_low_cycle > 2;
}

void mmc3_ppu_addr(u16 address, u64 cycle) {
    const u16 m = C.mapper;
    if (m != 4 && m != 118 && m != 119 && m != 48) return;
    if (a12_filtered_rise(address, cycle)) mmc3_counter_clock(address);
}

// --- MMC3 and Namco 118 -------------------------------------------------------------

void mmc3_reset() {
    const u16 m = C.mapper;
    if (namco118(m)) {
        C.reg[7] = 1;
        mmc3_apply();
        if (m == 154) C.mirroring = 2;
        return;
    }
    C.reg[7] = 1;
    C.wram_readable = C.wram_writable = 1;
    mmc3_apply();
    C.mirroring = 1;
}

bool mmc3_write(u16 a, u8 v) {
    const u16 m = C.mapper;
    if (a < 0x8000) return false;
    if (namco118(m)) {
        if (m == 154) C.mirroring = (v & 0x40) ? 3 : 2;
        if (a >= 0xA000) return true;
        if (a & 1)
            C.reg[C.bank_select] = v & (C.bank_select < 6 ? 0x3F : 0x0F);
        else
            C.bank_select = v & 7;
        mmc3_apply();
        return true;
    }
    switch (a & 0xE001) {
    case 0x8000:
        C.bank_select = v;
        mmc3_apply();
        break;
    case 0x8001:
        C.reg[C.bank_select & 7] = v;
        mmc3_apply();
        break;
    case 0xA000:
        C.mirror_reg = v;
        if (m != 118) C.mirroring = (v & 1) ? 0 : 1;
        break;
    case 0xA001:
        C.ram_protect = v;
        C.wram_readable = v >> 7;
        C.wram_writable = (v & 0xC0) == 0x80;
        break;
    case 0xC000: C.irq_latch = v; break;
    case 0xC001:
        C.irq_counter = 0;
        C.irq_reload = 1;
        break;
    case 0xE000:
        C.irq_enable = 0;
        C.irq_out = 0;
        break;
    default:  // $E001
        C.irq_enable = 1;
        break;
    }
    return true;
}

bool mmc3_nt_a10(u16 address, u16 *page) {
    u8 r;
    if (C.mapper == 118) {
        const unsigned w = ((address >> 10) & 3) ^ ((C.bank_select & 0x80) ? 4 : 0);
        r = w < 4 ? C.reg[w >> 1] : C.reg[w - 2];
        *page = (r & 0x80) ? 0x400 : 0;
        return true;
    }
    if (C.mapper == 95) {
        r = (address & 0x0800) ? C.reg[1] : C.reg[0];
        *page = (r & 0x20) ? 0x400 : 0;
        return true;
    }
    return false;
}

const char *mmc3_decline() {
    return (C.mapper == 118 || C.mapper == 119) ? "mmc3_variant_a12_deadline_board4_only" : nullptr;
}

// --- Taito TC0190 (33) and TC0690 (48) --------------------------------------------------

void taito_apply() {
    prg8(0, C.reg[0] & 0x3Fu);
    prg8(1, C.reg[1] & 0x3Fu);
    prg_fixed_cdef(true);
    chr2k(0, C.reg[2]);
    chr2k(1, C.reg[3]);
    for (unsigned i = 0; i < 4; ++i) chr1k(4 + i, C.reg[4 + i]);
    C.mirroring = (C.mirror_reg & 0x40) ? 0 : 1;
}

void taito_reset() { taito_apply(); }

bool taito_write(u16 a, u8 v) {
    if (a < 0x8000) return false;
    const bool tc0690 = C.mapper == 48;
    const u16 r = a & (tc0690 ? 0xE003 : 0xA003);
    switch (r) {
    case 0x8000:
        C.reg[0] = v;
        if (!tc0690) C.mirror_reg = v;
        break;
    case 0x8001: C.reg[1] = v; break;
    case 0x8002: C.reg[2] = v; break;
    case 0x8003: C.reg[3] = v; break;
    case 0xA000: case 0xA001: case 0xA002: case 0xA003: C.reg[4 + (r & 3)] = v; break;
    case 0xC000: C.irq_latch = v ^ 0xFF; return true;
    case 0xC001:
        C.irq_counter = 0;
        C.irq_reload = 1;
        return true;
    case 0xC002: C.irq_enable = 1; return true;
    case 0xC003:
        C.irq_enable = 0;
        C.irq_out = 0;
        C.latch = 0;
        return true;
    case 0xE000: C.mirror_reg = v; break;
    default: return true;
    }
    taito_apply();
    return true;
}

void taito_clock() {
    if (C.mapper != 48 || C.latch == 0) return;
    if (--C.latch == 0) C.irq_out = 1;
}

const char *taito_decline() { return C.mapper == 48 ? "tc0690_a12_counter_with_cpu_delay" : nullptr; }

// --- Tengen RAMBO-1 (64, 158) -------------------------------------------------------------

void rambo_apply() {
    hw_cart_rambo &R = C.rambo;
    const u8 bs = C.bank_select;
    if (bs & 0x40) {
        prg8(0, R.reg[15]);
        prg8(2, R.reg[6]);
    } else {
        prg8(0, R.reg[6]);
        prg8(2, R.reg[15]);
    }
    prg8(1, R.reg[7]);
    prg8(3, prg_banks8() - 1);
    const unsigned t = (bs & 0x80) ? 4 : 0;
    auto put = [&](unsigned w, u8 value, u32 page) {
        chr1k(w, page);
        R.chr_nt[w] = value >> 7;
    };
    if (bs & 0x20) {
        put(t + 0, R.reg[0], R.reg[0]);
        put(t + 1, R.reg[8], R.reg[8]);
        put(t + 2, R.reg[1], R.reg[1]);
        put(t + 3, R.reg[9], R.reg[9]);
    } else {
        put(t + 0, R.reg[0], R.reg[0] & 0xFEu);
        put(t + 1, R.reg[0], R.reg[0] | 1u);
        put(t + 2, R.reg[1], R.reg[1] & 0xFEu);
        put(t + 3, R.reg[1], R.reg[1] | 1u);
    }
    for (unsigned i = 0; i < 4; ++i) put((t ^ 4) + i, R.reg[2 + i], R.reg[2 + i]);
}

void rambo_reset() { rambo_apply(); }

bool rambo_write(u16 a, u8 v) {
    if (a < 0x8000) return false;
    hw_cart_rambo &R = C.rambo;
    switch (a & 0xE001) {
    case 0x8000:
        C.bank_select = v;
        rambo_apply();
        break;
    case 0x8001:
        R.reg[C.bank_select & 15] = v;
        rambo_apply();
        break;
    case 0xA000:
        C.mirror_reg = v;
        if (C.mapper == 64) C.mirroring = (v & 1) ? 0 : 1;
        rambo_apply();
        break;
    case 0xA001: break;
    case 0xC000: C.irq_latch = v; break;
    case 0xC001:
        C.irq_reload = 1;
        R.irq_mode = v & 1;
        R.prescaler = 0;
        break;
    case 0xE000:
        C.irq_enable = 0;
        C.irq_out = 0;
        R.irq_delay = 0;
        break;
    default:
        C.irq_enable = 1;
        break;
    }
    return true;
}

// Clocks the counter; true when the IRQ delay is to start.
bool rambo_counter_clock() {
    if (C.irq_reload)
        C.irq_counter = C.irq_latch ? (C.irq_latch | 1) : 0;
    else
        C.irq_counter = C.irq_counter ? static_cast<u8>(C.irq_counter - 1) : C.irq_latch;
    C.irq_reload = 0;
    return C.irq_counter == 0 && C.irq_out == 0 && C.irq_enable;
}

void rambo_ppu_addr(u16 address, u64 cycle) {
    if (!a12_filtered_rise(address, cycle)) return;
    if (C.rambo.irq_mode != 0) return;
    if (rambo_counter_clock() && C.rambo.irq_delay == 0) {
        C.rambo.irq_delay = static_cast<u8>(delay_left(2));
        if (!C.rambo.irq_delay) C.irq_out = 1;
    }
}

void rambo_clock() {
    hw_cart_rambo &R = C.rambo;
    if (R.irq_delay && --R.irq_delay == 0) C.irq_out = 1;
    if (R.irq_mode != 1) return;
    R.prescaler = (R.prescaler + 1) & 3;
    if (R.prescaler == 0 && rambo_counter_clock() && R.irq_delay == 0) R.irq_delay = 1;
}

bool rambo_nt_a10(u16 address, u16 *page) {
    if (C.mapper != 158) return false;
    *page = C.rambo.chr_nt[(address >> 10) & 3] ? 0x400 : 0;
    return true;
}

const char *rambo_decline() { return "rambo1_a12_and_cpu_cycle_counter"; }

// --- MMC2 (9) and MMC4 (10) ------------------------------------------------------------------

void mmc2_chr() {
    chr4k(0, C.reg[C.chr0 ? 1 : 0]);
    chr4k(1, C.reg[C.chr1 ? 3 : 2]);
}

void mmc2_reset() {
    if (C.mapper == 9) {
        prg8(0, 0);
        for (unsigned i = 0; i < 6; ++i) prg4(2 + i, C.prg_pages - 6 + i);
    } else {
        map_uxrom();
    }
    C.chr0 = C.chr1 = 1;
    mmc2_chr();
}

bool mmc2_write(u16 a, u8 v) {
    if (a < 0x8000) return false;
    switch (a >> 12) {
    case 0xA:
        C.prg = v & 15;
        if (C.mapper == 9)
            prg8(0, C.prg);
        else
            prg16(0, C.prg);
        break;
    case 0xB: case 0xC: case 0xD: case 0xE:
        C.reg[(a >> 12) - 0xB] = v & 0x1F;
        mmc2_chr();
        break;
    case 0xF: C.mirroring = (v & 1) ? 0 : 1; break;
    default: break;
    }
    return true;
}

bool mmc2_chr_read(u16 address, u8 *) {
    if (!C.pattern_pending) {
        C.pattern_addr = address;
        C.pattern_pending = 1;
    }
    return false;
}

void mmc2_ppu_rd(int level) {
    if (level || !C.pattern_pending) return;
    C.pattern_pending = 0;
    const u16 a = C.pattern_addr;
    const u16 f = a & 0x1FF8;
    if (a & 0x1000) {
        if (f == 0x1FD8)
            C.chr1 = 0;
        else if (f == 0x1FE8)
            C.chr1 = 1;
        else
            return;
    } else {
        const bool mmc2 = C.mapper == 9;
        if (mmc2 ? a == 0x0FD8 : f == 0x0FD8)
            C.chr0 = 0;
        else if (mmc2 ? a == 0x0FE8 : f == 0x0FE8)
            C.chr0 = 1;
        else
            return;
    }
    mmc2_chr();
}

}  // namespace

const board_ops mmc3_ops = {
    .reset = mmc3_reset,
    .write = mmc3_write,
    .ppu_addr = mmc3_ppu_addr,
    .nt_a10 = mmc3_nt_a10,
    .decline = mmc3_decline,
};

const board_ops taito_ops = {
    .reset = taito_reset,
    .write = taito_write,
    .clock = taito_clock,
    .ppu_addr = mmc3_ppu_addr,
    .decline = taito_decline,
};

const board_ops rambo_ops = {
    .reset = rambo_reset,
    .write = rambo_write,
    .clock = rambo_clock,
    .ppu_addr = rambo_ppu_addr,
    .nt_a10 = rambo_nt_a10,
    .decline = rambo_decline,
};

const board_ops mmc2_ops = {
    .reset = mmc2_reset,
    .write = mmc2_write,
    .chr_read = mmc2_chr_read,
    .ppu_rd = mmc2_ppu_rd,
};

}  // namespace hwm
