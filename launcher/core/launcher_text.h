// Bounded copies into the launcher's fixed text arrays (the result is always
// terminated, cut at the array's size; a null source gives an empty text) and
// the line splitting of the launcher's binding files.
#pragma once

#include <cstddef>
#include <cstring>

// Copies at most max characters (and never more than fits) of src into dst.
inline void safe_copy(char *dst, std::size_t size, const char *src, std::size_t max = std::size_t(-1)) {
    if (!dst || size == 0) return;
    std::size_t n = src ? std::strlen(src) : 0;
    if (n > max) n = max;
    if (n > size - 1) n = size - 1;
    if (n) std::memcpy(dst, src, n);
    dst[n] = '\0';
}

template <std::size_t N>
inline void safe_copy(char (&dst)[N], const char *src, std::size_t max = N - 1) {
    safe_copy(dst, N, src, max);
}

#include <cctype>
#include <string_view>

// Surrounding white space dropped.
inline std::string_view trim_space(std::string_view s) {
    while (!s.empty() && std::isspace((unsigned char)s.front())) s.remove_prefix(1);
    while (!s.empty() && std::isspace((unsigned char)s.back())) s.remove_suffix(1);
    return s;
}

// Takes the next line of a binding file's text (up to a line feed) off the
// front of text, as the binding files read lines: only its first 255
// characters count, and surrounding white space (CR included) is dropped.
inline std::string_view binding_file_line(std::string_view &text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return trim_space(line.substr(0, 255));
}

#include <string>

// The text with ASCII "A" to "Z" lower-cased byte by byte (nothing else folds).
inline std::string ascii_lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
