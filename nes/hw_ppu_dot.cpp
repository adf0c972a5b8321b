// The per-dot PPU: frame and line counting, vertical blank, the general dot
// and half-dot steps with background fetches and pixel output, the fast dot
// kinds (blank, render span, idle span), the CPU-cycle tail and the PPU's
// side of native intervals.
#include <cstring>

#include "nes/cpu6502.h"
#include "nes/cyc_background.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"
#include "nes/hw_ppu_internal.h"
#include "nes/hw_ppu_native.h"
#include "nes/hw_profiler.h"
#include "nes/hw_zapper.h"

// Steps the picture unit through the shared record ppu, one dot step alternating with one half-dot
// step. Each dot step moves the position, runs sprite evaluation and fetches and puts pixels
// through a short colour pipe, while the half-dot step shifts the background, commits fetched
// bytes and lets delayed flags settle. The value in ppu_dot_kind picks the routine for the next
// step, and the general step is the reference that the shorter routines must match in their
// narrower conditions. Whole CPU cycles can also run at once: the caller asks for the limit first,
// then runs at most that many cycles.
u64 hr_dot_kind[6];
u64 hr_tail_calls, hr_tail_dots, hr_iv_ppu_calls, hr_idle_bulk_dots, hr_raster_span_dots, hr_sprite_span_dots,
    hr_short_iv_dots;
u64 ppu_native_raster_tiles, ppu_native_sprite_dots, ppu_native_sprite_spans;

namespace {

enum : u8 { KIND_CHOOSE = 0, KIND_BLANK = 1, KIND_GENERAL = 2, KIND_RENDER = 3, KIND_IDLE = 4 };

// Spreads bit i of a byte to bit 2i.
constexpr u16 spread8(unsigned b) {
    // For example, 0x05 has bits 0 and 2 set and becomes 0x0011. Shifting the high plane's result
    // left by one and ORing in the low plane's gives eight 2-bit pixels with the leftmost on top,
    // the layout bg_shift uses.
    u16 r = 0;
    for (unsigned i = 0; i < 8; ++i) r = static_cast<u16>(r | (((b >> i) & 1u) << (2 * i)));
    return r;
}
struct Spread {
    u16 t[256];
    constexpr Spread() : t() {
        for (unsigned i = 0; i < 256; ++i) t[i] = spread8(i);
    }
};
constexpr Spread ppu_hle_spread8{};

// The dot count lives in the first eight bytes of the byte array nat so that it is saved with the
// record; memcpy reads and writes it without aliasing trouble.
inline void add_nat_dots(u64 n) {
    u64 d;
    std::memcpy(&d, ppu.nat, 8);
    d += n;
    std::memcpy(ppu.nat, &d, 8);
}

// Sprite pixels of a span worked out in advance: slot * 4 + pixel per dot,
// 0 where no sprite is opaque. Index 0 is the span's first dot.
u8 span_sprites[341];
// Dot number that index 0 of span_sprites stands for. compute_pixel<true> subtracts it, so it must
// be set by prepare_sprite_output before a prepared span is drawn.
unsigned span_first_dot = 0;

// ---------------------------------------------------------------- counting

// Dot counting, line changes, frame flags and the vertical-blank latch.
inline void advance_position() {
    // Lines have dots 0 to 340, so stepping from 340 wraps to 0 and picks the next line.
    unsigned n = ppu.dot + 1u;
    if (n > 340) {
        n = 0;
        unsigned line = ppu.scanline;
        bool changed = true;
        if (line == 240) {
            if (hw_extra_timing.line < hw_extra_timing.scanlines) {
                hw_extra_timing.active = 1;
                ++hw_extra_timing.line;
                changed = false;
            } else {
                hw_extra_timing.active = 0;
                hw_extra_timing.line = 0;
                ppu.scanline = 241;
                ppu.vblank_pending = 1;
            }
        } else {
            hw_extra_timing.active = 0;
            hw_extra_timing.line = 0;
            ppu.scanline = line == ppu_prerender_line() ? 0 : static_cast<u16>(line + 1);
        }
        if (changed) {
            if (static_cast<i32>(ppu.scanline) == hw_observe_line) {
                hw_frame_done = 1;
                hw_observe_hit = 1;
            }
            if (ppu.scanline == 0 && ppu.odd_frame && ppu_rendering() && !hw_region.region) {
                n = 1;
                ppu.skipped_dot = 1;
            }
        }
    }
    ppu.dot = static_cast<u16>(n);
    unsigned line = ppu.scanline;
    if (n == 1) {
        if (line == 241) {
            hw_frame_end_hit = 1;
            hw_frame_done = 1;
        } else if (line == ppu_prerender_line()) {
            ppu.vblank = 0;
            ppu.s0hit = 0;
            ppu.s0hit_late = 0;
            ppu.overflow = 0;
            ppu.overflow_late = 0;
            ppu.can_s0hit = 1;
        }
    } else if (n == 2) {
        if (line == 0) ppu.skipped_dot = 0;
    } else if (n == 340) {
        if (line == (hw_region.region ? 310u : 260u)) ppu.odd_frame ^= 1;
    }
    ppu.vset_latch1 = !ppu.vset;
    if (ppu.vset && !ppu.vset_latch2) ppu.vblank = 1;
    // Tested after the flag may have been raised, so a status read pending on that same dot wins
    // and the flag ends up clear.
    if (ppu.read2002) {
        ppu.read2002 = 0;
        ppu.vblank = 0;
    }
}

inline void vblank_half() {
    ppu.vset = ppu.vblank_pending;
    ppu.vblank_pending = 0;
    ppu.vset_latch2 = !ppu.vset_latch1;
}

inline void s0_half() {
    // A hit moves one stage per half-dot, and the stages are tested from last to first so that it
    // cannot fall through two at once. A pixel that sets s0hit_pending1 reaches s0hit on the
    // second half-dot and s0hit_late on the third.
    ppu.s0hit_late = ppu.s0hit;
    if (ppu.s0hit_pending2) {
        ppu.s0hit = 1;
        ppu.s0hit_pending2 = 0;
    }
    if (ppu.s0hit_pending1) {
        ppu.s0hit_pending2 = 1;
        ppu.s0hit_pending1 = 0;
    }
}

inline void oam2_reset_half() {
    // The counter is lowered by dot steps as well, but only reaching zero here resets the address.
    // Loaded with 3 at dot 63, it goes to 2 on that dot's half step, 1 at dot 64 and 0 on the half
    // step after it, just before evaluation of objects starts at dot 65.
    if (ppu.oam2_reset && --ppu.oam2_reset == 0) {
        ppu.oam2_addr = 0;
        ppu.oam2_full = 0;
    }
}

// Needs line below 240, since the buffer holds six bytes for each visible line. The flags must be
// 0 or 1, or their shifted bits would run into each other in r[3] and r[4].
inline void write_line_record(unsigned line) {
    u8 *r = hw_frame_lines + line * 6;
    std::memcpy(r, &ppu.v, 2);
    r[2] = ppu.fine_x;
    r[3] = static_cast<u8>(ppu.bg_table << 4 | ppu.sprite_table << 3 | ppu.sprite16 << 5);
    r[4] = static_cast<u8>(ppu.greyscale | ppu.show_bg8 << 1 | ppu.show_spr8 << 2 | ppu.show_bg << 3 |
                           ppu.show_spr << 4 | ppu.emphasis << 5);
    r[5] = 0;
}

inline void shift_colors() {
    // Must run before the new colour is put in color[0]. The pixel computed at dot n then stands
    // in color[3] at dot n+3, which is why it is computed with x = n-1 but put out with x = n-4.
    ppu.color[3] = ppu.color[2];
    ppu.color[2] = ppu.color[1];
    ppu.color[1] = ppu.color[0];
    if (cyc_background_enabled) {
        cyc_background_pipe[3] = cyc_background_pipe[2];
        cyc_background_pipe[2] = cyc_background_pipe[1];
        cyc_background_pipe[1] = cyc_background_pipe[0];
    }
}

// ---------------------------------------------------------------- fetches

inline void bg_par_context() {
    // Rebuilds the table bit (12) and the fine row (bits 0-2) from current state while keeping the
    // tile number in bits 4-11 and the plane bit 3.
    ppu.par_chr = static_cast<u16>(ppu.bg_table << 12 | (ppu.par_chr & 0x0FF8) | ((ppu.v >> 12) & 7));
}

inline void par_context(unsigned plane) {
    unsigned d = ppu.dot;
    if (d >= 256 && d <= 320) {
        ppu_par_context(plane);
        return;
    }
    bg_par_context();
    ppu.par_chr = plane ? static_cast<u16>(ppu.par_chr | 8) : static_cast<u16>(ppu.par_chr & 0x1FF7);
}

inline void fetch_read(u8 commit_bit) {
    // The byte is only read here. Its commit bit tells bg_commit, on the next half-dot, which
    // register it belongs to.
    ppu.fetch_data = ppu_vram_fetch();
    ppu.commit |= commit_bit;
}

}  // namespace

