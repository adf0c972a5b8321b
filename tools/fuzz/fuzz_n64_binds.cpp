// libFuzzer target: the N64 input.cfg over any file bytes. Each input is
// loaded afresh, one binding (of any kind, or unbound) set twice and the file
// reloaded. Checks: the two writes give the same bytes, the file is the
// whole-file form (its header first), and the binding reads back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/consoles/n64_binds.h"
#include "tools/fuzz/fuzz_console_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = fuzz_console_file("input.cfg", data, size);
    const char *p = path.c_str();
    const int device = size ? data[0] % 2 : 0;
    const int input = size > 1 ? data[1] % 18 : 0;
    const int slot = size > 2 ? data[2] % 2 : 0;
    const int32_t kind = size > 3 ? data[3] % 8 : 1;
    const int32_t code = kind ? 33 : -1;
    qui_n64_binds_init(p);
    qui_n64_binds_set(p, device, input, slot, kind, code);
    const std::string first = slurp(path);
    qui_n64_binds_set(p, device, input, slot, kind, code);
    if (slurp(path) != first) __builtin_trap();
    if (first.rfind("# ArenaQarn input bindings - managed by the launcher's\n", 0) != 0) __builtin_trap();
    qui_n64_binds_init(p);
    int32_t k = 0, c = 0;
    qui_n64_binds_get(p, device, input, slot, &k, &c);
    if (k != kind || c != code) __builtin_trap();
    return 0;
}
