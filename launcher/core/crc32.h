// The launcher's CRC-32 entry point: a forward to the project's one CRC-32
// (reflected 0xEDB88320, all-ones start, final inversion; ZIP and PNG's).
#pragma once

#include <cstdint>

// CRC-32 of size bytes at data (null allowed for size 0). Cannot fail.
uint32_t qarnui_crc32_compute(const void *data, uint64_t size);