// Background fetch step for fetch phase k (0-7).
void ppu_bg_fetch(unsigned k) {
    // Even phases put an address on the bus and odd phases read with the low byte taken from
    // octal_latch. When ale and rd overlap, the latch takes the bus as the previous step left it;
    // with ale alone it takes the new address at the end of this function. The two tests must
    // therefore stay on either side of the switch.
    if (ppu.ale && ppu.rd) ppu.octal_latch = static_cast<u8>(ppu.vbus);
    const u16 v = ppu.v;
    switch (k) {
    case 0:
        ppu.vbus = static_cast<u16>(0x2000 | (v & 0x0FFF));
        break;
    case 1:
        ppu.vbus = static_cast<u16>(0x2000 | (v & 0x0F00) | ppu.octal_latch);
        fetch_read(1);
        break;
    case 2:
        // One attribute byte covers four by four tiles. For v = 0x0146 (column 6, row 10) the row
        // part is 0x10 and the column part 1, giving 0x23D1.
        ppu.vbus = static_cast<u16>(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7));
        break;
    case 3:
        ppu.vbus = static_cast<u16>(0x2300 | (v & 0x0C00) | ppu.octal_latch);
        fetch_read(2);
        break;
    case 4:
        par_context(0);
        ppu.vbus = ppu.par_chr;
        break;
    case 5:
        ppu.vbus = static_cast<u16>((ppu.par_chr & 0xFF00) | ppu.octal_latch);
        fetch_read(4);
        break;
    case 6:
        par_context(1);
        ppu.vbus = ppu.par_chr;
        break;
    default:
        ppu.vbus = static_cast<u16>((ppu.par_chr & 0xFF00) | ppu.octal_latch);
        fetch_read(8);
        break;
    }
    if (ppu.ale && !ppu.rd) ppu.octal_latch = static_cast<u8>(ppu.vbus);
}

