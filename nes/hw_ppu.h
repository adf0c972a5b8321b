// PPU entry points used by the clock and the bus, the PPU record (the "PPU "
// save payload), its frame buffers and the services later subsystems read.
#pragma once
#include <cstdio>

#include "nes/nes_types.h"

struct hw_state;

void ppu_power_on();
void ppu_dot();
void ppu_half_dot();
// Runs ticks 1-11 of an NTSC CPU cycle in one call; false when the caller
// must step tick by tick.
bool ppu_clock_cpu_tail(unsigned align);
u8 ppu_read(u16 address);
void ppu_write(u16 address, u8 value);
// The PPU's NMI output: NMI enabled and vblank flag set.
bool ppu_nmi_output();

// Span renderer.
extern u8 ppu_native_on;
extern u64 ppu_native_deadline;
// Set while the span renderer's last IRQ search found an edge ahead.
extern u8 ppu_native_irq_found;
// The profiler's PPU reason while the span renderer runs with a deadline set
// and no IRQ edge ahead: 6 while the deadline lies at or past `tick`, else 3.
// -1 where hr_ppu_reason must answer.
inline int ppu_native_hr_reason_quick(u64 tick) {
    if (!ppu_native_on || ppu_native_irq_found || ppu_native_deadline == 0) return -1;
    return ppu_native_deadline >= tick ? 6 : 3;
}
void ppu_native_service(u64 tick);
void ppu_native_cart_write(u16 address, int phase);
// Test switch: power on with the reference dot pipeline for every board.
extern u8 ppu_reference_only;
// Brings the span renderer up to a master-clock time.
void ppu_native_sync_to_tick(u64 tick);
// Brings the span renderer to the present before its state is read.
void ppu_native_observe();

// Native-interval questions.
u32 ppu_native_interval_limit();
void ppu_native_interval_run(u32 cycles, unsigned align);
int hr_ppu_reason(int flag);
void hr_ppu_print();

void hw_palette_init();

// ARGB colour of each 9-bit palette index (emphasis << 6 | colour).
extern u32 hw_palette_argb[512];

