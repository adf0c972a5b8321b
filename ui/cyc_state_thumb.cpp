// Thumbnail file encoding and the digest check that ties it to its state.
#include "ui/cyc_state_thumb.h"

#include <cstring>

#include "net/services/qnet_sha1.h"

void cyc_state_thumb_encode(const void *state, size_t state_size, const uint32_t *pixels, uint8_t *out) {
    qnet_sha1(state, state_size, out);
    for (size_t p = 0; p < CYC_THUMB_PIXELS; ++p) {
        const uint32_t v = pixels[p];
        uint8_t *b = out + 20 + p * 4;
        b[0] = uint8_t(v);
        b[1] = uint8_t(v >> 8);
        b[2] = uint8_t(v >> 16);
        b[3] = uint8_t(v >> 24);
    }
}

bool cyc_state_thumb_decode(const uint8_t *file, size_t file_size, const void *state, size_t state_size,
                            uint32_t *pixels) {
    if (!file || file_size != CYC_THUMB_FILE_SIZE || !pixels) return false;
    uint8_t digest[20];
    qnet_sha1(state, state_size, digest);
    if (std::memcmp(digest, file, 20) != 0) return false;
    for (size_t p = 0; p < CYC_THUMB_PIXELS; ++p) {
        const uint8_t *b = file + 20 + p * 4;
        pixels[p] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    return true;
}