namespace {

// Fetches at dot 0 and dots 337-340.
void extra_fetch(unsigned n, unsigned line) {
    if (ppu.rd) ppu.octal_latch = static_cast<u8>(ppu.vbus);
    // Dot 0 only forms a pattern address and reads nothing; on the pre-render line even the bus is
    // left alone.
    if (n == 0) {
        bg_par_context();
        ppu.par_chr &= 0x1FF7;
        if (line != ppu_prerender_line()) ppu.vbus = ppu.par_chr;
    } else if (n == 337 || n == 339) {
        ppu.vbus = static_cast<u16>(0x2000 | (ppu.v & 0x0FFF));
    } else if (n == 338) {
        ppu.vbus = static_cast<u16>(0x2000 | (ppu.v & 0x0F00) | ppu.octal_latch);
        fetch_read(1);
    } else {
        // Dot 340 reads without setting a commit bit, so the tile number committed after dot 338
        // stays in par_chr.
        ppu.fetch_data = ppu_vram_fetch();
    }
    if (ppu.ale && !ppu.rd) ppu.octal_latch = static_cast<u8>(ppu.vbus);
}

void bg_commit() {
    u8 c = ppu.commit;
    if (c & 1) {
        unsigned d = ppu.dot;
        // Between dots 256 and 320 the tile number comes from sprite loading, not from the byte
        // last fetched. The mask 0x100F keeps table, plane and fine row around it.
        u8 tile = (d >= 256 && d <= 320) ? ppu.load_tile : ppu.fetch_data;
        ppu.par_chr = static_cast<u16>((ppu.par_chr & 0x100F) | (tile << 4));
    }
    if (c & 2) {
        // Picks the 2-bit quadrant of the attribute byte from bit 1 of the tile row (v bit 6) and
        // bit 1 of the column (v bit 1). With v = 0x0146 both are set, so s is 6 and a byte of
        // 0x9C yields 2.
        unsigned s = ((ppu.v & 0x40) ? 4u : 0u) + ((ppu.v & 2) ? 2u : 0u);
        ppu.attribute = (ppu.fetch_data >> s) & 3;
    }
    if (c & 4) ppu.lo_plane = ppu.fetch_data;
    if (c & 8) {
        ppu.hi_plane = ppu.fetch_data;
        // Loads only the lower eight pixels, since the upper half still holds the tile being
        // shown. The half-dot steps shift before they commit, so the load falls after the eighth
        // shift. attr_latch changes at the same moment, so the next eight shifts push the new
        // tile's attribute in step with its pixels.
        ppu.bg_shift = (ppu.bg_shift & 0xFFFF0000u) |
                       static_cast<u32>(ppu_hle_spread8.t[ppu.hi_plane] << 1 | ppu_hle_spread8.t[ppu.lo_plane]);
        ppu.attr_latch = ppu.attribute;
        ppu_increment_x();
    }
    ppu.commit = 0;
}

inline void shift_bg() {
    // The vacated place is filled with pixel value 2. Eight shifts fill the lower half with it,
    // and the next high-plane commit overwrites it; without that commit these pixels move up
    // towards the output.
    ppu.bg_shift = ppu.bg_shift << 2 | 2u;
    ppu.attr_shift = ppu.attr_shift << 2 | ppu.attr_latch;
}

// ---------------------------------------------------------------- pixels

template <bool Prepared>
void compute_pixel(unsigned n, unsigned line) {
    const unsigned x = n - 1;
    const unsigned f = ppu.fine_x;
    unsigned bgp = 0, group = 0;
    if (ppu.show_bg && (n > 8 || ppu.show_bg8)) {
        // fine_x selects how far down the upper half to look: 0 takes bits 31-30, 3 takes bits
        // 25-24 and 7 takes bits 17-16. The attribute lookup uses the same step from bit 15.
        bgp = (ppu.bg_shift >> (30 - 2 * f)) & 3;
        if (bgp) group = (ppu.attr_shift >> (14 - 2 * f)) & 3;
    }
    hw_frame_bg[line * 256 + x] = bgp != 0;
    unsigned pixel = bgp, pgroup = group;
    if (ppu.show_spr && (n > 8 || ppu.show_spr8)) {
        unsigned sp, attr;
        bool slot0;
        if constexpr (Prepared) {
            // An entry of 11 means slot 2, pixel 3. An entry of 0 also decodes as slot 0, which
            // does no harm because sp is then 0 and neither slot nor attribute is used.
            u8 e = span_sprites[n - span_first_dot];
            sp = e & 3;
            slot0 = (e >> 2) == 0;
            attr = ppu.spr_attr[e >> 2];
        } else {
            sp = ppu_sprite_pixel(&attr, &slot0);
        }
        if (sp) {
            // The hit is decided before priority, so a sprite 0 pixel hidden behind the background
            // still counts. It needs both pixels opaque and n at most 255, which excludes the
            // rightmost column. Clearing can_s0hit limits it to one hit until the pre-render line
            // sets it again.
            if (slot0 && ppu.can_s0hit && ppu.cur_has_s0 && ppu.show_bg && bgp && (ppu.show_spr8 || n >= 9) &&
                n <= 255) {
                ppu.s0hit_pending1 = 1;
                ppu.can_s0hit = 0;
            }
            // The sprite shows over a transparent background or when attribute bit 5 is clear.
            // Adding 4 to the group puts its colours in palette entries 16 and up.
            if (bgp == 0 || !(attr & 0x20)) {
                pixel = sp;
                pgroup = 4 + (attr & 3);
            }
        }
    }
    unsigned address;
    // With both layers off the palette entry that v points at is shown if v lies in the 0x3F00
    // page, else entry 0. With a layer on, transparent pixels of any group use entry 0.
    if (!ppu.show_bg && !ppu.show_spr)
        address = (ppu.v & 0x3F00) == 0x3F00 ? ppu_palette_slot(ppu.v) : 0;
    else
        address = pixel ? (pgroup << 2 | pixel) : 0;
    // Both requests are consumed by the next computed pixel whatever the alignment; only alignment
    // 2 acts on them.
    if (ppu.palc_disabled | ppu.palc_v_left) {
        ppu.palc_disabled = 0;
        ppu.palc_v_left = 0;
        if (hw.align == 2) ppu_palette_corruption(pixel);
    }
    ppu.color[0] = ppu.palette[address] & 0x3F;
    if (cyc_background_enabled) {
        if (ppu_rendering())
            cyc_background_pipe[0] = ppu.palette[bgp ? (group << 2 | bgp) : 0] & 0x3F;
        else
            cyc_background_pipe[0] = ppu.color[0];
    }
}

inline void output_pixel(unsigned x, unsigned line) {
    u8 c = ppu.color[3];
    // Greyscale and emphasis are applied here, not when the colour is looked up, so a change also
    // affects the pixels still waiting in the colour pipe.
    if (ppu.greyscale) c &= 0x30;
    unsigned e = ppu.emphasis;
    // A nonzero region swaps the two lower emphasis bits: 5 becomes 6. The stored value is the
    // 9-bit palette index, so colour 0x16 with final emphasis 1 is stored as 0x56.
    if (hw_region.region) e = (e & 4) | ((e & 1) << 1) | ((e >> 1) & 1);
    u16 value = static_cast<u16>(c | e << 6);
    unsigned index = line * 256 + x;
    hw_frame_index[index] = value;
    if (cyc_background_enabled) cyc_render_background_output(index, e, ppu.greyscale);
    if (hw_zapper.port) hw_zapper_pixel(static_cast<int>(x), static_cast<int>(line), value);
}

// ---------------------------------------------------------------- path tests

inline bool nothing_pending() {
    // These are countdowns and flags that only the general step advances or clears. A fast kind
    // chosen while one is set would leave it frozen.
    return !(ppu.skipped_dot | ppu.w2001_delay | ppu.w2001_emph_delay | ppu.w2001_oam_delay | ppu.w2005_delay |
             ppu.w2006_delay | ppu.oamc_disabled | ppu.oamc_disabled_now | ppu.palc_disabled | ppu.palc_v_left);
}

inline bool enables_settled() {
    return ppu.eval_bg == ppu.show_bg && ppu.instant_bg == ppu.show_bg && ppu.eval_spr == ppu.show_spr &&
           ppu.instant_spr == ppu.show_spr;
}

bool is_blank() {
    if (ppu_pal_forced_line(ppu.scanline)) return false;
    return !(ppu.show_bg | ppu.show_spr | ppu.eval_bg | ppu.eval_spr | ppu.instant_bg | ppu.instant_spr) &&
           nothing_pending() && !ppu.commit && ppu_sm_rest;
}

inline bool render_span_common() {
    // The fast dots do not touch vset_latch1, so it must already rest at 1 with vset and
    // vblank_pending clear. The vertical-blank latches would then not change anyway.
    return ppu_sm_rest && enables_settled() && ppu.vset_latch1 && nothing_pending() &&
           !(ppu.oamc_pending | ppu.read2002 | ppu.vset | ppu.vblank_pending);
}

bool render_span_ready() {
    // From these positions the next dots are 9 to 253. None of them changes the line, writes the
    // line record or reaches the scroll updates of dots 256 and 257, all of which render_clock_dot
    // leaves out. render_count must already be at its top value because that step does not raise
    // it.
    return ppu.scanline < 240 && ppu.dot >= 8 && ppu.dot <= 252 && ppu_rendering() && ppu.render_count == 5 &&
           render_span_common();
}

bool idle_span_ready() {
    unsigned line = ppu.scanline;
    if (hw_region.region || line < 240 || line > 260 || ppu.dot < 8 || ppu.dot > 336) return false;
    if (ppu_rendering() && ppu.render_count != 5) return false;
    // idle_bulk replaces many steps by their final state, so whatever would still move in a
    // half-dot must have settled: the OAM buffer pair, the reset counter, pending commits and the
    // sprite-hit stages.
    return render_span_common() && ppu.oam_buffer_in == ppu.oam_buffer &&
           !(ppu.oam2_reset | ppu.commit | ppu.s0hit_pending1 | ppu.s0hit_pending2 | ppu.vset_latch2 |
             hw_cart.pattern_pending);
}

// Never returns the blank kind. KIND_CHOOSE makes the next ppu_dot test is_blank, and once
// blank_dot has run it selects itself again without that test. Code that ends the blank state must
// therefore reset ppu_dot_kind.
inline u8 next_kind() {
    if (idle_span_ready()) return KIND_IDLE;
    if (ppu_rendering()) return render_span_ready() ? KIND_RENDER : KIND_GENERAL;
    return KIND_CHOOSE;
}

// ---------------------------------------------------------------- general path

void general_dot() {
    const unsigned old_line = ppu.scanline;
    if (ppu.w2005_delay && --ppu.w2005_delay == 0) {
        ppu_apply_2005(ppu.w2005_value);
        ppu.addr_latch ^= 1;
    }
    // Uses the position before it advances, so v changes during the step that leaves dot 256 or
    // 257. The mask 0x041F covers the horizontal scroll bits and 0x7BE0 the vertical ones; the
    // copy over dots 280-304 repeats the same result while t is unchanged.
    if (ppu_rendering() && ppu.render_count && ppu_rendered_line(old_line)) {
        unsigned d = ppu.dot;
        if (d == 256)
            ppu_increment_y();
        else if (d == 257)
            ppu.v = static_cast<u16>((ppu.v & 0x7BE0) | (ppu.t & 0x041F));
        if (old_line == ppu_prerender_line() && d >= 280 && d <= 304)
            ppu.v = static_cast<u16>((ppu.v & 0x041F) | (ppu.t & 0x7BE0));
    }
    advance_position();
    ppu.overflow_late = ppu.overflow;
    if (hw_zapper.port) ++hw_zapper.dots;
    const unsigned line = ppu.scanline, n = ppu.dot;
    const bool visible = line < 240;
    const bool rendered = ppu_rendered_line(line);
    if (visible && n == 1) write_line_record(line);
    // Evaluation follows the enables through its own copies. Alignment 1 takes them after the
    // w2001 countdown below and sees a change on the same dot; the others take them here and see
    // it one dot later.
    if (hw.align != 1) {
        ppu.eval_bg = ppu.show_bg;
        ppu.eval_spr = ppu.show_spr;
    }
    // Bus phase.
    if (ppu_rendering() && rendered) {
        ppu.blnk_latch = 0;
        ppu.pal_enable = 0;
        // At rest, odd dots put out an address and even dots read. With a register access under
        // way, ppu_pipe_dot works out the lines instead.
        if (ppu_sm_rest) {
            ppu.rd = !(n & 1);
            ppu.ale = n & 1;
        } else {
            ppu_pipe_dot();
            if (n & 1) ppu.ale = 1;
        }
    } else {
        ppu.blnk_latch = 1;
        ppu.pal_enable = (ppu.vbus & 0x3F00) == 0x3F00;
        if (ppu_sm_rest) {
            ppu.rd = 0;
            ppu.ale = 0;
        } else {
            ppu_pipe_dot();
        }
    }
    hw_cart_ppu_rd(ppu.rd);
    ppu.oam_latch = ppu.oam_buffer;
    ppu.copy_v = 0;
    if (ppu.w2006_delay && --ppu.w2006_delay == 0) {
        u16 old_v = ppu.v;
        ppu.copy_v = 1;
        ppu.v = ppu.t;
        ppu.vbus = ppu.t & 0x3FFF;
        // Marks a scroll change that leaves the palette page during a visible line, such as 0x3F05
        // to 0x2000. An old address whose low four bits are zero does not count.
        if ((old_v & 0x3F00) == 0x3F00 && (ppu.v & 0x3F00) != 0x3F00 && n <= 256 && visible && (old_v & 0xF))
            ppu.palc_v_left = 1;
    }
    // Lowered before it can be set to 3 below, so a fresh request keeps its full count through
    // this dot.
    if (ppu.oam2_reset) --ppu.oam2_reset;
    if (rendered) {
        ppu_sprite_evaluation();
        if (ppu_eval_on() && (n == 63 || n == 255 || n == 339)) ppu.oam2_reset = 3;
    } else if (ppu_pal_forced_line(line)) {
        if (n < 65)
            ppu_eval_clear(false);
        else if (n <= 256)
            ppu_eval_objects(false);
        else if (n <= 320)
            ppu.oam_addr = 0;
    }
    if (ppu_rendering()) {
        if (ppu.render_count < 5) ++ppu.render_count;
    } else {
        ppu.render_count = 0;
        ppu.vbus = ppu.v & 0x3FFF;
    }
    // One register write takes effect through three separate countdowns: layer enables here, the
    // OAM corruption check next, then emphasis and greyscale. A value of 0x1E turns on all four
    // layer flags and leaves emphasis and greyscale at 0.
    if (ppu.w2001_delay && --ppu.w2001_delay == 0) {
        u8 w = ppu.w2001_value;
        ppu.show_bg8 = (w >> 1) & 1;
        ppu.show_spr8 = (w >> 2) & 1;
        ppu.show_bg = (w >> 3) & 1;
        ppu.show_spr = (w >> 4) & 1;
        ppu.instant_bg = ppu.show_bg;
        ppu.instant_spr = ppu.show_spr;
    }
    if (ppu.w2001_oam_delay && --ppu.w2001_oam_delay == 0) {
        if (ppu.w2001_was_rendering && !(ppu.w2001_value & 0x18) && rendered && !ppu.oamc_pending)
            ppu.oamc_disabled = 1;
    }
    if (ppu.w2001_emph_delay && --ppu.w2001_emph_delay == 0) {
        ppu.emphasis = ppu.w2001_value >> 5;
        ppu.greyscale = ppu.w2001_value & 1;
    }
    if (hw.align == 1) {
        ppu.eval_bg = ppu.show_bg;
        ppu.eval_spr = ppu.show_spr;
    }
    shift_colors();
    if (rendered) {
        const bool ev = ppu_eval_on();
        if (n >= 1 && n <= 256) {
            if (ev) ppu_bg_fetch((n - 1) & 7);
            if (visible) compute_pixel<false>(n, line);
            ppu_shift_sprites();
        } else if (n >= 321 && n <= 336) {
            if (ev) ppu_bg_fetch((n - 1) & 7);
        } else if ((n == 0 || n >= 337) && ev) {
            extra_fetch(n, line);
        }
    } else if (line == 240 && n == 0 && ppu_eval_on()) {
        extra_fetch(0, line);
    }
    if (visible && n >= 4 && n <= 259) output_pixel(n - 4, line);
    // Placed after the fetches so that the buffer is filled from the final bus address of this
    // dot.
    if (ppu.pd_rb) ppu.read_buffer = ppu_vram_fetch();
    ppu_decay_dot();
    ppu_dot_kind = next_kind();
    if (hw_cart.watches_ppu) hw_cart_ppu_addr_watched(ppu.vbus);
}

void general_half() {
    const unsigned line = ppu.scanline, d = ppu.dot;
    // Shifting must come before bg_commit, or the newly loaded tile would be moved one pixel too
    // early.
    if (ppu_rendering() && ppu_rendered_line(line) && ((d >= 1 && d <= 257) || (d >= 321 && d <= 336))) shift_bg();
    oam2_reset_half();
    if (ppu.commit) bg_commit();
    if (ppu_eval_on() || ppu_rendering() || ppu_pal_forced_line(line)) ppu.oam_buffer = ppu.oam_buffer_in;
    vblank_half();
    s0_half();
    if (ppu_sm_rest) {
        ppu.ale = 0;
        ppu.wr = 0;
    } else {
        ppu_pipe_half();
    }
    // Chosen again because this step may have just finished a commit or a delayed flag that kept a
    // fast span from starting.
    ppu_dot_kind = next_kind();
}

// ---------------------------------------------------------------- blank dots

void blank_dot() {
    advance_position();
    ppu.overflow_late = ppu.overflow;
    if (hw_zapper.port) ++hw_zapper.dots;
    const unsigned line = ppu.scanline, n = ppu.dot;
    const bool visible = line < 240;
    const bool rendered = ppu_rendered_line(line);
    if (visible && n == 1) write_line_record(line);
    ppu.blnk_latch = 1;
    ppu.pal_enable = (ppu.vbus & 0x3F00) == 0x3F00;
    ppu.rd = 0;
    ppu.ale = 0;
    hw_cart_ppu_rd(0);
    ppu.oam_latch = ppu.oam_buffer;
    ppu.copy_v = 0;
    if (ppu.oam2_reset) --ppu.oam2_reset;
    // Past dot 256 the OAM port simply shows the byte at oam_addr. The sprite-0 flag still moves
    // to the current line and the position counters are still cleared at dot 339, so the state is
    // right if rendering resumes.
    if (rendered && n > 256) {
        ppu.oam_buffer_in = ppu.oam[ppu.oam_addr];
        if (n <= 320)
            ppu.cur_has_s0 = ppu.next_has_s0;
        else if (n == 339)
            std::memset(ppu.spr_x, 0, sizeof ppu.spr_x);
    }
    ppu.render_count = 0;
    ppu.vbus = ppu.v & 0x3FFF;
    shift_colors();
    if (rendered && n >= 1 && n <= 256) {
        if (visible) {
            hw_frame_bg[line * 256 + n - 1] = 0;
            ppu.color[0] = ppu_blank_color();
            if (cyc_background_enabled) cyc_background_pipe[0] = ppu.color[0];
        }
        for (u8 &x : ppu.spr_x)
            if (x) --x;
    }
    if (visible && n >= 4 && n <= 259) output_pixel(n - 4, line);
    ppu_decay_dot();
    // With a nonzero region, lines after 263 go back to KIND_CHOOSE so that is_blank can test for
    // forced evaluation lines, which need the general step.
    ppu_dot_kind = (hw_region.region && line > 263) ? KIND_CHOOSE : KIND_BLANK;
    if (hw_cart.watches_ppu) hw_cart_ppu_addr_watched(ppu.vbus);
}

void blank_half() {
    oam2_reset_half();
    vblank_half();
    s0_half();
    ppu.ale = 0;
    ppu.wr = 0;
    if (hw_region.region && ppu.scanline > 263) ppu_dot_kind = KIND_CHOOSE;
}

// ---------------------------------------------------------------- render span

template <bool Prepared>
void render_clock_dot() {
    const unsigned old = ppu.dot, n = old + 1, line = ppu.scanline;
    ppu.dot = static_cast<u16>(n);
    if (hw_zapper.port) ++hw_zapper.dots;
    ppu.overflow_late = ppu.overflow;
    // Testing the old dot's parity gives rd on even new dots, the same phase as the general step
    // at rest.
    ppu.rd = old & 1;
    ppu.ale = !ppu.rd;
    hw_cart_ppu_rd(ppu.rd);
    ppu.blnk_latch = 0;
    ppu.pal_enable = 0;
    ppu.copy_v = 0;
    ppu.oam_latch = ppu.oam_buffer;
    if (ppu.oam2_reset) --ppu.oam2_reset;
    ppu_sprite_evaluation();
    if (n == 63) ppu.oam2_reset = 3;
    shift_colors();
    ppu_bg_fetch((n - 1) & 7);
    compute_pixel<Prepared>(n, line);
    // In a prepared span the counters and shifters were already moved to the span's end; shifting
    // here would advance them twice.
    if constexpr (!Prepared) ppu_shift_sprites();
    output_pixel(n - 4, line);
    ppu_decay_dot();
    if (hw_cart.watches_ppu) hw_cart_ppu_addr_watched(ppu.vbus);
}

void render_span_half() {
    shift_bg();
    oam2_reset_half();
    if (ppu.commit) bg_commit();
    ppu.oam_buffer = ppu.oam_buffer_in;
    // The value vblank_half would leave, given that render_span_common required vset_latch1 to be
    // 1.
    ppu.vset_latch2 = 0;
    s0_half();
    ppu.ale = 0;
    ppu.wr = 0;
}

// Render-span dot through the kind dispatch: past dot 252 the general step.
inline void render_dot() {
    // Neither render routine picks a new kind, so KIND_RENDER lasts until this fallback lets the
    // general step choose again.
    if (ppu.dot > 252) {
        ++hr_dot_kind[5];
        general_dot();
        return;
    }
    ++hr_dot_kind[KIND_RENDER];
    render_clock_dot<false>();
}

// ---------------------------------------------------------------- native intervals

void idle_bulk(u32 n) {
    // Adds without wrapping, so the caller must keep n within ppu_native_interval_limit.
    ppu.dot = static_cast<u16>(ppu.dot + n);
    if (hw_zapper.port) hw_zapper.dots += n;
    ppu.overflow_late = ppu.overflow;
    ppu.s0hit_late = ppu.s0hit;
    ppu.blnk_latch = 1;
    ppu.copy_v = ppu.wr = ppu.ale = ppu.rd = 0;
    ppu.pal_enable = (ppu.vbus & 0x3F00) == 0x3F00;
    ppu.oam_latch = ppu.oam_buffer;
    if (ppu_rendering()) {
        ppu.render_count = 5;
    } else {
        ppu.render_count = 0;
        ppu.vbus = ppu.v & 0x3FFF;
    }
    // Nothing new enters the pipe while idle, so three shifts are enough to fill it with color[0].
    // n is a multiple of three and not zero, which makes this exact.
    ppu.color[1] = ppu.color[2] = ppu.color[3] = ppu.color[0];
    if (cyc_background_enabled) cyc_background_pipe[1] = cyc_background_pipe[2] = cyc_background_pipe[3] = cyc_background_pipe[0];
    io_bus_decay_span(n);
    add_nat_dots(n);
    hr_idle_bulk_dots += n;
    ppu_dot_kind = next_kind();
}

// Works out the sprite pixels of the render-span dots first .. first+n-1
// and advances the slots' counters and shifters to the span's end.
void prepare_sprite_output(unsigned first, unsigned n) {
    span_first_dot = first;
    std::memset(span_sprites, 0, n);
    const bool shown = ppu.show_spr != 0;
    // Slots are drawn from 7 down to 0 so that the lowest slot with an opaque pixel overwrites the
    // others and wins.
    for (int s = 7; s >= 0; --s) {
        unsigned x = ppu.spr_x[s];
        u8 lo = ppu.spr_lo[s], hi = ppu.spr_hi[s];
        if (shown && x < n && (lo | hi)) {
            for (unsigned j = x, b = 0; j < n && b < 8; ++j, ++b) {
                unsigned p = ((hi >> (7 - b)) & 1u) << 1 | ((lo >> (7 - b)) & 1u);
                if (p) span_sprites[j] = static_cast<u8>(s * 4 + p);
            }
        }
        // With n = 24, a counter of 30 becomes 6. A counter of 20 has output four pixels, so it
        // ends at 0 with both planes shifted left by 4; a counter of 5 has used all eight and its
        // planes become 0. This happens even when sprites are hidden.
        if (x >= n) {
            ppu.spr_x[s] = static_cast<u8>(x - n);
        } else {
            unsigned shift = n - x;
            ppu.spr_x[s] = 0;
            ppu.spr_lo[s] = shift >= 8 ? 0 : static_cast<u8>(lo << shift);
            ppu.spr_hi[s] = shift >= 8 ? 0 : static_cast<u8>(hi << shift);
        }
    }
}

// Whether the tile path may serve the board: boards whose fetches have no
// side effects but the A12 watch, and no fetch the board steers itself.
inline bool raster_board() {
    switch (hw_cart.mapper) {
    case 0: case 1: case 4: case 66:
        return !hw_cart.pattern_pending && !hw_cart.chr_ciram;
    default:
        return false;
    }
}

// One whole tile of render-span dot and half-dot steps (dot step first) from
// a tile boundary: the nametable, attribute and two pattern bytes read
// directly, the board told only where A12 can change (the nametable address
// at the tile's first dot, the pattern address at its fifth; on board 4 with
// the CPU cycle of each), then eight pixels with the sprite-evaluation steps
// of their dots. Leaves the state of the eight steps of each kind.
void raster_tile(bool board4, u64 nt_cycle, u64 pattern_cycle) {
    // Expects the dot to be a multiple of 8, so that the eight dots match fetch phases 0 to 7.
    const unsigned p = ppu.dot, line = ppu.scanline;
    const u16 v = ppu.v;
    const u16 nt_addr = static_cast<u16>(0x2000 | (v & 0x0FFF));
    const u16 at_addr = static_cast<u16>(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7));
    if (board4)
        hw_cart_picture_addr(nt_addr, nt_cycle);
    else if (hw_cart.watches_ppu)
        hw_cart_ppu_addr_watched(nt_addr);
    const u8 tile = ppu_nt_read(nt_addr, 1);
    const u8 at = ppu_nt_read(at_addr, 1);
    const u8 attribute = static_cast<u8>((at >> (((v & 0x40) ? 4u : 0u) + ((v & 2) ? 2u : 0u))) & 3);
    const u16 pattern = static_cast<u16>(ppu.bg_table << 12 | tile << 4 | ((v >> 12) & 7));
    if (board4)
        hw_cart_picture_addr(pattern, pattern_cycle);
    else if (hw_cart.watches_ppu)
        hw_cart_ppu_addr_watched(pattern);
    const u8 lo = ppu_pattern_read(pattern);
    const u8 hi = ppu_pattern_read(static_cast<u16>(pattern | 8));

