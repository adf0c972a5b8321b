// The generic keybinds file: defaults, reader, writer and the process-wide
// table with its path.
#include "launcher/core/keybinds.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_key_names.h"
#include "launcher/core/launcher_text.h"
#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"

namespace {

// The index here is the button number used throughout: s_default_binds, the columns of binds and
// the values in kMaskButton follow the same order, so reordering one means changing all. The
// reader lowercases a file's key before comparing, so entries must stay lowercase.
const char *const kButtonKey[16] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                    "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
const int32_t s_default_binds[16] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};
// Button of each mask bit 0..11.
const int kMaskButton[12] = {5, 4, 2, 0, 11, 10, 9, 8, 6, 7, 3, 1};

constexpr std::size_t kMaxFileBytes = 1u << 20;

const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. ZAD L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

// Filled during static initialisation, so the getters and qarnui_keybinds_init find the defaults
// already in place.
QarnuiKeybinds g_keys = [] {
    QarnuiKeybinds k;
    qarnui_keybinds_defaults(&k);
    return k;
}();
std::string g_path;

// Any number outside 1..8 falls back to row 0, which keeps every caller's index inside binds.
int row(int player) { return (player >= 1 && player <= 8) ? player - 1 : 0; }

// The player (1..8) a section header opens, 0 for any other section.
int player_of(std::string_view line) {
    // The caller has already seen the leading "[", so dropping one character is valid. Without a
    // "]" the rest of the line is taken as the name. "[player3]" gives 3; "[player10]" has eight
    // characters and gives 0.
    std::string_view name = line.substr(1);
    name = name.substr(0, name.find(']'));
    if (name.size() == 7 && name.substr(0, 6) == "player" && name[6] >= '1' && name[6] <= '8') return name[6] - '0';
    return 0;
}

bool write_file(const std::string &path, const std::string &text, bool create_only) {
    const int ok = create_only ? qarn_atomic_file_create(path.c_str(), text.data(), text.size())
                               : qarn_atomic_file_store(path.c_str(), text.data(), text.size());
    if (ok) std::printf("[Keybinds] Wrote %s\n", path.c_str());
    return ok;
}

}  // namespace

void qarnui_keybinds_defaults(QarnuiKeybinds *k) {
    std::memset(k, 0, sizeof *k);
    std::memcpy(k->binds[0], s_default_binds, sizeof s_default_binds);
    std::memcpy(k->binds[1], s_default_binds, sizeof s_default_binds);
}

void qarnui_keybinds_read_text(QarnuiKeybinds *k, std::string_view text) {
    // Stays 0 until a player section opens and returns to 0 at an unknown section, so keys found
    // there are skipped instead of landing in the previous player's row.
    int player = 0;
    while (!text.empty()) {
        const std::string_view line = binding_file_line(text);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            player = player_of(line);
            // Player 3 sets bit 2. The mark lets a section whose buttons are all unbound survive
            // the next write.
            if (player >= 3) k->extra_players |= 1u << (player - 1);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || player == 0) continue;
        std::string key(trim_space(line.substr(0, eq)));
        for (char &c : key) c = char(std::tolower((unsigned char)c));
        // A repeated key overwrites the earlier value, so the last one in the file wins; an
        // unknown key matches nothing and is dropped.
        for (int b = 0; b < 16; ++b)
            if (key == kButtonKey[b]) k->binds[player - 1][b] = launcher_key_from_name(trim_space(line.substr(eq + 1)), true);
    }
}

std::string qarnui_keybinds_text(const QarnuiKeybinds *k) {
    std::string t = kHeader;
    for (int p = 1; p <= 8; ++p) {
        bool bound = false;
        for (int32_t code : k->binds[p - 1]) bound = bound || code != 0;
        // Players 1 and 2 are written even when wholly unbound; otherwise a missing section would
        // let the values already in memory stand at the next read.
        if (p >= 3 && !bound && !(k->extra_players & (1u << (p - 1)))) continue;
        t += "[player" + std::to_string(p) + "]\n";
        for (int b = 0; b < 16; ++b) {
            char line[64];
            std::snprintf(line, sizeof line, "%-7s = ", kButtonKey[b]);
            t += line;
            t += launcher_key_to_name(k->binds[p - 1][b], true);
            t += "\n";
        }
        t += "\n";
    }
    return t;
}

std::string qarnui_keybinds_path_for(const char *path) {
    const char *slash = nullptr;
    if (path)
        for (const char *c = path; *c; ++c)
            if (*c == '/' || *c == '\\') slash = c;
    if (!slash) return "keybinds.ini";
    // The separator is kept: for "cfg/game.ini" slash is at index 3, four characters are copied
    // and the result is "cfg/keybinds.ini".
    std::string full(path, std::size_t(slash - path) + 1);
    full += "keybinds.ini";
    return full.size() <= 511 ? full : "keybinds.ini";
}

void qarnui_keybinds_init(const char *path) {
    g_path = qarnui_keybinds_path_for(path);
    // Only the marks are cleared. The codes stay, so a button the file doesn't mention keeps its
    // value from memory.
    g_keys.extra_players = 0;
    std::string text;
    if (qarn_file_read_all(g_path.c_str(), kMaxFileBytes, &text)) {
        qarnui_keybinds_read_text(&g_keys, text);
        std::printf("[Keybinds] Loaded %s\n", g_path.c_str());
    } else if (errno == ENOENT) {
        // Reached only when errno reports a missing file, so no call that could change errno may
        // come between the read and that test.
        write_file(g_path, qarnui_keybinds_text(&g_keys), true);
    }
}

int qarnui_keybinds_save() {
    // A save before init has no path yet and goes to the working folder.
    if (g_path.empty()) g_path = "keybinds.ini";
    return write_file(g_path, qarnui_keybinds_text(&g_keys), false) ? 1 : 0;
}

const int32_t (*qarnui_keybinds_get())[16] { return g_keys.binds; }

int qarnui_keybinds_button_count() { return 16; }

const char *qarnui_keybinds_button_name(int button) { return (button >= 0 && button < 16) ? kButtonKey[button] : "?"; }

int32_t qarnui_keybinds_get_button(int player, int button) {
    return (button >= 0 && button < 16) ? g_keys.binds[row(player)][button] : 0;
}

void qarnui_keybinds_set_button(int player, int button, int32_t code) {
    if (button >= 0 && button < 16) g_keys.binds[row(player)][button] = code;
}

int32_t qarnui_keybinds_default_button(int player, int button) {
    if (button < 0 || button >= 16) return 0;
    // Testing the row rather than the number gives out-of-range players, such as 0 or 9, player
    // 1's defaults, matching the row that reset_player writes.
    return row(player) <= 1 ? s_default_binds[button] : 0;
}

void qarnui_keybinds_reset_player(int player) {
    for (int b = 0; b < 16; ++b) g_keys.binds[row(player)][b] = qarnui_keybinds_default_button(player, b);
}

uint32_t qarnui_keybinds_read_player(const uint8_t *state, int player) {
    if (!state) return 0;
    uint32_t mask = 0;
    for (int bit = 0; bit < 12; ++bit) {
        // With the defaults, holding scancode 40 (Return) is found at bit 8: kMaskButton[8] is 6,
        // start, whose code is 40, so the mask is 0x100. Buttons 12..15 (l2 to r3) are not in
        // kMaskButton and never reach the mask.
        const int32_t code = g_keys.binds[row(player)][kMaskButton[bit]];
        if (code >= 1 && code <= 511 && state[code]) mask |= 1u << bit;
    }
    return mask;
}
