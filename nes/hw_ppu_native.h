// Span renderer internals: the layouts of its saved block inside the PPU
// record (`nat`) and of the raster cache, the rebuilt-after-load record `pn`,
// and the functions shared by its two modules.
#pragma once
#include <cstddef>

#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"
#include "nes/hw_ppu_internal.h"

// The last 200 bytes of the PPU record, little-endian like the rest.
struct __attribute__((may_alias)) pn_nat_block {
    u64 dots;             // next dot to run; dots begun since power-on
    u64 frame_base;       // dot count of the current frame's line 0 dot 0
    u64 s0hit_at;         // sprite-0 hit visible from here (all ones: none)
    u64 overflow_at;      // overflow flag visible from here
    u64 land_at[5];       // delayed register effects (all ones: none)
    u16 land_value[5];
    u8 land_latch;        // addr_latch at the $2005 write of landing 2
    u8 data_pending;      // $2007 write in flight: 1 store and step due, 2 step due
    u16 extra_lines;      // extra scanlines of the current frame
    u8 vblank_done;
    u8 vblank_suppressed;
    u8 a12_level;
    u8 data_at[7];        // u56 dot count of that store (the step follows a dot later)
    u64 v_landed_at;
    u64 ctrl_written_at;
    u16 v_before;
    u8 bg_table_before;
    u8 line_sprites;
    u8 next_sprites;
    u8 line_has_s0;
    u8 next_has_s0;
    u8 line_slots[32];    // attribute[8], X[8], low[8], high[8]
    u8 next_slots[32];
    u8 line_s0_tile;
    u8 next_s0_tile;
    u8 line_s0_bg[3];
    u8 next_s0_bg[3];
    u8 requested;
    u8 active;
    u8 pal_phase;
    u16 data_addr;        // address latched by that write
    u8 pad2[4];
};
static_assert(sizeof(pn_nat_block) == 200);
static_assert(offsetof(pn_nat_block, land_value) == 72);
static_assert(offsetof(pn_nat_block, land_latch) == 82);
static_assert(offsetof(pn_nat_block, extra_lines) == PPU_NAT_EXTRA_LINES);
static_assert(offsetof(pn_nat_block, a12_level) == 88);
static_assert(offsetof(pn_nat_block, data_pending) == 83);
static_assert(offsetof(pn_nat_block, data_at) == 89);
static_assert(offsetof(pn_nat_block, data_addr) == 194);
static_assert(offsetof(pn_nat_block, v_landed_at) == 96);
static_assert(offsetof(pn_nat_block, v_before) == 112);
static_assert(offsetof(pn_nat_block, line_sprites) == 115);
static_assert(offsetof(pn_nat_block, line_slots) == 119);
static_assert(offsetof(pn_nat_block, next_slots) == 151);
static_assert(offsetof(pn_nat_block, line_s0_tile) == 183);
static_assert(offsetof(pn_nat_block, line_s0_bg) == 185);
static_assert(offsetof(pn_nat_block, next_s0_bg) == 188);
static_assert(offsetof(pn_nat_block, requested) == PPU_NAT_REQUESTED);
static_assert(offsetof(pn_nat_block, active) == PPU_NAT_ACTIVE);
static_assert(offsetof(pn_nat_block, pal_phase) == PPU_NAT_PAL_PHASE);

// hw_ppu_raster ("PICR").
struct __attribute__((may_alias)) pn_raster_block {
    u64 drawn_to;
    u8 drawing;
    u8 row;  // tile row of the line being drawn (0 or 1)
    u8 nt_latch;
    u8 attr_latch;
    u8 lo_latch;
    u8 last_attr;
    u8 carry_shift;
    u8 carry_pending;
    u8 carry_active;
    u8 pad[7];
    u64 valid[2];
    u8 tiles[2][34][4];  // low, high, attribute bits, unused
    u8 snapshot[16];
    u8 carry[16];
};
static_assert(sizeof(pn_raster_block) == 344);
static_assert(offsetof(pn_raster_block, valid) == 24);
static_assert(offsetof(pn_raster_block, tiles) == 40);
static_assert(offsetof(pn_raster_block, snapshot) == 312);
static_assert(offsetof(pn_raster_block, carry) == 328);

inline pn_nat_block &pn_nat() { return *reinterpret_cast<pn_nat_block *>(ppu.nat); }
inline pn_raster_block &pn_raster() { return *reinterpret_cast<pn_raster_block *>(hw_ppu_raster); }

