// The Genesis bindings table, its reader of settings.ini's player sections
// and the in-place rewrite of one player's section. Reader and writer take
// headers by one rule (a "[" line needs its "]"), and the writer rewrites
// every line of a key in every copy of the section, since the reader reads
// them all and lets the last line win.
#include "launcher/consoles/genesis_binds.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/consoles/console_file.h"

namespace {

constexpr int kPlayers = 6;
constexpr int kButtons = 12;

struct Pad {
    int kind, code, direction;
};

const char *const kGenKeyName[kButtons] = {"Up", "Down", "Left", "Right", "A", "B",
                                           "C",  "Start", "X",   "Y",     "Z", "Mode"};
const int32_t kGenDefaultKeyP1[kButtons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const int32_t kGenDefaultKeyP2[kButtons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
const Pad kGenDefaultPad[kButtons] = {{1, 11, 0}, {1, 12, 0}, {1, 13, 0}, {1, 14, 0}, {1, 1, 0}, {1, 0, 0},
                                      {1, 2, 0},  {1, 6, 0},  {1, 3, 0},  {1, 9, 0},  {1, 10, 0}, {1, 4, 0}};

int32_t s_key[kPlayers][kButtons];
Pad s_pad[kPlayers][kButtons];
bool s_init = false;

bool valid(int player, int button) { return player >= 0 && player < kPlayers && button >= 0 && button < kButtons; }

void set_player_defaults(int player) {
    for (int b = 0; b < kButtons; ++b) {
        s_key[player][b] = qui_genesis_binds_default_key(player, b);
        s_pad[player][b] = kGenDefaultPad[b];
    }
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

int to_int(std::string_view v) { return std::atoi(std::string(v.substr(0, 32)).c_str()); }

// The player (0..5) a section name selects, -1 for any other.
int player_of(std::string_view name) {
    for (int p = 0; p < kPlayers; ++p)
        if (name == "input.p" + std::to_string(p + 1)) return p;
    return -1;
}

void read_pad(Pad *pad, std::string_view value) {
    *pad = {0, 0, 0};
    if (value.substr(0, 7) == "button:") {
        *pad = {1, to_int(value.substr(7)), 0};
    } else if (value.substr(0, 5) == "axis:") {
        const std::size_t colon = value.rfind(':');
        const bool minus = colon + 1 < value.size() && value[colon + 1] == '-';
        *pad = {2, to_int(value.substr(5)), minus ? -1 : 1};
    }
}

void read_line(int player, std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = trim_blanks(line.substr(0, eq));
    const std::string_view value = trim_blanks(line.substr(eq + 1));
    if (key.size() <= 4) return;
    for (int b = 0; b < kButtons; ++b) {
        if (key.substr(4) != kGenKeyName[b]) continue;
        if (key.substr(0, 4) == "key.") s_key[player][b] = to_int(value);
        if (key.substr(0, 4) == "pad.") read_pad(&s_pad[player][b], value);
    }
}

// What a line (leading blanks skipped) is to both reader and writer: a
// header needs "[" and a "]" within the reader's 511 characters; its section
// is the player (0..5) of the name between them, -1 for any other name.
// kNoHeader for every other line, a "[" line without "]" included.
constexpr int kNoHeader = -2;

int header_of(std::string_view line) {
    line = line.substr(0, 511);
    if (line.empty() || line[0] != '[') return kNoHeader;
    const std::size_t close = line.find(']');
    return close == std::string_view::npos ? kNoHeader : player_of(line.substr(1, close - 1));
}

void gen_load_ini(std::string_view text) {
    int player = -1;
    for (std::string_view line : console_file_lines(text)) {
        line = line.substr(0, 511);
        while (!line.empty() && blank(line.front())) line.remove_prefix(1);
        while (!line.empty() && (blank(line.back()) || line.back() == '\r')) line.remove_suffix(1);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const int header = header_of(line);
            if (header != kNoHeader) player = header;
            continue;
        }
        if (player >= 0) read_line(player, line);
    }
}

std::string pad_field(const Pad &p) {
    if (p.kind == 1) return "button:" + std::to_string(p.code);
    if (p.kind == 2) return "axis:" + std::to_string(p.code) + ":" + (p.direction < 0 ? "-" : "+");
    return "none";
}

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    return s;
}

// True when line begins (after blanks) with key, optional blanks and "=".
bool line_has_key(std::string_view line, const std::string &key) {
    line = skip_blanks(line);
    if (line.substr(0, key.size()) != key) return false;
    line = skip_blanks(line.substr(key.size()));
    return !line.empty() && line[0] == '=';
}

// The line ranges [begin, end) of every copy of the player's section, in
// file order.
std::vector<std::pair<std::size_t, std::size_t>> player_sections(const std::vector<std::string> &lines, int player) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    bool open = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int header = header_of(skip_blanks(lines[i]));
        if (header == kNoHeader) continue;
        if (open) spans.back().second = i;
        open = header == player;
        if (open) spans.emplace_back(i + 1, lines.size());
    }
    return spans;
}