    const bool zapper = hw_zapper.port != 0;
    // The old attribute feeds all eight shifts; the one read above belongs to the tile loaded
    // after the loop.
    const u8 latch = ppu.attr_latch;
    for (unsigned j = 0; j < 8; ++j) {
        const unsigned n = p + 1 + j;
        ppu.dot = static_cast<u16>(n);
        if (zapper) ++hw_zapper.dots;
        ppu.overflow_late = ppu.overflow;
        ppu.oam_latch = ppu.oam_buffer;
        if (ppu.oam2_reset) --ppu.oam2_reset;
        if (n <= 64)
            ppu_eval_clear(false);
        else
            ppu_eval_objects(false);
        if (n == 63) ppu.oam2_reset = 3;
        shift_colors();
        compute_pixel<true>(n, line);
        output_pixel(n - 4, line);
        // Half-dot step.
        ppu.bg_shift = ppu.bg_shift << 2 | 2u;
        ppu.attr_shift = ppu.attr_shift << 2 | latch;
        oam2_reset_half();
        ppu.oam_buffer = ppu.oam_buffer_in;
        s0_half();
    }
    // The fetch registers as the last fetch and commit leave them.
    const u16 hi_addr = static_cast<u16>(pattern | 8);
    ppu.par_chr = hi_addr;
    ppu.octal_latch = static_cast<u8>(hi_addr);
    // Leaves the last byte read on the low half of the bus. For pattern 0x1235 the high plane is
    // at 0x123D, so a byte of 0x5A leaves vbus at 0x125A and the latch at 0x3D.
    ppu.vbus = static_cast<u16>((hi_addr & 0x3F00) | hi);
    ppu.fetch_data = hi;
    ppu.commit = 0;
    ppu.attribute = attribute;
    ppu.lo_plane = lo;
    ppu.hi_plane = hi;
    ppu.bg_shift = (ppu.bg_shift & 0xFFFF0000u) | static_cast<u32>(ppu_hle_spread8.t[hi] << 1 | ppu_hle_spread8.t[lo]);
    ppu.attr_latch = attribute;
    ppu_increment_x();
    ppu.rd = 1;
    ppu.ale = 0;
    ppu.wr = 0;
    ppu.blnk_latch = 0;
    ppu.pal_enable = 0;
    ppu.copy_v = 0;
    ppu.vset_latch2 = 0;
    io_bus_decay_span(8);
}

