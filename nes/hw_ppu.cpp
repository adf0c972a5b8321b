// PPU record, power-on, the CPU-visible registers with their side effects,
// the register-access pipeline, video memory, the open-bus latch, the state
// hash and dump, and the span renderer's entry points in their off state.
#include <cstring>

#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"
#include "nes/hw_ppu_internal.h"
#include "nes/hw_ppu_native.h"

ppu_state ppu;
u16 hw_frame_index[256 * 240];
u8 hw_frame_lines[240 * 6];
u8 hw_frame_bg[256 * 240];
alignas(8) u8 hw_ppu_raster[344];

u8 ppu_dot_kind = 0;
u8 ppu_sm_rest = 0;
u8 ppu_fast_paths_off = 0;

u8 ppu_native_on = 0;
u64 ppu_native_deadline = ~0ull;
u8 ppu_native_irq_found = 0;

// The position for the boards' trace lines (the MMC3 clock line).
void ppu_trace_position(unsigned *scanline, unsigned *dot) {
    *scanline = ppu.scanline;
    *dot = ppu.dot;
}

namespace {
ppu_content_write_fn content_write_hook = nullptr;
u32 picture_unobserved = 0;

// Saved open-bus state of a bulk OAM store.
struct {
    u8 io_bus;
    u64 clock;
    u64 deadline[8];
    u64 next;
} oam_store_io;

constexpr u8 mask_delay[4] = {2, 2, 3, 2};
constexpr u8 oam_delay[4] = {2, 3, 3, 2};

#define PPU_FIELD(name) {#name, offsetof(ppu_state, name), sizeof(ppu_state::name)}
}  // namespace

constexpr ppu_field ppu_fields[PPU_FIELD_COUNT] = {
    PPU_FIELD(scanline),
    PPU_FIELD(dot),
    PPU_FIELD(odd_frame),
    PPU_FIELD(skipped_dot),
    PPU_FIELD(nmi_enable),
    PPU_FIELD(inc32),
    PPU_FIELD(sprite16),
    PPU_FIELD(sprite_table),
    PPU_FIELD(bg_table),
    PPU_FIELD(greyscale),
    PPU_FIELD(emphasis),
    PPU_FIELD(show_bg8),
    PPU_FIELD(show_spr8),
    PPU_FIELD(show_bg),
    PPU_FIELD(show_spr),
    PPU_FIELD(eval_bg),
    PPU_FIELD(eval_spr),
    PPU_FIELD(instant_bg),
    PPU_FIELD(instant_spr),
    PPU_FIELD(render_count),
    PPU_FIELD(w2001_value),
    PPU_FIELD(w2001_delay),
    PPU_FIELD(w2001_emph_delay),
    PPU_FIELD(w2001_oam_delay),
    PPU_FIELD(w2001_was_rendering),
    PPU_FIELD(w2005_value),
    PPU_FIELD(w2005_delay),
    PPU_FIELD(w2006_delay),
    PPU_FIELD(copy_v),
    PPU_FIELD(w2006_value),
    PPU_FIELD(w2006_old_v),
    PPU_FIELD(v),
    PPU_FIELD(t),
    PPU_FIELD(fine_x),
    PPU_FIELD(addr_latch),
    PPU_FIELD(vblank),
    PPU_FIELD(s0hit),
    PPU_FIELD(s0hit_late),
    PPU_FIELD(s0hit_pending1),
    PPU_FIELD(s0hit_pending2),
    PPU_FIELD(can_s0hit),
    PPU_FIELD(overflow),
    PPU_FIELD(overflow_late),
    PPU_FIELD(vset),
    PPU_FIELD(vset_latch1),
    PPU_FIELD(vset_latch2),
    PPU_FIELD(vblank_pending),
    PPU_FIELD(read2002),
    PPU_FIELD(io_bus),
    PPU_FIELD(io_decay_clock),
    PPU_FIELD(io_decay_deadline),
    PPU_FIELD(read_buffer),
    PPU_FIELD(oam_addr),
    PPU_FIELD(vbus),
    PPU_FIELD(octal_latch),
    PPU_FIELD(ale),
    PPU_FIELD(rd),
    PPU_FIELD(wr),
    PPU_FIELD(rd_sr),
    PPU_FIELD(wr_sr),
    PPU_FIELD(rl),
    PPU_FIELD(wl),
    PPU_FIELD(pd_rb),
    PPU_FIELD(rd_ale),
    PPU_FIELD(wr_ale),
    PPU_FIELD(db_par),
    PPU_FIELD(tstep_latch),
    PPU_FIELD(blnk_latch),
    PPU_FIELD(pal_enable),
    PPU_FIELD(write_data),
    PPU_FIELD(par_chr),
    PPU_FIELD(fetch_data),
    PPU_FIELD(commit),
    PPU_FIELD(lo_plane),
    PPU_FIELD(hi_plane),
    PPU_FIELD(attribute),
    PPU_FIELD(attr_latch),
    {"bg_lo", 172, 2},
    {"bg_hi", 174, 2},
    {"attr_lo", 176, 2},
    {"attr_hi", 178, 2},
    PPU_FIELD(oam2),
    PPU_FIELD(oam2_addr),
    PPU_FIELD(oam2_full),
    PPU_FIELD(oam2_reset),
    PPU_FIELD(eval_tick),
    PPU_FIELD(eval_wrapped),
    PPU_FIELD(eval_nine),
    PPU_FIELD(eval_odd_corrupt),
    PPU_FIELD(sprite_row),
    PPU_FIELD(oam_buffer_in),
    PPU_FIELD(oam_buffer),
    PPU_FIELD(oam_latch),
    PPU_FIELD(spr_lo),
    PPU_FIELD(spr_hi),
    PPU_FIELD(spr_attr),
    PPU_FIELD(spr_x),
    PPU_FIELD(load_tile),
    PPU_FIELD(load_attr),
    PPU_FIELD(next_has_s0),
    PPU_FIELD(cur_has_s0),
    PPU_FIELD(oamc_disabled),
    PPU_FIELD(oamc_disabled_now),
    PPU_FIELD(oamc_pending),
    PPU_FIELD(oamc_index),
    PPU_FIELD(oamc_reenabled),
    PPU_FIELD(palc_disabled),
    PPU_FIELD(palc_v_left),
    PPU_FIELD(color),
    PPU_FIELD(nat),
};

