// libFuzzer target: the cover picture check over downloaded bytes. An
// accepted picture must report a size inside 64..4096 each way; a refused
// one reports 0 x 0.
#include <cstddef>
#include <cstdint>

#include "launcher/core/launcher_cover_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int w = -1, h = -1;
    const int ok = launcher_cover_check_bytes(data, size, &w, &h);
    if (ok && (w < 64 || w > 4096 || h < 64 || h > 4096 || size < 1024)) __builtin_trap();
    if (!ok && (w != 0 || h != 0)) __builtin_trap();
    return 0;
}
