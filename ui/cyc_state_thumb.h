// The thumbnail file of a save slot: the SHA-1 of the state file it belongs
// to (20 bytes), then 192 x 108 pixels 0xAARRGGBB stored little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int CYC_THUMB_W = 192;
constexpr int CYC_THUMB_H = 108;
constexpr size_t CYC_THUMB_PIXELS = size_t(CYC_THUMB_W) * CYC_THUMB_H;
constexpr size_t CYC_THUMB_FILE_SIZE = 20 + CYC_THUMB_PIXELS * 4;

// Writes the file image of `pixels` for the state bytes into `out`
// (CYC_THUMB_FILE_SIZE bytes).
void cyc_state_thumb_encode(const void *state, size_t state_size, const uint32_t *pixels, uint8_t *out);
// Fills `pixels` (CYC_THUMB_PIXELS) from a thumbnail file's bytes; false,
// with `pixels` untouched, unless the file is exactly CYC_THUMB_FILE_SIZE
// bytes and its digest is the state's.
bool cyc_state_thumb_decode(const uint8_t *file, size_t file_size, const void *state, size_t state_size,
                            uint32_t *pixels);
