// The mods screens' text routines over data that comes with packages and
// from the player: binding tokens, the file-type line of a resource's
// patterns, folder URLs, integer parsing and snapping, the list order, the
// search text and the author line's links. Pure functions with no ImGui in
// them (the fuzz target links this file alone).
#include <SDL.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_mod_options.h"

namespace qui {

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

constexpr size_t kValueMax = 127;

// Reads a fixed-size array up to its terminator or its end, so a field filled to the last byte
// without a terminator is not read past.
template <size_t N>
std::string field(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

// The scan refuses the signs, spaces and trailing text that strtoll would let pass. A number too
// large sets errno; that, or a value outside lo to hi, gives false and leaves *out alone.
bool parse_decimal(const char *text, long long lo, long long hi, long long *out) {
    if (!text || !*text) return false;
    for (const char *c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    if (errno || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool lower_equal(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Lexical normalisation over both separators: "." and empty names dropped,
// ".." takes back the name before it (none above the root).
std::string normalise_slashes(std::string text) {
    for (char &c : text)
        if (c == '\\') c = '/';
    const bool rooted = !text.empty() && text[0] == '/';
    const bool trailing = text.size() > 1 && text.back() == '/';
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('/', at);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // A ".." removes the name before it unless that is itself a kept "..". With nothing to
            // remove, it is dropped from a rooted text and kept in a relative one: "/../x" becomes
            // "/x", "a/../../x" becomes "../x".
            if (!names.empty() && names.back() != "..") {
                names.pop_back();
                continue;
            }
            if (rooted) continue;
        }
        names.push_back(std::move(name));
    }
    std::string out = rooted ? "/" : "";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += '/';
        out += names[i];
    }
    // The closing slash is kept so that a drive root "C:\" stays "C:/"; the URL builder leaves the
    // colon plain when a slash follows it.
    if (trailing && !names.empty()) out += '/';
    if (out.empty() && !text.empty()) out = ".";
    return out;
}

// Lowers search alone: text must be lowered already, as both callers see to. The cast to unsigned
// char is needed because tolower is undefined for most negative values.
bool lower_contains(const std::string &text, const char *search) {
    std::string needle(search);
    for (char &c : needle) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find(needle) != std::string::npos;
}


}  // namespace

const char *launcher_settings_group(const char *package_id) {
    static const struct {
        const char *package, *group;
    } kGroups[] = {
        {"zad.enhancement.crt-filter", "Display"},      {"zad.enhancement.image-filtering", "Display"},
        {"zad.enhancement.internal-resolution", "Display"}, {"zad.enhancement.pgxp", "Display"},
        {"zad.enhancement.enhanced-audio", "General"},  {"zad.feature.rewind", "General"},
        {"zad.runtime.settings", "Runtime"},
    };
    if (!package_id) return nullptr;
    for (const auto &g : kGroups)
        if (std::strcmp(package_id, g.package) == 0) return g.group;
    return nullptr;
}

int64_t mod_integer_parse(const char *text, int64_t min, int64_t max) {
    if (max < min) max = min;
    if (!text || !*text) return min;
    // strtoll sets errno on overflow but does not clear it on success, so an old error left here
    // would turn a good number into min.
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno || end == text || *end) return min;
    return v < min ? min : v > max ? max : v;
}

int64_t mod_integer_snap(int64_t value, int64_t min, int64_t max, int64_t step) {
    if (max < min) max = min;
    if (step < 1) step = 1;
    if (value < min) value = min;
    if (value > max) value = max;
    // Offset and remainder unsigned: value - min may not fit a signed word.
    const uint64_t offset = static_cast<uint64_t>(value) - static_cast<uint64_t>(min);
    // With min 5, step 5 and value 17, offset is 12, kept is 10 and the result is 15. Rounding
    // goes down, so the result stays within max even when max is not on a step. The sum is
    // unsigned too, so it wraps instead of overflowing.
    const uint64_t kept = offset - offset % static_cast<uint64_t>(step);
    return static_cast<int64_t>(static_cast<uint64_t>(min) + kept);
}

int mod_slider_decimals(int64_t scale) {
    int n = 0;
    // The limit is 19, not 9, so the count rises at 20, 200 and so on: 199 becomes 19 after one
    // pass and gives 2, while 200 becomes 20, then 2, and gives 3. A scale of 1 or less skips the
    // loop and gives 1.
    while (scale > 19) {
        scale /= 10;
        ++n;
    }
    return n + 1;
}

void mod_binding_split(const char *value, std::string slots[3]) {
    // Filling all slots first leaves "none" wherever a null or short value supplies nothing. An
    // empty value makes slot 0 empty instead, which the join and the label treat like "none". Text
    // after a third comma is dropped.
    for (int i = 0; i < 3; ++i) slots[i] = "none";
    if (!value) return;
    const char *p = value;
    for (int i = 0; i < 3; ++i) {
        const char *comma = std::strchr(p, ',');
        const size_t n = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
        slots[i].assign(p, n);
        if (!comma) break;
        p = comma + 1;
    }
}

std::string mod_binding_join(const std::string slots[3]) {
    int last = 2;
    while (last >= 0 && (slots[last] == "none" || slots[last].empty())) --last;
    if (last < 0) return "none";
    std::string out;
    for (int i = 0; i <= last; ++i) {
        if (i) out += ',';
        // A gap before a later binding is written out to keep the positions: "key:4", an empty
        // slot and "mouse:1" give "key:4,none,mouse:1".
        out += slots[i].empty() ? "none" : slots[i];
    }
    if (out.size() > kValueMax) out.resize(kValueMax);
    return out;
}

std::string mod_binding_label(const std::string &token) {
    long long n = 0;
    // The number is an SDL scancode: "key:4" shows "A". One that is out of range or not plain
    // digits falls through to the end and the token is shown as it stands, as is a scancode SDL
    // has no name for.
    if (token.rfind("key:", 0) == 0 && parse_decimal(token.c_str() + 4, 1, 511, &n)) {
        const char *name = SDL_GetScancodeName(static_cast<SDL_Scancode>(n));
        return name && *name ? name : token;
    }
    if (token.rfind("mouse:", 0) == 0 && parse_decimal(token.c_str() + 6, 1, 5, &n)) {
        static const char *const names[5] = {"Left mouse", "Middle mouse", "Right mouse", "Mouse X1", "Mouse X2"};
        return names[n - 1];
    }
    if (token == "wheel:up") return "Wheel up";
    if (token == "wheel:down") return "Wheel down";
    if (token.empty() || token == "none") return "Add...";
    return token;
}

std::vector<std::string> mod_split_patterns(const char *patterns) {
    std::vector<std::string> out;
    const char *p = patterns ? patterns : "";
    while (true) {
        const char *comma = std::strchr(p, ',');
        std::string entry(p, comma ? static_cast<size_t>(comma - p) : std::strlen(p));
        if (!entry.empty()) out.push_back(std::move(entry));
        if (!comma) break;
        p = comma + 1;
    }
    return out;
}

std::string mod_file_types_line(const char *patterns) {
    const std::vector<std::string> entries = mod_split_patterns(patterns);
    std::vector<std::string> shown;
    bool open = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string &entry = entries[i];
        // An open pattern is remembered, not listed: "*.nes,*" gives ".nes (other filenames also
        // shown)", while "*" alone leaves the line empty and gives "Any file".
        if (entry == "*" || entry == "*.*") {
            open = true;
            continue;
        }
        bool seen = false;
        // Compares with the earlier entries regardless of case, so "*.NES" after "*.nes" is
        // dropped and the first spelling is shown.
        for (size_t j = 0; j < i && !seen; ++j) seen = lower_equal(entries[j], entry);
        if (!seen) shown.push_back(entry.rfind("*.", 0) == 0 ? entry.substr(1) : entry);
    }
    std::string line;
    for (const std::string &s : shown) {
        if (!line.empty()) line += ", ";
        line += s;
    }
    if (line.size() > 511) line.resize(511);
    if (line.empty()) return tr("Any file");
    if (open) line += tr(" (other filenames also shown)");
    return line;
}

