// libFuzzer target: the ZAD keybinds.ini over any file bytes. Each input is
// loaded afresh, one alternate key set twice and the file reloaded; the
// third byte's low bit gives the layout host defaults for one to five
// players, so the keys are written one by one into the file as it is.
// Checks: the two writes give the same bytes; without host defaults the file
// is the whole-file form (its header first) and the key reads back; with
// them the key reads back when the file is plain text within the reader's
// 255-character lines, whatever copies of the key or its section it holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/consoles/zad_binds.h"
#include "tools/fuzz/fuzz_console_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = fuzz_console_file("keybinds.ini", data, size);
    const char *p = path.c_str();
    const int input = size > 1 ? data[1] % 24 : 6;
    const bool hosted = size > 2 && (data[2] & 1);
    const int hosts = size > 3 ? 1 + data[3] % 5 : 1;
    const int player = size ? data[0] % (hosted ? hosts : 5) : 0;
    int32_t rows[5][24];
    for (int r = 0; r < 5; ++r)
        for (int i = 0; i < 24; ++i) rows[r][i] = 4 + (r * 24 + i) % 100;
    qui_zad_binds_host_defaults(&rows[0][0], hosted ? hosts : 0);
    qui_zad_binds_init(p);
    qui_zad_binds_set_slot(p, player, input, 1, 44);
    const std::string first = slurp(path);
    qui_zad_binds_set_slot(p, player, input, 1, 44);
    if (slurp(path) != first) __builtin_trap();
    if (!hosted && first.rfind("# RODArir Keyboard Keybinds (keyboard -> DualShock).\n", 0) != 0) __builtin_trap();
    qui_zad_binds_init(p);
    const bool plain = !hosted || fuzz_plain_text(std::string_view(reinterpret_cast<const char *>(data), size), 255);
    if (plain && qui_zad_binds_get_slot(p, player, input, 1) != 44) __builtin_trap();
    return 0;
}
