// The Game Boy key table, its reader, the duplicate-key resolution and the
// line-by-line rewrite of runtime_prefs.ini (every line of a key rewritten,
// so a file that names a key twice reads back what was written).
#include "launcher/consoles/gb_binds.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/consoles/console_file.h"

namespace {

constexpr int kActions = 8;

const char *const kGbActionName[kActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int32_t kGbDefaults[kActions][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                          {29, 13}, {27, 14}, {40, 0}, {42, 229}};

int32_t s_gb_binds[kActions][2];
bool s_gb_binds_init = false;

bool valid(int action, int slot) { return action >= 0 && action < kActions && slot >= 0 && slot < 2; }

std::string key_text(int action, int slot) {
    return std::string("keyboard.") + kGbActionName[action] + "." + std::to_string(slot);
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    return s;
}

void read_line(std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view key = line.substr(0, eq);
    while (!key.empty() && std::isspace((unsigned char)key.back())) key.remove_suffix(1);
    std::string_view value = line.substr(eq + 1);
    while (!value.empty() && std::isspace((unsigned char)value.front())) value.remove_prefix(1);
    while (!value.empty() && std::isspace((unsigned char)value.back())) value.remove_suffix(1);
    for (int a = 0; a < kActions; ++a)
        for (int s = 0; s < 2; ++s) {
            if (key != key_text(a, s)) continue;
            if (value.substr(0, 4) == "key:")
                s_gb_binds[a][s] = std::atoi(std::string(value.substr(4, 32)).c_str());
            else if (value == "none")
                s_gb_binds[a][s] = 0;
        }
}

void gb_load_prefs(std::string_view text) {
    for (std::string_view line : console_file_lines(text)) {
        line = skip_blanks(line.substr(0, 255));
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        read_line(line);
    }
}

// Rank of a binding holding a key when keepers are chosen: lower wins.
int rank(int action, int slot) {
    const bool own_default = s_gb_binds[action][slot] == kGbDefaults[action][slot];
    return (own_default ? 1000 : 0) + slot * 100 + action;
}

void resolve_duplicates() {
    for (int a = 0; a < kActions; ++a)
        for (int s = 0; s < 2; ++s) {
            const int32_t key = s_gb_binds[a][s];
            if (!key) continue;
            int keeper = a * 2 + s;
            for (int i = 0; i < kActions * 2; ++i)
                if (s_gb_binds[i / 2][i % 2] == key && rank(i / 2, i % 2) < rank(keeper / 2, keeper % 2)) keeper = i;
            for (int i = 0; i < kActions * 2; ++i)
                if (i != keeper && s_gb_binds[i / 2][i % 2] == key) s_gb_binds[i / 2][i % 2] = 0;
        }
}

bool line_has_key(std::string_view line, const std::string &key) {
    line = skip_blanks(line);
    if (line.substr(0, key.size()) != key) return false;
    line = skip_blanks(line.substr(key.size()));
    return !line.empty() && line[0] == '=';
}

void gb_write_prefs(const char *path) {
    if (!path) return;
    std::string old;
    const ConsoleFileState was = console_file_read(path, &old);
    if (was == ConsoleFileState::Unreadable) return;
    std::vector<std::string> lines;
    for (std::string_view l : console_file_lines(old)) lines.emplace_back(l);
    for (int a = 0; a < kActions; ++a)
        for (int s = 0; s < 2; ++s) {
            const std::string key = key_text(a, s);
            const int32_t code = s_gb_binds[a][s];
            const std::string line = key + (code ? "=key:" + std::to_string(code) : "=none");
            // Every line of the key is rewritten, not just the first: the
            // reader takes the last, and a stale later copy would bring the
            // old key back at the next load.
            bool found = false;
            for (std::string &l : lines)
                if (line_has_key(l, key)) {
                    l = line;
                    found = true;
                }
            if (!found) lines.push_back(line);
        }
    std::string text;
    for (const std::string &l : lines) text += l + "\n";
    console_file_write(path, was, text);
}

void ensure_init(const char *path) {
    if (!s_gb_binds_init) qui_gb_binds_init(path);
}

}  // namespace

void qui_gb_binds_init(const char *path) {
    for (int a = 0; a < kActions; ++a)
        for (int s = 0; s < 2; ++s) s_gb_binds[a][s] = kGbDefaults[a][s];
    std::string text;
    if (path && console_file_read(path, &text) == ConsoleFileState::Read) gb_load_prefs(text);
    resolve_duplicates();
    s_gb_binds_init = true;
}

int32_t qui_gb_binds_get_slot(const char *path, int action, int slot) {
    ensure_init(path);
    return valid(action, slot) ? s_gb_binds[action][slot] : 0;
}

int32_t qui_gb_binds_get(const char *path, int action) { return qui_gb_binds_get_slot(path, action, 0); }

void qui_gb_binds_set_slot(const char *path, int action, int slot, int32_t scancode) {
    ensure_init(path);
    if (!valid(action, slot) || scancode < 0 || scancode >= 512) return;
    if (scancode)
        for (auto &binds : s_gb_binds)
            for (int32_t &k : binds)
                if (k == scancode) k = 0;
    s_gb_binds[action][slot] = scancode;
    gb_write_prefs(path);
}

void qui_gb_binds_set(const char *path, int action, int32_t scancode) {
    qui_gb_binds_set_slot(path, action, 0, scancode);
}

int32_t qui_gb_binds_default(int action, int slot) { return valid(action, slot) ? kGbDefaults[action][slot] : 0; }

void qui_gb_binds_reset(const char *path) {
    ensure_init(path);
    for (int a = 0; a < kActions; ++a)
        for (int s = 0; s < 2; ++s) s_gb_binds[a][s] = kGbDefaults[a][s];
    gb_write_prefs(path);
}
