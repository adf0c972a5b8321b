// Checks the structure of one JSON text: objects, arrays, strings with their
// escapes, numbers and the literals, nothing after the value. Bytes of 128
// and above inside strings pass as they are (the control port copies them);
// raw control bytes do not.
#pragma once

#include <cstddef>
#include <string>

namespace json_shape {

struct Reader {
    const std::string &s;
    size_t i = 0;
    int depth = 0;

    void blanks() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) i++;
    }
    bool eat(char c) {
        if (i < s.size() && s[i] == c) {
            i++;
            return true;
        }
        return false;
    }
    bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    bool string() {
        if (!eat('"')) return false;
        while (i < s.size()) {
            const unsigned char c = static_cast<unsigned char>(s[i++]);
            if (c == '"') return true;
            if (c < 32) return false;
            if (c != '\\') continue;
            if (i >= s.size()) return false;
            const char e = s[i++];
            if (e == 'u') {
                for (int k = 0; k < 4; k++)
                    if (i >= s.size() || !hex(s[i++])) return false;
            } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
                return false;
            }
        }
        return false;
    }
    bool number() {
        const size_t start = i;
        eat('-');
        size_t digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, digits++;
        if (!digits) return false;
        if (eat('.')) {
            size_t frac = 0;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, frac++;
            if (!frac) return false;
        }
        return i > start;
    }
    bool literal(const char *word) {
        const std::string w(word);
        if (s.compare(i, w.size(), w) != 0) return false;
        i += w.size();
        return true;
    }
    bool value() {
        if (++depth > 64) return false;
        blanks();
        bool ok = false;
        if (i >= s.size()) {
            ok = false;
        } else if (s[i] == '{') {
            i++;
            blanks();
            ok = eat('}');
            while (!ok) {
                blanks();
                if (!string()) break;
                blanks();
                if (!eat(':') || !value()) break;
                blanks();
                if (eat('}')) ok = true;
                else if (!eat(',')) break;
            }
        } else if (s[i] == '[') {
            i++;
            blanks();
            ok = eat(']');
            while (!ok) {
                if (!value()) break;
                blanks();
                if (eat(']')) ok = true;
                else if (!eat(',')) break;
            }
        } else if (s[i] == '"') {
            ok = string();
        } else if (s[i] == 't') {
            ok = literal("true");
        } else if (s[i] == 'f') {
            ok = literal("false");
        } else if (s[i] == 'n') {
            ok = literal("null");
        } else {
            ok = number();
        }
        depth--;
        return ok;
    }
};

// True when the text is exactly one JSON object.
inline bool object(const std::string &text) {
    if (text.empty() || text[0] != '{') return false;
    Reader r{text};
    if (!r.value()) return false;
    return r.i == text.size();
}

// True when the text is exactly one JSON value of any kind; blanks may stand
// around it.
inline bool valid(const std::string &text) {
    Reader r{text};
    if (!r.value()) return false;
    r.blanks();
    return r.i == text.size();
}

}  // namespace json_shape