// Not saved; rebuilt after loads.
struct pn_record {
    u8 count[240];
    u8 index[240][8];
    u8 table_valid;
    u8 table_height;
    u8 sprite_line[256];
    u8 sprite_line_valid;
    // The current line's colours as computed, before greyscale and emphasis,
    // which apply when each pixel leaves the pipeline three dots later.
    u8 raw[256];
    u8 raw_bg[256];
    u8 no_nt_hook;
    u8 direct_chr;
    u8 latch_board;
    u8 prediction_valid;
    // The current line's sprite evaluation runs dot by dot (its OAM address
    // did not start at 0 or was moved during the evaluation).
    u8 eval_exact;
    u64 predicted_irq;
    u64 horizon;
    u64 zapper_offset;
    const char *fallback;
    // $2007 reads close enough together to meet in the access pipeline:
    // the strobe times (the master tick before which each read's strobe is
    // set), the buffer and v before the first, and the bytes fetched so far
    // from v0, v0 + step, ... (bit k of `fetched` marks index k).
    struct {
        u64 strobe[16];
        u64 rest;  // the pipeline rests from this tick on
        u8 reads;
        u8 buffer0;
        u16 v0;
        u16 step;
        u16 fetched;
        u8 value[16];
    } data_reads;
};
extern pn_record pn;

constexpr u64 PN_NONE = ~0ull;

// Profiler counters.
extern u64 pn_hr_syncs, pn_hr_spans, pn_hr_services, pn_hr_reads, pn_hr_writes, pn_hr_cart_syncs, pn_hr_lands,
    pn_hr_frames_drawn, pn_hr_frames_undrawn, pn_hr_lines_drawn, pn_hr_a12_offers, pn_hr_predictions,
    pn_hr_interval_cycles, pn_hr_oam_read_approx, pn_hr_pipe_approx, pn_hr_a12_prg_edges, pn_hr_switches,
    pn_hr_fallback_powerons;

// Lines per frame and the pre-render line for the region.
// Dots begun before master time T, with the CPU/PPU alignment (NTSC) or the
// PAL phase.
inline u64 pn_dots_at(u64 T, bool pal, unsigned align_or_phase) {
    const u64 d = pal ? 5u - align_or_phase : 4u - align_or_phase;
    const u64 per = pal ? 5 : 4;
    return T > d ? (T - d - 1) / per + 2 : 1;
}

inline unsigned pn_lines() { return hw_region.region ? 312u : 262u; }

// One cached edge list: the dots of a rendered line at which A12 changes
// (index: sprite-table mask | background table << 8 | line kind << 9).
struct pn_edges {
    u8 count;
    u8 valid;
    struct {
        u16 dot;
        u8 level;
        u8 pad;
    } e[46];
};
static_assert(sizeof(pn_edges) == 186);
extern pn_edges pn_edges_cache[1024];
const pn_edges *pn_line_edges(unsigned kind, unsigned table, unsigned mask);

// A nametable byte as a rendering fetch reads it (through the board's
// nametable hook where it has one).
inline u8 pn_nt_byte(u16 a) { return pn.no_nt_hook ? ppu.ciram[ppu_nt_index(a)] : ppu_nt_read(a, 1); }

void pn_sync(u64 target);
void pn_advance(u64 target);
void pn_refresh_deadline();
void pn_classify();
void pn_object_table();
// A12 after a $2007 access at address a (v already incremented).
void pn_data_bus(u16 a);
// Reports an A12 level put on the bus by the register side while rendering
// fetches are on, on lines 240 up to the pre-render line.
void pn_data_bus_level(u8 level);
// Captures or arms the background carry-over when landing 0 turns
// rendering off or on.
void pn_carry_switch(bool turning_on);
// The CPU cycle of dot count m.
u64 pn_dot_cycle(u64 m);
// The master tick from which the $2007 read latches rest after a lone read
// whose strobe is set before tick `strobe`: from a table by dot phase, and
// (what the table must match) with the latches run tick by tick.
u64 pn_data_read_rest(u64 strobe);
u64 pn_data_read_rest_replayed(u64 strobe);
// Walks the A12 edges from the present to find the dot at which the board's
// scanline counter reaches zero; PN_NONE when none within the horizon.
u64 pn_predict_irq();
// Whether the IRQ prediction applies to this board at all.
bool pn_predicts();
// Switches the current line's sprite evaluation to dot-by-dot before a
// register write moves the OAM address during it.
void pn_eval_exact_catch_up();
// Data increment of v after a $2007 access.
void pn_data_increment();
void pn_power_on();
void pn_state_reloaded();
void pn_switch_on(u64 c);
u8 pn_read(u16 address);
void pn_write(u16 address, u8 value);
u32 pn_interval_limit();
int pn_hr_reason();
// pn_hr_reason without a call where no IRQ prediction was found and the
// deadline is known (the profiler asks on every full bus cycle).
inline int pn_hr_reason_inline() {
    const u64 tpc = hw_ticks_per_cycle();
    const int quick = ppu_native_hr_reason_quick(tpc * hw.cycles + tpc + 2);
    return quick >= 0 ? quick : pn_hr_reason();
}
void pn_hr_print();
