// Span renderer line engine: moves the dot count forward in spans that never
// cross a scanline, with each span's frame events, fetch effects on v,
// sprite selection and fetches, sprite-0 hit and overflow times, pixels and
// the A12 edges the board would have seen.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "nes/cyc_background.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"
#include "nes/hw_ppu_internal.h"
#include "nes/hw_ppu_native.h"
#include "nes/hw_zapper.h"

pn_edges pn_edges_cache[1024];

namespace {

// Rows of pixels are built in integers and stored byte-wise.
static_assert(std::endian::native == std::endian::little, "pixel words are stored byte-wise");

inline unsigned sprite_height() { return ppu.sprite16 ? 16u : 8u; }

inline u8 chr_fetch(u16 a) {
    const unsigned w = (a >> 10) & 7;
    if (hw_cart.chr_ciram & (1u << w)) return ppu.ciram[(hw_cart.chr_off[w] | (a & 0x3FFu)) & 0xFFFu];
    if (pn.direct_chr) {
        if (!hw_cart.chr_data || !hw_cart.chr_size) return 0;
        u32 i = hw_cart.chr_off[w] | (a & 0x3FFu);
        if (hw_cart.chr_is_ram && i >= hw_cart.chr_size) i %= hw_cart.chr_size;  // no divide in range
        return i < hw_cart.chr_size ? hw_cart.chr_data[i] : 0;
    }
    u8 v = hw_cart.mapper == 5 ? (hw_cart.chr_data ? hw_cart.chr_data[hw_cart_mmc5_chr_index(a)] : 0)
                               : hw_cart_chr_read(a);
    if (hw_cart.pattern_pending) hw_cart_ppu_rd(0);
    return v;
}

inline void increment_y_plain() {
    const u8 c = ppu.copy_v;
    ppu.copy_v = 0;
    ppu_increment_y();
    ppu.copy_v = c;
}

// Zeroes one row of background tiles (34 x 4 bytes) with vector stores: a
// memset of this size compiles to a string store that costs more here.
inline void clear_tile_row(u8 *row) {
    static_assert(sizeof pn_raster_block::tiles[0] == 136);
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (unsigned i = 0; i < 128; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), zero);
    std::memset(row + 128, 0, 8);
#else
    std::memset(row, 0, 136);
#endif
}

inline bool in_span(unsigned dot, unsigned a, unsigned b) { return dot >= a && dot < b; }

// The logical scanline of line index t in a frame with E extra lines.
inline unsigned logical_line(unsigned t, unsigned E) { return t <= 240 ? t : (t <= 240 + E ? 240u : t - E); }

// One background tile's four fetches (those whose dot lies in [a, b)).
void bg_slot(unsigned tile, bool next, unsigned s, unsigned a, unsigned b, bool store, u64 lb) {
    pn_nat_block &n = pn_nat();
    pn_raster_block &r = pn_raster();
    const u8 has = next ? n.next_has_s0 : n.line_has_s0;
    const u8 s0t = next ? n.next_s0_tile : n.line_s0_tile;
    const bool s0_tile = has && tile >= s0t && tile <= s0t + 2u;
    if (!store && !pn.latch_board && !s0_tile) return;
    if (b <= s + 2 || a > s + 8) return;
    const u16 v = ppu.v;
    if (in_span(s + 2, a, b)) {
        u16 low = (n.v_landed_at == lb + s + 2) ? n.v_before : v;
        r.nt_latch = pn_nt_byte(static_cast<u16>(0x2000 | (v & 0x0F00) | (low & 0xFF)));
    }
    if (in_span(s + 4, a, b)) {
        const u16 w = (n.v_landed_at == lb + s + 4) ? n.v_before : v;
        const u8 byte = pn_nt_byte(static_cast<u16>(0x23C0 | (v & 0x0C00) | ((w >> 4) & 0x38) | ((w >> 2) & 7)));
        r.attr_latch = (byte >> (((v >> 4) & 4) | (v & 2))) & 3;
    }
    if (b <= s + 6) return;
    // Each plane's address is formed on the dot before its fetch: a $2000
    // write or a $2006 copy landing on the fetch dot itself did not reach it.
    auto plane_addr = [&](unsigned dot) {
        const unsigned table = n.ctrl_written_at == lb + dot ? n.bg_table_before : ppu.bg_table;
        const u16 w = n.v_landed_at == lb + dot ? n.v_before : v;
        return static_cast<u16>(table << 12 | r.nt_latch << 4 | ((w >> 12) & 7));
    };
    if (in_span(s + 6, a, b)) r.lo_latch = chr_fetch(plane_addr(s + 6));
    if (!in_span(s + 8, a, b)) return;
    const u8 hi = chr_fetch(static_cast<u16>(plane_addr(s + 8) | 8));
    const u8 lo = r.lo_latch;
    if (s0_tile) (next ? n.next_s0_bg : n.line_s0_bg)[tile - s0t] = lo | hi;
    if (store) {
        const unsigned row = next ? r.row ^ 1u : r.row;
        u8 *e = r.tiles[row][tile];
        e[0] = lo;
        e[1] = hi;
        e[2] = r.attr_latch;
        r.last_attr = r.attr_latch;
        r.valid[row] |= 1ull << tile;
    }
}

// bg_slot for a tile (of the current line, or of the next when next is
// set) whose four fetch dots all lie in the span, in a span where no $2006
// copy lands and no $2000 write takes effect: every fetch sees the present
// v and pattern table.
void bg_slot_whole(unsigned tile, bool next, bool store) {
    pn_nat_block &n = pn_nat();
    pn_raster_block &r = pn_raster();
    const u8 has = next ? n.next_has_s0 : n.line_has_s0;
    const u8 s0t = next ? n.next_s0_tile : n.line_s0_tile;
    const bool s0_tile = has && tile >= s0t && tile <= s0t + 2u;
    if (!store && !pn.latch_board && !s0_tile) return;
    const u16 v = ppu.v;
    r.nt_latch = pn_nt_byte(static_cast<u16>(0x2000 | (v & 0x0FFF)));
    const u8 byte = pn_nt_byte(static_cast<u16>(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7)));
    r.attr_latch = (byte >> (((v >> 4) & 4) | (v & 2))) & 3;
    const u16 addr = static_cast<u16>(ppu.bg_table << 12 | r.nt_latch << 4 | ((v >> 12) & 7));
    r.lo_latch = chr_fetch(addr);
    const u8 hi = chr_fetch(static_cast<u16>(addr | 8));
    const u8 lo = r.lo_latch;
    if (s0_tile) (next ? n.next_s0_bg : n.line_s0_bg)[tile - s0t] = lo | hi;
    if (store) {
        const unsigned row = next ? r.row ^ 1u : r.row;
        u8 *e = r.tiles[row][tile];
        e[0] = lo;
        e[1] = hi;
        e[2] = r.attr_latch;
        r.last_attr = r.attr_latch;
        r.valid[row] |= 1ull << tile;
    }
}

