// Bounded copies into the launcher's fixed text arrays: the result is always
// terminated, cut at the array's size; a null source gives an empty text.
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
