// Span renderer: activation by board, the dot-count time base, syncs with
// their delayed register effects, the service and observation entry points,
// the register interface and the deadline the clock services it at.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"
#include "nes/hw_ppu_internal.h"
#include "nes/hw_ppu_native.h"
#include "nes/hw_profiler.h"

pn_record pn;
u64 pn_hr_syncs, pn_hr_spans, pn_hr_services, pn_hr_reads, pn_hr_writes, pn_hr_cart_syncs, pn_hr_lands,
    pn_hr_frames_drawn, pn_hr_frames_undrawn, pn_hr_lines_drawn, pn_hr_a12_offers, pn_hr_predictions,
    pn_hr_interval_cycles, pn_hr_oam_read_approx, pn_hr_pipe_approx, pn_hr_a12_prg_edges, pn_hr_switches,
    pn_hr_fallback_powerons;
u8 ppu_reference_only = 0;

namespace {

constexpr u8 mask_delay[4] = {2, 2, 3, 2};

// Dots begun before master time T.
inline u64 dots_before(u64 T) {
    return hw_region.region ? pn_dots_at(T, true, pn_nat().pal_phase) : pn_dots_at(T, false, hw.align);
}

// The master tick at which dot M must have been drawn.
inline u64 tick_of_dot(u64 m) {
    if (hw_region.region) return 5 * m + (5u - pn_nat().pal_phase) - 4;
    return 4 * m + (4u - hw.align) - 3;
}

// Master time of a register access (inside the CPU cycle) and between
// accesses.
inline u64 access_time() { return (hw.cycles + 1) * hw_ticks_per_cycle() + hw.tick; }
inline u64 now_time() { return hw.cycles * hw_ticks_per_cycle() + hw.tick; }

inline bool isolated() { return hw_isolated.active != 0; }

inline void sync_to_time(u64 T) {
    if (!isolated()) pn_sync(dots_before(T));
}

// Open-bus decay in dot-count time, applied lazily.
void decay_now() {
    if (!ppu.io_bus) return;
    const u64 now = pn_nat().dots;
    for (unsigned i = 0; i < 8; ++i)
        if ((ppu.io_bus >> i & 1) && ppu.io_decay_deadline[i] <= now) ppu.io_bus &= static_cast<u8>(~(1u << i));
}

// The bus bits in mask driven to value on dot count `dots`.
void io_set_at(u8 value, u8 mask, u64 dots) {
    const u64 d = dots + PPU_DECAY_DOTS;
    for (unsigned i = 0; i < 8; ++i)
        if (mask >> i & 1) ppu.io_decay_deadline[i] = d;
    ppu.io_bus = value;
}

void io_set(u8 value, u8 mask) { io_set_at(value, mask, pn_nat().dots); }

void apply_landing(unsigned k, u16 value) {
    pn_nat_block &n = pn_nat();
    switch (k) {
    case 0: {
        const bool was = ppu_rendering();
        ppu.show_bg8 = (value >> 1) & 1;
        ppu.show_spr8 = (value >> 2) & 1;
        ppu.show_bg = (value >> 3) & 1;
        ppu.show_spr = (value >> 4) & 1;
        ppu.instant_bg = ppu.show_bg;
        ppu.instant_spr = ppu.show_spr;
        const bool on = ppu_rendering();
        if (was != on) pn_carry_switch(on);
        break;
    }
    case 1:
        ppu.emphasis = static_cast<u8>((value >> 5) & 7);
        ppu.greyscale = value & 1;
        break;
    case 2: {
        const u8 b = static_cast<u8>(value);
        if (!n.land_latch) {
            ppu.fine_x = b & 7;
            ppu.t = static_cast<u16>((ppu.t & 0x7FE0) | (b >> 3));
        } else {
            ppu.t = static_cast<u16>((ppu.t & 0x0C1F) | ((b & 7) << 12) | ((b >> 3) << 5));
        }
        break;
    }
    case 3:
        n.v_before = ppu.v;
        ppu.v = value;
        ppu.vbus = value & 0x3FFF;
        n.v_landed_at = n.dots;
        // Outside rendering the new address is on the PPU bus at once.
        if (ppu_eval_on()) pn_data_bus_level(static_cast<u8>((value >> 12) & 1));
        break;
    default: {
        const bool was = ppu_eval_on();
        ppu.eval_bg = (value >> 3) & 1;
        ppu.eval_spr = (value >> 4) & 1;
        if (was != ppu_eval_on()) pn.prediction_valid = 0;
        break;
    }
    }
}

u8 pattern_byte(u16 a) {
    const u8 v = ppu_pattern_read(a);
    if (hw_cart.pattern_pending) hw_cart_ppu_rd(0);
    return v;
}

// The byte a $2007 read buffers from address a.
u8 buffer_fill(u16 a) {
    a &= 0x3FFF;
    if (a >= 0x2000) return pn_nt_byte(static_cast<u16>(a & 0x2FFF));
    return pattern_byte(a);
}

void store_at_v(u8 value) {
    const u16 a = ppu.v & 0x3FFF;
    if (a >= 0x3F00)
        ppu.palette[ppu_palette_slot(a)] = value & 0x3F;
    else if (a >= 0x2000)
        ppu_nt_write(a, value);
    else
        ppu_pattern_write(a, value);
}

// A $2007 access while the fetches run is counted as approximate: the
// hardware's access meets the fetch on the PPU bus (the read buffer takes
// the fetched byte, the address latch can steer the fetch); here it does not.
void count_data_access_in_rendering() {
    const unsigned L = ppu.scanline;
    if (ppu_eval_on() && (L < 240 || L == ppu_prerender_line())) ++pn_hr_pipe_approx;
}

// A $2007 write reaches memory a few dots after the CPU cycle: the store,
// then one dot later the step of v. data_at holds the store's dot count.
u64 data_at(const pn_nat_block &n) {
    u64 d = 0;
    for (unsigned i = 0; i < 7; ++i) d |= static_cast<u64>(n.data_at[i]) << (8 * i);
    return n.data_pending == 2 ? d + 1 : d;
}

void set_data_at(pn_nat_block &n, u64 d) {
    for (unsigned i = 0; i < 7; ++i) n.data_at[i] = static_cast<u8>(d >> (8 * i));
}

// Whether the dots from the present up to `target` lie on one idle NTSC
// vertical-blank line past its first two dots, with no register landing or
// data access due among them and no Zapper watching: advancing over them
// would change nothing but the position (and no A12 level), so a sprite
// memory write there may leave the picture to catch up at the next sync,
// which every observer of the picture's state makes first.
bool idle_blank_until(u64 target) {
    const pn_nat_block &n = pn_nat();
    if (hw_region.region || n.extra_lines || hw_zapper.port || n.dots < n.frame_base) return false;
    for (u64 l : n.land_at)
        if (l <= target) return false;
    if (n.data_pending && data_at(n) <= target) return false;
    const u64 rel = n.dots - n.frame_base, t = rel / 341;
    if (t < 241 || t >= 261 || rel % 341 < 2 || target - n.frame_base >= (t + 1) * 341) return false;
    return !hw_cart.watches_ppu || ppu_eval_on() || ((ppu.v >> 12) & 1u) == n.a12_level;
}

// The next stage of the write in flight.
void data_land(pn_nat_block &n) {
    ++pn_hr_lands;
    if (n.data_pending == 1) {
        const u16 saved = ppu.v;
        ppu.v = n.data_addr;
        store_at_v(ppu.write_data);
        ppu.v = saved;
        n.data_pending = 2;
    } else {
        n.data_pending = 0;
        set_data_at(n, 0);
        pn_data_increment();
        pn_data_bus(n.data_addr);
        n.data_addr = 0;
    }
    ppu_native_deadline = 0;
}

bool prediction_board(u16 m) { return m == 4 || m == 48 || m == 118 || m == 119 || m == 64 || m == 158; }

// ---------------------------------------------------------------- $2007 reads
//
// A $2007 read sets the access pipeline's read strobe; the pipeline (the
// reference's latches, stepped on its dot and half-dot ticks) then puts v on
// the bus and, a few dots after the read, reloads the buffer from there and
// steps v. An isolated read's effects land at once here, which no access can
// tell apart; reads a CPU cycle or two apart can: the later one returns the
// buffer not yet reloaded, and its strobe may merge with the first access,
// be dropped, or start an access of its own. Such reads are replayed through
// the same latches from the state before the first of them.

struct data_fetch {
    u64 tick;   // the dot tick of the reload (v steps at the half-dot after)
    u8 index;   // address v0 + index x step
};

// A dot step of the pipeline runs at master tick X.
inline bool dot_tick(u64 X) { return X >= 1 && dots_before(X + 1) != dots_before(X); }

// Runs the read latches from rest through the strobes of the chain, the
// dot steps where is_dot(X) says; fills `out` with the reloads in order and
// returns their count; *rest receives the tick from which the latches rest.
// The reload reads the bus address: v as it stands on that dot while
// rendering is off (the bus follows v every dot), else v as the address
// latch took it.
template <class DotTick>
unsigned run_read_latches(const u64 *strobes, unsigned reads, bool bus_follows_v, DotTick is_dot, data_fetch *out,
                          u64 *rest) {
    u8 rl[5] = {0, 1, 0, 1, 0};
    u8 strobe = 0, reload = 0, ale = 0;
    u8 steps = 0, bus_index = 0;
    unsigned next = 0, count = 0;
    const u64 end = strobes[0] + 400;
    u64 X = strobes[0];
    for (; X < end; ++X) {
        while (next < reads && strobes[next] <= X) {
            strobe = 1;
            ++next;
        }
        if (is_dot(X)) {
            rl[0] = strobe;
            rl[2] = !rl[1];
            rl[4] = !rl[3];
            reload = rl[1] && !rl[3];
            ale = rl[3] && !rl[1];
            if (ale || bus_follows_v) bus_index = steps;
            if (reload && count < 16) out[count++] = {X, bus_index};
        } else if (X >= 2 && is_dot(X - 2)) {
            if (reload) ++steps;
            rl[1] = !rl[0];
            rl[3] = !rl[2];
            if (rl[2]) strobe = 0;
            if (next == reads && !strobe && !reload && !ale && !rl[0] && rl[1] && !rl[2] && rl[3] && !rl[4])
                break;
        }
    }
    *rest = X + 1;
    return count;
}

// The chain's reads through the latches on this machine's dots.
unsigned replay_data_reads(data_fetch *out, u64 *rest) {
    const auto &c = pn.data_reads;
    return run_read_latches(c.strobe, c.reads, !ppu_rendering(), dot_tick, out, rest);
}

// Dot steps come every 4 master ticks (5 on PAL) from the first dot on, so
// from a strobe at S >= LONE_FROM the latches of a lone read see the same
// steps relative to S as from any other S of the same phase j (the first
// tick at or after S that steps a dot is S + j). They rest at S plus
// lone_rest_offset(pal, j), the latches run once per phase on dots at
// S + j + k x period. Earlier strobes are run tick by tick.
constexpr u64 LONE_FROM = 16;

u64 lone_rest_offset(unsigned pal, unsigned j) {
    static const auto table = [] {
        struct {
            u64 at[2][5];
        } t{};
        for (unsigned r = 0; r < 2; ++r) {
            const u64 period = r ? 5 : 4;
            for (unsigned k = 0; k < period; ++k) {
                const u64 S = 64, first = S + k;
                const auto is_dot = [&](u64 X) { return (X + 2 * period - first) % period == 0; };
                data_fetch f[16];
                u64 rest = 0;
                run_read_latches(&S, 1, true, is_dot, f, &rest);
                t.at[r][k] = rest - S;
            }
        }
        return t;
    }();
    return table.at[pal][j];
}

}  // namespace