// n render-span dots and half-dots in the alignment's order (0 and 1: half-dot
// first) with the sprite pixels prepared in advance; with `tiles`, the whole
// tiles inside the span at once. On board 4 the cycle counter follows the
// dots (as in the plain alternation below) so that the A12 watch sees the
// CPU cycle of each fetch.
void output_span(u32 n, unsigned align, bool tiles) {
    const unsigned first = ppu.dot + 1u;
    prepare_sprite_output(first, n);
    const bool half_first = align < 2;
    const bool board4 = hw_cart.mapper == 4;
    const u64 c0 = hw.cycles;
    // Alignment 0 steps the cycle before the third dot of each cycle, the
    // others after it.
    const u32 lead = align == 0 ? 1u : 0u;
    // Dot and half-dot pairs; the last dot of a half-first span goes
    // without its half-dot step.
    const u32 pairs = half_first ? n - 1 : n;
    u32 j = 0, tile_count = 0;
    if (half_first) render_span_half();
    if (tiles) {
        for (; (ppu.dot & 7) && j < pairs; ++j) {
            // Computes the cycle of dot j directly. For alignment 0 the third dot (j = 2) already
            // gives c0 + 1, while for the others that starts at j = 3.
            if (board4) hw.cycles = c0 + (j + lead) / 3;
            render_clock_dot<true>();
            render_span_half();
        }
        // The subtraction is unsigned but cannot wrap, since the loop above stops at pairs. Dots
        // left over after the last whole tile are stepped singly below.
        for (; pairs - j >= 8; j += 8, ++tile_count)
            raster_tile(board4, c0 + (j + lead) / 3, c0 + (j + 4 + lead) / 3);
    }
    for (; j < pairs; ++j) {
        if (board4) hw.cycles = c0 + (j + lead) / 3;
        render_clock_dot<true>();
        render_span_half();
    }
    if (half_first) {
        if (board4) hw.cycles = c0 + (j + lead) / 3;
        render_clock_dot<true>();
    }
    // The counter was moved only for the board's A12 watch, so the caller's value is put back.
    hw.cycles = c0;
    add_nat_dots(n);
    hr_dot_kind[KIND_RENDER] += n;
    ++ppu_native_sprite_spans;
    ppu_native_sprite_dots += n;
    if (tiles) {
        ppu_native_raster_tiles += tile_count;
        hr_raster_span_dots += n;
    } else {
        hr_sprite_span_dots += n;
    }
}

}  // namespace

