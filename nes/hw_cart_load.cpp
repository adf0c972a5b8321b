#include "nes/hw_cart_load.h"

#include <cstring>
#include <memory>
#include <new>

#include "nes/hw_known_dumps.h"
#include "nes/hw_machine.h"
#include "nes/hw_prg_guard.h"

namespace {

constexpr u32 KiB = 1024;
constexpr u64 MiB = 1024 * 1024;

// The buffers of the installed cartridge (hw_cart holds plain pointers).
std::unique_ptr<u8[]> owned_prg;
std::unique_ptr<u8[]> owned_chr;

u32 ram_nibble(unsigned n) { return n ? 64u << n : 0u; }

u64 pow2_at_least(u64 n) {
    u64 p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Fills the part of a power-of-two buffer of `size` bytes past the first
// `used` (which hold the image) the way a board wires a smaller ROM: the
// largest power-of-two part of the image fills the lower half, and what is
// left is laid out the same way in the upper half, repeated where it is
// shorter. Every bank number then reads image bytes, and the buffer's last
// bank of any size is the image's last bank, as the boards' fixed banks
// expect. A power-of-two image is left as it is.
void mirror_prg_tail(u8 *buf, u64 size, u64 used) {
    while (used && used < size) {
        const u64 half = size / 2;
        if (used <= half) {
            mirror_prg_tail(buf, half, used);
            std::memcpy(buf + half, buf, half);
            return;
        }
        buf += half;
        used -= half;
        size = half;
    }
}

// NES 2.0 ROM size from the low byte and the high nibble; false when the
// exponent form is out of range or the size exceeds 64 MiB.
bool nes2_rom_size(u8 low, unsigned high, u64 unit, u64 *size) {
    if (high == 0xF) {
        if (low > 107) return false;
        *size = u64{2u * (low & 3u) + 1u} << (low >> 2);
    } else {
        *size = (u64{high} << 8 | low) * unit;
    }
    return *size <= 64 * MiB;
}

// PRG RAM of an iNES 1.0 header (byte 8 = w) by board, before corrections.
void ines_prg_ram(hw_cart_info &in, unsigned mapper, u8 w, u64 chr_rom) {
    const bool b = in.battery;
    u32 r = 0;  // byte 8 x 8 KiB, else the board default
    auto dflt = [&](u32 d) { r = w ? w * 8 * KiB : d; };
    switch (mapper) {
    case 1: case 155: dflt(32 * KiB); break;
    case 5: dflt(64 * KiB); break;
    case 4: case 10: case 21: case 23: case 24: case 25: case 26: case 68: case 69: case 73: case 85: case 118:
        dflt(8 * KiB);
        break;
    case 34: dflt(chr_rom > 8 * KiB ? 8 * KiB : 0); break;
    case 18: case 19: case 206: dflt(b ? 8 * KiB : 0); break;
    case 210:
        if (b) dflt(8 * KiB);
        break;
    case 16: in.prg_nvram_size = b ? 256 : 0; return;
    case 153: in.prg_nvram_size = 8 * KiB; return;
    case 157: in.prg_nvram_size = b ? 128 : 0; return;
    case 159: in.prg_nvram_size = 128; return;
    case 80: case 207: r = 128; break;
    case 82: r = 0x1400; break;
    default: dflt(0); break;
    }
    // R is battery-backed with the battery bit, volatile without.
    if (b)
        in.prg_nvram_size = r;
    else
        in.prg_ram_size = r;
}

bool mmc1_ok(const hw_cart_info &in, u64 prg, u64 chr_total, u64 ram) {
    if (in.four_screen || prg > 512 * KiB || chr_total > 128 * KiB || ram > 32 * KiB) return false;
    if (prg > 256 * KiB && chr_total > 8 * KiB) return false;
    unsigned s = in.submapper;
    if (!in.nes2 || ram <= 8 * KiB || chr_total <= 8 * KiB) {
        switch (s) {
        case 0: case 3: case 7: return true;
        case 1: return prg == 512 * KiB && chr_total == 8 * KiB && ram == 8 * KiB;
        case 2: return prg <= 256 * KiB && chr_total == 8 * KiB && ram == 16 * KiB;
        case 4: return chr_total == 8 * KiB && ram == 32 * KiB;
        case 5: return prg == 32 * KiB;
        default: return false;
        }
    }
    if (ram != 16 * KiB || chr_total > 64 * KiB) return false;
    return s == 0 || s == 3 || s == 7 || (s == 5 && prg == 32 * KiB);
}

// The board checks of the loader.
bool board_ok(const hw_cart_info &in) {
    const u64 prg = in.prg_rom_size, chr_rom = in.chr_rom_size;
    const u64 chr_ram = in.chr_ram_size_hdr, chr_nv = in.chr_nvram_size;
    const u64 chr_total = chr_rom + chr_ram + chr_nv;
    const u64 pram = in.prg_ram_size, nv = in.prg_nvram_size, ram = pram + nv;
    const unsigned s = in.submapper;
    const bool plain = s == 0 && !in.four_screen;
    bool ok;
    switch (in.mapper) {
    case 1: case 155: ok = mmc1_ok(in, prg, chr_total, ram); break;
    case 2: case 3: case 7: case 21: case 34: case 85: ok = s <= 2; break;
    case 5:
        ok = plain && prg <= MiB && chr_total <= MiB;
        if (pram && nv)
            ok = ok && (pram == 8 * KiB || pram == 32 * KiB) && (nv == 8 * KiB || nv == 32 * KiB);
        else
            ok = ok && (ram == 0 || ram == 8 * KiB || ram == 16 * KiB || ram == 32 * KiB || ram == 64 * KiB ||
                        ram == 128 * KiB);
        break;
    case 16:
        ok = (s == 0 || s == 4 || s == 5) && pram == 0 && (nv == 0 || nv == 256) && (s != 4 || nv == 0) &&
             prg <= 256 * KiB && chr_total <= 256 * KiB;
        break;
    case 18: case 80: case 82: case 207: case 552: ok = plain && ram <= 8 * KiB; break;
    case 19: ok = s <= 5 && chr_rom && !in.four_screen && ram <= 8 * KiB && (s != 1 || ram == 0); break;
    case 20: ok = false; break;
    case 23: case 25: ok = s <= 3; break;
    case 32: ok = s <= 1 && !in.four_screen; break;
    case 40: ok = plain && prg == 64 * KiB && chr_total <= 8 * KiB && ram == 0; break;
    case 68: ok = plain && chr_rom && ram <= 8 * KiB; break;
    case 71: case 206: case 232: ok = s <= 1; break;
    case 77:
        ok = s == 0 && in.four_screen && chr_rom >= 1 && chr_rom <= 32 * KiB && chr_ram == 8 * KiB && chr_nv == 0 &&
             prg <= 512 * KiB;
        break;
    case 78: ok = (s == 0 || s == 1 || s == 3) && !in.four_screen; break;
    case 96: ok = s == 0 && chr_rom == 0 && chr_ram == 32 * KiB && prg <= 128 * KiB; break;
    case 118: ok = plain; break;
    case 119: ok = plain && chr_rom >= 1 && chr_rom <= 64 * KiB && chr_ram == 8 * KiB && chr_nv == 0; break;
    case 153:
        ok = s == 0 && chr_rom == 0 && pram == 0 && chr_nv == 0 && nv == 8 * KiB && chr_ram == 8 * KiB &&
             prg <= 512 * KiB;
        break;
    case 157:
        ok = s == 0 && chr_rom == 0 && pram == 0 && chr_nv == 0 && (nv == 0 || nv == 128) && chr_ram == 8 * KiB &&
             prg <= 256 * KiB;
        break;
    case 159: ok = s == 0 && pram == 0 && nv == 128 && prg <= 256 * KiB && chr_total <= 256 * KiB; break;
    case 185: ok = (s == 0 || (s >= 4 && s <= 7)) && chr_rom == 8 * KiB && ram == 0 && prg <= 32 * KiB; break;
    case 210: ok = (s == 1 || s == 2) && chr_rom && !in.four_screen && (s == 1 ? ram <= 8 * KiB : ram == 0); break;
    default: ok = s == 0; break;
    }
    if (!ok) return false;
    const bool has_ram = chr_ram + chr_nv != 0;
    if (in.mapper == 77 || in.mapper == 119) return chr_rom && has_ram;
    return (chr_rom != 0) != has_ram;
}

void no_ram_defaults(hw_cart_info &in) {
    if (in.prg_ram_size || in.prg_nvram_size) return;
    if (in.mapper == 80 || in.mapper == 207) in.prg_ram_size = 128;
    if (in.mapper == 82 || in.mapper == 552) in.prg_ram_size = 0x1400;
}

// The serial EEPROM record sizes of the Bandai boards (0 elsewhere).
void eeprom_sizes(const hw_cart_info &in, u16 *size0, u16 *size1) {
    *size0 = *size1 = 0;
    if (in.mapper == 16 || in.mapper == 159) *size0 = static_cast<u16>(in.prg_nvram_size);
    if (in.mapper == 157) {
        *size0 = 256;
        *size1 = static_cast<u16>(in.prg_nvram_size);
    }
}

}  // namespace

void hw_cart_image_free(hw_cart_image *image) {
    if (!image) return;
    delete[] image->prg;
    delete[] image->chr;
    image->prg = image->chr = nullptr;
}

bool hw_cart_decode(const u8 *d, size_t size, hw_cart_image *out) {
    *out = hw_cart_image{};
    // 1. Magic.
    if (!d || size < 16) return false;
    if (!(d[0] == 0x4E && d[1] == 0x45 && d[2] == 0x53 && d[3] == 0x1A)) return false;

    // 2. Format, header length, board.
    hw_cart_info in{};
    const bool nes2 = (d[7] & 0x0C) == 0x08;
    in.nes2 = nes2;
    in.vertical = d[6] & 1;
    in.battery = (d[6] >> 1) & 1;
    in.trainer = (d[6] >> 2) & 1;
    in.four_screen = (d[6] >> 3) & 1;
    in.console_type = d[7] & 3;
    unsigned mapper = (d[6] >> 4) | (d[7] & 0xF0);
    const u64 header_len = in.trainer ? 528 : 16;
    in.data_offset = header_len;

    u64 prg = 0, chr = 0;
    bool keep = false;  // iNES 1.0 RAM sizes that known dumps do not replace
    if (nes2) {
        // 3. NES 2.0 sizes.
        mapper |= (d[8] & 0x0F) << 8;
        in.submapper = d[8] >> 4;
        if (!nes2_rom_size(d[4], d[9] & 0x0F, 16 * KiB, &prg)) return false;
        if (!nes2_rom_size(d[5], d[9] >> 4, 8 * KiB, &chr)) return false;
        in.prg_ram_size = ram_nibble(d[10] & 0x0F);
        in.prg_nvram_size = ram_nibble(d[10] >> 4);
        in.chr_ram_size_hdr = ram_nibble(d[11] & 0x0F);
        in.chr_nvram_size = ram_nibble(d[11] >> 4);
        in.timing = d[12] & 3;
        in.mapper = static_cast<u16>(mapper);
        no_ram_defaults(in);
    } else {
        // 4. iNES 1.0 sizes and defaults.
        prg = u64{d[4]} * 16 * KiB;
        chr = u64{d[5]} * 8 * KiB;
        ines_prg_ram(in, mapper, d[8], chr);
        if (chr == 0) in.chr_ram_size_hdr = mapper == 13 ? 16 * KiB : mapper == 96 ? 32 * KiB : 8 * KiB;
        if (mapper == 77 || mapper == 119) in.chr_ram_size_hdr = 8 * KiB;
        if (mapper == 77) in.four_screen = 1;
        keep = d[8] != 0 && (mapper == 1 || mapper == 2 || mapper == 4 || mapper == 155);
        in.mapper = static_cast<u16>(mapper);
    }

    // 5. Lengths.
    if (prg < 4 * KiB || size < header_len) return false;
    const u64 payload = size - header_len;
    const u8 *data = d + header_len;
    if (payload < prg) return false;
    if ((nes2 || in.trainer) && payload < prg + chr) return false;

    // 6. One NES 2.0 header that describes an MMC1 cartridge as board 257.
    if (nes2 && in.mapper == 257 && in.submapper == 0 && !in.four_screen && !in.vertical && !in.trainer &&
        in.timing == 0 && in.console_type == 0 && in.battery && prg == 128 * KiB && chr == 0 &&
        in.prg_ram_size == 0 && in.prg_nvram_size == 8 * KiB && in.chr_ram_size_hdr == 32 * KiB &&
        in.chr_nvram_size == 0 && payload == prg && nes_known_dump_special_crc_set &&
        nes_crc32(data, prg) == nes_known_dump_special_crc)
        in.mapper = 1;

    // 7. iNES 1.0 with data beyond PRG + CHR: a known dump may give the CHR size.
    if (!nes2 && !in.trainer && payload != prg + chr) {
        if (chr != 0 && nes_known_dump_count) {
            const nes_known_dump *row =
                nes_known_dump_find_chr(nes_crc32(data, payload), static_cast<u32>(prg), in.mapper, payload);
            if (row) chr = row->chr_bytes;
        }
        if (payload < prg + chr) return false;
    }

    // 8. Known-dump correction; 9. the rules without a hit.
    if (!nes2 || ((in.mapper == 185 || in.mapper == 210) && in.submapper == 0)) {
        const nes_known_dump *row = nullptr;
        if (nes_known_dump_count) row = nes_known_dump_find(nes_crc32(data, prg + chr), in.mapper);
        if (row) {
            in.mapper = row->mapper;
            in.submapper = row->submapper;
            if (row->mirroring) in.vertical = row->mirroring == 2;
            in.four_screen = row->four_screen;
            if (keep) {
                in.battery = in.prg_nvram_size != 0;
            } else if (row->has_ram) {
                in.prg_ram_size = row->prg_ram;
                in.prg_nvram_size = row->prg_nvram;
                in.battery = in.prg_nvram_size != 0;
            }
        } else {
            if (!nes2 && in.mapper == 78 && in.four_screen) {
                in.submapper = 3;
                in.four_screen = 0;
            }
            if (in.mapper == 210 && in.submapper == 0) in.submapper = in.battery ? 1 : 2;
            if (!nes2) no_ram_defaults(in);
        }
    }
    in.prg_rom_size = static_cast<u32>(prg);
    in.chr_rom_size = static_cast<u32>(chr);

    // 10. Board, console and timing.
    if (!hw_cart_in_table(in.mapper) || in.console_type != 0 || (nes2 && in.timing == 3)) return false;
    // 11. RAM totals.
    if (u64{in.prg_ram_size} + in.prg_nvram_size > 128 * KiB) return false;
    if (u64{in.chr_ram_size_hdr} + in.chr_nvram_size > MiB) return false;
    // 12. Board checks.
    if (!board_ok(in)) return false;

    // 13. Buffers.
    const bool extra_chr_ram = in.mapper == 77 || in.mapper == 119;
    u64 chr_size = chr ? chr : u64{in.chr_ram_size_hdr} + in.chr_nvram_size;
    if (!chr && (in.mapper == 153 || in.mapper == 157)) chr_size = 8 * KiB;
    const u64 prg_buffer = pow2_at_least(prg < 2 ? 2 : prg);
    const u64 chr_base = pow2_at_least(chr_size < 4 * KiB ? 4 * KiB : chr_size);
    const u64 chr_buffer = chr_base + (extra_chr_ram ? in.chr_ram_size_hdr : 0);
    u8 *pbuf = new (std::nothrow) u8[prg_buffer]();
    u8 *cbuf = pbuf ? new (std::nothrow) u8[chr_buffer]() : nullptr;
    if (!pbuf || !cbuf) {
        delete[] pbuf;
        return false;
    }
    std::memcpy(pbuf, data, prg);
    mirror_prg_tail(pbuf, prg_buffer, prg);
    if (chr) std::memcpy(cbuf, data + prg, chr);

    out->info = in;
    out->prg = pbuf;
    out->prg_buffer = static_cast<u32>(prg_buffer);
    out->chr = cbuf;
    out->chr_buffer = static_cast<u32>(chr_buffer);
    out->chr_size = static_cast<u32>(chr_size);
    out->chr_pages = static_cast<u32>(chr_base / 1024);
    out->chr_is_ram = chr == 0;
    out->chr_ram_offset = extra_chr_ram ? static_cast<u32>(chr_base) : 0;
    out->chr_ram_size = extra_chr_ram ? in.chr_ram_size_hdr : (chr == 0 ? static_cast<u32>(chr_size) : 0);
    out->wram_size = in.prg_ram_size + in.prg_nvram_size;
    return true;
}

bool cyc_load_ines(const u8 *data, size_t size) {
    hw_cart_image im;
    if (!hw_cart_decode(data, size, &im)) return false;

    // 14. Replace the cartridge.
    owned_prg.reset(im.prg);
    owned_chr.reset(im.chr);
    std::memset(&hw_cart, 0, sizeof hw_cart);
    hw_cart.prg_data = im.prg;
    hw_cart.prg_size = im.info.prg_rom_size;
    hw_cart.prg_pages = im.prg_buffer / 4096;
    hw_cart.chr_data = im.chr;
    hw_cart.chr_size = im.chr_size;
    hw_cart.chr_pages = im.chr_pages;
    hw_cart.chr_is_ram = im.chr_is_ram;
    hw_cart.chr_ram_offset = im.chr_ram_offset;
    hw_cart.chr_ram_size = im.chr_ram_size;
    hw_cart.info = im.info;
    hw_cart.mapper = im.info.mapper;
    hw_cart.mirroring = im.info.vertical ? 1 : 0;
    hw_cart.wram_size = im.wram_size;

    // 15. Serial EEPROMs of the Bandai boards.
    for (auto &rec : hw_cart.eeprom) {
        std::memset(rec.data, 0xFF, sizeof rec.data);
        rec.scl = 1;
        rec.sda = 1;
    }
    eeprom_sizes(im.info, &hw_cart.eeprom[0].size, &hw_cart.eeprom[1].size);
    if (im.info.mapper == 153) std::memset(hw_cart.ram, 0xFF, 8192);

    // 16. Program-ROM guard.
    hw_prg_guard_reset(hw_cart.prg_data, hw_cart.prg_size);
    hw_rom_reads_refresh();

    // 17. Power the board on.
    hw_cart_power_on();
    return true;
}

int cyc_load_fds() { return 0; }

namespace {
// The parts of battery image 0 of an ordinary board, in order.
struct nv_parts {
    u8 *p[3];
    size_t n[3];
};

// The character NVRAM fits after the header's character RAM in the RAM the
// board has (chr_ram_size bytes).
bool chr_nvram_fits(const hw_cart_info &in, bool have_chr, u32 chr_ram_size) {
    return have_chr && in.chr_nvram_size && u64{in.chr_ram_size_hdr} + in.chr_nvram_size <= chr_ram_size;
}

// The byte counts of the parts of battery image 0 of an ordinary board.
void nvram_part_sizes(const hw_cart_info &in, u16 mapper, bool chr_fits, size_t n[3]) {
    u32 prg_ram = in.prg_ram_size;
    u32 nv = in.prg_nvram_size;
    if (prg_ram > sizeof hw_cart.ram) prg_ram = sizeof hw_cart.ram;
    if (nv > sizeof hw_cart.ram - prg_ram) nv = static_cast<u32>(sizeof hw_cart.ram - prg_ram);
    n[0] = nv;
    n[1] = chr_fits ? in.chr_nvram_size : 0;
    n[2] = 0;
    if (mapper == 5 && (in.battery || in.prg_nvram_size))
        n[2] = 1024;
    else if (mapper == 19 && (in.battery || in.submapper == 1))
        n[2] = 128;
}

// Battery image `index` of a board with that description, board number and
// EEPROM record sizes (installed or only decoded).
size_t nvram_size_of(const hw_cart_info &in, u16 m, bool chr_fits, const u16 eeprom[2], unsigned index) {
    const auto cap = [](u16 s) { return size_t{s > 256 ? u16{256} : s}; };
    if (m == 157) return index == 0 ? cap(eeprom[1]) : index == 1 ? cap(eeprom[0]) : 0;
    if (index != 0) return 0;
    if (m == 16 || m == 159) return cap(eeprom[0]);
    size_t n[3];
    nvram_part_sizes(in, m, chr_fits, n);
    return n[0] + n[1] + n[2];
}

nv_parts nvram_parts() {
    const hw_cart_info &in = hw_cart.info;
    nv_parts parts{};
    const bool chr_fits = hw_cart.chr_data && chr_nvram_fits(in, true, hw_cart.chr_ram_size);
    nvram_part_sizes(in, hw_cart.mapper, chr_fits, parts.n);
    u32 prg_ram = in.prg_ram_size;
    if (prg_ram > sizeof hw_cart.ram) prg_ram = sizeof hw_cart.ram;
    parts.p[0] = hw_cart.ram + prg_ram;
    if (parts.n[1]) parts.p[1] = hw_cart.chr_data + hw_cart.chr_ram_offset + in.chr_ram_size_hdr;
    if (parts.n[2]) parts.p[2] = hw_cart.exram;
    return parts;
}

// Copies image `index` out (export) or in (import); 1 on success.
int nvram_copy(unsigned index, u8 *out, const u8 *in, size_t size) {
    const size_t want = cyc_nvram_size(index);
    if (size != want) return 0;
    if (size == 0) return 1;
    if (!out && !in) return 0;
    auto move = [&](u8 *mem, size_t n, size_t at) {
        if (out)
            std::memcpy(out + at, mem, n);
        else
            std::memcpy(mem, in + at, n);
    };
    const u16 m = hw_cart.mapper;
    if (m == 16 || m == 159 || m == 157) {
        unsigned record = (m == 157 && index == 0) ? 1 : 0;
        move(hw_cart.eeprom[record].data, size, 0);
        return 1;
    }
    nv_parts parts = nvram_parts();
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        if (!parts.n[i]) continue;
        move(parts.p[i], parts.n[i], at);
        at += parts.n[i];
    }
    return 1;
}
}  // namespace

size_t cyc_nvram_size(unsigned index) {
    if (!hw_cart.prg_data) return 0;
    const u16 eeprom[2] = {hw_cart.eeprom[0].size, hw_cart.eeprom[1].size};
    const bool chr_fits = hw_cart.chr_data && chr_nvram_fits(hw_cart.info, true, hw_cart.chr_ram_size);
    return nvram_size_of(hw_cart.info, hw_cart.mapper, chr_fits, eeprom, index);
}

size_t hw_cart_image_nvram_size(const hw_cart_image *image, unsigned index) {
    if (!image || !image->prg) return 0;
    u16 eeprom[2];
    eeprom_sizes(image->info, &eeprom[0], &eeprom[1]);
    const bool chr_fits = chr_nvram_fits(image->info, image->chr != nullptr, image->chr_ram_size);
    return nvram_size_of(image->info, image->info.mapper, chr_fits, eeprom, index);
}

int cyc_nvram_export(unsigned index, u8 *dest, size_t size) {
    if (!dest && size != 0) return 0;
    return nvram_copy(index, dest, nullptr, size);
}

int cyc_nvram_import(unsigned index, const u8 *src, size_t size) {
    if (!src && size != 0) return 0;
    return nvram_copy(index, nullptr, src, size);
}