namespace {
constexpr bool fields_in_order() {
    for (unsigned i = 1; i < PPU_FIELD_COUNT; ++i)
        if (ppu_fields[i].offset < ppu_fields[i - 1].offset + ppu_fields[i - 1].size) return false;
    return true;
}

inline u64 nat_u64(unsigned off) {
    u64 v;
    std::memcpy(&v, ppu.nat + off, 8);
    return v;
}
inline void set_nat_u64(unsigned off, u64 v) { std::memcpy(ppu.nat + off, &v, 8); }

// Smallest deadline still ahead of the decay clock.
void recompute_next_decay() {
    u64 next = ~0ull;
    for (u64 d : ppu.io_decay_deadline)
        if (d > ppu.io_decay_clock && d < next) next = d;
    ppu.next_decay = next;
}

u64 fresh_deadline() {
    u64 c = ppu.io_decay_clock;
    return c > ~0ull - PPU_DECAY_DOTS ? ~0ull : c + PPU_DECAY_DOTS;
}

void io_refresh(u8 mask) {
    u64 d = fresh_deadline();
    for (unsigned i = 0; i < 8; ++i)
        if (mask & (1u << i)) ppu.io_decay_deadline[i] = d;
    recompute_next_decay();
}

void io_load(u8 value) {
    ppu.io_bus = value;
    u64 d = fresh_deadline();
    for (u64 &x : ppu.io_decay_deadline) x = d;
    ppu.next_decay = d;
}

void call_content_hook(u64 reg, u64 address, u64 value) { ppu_call_content_hook(reg, address, value); }

void write_2001(u8 value, u8 old) {
    unsigned a = hw.align & 3;
    if (hw_region.region) {
        ppu.w2001_delay = 2;
        ppu.w2001_oam_delay = 2;
    } else {
        ppu.w2001_delay = mask_delay[a];
        ppu.w2001_oam_delay = oam_delay[a];
    }
    bool was = ppu_rendering();
    ppu.w2001_was_rendering = was ? 1 : 0;
    ppu.instant_bg = ppu.show_bg;
    ppu.instant_spr = ppu.show_spr;
    bool on = (value & 0x18) != 0;
    unsigned line = ppu.scanline;
    bool line_ok = line <= 240 || line == ppu_prerender_line();
    bool skip_grey = false;
    if (!on && was && line_ok) {
        ppu.oamc_disabled_now = 1;
        if ((ppu.dot & 6) == 0 && ppu.dot <= 250 && (ppu.v & 0x3FFF) >= 0x3C00) ppu.palc_disabled = 1;
    } else if (on && !was && line_ok && ppu.oamc_pending && (a == 1 || a == 2)) {
        ppu.oamc_reenabled = 1;
        skip_grey = true;
    }
    if (!skip_grey && (a == 0 || a == 3)) {
        ppu.greyscale = old & 1;
        ppu.emphasis = static_cast<u8>((ppu.emphasis & 3) | ((old >> 5) & 4));
    }
    ppu.emphasis = static_cast<u8>((ppu.emphasis & 4) | ((value >> 5) & 3));
    ppu.w2001_emph_delay = 2;
    ppu.w2001_value = value;
}

void store_write_data() {
    u16 bus = ppu.vbus & 0x3FFF;
    if (bus >= 0x3F00) {
        ppu.palette[ppu_palette_slot(bus)] = ppu.write_data & 0x3F;
        return;
    }
    u16 a = static_cast<u16>((ppu.vbus & 0x3F00u) | ppu.octal_latch);
    if (a & 0x2000)
        ppu_nt_write(a, ppu.write_data);
    else if (!ppu.pal_enable)
        ppu_pattern_write(a, ppu.write_data);
}
}  // namespace
static_assert(fields_in_order());

