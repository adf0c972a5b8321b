// A strict check that a text is one JSON value (objects, arrays, strings,
// numbers, true/false/null), for the mods' log lines and replies.
#pragma once
#include <cctype>
#include <cstring>
#include <string>

namespace json_check {

// A recursive descent over NUL-terminated text. Methods move p past what they accept; after a
// failure p may stand anywhere, so the whole parse must be given up.
struct Parser {
    const char *p;
    void ws() {
        while (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r') ++p;
    }
    bool lit(const char *w) {
        const size_t n = std::strlen(w);
        // A mismatch leaves p in place, which lets value() try the literals one after another and
        // then a number.
        if (std::strncmp(p, w, n) != 0) return false;
        p += n;
        return true;
    }
    bool string() {
        if (*p != '"') return false;
        for (++p; *p && *p != '"'; ++p) {
            if (static_cast<unsigned char>(*p) < 0x20) return false;
            // Steps over the character after a backslash, so an escaped quote does not end the
            // string; a backslash at the end of the text fails.
            if (*p == '\\' && !*++p) return false;
        }
        if (*p != '"') return false;
        ++p;
        return true;
    }
    bool number() {
        const char *s = p;
        if (*p == '-') ++p;
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        if (*p == '.') {
            ++p;
            // A point needs a digit after it: "1.5" passes and "1." fails.
            if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
            while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        }
        return p > s;
    }
    bool value(int depth = 0) {
        // Bounds the recursion on deeply nested text. The outermost value has depth 0, so 65
        // levels pass.
        if (depth > 64) return false;
        ws();
        if (*p == '{') {
            ++p;
            ws();
            // The empty object is accepted only here. After a comma the loop insists on a key, so
            // {"a":1,} fails.
            if (*p == '}') return ++p, true;
            for (;;) {
                ws();
                if (!string()) return false;
                ws();
                // This steps forward even on a mismatch, which is harmless because the parse ends
                // there and p is not read again.
                if (*p++ != ':') return false;
                if (!value(depth + 1)) return false;
                ws();
                if (*p == '}') return ++p, true;
                if (*p++ != ',') return false;
            }
        }
        if (*p == '[') {
            ++p;
            ws();
            // As with objects, [] passes here while [1,] fails, because a value must follow the
            // comma.
            if (*p == ']') return ++p, true;
            for (;;) {
                if (!value(depth + 1)) return false;
                ws();
                if (*p == ']') return ++p, true;
                if (*p++ != ',') return false;
            }
        }
        if (*p == '"') return string();
        if (lit("true") || lit("false") || lit("null")) return true;
        return number();
    }
};

// True when text is exactly one JSON value.
inline bool valid(const std::string &text) {
    // The parser borrows the text's buffer, which must stay unchanged during the check.
    Parser ps{text.c_str()};
    if (!ps.value()) return false;
    ps.ws();
    // Rejects anything after the value, so {} followed by another word is not valid.
    return *ps.p == 0;
}

}  // namespace json_check