// The tiles of one piece of a whole-tile run: k names from names[0] on,
// coarse X cx.. in one nametable row of one quadrant. Tiles 2m and 2m + 1
// of a row share their attribute bits, which are read once a pair. With
// Flat, the four pattern windows lie one after another from window[0].
template <bool Flat>
inline void bg_run_piece(u8 (*out)[4], const u8 *names, const u8 *attrs, unsigned attr_y, unsigned cx, unsigned k,
                         const u8 *const window[4], u8 &nt, u8 &attr, u8 &lo) {
    const u8 *const base = window[0];
    auto tile = [&](const u8 *name, u8 *o) {
        nt = *name;
        const u8 *pattern = Flat ? base + (std::size_t{nt} << 4) : window[nt >> 6] + (std::size_t{nt & 0x3Fu} << 4);
        lo = pattern[0];
        o[0] = lo;
        o[1] = pattern[8];
        o[2] = attr;
    };
    auto attr_of = [&](unsigned x) { return static_cast<u8>((attrs[x >> 2] >> (attr_y | (x & 2u))) & 3u); };
    const u8 *name = names, *const end = names + k;
    u8 *o = out[0];
    unsigned x = cx;
    if (k && (x & 1u)) {
        attr = attr_of(x++);
        tile(name++, o);
        o += 4;
    }
    for (const u8 *const pairs_end = name + ((end - name) & ~std::ptrdiff_t{1}); name != pairs_end;
         name += 2, o += 8, x += 2) {
        attr = attr_of(x);
        tile(name, o);
        tile(name + 1, o + 4);
    }
    if (name < end) {
        attr = attr_of(x);
        tile(name, o);
    }
}

// A run of whole tiles [s0, s1) (fetch slots 8s + 2 .. 8s + 8) of the
// current line, drawn, in a span where no $2006 copy lands and no $2000
// write takes effect: bg_slot_whole and the coarse X step of each slot,
// with each piece's nametable quadrant and the four pattern windows looked
// up once and v and the latches kept in registers. Returns false, having done
// nothing, when a board hooks nametable reads or a window is not a plain
// aligned kilobyte of memory; the caller then takes the tiles one by one.
bool bg_run_whole(unsigned s0, unsigned s1) {
    if (!pn.no_nt_hook || !pn.direct_chr) return false;
    switch (hw_cart.mapper) {
    case 19: case 24: case 26: case 95: case 118: case 158: case 207: return false;
    default: break;
    }
    const u8 *window[4];
    for (unsigned k = 0; k < 4; ++k) {
        const unsigned w = (ppu.bg_table & 1u) * 4 + k;
        const u32 off = hw_cart.chr_off[w];
        if (off & 0x3FFu) return false;
        if (hw_cart.chr_ciram & (1u << w)) {
            window[k] = ppu.ciram + (off & 0xFFFu);
        } else {
            if (!hw_cart.chr_data || off + 0x400u > hw_cart.chr_size) return false;
            window[k] = hw_cart.chr_data + off;
        }
    }
    const bool flat = window[1] == window[0] + 0x400 && window[2] == window[0] + 0x800 && window[3] == window[0] + 0xC00;
    pn_nat_block &n = pn_nat();
    pn_raster_block &r = pn_raster();
    u8 (*const row)[4] = r.tiles[r.row];
    u16 v = ppu.v;
    const unsigned fine_y = (v >> 12) & 7u;
    for (unsigned k = 0; k < 4; ++k) window[k] += fine_y;
    u8 nt = 0, attr = 0, lo = 0;
    // The run in pieces that stay in one nametable row of one quadrant:
    // names and attribute bytes lie in a row there, and coarse X wraps
    // into the next quadrant only between pieces.
    for (unsigned s = s0; s < s1;) {
        const unsigned cx = v & 0x1Fu;
        const unsigned k = std::min(s1 - s, 32u - cx);
        const u8 *page = ppu.ciram + ppu_nt_index(static_cast<u16>(0x2000 | (v & 0x0C00u)));
        const u8 *names = page + (v & 0x3FFu);
        const u8 *attrs = page + (0x3C0u | ((v >> 4) & 0x38u));
        const unsigned attr_y = (v >> 4) & 4u;
        if (flat)
            bg_run_piece<true>(row + s + 2, names, attrs, attr_y, cx, k, window, nt, attr, lo);
        else
            bg_run_piece<false>(row + s + 2, names, attrs, attr_y, cx, k, window, nt, attr, lo);
        s += k;
        v = cx + k == 32 ? static_cast<u16>((v & ~0x1Fu) ^ 0x0400) : static_cast<u16>(v + k);
    }
    // Tiles s0 + 2 .. s1 + 1 were stored.
    if (n.line_has_s0) {
        const unsigned s0t = n.line_s0_tile;
        for (unsigned tile = std::max(s0t, s0 + 2); tile <= std::min(s0t + 2u, s1 + 1); ++tile)
            n.line_s0_bg[tile - s0t] = row[tile][0] | row[tile][1];
    }
    ppu.v = v;
    r.valid[r.row] |= ((1ull << (s1 - s0)) - 1) << (s0 + 2);
    r.nt_latch = nt;
    r.attr_latch = attr;
    r.lo_latch = lo;
    r.last_attr = attr;
    return true;
}

// Sprite selection at dot 65 of line L for the next line, with the timing of
// the hardware's overflow search.
void select_sprites(unsigned L, u64 lb) {
    pn_nat_block &n = pn_nat();
    const unsigned H = sprite_height();
    if (!pn.table_valid || pn.table_height != H) pn_object_table();
    const unsigned c = pn.count[L];
    const unsigned ns = std::min(c, 8u);
    n.next_sprites = static_cast<u8>(ns);
    n.next_has_s0 = ns && pn.index[L][0] == 0;
    // The flag outlives the line: a pre-render line that fetches stale
    // secondary OAM takes it as it was left here.
    ppu.next_has_s0 = n.next_has_s0;
    std::memset(ppu.oam2, 0xFF, sizeof ppu.oam2);
    for (unsigned i = 0; i < ns; ++i) std::memcpy(ppu.oam2 + 4 * i, ppu.oam + 4 * pn.index[L][i], 4);
    // Each sprite out of range leaves its Y byte in the first free slot;
    // the last one checked is sprite 63 unless that one was taken.
    if (ns < 8 && !(ns && pn.index[L][ns - 1] == 63)) ppu.oam2[4 * ns] = ppu.oam[252];
    n.next_s0_tile = ppu.oam[3] >> 3;
    if (c >= 8 && n.overflow_at == PN_NONE) {
        unsigned dot = 65, sprite = 0, found = 0;
        while (sprite < 64 && found < 8) {
            const u16 y = ppu.oam[4 * sprite];
            if (static_cast<u16>(L - y) < H) {
                dot += 8;
                ++found;
            } else {
                dot += 2;
            }
            ++sprite;
        }
        unsigned m = 0;
        while (dot < 256 && sprite < 64) {
            const u8 byte = ppu.oam[4 * sprite + m];
            if (static_cast<u16>(L - byte) < H) {
                n.overflow_at = lb + dot + 2;
                break;
            }
            ++sprite;
            m = (m + 1) & 3;
            dot += 2;
        }
    }
}

