// The chat overlay's nine commands with arbitrary request lines: each input
// line's first byte picks the command (and moves the clock), the rest is the
// request; then frames run and the overlay is drawn into buffers of a few
// sizes. Neighbours are the doubles of the chat tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../../tests/host/chat_doubles.h"
#include "host/cyc_chat.h"
#include "host/cyc_chat_detail.h"

namespace {
uint32_t s_now = 1000;
uint32_t fuzz_clock() { return s_now; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (chat_double::commands.empty()) cyc_chat_register_tcp();
    cyc_chat_set_clock(fuzz_clock);
    cyc_chat_reset();
    cyc_chat_config_defaults();
    cyc_chat_activate();
    chat_double::clear_memory();
    chat_double::online = false;
    size_t pos = 0;
    while (pos < size) {
        size_t end = pos;
        while (end < size && data[end] != '\n') ++end;
        if (end > pos) {
            const uint8_t pick = data[pos];
            chat_double::online = (pick & 0x80) != 0;
            s_now += (pick >> 4) * 97u;
            const auto &cmd = chat_double::commands[pick % chat_double::commands.size()];
            std::string line(reinterpret_cast<const char *>(data + pos + 1), end - pos - 1);
            cmd.handler(1, line.c_str());
            for (int f = 0; f < 3; ++f) cyc_chat_frame(static_cast<uint8_t>(pick));
        }
        pos = end + 1;
    }
    static std::vector<uint32_t> px(1000 * 600);
    const int sizes[][2] = {{64, 64}, {256, 240}, {320, 180}, {1000, 600}};
    for (const auto &s : sizes) cyc_chat_render(px.data(), s[0], s[1]);
    return 0;
}
