// The program's JSON readers and escaper (see qnet_json.h): flat scans over
// NUL-terminated text into caller buffers; nothing is allocated.
#include "net/services/qnet_json.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The value of four hex digits at p, or -1 when they are not all there.
long hex4(const char* p) {
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        char c = p[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// UTF-8 bytes of code point cp into b; their count.
size_t utf8_encode(uint32_t cp, char* b) {
    if (cp < 0x80) {
        b[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        b[0] = (char)(0xc0 | (cp >> 6));
        b[1] = (char)(0x80 | (cp & 0x3f));
        return 2;
    }
    if (cp < 0x10000) {
        b[0] = (char)(0xe0 | (cp >> 12));
        b[1] = (char)(0x80 | ((cp >> 6) & 0x3f));
        b[2] = (char)(0x80 | (cp & 0x3f));
        return 3;
    }
    b[0] = (char)(0xf0 | (cp >> 18));
    b[1] = (char)(0x80 | ((cp >> 12) & 0x3f));
    b[2] = (char)(0x80 | ((cp >> 6) & 0x3f));
    b[3] = (char)(0x80 | (cp & 0x3f));
    return 4;
}

// Decodes the \u escape whose 'u' is at *p (advanced past what it used)
// into b; the byte count (0 for \u0000), or -1 when no four hex digits
// follow (nothing used).
long decode_u(const char** p, char* b) {
    long hi = hex4(*p + 1);
    if (hi < 0) return -1;
    *p += 5;
    uint32_t cp = (uint32_t)hi;
    if (hi >= 0xd800 && hi <= 0xdbff && (*p)[0] == '\\' && (*p)[1] == 'u') {
        long lo = hex4(*p + 2);
        if (lo >= 0xdc00 && lo <= 0xdfff) {
            *p += 6;
            cp = 0x10000 + (((uint32_t)hi - 0xd800) << 10) + ((uint32_t)lo - 0xdc00);
        }
    }
    if (cp >= 0xd800 && cp <= 0xdfff) cp = 0xfffd;
    return cp ? (long)utf8_encode(cp, b) : 0;
}

// Whether c is white space around a key's colon under the options.
bool is_space(char c, bool blanks_only) {
    return c == ' ' || c == '\t' || (!blanks_only && (c == '\n' || c == '\r'));
}

// The value start after the key whose closing quote is at close (past ':'
// and white space), or null when no ':' follows it.
const char* value_after(const char* close, bool blanks_only) {
    const char* q = close + 1;
    while (is_space(*q, blanks_only)) ++q;
    if (*q != ':') return nullptr;
    ++q;
    while (is_space(*q, blanks_only)) ++q;
    return q;
}

// The closing quote of the string whose opening quote is at p, or the
// terminating NUL when it is unterminated.
const char* string_end(const char* p) {
    for (++p; *p && *p != '"'; ++p)
        if (*p == '\\' && p[1]) ++p;
    return p;
}

// The value start of key among the members of the object that starts text:
// strings are passed over whole and only quoted texts at depth 1 followed by
// ':' are keys; null at that object's end or when text starts no object.
const char* find_member(const char* text, const char* key, size_t klen, bool blanks_only) {
    const char* p = text;
    while (is_space(*p, false)) ++p;
    if (*p != '{') return nullptr;
    int depth = 0;
    for (; *p; ++p) {
        if (*p == '"') {
            const char* e = string_end(p);
            if (!*e) return nullptr;
            if (depth == 1 && (size_t)(e - p - 1) == klen && std::memcmp(p + 1, key, klen) == 0) {
                const char* v = value_after(e, blanks_only);
                if (v) return v;
            }
            p = e;
        } else if (*p == '{' || *p == '[') {
            ++depth;
        } else if ((*p == '}' || *p == ']') && --depth == 0) {
            return nullptr;
        }
    }
    return nullptr;
}

}  // namespace

const char* qnet_json_object_end(const char* p) {
    if (!p || *p != '{') return nullptr;
    int depth = 0;
    for (; *p; ++p) {
        if (*p == '"') {
            p = string_end(p);
            if (!*p) return nullptr;
        } else if (*p == '{') {
            ++depth;
        } else if (*p == '}' && --depth == 0) {
            return p;
        }
    }
    return nullptr;
}

const char* qnet_json_find_value_ex(const char* text, const char* key, unsigned options) {
    if (!text || !key) return nullptr;
    const bool blanks_only = options & QNET_JSON_BLANKS_ONLY;
    const size_t klen = std::strlen(key);
    if (options & QNET_JSON_TOP_LEVEL) return find_member(text, key, klen, blanks_only);
    const char* p = text;
    while ((p = std::strchr(p, '"')) != nullptr) {
        if (std::strncmp(p + 1, key, klen) == 0 && p[1 + klen] == '"') {
            const char* v = value_after(p + 1 + klen, blanks_only);
            if (v) return v;
        }
        ++p;
    }
    return nullptr;
}

const char* qnet_json_find_value(const char* text, const char* key) { return qnet_json_find_value_ex(text, key, 0); }

int qnet_json_get_int_ex(const char* text, const char* key, int def, unsigned options) {
    const char* v = qnet_json_find_value_ex(text, key, options);
    if (!v) return def;
    return (int)std::strtol(v, nullptr, 10);
}

int qnet_json_get_int(const char* text, const char* key, int def) { return qnet_json_get_int_ex(text, key, def, 0); }

int qnet_json_get_bool_ex(const char* text, const char* key, int def, unsigned options) {
    const char* v = qnet_json_find_value_ex(text, key, options);
    if (!v) return def;
    if (std::strncmp(v, "true", 4) == 0) return 1;
    if (std::strncmp(v, "false", 5) == 0) return 0;
    return def;
}

int qnet_json_get_bool(const char* text, const char* key, int def) { return qnet_json_get_bool_ex(text, key, def, 0); }

const char* qnet_json_read_str(const char* v, char* out, size_t size, unsigned options) {
    if (!v || *v != '"' || !out || !size) return nullptr;
    const bool newline_only = options & QNET_JSON_NEWLINE_ONLY;
    ++v;
    size_t n = 0;
    while (*v && *v != '"') {
        char piece[4];
        size_t pl = 1;
        piece[0] = *v++;
        if (piece[0] == '\\' && !*v && newline_only) break;  // the line form drops a final backslash
        if (piece[0] == '\\' && *v) {
            char e = *v;
            long ul = e == 'u' && !newline_only ? decode_u(&v, piece) : -1;
            if (ul >= 0) {
                pl = (size_t)ul;
            } else {
                ++v;
                piece[0] = e == 'n'       ? '\n'
                           : newline_only ? e
                           : e == 'r'     ? '\r'
                           : e == 't'     ? '\t'
                           : e == 'b'     ? '\b'
                           : e == 'f'     ? '\f'
                                          : e;
            }
        }
        if (n + pl + 1 > size) break;
        std::memcpy(out + n, piece, pl);
        n += pl;
    }
    out[n] = 0;
    return out;
}

const char* qnet_json_get_str_ex(const char* text, const char* key, char* out, size_t size, unsigned options) {
    const char* v = qnet_json_find_value_ex(text, key, options);
    if (!v && out && size) out[0] = 0;
    return qnet_json_read_str(v, out, size, options);
}

const char* qnet_json_get_str(const char* text, const char* key, char* out, size_t size) {
    return qnet_json_get_str_ex(text, key, out, size, 0);
}

int qnet_json_extract_object(const char* text, const char* key, char* out, size_t size) {
    return qnet_json_extract_object_ex(text, key, out, size, 0);
}

int qnet_json_extract_object_ex(const char* text, const char* key, char* out, size_t size, unsigned options) {
    const char* v = qnet_json_find_value_ex(text, key, options);
    if (!v || *v != '{' || !out || !size) return 0;
    // String-aware, so braces inside a player's text do not end the object.
    const char* e = qnet_json_object_end(v);
    const size_t whole = e ? (size_t)(e - v) + 1 : std::strlen(v);
    const size_t n = whole < size ? whole : size - 1;
    std::memcpy(out, v, n);
    out[n] = 0;
    return e && whole < size && n > 2 ? 1 : 0;
}

size_t qnet_json_escape_ex(const char* text, size_t text_max, char* out, size_t max_len, unsigned options) {
    if (!out) return 0;
    static const char hex[] = "0123456789abcdef";
    const bool by_name = !(options & QNET_JSON_NEWLINE_ONLY);
    const bool cut_early = options & QNET_JSON_CUT_EARLY;
    size_t n = 0;
    for (size_t i = 0; text && i < text_max && text[i]; ++i) {
        if (cut_early && n + 6 > max_len) break;
        unsigned char c = (unsigned char)text[i];
        char piece[6] = {'\\', (char)c};
        size_t pl = 2;
        if (c == '\n') piece[1] = 'n';
        else if (c == '\r' && by_name) piece[1] = 'r';
        else if (c == '\t' && by_name) piece[1] = 't';
        else if (c < 0x20) {
            std::memcpy(piece + 1, "u00", 3);
            piece[4] = hex[c >> 4];
            piece[5] = hex[c & 15];
            pl = 6;
        } else if (c != '"' && c != '\\') {
            piece[0] = (char)c;
            pl = 1;
        }
        if (n + pl > max_len) break;
        std::memcpy(out + n, piece, pl);
        n += pl;
    }
    out[n] = 0;
    return n;
}

size_t qnet_json_escape(const char* text, size_t text_max, char* out, size_t max_len) {
    return qnet_json_escape_ex(text, text_max, out, max_len, 0);
}