// Sprite fetch of slot i from secondary OAM on line L; a slot whose Y byte
// is out of range for the line fetches but keeps transparent patterns.
void fetch_sprite(unsigned i, unsigned L) {
    pn_nat_block &n = pn_nat();
    const unsigned H = sprite_height();
    const u8 *e = ppu.oam2 + 4 * i;
    bool real = i < n.next_sprites;
    if (!real && !pn.latch_board) {
        n.next_slots[i] = n.next_slots[8 + i] = n.next_slots[16 + i] = n.next_slots[24 + i] = 0;
        return;
    }
    const u8 y = e[0], tile = e[1], attr = e[2];
    real = real && static_cast<u16>((L & 0xFF) - y) < H;
    unsigned row = ((L & 0xFF) - y) & 15;
    if (attr & 0x80) row = (H - 1 - row) & 15;
    u16 addr;
    if (!ppu.sprite16)
        addr = static_cast<u16>(ppu.sprite_table << 12 | tile << 4 | (row & 7));
    else
        addr = static_cast<u16>((tile & 1) << 12 | (tile >> 1) << 5 | (row & 7) | (row & 8) << 1);
    u8 lo = chr_fetch(addr), hi = chr_fetch(static_cast<u16>(addr | 8));
    if (!real) {
        n.next_slots[i] = n.next_slots[8 + i] = n.next_slots[16 + i] = n.next_slots[24 + i] = 0;
        return;
    }
    if (attr & 0x40) {
        lo = reverse8(lo);
        hi = reverse8(hi);
    }
    n.next_slots[i] = attr;
    n.next_slots[8 + i] = e[3];
    n.next_slots[16 + i] = lo;
    n.next_slots[24 + i] = hi;
}

// Dot-by-dot evaluation over dots [a, b) of visible line L, for lines on
// which the OAM address did not start at 0 or was moved during the
// evaluation; the per-line object table only knows evaluations from sprite 0.
void eval_exact(unsigned L, unsigned a, unsigned b, u64 lb) {
    pn_nat_block &n = pn_nat();
    const unsigned from = std::max(a, 65u), to = std::min(b, 257u);
    if (from >= to) return;
    const u16 sl = ppu.scanline, dt = ppu.dot;
    const u8 ov = ppu.overflow;
    ppu.scanline = static_cast<u16>(L);
    ppu.overflow = 0;
    for (unsigned d = from; d < to; ++d) {
        ppu.dot = static_cast<u16>(d);
        ppu_eval_objects(false);
        ppu.oam_buffer = ppu.oam_buffer_in;
        // The flag set on dot d reads as set from the next dot on.
        if (ppu.overflow && n.overflow_at == PN_NONE) n.overflow_at = lb + d + 1;
        ppu.overflow = 0;
    }
    ppu.scanline = sl;
    ppu.dot = dt;
    ppu.overflow = ov;
    if (to == 257) {
        // Every slot is fetched and kept when its Y byte is in range.
        n.next_sprites = 8;
        n.next_has_s0 = ppu.next_has_s0;
        n.next_s0_tile = ppu.oam2[3] >> 3;
        pn.eval_exact = 0;
    }
}

// Secondary OAM as the clear phase leaves it, ready for dot 65.
void eval_exact_start() {
    std::memset(ppu.oam2, 0xFF, sizeof ppu.oam2);
    ppu.oam2_addr = ppu.oam2_full = 0;
    ppu.eval_tick = ppu.eval_wrapped = ppu.eval_nine = ppu.eval_odd_corrupt = 0;
    ppu.next_has_s0 = 0;
    pn.eval_exact = 1;
}

// Fetch and evaluation effects of dots [a, b) of a rendered line.
void render_span(unsigned L, unsigned a, unsigned b, u64 lb, bool pre, bool draw) {
    if (a <= 256 && b > 2) {
        const unsigned first = a <= 8 ? 0 : (a - 1) / 8;
        const pn_nat_block &n = pn_nat();
        const bool plain = !(n.v_landed_at >= lb + a && n.v_landed_at < lb + b) &&
                           !(n.ctrl_written_at >= lb + a && n.ctrl_written_at < lb + b);
        bool run_tried = false;
        for (unsigned s = first; s < 32 && 8 * s + 2 < b; ++s) {
            if (!pre) {
                if (plain && draw && !run_tried && a <= 8 * s + 2 && 8 * s + 8 < b) {
                    // Every slot from s up to the last whole one in the span.
                    run_tried = true;
                    const unsigned last = std::min(31u, (b - 9) / 8);
                    if (bg_run_whole(s, last + 1)) {
                        s = last;
                        continue;
                    }
                }
                if (plain && a <= 8 * s + 2 && 8 * s + 8 < b)
                    bg_slot_whole(s + 2, false, draw);
                else
                    bg_slot(s + 2, false, 8 * s, a, b, draw, lb);
            }
            if (in_span(8 * s + 8, a, b)) ppu_increment_x();
        }
    }
    if (pre) {
        // The pre-render line finds no sprite in range, which clears the
        // sprite-0 flag at dot 66; it fetches whatever secondary OAM still
        // holds, with the flag as the last evaluation left it.
        if (in_span(66, a, b)) ppu.next_has_s0 = 0;
        if (a <= 318 && b > 262) {
            pn_nat_block &n = pn_nat();
            n.next_sprites = 8;
            n.next_has_s0 = ppu.next_has_s0;
            n.next_s0_tile = ppu.oam2[3] >> 3;
        }
    } else if (in_span(65, a, b)) {
        if (ppu.oam_addr != 0) {
            eval_exact_start();
        } else {
            pn.eval_exact = 0;
            select_sprites(L, lb);
        }
    }
    if (pn.eval_exact && !pre) eval_exact(L, a, b, lb);
    if (in_span(256, a, b)) increment_y_plain();
    if (in_span(257, a, b)) ppu.v = static_cast<u16>((ppu.v & 0x7BE0) | (ppu.t & 0x041F));
    // The sprite fetch dots hold the OAM address at 0.
    if (a <= 320 && b > 257) ppu.oam_addr = 0;
    if (pre && a <= 304 && b > 280) ppu.v = static_cast<u16>((ppu.v & 0x041F) | (ppu.t & 0x7BE0));
    if (a <= 318 && b > 262)
        for (unsigned i = 0; i < 8; ++i)
            if (in_span(262 + 8 * i, a, b)) fetch_sprite(i, L);
    if (a <= 336 && b >= 323) {
        const bool store = draw && (pre || L < 239);
        const pn_nat_block &n = pn_nat();
        if (a <= 322 && b > 336 && !(n.v_landed_at >= lb + a && n.v_landed_at < lb + b) &&
            !(n.ctrl_written_at >= lb + a && n.ctrl_written_at < lb + b)) {
            // Both of the next line's tiles whole in a span where v and the
            // pattern table hold still apart from the coarse X steps.
            bg_slot_whole(0, true, store);
            ppu_increment_x();
            bg_slot_whole(1, true, store);
            ppu_increment_x();
        } else {
            bg_slot(0, true, 320, a, b, store, lb);
            if (in_span(328, a, b)) ppu_increment_x();
            bg_slot(1, true, 328, a, b, store, lb);
            if (in_span(336, a, b)) ppu_increment_x();
        }
    }
}