// ---------------------------------------------------------------- entry points

void ppu_dot() {
    if (ppu_native_on) return;
    if (ppu_fast_paths_off) {
        ++hr_dot_kind[KIND_GENERAL];
        general_dot();
    } else {
        switch (ppu_dot_kind) {
        case KIND_CHOOSE:
            ++hr_dot_kind[KIND_CHOOSE];
            if (is_blank())
                blank_dot();
            else
                general_dot();
            break;
        case KIND_BLANK:
            ++hr_dot_kind[KIND_BLANK];
            blank_dot();
            break;
        case KIND_RENDER:
            render_dot();
            break;
        // Idle dots that are stepped singly also land here; the idle kind saves work only through
        // idle_bulk.
        default:
            ++hr_dot_kind[ppu_dot_kind];
            general_dot();
            break;
        }
    }
    add_nat_dots(1);
    // A requested span renderer takes over at line 241 dot 1.
    if (ppu.nat[PPU_NAT_REQUESTED] && ppu.dot == 1 && ppu.scanline == 241 && !hw_extra_timing.active)
        pn_switch_on(ppu_nat_dots() - 1);
}

void ppu_half_dot() {
    if (ppu_native_on) return;
    if (ppu_fast_paths_off) {
        general_half();
        return;
    }
    switch (ppu_dot_kind) {
    case KIND_BLANK:
        blank_half();
        break;
    case KIND_RENDER:
        render_span_half();
        break;
    default:
        general_half();
        break;
    }
}