u64 pn_data_read_rest(u64 strobe) {
    const unsigned period = hw_region.region ? 5 : 4;
    unsigned j = 0;
    while (j < period && !dot_tick(strobe + j)) ++j;
    if (strobe >= LONE_FROM && j < period) return strobe + lone_rest_offset(hw_region.region ? 1 : 0, j);
    return pn_data_read_rest_replayed(strobe);
}

u64 pn_data_read_rest_replayed(u64 strobe) {
    data_fetch f[16];
    u64 rest = 0;
    run_read_latches(&strobe, 1, !ppu_rendering(), dot_tick, f, &rest);
    return rest;
}

namespace {

// The byte at index k of the chain, fetched once.
u8 chain_byte(unsigned k) {
    auto &c = pn.data_reads;
    if (!(c.fetched >> k & 1)) {
        const u16 a = static_cast<u16>((c.v0 + k * c.step) & 0x3FFF);
        c.value[k] = buffer_fill(a);
        c.fetched = static_cast<u16>(c.fetched | 1u << k);
    }
    return c.value[k];
}

// A $2007 read at access time T inside the chain: what it returns is the
// buffer after the reloads before T; buffer and v become what the chain
// leaves once its latches rest.
u8 data_read_in_chain(u64 T) {
    auto &c = pn.data_reads;
    const u64 k = hw_region.region ? 9 : 7;
    c.strobe[c.reads++] = T + k;
    data_fetch f[16];
    const unsigned nf = replay_data_reads(f, &c.rest);
    unsigned done = 0, stepped = 0;
    while (done < nf && f[done].tick < T) ++done;
    while (stepped < nf && f[stepped].tick + 2 < T) ++stepped;
    const u16 a = static_cast<u16>((c.v0 + stepped * c.step) & 0x3FFF);
    u8 result;
    if (a >= 0x3F00)
        result = static_cast<u8>((ppu.io_bus & 0xC0) |
                                 (ppu.palette[ppu_palette_slot(a)] & (ppu.greyscale ? 0x30 : 0x3F)));
    else
        result = done ? chain_byte(f[done - 1].index) : c.buffer0;
    ppu.read_buffer = nf ? chain_byte(f[nf - 1].index) : c.buffer0;
    io_set(result, 0xFF);
    hw_clock_run_ticks(7);
    sync_to_time(T + k);
    ppu.v = static_cast<u16>((c.v0 + nf * c.step) & 0x7FFF);
    if (nf) pn_data_bus(static_cast<u16>((c.v0 + f[nf - 1].index * c.step) & 0x3FFF));
    return result;
}

}  // namespace