// Pixels [sprite_from, sprite_to) of the built sprite line hold every
// sprite pixel; outside them the line is empty.
unsigned sprite_from = 0, sprite_to = 0;

// The line's sprite pixels. On line 0 after a skipped dot the first pixel
// has every slot active and no X counter moves: pixel 0 shows the first
// slot whose leftmost pixel is set, and a sprite with X > 0 loses its
// leftmost pixel.
void build_sprite_line(bool skipped) {
    pn_nat_block &n = pn_nat();
    // Only the previous line's sprite pixels can be set.
    if (sprite_from < sprite_to) std::memset(pn.sprite_line + sprite_from, 0, sprite_to - sprite_from);
    sprite_from = 256;
    sprite_to = 0;
    auto extra_of = [&](int slot) {
        const u8 attr = n.line_slots[slot];
        return static_cast<u8>((attr & 3) << 2 | ((attr & 0x20) ? 0x10 : 0) |
                               ((slot == 0 && n.line_has_s0) ? 0x20 : 0));
    };
    for (int slot = static_cast<int>(n.line_sprites) - 1; slot >= 0; --slot) {
        const u8 x0 = n.line_slots[8 + slot];
        const u8 lo = n.line_slots[16 + slot], hi = n.line_slots[24 + slot];
        if (!(lo | hi)) continue;
        sprite_from = std::min<unsigned>(sprite_from, x0);
        sprite_to = std::max<unsigned>(sprite_to, std::min(x0 + 8u, 256u));
        const u8 extra = extra_of(slot);
        for (unsigned i = (skipped && x0) ? 1 : 0; i < 8 && x0 + i <= 255; ++i) {
            const unsigned p = ((hi >> (7 - i)) & 1u) << 1 | ((lo >> (7 - i)) & 1u);
            if (p) pn.sprite_line[x0 + i] = static_cast<u8>(p | extra);
        }
    }
    if (skipped)
        for (unsigned slot = 0; slot < n.line_sprites; ++slot) {
            const unsigned p = (n.line_slots[24 + slot] >> 7) << 1 | (n.line_slots[16 + slot] >> 7);
            if (p) {
                pn.sprite_line[0] = static_cast<u8>(p | extra_of(static_cast<int>(slot)));
                sprite_from = 0;
                sprite_to = std::max(sprite_to, 1u);
                break;
            }
        }
    pn.sprite_line_valid = 1;
}

// Sprite-0 hit search over pixels [g, e) of a visible line.
void s0_search(unsigned g, unsigned e, u64 lb) {
    pn_nat_block &n = pn_nat();
    if (!(ppu.show_bg && ppu.show_spr && n.line_has_s0 && ppu.can_s0hit)) return;
    const u8 opaque = n.line_slots[16] | n.line_slots[24];
    if (!opaque) return;
    const unsigned x0 = n.line_slots[8];
    unsigned xs = std::max(g, x0);
    if ((!ppu.show_bg8 || !ppu.show_spr8) && xs < 8) xs = 8;
    const unsigned xe = std::min({e, x0 + 8, 255u});
    for (unsigned x = xs; x < xe; ++x) {
        if (!((opaque >> (x0 + 7 - x)) & 1)) continue;
        const unsigned m = x + ppu.fine_x;
        const int ti = static_cast<int>(m / 8) - n.line_s0_tile;
        if (ti < 0 || ti > 2) continue;
        if ((n.line_s0_bg[ti] >> (7 - (m & 7))) & 1) {
            ppu.can_s0hit = 0;
            n.s0hit_at = lb + x + 3;
            return;
        }
    }
}

// Each bit of a pattern byte moved to twice its place: a tile's eight
// 2-bit pixel values are spread(low) | spread(high) << 1, leftmost highest.
constexpr std::array<u16, 256> spread_bits = [] {
    std::array<u16, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned k = 0; k < 8; ++k) t[b] = static_cast<u16>(t[b] | ((b >> k) & 1u) << (2 * k));
    return t;
}();

// Four background pixels as bytes, leftmost first, indexed by their 2-bit
// values, leftmost in the top two bits: each pixel's palette address (0 when
// transparent), whether it is opaque, and its colour under the palette the
// colours were built for.
struct quad_tables {
    u32 address[4][256];
    u32 opaque[256];
    u32 colour[4][256];
    u8 palette[16];  // the background palette the colours belong to
    bool built;
};
quad_tables quads;

const quad_tables &background_quads(const u8 pal[32]) {
    quad_tables &q = quads;
    if (!q.built) {
        for (unsigned i = 0; i < 256; ++i)
            for (unsigned j = 0; j < 4; ++j) {
                const unsigned p = (i >> (6 - 2 * j)) & 3u;
                q.opaque[i] |= static_cast<u32>(p != 0) << (8 * j);
                for (unsigned a = 0; a < 4; ++a) q.address[a][i] |= static_cast<u32>(p ? (a << 2 | p) : 0) << (8 * j);
            }
    }
    if (!q.built || std::memcmp(q.palette, pal, 16) != 0) {
        std::memcpy(q.palette, pal, 16);
        for (unsigned a = 0; a < 4; ++a)
            for (unsigned i = 0; i < 256; ++i) {
                u32 c = 0;
                for (unsigned j = 0; j < 4; ++j) c |= static_cast<u32>(pal[(q.address[a][i] >> (8 * j)) & 0xFFu]) << (8 * j);
                q.colour[a][i] = c;
            }
        q.built = true;
    }
    return q;
}

