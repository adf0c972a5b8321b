// libFuzzer target: the launcher's VIZ_SCRIPT command language. The input is
// a script: at most 64 commands come out, each non-empty, without ";" or a
// leading space; every decoded command keeps its numbers in the ranges its
// operation names, its text (when any) is the command's tail and its name
// at most 95 characters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "launcher/core/launcher_debug.h"

namespace {
void check(const char *cmd) {
    const size_t len = std::strlen(cmd);
    if (len == 0 || cmd[0] == ' ' || std::strchr(cmd, ';')) __builtin_trap();
    const LauncherScriptCommand c = launcher_script_decode(cmd);
    if (*c.text && (c.text < cmd || c.text + std::strlen(c.text) != cmd + len)) __builtin_trap();
    if (std::strlen(c.name) > 95) __builtin_trap();
    switch (c.op) {
    case LSCRIPT_VIEW: if (c.a < 0 || c.a > 8) __builtin_trap(); break;
    case LSCRIPT_PLAYER: if (c.a < 0 || c.a > 7) __builtin_trap(); break;
    case LSCRIPT_CAPPAD: if (c.b != 0 && c.b != 1) __builtin_trap(); break;
    case LSCRIPT_PADBUTTON: if (c.a < 0 || c.a > 31) __builtin_trap(); break;
    case LSCRIPT_PADAXIS: if (c.a < 0 || c.a > 5 || c.b < -32768 || c.b > 32767) __builtin_trap(); break;
    case LSCRIPT_SIZE: if (c.a < 1 || c.b < 1) __builtin_trap(); break;
    case LSCRIPT_CLICK: if (c.c < 1 || c.c > 5) __builtin_trap(); break;
    case LSCRIPT_WAIT: if (c.a < 0) __builtin_trap(); break;
    default: break;
    }
    launcher_script_window_level(cmd);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string script(reinterpret_cast<const char *>(data), size);
    const int n = launcher_script_load(script.c_str());
    if (n < 0 || n > 64 || n != launcher_script_count()) __builtin_trap();
    for (int i = 0; i < n; ++i) check(launcher_script_command(i));
    if (launcher_script_command(n)) __builtin_trap();
    return 0;
}
