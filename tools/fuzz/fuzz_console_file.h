// Shared by the fuzz targets of the binding stores: the one scratch file each
// input is written to, the file read back, its lines, the check that lines
// survive in order, and the test for files as people edit them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/scratch_dir.h"
#include "tests/slurp.h"

// The path of the scratch file named name, holding the input's bytes.
inline std::string fuzz_console_file(const char *name, const uint8_t *data, size_t size) {
    static ScratchDir dir("fuzz-consoles");
    const std::string path = dir / name;
    spit(path, std::string(reinterpret_cast<const char *>(data), size));
    return path;
}

// The text's lines split at line feeds, compared without the carriage
// returns that end them (a rewrite may take one off, as a line end); a last
// piece without a line feed counts when it is not empty.
inline std::vector<std::string> fuzz_lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (end == std::string_view::npos && line.empty()) break;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
    }
    return lines;
}

// True when every line of want appears in have, in order.
inline bool fuzz_in_order(const std::vector<std::string> &want, const std::vector<std::string> &have) {
    std::size_t at = 0;
    for (const std::string &line : want) {
        while (at < have.size() && have[at] != line) ++at;
        if (at == have.size()) return false;
        ++at;
    }
    return true;
}

// The line after leading blanks and tabs.
inline std::string_view fuzz_skip_blanks(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

// True for text as people edit it, where a store's reader and its writer
// must agree on every line: no control character but tabs and line ends (a
// carriage return only before a line feed), and no line longer than
// max_line characters (the reader's line buffer).
inline bool fuzz_plain_text(std::string_view text, std::size_t max_line) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = (unsigned char)text[i];
        if (c == '\n') {
            run = 0;
            continue;
        }
        if (c == '\r' ? i + 1 < text.size() && text[i + 1] != '\n' : c < 0x20 && c != '\t') return false;
        if (++run > max_line) return false;
    }
    return true;
}
