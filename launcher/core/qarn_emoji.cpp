// The emoji scanner with its code-point tables, and the rendering entry that
// picks the flag sheet or the font backend. The scanner reads UTF-8 leniently
// (a malformed or truncated byte is U+FFFD of length 1, overlong forms pass)
// and always advances, so any byte string scans in linear time.
#include <cstdlib>
#include <cstring>

#include "launcher/core/qarn_emoji.h"

namespace {

// Both ends are inclusive, and a single code point is written with lo equal to hi. in_table
// searches by halving, so the rows of a table must ascend and must not overlap.
struct Range {
    uint32_t lo, hi;
};

// Emoji by themselves (1,474 code points; the skin-tone modifiers are inside).
constexpr Range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Emoji only when U+FE0F follows (133 code points).
constexpr Range kTextStyle[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA}, {0x2328, 0x2328}, {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA}, {0x24C2, 0x24C2}, {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC}, {0x2600, 0x2604}, {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D}, {0x2620, 0x2620}, {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F}, {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663}, {0x2665, 0x2666}, {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692}, {0x2694, 0x2697}, {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7}, {0x26B0, 0x26B1}, {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3}, {0x26E9, 0x26E9}, {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704}, {0x2708, 0x2709}, {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714}, {0x2716, 0x2716}, {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744}, {0x2747, 0x2747}, {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07}, {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

constexpr uint32_t kVariation = 0xFE0F;
constexpr uint32_t kKeycap = 0x20E3;
constexpr uint32_t kJoiner = 0x200D;
// Lies just past is_tag's range, so it stops the loop in skip_tag_run instead of being taken as
// one more tag.
constexpr uint32_t kCancelTag = 0xE007F;

template <size_t N>
bool in_table(const Range (&table)[N], uint32_t cp) {
    size_t lo = 0, hi = N;
    // The candidates are the rows lo up to but not including hi. For U+1F600 in kPresentation (48
    // rows) the middle row goes 24, 36, 42, 45, 44 and then 43, whose range 0x1F300 to 0x1F64F
    // holds it.
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (cp < table[mid].lo) hi = mid;
        else if (cp > table[mid].hi) lo = mid + 1;
        else return true;
    }
    return false;
}

bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool is_modifier(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool is_tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }
// The number sign, the asterisk and the digits are the only ASCII characters that can start an
// element.
bool is_keycap_base(uint32_t cp) { return cp == 0x23 || cp == 0x2A || (cp >= 0x30 && cp <= 0x39); }
bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes the character at pos (pos < n); returns its byte length. Lead
// bytes are read by their form alone, so overlong forms pass.
int decode(const uint8_t *t, int n, int pos, uint32_t *cp) {
    const uint8_t b = t[pos];
    int len = 0;
    uint32_t value = 0;
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    if ((b & 0xE0) == 0xC0) len = 2, value = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) len = 3, value = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) len = 4, value = b & 0x07;
    // No length means a stray continuation byte or a lead of 0xF8 and up. The second test keeps
    // the loop below from reading past the end of the text.
    if (len == 0 || n - pos < len) {
        *cp = 0xFFFD;
        return 1;
    }
    for (int i = 1; i < len; ++i) {
        if (!is_continuation(t[pos + i])) {
            *cp = 0xFFFD;
            // Only the lead byte is given up, so the byte that broke the sequence is decoded
            // afresh and may start a character of its own.
            return 1;
        }
        // Each continuation byte adds six bits: F0 9F 98 80 gives 0, 0x1F, 0x7D8 and finally
        // 0x1F600.
        value = (value << 6) | (t[pos + i] & 0x3F);
    }
    *cp = value;
    return len;
}

// The code point at pos, or 0 (never an emoji part) at the end.
uint32_t peek(const uint8_t *t, int n, int pos, int *len) {
    uint32_t cp = 0;
    *len = 0;
    // The length tells the end from a zero byte in the text: both give code point 0, but the byte
    // has length 1.
    if (pos < n) *len = decode(t, n, pos, &cp);
    return cp;
}

// Skips one optional code point equal to / accepted by the test.
int skip_if(const uint8_t *t, int n, int pos, bool (*accept)(uint32_t)) {
    int len = 0;
    const uint32_t cp = peek(t, n, pos, &len);
    // An unchanged position means that nothing matched; element_at relies on this for the keycap
    // and the variation selector.
    return len > 0 && accept(cp) ? pos + len : pos;
}

bool is_variation(uint32_t cp) { return cp == kVariation; }

