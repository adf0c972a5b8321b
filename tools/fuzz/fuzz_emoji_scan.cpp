// libFuzzer target: the emoji scanner over any bytes. Checks, scanning on
// from the end of each sequence: every sequence lies inside the text, starts
// at or after the offset asked for and is at least one byte long (so every
// scan advances); a scan started at a sequence's own start finds that same
// sequence; and a scan from each offset in between finds nothing before the
// next sequence's start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "launcher/core/qarn_emoji.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1024) return 0;
    const char *text = reinterpret_cast<const char *>(data);
    const int n = static_cast<int>(size);
    int from = 0, start = 0, length = 0;
    while (qarn_emoji_scan(text, n, from, &start, &length)) {
        if (start < from || length <= 0 || start + length > n) std::abort();
        int again_start = 0, again_length = 0;
        if (!qarn_emoji_scan(text, n, start, &again_start, &again_length) || again_start != start ||
            again_length != length)
            std::abort();
        for (int mid = from + 1; mid < start; ++mid)
            if (qarn_emoji_scan(text, n, mid, &again_start, &again_length) && again_start < start) std::abort();
        from = start + length;
    }
    return 0;
}