u64 pn_dot_cycle(u64 m) {
    if (hw_region.region) return (5 * (m - 1) + 5u - pn_nat().pal_phase) / 16;
    return (4 * (m - 1) + 4u - hw.align) / 12;
}

void pn_classify() {
    const u16 b = hw_cart.mapper;
    if (b == 5)
        pn.no_nt_hook = 0;
    else if (b < 19 || b > 68)
        pn.no_nt_hook = 1;
    else
        pn.no_nt_hook = (0xFFFDFFFFFFFFFF5Eull >> (b - 19)) & 1;
    pn.latch_board = b == 9 || b == 10;
    pn.direct_chr = !(b == 5 || b == 9 || b == 10 || b == 93 || b == 185);
    pn.prediction_valid = 0;
    pn.sprite_line_valid = 0;
    pn.table_valid = 0;
    pn.eval_exact = 0;
}

void pn_sync(u64 target) {
    pn_nat_block &n = pn_nat();
    ++pn_hr_syncs;
    pn.zapper_offset = hw_zapper.dots - n.dots;
    for (;;) {
        unsigned best = 5;
        for (unsigned k = 0; k < 4; ++k)
            if (n.land_at[k] != PN_NONE && (best == 5 || n.land_at[k] < n.land_at[best])) best = k;
        if (n.land_at[4] != PN_NONE && (best == 5 || n.land_at[4] < n.land_at[best])) best = 4;
        if (n.data_pending) {
            const u64 d = data_at(n);
            if (d <= target && (best == 5 || d < n.land_at[best])) {
                pn_advance(d);
                data_land(n);
                continue;
            }
        }
        if (best == 5 || n.land_at[best] > target) break;
        pn_advance(n.land_at[best]);
        ++pn_hr_lands;
        n.land_at[best] = PN_NONE;
        apply_landing(best, n.land_value[best]);
        ppu_native_deadline = 0;
    }
    pn_advance(target);
}

// ---------------------------------------------------------------- activation

void pn_power_on() {
    pn_nat_block &n = pn_nat();
    std::memset(&pn, 0, sizeof pn);
    ppu_native_irq_found = 0;
    for (u64 &d : ppu.io_decay_deadline) d = 0;
    const u16 b = hw_cart.mapper;
    const char *why = nullptr;
    if (b == 5) why = "mmc5_ppu_reads";
    else if (b == 96) why = "nametable_fetch_latch";
    else if (b == 153 || b == 157) why = "ppu_address_prg_lines";
    // Developer switch for differential runs of whole programs.
    static const bool env_reference = [] {
        const char *e = std::getenv("CYC_PPU_REFERENCE");
        return e && *e && *e != '0';
    }();
    if (why || ppu_reference_only || env_reference) {
        n.requested = n.active = 0;
        ppu_native_on = 0;
        ppu_native_deadline = PN_NONE;
        if (why) {
            pn.fallback = why;
            ++pn_hr_fallback_powerons;
            std::fprintf(stderr,
                         "[ppu native] mapper %u: reference picture for this cartridge (%s); counted on "
                         "HR_ppu_native\n",
                         static_cast<unsigned>(b), why);
        }
        return;
    }
    ppu_native_on = 1;
    n.requested = n.active = 1;
    pn_classify();
    pn_raster().drawing = (cyc_picture_unobserved(0, 1) == 0 || hw_zapper.port) ? 1 : 0;
    pn_refresh_deadline();
}