// A run of tags is taken only with its closing cancel tag.
int skip_tag_run(const uint8_t *t, int n, int pos) {
    int p = pos, len = 0;
    uint32_t cp = peek(t, n, p, &len);
    if (len == 0 || !is_tag(cp)) return pos;
    while (len > 0 && is_tag(cp)) {
        p += len;
        cp = peek(t, n, p, &len);
    }
    // Without the cancel tag the whole run is refused, and the emoji before it still counts
    // without its tags.
    return len > 0 && cp == kCancelTag ? p + len : pos;
}

// Length in bytes of the element at pos, 0 when none starts there.
int element_at(const uint8_t *t, int n, int pos) {
    int len = 0;
    const uint32_t cp = peek(t, n, pos, &len);
    if (len == 0) return 0;
    int p = pos + len;
    // Two indicators make one element of 8 bytes, the length qarn_emoji_flags_code asks for; a
    // lone one is an element of 4. Of three in a row, the third starts a new element.
    if (is_regional(cp)) return skip_if(t, n, p, is_regional) - pos;
    if (is_keycap_base(cp)) {
        p = skip_if(t, n, p, is_variation);
        const int end = skip_if(t, n, p, [](uint32_t c) { return c == kKeycap; });
        // The selector is optional but the keycap mark is not, so plain digits stay text. A "1"
        // with both is 1 + 3 + 3 = 7 bytes.
        return end > p ? end - pos : 0;
    }
    if (cp < 0xA9) return 0;  // below the tables' first entry
    if (in_table(kPresentation, cp)) {
        p = skip_if(t, n, p, is_variation);
        // A modifier standing alone is an element itself and does not take a second one.
        if (!is_modifier(cp)) p = skip_if(t, n, p, is_modifier);
        return skip_tag_run(t, n, p) - pos;
    }
    if (in_table(kTextStyle, cp)) {
        const int after = skip_if(t, n, p, is_variation);
        // An unchanged position means no selector followed, so the character stays text. U+2764
        // with its selector is 3 + 3 = 6 bytes.
        if (after == p) return 0;
        return skip_if(t, n, after, is_modifier) - pos;
    }
    return 0;
}

}  // namespace

int qarn_emoji_scan(const char *text, int length, int from, int *out_start, int *out_length) {
    if (!text || !out_start || !out_length || length < 0 || from < 0 || from > length) return 0;
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    int pos = from;
    while (pos < length) {
        if (t[pos] < 0x80 && !is_keycap_base(t[pos])) {  // plain ASCII starts nothing
            ++pos;
            continue;
        }
        const int first = element_at(t, length, pos);
        if (first == 0) {
            uint32_t cp = 0;
            // Steps over the whole character, so the next try starts at a character boundary.
            pos += decode(t, length, pos, &cp);
            continue;
        }
        int end = pos + first;
        // The end moves only when a joiner and a full element after it are both present, so a
        // trailing joiner stays outside. U+1F468, joiner, U+1F469 gives 4 + 3 + 4 = 11 bytes.
        for (;;) {
            int len = 0;
            if (peek(t, length, end, &len) != kJoiner) break;
            const int next = element_at(t, length, end + len);
            if (next == 0) break;
            end += len + next;
        }
        *out_start = pos;
        *out_length = end - pos;
        return 1;
    }
    return 0;
}

int qarn_emoji_render(const char *text, int length, int pixel_size, QarnEmojiImage *image) {
    if (!image) return 0;
    *image = QarnEmojiImage{};
    if (!text || length <= 0 || pixel_size <= 0) return 0;
    char first = 0, second = 0;
    // The order matters: the letters are filled in only when the first call succeeds. A flag the
    // sheet lacks goes on to the font.
    if (qarn_emoji_flags_code(text, length, &first, &second) && qarn_emoji_flags_has(first, second))
        return qarn_emoji_flags_render(first, second, pixel_size, image);
    // The first call runs the probe, which goes straight to qarn_emoji_render_freetype and so does
    // not come back here.
    if (!qarn_emoji_backend_available()) return 0;
    return qarn_emoji_render_freetype(text, length, pixel_size, image);
}

void qarn_emoji_free(QarnEmojiImage *image) {
    if (!image) return;
    // Matches the malloc in both renderers. Zeroing the record afterwards makes a second call
    // harmless.
    std::free(image->pixels);
    *image = QarnEmojiImage{};
}

const char *qarn_emoji_backend_name() { return qarn_emoji_freetype_name(); }

// Compares with the literal qarn_emoji_freetype_name returns, so the two must change together or
// qarn_emoji_render stops using the font.
int qarn_emoji_backend_available() { return std::strcmp(qarn_emoji_freetype_name(), "freetype") == 0 ? 1 : 0; }
