// CRC-32 (reflected, polynomial 0xEDB88320, all-ones start, final inversion):
// the project's one implementation, table-driven. The ZIP, PNG and iNES-dump
// CRC are all this one. The incremental form keeps the pre/post inversion
// inside, so a running value starts at 0 and
// qhash_crc32_update(qhash_crc32_update(0, a), b) == qhash_crc32(a + b).
#pragma once
#include <cstddef>
#include <cstdint>

// CRC-32 of n bytes at data. Returns the CRC; cannot fail (data may be null
// when n is 0, which gives 0).
uint32_t qhash_crc32(const void* data, size_t n);

// Continues a CRC-32 (0 for none yet, else a value this function or
// qhash_crc32 returned) over n more bytes. Returns the CRC of everything
// fed so far; cannot fail.
uint32_t qhash_crc32_update(uint32_t crc, const void* data, size_t n);