// The PPU record. Its byte image is the "PPU " save payload.
struct ppu_state {
    u16 scanline;
    u16 dot;
    u8 odd_frame;
    u8 skipped_dot;
    u8 nmi_enable;
    u8 inc32;
    u8 sprite16;
    u8 sprite_table;
    u8 bg_table;
    u8 greyscale;
    u8 emphasis;
    u8 show_bg8;
    u8 show_spr8;
    u8 show_bg;
    u8 show_spr;
    u8 eval_bg;
    u8 eval_spr;
    u8 instant_bg;
    u8 instant_spr;
    u8 render_count;
    u8 w2001_value;
    u8 w2001_delay;
    u8 w2001_emph_delay;
    u8 w2001_oam_delay;
    u8 w2001_was_rendering;
    u8 w2005_value;
    u8 w2005_delay;
    u8 w2006_delay;
    u8 copy_v;
    u8 pad0;
    u16 w2006_value;
    u16 w2006_old_v;
    u16 v;
    u16 t;
    u8 fine_x;
    u8 addr_latch;
    u8 vblank;
    u8 s0hit;
    u8 s0hit_late;
    u8 s0hit_pending1;
    u8 s0hit_pending2;
    u8 can_s0hit;
    u8 overflow;
    u8 overflow_late;
    u8 vset;
    u8 vset_latch1;
    u8 vset_latch2;
    u8 vblank_pending;
    u8 read2002;
    u8 io_bus;
    u64 io_decay_clock;
    u64 io_decay_deadline[8];
    u64 next_decay;
    u8 read_buffer;
    u8 oam_addr;
    u16 vbus;
    u8 octal_latch;
    u8 ale;
    u8 rd;
    u8 wr;
    u8 rd_sr;
    u8 wr_sr;
    u8 rl[5];
    u8 wl[5];
    u8 pd_rb;
    u8 rd_ale;
    u8 wr_ale;
    u8 db_par;
    u8 tstep_latch;
    u8 blnk_latch;
    u8 pal_enable;
    u8 write_data;
    u16 par_chr;
    u8 fetch_data;
    u8 commit;
    u8 lo_plane;
    u8 hi_plane;
    u8 attribute;
    u8 attr_latch;
    // 16 pixels of 2 bits, pixel k in bits 31-2k (high plane) and 30-2k (low).
    u32 bg_shift;
    // 2-bit attributes in the same layout; only the low 16 bits matter.
    u32 attr_shift;
    u8 oam2[32];
    u8 oam2_addr;
    u8 oam2_full;
    u8 oam2_reset;
    u8 eval_tick;
    u8 eval_wrapped;
    u8 eval_nine;
    u8 eval_odd_corrupt;
    u8 pad1;
    u16 sprite_row;
    u8 oam_buffer_in;
    u8 oam_buffer;
    u8 oam_latch;
    u8 spr_lo[8];
    u8 spr_hi[8];
    u8 spr_attr[8];
    u8 spr_x[8];
    u8 load_tile;
    u8 load_attr;
    u8 next_has_s0;
    u8 cur_has_s0;
    u8 oamc_disabled;
    u8 oamc_disabled_now;
    u8 oamc_pending;
    u8 oamc_index;
    u8 oamc_reenabled;
    u8 palc_disabled;
    u8 palc_v_left;
    u8 color[4];
    u8 oam[256];
    u8 palette[32];
    u8 ciram[4096];
    u8 nat[200];  // span renderer state; bytes 0-7 the dot count
};
static_assert(sizeof(ppu_state) == 4856);
static_assert(offsetof(ppu_state, odd_frame) == 4);
static_assert(offsetof(ppu_state, eval_bg) == 17);
static_assert(offsetof(ppu_state, w2001_value) == 22);
static_assert(offsetof(ppu_state, copy_v) == 30);
static_assert(offsetof(ppu_state, w2006_value) == 32);
static_assert(offsetof(ppu_state, v) == 36);
static_assert(offsetof(ppu_state, fine_x) == 40);
static_assert(offsetof(ppu_state, vblank) == 42);
static_assert(offsetof(ppu_state, can_s0hit) == 47);
static_assert(offsetof(ppu_state, vset) == 50);
static_assert(offsetof(ppu_state, io_bus) == 55);
static_assert(offsetof(ppu_state, io_decay_clock) == 56);
static_assert(offsetof(ppu_state, io_decay_deadline) == 64);
static_assert(offsetof(ppu_state, next_decay) == 128);
static_assert(offsetof(ppu_state, read_buffer) == 136);
static_assert(offsetof(ppu_state, vbus) == 138);
static_assert(offsetof(ppu_state, rd_sr) == 144);
static_assert(offsetof(ppu_state, rl) == 146);
static_assert(offsetof(ppu_state, wl) == 151);
static_assert(offsetof(ppu_state, pd_rb) == 156);
static_assert(offsetof(ppu_state, write_data) == 163);
static_assert(offsetof(ppu_state, par_chr) == 164);
static_assert(offsetof(ppu_state, commit) == 167);
static_assert(offsetof(ppu_state, attr_latch) == 171);
static_assert(offsetof(ppu_state, bg_shift) == 172);
static_assert(offsetof(ppu_state, attr_shift) == 176);
static_assert(offsetof(ppu_state, oam2) == 180);
static_assert(offsetof(ppu_state, oam2_addr) == 212);
static_assert(offsetof(ppu_state, eval_odd_corrupt) == 218);
static_assert(offsetof(ppu_state, sprite_row) == 220);
static_assert(offsetof(ppu_state, oam_latch) == 224);
static_assert(offsetof(ppu_state, spr_lo) == 225);
static_assert(offsetof(ppu_state, spr_hi) == 233);
static_assert(offsetof(ppu_state, spr_attr) == 241);
static_assert(offsetof(ppu_state, spr_x) == 249);
static_assert(offsetof(ppu_state, load_tile) == 257);
static_assert(offsetof(ppu_state, cur_has_s0) == 260);
static_assert(offsetof(ppu_state, oamc_disabled) == 261);
static_assert(offsetof(ppu_state, palc_v_left) == 267);
static_assert(offsetof(ppu_state, color) == 268);
static_assert(offsetof(ppu_state, oam) == 272);
static_assert(offsetof(ppu_state, palette) == 528);
static_assert(offsetof(ppu_state, ciram) == 560);
static_assert(offsetof(ppu_state, nat) == 4656);

