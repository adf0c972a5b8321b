// libFuzzer target: the mods screens' text routines over package data. The
// input's lines are a binding value, resource patterns, an author text, up
// to eight "name<TAB>url" author links, a folder path and three integers
// (value, min, step). Checks: a joined binding is at most 127 characters
// and splits back to the slots it came from; the file-type line stays
// within its bound; the author pieces put together give the author text and
// each link piece is its link's name; a folder URL starts with "file:" and
// holds only unreserved characters, "/", "%XX" and a drive colon; a snapped
// integer lies in [min, max] on the step grid.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/screens/launcher_mod_options.h"

namespace {

std::vector<std::string> lines_of(const std::string &input) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= input.size()) {
        const size_t nl = input.find('\n', at);
        out.push_back(input.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return out;
}

template <size_t N>
void put(char (&field)[N], const std::string &text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

bool url_ok(const std::string &url) {
    if (url.rfind("file:", 0) != 0) return false;
    for (size_t i = 5; i < url.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':') continue;
        if (c != '%' || i + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(url[i + 2])))
            return false;
        i += 2;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    if (input.find('\0') != std::string::npos) return 0;
    std::vector<std::string> lines = lines_of(input);
    lines.resize(14);

    std::string slots[3];
    qui::mod_binding_split(lines[0].c_str(), slots);
    const std::string joined = qui::mod_binding_join(slots);
    if (joined.size() > 127) __builtin_trap();
    for (const std::string &s : slots) (void)qui::mod_binding_label(s);
    if (lines[0].size() <= 127 && lines[0].find(',') == std::string::npos && !lines[0].empty() &&
        lines[0] != "none" && joined != lines[0])
        __builtin_trap();

    if (qui::mod_file_types_line(lines[1].c_str()).size() > 511 + 40) __builtin_trap();

    QarnLauncherCModAuthorLink links[8]{};
    for (int i = 0; i < 8; ++i) {
        const std::string &l = lines[3 + i];
        const size_t tab = l.find('\t');
        put(links[i].text, l.substr(0, tab));
        put(links[i].url, tab == std::string::npos ? std::string() : l.substr(tab + 1));
    }
    std::string author;
    {
        QarnLauncherCModFeature f{};
        put(f.author, lines[2]);
        author = f.author;
    }
    std::string whole;
    for (const qui::ModAuthorPiece &p : qui::mod_author_pieces(author.c_str(), links, 8)) {
        if (p.link >= 0 && p.text != links[p.link].text) __builtin_trap();
        whole += p.text;
    }
    if (whole != author) __builtin_trap();

    if (!url_ok(qui::launcher_directory_path_url(lines[11]))) __builtin_trap();

    const long long value = std::strtoll(lines[12].c_str(), nullptr, 10);
    const long long min = std::strtoll(lines[13].c_str(), nullptr, 10);
    const long long step = static_cast<long long>(size % 97) - 3;
    const long long max = static_cast<long long>(static_cast<uint64_t>(min) + size * 1000003ull);
    const int64_t snapped = qui::mod_integer_snap(value, min, max, step);
    const int64_t hi = max < min ? min : max;
    if (snapped < min || snapped > hi) __builtin_trap();
    const uint64_t grid = step < 1 ? 1 : static_cast<uint64_t>(step);
    if ((static_cast<uint64_t>(snapped) - static_cast<uint64_t>(min)) % grid != 0) __builtin_trap();
    (void)qui::mod_integer_parse(lines[12].c_str(), min, max);
    return 0;
}