void pn_state_reloaded() {
    pn_nat_block &n = pn_nat();
    pn.data_reads.reads = 0;
    ppu_native_on = n.active;
    pn_classify();
    if (pn_raster().drawn_to != n.dots) pn_raster().drawing = 0;
    ppu_native_deadline = ppu_native_on ? 0 : PN_NONE;
}

// The reference reached line 241 dot 1 with the span renderer requested; c is
// the dot count of that dot.
void pn_switch_on(u64 c) {
    pn_nat_block &n = pn_nat();
    pn.data_reads.reads = 0;
    for (u64 &l : n.land_at) l = PN_NONE;
    n.data_pending = 0;
    set_data_at(n, 0);
    n.data_addr = 0;
    n.line_sprites = n.next_sprites = 0;
    n.line_has_s0 = n.next_has_s0 = 0;
    n.extra_lines = hw_extra_timing.scanlines;
    n.frame_base = c - static_cast<u64>(n.extra_lines) * 341 - 82182;
    n.vblank_done = 1;
    n.vblank_suppressed = 0;
    n.s0hit_at = ppu.s0hit ? 0 : PN_NONE;
    n.overflow_at = ppu.overflow ? 0 : PN_NONE;
    n.a12_level = hw_cart.a12;
    for (u64 &d : ppu.io_decay_deadline)
        if (d > ppu.io_decay_clock) d += c + 1 - ppu.io_decay_clock;
    pn_raster().drawing = 0;
    ppu_native_on = 1;
    n.active = 1;
    pn_classify();
    ++pn_hr_switches;
    ppu_native_deadline = 0;
}

// ---------------------------------------------------------------- clock side

void ppu_native_service(u64 tick) {
    ++pn_hr_services;
    if (!ppu_native_on) {
        ppu_native_deadline = PN_NONE;
        return;
    }
    if (!isolated()) pn_sync(dots_before(tick));
    if (ppu_native_on)
        pn_refresh_deadline();
    else
        ppu_native_deadline = PN_NONE;
}

void ppu_native_observe() {
    if (!ppu_native_on || isolated()) return;
    pn_sync(dots_before(now_time()));
}

void ppu_native_sync_to_tick(u64 tick) {
    if (!ppu_native_on || isolated()) return;
    pn_sync(dots_before(tick));
}

void ppu_native_cart_write(u16 address, int phase) {
    if (!ppu_native_on) return;
    const u16 b = hw_cart.mapper;
    bool concerned = (address >= 0x4020 && address <= 0x5FFF) || address >= 0x8000;
    if (address >= 0x6000 && address <= 0x7FFF)
        concerned = b == 34 || b == 86 || b == 87 || b == 101 || b == 140 || b == 184;
    if (!concerned) return;
    if (phase == 0) {
        ++pn_hr_cart_syncs;
        sync_to_time(access_time());
        return;
    }
    if (((b == 4 || b == 48 || b == 118 || b == 119) && address >= 0xC000) || b == 64 || b == 158) {
        pn.prediction_valid = 0;
        ppu_native_deadline = 0;
    }
}

// ---------------------------------------------------------------- registers

void pn_data_increment() {
    const unsigned L = ppu.scanline;
    if (ppu_eval_on() && (L < 240 || L == ppu_prerender_line())) {
        ppu_increment_x();
        const u8 c = ppu.copy_v;
        ppu.copy_v = 0;
        ppu_increment_y();
        ppu.copy_v = c;
    } else {
        ppu.v = static_cast<u16>((ppu.v + (ppu.inc32 ? 32 : 1)) & 0x7FFF);
    }
}