// Colours of pixels [g, e) of visible line L, computed on dot x + 1.
void draw_pixels(unsigned L, unsigned g, unsigned e) {
    pn_raster_block &r = pn_raster();
    u8 *bgo = hw_frame_bg + L * 256;
    if (g == 0) ++pn_hr_lines_drawn;
    if (ppu_rendering()) {
        if (ppu.show_spr && !pn.sprite_line_valid) build_sprite_line(L == 0 && ppu.skipped_dot);
        const u8(*row)[4] = r.tiles[r.row];
        const u64 valid = r.valid[r.row];
        const unsigned f = ppu.fine_x;
        const bool carry = r.carry_active != 0;
        const bool bg_on = ppu.show_bg, spr_on = ppu.show_spr;
        // From the first pixel past the left-edge clips and the carried
        // pixels on, the background colours of the span's tiles are built
        // eight at a time (indexed by x + fine x), then merged with sprites.
        const unsigned plain_from = std::max({bg_on && !ppu.show_bg8 ? 8u : 0u, spr_on && !ppu.show_spr8 ? 8u : 0u,
                                              carry ? 16u : 0u, g});
        if (plain_from < e) {
            // Per tile: the palette address of each pixel, its colour and
            // whether it is opaque, eight bytes each.
            alignas(8) u8 bg[34 * 8];
            alignas(8) u8 colour[34 * 8];
            alignas(8) u8 opaque[34 * 8];
            u8 pal[32];
            for (unsigned i = 0; i < 32; ++i) pal[i] = ppu.palette[i] & 0x3F;
            const unsigned t0 = (plain_from + f) >> 3, t1 = (e - 1 + f) >> 3;
            // Pixels [s0, s1) may show a sprite; only there are the
            // background's palette addresses needed.
            const unsigned s0 = spr_on ? std::clamp(sprite_from, plain_from, e) : e;
            const unsigned s1 = spr_on ? std::clamp(sprite_to, s0, e) : e;
            if (bg_on) {
                const quad_tables &q = background_quads(pal);
                // The tile's pixel values: the left four in bits 8-15, the right four in 0-7.
                auto pixels = [&](unsigned tile) {
                    return static_cast<unsigned>(spread_bits[row[tile][0]]) | spread_bits[row[tile][1]] << 1;
                };
                for (unsigned tile = t0; tile <= t1; ++tile) {
                    const unsigned a = row[tile][2] & 3u, w = pixels(tile), l = w >> 8, rt = w & 0xFFu;
                    const u64 c = q.colour[a][l] | static_cast<u64>(q.colour[a][rt]) << 32;
                    const u64 op = q.opaque[l] | static_cast<u64>(q.opaque[rt]) << 32;
                    std::memcpy(colour + tile * 8, &c, 8);
                    std::memcpy(opaque + tile * 8, &op, 8);
                }
                if (s0 < s1)
                    for (unsigned tile = (s0 + f) >> 3; tile <= (s1 - 1 + f) >> 3; ++tile) {
                        const unsigned a = row[tile][2] & 3u, w = pixels(tile);
                        const u64 v = q.address[a][w >> 8] | static_cast<u64>(q.address[a][w & 0xFFu]) << 32;
                        std::memcpy(bg + tile * 8, &v, 8);
                    }
            } else {
                std::memset(bg + t0 * 8, 0, (t1 - t0 + 1) * 8);
                std::memset(colour + t0 * 8, pal[0], (t1 - t0 + 1) * 8);
                std::memset(opaque + t0 * 8, 0, (t1 - t0 + 1) * 8);
            }
            u8 *__restrict raw = pn.raw;
            u8 *__restrict raw_bg = pn.raw_bg;
            const u8 *__restrict spr = pn.sprite_line;
            auto background_only = [&](unsigned x0, unsigned x1) {
                if (x0 >= x1) return;
                std::memcpy(bgo + x0, opaque + x0 + f, x1 - x0);
                std::memcpy(raw + x0, colour + x0 + f, x1 - x0);
                std::memcpy(raw_bg + x0, colour + x0 + f, x1 - x0);
            };
            background_only(plain_from, s0);
            for (unsigned x = s0; x < s1; ++x) {
                const unsigned bga = bg[x + f], bp = bga & 3;
                unsigned addr = bga;
                const u8 sp = spr[x];
                if ((sp & 3) && (!bp || !(sp & 0x10))) addr = 0x10 | (sp & 0xF);
                bgo[x] = bp != 0;
                raw[x] = pal[addr];
                raw_bg[x] = pal[bga];
            }
            background_only(s1, e);
        }
        for (unsigned x = g; x < std::min(e, plain_from); ++x) {
            unsigned bp = 0, at = 0;
            if (bg_on && (x >= 8 || ppu.show_bg8)) {
                const unsigned m = x + f, tile = m >> 3;
                if (carry && m <= 15 && !((valid >> tile) & 1)) {
                    bp = r.carry[m] & 3;
                    at = r.carry[m] >> 2;
                } else {
                    const unsigned bit = 7 - (m & 7);
                    bp = ((row[tile][0] >> bit) & 1u) | ((row[tile][1] >> bit) & 1u) << 1;
                    at = row[tile][2];
                }
            }
            const unsigned bga = bp ? (at << 2 | bp) : 0;
            unsigned addr = bga;
            if (spr_on && (x >= 8 || ppu.show_spr8)) {
                const u8 sp = pn.sprite_line[x];
                if ((sp & 3) && (!bp || !(sp & 0x10))) addr = 0x10 | (sp & 0xF);
            }
            bgo[x] = bp != 0;
            pn.raw[x] = ppu.palette[addr] & 0x3F;
            pn.raw_bg[x] = ppu.palette[bga] & 0x3F;
        }
    } else {
        const u8 c = ppu_blank_color();
        for (unsigned x = g; x < e; ++x) {
            bgo[x] = 0;
            pn.raw[x] = pn.raw_bg[x] = c;
        }
    }
}

// Pixels leaving the pipeline on dots [a, b) of visible line L: pixel x on
// dot x + 4, with the greyscale and emphasis of that dot.
void output_pixels(unsigned L, unsigned a, unsigned b, u64 lb) {
    const unsigned o0 = std::max(a, 4u), o1 = std::min(b, 260u);
    if (o0 >= o1) return;
    const unsigned gm = ppu.greyscale ? 0x30 : 0x3F;
    unsigned em = ppu.emphasis;
    if (hw_region.region) em = (em & 4) | ((em & 1) << 1) | ((em >> 1) & 1);
    const u16 emph = static_cast<u16>(em << 6);
    u16 *out = hw_frame_index + L * 256;
    {
        const u8 *__restrict src = pn.raw + (o0 - 4);
        u16 *__restrict dst = out + (o0 - 4);
        const unsigned k = o1 - o0;
        unsigned i = 0;
#ifdef __SSE2__
        const __m128i mask = _mm_set1_epi8(static_cast<char>(gm));
        const __m128i add = _mm_set1_epi16(static_cast<short>(emph));
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= k; i += 16) {
            const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)), mask);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_or_si128(_mm_unpacklo_epi8(b, zero), add));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + 8), _mm_or_si128(_mm_unpackhi_epi8(b, zero), add));
        }
