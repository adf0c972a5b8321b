#include "cyc/cyc_cart_image.h"

#include <cstring>

#include "nes/hw_known_dumps.h"
#include "net/services/qhash_fnv1a.h"

namespace {

constexpr u32 KiB = 1024;

u32 ram_nibble(unsigned n) { return n ? 64u << n : 0u; }

bool exponent_size(u8 low, unsigned high, u64 unit, u64 *size) {
    if (high == 0x0F) {
        if (low > 107) return false;
        *size = u64{2u * (low & 3u) + 1u} << (low >> 2);
        if (*size > 0x4000000) return false;
    } else {
        *size = (u64{high} << 8 | low) * unit;
    }
    return true;
}

// iNES 1.0 work RAM: R(D) is W x 8 KiB when W is nonzero, else D, as NVRAM
// with a battery and as volatile RAM without.
void ines_ram(nes_cart_info &o, u8 w) {
    const bool b = o.battery;
    auto R = [&](u32 d) {
        u32 size = w ? w * 8 * KiB : d;
        (b ? o.prg_nvram : o.prg_ram) = size;
    };
    auto fixed = [&](u32 size) { (b ? o.prg_nvram : o.prg_ram) = size; };
    switch (o.mapper) {
    case 1: case 155: R(32 * KiB); break;
    case 5: R(64 * KiB); break;
    case 4: case 10: case 21: case 23: case 24: case 25: case 26: case 68: case 69: case 73: case 85: case 118:
        R(8 * KiB);
        break;
    case 18: case 19: case 206: R(b ? 8 * KiB : 0); break;
    case 34: R(o.chr_rom > 8 * KiB ? 8 * KiB : 0); break;
    case 16: o.prg_nvram = b ? 256 : 0; break;
    case 80: case 207: fixed(128); break;
    case 82: fixed(5120); break;
    case 153: o.prg_nvram = 8 * KiB; break;
    case 157: o.prg_nvram = b ? 128 : 0; break;
    case 159: o.prg_nvram = 128; break;
    case 210:
        if (b) R(8 * KiB);
        break;
    default: R(0); break;
    }
}

void no_ram_defaults(nes_cart_info &o) {
    if (o.prg_ram || o.prg_nvram) return;
    if (o.mapper == 80 || o.mapper == 207) o.prg_ram = 128;
    if (o.mapper == 82 || o.mapper == 552) o.prg_ram = 5120;
}

// Known-dump correction over the first prg_rom + chr_rom payload bytes.
void correct(nes_cart_info &o, const u8 *payload) {
    const nes_known_dump *row = nullptr;
    if (nes_known_dump_count) row = nes_known_dump_find(nes_crc32(payload, u64{o.prg_rom} + o.chr_rom), o.mapper);
    if (row) {
        o.mapper = row->mapper;
        o.submapper = row->submapper;
        if (row->mirroring) o.vertical = row->mirroring == 2;
        o.four_screen = row->four_screen;
        if (row->has_ram) {
            o.prg_ram = row->prg_ram;
            o.prg_nvram = row->prg_nvram;
            o.battery = o.prg_nvram != 0;
        }
        return;
    }
    if (!o.nes2 && o.mapper == 78 && o.submapper == 0 && o.four_screen) {
        o.submapper = 3;
        o.four_screen = 0;
    }
    no_ram_defaults(o);
    if (o.mapper == 210 && o.submapper == 0) o.submapper = o.battery ? 1 : 2;
}

}  // namespace

