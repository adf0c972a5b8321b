// libFuzzer target: the launcher's patch appliers (IPS, IPS32, BPS through
// rom_patch_apply). The first two bytes give the source length (cut to what
// follows), the source comes next, the rest is the patch. Outputs are capped
// at 64 MiB; a success must return an image of the size it reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "launcher/core/ips_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    rom_patch_set_output_limit(64u << 20);
    if (size < 2) return 0;
    size_t source_size = size_t(data[0]) << 8 | data[1];
    if (source_size > size - 2) source_size = size - 2;
    const uint8_t *source = data + 2;
    const uint8_t *patch = source + source_size;
    const size_t patch_size = size - 2 - source_size;
    uint8_t *out = nullptr;
    uint64_t out_size = 0;
    if (rom_patch_apply(source, source_size, patch, patch_size, &out, &out_size)) {
        if (!out || out_size > (64u << 20)) __builtin_trap();
        volatile uint8_t sink = out_size ? out[out_size - 1] : 0;
        (void)sink;
        std::free(out);
    } else if (out) {
        __builtin_trap();
    }
    return 0;
}
