// libFuzzer target: the KeyMap reader of config.ini over any text, on the
// PS1 profile with the first byte choosing the assist count. Checks: every
// hotkey label stays terminated within its 31 characters and every assist
// key a read stores is a scancode 0..511.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "launcher/core/launcher_keymap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    auto m = std::make_unique<LauncherModel>();
    std::memset(m.get(), 0, sizeof *m);
    m->system_profile = &kSystemProfileZad;
    m->assist_count = data[0] % 17;
    launcher_keymap_apply(m.get(), std::string_view(reinterpret_cast<const char *>(data + 1), size - 1));
    for (const auto &label : m->hotkey_labels)
        if (std::memchr(label, '\0', sizeof label) == nullptr) std::abort();
    for (int32_t key : m->settings.assist_keys)
        if (key < 0 || key >= 512) std::abort();
    return 0;
}