bool ppu_clock_cpu_tail(unsigned align) {
    // Runs two or three dots, so starting below 250 ends at dot 252 at most, inside the render
    // span. Declining changes no state.
    if (ppu_native_on || ppu_fast_paths_off || ppu_dot_kind != KIND_RENDER || ppu.dot >= 250) return false;
    ++hr_tail_calls;
    auto D = [] {
        ++hr_dot_kind[KIND_RENDER];
        render_clock_dot<false>();
        add_nat_dots(1);
    };
    auto H = [] { render_span_half(); };
    auto N = [] { cpu_nmi_input(ppu_nmi_output()); };
    auto I = [] { apu_sample_irq(); };
    // The sequences fix where NMI and IRQ are sampled between dot and half-dot steps. Alignment 0
    // holds two dots and the others three.
    switch (align & 3) {
    case 0:
        H(), N(), D(), H(), I(), D(), H();
        hr_tail_dots += 2;
        break;
    case 1:
        H(), D(), N(), H(), I(), D(), H(), D();
        hr_tail_dots += 3;
        break;
    case 2:
        D(), N(), H(), D(), I(), H(), D();
        hr_tail_dots += 3;
        break;
    default:
        D(), H(), N(), D(), I(), H(), D(), H();
        hr_tail_dots += 3;
        break;
    }
    return true;
}

