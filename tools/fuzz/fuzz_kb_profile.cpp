// libFuzzer target: the keyboard-profile reader with write and re-read, on a
// two-slot adapter with mouse codes ("snes") and the player taken from the
// first byte. Checks: every code read is 0, a scancode below 512 or a mouse
// button 513..517; the text written from the codes, read and written again,
// gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/core/kb_profiles.h"

namespace {

const char *const kKeys[4] = {"up", "a", "l_trigger", "button3"};
int32_t fuzz_get(const KbProfileAdapter *, const char *, int, int, int) { return 0; }
int32_t fuzz_default(const KbProfileAdapter *, int player, int button, int slot) {
    return slot ? 0 : 4 + player * 4 + button;
}
void fuzz_apply(const KbProfileAdapter *, const char *, int, const int32_t *) {}

const KbProfileAdapter kAdapter = {"snes", nullptr, nullptr, nullptr, 3, 4, 2, kKeys, fuzz_get, fuzz_default,
                                   fuzz_apply, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const int player = data[0] % 9;
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    int32_t codes[8];
    if (!kbp_generic_read_text(&kAdapter, player, text, codes)) return 0;
    for (int32_t code : codes)
        if (code < 0 || code > 517 || code == 512) std::abort();
    const std::string first = kbp_generic_text(&kAdapter, codes);
    int32_t again[8];
    if (!kbp_generic_read_text(&kAdapter, 0, first, again)) std::abort();
    if (kbp_generic_text(&kAdapter, again) != first) std::abort();
    return 0;
}