u64 ppu_nat_dots() { return nat_u64(PPU_NAT_DOTS); }

void ppu_call_content_hook(u64 reg, u64 address, u64 value) {
    if (content_write_hook && !hw_isolated.active) content_write_hook(reg, address, value, ppu.inc32 ? 32 : 1);
}

void ppu_decay_due() {
    u64 c = ppu.io_decay_clock;
    for (unsigned i = 0; i < 8; ++i)
        if (ppu.io_decay_deadline[i] == c) ppu.io_bus &= static_cast<u8>(~(1u << i));
    recompute_next_decay();
}

void io_bus_decay_span(u64 n) {
    while (n && ppu.io_bus) {
        u64 gap = ppu.next_decay - ppu.io_decay_clock;
        if (gap > n) {
            ppu.io_decay_clock += n;
            return;
        }
        ppu.io_decay_clock += gap;
        n -= gap;
        ppu_decay_due();
    }
}

void ppu_power_on() {
    std::memset(&ppu, 0, sizeof ppu);
    ppu.odd_frame = 1;
    std::memset(ppu.oam2, 0xFF, sizeof ppu.oam2);
    ppu.next_decay = ~0ull;
    for (unsigned i = 0; i < 2048; ++i) ppu.ciram[i] = ((i >> 1) & 1) == ((i >> 4) & 1) ? 0xF0 : 0x0F;
    static const u8 power_palette[32] = {0x00, 0x00, 0x28, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x01,
                                         0x20, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
                                         0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00};
    std::memcpy(ppu.palette, power_palette, sizeof power_palette);
    std::memset(hw_frame_index, 0, sizeof hw_frame_index);
    std::memset(hw_frame_lines, 0, sizeof hw_frame_lines);
    std::memset(hw_frame_bg, 0, sizeof hw_frame_bg);
    ppu_sm_rest = 0;
    ppu_dot_kind = 0;
    hr_raster_span_dots = hr_sprite_span_dots = 0;
    ppu_native_raster_tiles = ppu_native_sprite_dots = ppu_native_sprite_spans = 0;

    // The span renderer's part: its time base starts at dot 1; nothing is
    // pending. It is chosen by board.
    std::memset(ppu.nat + 8, 0, sizeof ppu.nat - 8);
    std::memset(hw_ppu_raster, 0, sizeof hw_ppu_raster);
    set_nat_u64(PPU_NAT_DOTS, 1);
    set_nat_u64(PPU_NAT_S0HIT_AT, ~0ull);
    set_nat_u64(PPU_NAT_OVERFLOW_AT, ~0ull);
    for (unsigned i = 0; i < 5; ++i) set_nat_u64(PPU_NAT_LAND_AT + 8 * i, ~0ull);
    std::memcpy(ppu.nat + PPU_NAT_EXTRA_LINES, &hw_extra_timing.scanlines, 2);
    ppu.nat[PPU_NAT_PAL_PHASE] = hw_region.phase;
    ppu.nat[PPU_NAT_REQUESTED] = 0;
    ppu.nat[PPU_NAT_ACTIVE] = 0;
    ppu_native_on = 0;
    ppu_native_deadline = ~0ull;
    pn_power_on();
}