std::string launcher_directory_path_url(const std::filesystem::path &path) {
    const std::string given = launcher_directory_utf8_bytes(path);
    const auto sep = [](char c) { return c == '/' || c == '\\'; };
    std::string text = normalise_slashes(given);
    if (text == ".") text.clear();
    if (given.size() >= 2 && sep(given[0]) && sep(given[1])) {
        size_t have = 0;
        while (have < text.size() && text[have] == '/') ++have;
        if (have < 2) text.insert(0, 2 - have, '/');
    }
    // The prefix supplies the slashes the text lacks: "C:/x" takes three, "/home/x" two and a
    // share none.
    std::string out = text.rfind("//", 0) == 0 ? "file:" : !text.empty() && text[0] == '/' ? "file://" : "file:///";
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        // The colon stays plain just at index 1 with a slash after it, as in "C:/x"; elsewhere it
        // becomes "%3A". Bytes outside the plain set are escaped one by one, so a UTF-8 character
        // may take several escapes.
        const bool drive = c == ':' && i == 1 && i + 1 < text.size() && text[i + 1] == '/';
        if (plain || drive) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}


std::string launcher_directory_utf8_bytes(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b) {
    const QarnLauncherCModFeature &x = a.feature, &y = b.feature;
    const bool xa = std::strcmp(x.group, "Advanced") == 0, ya = std::strcmp(y.group, "Advanced") == 0;
    // When exactly one side is "Advanced", a goes first if b is that one; "debug-server" below
    // works the same way. Two equal records reach the last comparison and give false both ways, as
    // a sort needs.
    if (xa != ya) return ya;
    if (int c = std::strcmp(x.group, y.group)) return c < 0;
    const bool xd = std::strcmp(x.id, "debug-server") == 0, yd = std::strcmp(y.id, "debug-server") == 0;
    if (xd != yd) return yd;
    if (int c = std::strcmp(x.name, y.name)) return c < 0;
    if (int c = std::strcmp(x.package_id, y.package_id)) return c < 0;
    return std::strcmp(x.id, y.id) < 0;
}

