// In-place INI key writer. A header line is one whose first character after
// spaces and tabs is '['; its name runs to the first ']' (or the line's end,
// without trailing blanks).
// A key line of key K begins, after spaces and tabs, with K (ASCII case
// ignored) followed by optional spaces and tabs and '='; a commented key line
// has '#' and optional spaces and tabs before that. Which headers open the
// section is the store's rule; every section it opens is searched, so the
// key reads back whichever of its lines the store's reader takes.
#include "launcher/core/launcher_ini_kv.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"

namespace {

// Larger files are refused rather than read: no shared INI file comes near it.
constexpr std::size_t kMaxFileBytes = 64u << 20;

char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (fold(text[i]) != fold(prefix[i])) return false;
    return true;
}

bool equal_ci(std::string_view a, std::string_view b) { return a.size() == b.size() && starts_with_ci(a, b); }

std::string_view skip_blanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

// Splits at line feeds; carriage returns ending a line are not part of it
// (all of them, so that a rewrite of the output changes nothing),
// and a last line feed starts no further line.
std::vector<std::string> split_lines(std::string_view text) {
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

bool is_header(std::string_view line) {
    std::string_view s = skip_blanks(line);
    return !s.empty() && s[0] == '[';
}

// The name of a header (from its "["): up to the first "]", or to the end
// without trailing blanks, which every reader drops before it looks.
std::string_view header_name(std::string_view header) {
    std::string_view s = header.substr(1);
    std::size_t close = s.find(']');
    if (close != std::string_view::npos) return s.substr(0, close);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool is_key_line(std::string_view line, std::string_view key) {
    std::string_view s = skip_blanks(line);
    if (!starts_with_ci(s, key)) return false;
    s = skip_blanks(s.substr(key.size()));
    return !s.empty() && s[0] == '=';
}

bool is_commented_key_line(std::string_view line, std::string_view key) {
    std::string_view s = skip_blanks(line);
    if (s.empty() || s[0] != '#') return false;
    return is_key_line(s.substr(1), key);
}

bool is_comment(std::string_view line) {
    std::string_view s = skip_blanks(line);
    return !s.empty() && s[0] == '#';
}

bool has_content(std::string_view line) { return !skip_blanks(line).empty(); }

// Longest key line and header line written, in characters.
constexpr std::size_t kMaxLine = 767;
constexpr std::size_t kMaxHeader = 95;

std::string bounded(std::string text, std::size_t max) {
    if (text.size() > max) text.resize(max);
    return text;
}

// The line range of a section: its header and the line where it ends.
struct Span {
    std::size_t header, end;
};

// Puts the new line into the sections, which the store's reader reads in
// this order: every live key line is replaced; with none, the first
// commented one comes back uncommented; with neither, the line goes after
// the first section's last line with content.
void write_into_sections(std::vector<std::string> &lines, const std::vector<Span> &spans, std::string_view key,
                         const std::string &entry) {
    bool live = false;
    for (const Span &s : spans)
        for (std::size_t i = s.header + 1; i < s.end; ++i)
            if (!is_comment(lines[i]) && is_key_line(lines[i], key)) {
                lines[i] = entry;
                live = true;
            }
    if (live) return;
    for (const Span &s : spans)
        for (std::size_t i = s.header + 1; i < s.end; ++i)
            if (is_commented_key_line(lines[i], key)) {
                lines[i] = entry;
                return;
            }
    const Span &first = spans.front();
    std::size_t after = first.header;
    for (std::size_t i = first.header + 1; i < first.end; ++i)
        if (has_content(lines[i])) after = i;
    lines.insert(lines.begin() + std::ptrdiff_t(after + 1), entry);
}

}  // namespace

bool launcher_ini_section_any_case(std::string_view header, std::string_view section) {
    return !header.empty() && equal_ci(header_name(header), section);
}

bool launcher_ini_section_exact(std::string_view header, std::string_view section) {
    return !header.empty() && header_name(header) == section;
}

std::optional<std::string> launcher_ini_kv_apply(std::string_view text, const char *section, const char *key,
                                                 const char *value, LauncherIniSectionRule rule) {
    std::string_view sec = section ? section : "";
    std::string_view k = key ? key : "";
    // A header or key cut by its line's limit would never be found again, and
    // every write would add another copy.
    if (sec.size() + 2 > kMaxHeader || k.size() + 3 > kMaxLine) return std::nullopt;
    std::string entry = bounded(std::string(k) + " = " + (value ? value : ""), kMaxLine);
    std::string header = "[" + std::string(sec) + "]";

    std::vector<std::string> lines = split_lines(text);
    std::vector<Span> spans;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!is_header(lines[i])) continue;
        if (!spans.empty() && spans.back().end == lines.size()) spans.back().end = i;
        if (rule(skip_blanks(lines[i]), sec)) spans.push_back({i, lines.size()});
    }
    if (spans.empty()) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        lines.push_back(entry);
    } else {
        // Key lines are compared after their leading blanks, so a key given
        // with leading blanks is matched without them (else it never matches).
        write_into_sections(lines, spans, skip_blanks(k), entry);
    }
    std::string out;
    for (const std::string &line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

bool launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value,
                           LauncherIniSectionRule rule) {
    if (!path || !*path) return false;
    // Only a missing file starts from nothing: a file that exists but cannot
    // be read is left alone rather than replaced by the one new line.
    struct stat st;
    if (stat(path, &st) != 0) {
        if (errno != ENOENT) return false;
        std::optional<std::string> out = launcher_ini_kv_apply("", section, key, value, rule);
        return out && qarn_atomic_file_store_keep(path, out->data(), out->size()) == 1;
    }
    std::string text;
    if (!qarn_file_read_all(path, kMaxFileBytes, &text)) return false;
    std::optional<std::string> out = launcher_ini_kv_apply(text, section, key, value, rule);
    // The replacement keeps the file's links and permission bits.
    return out && qarn_atomic_file_store_keep(path, out->data(), out->size()) == 1;
}
