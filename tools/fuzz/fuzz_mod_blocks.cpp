// Fuzz target for the game mods' save blocks: their validators and loads
// ("vl2.coop" so far). The first input byte sets the live co-op settings the
// validator compares with (bit 0 on, bit 1 wait-both, bit 2 separate flasks,
// bit 3 split view, bit 4 roster); the rest is the block. A block the
// validator refuses must leave the record unchanged when set; one it takes
// must read back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mods/game/vl2_coop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t s = data[0];
    vl2_coop_configure(s & 1, s & 8, s & 16, (s & 8) ? 1 : 0, s & 2, s & 4);
    const uint8_t *block = size > 1 ? data + 1 : nullptr;
    const unsigned length = static_cast<unsigned>(size - 1);
    std::vector<uint8_t> before(VL2_COOP_BLOCK_SIZE);
    std::memcpy(before.data(), &vl2_coop_record(), before.size());
    const bool valid = vl2_coop_valid(block, length);
    const bool taken = vl2_coop_set(block, length);
    if (valid != taken) std::abort();
    if (!taken && std::memcmp(before.data(), &vl2_coop_record(), before.size()) != 0) std::abort();
    if (taken && length == VL2_COOP_BLOCK_SIZE) {
        std::vector<uint8_t> out(VL2_COOP_BLOCK_SIZE);
        if (vl2_coop_get(out.data(), static_cast<int>(out.size())) != VL2_COOP_BLOCK_SIZE) std::abort();
        if (std::memcmp(out.data(), block, out.size()) != 0) std::abort();
    }
    return 0;
}
