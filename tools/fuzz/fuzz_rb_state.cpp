// The rollback state image's walks over any bytes: the four digests, the
// description of offsets (the ends, the trailer, and offsets taken from the
// input), and the first difference against a copy with one byte changed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/game/cyc_rb_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint32_t d[4];
    nes_rb_digest_image(data, size, d);
    if (size < NES_RB_IMAGE_MIN && (d[0] | d[1] | d[2] | d[3])) __builtin_trap();
    char text[64];
    const size_t offsets[] = {0, 31, 32, size / 2, size >= 16 ? size - 16 : 0, size ? size - 1 : 0, size,
                              size >= 4 ? (size_t(data[0]) << 8 | data[1]) : 0};
    for (size_t at : offsets) {
        const int n = nes_rb_state_describe(data, size, at, text, sizeof text);
        if (n < 0 || std::strlen(text) >= sizeof text) __builtin_trap();
    }
    if (size == 0) return 0;
    std::vector<uint8_t> other(data, data + size);
    const size_t at = size > 2 ? (size_t(data[size - 1]) * 257 + data[size - 2]) % size : 0;
    other[at] ^= 0x40;
    const uint32_t diff = nes_rb_state_first_diff(data, size, other.data(), other.size(), text, sizeof text);
    if (diff != at) __builtin_trap();
    uint32_t e[4];
    nes_rb_digest_image(other.data(), other.size(), e);
    return 0;
}
