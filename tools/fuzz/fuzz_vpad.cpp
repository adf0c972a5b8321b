// Arbitrary bytes as a --virtual-pad script: the reader must not fail on any
// input, every step it keeps has buttons only in bits 0..31 it was given and
// axes at 0 or a full deflection, and a refusal names a non-empty token.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/cyc_sdl_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<cyc_vpad_step> steps;
    char bad[256];
    const bool ok = cyc_vpad_parse(reinterpret_cast<const char *>(data), size, &steps, bad, sizeof bad);
    if (!ok && bad[0] == '\0') std::abort();
    for (const cyc_vpad_step &s : steps)
        for (int16_t a : s.axes)
            if (a != 0 && a != 32767 && a != -32768) std::abort();
    return 0;
}
