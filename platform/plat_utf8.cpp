// UTF-8 well-formedness, decoded one sequence at a time from its lead byte,
// and the cut that keeps whole characters.
#include "platform/plat_utf8.h"

#include <cstdint>

bool plat_utf8_valid(const char *text, std::size_t n) {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Since i < n the subtraction cannot wrap, and passing this test keeps p[i + k] inside the
        // text.
        if (extra >= n - i) return false;  // the sequence runs past the end
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned d = p[i + k];
            if ((d & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
            cp = cp << 6 | (d & 0x3F);
        }
        // Smallest code point that needs each number of continuation bytes. C0 80 decodes to 0,
        // below 0x80, and is refused as overlong.
        static constexpr std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::size_t plat_utf8_cut(const char *text, std::size_t n) {
    if (!text) return 0;
    // Steps back while the byte at the cut is a continuation: for 61 C3 A9 with n = 2, A9 moves
    // the cut to 1, where C3 starts a character.
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (n > 0 && (p[n] & 0xC0) == 0x80) --n;
    return n;
}
