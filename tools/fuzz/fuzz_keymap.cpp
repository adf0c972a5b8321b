// libFuzzer target: the KeyMap reader of config.ini over any text, on the
// PS1 profile with the first byte choosing the assist count, and one hotkey
// set through the launcher over the same text as the file. Checks: every
// hotkey label stays terminated within its 31 characters and every assist
// key a read stores is a scancode 0..511; the hotkey set reads back after a
// reload when the file is plain text, whatever copies of the key or of
// [KeyMap] the file holds.
#include <SDL2/SDL_keycode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/core/launcher_keymap.h"
#include "tools/fuzz/fuzz_console_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    auto m = std::make_unique<LauncherModel>();
    std::memset(m.get(), 0, sizeof *m);
    m->system_profile = &kSystemProfileZad;
    m->assist_count = data[0] % 17;
    launcher_keymap_apply(m.get(), text);
    for (const auto &label : m->hotkey_labels)
        if (std::memchr(label, '\0', sizeof label) == nullptr) std::abort();
    for (int32_t key : m->settings.assist_keys)
        if (key < 0 || key >= 512) std::abort();

    const std::string path = fuzz_console_file("config.ini", data + 1, size - 1);
    launcher_keymap_set_path(path.c_str());
    const int index = data[0] % 21;
    launcher_binds_set_hotkey(m.get(), index, SDLK_q, 0);
    auto fresh = std::make_unique<LauncherModel>();
    std::memset(fresh.get(), 0, sizeof *fresh);
    fresh->system_profile = &kSystemProfileZad;
    launcher_keymap_load(fresh.get());
    if (fuzz_plain_text(text, std::string_view::npos) && std::strcmp(fresh->hotkey_labels[index], "Q") != 0)
        std::abort();
    return 0;
}
