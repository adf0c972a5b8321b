// The chat filter: a fold table per code point, a fixed entry table loaded
// once from the embedded list, and a longest-match scan over the decoded
// text. Filtering allocates nothing: the decode buffers live on the stack.
#include "net/services/qnet_chat_filter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/plat_utf8.h"

// The embedded list (generated at build time from qnet_chat_words.txt).
extern const char qnet_chat_words_text[];

namespace {

constexpr int kMaxLetters = 32;
constexpr int kMaxEntries = 1024;
constexpr int kMaxCodePoints = 1024;

struct Entry {
    uint32_t letters[kMaxLetters];
    int32_t length;
    int32_t loose;
};

struct WordList {
    Entry entries[kMaxEntries];
    int count = 0;
    int enabled = 1;
};

WordList g_list;
std::once_flag g_once;

// Base letters of Latin-1 192..255 ('x' marks the two signs that stay).
const char kLatin1[] = "aaaaaaaceeeeiiiidnooooo" "x" "ouuuuytsaaaaaaaceeeeiiiidnooooo" "x" "ouuuuyty";
// Base letters of Latin Extended-A 256..383.
const char kLatinExtA[] =
    "aaaaaa" "cccccccc" "dddd" "eeeeeeeeee" "gggggggg" "hhhh" "iiiiiiiiii" "jj" "jj" "kk" "k" "llllllllll"
    "nnnnnn" "n" "nn" "oooooo" "oo" "rrrrrr" "ssssssss" "tttttt" "uuuuuuuuuuuu" "ww" "yyy" "zzzzzz" "s";
static_assert(sizeof(kLatin1) == 64 + 1, "one letter per Latin-1 code point");
static_assert(sizeof(kLatinExtA) == 128 + 1, "one letter per Latin Extended-A code point");

uint32_t fold_ascii(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    switch (c) {
        case '|': return 'l';
        case '!': case '1': return 'i';
        case '$': case '5': return 's';
        case '+': case '7': return 't';
        case '0': return 'o';
        case '3': return 'e';
        case '4': case '@': return 'a';
        default: return c;
    }
}

uint32_t fold(uint32_t c) {
    if (c < 128) return fold_ascii(c);
    if (c >= 192 && c <= 255) return (c == 215 || c == 247) ? c : (uint32_t)(unsigned char)kLatin1[c - 192];
    if (c >= 256 && c <= 383) return (uint32_t)(unsigned char)kLatinExtA[c - 256];
    if ((c >= 913 && c <= 937) || (c >= 1040 && c <= 1071)) return c + 32;
    switch (c) {
        case 902: case 940: return 945;
        case 904: case 941: return 949;
        case 905: case 942: return 951;
        case 906: case 943: return 953;
        case 908: case 972: return 959;
        case 910: case 973: return 965;
        case 911: case 974: return 969;
        case 962: return 963;
        case 1025: case 1105: return 1077;
        case 1028: return 1108;
        case 1030: return 1110;
        case 1031: return 1111;
        case 1168: return 1169;
        case 8364: return 'e';
        default: break;
    }
    if (c >= 65281 && c <= 65312) return fold_ascii(c - 65248);
    if (c >= 65313 && c <= 65338) return c - 65216;
    if (c >= 65339 && c <= 65374) return fold_ascii(c - 65248);
    return c;
}

bool is_separator(uint32_t c) {
    return c <= 96 || (c >= 123 && c <= 127) || (c >= 8192 && c <= 8303) || (c >= 12288 && c <= 12351) ||
           (c >= 65280 && c <= 65295) || c == 160 || c == 161 || c == 183 || c == 191;
}

// Characters skipped between the letters of entries longer than 3 letters.
bool is_skippable(uint32_t c) {
    return c == ' ' || c == 160 || c == 8217 || c == '\'' || c == '*' || c == ',' || c == '-' || c == '.' ||
           c == '_';
}

// The byte length of the sequence a lead byte starts (0: not a lead byte).
int sequence_length(unsigned char b) {
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 0;
}

// Decodes one sequence already checked by plat_utf8_valid.
uint32_t decode_valid(const unsigned char* s, int len) {
    static const unsigned char lead_mask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t c = s[0] & lead_mask[len];
    for (int i = 1; i < len; ++i) c = (c << 6) | (s[i] & 0x3F);
    return c;
}

// Writes c as UTF-8 into out; returns its length (1..4).
int encode_one(uint32_t c, char* out) {
    if (c < 0x80) { out[0] = (char)c; return 1; }
    if (c < 0x800) { out[0] = (char)(0xC0 | (c >> 6)); out[1] = (char)(0x80 | (c & 0x3F)); return 2; }
    if (c < 0x10000) {
        out[0] = (char)(0xE0 | (c >> 12)); out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        out[2] = (char)(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (c >> 18)); out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((c >> 6) & 0x3F)); out[3] = (char)(0x80 | (c & 0x3F));
    return 4;
}

int read_switch() {
    const char* v = std::getenv("QNET_CHAT_FILTER");
    if (!v) return 1;
    return std::strchr("0fFnN", v[0]) && v[0] ? 0 : 1;
}

// Parses the list text: one entry per line; CR and spaces ignored; bytes
// that are not valid UTF-8 skipped; lines without letters skipped.
void load_list(WordList* list, const char* text) {
    list->count = 0;
    list->enabled = read_switch();
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : "");
    size_t n = std::strlen(reinterpret_cast<const char*>(s));
    size_t i = 0;
    while (i < n && list->count < kMaxEntries) {
        size_t end = i;
        while (end < n && s[end] != '\n') ++end;
        Entry& e = list->entries[list->count];
        e.length = 0;
        e.loose = 0;
        size_t j = i;
        if (j < end && s[j] == '~') {
            e.loose = 1;
            ++j;
        }
        while (j < end) {
            const int len = sequence_length(s[j]);
            if (len == 0 || (size_t)len > end - j || !plat_utf8_valid(reinterpret_cast<const char*>(s + j), (size_t)len)) {
                ++j;  // not valid UTF-8: skipped
                continue;
            }
            const uint32_t cp = decode_valid(s + j, len);
            j += (size_t)len;
            if (cp == '\r' || cp == ' ') continue;
            if (e.length < kMaxLetters) e.letters[e.length++] = fold(cp);
        }
        if (e.length > 0) ++list->count;
        i = end + 1;
    }
}

