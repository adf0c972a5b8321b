// Forward of the launcher's CRC-32 entry point to the hash leaf.
#include "launcher/core/crc32.h"

#include "net/services/qhash_crc32.h"

uint32_t qarnui_crc32_compute(const void *data, uint64_t size) { return qhash_crc32(data, size_t(size)); }
