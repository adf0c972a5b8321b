// The tables that generated code supplies (cyc/generated/game_cyc and the
// per-page sources): views of translated code per (page, window slot), the
// instructions that straddle a window, the program-ROM guard data, the hook
// sites, the RAM views and the identity of the image the code was made for.
#pragma once
#include "nes/nes_types.h"

using cyc_native_chunk = void (*)();

// One row of a view table: the entry bitmap (4,096 bits, one per offset of
// the 4 KB window) and the chunk of each 1 KB block (none where the block
// has no entry). Both null where the page has no code through that slot.
struct cyc_native_view {
    const u8 *bits;
    const cyc_native_chunk *chunks;
};

// An instruction starting in the last two bytes of a window and continuing
// into the next one.
struct cyc_native_cross {
    u32 rom_offset;  // program-ROM offset of the first byte beyond the window
    u8 count;        // bytes beyond the window (1 or 2); 0 = no such instruction
    u8 next_page;    // non-zero: the next window must map page + 1
    u8 byte0;
    u8 byte1;
};
static_assert(sizeof(cyc_native_cross) == 8);

struct cyc_native_hook_site {
    const char *name;  // dotted site name, or none (matches by address alone)
    u16 address;
    u8 byte_count;  // code bytes the CRC covers (more than 16 never matches)
    u8 zero;
    u32 crc;
};

struct cyc_native_ram_run {
    u16 address;
    u16 length;
};

struct cyc_native_ram_view {
    void (*code)();
    const u16 *entries;
    const cyc_native_ram_run *runs;
    const u8 *bytes;
    u16 entry_count;
    u16 run_count;
    u32 hash;
    u32 image;
};

constexpr unsigned CYC_NATIVE_VIEW_ROWS = 512;     // page (0-63) x 8 + slot
constexpr unsigned CYC_NATIVE_CROSS_ROWS = 1024;   // view row x 2 + (offset - $FFE)
constexpr u32 CYC_NATIVE_PRG_SIZE = 262144;        // the program-ROM size of the guard

extern const cyc_native_view VIEWS[CYC_NATIVE_VIEW_ROWS];
extern const cyc_native_view CHECKED_VIEWS[CYC_NATIVE_VIEW_ROWS];
extern const cyc_native_view PROFILE_VIEWS[CYC_NATIVE_VIEW_ROWS];
extern const cyc_native_view CHECKED_PROFILE_VIEWS[CYC_NATIVE_VIEW_ROWS];
extern const cyc_native_cross CROSS[CYC_NATIVE_CROSS_ROWS];
extern const u8 PRG_CODE_BYTES[CYC_NATIVE_PRG_SIZE / 8];
extern const u64 PRG_GUARD_HASH[CYC_NATIVE_PRG_SIZE / 1024];

// Identity of the translated build (none/zero in a build without code).
extern u32 cyc_native_prg_hash;
extern u32 cyc_native_cart_hash;
extern const char *cyc_native_program_name;
extern const char *const cyc_native_display_name;
extern const u8 cyc_native_console;
extern const u32 cyc_native_fds_bios_crc32;
extern const char *cyc_native_fds_image_path;
// CRC-32 of the image after its 16-byte header, as 8 lower-case hex digits
// (the mods' target identity); null without translated code. Writable so
// tests can stand in for a translated build.
extern const char *cyc_native_mods_target;
// SHA-256 of the translated image after its 16-byte header, as 64 lower-case
// hex digits (the launcher's expected digest); null without translated code.
// Writable so tests can stand in for other values.
extern const char *cyc_native_image_sha256;

extern const u32 cyc_native_hook_site_count;
extern const cyc_native_hook_site cyc_native_hook_sites[];

extern u32 cyc_native_ram_view_count;
extern const cyc_native_ram_view *const *const cyc_native_ram_views;

// 1 when the program-ROM byte at that offset belongs to translated code.
int cyc_native_prg_code_byte(u32 offset);

// Verdict cache of the guard (one entry per 1 KB block of program ROM).
extern u8 prg_guard_valid[CYC_NATIVE_PRG_SIZE / 1024];
extern u64 prg_guard_epoch[CYC_NATIVE_PRG_SIZE / 1024];