void ensure_loaded() {
    std::call_once(g_once, [] { load_list(&g_list, qnet_chat_words_text); });
}

// After matching a letter at text position i-1: absorb further copies of
// that letter unless the entry repeats it next. Returns the new position.
int absorb(const uint32_t* folded, int n, int i, const Entry& e, int k) {
    uint32_t letter = e.letters[k];
    if (k + 1 < e.length && e.letters[k + 1] == letter) return i;
    while (i < n && folded[i] == letter) ++i;
    return i;
}

// The end position of entry e matched at p, or -1.
int match_at(const uint32_t* raw, const uint32_t* folded, int n, int p, const Entry& e) {
    if (folded[p] != e.letters[0]) return -1;
    if (!e.loose && p > 0 && !is_separator(raw[p - 1])) return -1;
    int i = absorb(folded, n, p + 1, e, 0);
    for (int k = 1; k < e.length; ++k) {
        if (e.length > 3) {
            while (i < n && is_skippable(folded[i])) ++i;
        }
        if (i >= n || folded[i] != e.letters[k]) return -1;
        i = absorb(folded, n, i + 1, e, k);
    }
    if (!e.loose && i < n && !is_separator(raw[i])) return -1;
    return i;
}

}  // namespace

int qnet_chat_filter_apply(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    ensure_loaded();
    if (!g_list.enabled || g_list.count == 0) return 0;
    size_t len = 0;
    while (len < size && buf[len] != '\0') ++len;
    if (len == 0) return 0;

    // Malformed UTF-8 leaves the text as it is.
    if (!plat_utf8_valid(buf, len)) return 0;
    uint32_t raw[kMaxCodePoints];
    uint32_t folded[kMaxCodePoints];
    int n = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(buf);
    for (size_t i = 0; i < len;) {
        if (n == kMaxCodePoints) return 0;
        const int l = sequence_length(s[i]);
        raw[n] = decode_valid(s + i, l);
        folded[n] = fold(raw[n]);
        ++n;
        i += (size_t)l;
    }

    int matches = 0;
    for (int p = 0; p < n;) {
        if (is_separator(folded[p])) {
            ++p;
            continue;
        }
        int best = -1;
        for (int e = 0; e < g_list.count; ++e) {
            int end = match_at(raw, folded, n, p, g_list.entries[e]);
            if (end > best) best = end;
        }
        if (best < 0) {
            ++p;
            continue;
        }
        for (int i = p; i < best; ++i) raw[i] = '*';
        ++matches;
        p = best;
    }
    if (matches == 0) return 0;

    size_t out = 0;
    for (int i = 0; i < n; ++i) {
        char tmp[4];
        int l = encode_one(raw[i], tmp);
        if (out + (size_t)l + 1 > size) break;
        std::memcpy(buf + out, tmp, (size_t)l);
        out += (size_t)l;
    }
    buf[out] = '\0';
    return matches;
}

int qnet_chat_filter_copy(const char* src, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    if (!src) {
        buf[0] = '\0';
        return 0;
    }
    size_t n = std::strlen(src);
    // Cut at a code point boundary: a split sequence would make the whole
    // line malformed and so leave it unfiltered.
    if (n > size - 1) n = plat_utf8_cut(src, size - 1);
    std::memcpy(buf, src, n);
    buf[n] = '\0';
    return qnet_chat_filter_apply(buf, size);
}

int qnet_chat_filter_enabled(void) {
    ensure_loaded();
    return g_list.enabled && g_list.count > 0 ? 1 : 0;
}

int qnet_chat_filter_word_count(void) {
    ensure_loaded();
    return g_list.count;
}

void qnet_chat_filter_test_load(const char* list) {
    ensure_loaded();
    load_list(&g_list, list ? list : qnet_chat_words_text);
}
