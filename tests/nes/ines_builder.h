// Builds iNES 1.0 and NES 2.0 images in memory for tests: header fields,
// optional trainer, PRG and CHR ROM marked per page, trailing bytes, and a
// small assembler-by-hand helper to place code and vectors.
#pragma once
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "nes/nes_types.h"

namespace ines {

struct Builder {
    u8 h[16] = {'N', 'E', 'S', 0x1A};
    std::vector<u8> trainer_bytes;
    std::vector<u8> prg;
    std::vector<u8> chr;
    std::vector<u8> tail;

    // iNES 1.0: PRG in 16 KiB units, CHR in 8 KiB units.
    static Builder ines(unsigned mapper, unsigned prg16k, unsigned chr8k) {
        Builder b;
        b.h[4] = static_cast<u8>(prg16k);
        b.h[5] = static_cast<u8>(chr8k);
        b.set_mapper_low(mapper);
        b.prg.assign(size_t{prg16k} * 16384, 0);
        b.chr.assign(size_t{chr8k} * 8192, 0);
        b.mark();
        return b;
    }

    // NES 2.0 with plain (non-exponent) sizes.
    static Builder nes2(unsigned mapper, unsigned submapper, unsigned prg16k, unsigned chr8k) {
        Builder b;
        b.h[4] = static_cast<u8>(prg16k & 0xFF);
        b.h[5] = static_cast<u8>(chr8k & 0xFF);
        b.h[9] = static_cast<u8>(((prg16k >> 8) & 0x0F) | ((chr8k >> 8) & 0x0F) << 4);
        b.h[7] = 0x08;
        b.set_mapper_low(mapper);
        b.h[8] = static_cast<u8>(((mapper >> 8) & 0x0F) | (submapper << 4));
        b.prg.assign(size_t{prg16k} * 16384, 0);
        b.chr.assign(size_t{chr8k} * 8192, 0);
        b.mark();
        return b;
    }

    void set_mapper_low(unsigned mapper) {
        h[6] = static_cast<u8>((h[6] & 0x0F) | (mapper & 0x0F) << 4);
        h[7] = static_cast<u8>((h[7] & 0x0F) | (mapper & 0xF0));
    }

    Builder &vertical(bool on = true) { return bit(6, 0, on); }
    Builder &battery(bool on = true) { return bit(6, 1, on); }
    Builder &four_screen(bool on = true) { return bit(6, 3, on); }
    Builder &trainer(bool on = true) {
        bit(6, 2, on);
        trainer_bytes.assign(on ? 512 : 0, 0x5A);
        return *this;
    }
    Builder &console(unsigned type) {
        h[7] = static_cast<u8>((h[7] & ~3) | (type & 3));
        return *this;
    }
    // iNES 1.0 byte 8: PRG RAM in 8 KiB units.
    Builder &prg_ram_units(unsigned n) {
        h[8] = static_cast<u8>(n);
        return *this;
    }
    // NES 2.0 RAM nibbles (64 << n bytes, 0 none).
    Builder &ram(unsigned prg_ram, unsigned prg_nvram, unsigned chr_ram, unsigned chr_nvram) {
        h[10] = static_cast<u8>(prg_ram | prg_nvram << 4);
        h[11] = static_cast<u8>(chr_ram | chr_nvram << 4);
        return *this;
    }
    Builder &timing(unsigned t) {
        h[12] = static_cast<u8>(t & 3);
        return *this;
    }
    Builder &header(unsigned index, u8 value) {
        h[index] = value;
        return *this;
    }
    Builder &extra(size_t n, u8 fill = 0xEE) {
        tail.assign(n, fill);
        return *this;
    }

    // Every byte of 4 KiB PRG page p holds p; every byte of 1 KiB CHR page k
    // holds k | $80.
    void mark() {
        for (size_t i = 0; i < prg.size(); ++i) prg[i] = static_cast<u8>(i >> 12);
        for (size_t i = 0; i < chr.size(); ++i) chr[i] = static_cast<u8>((i >> 10) | 0x80);
    }

    // Places bytes at a CPU address of the 16 KiB bank `bank16` (address
    // $8000-$BFFF or $C000-$FFFF picks the offset within the bank).
    Builder &code(unsigned bank16, u16 address, std::initializer_list<u8> bytes) {
        size_t at = size_t{bank16} * 16384 + (address & 0x3FFF);
        for (u8 v : bytes) prg.at(at++) = v;
        return *this;
    }
    // NMI, reset and IRQ vectors at the end of 16 KiB bank `bank16`.
    Builder &vectors(unsigned bank16, u16 nmi, u16 reset, u16 irq) {
        return code(bank16, 0xFFFA,
                    {static_cast<u8>(nmi), static_cast<u8>(nmi >> 8), static_cast<u8>(reset),
                     static_cast<u8>(reset >> 8), static_cast<u8>(irq), static_cast<u8>(irq >> 8)});
    }
    unsigned last_bank16() const { return static_cast<unsigned>(prg.size() / 16384 - 1); }

    std::vector<u8> bytes() const {
        std::vector<u8> out(16 + trainer_bytes.size() + prg.size() + chr.size() + tail.size());
        u8 *at = std::copy(h, h + 16, out.data());
        for (const std::vector<u8> *part : {&trainer_bytes, &prg, &chr, &tail})
            at = std::copy(part->begin(), part->end(), at);
        return out;
    }

private:
    Builder &bit(unsigned byte, unsigned b, bool on) {
        if (on)
            h[byte] = static_cast<u8>(h[byte] | 1u << b);
        else
            h[byte] = static_cast<u8>(h[byte] & ~(1u << b));
        return *this;
    }
};

}  // namespace ines
