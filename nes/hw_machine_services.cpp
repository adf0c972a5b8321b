/*
 * Gives the runtime a flat set of functions over the global machine state: pointers into the live
 * picture and memories, the program ROM's identity, console, pad and audio settings, and hashes
 * and text dumps for comparing machines. The hash and dump functions call ppu_native_observe
 * before they read anything. The memory pair covers RAM, video memories and the picture, while the
 * hardware pair covers bus, timing and chip registers, passing through cartridge, PPU and APU in a
 * fixed order.
 */
#include "nes/hw_machine_services.h"

#include <cinttypes>

#include "nes/cyc_trace.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_known_dumps.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"
#include "nes/hw_prg_guard.h"
#include "nes/hw_services.h"
#include "net/services/qhash_fnv1a.h"

namespace {
// Shared output of cyc_frame_argb: the returned pointer stays the same and the next call
// overwrites the pixels, so a caller that keeps a frame must copy it.
u32 frame_argb[256 * 240];
u32 prg_hash_cache = 0;
// The program ROM's CRC-32 for one guard generation of the loaded image:
// snapshots ask for it every time, the image changes only through the guard.
u32 prg_crc_cache = 0;
u64 prg_crc_epoch = 0;
const u8 *prg_crc_data = nullptr;
int console_choice = 0;

// Zeroes the size first so that a null result comes with length 0. It tests wram_present rather
// than wram_readable, so RAM that the board has switched off for the moment still counts.
const u8 *cart_ram_for_hash(u64 *size) {
    *size = 0;
    if (!hw_cart.wram_present || !hw_cart.wram_size) return nullptr;
    *size = hw_cart.wram_size;
    return hw_cart.ram;
}

}  // namespace

const u16 *cyc_frame_index() { return hw_frame_index; }

const u32 *cyc_frame_argb() {
    for (unsigned i = 0; i < 256 * 240; ++i) frame_argb[i] = hw_palette_argb[hw_frame_index[i] & 0x1FF];
    return frame_argb;
}

const void *cyc_ppu_palette() { return ppu.palette; }
const void *cyc_ppu_oam() { return ppu.oam; }

u8 *cyc_chr_ram(u64 *size) {
    // CHR RAM lies inside the chr_data buffer at chr_ram_offset, so the pointer is valid only
    // while that buffer is. The size argument may be null.
    if (!hw_cart.chr_ram_size || !hw_cart.chr_data) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = hw_cart.chr_ram_size;
    return hw_cart.chr_data + hw_cart.chr_ram_offset;
}

u32 cyc_prg_hash() {
    // While either flag is set the hash is recomputed on each call and the cached value is left
    // alone.
    if (hw_prg_modified || hw_prg_data_modified) return qhash_fnv1a32(hw_cart.prg_data, hw_cart.prg_size);
    if (!hw_prg_hash_valid) {
        // Without a ROM the result is the FNV basis, which is the hash of zero bytes. The cache
        // compares no pointer, so hw_prg_hash_valid must be cleared whenever another image is
        // loaded.
        prg_hash_cache = hw_cart.prg_data ? qhash_fnv1a32(hw_cart.prg_data, hw_cart.prg_size) : QHASH_FNV32_BASIS;
        hw_prg_hash_valid = 1;
    }
    return prg_hash_cache;
}

u32 cyc_prg_crc32() {
    if (!hw_cart.prg_data) return 0;
    if (!hw_prg_guard_tracked(hw_cart.prg_data, hw_cart.prg_size)) return nes_crc32(hw_cart.prg_data, hw_cart.prg_size);
    // The pointer is part of the key as well as the epoch, so another buffer at the same epoch
    // does not get the old CRC.
    if (prg_crc_data != hw_cart.prg_data || prg_crc_epoch != hw_prg_guard_epoch) {
        prg_crc_cache = nes_crc32(hw_cart.prg_data, hw_cart.prg_size);
        prg_crc_data = hw_cart.prg_data;
        prg_crc_epoch = hw_prg_guard_epoch;
    }
    return prg_crc_cache;
}

void cyc_set_console(int console) {
    console_choice = console;
    apu_set_console(console);
}

int cyc_console() { return apu_console(); }

const char *cyc_console_name(int console) {
    if (console == 1) return "nes";
    if (console == 2) return "famicom";
    return "default";
}

void cyc_set_controller(int port, u8 buttons) { hw_set_controller(port, buttons); }

bool cyc_audio_enable(int rate) {
    apu_audio_enable(rate > 0, rate);
    return rate > 0;
}

size_t cyc_audio_read(i16 *out, size_t count) { return apu_audio_read(out, count); }

bool cyc_set_audio_synthesis(int mode) { return apu_set_audio_synthesis(mode) != 0; }

