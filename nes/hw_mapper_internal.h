// Shared helpers of the board module: window mapping, work RAM, and the
// operation table through which the framework reaches each board family.
// Only the board sources include this.
#pragma once
#include <cstdio>

#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_native.h"

namespace hwm {

inline hw_cart_state &C = hw_cart;

// --- Window helpers (page numbers are masked to the image) -----------------

inline void prg4(unsigned w, u32 page) {
    C.prg_off[w] = (page & (C.prg_pages - 1)) << 12;
    hw_native_interval.prg[w] = C.prg_data + C.prg_off[w];
}
inline void prg8(unsigned slot, u32 bank) {
    prg4(slot * 2, bank * 2);
    prg4(slot * 2 + 1, bank * 2 + 1);
}
inline void prg16(unsigned half, u32 bank) {
    for (unsigned i = 0; i < 4; ++i) prg4(half * 4 + i, bank * 4 + i);
}
inline void prg32(u32 bank) {
    for (unsigned i = 0; i < 8; ++i) prg4(i, bank * 8 + i);
}
inline void prg_open(unsigned w) {
    C.prg_off[w] = HW_PRG_OPEN;
    hw_native_interval.prg[w] = nullptr;
}
// Window w shows cartridge RAM at byte offset `offset` (4 KB aligned).
inline void prg_ram(unsigned w, u32 offset) {
    C.prg_off[w] = HW_PRG_RAM | (offset & 0x1F000u);
    hw_native_interval.prg[w] = nullptr;
}
// Number of 8 KB banks of PRG ROM (at least 1).
inline u32 prg_banks8() { return C.prg_pages >= 2 ? C.prg_pages / 2 : 1; }
// The last and second-last 8 KB banks.
inline void prg_fixed_cdef(bool c000_too) {
    if (c000_too) prg8(2, prg_banks8() - 2);
    prg8(3, prg_banks8() - 1);
}

inline void chr1k(unsigned w, u32 page) { C.chr_off[w] = (page & (C.chr_pages - 1)) << 10; }
inline void chr2k(unsigned slot, u32 bank) {
    chr1k(slot * 2, bank * 2);
    chr1k(slot * 2 + 1, bank * 2 + 1);
}
inline void chr4k(unsigned half, u32 bank) {
    for (unsigned i = 0; i < 4; ++i) chr1k(half * 4 + i, bank * 4 + i);
}
inline void chr8k(u32 bank) {
    for (unsigned i = 0; i < 8; ++i) chr1k(i, bank * 8 + i);
}

// First 16 KB at $8000, last 16 KB at $C000, CHR pages 0-7.
inline void map_uxrom() {
    for (unsigned i = 0; i < 4; ++i) {
        prg4(i, i);
        prg4(4 + i, C.prg_pages - 4 + i);
    }
    chr8k(0);
}

constexpr u8 MIRROR_VRC[4] = {1, 0, 2, 3};

// Byte index into chr_data of a pattern address through chr_off.
inline u32 chr_index(u16 address) {
    u32 i = C.chr_off[(address >> 10) & 7] | (address & 0x3FFu);
    if (C.chr_is_ram && C.chr_size) i %= C.chr_size;
    return i;
}
// A byte of 1 KB CHR page `page` (masked), for ROM nametables.
inline u8 chr_page_byte(u32 page, u16 address) {
    if (!C.chr_data) return 0;
    u32 i = ((page & (C.chr_pages - 1)) << 10) | (address & 0x3FFu);
    if (C.chr_is_ram && C.chr_size) i %= C.chr_size;
    return C.chr_data[i];
}

bool wram_read(u16 address, u8 *value);
void wram_write(u16 address, u8 value);

// --- Board operations ---------------------------------------------------------
// Null entries fall back to the framework's default.
struct board_ops {
    void (*reset)() = nullptr;
    // $4020-$FFFF writes; false lets $6000-$7FFF fall through to work RAM.
    bool (*write)(u16 address, u8 value) = nullptr;
    // $4020-$7FFF reads; nullptr: default work RAM.
    bool (*read)(u16 address, u8 *value) = nullptr;
    void (*snoop)(u16 address, u8 value) = nullptr;
    void (*clock)() = nullptr;
    bool (*irq)() = nullptr;
    void (*ppu_addr)(u16 address, u64 cycle) = nullptr;
    // Pattern-read hook: returns true with *value set to replace the read.
    bool (*chr_read)(u16 address, u8 *value) = nullptr;
    void (*ppu_rd)(int level) = nullptr;
    bool (*nt_a10)(u16 address, u16 *page) = nullptr;
    bool (*nt_read)(u16 address, int rd, u8 *value) = nullptr;
    bool (*nt_write)(u16 address, u8 value) = nullptr;
    double (*audio)() = nullptr;
    const char *(*decline)() = nullptr;
    u32 (*deadline)() = nullptr;
    // Pattern byte index (MMC5's own lookup).
    u32 (*chr_index)(u16 address) = nullptr;
};

extern const board_ops mmc3_ops, mmc2_ops, rambo_ops, taito_ops;

// CPU cycles whose board clock already ran after the cycle of the A12 edge
// being reported (the span renderer reports edges when it catches up); an
// IRQ delay counted by the board clock starts that much further on.
extern u64 picture_late_cycles;
// The rest of an IRQ delay of `cycles` board clocks started at a reported
// edge; 0 when it has already run out (the IRQ is then due now).
inline u64 delay_left(u64 cycles) { return cycles > picture_late_cycles ? cycles - picture_late_cycles : 0; }
extern const board_ops vrc24_ops, vrc3_ops, vrc6_ops, vrc7_ops;
extern const board_ops mmc5_ops;
extern const board_ops fme7_ops, sunsoft3_ops, sunsoft4_ops, irem_g101_ops, irem_h3001_ops, x1_ops, jaleco_ops;
extern const board_ops namco163_ops, namco175_ops;
extern const board_ops bandai_ops;

// The table of the families built in their own sources (nullptr: the
// framework's own boards).
const board_ops *family_ops(u16 mapper);

// The VRC IRQ shared by VRC4, VRC6 and VRC7 (hw_mapper_vrc.cpp); its
// deadline is the default of every other CPU-clocked board.
void vrc_irq_control(u8 value);
void vrc_irq_ack();
void vrc_irq_clock();
u32 vrc_irq_deadline();

inline void fold(u64 &d, u64 x) { d = d * 131 + x; }
inline void fold_bytes(u64 &d, const void *p, size_t n) {
    const u8 *b = static_cast<const u8 *>(p);
    for (size_t i = 0; i < n; ++i) fold(d, b[i]);
}

// Expansion audio (hw_expansion_audio.cpp).
void audio_power_on();
void mmc5_sound_write(u16 address, u8 value);
void mmc5_sound_clock();
double mmc5_audio_level();
void vrc6_sound_write(unsigned channel, unsigned reg, u8 value);
void vrc6_sound_control(u8 value);
void vrc6_sound_clock();
double vrc6_audio_level();
void s5b_write_address(u8 value);
void s5b_write_data(u8 value);
void s5b_clock();
double s5b_audio_level();
double namco163_audio_level();
void vrc7_sound_reset(bool create);
void vrc7_sound_address(u8 value);
void vrc7_sound_data(u8 value);
void vrc7_sound_clock();
double vrc7_audio_level();
u64 vrc7_sound_hash(u64 d);

}  // namespace hwm
