// Shared by the fuzz targets of the other consoles' binding stores: the one
// scratch file each input is written to, the file read back, its lines and
// the check that lines survive in order.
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