void ppu_state_reloaded() {
    ppu_sm_rest = 0;
    ppu_dot_kind = 0;
    pn_state_reloaded();
}

bool ppu_nmi_output() { return ppu.nmi_enable && ppu.vblank; }

void ppu_apply_2005(u8 b) {
    if (!ppu.addr_latch) {
        ppu.fine_x = b & 7;
        ppu.t = static_cast<u16>((ppu.t & 0x7FE0) | (b >> 3));
    } else {
        ppu.t = static_cast<u16>((ppu.t & 0x0C1F) | ((b & 7) << 12) | ((b >> 3) << 5));
    }
}

u8 ppu_read(u16 address) {
    if (ppu_native_on) return pn_read(address);
    ppu_dot_kind = 0;
    u8 result;
    switch (address & 7) {
    case 2: {
        u8 vb = ppu.vblank;
        ppu.read2002 = 1;
        hw_clock_run_ticks(7);
        result = static_cast<u8>(vb << 7 | ppu.s0hit_late << 6 | ppu.overflow_late << 5 | (ppu.io_bus & 0x1F));
        ppu.addr_latch = 0;
        ppu.io_bus = result;
        io_refresh(0xE0);
        break;
    }
    case 4: {
        hw_clock_run_ticks(7);
        unsigned line = ppu.scanline;
        if ((ppu_rendering() && line <= 239) || ppu_pal_forced_line(line))
            result = ppu.oam_latch;
        else
            result = ppu.oam[ppu.oam_addr];
        io_load(result);
        break;
    }
    case 7: {
        hw_cart_ppu_data_read();
        if ((ppu.vbus & 0x3FFF) >= 0x3F00)
            result = static_cast<u8>((ppu.io_bus & 0xC0) |
                                     (ppu.palette[ppu_palette_slot(ppu.v)] & (ppu.greyscale ? 0x30 : 0x3F)));
        else
            result = ppu.read_buffer;
        io_load(result);
        hw_clock_run_ticks(7);
        ppu.rd_sr = 1;
        ppu_sm_rest = 0;
        break;
    }
    default:
        result = ppu.io_bus;
        break;
    }
    ppu_dot_kind = 0;
    return result;
}