#endif
        for (; i < k; ++i) dst[i] = static_cast<u16>((src[i] & gm) | emph);
    }
    if (cyc_background_enabled)
        for (unsigned o = o0; o < o1; ++o) {
            const u32 idx = L * 256 + o - 4;
            cyc_background_frame[idx] = static_cast<u16>((pn.raw_bg[o - 4] & gm) | emph);
            if (idx == 0xEFFF) cyc_background_complete = 1;
        }
    if (hw_zapper.port)
        for (unsigned o = o0; o < o1; ++o) {
            hw_zapper.dots = lb + o + 1 + pn.zapper_offset;
            hw_zapper_pixel(static_cast<int>(o - 4), static_cast<int>(L), out[o - 4]);
        }
}

void write_line_record(unsigned line) {
    u8 *r = hw_frame_lines + line * 6;
    std::memcpy(r, &ppu.v, 2);
    r[2] = ppu.fine_x;
    r[3] = static_cast<u8>(ppu.bg_table << 4 | ppu.sprite_table << 3 | ppu.sprite16 << 5);
    r[4] = static_cast<u8>(ppu.greyscale | ppu.show_bg8 << 1 | ppu.show_spr8 << 2 | ppu.show_bg << 3 |
                           ppu.show_spr << 4 | ppu.emphasis << 5);
    r[5] = 0;
}

// Sprite pattern-table mask of a line's eight fetch slots.
u8 sprite_mask_from_oam2() {
    if (!ppu.sprite16) return ppu.sprite_table ? 0xFF : 0x00;
    u8 mask = 0;
    for (unsigned i = 0; i < 8; ++i) mask = static_cast<u8>(mask | (ppu.oam2[4 * i + 1] & 1) << i);
    return mask;
}

u8 sprite_mask_for_line(unsigned L) {
    if (!ppu.sprite16) return ppu.sprite_table ? 0xFF : 0x00;
    if (!pn.table_valid || pn.table_height != 16) pn_object_table();
    u8 mask = 0xFF;
    const unsigned ns = std::min<unsigned>(pn.count[L], 8);
    for (unsigned i = 0; i < ns; ++i)
        if (!(ppu.oam[4 * pn.index[L][i] + 1] & 1)) mask = static_cast<u8>(mask & ~(1u << i));
    return mask;
}

// A12 on dot d (1-340) of a rendered line, before the filter.
inline u8 raw_a12(unsigned d, unsigned table, unsigned mask) {
    if (!((d - 1) & 4)) return 0;
    if (d <= 256 || (d >= 321 && d <= 336)) return static_cast<u8>(table & 1);
    if (d <= 320) return static_cast<u8>((mask >> ((d - 257) >> 3)) & 1);
    return 0;
}

void report_a12(u8 level, u64 dot) {
    pn_nat_block &n = pn_nat();
    n.a12_level = level;
    ++pn_hr_a12_offers;
    if ((hw_cart.mapper == 1 || hw_cart.mapper == 155) && (hw_cart.ctrl & 0x10) &&
        ((hw_cart.chr0 ^ hw_cart.chr1) & 0x1C))
        ++pn_hr_a12_prg_edges;
    if (hw_cart_a12_latched(level)) return;
    hw_cart_picture_addr(level ? 0x1000 : 0x0000, pn_dot_cycle(dot));
}

// The A12 edges of dots [a, b) of line index t.
void span_edges(unsigned t, unsigned L, unsigned a, unsigned b, u64 lb, bool line0_skip) {
    pn_nat_block &n = pn_nat();
    const bool pre = L == ppu_prerender_line();
    if (ppu_eval_on()) {
        if (L < 240 || pre) {
            const unsigned kind = (pre || line0_skip) ? 1 : 0;
            const u8 mask = sprite_mask_from_oam2();
            const pn_edges *list = pn_line_edges(kind, ppu.bg_table, mask);
            unsigned i = 0;
            if (a > kind) {
                // A span that starts inside the line (after a table switch,
                // say) first brings the board to the line's level there.
                int f = -1;
                for (; i < list->count && list->e[i].dot <= a; ++i) f = list->e[i].level;
                // Odd pattern dots reuse the address formed on the dot
                // before, so a table switched by $2000 shows on the next
                // even one.
                const bool table_switch = n.ctrl_written_at == lb + a;
                if (f >= 0 && f != n.a12_level)
                    for (unsigned d = a; d < b; ++d)
                        if (raw_a12(d, ppu.bg_table, mask) == f &&
                            (!table_switch || ((d - 1) & 5) != 5 || d > 336)) {
                            report_a12(static_cast<u8>(f), lb + d);
                            break;
                        }
            }
            for (; i < list->count; ++i) {
                const unsigned dot = list->e[i].dot;
                if (dot < a) continue;
                if (dot >= b) break;
                if (list->e[i].level != n.a12_level) report_a12(list->e[i].level, lb + dot);
            }
        } else if (t == 240 && a == 0) {
            if (ppu.bg_table != n.a12_level) report_a12(ppu.bg_table, lb);
        }
    } else {
        const u8 level = (ppu.v >> 12) & 1;
        if (level != n.a12_level) report_a12(level, lb + a);
    }
}
}  // namespace

void pn_eval_exact_catch_up() {
    pn_nat_block &n = pn_nat();
    if (pn.eval_exact || !ppu_eval_on()) return;
    const u64 rel = n.dots - n.frame_base;
    const unsigned t = static_cast<unsigned>(rel / 341), d = static_cast<unsigned>(rel % 341);
    if (t >= 240 || d <= 65 || d > 256) return;
    const u64 lb = n.frame_base + static_cast<u64>(t) * 341;
    // The selection at dot 65 assumed an undisturbed evaluation from
    // sprite 0: undo its overflow time and run the dots so far again.
    if (n.overflow_at != PN_NONE && n.overflow_at > lb + 65) n.overflow_at = PN_NONE;
    eval_exact_start();
    ppu.oam_addr = 0;
    eval_exact(t, 65, d, lb);
}

