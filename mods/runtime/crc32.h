// CRC-32 entry points of the mod runtime (ZIP entries, package and image
// identities): thin names over the hash leaf's one implementation. The
// incremental state is the raw register: begin sets it to all ones, end
// returns it inverted.
#pragma once
#include <cstddef>
#include <cstdint>

// CRC-32 of count bytes; cannot fail.
std::uint32_t crc32_compute(const void *bytes, std::size_t count);
void crc32_begin(std::uint32_t *state);
void crc32_update(std::uint32_t *state, const void *bytes, std::size_t count);
// The CRC-32 of everything fed since begin.
std::uint32_t crc32_end(std::uint32_t *state);

// The same CRC-32 under the name the ZIP reader calls; cannot fail.
extern "C" std::uint32_t qmod_crc32_compute(const void *bytes, std::size_t count);
