// libFuzzer target: the Super Nintendo member's configuration readers, a
// player's "GamepadMap" list and the values of a "Controller.<GUID>"
// section. The first byte picks the player. Checks: twelve terminated names
// of at most 47 characters; a value found is non-empty, terminated and
// within the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "launcher/core/pad_maps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const int player = data[0] % 9;
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    char names[12][48];
    snes_gamepad_read_text(text, player, names);
    for (const auto &n : names)
        if (std::memchr(n, '\0', sizeof n) == nullptr) std::abort();
    for (const char *key : {"Controls", "Deadzone", "Name", "NameCustom"}) {
        char value[64];
        const int found = snes_profile_get_text(text, "0300abcd", key, value, sizeof value);
        if (std::memchr(value, '\0', sizeof value) == nullptr) std::abort();
        if (found != (value[0] != '\0')) std::abort();
    }
    return 0;
}