// Sets one key in the player's sections: every line of it in every copy;
// with none, a new line after the first copy's last non-empty line.
void put_key(std::vector<std::string> &lines, int player, const std::string &key, const std::string &line) {
    const auto spans = player_sections(lines, player);
    bool found = false;
    for (const auto &[begin, end] : spans)
        for (std::size_t i = begin; i < end; ++i)
            if (line_has_key(lines[i], key)) {
                lines[i] = line;
                found = true;
            }
    if (found) return;
    const auto [begin, end] = spans.front();
    std::size_t last = begin - 1;  // the header when the section has no other line
    for (std::size_t i = begin; i < end; ++i)
        if (!lines[i].empty()) last = i;
    lines.insert(lines.begin() + std::ptrdiff_t(last + 1), line);
}

// Rewrites the player's sections in place; other lines stay whole.
void gen_write_player(const char *path, int player) {
    if (!path) return;
    std::string old;
    const ConsoleFileState was = console_file_read(path, &old);
    if (was == ConsoleFileState::Unreadable) return;
    std::vector<std::string> lines;
    for (std::string_view l : console_file_lines(old)) lines.emplace_back(l);
    std::vector<std::pair<std::string, std::string>> fresh;  // key, whole line
    for (int b = 0; b < kButtons; ++b) {
        const std::string key = std::string("key.") + kGenKeyName[b];
        fresh.emplace_back(key, key + " = " + std::to_string(s_key[player][b]));
    }
    for (int b = 0; b < kButtons; ++b) {
        const std::string key = std::string("pad.") + kGenKeyName[b];
        fresh.emplace_back(key, key + " = " + pad_field(s_pad[player][b]));
    }
    if (player_sections(lines, player).empty()) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back("[input.p" + std::to_string(player + 1) + "]");
        for (const auto &f : fresh) lines.push_back(f.second);
    } else {
        for (const auto &f : fresh) put_key(lines, player, f.first, f.second);
    }
    std::string text;
    for (const std::string &l : lines) text += l + "\n";
    console_file_write(path, was, text);
}

void ensure_init(const char *path) {
    if (!s_init) qui_genesis_binds_init(path);
}

}  // namespace

void qui_genesis_binds_init(const char *path) {
    for (int p = 0; p < kPlayers; ++p) set_player_defaults(p);
    std::string text;
    if (path && console_file_read(path, &text) == ConsoleFileState::Read) gen_load_ini(text);
    s_init = true;
}

int32_t qui_genesis_binds_get_key(const char *path, int player, int button) {
    ensure_init(path);
    return valid(player, button) ? s_key[player][button] : 0;
}

int qui_genesis_binds_get_pad(const char *path, int player, int button, int *kind_out, int *code_out,
                              int *direction_out) {
    ensure_init(path);
    const Pad p = valid(player, button) ? s_pad[player][button] : Pad{0, 0, 0};
    if (kind_out) *kind_out = p.kind;
    if (code_out) *code_out = p.code;
    if (direction_out) *direction_out = p.direction;
    return p.direction;
}

void qui_genesis_binds_set_key(const char *path, int player, int button, int32_t scancode) {
    ensure_init(path);
    if (!valid(player, button)) return;
    s_key[player][button] = scancode;
    gen_write_player(path, player);
}

void qui_genesis_binds_set_pad(const char *path, int player, int button, int kind, int code, int direction) {
    ensure_init(path);
    if (!valid(player, button)) return;
    s_pad[player][button] = {kind, code, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
    gen_write_player(path, player);
}

int32_t qui_genesis_binds_default_key(int player, int button) {
    if (button < 0 || button >= kButtons) return 0;
    if (player == 0) return kGenDefaultKeyP1[button];
    return player == 1 ? kGenDefaultKeyP2[button] : 0;
}

void qui_genesis_binds_reset(const char *path, int player) {
    ensure_init(path);
    if (player < 0 || player >= kPlayers) return;
    set_player_defaults(player);
    gen_write_player(path, player);
}
