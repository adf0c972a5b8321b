// Cartridge image loading (iNES 1.0 and NES 2.0) and battery memory images.
#pragma once
#include <cstddef>

#include "nes/hw_cart.h"

// A decoded image, ready to install: the description the loader leaves in
// hw_cart.info and the power-of-two image buffers (owned until installed or
// freed).
struct hw_cart_image {
    hw_cart_info info;
    u8 *prg;          // beyond the ROM: the ROM mirrored as a board wires it
    u32 prg_buffer;   // bytes, a power of two
    u8 *chr;          // ROM, RAM, or ROM followed by the extra CHR RAM
    u32 chr_buffer;   // bytes, including appended CHR RAM
    u32 chr_size;     // ROM bytes, or RAM bytes without ROM
    u32 chr_pages;    // 1 KiB pages of the power-of-two part
    u8 chr_is_ram;
    u32 chr_ram_offset;
    u32 chr_ram_size;
    u32 wram_size;    // volatile PRG RAM + PRG NVRAM
};

// Decodes and checks an image against the board table; on success fills
// *out (buffers allocated). Touches nothing else.
bool hw_cart_decode(const u8 *data, size_t size, hw_cart_image *out);
void hw_cart_image_free(hw_cart_image *image);
// The size of battery image `index` (as cyc_nvram_size) the decoded image
// will have once installed; 0 for a board without one or a null image.
size_t hw_cart_image_nvram_size(const hw_cart_image *image, unsigned index);

// Decodes, checks and installs the image, then powers the board on. On false
// the previously loaded cartridge is unchanged.
bool cyc_load_ines(const u8 *data, size_t size);
// Disk images are never accepted.
int cyc_load_fds();

// Battery-backed memory images (raw bytes, no header).
size_t cyc_nvram_size(unsigned index);
int cyc_nvram_export(unsigned index, u8 *dest, size_t size);
int cyc_nvram_import(unsigned index, const u8 *src, size_t size);

// Starts a Datach barcode scan (board 157 only): 8, 12 or 13 digits with a
// valid EAN/UPC check digit, 1 to 1,000,000 CPU cycles per module. False
// leaves the previous stream.
bool cyc_scan_barcode(const char *digits, i64 cycles_per_module);
