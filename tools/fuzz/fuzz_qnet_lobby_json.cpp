// The services' JSON readers, the lobby's top-level readers and the lobby's
// escaper on any text: results stay inside the given sizes (the bytes after
// them are never touched) and terminated; a top-level member is also a match
// of the plain reader and lies inside the text; an escaped text reads back
// as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/services/qnet_lobby_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t out_size = 1 + data[0] % 40;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    static const char* const keys[] = {"op", "k", "slots", "match_caps", "text", "a"};
    char out[48];
    for (const char* key : keys) {
        std::memset(out, 'Z', sizeof out);
        qnet_json_get_str(text.c_str(), key, out, out_size);
        if (out[out_size] != 'Z' && out_size < sizeof out) std::abort();
        qnet_json_get_int(text.c_str(), key, 0);
        qnet_json_get_bool(text.c_str(), key, 0);
        std::memset(out, 'Z', sizeof out);
        int got = qnet_json_extract_object(text.c_str(), key, out, out_size);
        if (out[out_size] != 'Z' || (got && std::strlen(out) >= out_size)) std::abort();
        std::memset(out, 'Z', sizeof out);
        lobby_json_str(text.c_str(), key, out, out_size);
        if (out[out_size] != 'Z' && out_size < sizeof out) std::abort();
        std::memset(out, 'Z', sizeof out);
        got = lobby_json_object(text.c_str(), key, out, out_size);
        if (out[out_size] != 'Z' || (got && std::strlen(out) >= out_size)) std::abort();
        lobby_json_int(text.c_str(), key, 0);
        lobby_json_bool(text.c_str(), key, 0);
        const char* member = lobby_json_value(text.c_str(), key);
        if (member && (!qnet_json_find_value(text.c_str(), key) || member < text.c_str() ||
                       member > text.c_str() + std::strlen(text.c_str())))
            std::abort();
    }
    std::memset(out, 'Z', sizeof out);
    size_t n = json_escape(text.c_str(), out, out_size);
    if (out[out_size] != 'Z' || std::strlen(out) != n || (out_size >= 2 && n + 2 > out_size)) std::abort();
    // Escaping then reading back gives the text up to its first NUL.
    const std::string plain(text.c_str());
    std::string esc(plain.size() * 6 + 1, '\0');
    esc.resize(qnet_json_escape(plain.c_str(), (size_t)-1, esc.data(), esc.size() - 1));
    const std::string msg = "{\"k\":\"" + esc + "\"}";
    std::string back(plain.size() + 1, '\0');
    if (!qnet_json_get_str(msg.c_str(), "k", back.data(), back.size()) || std::strcmp(back.c_str(), plain.c_str()) != 0)
        std::abort();
    qnet_lobby_mod_pkg rows[16];
    if (parse_mod_pkg_array(text.c_str(), "pkgs", rows, 16) > 16) std::abort();
    return 0;
}
