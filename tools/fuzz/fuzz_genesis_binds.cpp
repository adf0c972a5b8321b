// libFuzzer target: the Genesis sections of settings.ini over any file bytes.
// Each input is loaded afresh, one player's key set twice and the file
// reloaded. Checks: the two writes give the same bytes; every line that is
// not a key or pad line survives, whole and in order; the key reads back
// when the file has no line past the reader's 511 characters, whatever
// copies of the key or the section it holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/consoles/genesis_binds.h"
#include "tools/fuzz/fuzz_console_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = fuzz_console_file("settings.ini", data, size);
    const std::string_view before(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> foreign;
    bool long_line = false;
    for (const std::string &line : fuzz_lines_of(before)) {
        const std::string_view l = fuzz_skip_blanks(line);
        if (l.rfind("key.", 0) != 0 && l.rfind("pad.", 0) != 0) foreign.push_back(line);
        long_line |= line.size() > 511;
    }
    const char *p = path.c_str();
    const int player = size ? data[0] % 6 : 0;
    const int button = size > 1 ? data[1] % 12 : 0;
    qui_genesis_binds_init(p);
    qui_genesis_binds_set_key(p, player, button, 44);
    const std::string first = slurp(path);
    qui_genesis_binds_set_key(p, player, button, 44);
    if (slurp(path) != first) __builtin_trap();
    if (!fuzz_in_order(foreign, fuzz_lines_of(first))) __builtin_trap();
    qui_genesis_binds_init(p);
    if (!long_line && qui_genesis_binds_get_key(p, player, button) != 44) __builtin_trap();
    return 0;
}