void ppu_write(u16 address, u8 value) {
    if (ppu_native_on) {
        pn_write(address, value);
        return;
    }
    ppu_dot_kind = 0;
    u8 old = hw.data_bus;
    io_load(value);
    switch (address & 7) {
    case 0:
        ppu.t = static_cast<u16>((ppu.t & ~0x0C00u) | ((old & 3u) << 10));
        hw_clock_run_ticks(2);
        ppu.nmi_enable = (value >> 7) & 1;
        ppu.inc32 = (value >> 2) & 1;
        ppu.sprite16 = (value >> 5) & 1;
        ppu.sprite_table = (value >> 3) & 1;
        ppu.bg_table = (value >> 4) & 1;
        ppu.t = static_cast<u16>((ppu.t & ~0x0C00u) | ((value & 3u) << 10));
        break;
    case 1:
        write_2001(value, old);
        break;
    case 2:
        break;
    case 3:
        ppu.oam_addr = value;
        break;
    case 4: {
        unsigned line = ppu.scanline;
        if ((ppu_rendering() && (line <= 239 || line == ppu_prerender_line())) || ppu_pal_forced_line(line)) {
            ppu.oam_addr = static_cast<u8>((ppu.oam_addr + 4) & 0xFC);
        } else {
            ppu.oam[ppu.oam_addr] = (ppu.oam_addr & 3) == 2 ? (value & 0xE3) : value;
            ++ppu.oam_addr;
        }
        break;
    }
    case 5:
        ppu.w2005_value = value;
        ppu.w2005_delay = (!hw_region.region && hw.align == 2) ? 2 : 1;
        ppu_apply_2005(old);
        break;
    case 6:
        if (!ppu.addr_latch) {
            ppu.t = static_cast<u16>((ppu.t & 0x00FF) | ((value << 8) & 0x3F00));
        } else {
            ppu.t = static_cast<u16>((ppu.t & 0x7F00) | value);
            call_content_hook(6, ppu.t & 0x3FFF, value);
            ppu.w2006_value = ppu.t;
            ppu.w2006_old_v = ppu.v;
            ppu.w2006_delay = (!hw_region.region && hw.align == 2) ? 5 : 4;
        }
        ppu.addr_latch ^= 1;
        break;
    case 7:
        call_content_hook(7, ppu.v & 0x3FFF, value);
        ppu.write_data = value;
        hw_clock_run_ticks(7);
        ppu.wr_sr = 1;
        ppu_sm_rest = 0;
        break;
    }
    ppu_dot_kind = 0;
}

bool ppu_pipe_at_rest() {
    return !ppu.rl[0] && ppu.rl[1] && !ppu.rl[2] && ppu.rl[3] && !ppu.rl[4] && !ppu.wl[0] && ppu.wl[1] &&
           !ppu.wl[2] && ppu.wl[3] && !ppu.wl[4] && !ppu.rd_sr && !ppu.wr_sr && !ppu.pd_rb && !ppu.rd_ale &&
           !ppu.wr_ale && !ppu.db_par && !ppu.tstep_latch;
}

void ppu_pipe_dot() {
    u8 *rl = ppu.rl, *wl = ppu.wl;
    rl[0] = ppu.rd_sr;
    rl[2] = !rl[1];
    rl[4] = !rl[3];
    ppu.pd_rb = rl[1] && !rl[3];
    ppu.rd_ale = rl[3] && !rl[1];
    wl[0] = ppu.wr_sr;
    wl[2] = !wl[1];
    wl[4] = !wl[3];
    ppu.wr_ale = wl[3] && !wl[1];
    ppu.tstep_latch = ppu.db_par;
    ppu.rd = ppu.pd_rb;
    if (ppu.rd_ale || ppu.wr_ale) {
        ppu.ale = 1;
        if (!ppu.rd) {
            ppu.vbus = ppu.v & 0x3FFF;
            ppu.octal_latch = static_cast<u8>(ppu.v);
        }
    }
}

void ppu_pipe_half() {
    if (ppu.pd_rb || ppu.tstep_latch) {
        if (ppu.blnk_latch)
            ppu.v = static_cast<u16>((ppu.v + (ppu.inc32 ? 32 : 1)) & 0x7FFF);
        else
            ppu_increment_y();
    }
    ppu.ale = ppu.rd_ale || ppu.wr_ale;
    if (ppu.pd_rb) ppu.read_buffer = ppu_vram_fetch();
    u8 *rl = ppu.rl, *wl = ppu.wl;
    rl[1] = !rl[0];
    rl[3] = !rl[2];
    if (rl[2]) ppu.rd_sr = 0;
    wl[1] = !wl[0];
    wl[3] = !wl[2];
    if (wl[2]) ppu.wr_sr = 0;
    if (wl[2] && !wl[0]) {
        ppu.db_par = 1;
        ppu.wr = !ppu.pal_enable;
        store_write_data();
    } else {
        ppu.db_par = 0;
        ppu.wr = 0;
    }
    if (ppu_pipe_at_rest()) ppu_sm_rest = 1;
}

