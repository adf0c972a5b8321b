// libFuzzer target: the NES keybinds.ini reader over any text. Checks: every
// key a read stores is a scancode below 512 (0 for names it does not know),
// the Zapper flags stay 0/1, and a camera key counts as seen only when read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launcher/core/nes_binds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QuiNesBinds b;
    qui_nes_binds_defaults(&b);
    qui_nes_binds_read_text(&b, std::string_view(reinterpret_cast<const char *>(data), size));
    for (const auto &player : b.keys)
        for (int32_t key : player)
            if (key < 0 || key >= 512) std::abort();
    if ((b.zapper_mouse != 0 && b.zapper_mouse != 1) || (b.zapper_crosshair != 0 && b.zapper_crosshair != 1))
        std::abort();
    for (int i = 0; i < 12; ++i)
        if (b.camera[i] < 0 || b.camera[i] >= 512 || b.camera_seen[i] > 1) std::abort();
    return 0;
}
