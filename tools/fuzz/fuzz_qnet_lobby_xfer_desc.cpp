// The mod transfer's description block as a host sends it ahead of the
// package: whatever arrives, the reader stays within the block and its
// fields come back terminated, and a result of 0 means every field is set.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/services/qnet_lobby_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so reading past the block is caught.
    std::vector<uint8_t> block(data, data + size);
    lobby_xfer_desc d;
    int r = lobby_xfer_read_description(block.data(), (uint32_t)block.size(), &d);
    if (std::strlen(d.sha256) >= sizeof d.sha256 || std::strlen(d.id) >= sizeof d.id ||
        std::strlen(d.ver) >= sizeof d.ver)
        std::abort();
    if (r == 0 && (!d.id[0] || !d.sha256[0] || d.len == 0 || d.len > 0xFFFFFFFFull)) std::abort();
    return 0;
}