// State hash and dump over a copy whose shifter words are in plain form.
namespace {
u16 gather_bits(u32 word, unsigned first) {
    u16 out = 0;
    for (unsigned j = 0; j < 16; ++j) out = static_cast<u16>(out | (((word >> (2 * j + first)) & 1u) << j));
    return out;
}

void plain_copy(ppu_state *copy) {
    std::memcpy(copy, &ppu, sizeof ppu);
    u16 plain[4] = {gather_bits(ppu.bg_shift, 0), gather_bits(ppu.bg_shift, 1), gather_bits(ppu.attr_shift, 0),
                    gather_bits(ppu.attr_shift, 1)};
    std::memcpy(reinterpret_cast<u8 *>(copy) + 172, plain, sizeof plain);
}
}  // namespace

u64 ppu_state_hash(u64 seed) {
    if (!hw_isolated.active) ppu_native_observe();
    static ppu_state copy;
    plain_copy(&copy);
    const u8 *bytes = reinterpret_cast<const u8 *>(&copy);
    u64 h = 0;
    for (const ppu_field &f : ppu_fields)
        for (u64 i = 0; i < f.size; ++i) h = h * 131 + bytes[f.offset + i];
    return seed ^ (h + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

void ppu_state_dump(FILE *out) {
    ppu_native_observe();
    static ppu_state copy;
    plain_copy(&copy);
    const u8 *bytes = reinterpret_cast<const u8 *>(&copy);
    for (const ppu_field &f : ppu_fields) {
        std::fprintf(out, "ppu.%s", f.name);
        for (u64 i = 0; i < f.size; ++i) std::fprintf(out, "%s%02X", i % 32 == 0 ? " " : "", bytes[f.offset + i]);
        std::fputc('\n', out);
    }
}

void cyc_mod_set_ppu_write_hook(ppu_content_write_fn fn) { content_write_hook = fn; }

const char *cyc_ppu_implementation() { return "NATIVE"; }
const char *reference_cyc_ppu_implementation() { return "HLE"; }

u32 cyc_picture_unobserved(u32 mask, int set) {
    u32 old = picture_unobserved;
    if (set)
        picture_unobserved |= mask;
    else
        picture_unobserved &= ~mask;
    return old;
}

const u8 *cyc_frame_lines() { return hw_frame_lines; }
const u8 *cyc_frame_bg_opaque() { return hw_frame_bg; }

u32 ppu_oam_store_window() {
    unsigned line = ppu.scanline;
    unsigned end = hw_region.region ? 265 : 261;
    if (line < 240 || line >= end) return 0;
    u32 c = (end - line) * 341 - ppu.dot;
    u32 r = c / 3;
    if (c > 2) --r;
    return r;
}

void ppu_oam_store_begin() {
    oam_store_io.io_bus = ppu.io_bus;
    oam_store_io.clock = ppu.io_decay_clock;
    std::memcpy(oam_store_io.deadline, ppu.io_decay_deadline, sizeof oam_store_io.deadline);
    oam_store_io.next = ppu.next_decay;
}

void ppu_oam_store_commit(const u8 *data, u32 len, u32 first_span, u32 total_span) {
    ppu.io_bus = oam_store_io.io_bus;
    ppu.io_decay_clock = oam_store_io.clock;
    std::memcpy(ppu.io_decay_deadline, oam_store_io.deadline, sizeof oam_store_io.deadline);
    ppu.next_decay = oam_store_io.next;
    if (len == 0) return;
    io_bus_decay_span(first_span);
    for (u32 i = 0; i < len; ++i) {
        if (i) io_bus_decay_span(6);
        io_load(data[i]);
        ppu.oam[ppu.oam_addr] = (ppu.oam_addr & 3) == 2 ? (data[i] & 0xE3) : data[i];
        ++ppu.oam_addr;
    }
    u64 used = static_cast<u64>(first_span) + 6ull * (len - 1);
    if (total_span > used) io_bus_decay_span(total_span - used);
}

u8 *cyc_ppu_ciram(u64 *size) {
    if (size) *size = hw_cart.info.four_screen ? 4096 : 2048;
    return ppu.ciram;
}