u8 pn_read(u16 address) {
    pn_nat_block &n = pn_nat();
    ++pn_hr_reads;
    const u64 T = access_time();
    sync_to_time(T);
    decay_now();
    u8 result;
    switch (address & 7) {
    case 2: {
        const u8 F = ppu.vblank;
        const u64 vdot = n.frame_base + static_cast<u64>(n.extra_lines) * 341 + 82182;
        if (!F && !n.vblank_done && dots_before(T) == vdot) n.vblank_suppressed = 1;
        ppu.vblank = 0;
        hw_clock_run_ticks(7);
        const u64 T2 = T + (hw_region.region ? 9 : 7);
        sync_to_time(T2);
        const u8 hit = n.s0hit_at < dots_before(T2 - 2) ? 1 : 0;
        const u8 over = n.overflow_at < dots_before(T2) ? 1 : 0;
        result = static_cast<u8>(F << 7 | hit << 6 | over << 5 | (ppu.io_bus & 0x1F));
        ppu.addr_latch = 0;
        io_set(result, 0xE0);
        break;
    }
    case 4: {
        hw_clock_run_ticks(7);
        sync_to_time(T + (hw_region.region ? 9 : 7));
        const unsigned L = ppu.scanline, d = ppu.dot;
        if ((ppu_rendering() && L < 240) || ppu_pal_forced_line(L)) {
            ++pn_hr_oam_read_approx;
            if (d >= 1 && d <= 64)
                result = 0xFF;
            else if (d == 0 || d <= 256)
                result = ppu.oam[ppu.oam_addr];
            else if (d <= 320)
                result = ppu.oam2[(4 * ((d - 257) >> 3) + (((d - 1) & 4) ? 3 : ((d - 257) & 7))) & 31];
            else
                result = ppu.oam2[0];
        } else {
            result = ppu.oam[ppu.oam_addr];
        }
        io_set(result, 0xFF);
        break;
    }
    case 7: {
        while (pn_nat().data_pending) data_land(pn_nat());
        hw_cart_ppu_data_read();
        count_data_access_in_rendering();
        const unsigned L = ppu.scanline;
        const bool plain_step = !(ppu_eval_on() && (L < 240 || L == ppu_prerender_line()));
        auto &c = pn.data_reads;
        if (!plain_step || isolated()) {
            c.reads = 0;
        } else if (c.reads && T < c.rest && c.reads < 16) {
            result = data_read_in_chain(T);
            break;
        } else {
            c.reads = 0;
            c.buffer0 = ppu.read_buffer;
            c.v0 = ppu.v;
            c.step = ppu.inc32 ? 32 : 1;
            c.fetched = 0;
            c.strobe[c.reads++] = T + (hw_region.region ? 9 : 7);
            c.rest = pn_data_read_rest(c.strobe[0]);
        }
        const u16 a = ppu.v & 0x3FFF;
        if (a >= 0x3F00) {
            result = static_cast<u8>((ppu.io_bus & 0xC0) |
                                     (ppu.palette[ppu_palette_slot(a)] & (ppu.greyscale ? 0x30 : 0x3F)));
            ppu.read_buffer = buffer_fill(a);
        } else {
            result = ppu.read_buffer;
            ppu.read_buffer = buffer_fill(a);
        }
        if (c.reads) {
            c.value[0] = ppu.read_buffer;
            c.fetched = 1;
        }
        io_set(result, 0xFF);
        hw_clock_run_ticks(7);
        sync_to_time(T + (hw_region.region ? 9 : 7));
        pn_data_increment();
        pn_data_bus(a);
        break;
    }
    default:
        result = ppu.io_bus;
        break;
    }
    return result;
}

void pn_write(u16 address, u8 value) {
    pn_nat_block &n = pn_nat();
    ++pn_hr_writes;
    pn.data_reads.reads = 0;  // a chain of reads goes on only through reads
    const u64 t0 = access_time();
    const u8 old_bus = hw.data_bus;
    const unsigned reg = address & 7;
    const bool pal = hw_region.region != 0;
    if (reg == 0 && !isolated()) {
        pn_sync(dots_before(t0 - (pal ? 5 : 4)));
        ppu.t = static_cast<u16>((ppu.t & ~0x0C00u) | ((old_bus & 3u) << 10));
        pn_sync(dots_before(t0 - (pal ? 3 : 2)));
        ppu.t = static_cast<u16>((ppu.t & ~0x0C00u) | ((value & 3u) << 10));
    }
    // A sprite memory write on an idle blank line does not wait for the picture.
    const u64 at = dots_before(t0);
    const bool deferred = reg == 4 && !isolated() && idle_blank_until(at);
    if (!deferred && !isolated()) pn_sync(at);
    const u64 N = n.dots;
    io_set_at(value, 0xFF, deferred ? at : N);
    // Whether the write leaves every deadline event where it was (then the
    // deadline need not be worked out again).
    bool events_hold = false;
    switch (reg) {
    case 0: {
        hw_clock_run_ticks(2);
        sync_to_time(access_time());
        n.bg_table_before = ppu.bg_table;
        n.ctrl_written_at = n.dots;
        const u8 old_bg = ppu.bg_table, old_spr = ppu.sprite_table, old16 = ppu.sprite16;
        ppu.nmi_enable = (value >> 7) & 1;
        ppu.inc32 = (value >> 2) & 1;
        ppu.sprite16 = (value >> 5) & 1;
        ppu.sprite_table = (value >> 3) & 1;
        ppu.bg_table = (value >> 4) & 1;
        ppu.t = static_cast<u16>((ppu.t & ~0x0C00u) | ((value & 3u) << 10));
        if (old_bg != ppu.bg_table || old_spr != ppu.sprite_table || old16 != ppu.sprite16) pn.prediction_valid = 0;
        break;
    }
    case 1: {
        // Emphasis red and green follow the write at once; on alignments 0
        // and 3 greyscale and blue briefly take the previous bus value.
        const unsigned al = hw.align & 3;
        if (al == 0 || al == 3) {
            ppu.greyscale = old_bus & 1;
            ppu.emphasis = static_cast<u8>((ppu.emphasis & 3) | ((old_bus >> 5) & 4));
        }
        ppu.emphasis = static_cast<u8>((ppu.emphasis & 4) | ((value >> 5) & 3));
        ppu.w2001_value = value;
        const u64 g = pal ? 2 : mask_delay[hw.align & 3];
        n.land_at[0] = N + g - 1;
        n.land_at[1] = N + 1;
        // On alignment 1 fetch and evaluation follow the enables within the
        // same dot.
        n.land_at[4] = (!pal && hw.align == 1) ? N + g - 1 : N + g;
        n.land_value[0] = n.land_value[1] = n.land_value[4] = value;
        break;
    }
    case 2:
        break;
    case 3:
        pn_eval_exact_catch_up();
        ppu.oam_addr = value;
        break;
    case 4: {
        pn_eval_exact_catch_up();
        const unsigned L = ppu.scanline;
        if ((ppu_eval_on() && (L < 240 || L == ppu_prerender_line())) || ppu_pal_forced_line(L)) {
            ppu.oam_addr = static_cast<u8>((ppu.oam_addr + 4) & 0xFC);
        } else {
            ppu.oam[ppu.oam_addr] = (ppu.oam_addr & 3) == 2 ? (value & 0xE3) : value;
            ++ppu.oam_addr;
            pn.table_valid = 0;
            // Sprite memory outside rendering moves no event, unless 8x16
            // sprites steer a board's scanline counter (a new IRQ prediction).
            if (ppu.sprite16) pn.prediction_valid = 0;
            events_hold = !ppu.sprite16;
        }
        break;
    }
    case 5: {
        const u64 g = (!pal && hw.align == 2) ? 2 : 1;
        n.land_at[2] = N + g - 1;
        n.land_value[2] = value;
        n.land_latch = ppu.addr_latch;
        ppu.addr_latch ^= 1;
        break;
    }
    case 6:
        if (!ppu.addr_latch) {
            ppu.t = static_cast<u16>((ppu.t & 0x00FF) | ((value << 8) & 0x3F00));
        } else {
            ppu.t = static_cast<u16>((ppu.t & 0x7F00) | value);
            ppu_call_content_hook(6, ppu.t & 0x3FFF, value);
            const u64 h = (!pal && hw.align == 2) ? 5 : 4;
            n.land_at[3] = N + h - 1;
            n.land_value[3] = ppu.t;
        }
        ppu.addr_latch ^= 1;
        break;
    default: {
        count_data_access_in_rendering();
        ppu_call_content_hook(7, ppu.v & 0x3FFF, value);
        ppu.write_data = value;
        hw_clock_run_ticks(7);
        sync_to_time(t0 + (pal ? 9 : 7));
        // A write still in flight from the cycle before completes first.
        while (n.data_pending) data_land(n);
        n.data_addr = ppu.v & 0x3FFF;
        n.data_pending = 1;
        set_data_at(n, n.dots + 3);
        // An isolated run does not sync: the write completes at once there.
        if (isolated())
            while (n.data_pending) data_land(n);
        break;
    }
    }
    if (!events_hold) ppu_native_deadline = 0;
}

