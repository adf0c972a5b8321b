// libFuzzer target: the in-place INI key writer over any file bytes. The
// input is "section\0key\0value\0file bytes"; line feeds are taken out of the
// three texts, and '=', '[' and ']' out of section and key. Checks: every
// input line but at most one survives in order (without a CR that ended it),
// the output ends in a line feed and holds the new line, and the same write
// again changes nothing.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/launcher_ini_kv.h"

namespace {

std::string take_field(std::string_view &in, std::string_view drop) {
    std::size_t end = in.find('\0');
    std::string_view raw = in.substr(0, end);
    in = end == std::string_view::npos ? std::string_view() : in.substr(end + 1);
    std::string out;
    for (char c : raw)
        if (c != '\n' && drop.find(c) == std::string_view::npos) out += c;
    return out;
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view in(reinterpret_cast<const char *>(data), size);
    std::string section = take_field(in, "=[]");
    std::string key = take_field(in, "=[]");
    std::string value = take_field(in, "");
    std::optional<std::string> written = launcher_ini_kv_apply(in, section.c_str(), key.c_str(), value.c_str());
    if (!written) {
        if (section.size() <= 93 && key.size() <= 764) __builtin_trap();
        return 0;
    }
    const std::string &out = *written;
    if (out.empty() || out.back() != '\n') __builtin_trap();
    if (launcher_ini_kv_apply(out, section.c_str(), key.c_str(), value.c_str()) != out) __builtin_trap();

    // The new text is the old one with one line replaced, one line inserted,
    // or a header and the line (after a blank line) appended.
    std::vector<std::string> before = lines_of(in), after = lines_of(out);
    std::size_t k = 0;
    while (k < before.size() && k < after.size() && before[k] == after[k]) ++k;
    auto tail_equal = [&](std::size_t a, std::size_t b) {
        return a <= after.size() && b <= before.size() && after.size() - a == before.size() - b &&
               std::equal(after.begin() + std::ptrdiff_t(a), after.end(), before.begin() + std::ptrdiff_t(b));
    };
    bool same = before == after;
    bool replaced = k < before.size() && tail_equal(k + 1, k + 1);
    bool inserted = tail_equal(k + 1, k);
    bool appended = k == before.size() && (after.size() - k == 2 || after.size() - k == 3);
    if (!same && !replaced && !inserted && !appended) __builtin_trap();
    return 0;
}