extern ppu_state ppu;

// One named field of the record, for the state hash and dump.
struct ppu_field {
    const char *name;
    u64 offset;
    u64 size;
};
constexpr unsigned PPU_FIELD_COUNT = 110;
extern const ppu_field ppu_fields[PPU_FIELD_COUNT];

// Offsets inside the span renderer's block `nat`.
enum : unsigned {
    PPU_NAT_DOTS = 0,
    PPU_NAT_FRAME_BASE = 8,
    PPU_NAT_S0HIT_AT = 16,
    PPU_NAT_OVERFLOW_AT = 24,
    PPU_NAT_LAND_AT = 32,
    PPU_NAT_LAND_VALUE = 72,
    PPU_NAT_EXTRA_LINES = 84,
    PPU_NAT_REQUESTED = 191,
    PPU_NAT_ACTIVE = 192,
    PPU_NAT_PAL_PHASE = 193,
};
u64 ppu_nat_dots();

// Frame buffers ("PICI", "PICL", "PICB") and the span renderer's raster cache
// ("PICR").
extern u16 hw_frame_index[256 * 240];
extern u8 hw_frame_lines[240 * 6];
extern u8 hw_frame_bg[256 * 240];
extern u8 hw_ppu_raster[344];

// Module statics the fast paths and tests look at: the dot path of the next
// step (0 choose, 1 blank, 2 general, 3 render span, 4 idle span) and whether
// the register-access pipeline is at rest.
extern u8 ppu_dot_kind;
extern u8 ppu_sm_rest;
// Test switch: every dot takes the general path and the CPU-cycle tail
// declines.
extern u8 ppu_fast_paths_off;

// Profiler counters.
extern u64 hr_dot_kind[6];
extern u64 hr_tail_calls, hr_tail_dots, hr_iv_ppu_calls, hr_idle_bulk_dots, hr_raster_span_dots,
    hr_sprite_span_dots, hr_short_iv_dots;
extern u64 ppu_native_raster_tiles, ppu_native_sprite_dots, ppu_native_sprite_spans;

// Re-derives what is not saved after the record was loaded or changed from
// outside.
void ppu_state_reloaded();
// Checks a saved PPU record of a machine whose bus record is bus (PAL timing
// when pal) against the ranges the picture unit keeps it in. True when all
// hold; otherwise false with the first field outside its range named in
// field ("dot", "nat.frame_base").
bool ppu_state_in_range(const ppu_state &p, const hw_state &bus, bool pal, char *field, size_t size);
// The same for the span renderer's raster cache (the 344 bytes of "PICR")
// saved with the PPU record p ("drawn_to", "valid[0]").
bool ppu_raster_in_range(const u8 *raster, const ppu_state &p, char *field, size_t size);
// Scanline and dot for the boards' trace lines.
void ppu_trace_position(unsigned *scanline, unsigned *dot);
u64 ppu_state_hash(u64 seed);
void ppu_state_dump(FILE *out);

// Content write hook: (register 6 or 7, address, value, step).
using ppu_content_write_fn = void (*)(u64 reg, u64 address, u64 value, u64 step);
void ppu_call_content_hook(u64 reg, u64 address, u64 value);
void cyc_mod_set_ppu_write_hook(ppu_content_write_fn fn);

// The nametable RAM (4,096 bytes for a four-screen cartridge, else 2,048);
// boards that route nametables themselves (MMC5) read and write it.
u8 *cyc_ppu_ciram(u64 *size);

const char *cyc_ppu_implementation();
const char *reference_cyc_ppu_implementation();
u32 cyc_picture_unobserved(u32 mask, int set);
const u8 *cyc_frame_lines();
const u8 *cyc_frame_bg_opaque();

// Bulk OAM store during vertical blank with the exact open-bus effects.
u32 ppu_oam_store_window();
void ppu_oam_store_begin();
void ppu_oam_store_commit(const u8 *data, u32 len, u32 first_span, u32 total_span);

// The open-bus latch's decay over n dots at once.
void io_bus_decay_span(u64 n);
