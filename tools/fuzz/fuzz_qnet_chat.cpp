// The chat filter over the built-in list on any bytes: the text never grows,
// stays terminated, and a text that was valid UTF-8 stays valid with the same
// number of code points. The chat report builder on the same bytes as its
// texts never writes past its buffer and reports its own length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/services/qnet_chat_filter.h"
#include "net/services/qnet_chat_report.h"

namespace {

// Code points of a valid UTF-8 text, or -1 (same rules as the filter).
long code_points(const std::string& s) {
    long n = 0;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        size_t len = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
        if (!len || i + len > s.size()) return -1;
        uint32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) return -1;
            c = (c << 6) | (cb & 0x3F);
        }
        const uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : len == 4 ? 0x10000 : 0;
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
        i += len;
        ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> buf(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    buf.push_back('\0');
    const std::string before(buf.data());
    const int n = qnet_chat_filter_apply(buf.data(), buf.size());
    const std::string after(buf.data());
    if (n < 0 || after.size() > before.size()) std::abort();
    if (n == 0 && after != before) std::abort();
    const long cps = code_points(before);
    if (n > 0 && (cps < 0 || code_points(after) != cps)) std::abort();

    char small[24];
    qnet_chat_filter_copy(before.c_str(), small, sizeof small);
    if (std::memchr(small, 0, sizeof small) == nullptr) std::abort();

    const char* ids[3] = {before.c_str(), "", before.c_str()};
    const qnet_chat_report_context ctx = {before.c_str(), "1", before.c_str(), nullptr, "l", before.c_str()};
    char report[512];
    const int len = qnet_chat_report_build(report, sizeof report, ids, 3, before.c_str(), before.c_str(), &ctx);
    if (len < 0 || len >= (int)sizeof report || (len > 0 && (int)std::strlen(report) != len)) std::abort();
    return 0;
}