const pn_edges *pn_line_edges(unsigned kind, unsigned table, unsigned mask) {
    pn_edges &c = pn_edges_cache[(mask & 0xFF) | (table & 1) << 8 | (kind & 1) << 9];
    if (c.valid) return &c;
    u8 lv[341];
    lv[0] = static_cast<u8>(table & 1);
    for (unsigned d = 1; d <= 340; ++d) lv[d] = raw_a12(d, table, mask);
    struct E {
        u16 dot;
        u8 level;
    } raw[341];
    unsigned nraw = 0;
    const unsigned start = kind ? 1 : 0;
    raw[nraw++] = {static_cast<u16>(start), lv[start]};
    for (unsigned d = start + 1; d <= 340; ++d)
        if (lv[d] != lv[d - 1]) raw[nraw++] = {static_cast<u16>(d), lv[d]};
    // A fall followed by a rise within 6 dots is dropped with that rise.
    c.count = 0;
    for (unsigned i = 0; i < nraw; ++i) {
        if (i > 0 && raw[i].level == 0 && i + 1 < nraw && raw[i + 1].dot - raw[i].dot <= 6) {
            ++i;
            continue;
        }
        if (c.count < 46) c.e[c.count++] = {raw[i].dot, raw[i].level, 0};
    }
    c.valid = 1;
    return &c;
}

void pn_object_table() {
    const unsigned H = sprite_height();
    std::memset(pn.count, 0, sizeof pn.count);
    for (unsigned j = 0; j < 64; ++j) {
        const unsigned y = ppu.oam[4 * j];
        for (unsigned k = y; k < y + H && k <= 239; ++k) {
            if (pn.count[k] < 8) pn.index[k][pn.count[k]] = static_cast<u8>(j);
            ++pn.count[k];
        }
    }
    pn.table_valid = 1;
    pn.table_height = static_cast<u8>(H);
}

void pn_carry_switch(bool turning_on) {
    pn_nat_block &n = pn_nat();
    pn_raster_block &r = pn_raster();
    const u64 rel = n.dots - n.frame_base;
    const unsigned t = static_cast<unsigned>(rel / 341), d = static_cast<unsigned>(rel % 341);
    const unsigned L = logical_line(t, n.extra_lines);
    const bool pre = L == ppu_prerender_line();
    if (!(L < 240 || pre)) return;
    // Cases this engine does not reproduce, counted whether or not the frame
    // is drawn (they change flags and OAM too): switched off inside a
    // rendered line, the hardware later copies OAM row 0 over another row,
    // and after dot 320 the pipeline snapshot is approximate; switched on
    // inside the visible part, the stale pipeline shows; switched on after
    // the first sprite fetch, the next line shows stale sprite slots.
    if (turning_on ? ((d >= 1 && d <= 256 && L < 240) || (d > 262 && (pre || L < 239))) : d >= 1)
        ++pn_hr_pipe_approx;
    if (!r.drawing) return;
    const u8 filler = static_cast<u8>(r.last_attr << 2 | 2);
    if (!turning_on) {
        unsigned w = d == 0 ? 0 : d - 1, row = r.row;
        if (d >= 258) w = 256;
        if (d > 336) {
            w = 0;
            row ^= 1;
        }
        for (unsigned k = 0; k < 16; ++k) {
            const unsigned pos = w + k, tile = pos / 8;
            if (tile < 34 && ((r.valid[row] >> tile) & 1)) {
                const u8 *e = r.tiles[row][tile];
                const unsigned bit = 7 - (pos & 7);
                const unsigned p = ((e[0] >> bit) & 1u) | ((e[1] >> bit) & 1u) << 1;
                r.snapshot[k] = p ? static_cast<u8>(e[2] << 2 | p) : 0;
            } else {
                r.snapshot[k] = filler;
            }
        }
        r.carry_pending = 0;
    } else {
        r.carry_shift = static_cast<u8>(d == 0 || d >= 337 ? 0 : d <= 321 ? 16 : 337 - d);
        r.carry_pending = 1;
    }
}

void pn_advance(u64 target) {
    pn_nat_block &n = pn_nat();
    pn_raster_block &r = pn_raster();
    const unsigned lines = pn_lines();
    const unsigned pre_line = ppu_prerender_line();
    u64 p = n.dots;
    while (p < target) {
        u64 B = n.frame_base;
        const unsigned E = n.extra_lines;
        const u64 flen = static_cast<u64>(lines + E) * 341;
        if (p >= B + flen) {
            const u8 was = ppu.odd_frame;
            ppu.odd_frame ^= 1;
            B += flen;
            if (!hw_region.region && was == 0 && ppu_eval_on()) {
                B -= 1;
                ppu.skipped_dot = 1;
            } else {
                ppu.skipped_dot = 0;
            }
            n.frame_base = B;
            n.vblank_done = 0;
            n.vblank_suppressed = 0;
            continue;
        }
        const u64 rel = p - B;
        const unsigned t = static_cast<unsigned>(rel / 341), m = static_cast<unsigned>(rel % 341);
        const u64 lb = B + static_cast<u64>(t) * 341;
        const u64 end = std::min<u64>(target, lb + 341);
        const unsigned mend = static_cast<unsigned>(end - lb);
        ++pn_hr_spans;
        const bool extra = t > 240 && t <= 240 + E;
        const unsigned L = logical_line(t, E);
        const bool line0_skip = t == 0 && ppu.skipped_dot;
        if (m == 0 || (line0_skip && m == 1)) {
            if (extra) {
                hw_extra_timing.active = 1;
                hw_extra_timing.line = static_cast<u16>(t - 240);
            } else {
                hw_extra_timing.active = 0;
                hw_extra_timing.line = 0;
                if (static_cast<i32>(L) == hw_observe_line) {
                    hw_frame_done = 1;
                    hw_observe_hit = 1;
                }
            }
        }
        if (m <= 1 && mend > 1 && !extra) {
            if (L == 241) {
                if (!n.vblank_suppressed) ppu.vblank = 1;
                n.vblank_done = 1;
                hw_frame_end_hit = 1;
                hw_frame_done = 1;
            } else if (L == pre_line) {
                ppu.vblank = ppu.s0hit = ppu.s0hit_late = ppu.overflow = ppu.overflow_late = 0;
                ppu.can_s0hit = 1;
                n.s0hit_at = n.overflow_at = PN_NONE;
            } else if (L < 240 && r.drawing) {
                write_line_record(L);
            }
        }
        const bool pre = L == pre_line && !extra;
        const bool visible = L < 240 && !extra;
        if ((visible || pre) && ppu_eval_on()) render_span(L, m, mend, lb, pre, r.drawing != 0);
        if (visible && mend > 1) {
            const unsigned g = m == 0 ? 0 : m - 1;
            const unsigned e = std::min(mend - 1, 256u);
            if (g < e) {
                s0_search(g, e, lb);
                if (r.drawing) draw_pixels(L, g, e);
            }
        }
        if (visible && r.drawing) output_pixels(L, m, mend, lb);
        if (hw_cart.watches_ppu) span_edges(t, L, m, mend, lb, line0_skip);
        p = end;
        n.dots = p;
        if (mend == 341) {
            if (t != 240) {
                n.line_sprites = n.next_sprites;
                n.line_has_s0 = n.next_has_s0;
                n.line_s0_tile = n.next_s0_tile;
                std::memcpy(n.line_s0_bg, n.next_s0_bg, 3);
                std::memcpy(n.line_slots, n.next_slots, 32);
                n.next_sprites = n.next_has_s0 = n.next_s0_tile = 0;
                pn.eval_exact = 0;
                std::memset(n.next_s0_bg, 0, 3);
                std::memset(n.next_slots, 0, 32);
                r.row ^= 1;
                clear_tile_row(r.tiles[r.row ^ 1][0]);
                r.valid[r.row ^ 1] = 0;
                r.carry_active = r.carry_pending;
                if (r.carry_pending) {
                    const u8 filler = static_cast<u8>(r.last_attr << 2 | 2);
                    for (unsigned k = 0; k < 16; ++k)
                        r.carry[k] = r.carry_shift + k <= 15 ? r.snapshot[r.carry_shift + k] : filler;
                    r.carry_pending = 0;
                }
                pn.sprite_line_valid = 0;
                if (L == 239 && r.drawing) ++pn_hr_frames_drawn;
            } else {
                n.extra_lines = hw_extra_timing.scanlines;
            }
            if (L == pre_line - 1 && !extra) {
                r.drawing = (cyc_picture_unobserved(0, 1) == 0 || hw_zapper.port) ? 1 : 0;
                if (!r.drawing) ++pn_hr_frames_undrawn;
            }
        }
    }
    if (r.drawing) r.drawn_to = n.dots;
    const u64 B = n.frame_base;
    const unsigned E = n.extra_lines;
    const u64 rel = n.dots - B;
    const u64 flen = static_cast<u64>(lines + E) * 341;
    if (rel >= flen) {
        ppu.scanline = 0;
        ppu.dot = static_cast<u16>(rel - flen);
    } else {
        ppu.scanline = static_cast<u16>(logical_line(static_cast<unsigned>(rel / 341), E));
        ppu.dot = static_cast<u16>(rel % 341);
    }
    if (n.dots >= n.s0hit_at) ppu.s0hit = ppu.s0hit_late = 1;
    if (n.dots >= n.overflow_at) ppu.overflow = ppu.overflow_late = 1;
    if (hw_zapper.port) hw_zapper.dots = n.dots + pn.zapper_offset;
}