int nes_cart_image(const u8 *d, size_t size, nes_cart_info *out) {
    // 1.
    if (!d || !out || size < 16) return 0;
    if (!(d[0] == 'N' && d[1] == 'E' && d[2] == 'S' && d[3] == 0x1A)) return 0;
    std::memset(out, 0, sizeof *out);
    nes_cart_info &o = *out;
    // 2.
    o.nes2 = (d[7] & 0x0C) == 0x08;
    o.mapper = static_cast<u16>((d[6] >> 4) | (d[7] & 0xF0));
    o.four_screen = (d[6] >> 3) & 1;
    o.vertical = d[6] & 1;
    o.battery = (d[6] >> 1) & 1;
    o.trainer = (d[6] >> 2) & 1;
    o.console = d[7] & 3;
    o.data_offset = 16 + 512u * o.trainer;
    if (o.nes2) {
        // 3.
        o.mapper = static_cast<u16>(o.mapper | (d[8] & 0x0F) << 8);
        o.submapper = d[8] >> 4;
        u64 prg, chr;
        if (!exponent_size(d[4], d[9] & 0x0F, 16384, &prg)) return 0;
        if (!exponent_size(d[5], d[9] >> 4, 8192, &chr)) return 0;
        o.prg_rom = static_cast<u32>(prg);
        o.chr_rom = static_cast<u32>(chr);
        o.prg_ram = ram_nibble(d[10] & 0x0F);
        o.prg_nvram = ram_nibble(d[10] >> 4);
        o.chr_ram = ram_nibble(d[11] & 0x0F);
        o.chr_nvram = ram_nibble(d[11] >> 4);
        o.timing = d[12] & 3;
    } else {
        // 4.
        o.prg_rom = d[4] * 16384u;
        o.chr_rom = d[5] * 8192u;
        ines_ram(o, d[8]);
        if (o.chr_rom == 0) o.chr_ram = o.mapper == 13 ? 16384 : o.mapper == 96 ? 32768 : 8192;
        if (o.mapper == 77 || o.mapper == 119) o.chr_ram = 8192;
        if (o.mapper == 77) o.four_screen = 1;
    }
    // 5.
    if (o.prg_rom <= 4095 || size < o.data_offset) return 0;
    const u8 *payload = d + o.data_offset;
    const u64 n = size - o.data_offset;
    const u64 want = u64{o.prg_rom} + o.chr_rom;
    if (o.nes2) {
        // 6.
        if (n < want) return 0;
        if (o.mapper == 257 && o.submapper == 0 && o.console == 0 && !o.trainer && !o.four_screen && !o.vertical &&
            o.battery && o.prg_nvram == 8192 && o.prg_ram == 0 && o.chr_rom == 0 && o.prg_rom == 131072 &&
            o.chr_ram == 32768 && o.chr_nvram == 0 && o.timing == 0 && nes_known_dump_special_crc_set &&
            nes_crc32(payload, 131072) == nes_known_dump_special_crc)
            o.mapper = 1;
        if ((o.mapper == 185 || o.mapper == 210) && o.submapper == 0) correct(o, payload);
        no_ram_defaults(o);
        return 1;
    }
    // 7.
    if (o.trainer) {
        if (n < want) return 0;
    } else if (n != want) {
        if (o.chr_rom != 0 && nes_known_dump_count) {
            const nes_known_dump *row = nes_known_dump_find_chr(nes_crc32(payload, n), o.prg_rom, o.mapper, n);
            if (row) o.chr_rom = row->chr_bytes;
        }
        if (n < u64{o.prg_rom} + o.chr_rom) return 0;
    }
    const u32 kept_ram = o.prg_ram, kept_nvram = o.prg_nvram;
    const bool keep = d[8] != 0 && (o.mapper == 1 || o.mapper == 2 || o.mapper == 4 || o.mapper == 155);
    // 8.
    correct(o, payload);
    // 9.
    if (keep) {
        o.prg_ram = kept_ram;
        o.prg_nvram = kept_nvram;
        o.battery = o.prg_nvram != 0;
    }
    return 1;
}

u32 nes_cart_hash(const nes_cart_info &info, unsigned nes2, unsigned timing) {
    const u32 values[15] = {info.prg_rom,     info.chr_rom,  info.prg_ram, info.prg_nvram, info.chr_ram,
                            info.chr_nvram,   info.mapper,   info.submapper, nes2,         info.four_screen,
                            info.vertical,    info.battery,  info.trainer, timing,         info.console};
    u32 h = QHASH_FNV32_BASIS;
    for (u32 v : values)
        for (int k = 0; k < 4; ++k) h = qhash_fnv1a32_step(h, static_cast<u8>(v >> (8 * k)));
    return h;
}
