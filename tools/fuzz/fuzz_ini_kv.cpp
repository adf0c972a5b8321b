// libFuzzer target: the in-place INI key writer over any file bytes. The
// input is "section\0key\0value\0file bytes"; line feeds are taken out of the
// three texts, and '=', '[' and ']' out of section and key; a value of odd
// length picks the exact section rule, any other the case-blind one (a key
// beginning with '#' is a comment, not a key, and is passed over). Checks:
// the output ends in a line feed and the same write again changes nothing;
// every input line survives in order (without a CR that ended it) but for
// key lines that became the new line, one inserted line, or a header and the
// line appended (after a blank line); and, read back as the writer's own
// comment defines sections and key lines, every live line of the key in a
// section the rule opens is the new line, and there is one.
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

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool live_key_line(std::string_view line, std::string_view key) {
    line = skip_blanks(line);
    if (!line.empty() && line[0] == '#') return false;
    if (line.size() < key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (fold(line[i]) != fold(key[i])) return false;
    line = skip_blanks(line.substr(key.size()));
    return !line.empty() && line[0] == '=';
}

// The new text is the old one with key lines replaced by the new line, one
// line inserted, or a header and the line (after a blank line) appended.
bool same_but_the_line(const std::vector<std::string> &before, const std::vector<std::string> &after,
                       const std::string &entry) {
    if (after.size() == before.size()) {
        for (std::size_t i = 0; i < after.size(); ++i)
            if (after[i] != before[i] && after[i] != entry) return false;
        return true;
    }
    if (after.size() == before.size() + 1) {
        for (std::size_t k = 0; k < after.size(); ++k) {
            if (after[k] != entry) continue;
            std::vector<std::string> rest = after;
            rest.erase(rest.begin() + std::ptrdiff_t(k));
            if (rest == before) return true;
        }
    }
    const std::size_t extra = after.size() - before.size();
    return after.size() > before.size() && (extra == 2 || extra == 3) &&
           std::equal(before.begin(), before.end(), after.begin()) && after.back() == entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view in(reinterpret_cast<const char *>(data), size);
    std::string section = take_field(in, "=[]");
    std::string key = take_field(in, "=[]");
    std::string value = take_field(in, "");
    // A key that is itself a comment ("#...") names no line the writer can
    // find again; no store has one.
    const std::string_view k = skip_blanks(key);
    if (!k.empty() && k[0] == '#') return 0;
    const LauncherIniSectionRule rule = value.size() % 2 ? launcher_ini_section_exact : launcher_ini_section_any_case;
    std::optional<std::string> written = launcher_ini_kv_apply(in, section.c_str(), key.c_str(), value.c_str(), rule);
    if (!written) {
        if (section.size() <= 93 && key.size() <= 764) __builtin_trap();
        return 0;
    }
    const std::string &out = *written;
    if (out.empty() || out.back() != '\n') __builtin_trap();
    if (launcher_ini_kv_apply(out, section.c_str(), key.c_str(), value.c_str(), rule) != out) __builtin_trap();

    // The new line as the file holds it: cut to 767 characters, without the
    // carriage returns that end a line.
    std::string entry = (key + " = " + value).substr(0, 767);
    while (!entry.empty() && entry.back() == '\r') entry.pop_back();
    const std::vector<std::string> before = lines_of(in), after = lines_of(out);
    if (!same_but_the_line(before, after, entry)) __builtin_trap();

    bool open = false, seen = false;
    for (const std::string &line : after) {
        const std::string_view s = skip_blanks(line);
        if (!s.empty() && s[0] == '[') {
            open = rule(s, section);
            continue;
        }
        if (!open || !live_key_line(line, k)) continue;
        if (line != entry) __builtin_trap();
        seen = true;
    }
    if (!seen) __builtin_trap();
    return 0;
}
