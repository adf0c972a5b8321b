// The sign-in answer reader and the request escaper on any text. A value
// read is terminated inside its field; an escaped text holds no control
// byte under 0x20, no unescaped quote and never more than its limit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/services/qnet_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    char field[64];
    for (const char* key : {"session", "nonce", "netplay_secret", "player_id", "url", "code", "handle"}) {
        qnet_account_json_string(text.c_str(), key, field, sizeof field);
        if (std::memchr(field, 0, sizeof field) == nullptr) std::abort();
    }
    char host[192];
    uint16_t port = 0;
    qnet_account_parse_url(text.c_str(), host, sizeof host, &port);
    if (std::memchr(host, 0, sizeof host) == nullptr || port == 0) std::abort();

    char esc[160];
    const size_t limit = size ? data[0] % 160 : 0;
    qnet_account_json_escape(text.c_str(), limit, esc, sizeof esc);
    const size_t n = std::strlen(esc);
    if (n > limit) std::abort();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(esc[i]);
        if (c < 32) std::abort();
        if (c == '\\' || c == '"') {
            if (c == '"' || i + 1 >= n) std::abort();  // every pair is whole
            ++i;
        }
    }
    return 0;
}