// ---------------------------------------------------------------- deadline

bool pn_predicts() {
    const u16 b = hw_cart.mapper;
    if (!prediction_board(b) || !hw_cart.watches_ppu || !ppu_eval_on()) return false;
    if (b == 64 || b == 158) return hw_cart.rambo.irq_mode != 1;
    return hw_cart.irq_enable != 0;
}

void pn_refresh_deadline() {
    pn_nat_block &n = pn_nat();
    if (!ppu_native_on) {
        ppu_native_deadline = PN_NONE;
        return;
    }
    const u64 p = n.dots;
    const unsigned lines = pn_lines();
    const u64 pal_extra = hw_region.region ? 50ull * 341 : 0;
    u64 best = PN_NONE;
    auto cand = [&](u64 m) {
        if (m >= p && m < best) best = m;
    };
    // Events of a frame with base B and E extra lines; line 0 begins at
    // B + first (1 after an odd-frame skip).
    auto frame_events = [&](u64 B, u64 E, u64 first) {
        cand(B + (241 + E) * 341 + 1);
        cand(B + (261 + E) * 341 + 1 + pal_extra);
        if (E) {
            cand(B + 241 * 341);
            cand(B + (241 + E) * 341);
        }
        const i32 obs = hw_observe_line;
        if (obs >= 0 && static_cast<unsigned>(obs) < lines) {
            const u64 line = static_cast<u64>(obs);
            if (line == 0)
                cand(B + first);
            else
                cand(B + (line <= 240 ? line : E + line) * 341);
        }
    };
    // The current frame, with the crossing into the next applied when the
    // present has reached it.
    u64 B = n.frame_base;
    u64 E = n.extra_lines;
    u64 first = ppu.skipped_dot;
    bool crossed = false;
    if (p >= B + (lines + E) * 341) {
        const bool skip = !hw_region.region && ppu.odd_frame == 0 && ppu_eval_on();
        B += (lines + E) * 341 - (skip ? 1 : 0);
        first = skip ? 1 : 0;
        crossed = true;
    }
    const u64 S = hw_extra_timing.scanlines;
    // The next frame is taken with its base one dot early, as after a skip,
    // so that none of its events is late.
    auto with_next = [&](u64 ce) {
        frame_events(B, ce, first);
        const u64 nb = B + (lines + ce) * 341 - 1;
        frame_events(nb, S, 1);
        if (S) frame_events(nb, 0, 1);
    };
    if (!crossed && p - B >= 241ull * 341) {
        with_next(E);
    } else {
        with_next(S);
        if (S) with_next(0);
    }
    for (u64 l : n.land_at) cand(l);
    if (n.data_pending) cand(data_at(n));
    if (pn_predicts()) {
        if (!pn.prediction_valid || p > pn.predicted_irq || p > pn.horizon) {
            pn.predicted_irq = pn_predict_irq();
            pn.prediction_valid = 1;
            ++pn_hr_predictions;
        }
        cand(pn.predicted_irq);
        cand(pn.horizon);
    }
    ppu_native_deadline = best == PN_NONE ? PN_NONE : tick_of_dot(best);
}

u32 pn_interval_limit() {
    if (ppu_native_deadline == 0) pn_refresh_deadline();
    const u64 tpc = hw_ticks_per_cycle();
    const u64 c = hw.cycles;
    const u64 dl = ppu_native_deadline;
    if (dl < tpc * c + tpc + 2) return 0;
    const u64 n = (dl - tpc * c - 2) / tpc;
    return n > 0xFFFF ? 0xFFFFu : static_cast<u32>(n);
}

int pn_hr_reason() {
    if (ppu_native_irq_found && pn.prediction_valid && pn_predicts() &&
        ppu_native_deadline == tick_of_dot(pn.predicted_irq))
        return 4;
    if (ppu_native_deadline == 0) pn_refresh_deadline();
    const u64 tpc = hw_ticks_per_cycle();
    return ppu_native_deadline >= tpc * hw.cycles + tpc + 2 ? 6 : 3;
}