u32 ppu_native_interval_limit() {
    if (ppu_native_on) return pn_interval_limit();
    if (ppu_fast_paths_off) return 0;
    switch (ppu_dot_kind) {
    case KIND_IDLE:
        // The result is in CPU cycles of three dots. From dot 8 it is 109, ending at dot 335.
        // Returning 0 from 334 on also keeps the unsigned subtraction from wrapping.
        return ppu.dot < 334 ? (337u - ppu.dot) / 3 : 0;
    case KIND_RENDER:
        if (ppu.dot >= 249) return 0;
        // With A12 low and the background in the upper pattern table, the next pattern fetch would
        // raise A12, which this board watches, so no interval is offered.
        if (hw_cart.mapper == 4 && ppu.bg_table && hw_cart.a12 == 0) return 0;
        return (249u - ppu.dot) / 3;
    default:
        return 0;
    }
}

void ppu_native_interval_run(u32 cycles, unsigned align) {
    if (ppu_native_on) {
        pn_hr_interval_cycles += cycles;
        return;
    }
    if (cycles == 0) return;
    ++hr_iv_ppu_calls;
    const u32 n = 3 * cycles;
    align &= 3;
    if (ppu_dot_kind == KIND_IDLE && !ppu_fast_paths_off) {
        idle_bulk(n);
        return;
    }
    // Only runs of at least eight cycles (24 dots) ending by dot 252 use the prepared sprite path;
    // shorter ones step dot by dot below.
    if (ppu_dot_kind == KIND_RENDER && !ppu_fast_paths_off && cycles > 7 && ppu.dot + n <= 252) {
        output_span(n, align, raster_board());
        return;
    }
    // Plain alternation. On board 4 the cycle counter steps once per three
    // dots during the run so that the board's A12 watch sees each fetch's
    // CPU cycle.
    hr_short_iv_dots += n;
    const bool board4 = hw_cart.mapper == 4;
    const u64 c0 = hw.cycles;
    auto tick_cycle = [board4] {
        if (board4) ++hw.cycles;
    };
    for (u32 i = 0; i < cycles; ++i) {
        switch (align) {
        case 0:
            ppu_half_dot(), ppu_dot(), ppu_half_dot(), ppu_dot(), ppu_half_dot(), tick_cycle(), ppu_dot();
            break;
        case 1:
            ppu_half_dot(), ppu_dot(), ppu_half_dot(), ppu_dot(), ppu_half_dot(), ppu_dot(), tick_cycle();
            break;
        case 2:
            ppu_dot(), ppu_half_dot(), ppu_dot(), ppu_half_dot(), ppu_dot(), tick_cycle(), ppu_half_dot();
            break;
        default:
            ppu_dot(), ppu_half_dot(), ppu_dot(), ppu_half_dot(), ppu_dot(), ppu_half_dot(), tick_cycle();
            break;
        }
    }
    hw.cycles = c0;
}

int hr_ppu_reason(int) {
    if (ppu_native_on) return pn_hr_reason_inline();
    switch (ppu_dot_kind) {
    case KIND_IDLE:
        return ppu.dot < 334 ? 6 : 3;
    case KIND_RENDER:
        if (hw_cart.mapper == 4 && ppu.bg_table && hw_cart.a12 == 0) return 4;
        // The bounds here match the interval limit: at dot 246 one cycle still fits, at 247 none
        // does.
        return ppu.dot <= 246 ? 6 : 5;
    case KIND_BLANK:
        return 0;
    case KIND_GENERAL:
        return 1;
    default:
        return 2;
    }
}

void hr_ppu_print() {
    hr_print("HR_ppu_frame calls=%llu dots=%llu rows=%llu\n", 0ull, 0ull, 0ull);
    // The render count also includes tail dots and the dots of prepared spans, so these figures
    // overlap with the interval line below and should not be added together. Dots skipped by
    // idle_bulk appear only in that line.
    hr_print(
        "HR_ppu_fullclock_dots unknown=%llu blank=%llu general=%llu render=%llu idle=%llu render_ge253=%llu "
        "tail_calls=%llu tail_dots=%llu\n",
        static_cast<unsigned long long>(hr_dot_kind[0]), static_cast<unsigned long long>(hr_dot_kind[1]),
        static_cast<unsigned long long>(hr_dot_kind[2]), static_cast<unsigned long long>(hr_dot_kind[3]),
        static_cast<unsigned long long>(hr_dot_kind[4]), static_cast<unsigned long long>(hr_dot_kind[5]),
        static_cast<unsigned long long>(hr_tail_calls), static_cast<unsigned long long>(hr_tail_dots));
    hr_print(
        "HR_ppu_interval_dots calls=%llu idle_bulk=%llu raster_span=%llu raster_tiles=%llu sprite_span=%llu "
        "short=%llu sprite_dots_ctr=%llu\n",
        static_cast<unsigned long long>(hr_iv_ppu_calls), static_cast<unsigned long long>(hr_idle_bulk_dots),
        static_cast<unsigned long long>(hr_raster_span_dots), static_cast<unsigned long long>(ppu_native_raster_tiles),
        static_cast<unsigned long long>(hr_sprite_span_dots), static_cast<unsigned long long>(hr_short_iv_dots),
        static_cast<unsigned long long>(ppu_native_sprite_dots));
    pn_hr_print();
}
