// libFuzzer target: the generic keybinds.ini reader with save and reload.
// Checks: every code read is 0, a scancode below 512 or a mouse button
// 513..517; the saved text read into fresh defaults and saved again gives
// the same bytes; the reload holds the same codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/core/keybinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QarnuiKeybinds k;
    qarnui_keybinds_defaults(&k);
    qarnui_keybinds_read_text(&k, std::string_view(reinterpret_cast<const char *>(data), size));
    for (const auto &player : k.binds)
        for (int32_t code : player)
            if (code < 0 || code > 517 || code == 512) std::abort();
    const std::string first = qarnui_keybinds_text(&k);
    QarnuiKeybinds again;
    qarnui_keybinds_defaults(&again);
    qarnui_keybinds_read_text(&again, first);
    if (qarnui_keybinds_text(&again) != first) std::abort();
    return 0;
}