void pn_hr_print() {
    auto u = [](u64 v) { return static_cast<unsigned long long>(v); };
    hr_print(
        "HR_ppu_native on=%d fallback=%s fallback_powerons=%llu syncs=%llu spans=%llu services=%llu reads=%llu "
        "writes=%llu cart_syncs=%llu lands=%llu frames_drawn=%llu frames_undrawn=%llu lines_drawn=%llu "
        "a12_offers=%llu irq_predictions=%llu interval_cycles=%llu oam_read_approx=%llu "
        "hdpack_frames_unserved=%llu pipe_approx=%llu a12_prg_edges=%llu hdpack_switches=%llu\n",
        ppu_native_on ? 1 : 0, pn.fallback ? pn.fallback : "none", u(pn_hr_fallback_powerons), u(pn_hr_syncs),
        u(pn_hr_spans), u(pn_hr_services), u(pn_hr_reads), u(pn_hr_writes), u(pn_hr_cart_syncs), u(pn_hr_lands),
        u(pn_hr_frames_drawn), u(pn_hr_frames_undrawn), u(pn_hr_lines_drawn), u(pn_hr_a12_offers),
        u(pn_hr_predictions), u(pn_hr_interval_cycles), u(pn_hr_oam_read_approx), 0ull, u(pn_hr_pipe_approx),
        u(pn_hr_a12_prg_edges), u(pn_hr_switches));
}

// ---------------------------------------------------------------- range check

namespace {

struct ppu_bound {
    const char *name;
    u64 value;
    u64 max;
};

bool out_of_range(char *field, size_t size, const char *name, int index = -1) {
    if (field && size) {
        if (index < 0)
            std::snprintf(field, size, "%s", name);
        else
            std::snprintf(field, size, "%s[%d]", name, index);
    }
    return false;
}

template <size_t N>
const char *first_above(const ppu_bound (&bounds)[N]) {
    for (const ppu_bound &b : bounds)
        if (b.value > b.max) return b.name;
    return nullptr;
}

// The fields the picture unit itself keeps in range, in either implementation.
bool record_in_range(const ppu_state &p, bool pal, char *field, size_t size) {
    const ppu_bound bounds[] = {
        {"scanline", p.scanline, pal ? 311u : 261u},
        {"dot", p.dot, 340},
        {"odd_frame", p.odd_frame, 1},
        {"skipped_dot", p.skipped_dot, 1},
        {"nmi_enable", p.nmi_enable, 1},
        {"inc32", p.inc32, 1},
        {"sprite16", p.sprite16, 1},
        {"sprite_table", p.sprite_table, 1},
        {"bg_table", p.bg_table, 1},
        {"greyscale", p.greyscale, 1},
        {"emphasis", p.emphasis, 7},
        {"show_bg8", p.show_bg8, 1},
        {"show_spr8", p.show_spr8, 1},
        {"show_bg", p.show_bg, 1},
        {"show_spr", p.show_spr, 1},
        {"eval_bg", p.eval_bg, 1},
        {"eval_spr", p.eval_spr, 1},
        {"instant_bg", p.instant_bg, 1},
        {"instant_spr", p.instant_spr, 1},
        {"render_count", p.render_count, 5},
        {"w2001_delay", p.w2001_delay, 3},
        {"w2001_emph_delay", p.w2001_emph_delay, 2},
        {"w2001_oam_delay", p.w2001_oam_delay, 3},
        {"w2001_was_rendering", p.w2001_was_rendering, 1},
        {"w2005_delay", p.w2005_delay, 2},
        {"w2006_delay", p.w2006_delay, 5},
        {"copy_v", p.copy_v, 1},
        {"w2006_value", p.w2006_value, 0x7FFF},
        {"w2006_old_v", p.w2006_old_v, 0x7FFF},
        {"v", p.v, 0x7FFF},
        {"t", p.t, 0x7FFF},
        {"fine_x", p.fine_x, 7},
        {"addr_latch", p.addr_latch, 1},
        {"vblank", p.vblank, 1},
        {"s0hit", p.s0hit, 1},
        {"s0hit_late", p.s0hit_late, 1},
        {"s0hit_pending1", p.s0hit_pending1, 1},
        {"s0hit_pending2", p.s0hit_pending2, 1},
        {"can_s0hit", p.can_s0hit, 1},
        {"overflow", p.overflow, 1},
        {"overflow_late", p.overflow_late, 1},
        {"vset", p.vset, 1},
        {"vset_latch1", p.vset_latch1, 1},
        {"vset_latch2", p.vset_latch2, 1},
        {"vblank_pending", p.vblank_pending, 1},
        {"read2002", p.read2002, 1},
        {"vbus", p.vbus, 0x3FFF},
        {"ale", p.ale, 1},
        {"rd", p.rd, 1},
        {"wr", p.wr, 1},
        {"rd_sr", p.rd_sr, 1},
        {"wr_sr", p.wr_sr, 1},
        {"pd_rb", p.pd_rb, 1},
        {"rd_ale", p.rd_ale, 1},
        {"wr_ale", p.wr_ale, 1},
        {"db_par", p.db_par, 1},
        {"tstep_latch", p.tstep_latch, 1},
        {"blnk_latch", p.blnk_latch, 1},
        {"pal_enable", p.pal_enable, 1},
        {"par_chr", p.par_chr, 0x1FFF},
        {"commit", p.commit, 15},
        {"attribute", p.attribute, 3},
        {"attr_latch", p.attr_latch, 3},
        {"oam2_addr", p.oam2_addr, 31},
        {"oam2_full", p.oam2_full, 1},
        {"oam2_reset", p.oam2_reset, 3},
        {"eval_tick", p.eval_tick, 3},
        {"eval_wrapped", p.eval_wrapped, 1},
        {"eval_nine", p.eval_nine, 1},
        {"eval_odd_corrupt", p.eval_odd_corrupt, 1},
        {"next_has_s0", p.next_has_s0, 1},
        {"cur_has_s0", p.cur_has_s0, 1},
        {"oamc_disabled", p.oamc_disabled, 1},
        {"oamc_disabled_now", p.oamc_disabled_now, 1},
        {"oamc_pending", p.oamc_pending, 1},
        {"oamc_index", p.oamc_index, 31},
        {"oamc_reenabled", p.oamc_reenabled, 1},
        {"palc_disabled", p.palc_disabled, 1},
        {"palc_v_left", p.palc_v_left, 1},
    };
    if (const char *name = first_above(bounds)) return out_of_range(field, size, name);
    for (int i = 0; i < 5; ++i) {
        if (p.rl[i] > 1) return out_of_range(field, size, "rl", i);
        if (p.wl[i] > 1) return out_of_range(field, size, "wl", i);
    }
    for (int i = 0; i < 4; ++i)
        if (p.color[i] > 0x3F) return out_of_range(field, size, "color", i);
    for (int i = 0; i < 32; ++i)
        if (p.palette[i] > 0x3F) return out_of_range(field, size, "palette", i);
    return true;
}

// The span renderer's block: its dot count must be the bus's present and
// the current frame must contain it, else the renderer waits for a frame
// end that never comes.
bool nat_in_range(const ppu_state &p, const hw_state &bus, bool pal, char *field, size_t size) {
    const pn_nat_block &n = *reinterpret_cast<const pn_nat_block *>(p.nat);
    if (n.requested > 1) return out_of_range(field, size, "nat.requested");
    if (n.active > 1) return out_of_range(field, size, "nat.active");
    if (n.pal_phase > (pal ? 4 : 0)) return out_of_range(field, size, "nat.pal_phase");
    if (!n.active) return true;
    const u64 tpc = pal ? 16 : 12;
    const unsigned align = pal ? n.pal_phase : bus.align;
    if (bus.cycles > (PN_NONE - 2 * tpc) / tpc) return out_of_range(field, size, "nat.dots");
    const u64 from = pn_dots_at(bus.cycles * tpc + bus.tick, pal, align);
    const u64 to = pn_dots_at((bus.cycles + 1) * tpc + bus.tick, pal, align);
    if (n.dots < from || n.dots > to) return out_of_range(field, size, "nat.dots");
    const u64 flen = static_cast<u64>((pal ? 312u : 262u) + n.extra_lines) * 341;
    if (n.frame_base > n.dots || n.dots - n.frame_base > flen) return out_of_range(field, size, "nat.frame_base");
    const ppu_bound bounds[] = {
        {"nat.extra_lines", n.extra_lines, 262},
        {"nat.land_latch", n.land_latch, 1},
        {"nat.data_pending", n.data_pending, 2},
        {"nat.vblank_done", n.vblank_done, 1},
        {"nat.vblank_suppressed", n.vblank_suppressed, 1},
        {"nat.a12_level", n.a12_level, 1},
        {"nat.v_landed_at", n.v_landed_at, n.dots},
        {"nat.ctrl_written_at", n.ctrl_written_at, n.dots},
        {"nat.v_before", n.v_before, 0x7FFF},
        {"nat.bg_table_before", n.bg_table_before, 1},
        {"nat.line_sprites", n.line_sprites, 8},
        {"nat.next_sprites", n.next_sprites, 8},
        {"nat.line_has_s0", n.line_has_s0, 1},
        {"nat.next_has_s0", n.next_has_s0, 1},
        {"nat.line_s0_tile", n.line_s0_tile, 31},
        {"nat.next_s0_tile", n.next_s0_tile, 31},
    };
    if (const char *name = first_above(bounds)) return out_of_range(field, size, name);
    // Flags that are visible from a dot within this frame, or never.
    const u64 frame_end = n.frame_base + flen;
    if (n.s0hit_at != PN_NONE && n.s0hit_at > frame_end) return out_of_range(field, size, "nat.s0hit_at");
    if (n.overflow_at != PN_NONE && n.overflow_at > frame_end) return out_of_range(field, size, "nat.overflow_at");
    // Delayed register effects land a few dots after their write.
    for (int i = 0; i < 5; ++i)
        if (n.land_at[i] != PN_NONE && n.land_at[i] > n.dots + 16) return out_of_range(field, size, "nat.land_at", i);
    return true;
}

}  // namespace

