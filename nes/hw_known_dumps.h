// Known dumps: identities of published cartridge dumps whose iNES headers
// are known to be wrong, with the corrections to apply. The table ships with
// no rows; the lookup is what the loader and the cartridge description use.
#pragma once
#include <cstddef>

#include "nes/nes_types.h"

struct nes_known_dump {
    u32 crc;            // CRC-32 of the dump's PRG and CHR data
    u16 mapper;         // board number to use
    u16 header_mapper;  // board number such dumps carry in their header
    u8 submapper;
    u8 mirroring;       // 0 keep the header's, 1 horizontal, 2 vertical
    u8 has_ram;         // 1: the two RAM sizes replace the header's
    u8 zero0;
    u16 prg_ram;
    u16 prg_nvram;      // nonzero also sets the battery flag
    u8 four_screen;
    u8 zero1[3];
    u32 prg_bytes;
    u32 chr_bytes;
};
static_assert(sizeof(nes_known_dump) == 28);
static_assert(offsetof(nes_known_dump, prg_ram) == 12);
static_assert(offsetof(nes_known_dump, four_screen) == 16);
static_assert(offsetof(nes_known_dump, prg_bytes) == 20);

// The table in use (no rows by default; tests may point it elsewhere).
extern const nes_known_dump *nes_known_dumps;
extern u32 nes_known_dump_count;

// The CRC-32 of the one 128 KiB program image that a particular NES 2.0
// header of board 257 identifies as an MMC1 cartridge. Not known here, so
// the case never matches unless a value is set.
extern u32 nes_known_dump_special_crc;
extern u8 nes_known_dump_special_crc_set;

// The standard CRC-32 of the bytes (the hash leaf's qhash_crc32).
u32 nes_crc32(const u8 *data, size_t size);

// First row with this CRC whose board or header board is `mapper`.
const nes_known_dump *nes_known_dump_find(u32 crc, unsigned mapper);

// First row with this CRC, these PRG bytes, nonzero CHR bytes, board or
// header board `mapper`, and PRG + CHR bytes equal to `payload` (the CHR-size
// correction of an iNES 1.0 image with trailing data).
const nes_known_dump *nes_known_dump_find_chr(u32 crc, u32 prg_bytes, unsigned mapper, u64 payload);
