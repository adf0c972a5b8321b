// The value readers and the string writer of the small TOML subset that
// both mod runtimes read and write (manifests and selection files): trimming,
// comment removal, quoted strings, 64-bit decimal integers, booleans, string
// arrays, and the quoting that the string reader reads back unchanged; and
// the whole-file reader both runtimes load archives and images with.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qarn::mods {

// The text without white space (space, tab, LF, VT, FF, CR) at either end.
std::string trim(const std::string &text);

// The line cut at the first "#" that lies outside a double-quoted string
// (a backslash inside a string makes the next character ordinary).
std::string strip_comment(const std::string &line);

// Each reader trims its input first and writes `out` only on success.
// A quoted string with the escapes \" \\ \n \r \t; false for any other escape,
// a backslash just before the closing quote or missing outer quotes.
bool parse_string(const std::string &text, std::string &out);
// Exactly "true" or "false".
bool parse_bool(const std::string &text, bool &out);
// An optional sign and decimal digits to the end, within the signed 64-bit
// range.
bool parse_int(const std::string &text, std::int64_t &out);
// A bracketed, comma-separated list of quoted strings.
bool parse_string_array(const std::string &text, std::vector<std::string> &out);

// The text as a quoted string: tab, LF, CR, double quote and backslash
// escaped, every other byte unchanged. parse_string reads it back as the text.
std::string quote_toml(const std::string &text);

// Reads a regular file whole into `bytes`; true. False with one text in
// `error` (when not null): "cannot open " and the path when it cannot be
// opened as a regular file, "archive is too large" above 268,435,456 bytes
// or when its size cannot be taken, "cannot read " and the path when the
// read falls short.
bool read_file(const std::filesystem::path &path, std::vector<std::uint8_t> &bytes, std::string *error);

} // namespace qarn::mods