void pn_data_bus(u16 a) {
    pn_nat_block &n = pn_nat();
    if (!hw_cart.watches_ppu) return;
    const u64 now = n.dots;
    const unsigned L = ppu.scanline;
    if (!ppu_eval_on()) {
        const u8 l1 = (a >> 12) & 1;
        if (l1 != n.a12_level) report_a12(l1, now);
        const u8 l2 = (ppu.v >> 12) & 1;
        if (l2 != n.a12_level) report_a12(l2, now);
    } else if (L >= 240 && L < ppu_prerender_line()) {
        const u8 l1 = (a >> 12) & 1;
        if (l1 != n.a12_level) report_a12(l1, now);
    }
}

void pn_data_bus_level(u8 level) {
    pn_nat_block &n = pn_nat();
    if (!hw_cart.watches_ppu) return;
    const u64 rel = n.dots - n.frame_base;
    const unsigned L = logical_line(static_cast<unsigned>(rel / 341), n.extra_lines);
    if (L >= 240 && L < ppu_prerender_line() && level != n.a12_level) report_a12(level, n.dots);
}

u64 pn_predict_irq() {
    pn_nat_block &n = pn_nat();
    const unsigned lines = pn_lines();
    const unsigned pre_line = ppu_prerender_line();
    const u64 p = n.dots;
    pn.horizon = p + static_cast<u64>(pre_line + n.extra_lines + 1) * 682 + 341;
    ppu_native_irq_found = 0;
    const bool rambo = hw_cart.mapper == 64 || hw_cart.mapper == 158;
    u8 level = n.a12_level;
    unsigned counter = hw_cart.irq_counter;
    bool reload = hw_cart.irq_reload != 0;
    u64 low_cycle = hw_cart.a12_low_cycle;
    u64 B = n.frame_base;
    unsigned E = n.extra_lines;
    u8 odd = ppu.odd_frame;
    bool skipped = ppu.skipped_dot != 0;
    u64 pos = p;
    auto edge = [&](u8 lv, u64 dot) -> bool {
        if (lv == level) return false;
        level = lv;
        const u64 c = pn_dot_cycle(dot);
        if (!lv) {
            low_cycle = c;
            return false;
        }
        if (c - low_cycle <= 2) return false;
        if (rambo) return true;
        if (counter != 0 && !reload)
            --counter;
        else
            counter = hw_cart.irq_latch;
        reload = false;
        return counter == 0;
    };
    while (pos < pn.horizon) {
        const u64 flen = static_cast<u64>(lines + E) * 341;
        if (pos >= B + flen) {
            const u8 was = odd;
            odd ^= 1;
            B += flen;
            skipped = !hw_region.region && was == 0;
            if (skipped) B -= 1;
            E = hw_extra_timing.scanlines;
            continue;
        }
        const u64 rel = pos - B;
        const unsigned t = static_cast<unsigned>(rel / 341);
        const u64 lb = B + static_cast<u64>(t) * 341;
        const bool extra = t > 240 && t <= 240 + E;
        const unsigned L = logical_line(t, E);
        if (!extra && (L < 240 || L == pre_line)) {
            const bool pre = L == pre_line;
            const unsigned kind = (pre || (t == 0 && skipped)) ? 1 : 0;
            u8 mask;
            if (pre || (lb <= p && p > lb + 65))
                mask = sprite_mask_from_oam2();
            else
                mask = sprite_mask_for_line(L);
            const pn_edges *list = pn_line_edges(kind, ppu.bg_table, mask);
            for (unsigned i = 0; i < list->count; ++i) {
                const u64 dot = lb + list->e[i].dot;
                if (dot < p) continue;
                if (edge(list->e[i].level, dot)) {
                    ppu_native_irq_found = 1;
                    return dot;
                }
            }
        } else if (!extra && t == 240 && lb >= p) {
            if (edge(static_cast<u8>(ppu.bg_table), lb)) {
                ppu_native_irq_found = 1;
                return lb;
            }
        }
        pos = lb + 341;
    }
    return PN_NONE;
}
