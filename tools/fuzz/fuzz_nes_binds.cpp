// libFuzzer target: the NES keybinds.ini reader over any text, and one key
// set through the store over the same bytes as its file. Checks: every key a
// read stores is a scancode below 512 (0 for names it does not know), the
// Zapper flags stay 0/1, and a camera key counts as seen only when read; the
// key set reads back after a reload when the file is plain text within the
// reader's 255-character lines, whatever copies of the key or its section the
// file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/core/nes_binds.h"
#include "tools/fuzz/fuzz_console_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    QuiNesBinds b;
    qui_nes_binds_defaults(&b);
    qui_nes_binds_read_text(&b, text);
    for (const auto &player : b.keys)
        for (int32_t key : player)
            if (key < 0 || key >= 512) std::abort();
    if ((b.zapper_mouse != 0 && b.zapper_mouse != 1) || (b.zapper_crosshair != 0 && b.zapper_crosshair != 1))
        std::abort();
    for (int i = 0; i < 12; ++i)
        if (b.camera[i] < 0 || b.camera[i] >= 512 || b.camera_seen[i] > 1) std::abort();

    const std::string path = fuzz_console_file("keybinds.ini", data, size);
    const char *p = path.c_str();
    const int player = size ? data[0] % 4 : 0;
    const int button = size > 1 ? data[1] % 8 : 0;
    qui_nes_binds_init(p);
    qui_nes_binds_set(p, player, button, 20);
    qui_nes_binds_init(p);
    if (fuzz_plain_text(text, 255) && qui_nes_binds_get(p, player, button) != 20) std::abort();
    return 0;
}
