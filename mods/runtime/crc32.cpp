// The mod runtime's CRC-32 names, each a forward to qhash_crc32.
#include "mods/runtime/crc32.h"

#include "net/services/qhash_crc32.h"

void crc32_begin(std::uint32_t *state) { *state = 0xFFFFFFFFu; }

void crc32_update(std::uint32_t *state, const void *bytes, std::size_t count) {
  *state = ~qhash_crc32_update(~*state, bytes, count);
}

std::uint32_t crc32_end(std::uint32_t *state) { return ~*state; }

std::uint32_t crc32_compute(const void *bytes, std::size_t count) { return qhash_crc32(bytes, count); }

extern "C" std::uint32_t qmod_crc32_compute(const void *bytes, std::size_t count) {
  return qhash_crc32(bytes, count);
}
