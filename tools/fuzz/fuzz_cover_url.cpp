// libFuzzer target: the cover lookup's text rules. The input is a URL
// template, a line feed and a serial. A serial that normalises comes out as
// four upper-case letters, "-" and five digits, and normalises to itself; a
// URL built from them starts "https://" and holds only the characters curl
// is allowed to see.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "launcher/core/launcher_cover.h"
#include "launcher/core/launcher_cover_internal.h"

namespace {
bool url_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '_';
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::size_t nl = input.find('\n');
    const std::string tmpl = input.substr(0, nl);
    const std::string serial = nl == std::string::npos ? std::string() : input.substr(nl + 1);
    const int tmpl_ok = launcher_cover_template_ok(tmpl.c_str());
    char norm[16];
    if (launcher_cover_serial(serial.c_str(), norm)) {
        if (std::strlen(norm) != 10 || norm[4] != '-') __builtin_trap();
        for (int i = 0; i < 4; ++i)
            if (norm[i] < 'A' || norm[i] > 'Z') __builtin_trap();
        for (int i = 5; i < 10; ++i)
            if (norm[i] < '0' || norm[i] > '9') __builtin_trap();
        char again[16];
        if (!launcher_cover_serial(norm, again) || std::strcmp(again, norm) != 0) __builtin_trap();
    }
    char url[448];
    if (launcher_cover_url(tmpl.c_str(), serial.c_str(), url, sizeof url)) {
        if (!tmpl_ok || std::strncmp(url, "https://", 8) != 0 || std::strlen(url) >= sizeof url) __builtin_trap();
        for (const char *p = url + 8; *p; ++p)
            if (!url_char(*p)) __builtin_trap();
    } else if (url[0] != 0) {
        __builtin_trap();
    }
    launcher_cover_url_safe(input.c_str());
    return 0;
}
