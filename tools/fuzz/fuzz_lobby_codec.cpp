// libFuzzer target: the "nes_session" codec's parse on arbitrary caps JSON
// (terminated copy); what it read is terminated, at most 63 characters, and
// writes back as one member; printable ASCII parses back to the same field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/game/nes_host_lobby.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string json(reinterpret_cast<const char *>(data), size);
    qnet_lobby_match_caps caps;
    std::memset(&caps, 0, sizeof caps);
    const int n = nes_host_lobby_caps_parse(json.c_str(), &caps, nullptr);
    if (n < 0 || n > 63 || !std::memchr(caps.session, 0, sizeof caps.session)) __builtin_trap();
    if (size_t(n) != std::strlen(caps.session)) __builtin_trap();
    char out[256];
    const int w = nes_host_lobby_caps_write(&caps, out, sizeof out, nullptr);
    if (n == 0) return 0;
    if (w <= 0) __builtin_trap();
    const std::string back = std::string("{") + (out + 1) + "}";
    qnet_lobby_match_caps again;
    std::memset(&again, 0, sizeof again);
    nes_host_lobby_caps_parse(back.c_str(), &again, nullptr);
    if (!std::memchr(again.session, 0, sizeof again.session)) __builtin_trap();
    for (const char *p = caps.session; *p; ++p)
        if (*p < 0x20 || *p > 0x7e) return 0;
    if (std::strcmp(again.session, caps.session) != 0) __builtin_trap();
    return 0;
}