bool ppu_state_in_range(const ppu_state &p, const hw_state &bus, bool pal, char *field, size_t size) {
    return record_in_range(p, pal, field, size) && nat_in_range(p, bus, pal, field, size);
}

bool ppu_raster_in_range(const u8 *raster, const ppu_state &p, char *field, size_t size) {
    pn_raster_block r;
    std::memcpy(&r, raster, sizeof r);
    const pn_nat_block &n = *reinterpret_cast<const pn_nat_block *>(p.nat);
    const ppu_bound bounds[] = {
        {"drawn_to", r.drawn_to, n.dots},
        {"drawing", r.drawing, 1},
        {"row", r.row, 1},
        {"last_attr", r.last_attr, 3},
        {"carry_shift", r.carry_shift, 16},
        {"carry_pending", r.carry_pending, 1},
        {"carry_active", r.carry_active, 1},
        {"valid[0]", r.valid[0], (1ull << 34) - 1},  // 34 tiles a row
        {"valid[1]", r.valid[1], (1ull << 34) - 1},
    };
    if (const char *name = first_above(bounds)) return out_of_range(field, size, name);
    for (int row = 0; row < 2; ++row)
        for (int k = 0; k < 34; ++k)
            if (r.tiles[row][k][2] > 3) {
                if (field && size) std::snprintf(field, size, "tiles[%d][%d].attribute", row, k);
                return false;
            }
    for (int i = 0; i < 16; ++i) {
        if (r.snapshot[i] > 15) return out_of_range(field, size, "snapshot", i);
        if (r.carry[i] > 15) return out_of_range(field, size, "carry", i);
    }
    return true;
}
