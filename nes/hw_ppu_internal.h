// Helpers shared by the PPU's register side, dot pipeline and sprite logic.
#pragma once
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"

constexpr u64 PPU_DECAY_DOTS = 1786830;

inline bool ppu_rendering() { return (ppu.show_bg | ppu.show_spr) != 0; }
inline bool ppu_eval_on() { return (ppu.eval_bg | ppu.eval_spr) != 0; }
inline unsigned ppu_prerender_line() { return hw_region.region ? 311u : 261u; }
inline bool ppu_rendered_line(unsigned line) { return line < 240 || line == ppu_prerender_line(); }
// PAL lines on which sprite evaluation runs whatever the enables.
inline bool ppu_pal_forced_line(unsigned line) { return hw_region.region && line >= 265 && line <= 310; }

// Nametable RAM index of a $2000-$3FFF address.
inline u32 ppu_nt_index(u16 a) {
    u32 page;
    switch (hw_cart.mapper) {
    case 19: case 24: case 26: case 95: case 118: case 158: case 207:
        page = hw_cart_nt_a10(a);
        break;
    default:
        if (hw_cart.info.four_screen) {
            page = a & 0xC00u;
        } else {
            switch (hw_cart.mirroring & 3) {
            case 0: page = (a >> 1) & 0x400u; break;
            case 1: page = a & 0x400u; break;
            case 2: page = 0; break;
            default: page = 0x400u; break;
            }
        }
        break;
    }
    return ((a & 0x3FFu) | page) & 0xFFFu;
}

inline u8 ppu_nt_read(u16 a, int rd) {
    u8 value;
    if (hw_cart_nt_read(a, rd, &value)) return value;
    return ppu.ciram[ppu_nt_index(a)];
}

inline void ppu_nt_write(u16 a, u8 value) {
    if (hw_cart_nt_write(a, value)) return;
    ppu.ciram[ppu_nt_index(a)] = value;
}

inline u8 ppu_pattern_read(u16 a) {
    unsigned w = (a >> 10) & 7;
    if (hw_cart.chr_ciram & (1u << w)) return ppu.ciram[(hw_cart.chr_off[w] | (a & 0x3FFu)) & 0xFFFu];
    return hw_cart_chr_read(a);
}

inline void ppu_pattern_write(u16 a, u8 value) {
    unsigned w = (a >> 10) & 7;
    if (hw_cart.chr_ciram & (1u << w)) {
        ppu.ciram[(hw_cart.chr_off[w] | (a & 0x3FFu)) & 0xFFFu] = value;
        return;
    }
    if (!hw_cart.chr_writable[w] || !hw_cart.chr_data || hw_cart.chr_size == 0) return;
    u32 index;
    if (hw_cart.mapper == 5)
        index = hw_cart_mmc5_chr_index(a);
    else
        index = hw_cart.chr_off[w] | (a & 0x3FFu);
    if (hw_cart.chr_is_ram) index %= hw_cart.chr_size;
    if (index < hw_cart.chr_size) hw_cart.chr_data[index] = value;
}

// A pattern byte mirrored left to right (horizontally flipped sprites).
inline u8 reverse8(u8 b) {
    b = static_cast<u8>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<u8>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<u8>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Palette RAM slot of a $3F00-$3FFF address ($3F10/14/18/1C reach $3F00/04/08/0C).
inline unsigned ppu_palette_slot(u16 a) { return (a & 3) ? (a & 0x1Fu) : (a & 0x0Fu); }

// The bus access of rendering fetches and the access pipeline: address from
// vbus bits 8-13 and the octal latch; the result becomes vbus's low byte.
inline u8 ppu_vram_fetch() {
    u16 a = static_cast<u16>((ppu.vbus & 0x3F00u) | ppu.octal_latch);
    u8 value;
    if (a & 0x2000) {
        value = ppu_nt_read(a, ppu.rd);
    } else {
        value = ppu.rd ? ppu_pattern_read(a) : static_cast<u8>(ppu.vbus);
        if (ppu.wr) ppu_pattern_write(a, static_cast<u8>(ppu.vbus));
    }
    ppu.vbus = static_cast<u16>((ppu.vbus & 0x3F00u) | value);
    return value;
}

// Blank-screen colour: the palette entry v addresses when v is in $3F00-$3FFF.
inline u8 ppu_blank_color() {
    unsigned slot = (ppu.v & 0x3F00u) == 0x3F00u ? ppu_palette_slot(ppu.v) : 0;
    return ppu.palette[slot] & 0x3F;
}

// One dot of the open-bus decay.
inline void ppu_decay_dot() {
    if (!ppu.io_bus) return;
    if (++ppu.io_decay_clock < ppu.next_decay) return;
    void ppu_decay_due();
    ppu_decay_due();
}

// Y increment of v, with the $2006-copy conflict.
inline void ppu_increment_y() {
    if (ppu.copy_v) {
        ppu.v = static_cast<u16>(ppu.w2006_old_v & ppu.w2006_value & 0x7FFF);
        return;
    }
    u16 v = ppu.v;
    if ((v & 0x7000) != 0x7000) {
        v = static_cast<u16>(v + 0x1000);
    } else {
        v &= 0x0FFF;
        unsigned y = (v >> 5) & 31;
        if (y == 29) {
            y = 0;
            v ^= 0x0800;
        } else if (y == 31) {
            y = 0;
        } else {
            ++y;
        }
        v = static_cast<u16>((v & ~0x03E0u) | (y << 5));
    }
    ppu.v = v;
}

inline void ppu_increment_x() {
    if ((ppu.v & 0x1F) == 31)
        ppu.v = static_cast<u16>((ppu.v & ~0x1Fu) ^ 0x0400);
    else
        ppu.v = static_cast<u16>(ppu.v + 1);
}

// The access pipeline's dot and half-dot halves (register side).
void ppu_pipe_dot();
void ppu_pipe_half();
// The delayed $2005 update with byte b.
void ppu_apply_2005(u8 b);
// Whether the pipeline's latches, strobes and requests hold their rest values.
bool ppu_pipe_at_rest();

// Background fetch step for fetch phase k (0-7).
void ppu_bg_fetch(unsigned k);

// Sprite side of the dot pipeline.
void ppu_sprite_evaluation();
// Secondary-OAM clear (dots 0-64) and evaluation (65-256) steps.
void ppu_eval_clear(bool pre);
void ppu_eval_objects(bool pre);
void ppu_shift_sprites();
// Sprite pattern address for the fetch dots; plane 0 or 1.
void ppu_par_context(unsigned plane);
// Winning sprite pixel at dot n: returns the 2-bit pixel (0 none) and the
// slot's attribute; sets s0 when the winner is slot 0.
unsigned ppu_sprite_pixel(unsigned *attr, bool *slot0);
void ppu_palette_corruption(unsigned c);