void cyc_zapper_state(cyc_zapper_info *out) {
    out->port = hw_zapper.port;
    out->x = hw_zapper.x;
    out->y = hw_zapper.y;
    out->trigger = hw_zapper.trigger ? 1 : 0;
    // The test is strict: once dots reaches light_until the sensor reads dark.
    out->light = hw_zapper.dots < hw_zapper.light_until ? 1 : 0;
}

u64 cyc_mem_state_hash() {
    ppu_native_observe();
    u64 ciram_size, chr_size, ram_size;
    u8 *ciram = cyc_ppu_ciram(&ciram_size);
    const u8 *chr = cyc_chr_ram(&chr_size);
    const u8 *wram = cart_ram_for_hash(&ram_size);
    u64 h = cyc_mem_hash(hw.cycles, hw.ram, ciram, ciram_size, ppu.oam, ppu.palette, chr, chr_size, wram, ram_size,
                         hw_frame_index);
    return hw_cart_mem_hash(h);
}

void cyc_mem_state_dump(FILE *out) {
    ppu_native_observe();
    u64 ciram_size, chr_size, ram_size;
    u8 *ciram = cyc_ppu_ciram(&ciram_size);
    const u8 *chr = cyc_chr_ram(&chr_size);
    const u8 *wram = cart_ram_for_hash(&ram_size);
    cyc_mem_dump(out, hw.cycles, hw.ram, ciram, ciram_size, ppu.oam, ppu.palette, chr, chr_size, wram, ram_size,
                 hw_frame_index);
    hw_cart_mem_dump(out);
}

u64 cyc_hw_state_hash() {
    ppu_native_observe();
    // One field per bit range: scanline from bit 0, dot from 16, tick from 32, align from 40.
    // Scanline 241, dot 1, tick 1, align 0 gives 0x1000100F1.
    u64 k = static_cast<u64>(ppu.scanline) | static_cast<u64>(ppu.dot) << 16 | static_cast<u64>(hw.tick) << 32 |
            static_cast<u64>(hw.align) << 40;
    u64 v = hw.cpu_addr;
    // The multiplication makes position count: 1 followed by 0 gives 131, 0 followed by 1 gives 1.
    v = v * 131 + hw.cpu_reading;
    v = v * 131 + hw.data_bus;
    v = v * 131 + hw.internal_bus;
    v = v * 131 + hw.data_driven;
    v = v * 131 + hw.irq_line;
    u64 h = cyc_trace_mix(k, v);
    // Optional features are mixed in only while in use, so a machine without them hashes as if
    // these fields did not exist.
    if (hw_extra_timing.scanlines || hw_extra_timing.active)
        h = cyc_trace_mix(h, static_cast<u64>(hw_extra_timing.active) << 32 |
                                 static_cast<u64>(hw_extra_timing.line) << 16 | hw_extra_timing.scanlines);
    if (hw_zapper.port) {
        h = cyc_trace_mix(h, hw_zapper.dots);
        h = cyc_trace_mix(h, hw_zapper.light_until);
        // The coordinates are signed, so they pass through u16 first; otherwise -1 would
        // sign-extend over the port and trigger bits.
        h = cyc_trace_mix(h, static_cast<u64>(static_cast<u16>(hw_zapper.x)) |
                                 static_cast<u64>(static_cast<u16>(hw_zapper.y)) << 16 |
                                 static_cast<u64>(hw_zapper.port) << 32 | static_cast<u64>(hw_zapper.trigger) << 40);
    }
    // The low 1 marks PAL even at phase 0; phase 4 mixes in 0x401.
    if (hw_region.region) h = cyc_trace_mix(h, static_cast<u64>(hw_region.phase) << 8 | 1);
    return apu_state_hash(ppu_state_hash(hw_cart_state_hash(h)));
}

void cyc_hw_state_dump(FILE *out) {
    ppu_native_observe();
    std::fprintf(out,
                 "hw.tick %02X\nhw.align %02X\nhw.cycles %llu\nhw.cpu_addr %04X\nhw.cpu_reading %02X\nhw.data_bus "
                 "%02X\nhw.internal_bus %02X\nhw.data_driven %02X\nhw.irq_line %02X\n",
                 hw.tick, hw.align, static_cast<unsigned long long>(hw.cycles), hw.cpu_addr, hw.cpu_reading,
                 hw.data_bus, hw.internal_bus, hw.data_driven, hw.irq_line);
    if (hw_region.region) std::fprintf(out, "region.pal 1\nregion.phase %u\n", hw_region.phase);
    hw_cart_state_dump(out);
    std::fprintf(out, "extra.scanlines %u\nextra.line %u\nextra.active %u\n", hw_extra_timing.scanlines,
                 hw_extra_timing.line, hw_extra_timing.active);
    ppu_state_dump(out);
    apu_state_dump(out);
}
