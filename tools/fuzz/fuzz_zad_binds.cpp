// libFuzzer target: the ZAD keybinds.ini over any file bytes. Each input is
// loaded afresh, one alternate key set twice and the file reloaded. Checks:
// the two writes give the same bytes, the file is the whole-file form (its
// header first), and the key reads back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/consoles/zad_binds.h"
#include "tools/fuzz/fuzz_console_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = fuzz_console_file("keybinds.ini", data, size);
    const char *p = path.c_str();
    const int player = size ? data[0] % 5 : 0;
    const int input = size > 1 ? data[1] % 24 : 6;
    qui_zad_binds_init(p);
    qui_zad_binds_set_slot(p, player, input, 1, 44);
    const std::string first = slurp(path);
    qui_zad_binds_set_slot(p, player, input, 1, 44);
    if (slurp(path) != first) __builtin_trap();
    if (first.rfind("# RODArir Keyboard Keybinds (keyboard -> DualShock).\n", 0) != 0) __builtin_trap();
    qui_zad_binds_init(p);
    if (qui_zad_binds_get_slot(p, player, input, 1) != 44) __builtin_trap();
    return 0;
}
