// The player's own image of the sister game, "Vorlen 4" (USA): loaded once
// per process, checked to be the one revision whose layout the backports
// read, and kept (its 512 KiB program ROM) until the process ends. Main
// thread only.
#pragma once
#include <cstddef>

#include "nes/nes_types.h"

constexpr size_t VL4_PRG_SIZE = 524288;

// The loaded program ROM, null until a load succeeds.
extern const u8 *g_vl4;

// 1 when the image at path is loaded (or one already was: the path is then
// ignored), 0 when refused, with the sentence why in message (cut to size).
// A refusal leaves nothing allocated.
int vl4_donor_load(const char *path, char *message, size_t size);
// Frees the image; g_vl4 becomes null.
void vl4_donor_unload();

// The CRC-32 the program ROM must have: the build's value (a cache setting;
// its placeholder 00000000 refuses every image). Tests set their own.
u32 vl4_donor_expected();
void vl4_donor_set_expected(u32 crc);
