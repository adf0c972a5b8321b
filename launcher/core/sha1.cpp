// Forwards of the launcher's SHA-1 entry points to the hash leaf.
#include "launcher/core/sha1.h"

#include "net/services/qnet_sha1.h"

void qarnui_sha1_compute(const void *data, uint64_t size, uint8_t out[20]) { qnet_sha1(data, size_t(size), out); }

void qarnui_sha1_hex(const uint8_t digest[20], char out[41]) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[40] = '\0';
}
