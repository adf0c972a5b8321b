// libFuzzer target: the Game Boy lines of runtime_prefs.ini over any file
// bytes. Each input is loaded afresh, one key set twice and the file
// reloaded. Checks: the two writes give the same bytes; every line that is
// not one of the store's 16 lines survives in order; the key reads back when
// the file named its line nowhere before (a file holding it twice keeps the
// last one read and the first one replaced).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/consoles/gb_binds.h"
#include "tools/fuzz/fuzz_console_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const kAction[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
    const std::string path = fuzz_console_file("runtime_prefs.ini", data, size);
    const std::string_view before(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> foreign;
    for (const std::string &line : fuzz_lines_of(before))
        if (fuzz_skip_blanks(line).rfind("keyboard.", 0) != 0) foreign.push_back(line);
    const char *p = path.c_str();
    const int action = size ? data[0] % 8 : 0;
    const int slot = size > 1 ? data[1] % 2 : 0;
    qui_gb_binds_init(p);
    qui_gb_binds_set_slot(p, action, slot, 44);
    const std::string first = slurp(path);
    qui_gb_binds_set_slot(p, action, slot, 44);
    if (slurp(path) != first) __builtin_trap();
    if (!fuzz_in_order(foreign, fuzz_lines_of(first))) __builtin_trap();
    qui_gb_binds_init(p);
    const std::string key = std::string("keyboard.") + kAction[action] + "." + std::to_string(slot);
    if (before.find(key) == std::string_view::npos && qui_gb_binds_get_slot(p, action, slot) != 44) __builtin_trap();
    return 0;
}
