// Forward of the launcher's SHA-256 entry point to the hash leaf.
#include "launcher/core/sha256.h"

#include "net/services/qnet_sha256.h"

void qarnui_sha256_compute(const void *data, uint64_t size, uint8_t out[32]) {
    qnet_sha256_compute(data, size_t(size), out);
}
