// The ROM patch formats the launcher reads: IPS ("PATCH", 24-bit offsets),
// IPS32 ("IPS32", 32-bit offsets) and BPS ("BPS1", with its three CRC-32
// checks). Appliers never leave a partial image: on any failure nothing is
// allocated. An output larger than the output limit (2 GiB - 1 unless set
// lower) is invalid data, refused before it is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 "PATCH", 2 "IPS32", 3 "BPS1"; 0 otherwise and for fewer than 4 bytes.
int ips_detect_format(const uint8_t *patch, uint64_t size);

// Applies an IPS or IPS32 patch to the source (may be empty; a non-zero size
// needs a buffer). 1 with a new malloc'd image in *out (the caller frees it)
// and its size in *out_size; 0 on any failure with nothing allocated.
int ips_apply(const uint8_t *source, uint64_t source_size, const uint8_t *patch, uint64_t patch_size, uint8_t **out,
              uint64_t *out_size);

// Applies a BPS patch with all its checks; as ips_apply.
int bps_apply(const uint8_t *source, uint64_t source_size, const uint8_t *patch, uint64_t patch_size, uint8_t **out,
              uint64_t *out_size);

// Dispatches by magic: "PATCH"/"IPS32" (5 bytes) to ips_apply, "BPS1" (4
// bytes) to bps_apply, anything else to ips_apply, which refuses it.
int rom_patch_apply(const uint8_t *source, uint64_t source_size, const uint8_t *patch, uint64_t patch_size,
                    uint8_t **out, uint64_t *out_size);

// Lowers (or restores) the largest output the appliers produce; values above
// 2 GiB - 1 are taken as 2 GiB - 1. For fuzzing under a memory budget.
void rom_patch_set_output_limit(uint64_t limit);