std::string mod_feature_search_text(const QarnLauncherCModFeature &f) {
    std::string text = field(f.name) + ' ' + field(f.id) + ' ' + field(f.group) + ' ' + field(f.author) + ' ' +
                       field(f.description) + ' ' + field(f.package_name) + ' ' + field(f.package_id) + ' ' +
                       field(f.status);
    // The maturity word is translated before the text is lowered, so a search finds it in the
    // player's language.
    if (f.maturity == 1) text += std::string(" ") + tr("EXPERIMENTAL");
    if (f.maturity == 2) text += std::string(" ") + tr("DEVELOPER");
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool mod_feature_matches(const QarnLauncherCModFeature &f, const char *search) {
    if (!search || !*search) return true;
    return lower_contains(mod_feature_search_text(f), search);
}

bool mod_text_matches(const char *search, const QarnLauncherCModPackage &package) {
    if (!search || !*search) return true;
    std::string text = field(package.name) + ' ' + field(package.id) + ' ' + field(package.author) + ' ' +
                       field(package.description);
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower_contains(text, search);
}

std::vector<ModAuthorPiece> mod_author_pieces(const char *author, const QarnLauncherCModAuthorLink *links,
                                              int link_count) {
    std::vector<ModAuthorPiece> out;
    const std::string text = author ? author : "";
    size_t at = 0;
    while (at < text.size()) {
        size_t best = std::string::npos, best_len = 0;
        int best_link = -1;
        for (int i = 0; links && i < link_count; ++i) {
            const std::string name = field(links[i].text);
            if (name.empty() || field(links[i].url).empty()) continue;
            const size_t pos = text.find(name, at);
            // The strict comparison keeps the earlier link on equal positions, even if a later one
            // has a longer name. For the author "x by y" and a link 0 named "y", the pieces are "x
            // by " with -1 and "y" with 0.
            if (pos != std::string::npos && pos < best) {
                best = pos;
                best_len = name.size();
                best_link = i;
            }
        }
        if (best_link < 0) break;
        if (best > at) out.push_back({text.substr(at, best - at), -1});
        out.push_back({text.substr(best, best_len), best_link});
        // Empty names were skipped, so best_len is at least 1 and each round moves forward, which
        // ends the loop.
        at = best + best_len;
    }
    if (at < text.size()) out.push_back({text.substr(at), -1});
    return out;
}

}  // namespace qui
