// config.ini: defaults, reader and writer (see the header).
//
// Reader and writer see the file the same way: pieces of at most 1023
// characters ended by LF, CR LF or CR (a longer line goes on as the next
// piece), trimmed; a piece beginning with "[" selects a section. The writer
// owns every section the reader would select; each other section of the file
// on disk at the moment of the save (from its header piece up to the next
// header piece) is copied byte for byte after [Game], in its order, so the
// launcher's [KeyMap] and anything else the runtime does not know survive.
#include "host/cyc_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/plat_process.h"
#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"

namespace {

constexpr size_t kPieceChars = 1023;

struct Piece {
    char text[kPieceChars + 1];  // the content, NUL-terminated (a NUL inside ends it early)
};

// Reads the next piece; raw, when given, receives its bytes with the line
// ending. False at the end of the file.
bool next_piece(FILE *f, Piece *p, std::string *raw) {
    int c = std::getc(f);
    if (c == EOF) return false;
    size_t length = 0;
    if (raw) raw->clear();
    for (; c != EOF; c = std::getc(f)) {
        if (c == '\n') {
            if (raw) raw->push_back('\n');
            break;
        }
        if (c == '\r') {
            if (raw) raw->push_back('\r');
            const int next = std::getc(f);
            if (next == '\n') {
                if (raw) raw->push_back('\n');
            } else if (next != EOF) {
                std::ungetc(next, f);
            }
            break;
        }
        if (length == kPieceChars) {
            std::ungetc(c, f);
            break;
        }
        p->text[length++] = static_cast<char>(c);
        if (raw) raw->push_back(static_cast<char>(c));
    }
    p->text[length] = '\0';
    return true;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

char *trim(char *s) {
    while (space(*s)) ++s;
    size_t n = std::strlen(s);
    while (n && space(s[n - 1])) --n;
    s[n] = '\0';
    return s;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_nocase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

enum Section {
    NONE,
    DISPLAY,
    AUDIO,
    INPUT,
    LAUNCHER,
    REWIND,
    NETPLAY,
    ZAPPER,
    FDS,
    KEYBOARD_PLAYER1,
    KEYBOARD_PLAYER2,
    GAMEPAD_PLAYER1,
    GAMEPAD_PLAYER2,
    KEYBOARD_SHORTCUTS,
    GAMEPAD_SHORTCUTS,
    GAME,
};

// The player index of "Player1" / "Player2" exactly; -1 otherwise.
int player_word(const char *name, const char **rest) {
    if (std::strncmp(name, "Player", 6) != 0 || (name[6] != '1' && name[6] != '2')) return -1;
    if (rest) *rest = name + 7;
    return name[6] - '1';
}

// The section a header selects; `name` follows the "[". The name runs to the
// first "]" or the end.
Section section_of(const char *name) {
    char buf[kPieceChars + 1];
    size_t n = 0;
    while (name[n] && name[n] != ']') {
        buf[n] = name[n];
        ++n;
    }
    buf[n] = '\0';
    static const struct {
        const char *name;
        Section section;
    } plain[] = {{"Display", DISPLAY}, {"Audio", AUDIO},     {"Input", INPUT}, {"Launcher", LAUNCHER},
                 {"Rewind", REWIND},   {"Netplay", NETPLAY}, {"Zapper", ZAPPER}, {"FDS", FDS},
                 {"Game", GAME}};
    for (const auto &s : plain)
        if (same_nocase(buf, s.name)) return s.section;
    const bool keyboard = std::strncmp(buf, "Keyboard.", 9) == 0;
    const bool gamepad = std::strncmp(buf, "Gamepad.", 8) == 0;
    if (!keyboard && !gamepad) return NONE;
    const char *tail = buf + (keyboard ? 9 : 8);
    if (same_nocase(tail, "Shortcuts")) return keyboard ? KEYBOARD_SHORTCUTS : GAMEPAD_SHORTCUTS;
    const char *rest = nullptr;
    const int player = player_word(tail, &rest);
    if (player < 0 || *rest) return NONE;
    return static_cast<Section>((keyboard ? KEYBOARD_PLAYER1 : GAMEPAD_PLAYER1) + player);
}

enum class Kind { blank, header, key };

// Classifies a piece the reader's way; `line` is its trimmed text.
Kind classify(Piece *p, char **line) {
    char *t = trim(p->text);
    *line = t;
    if (!*t || *t == '#' || *t == ';') return Kind::blank;
    return *t == '[' ? Kind::header : Kind::key;
}

// A decimal integer with optional sign and surrounding white space,
// saturated to the int range.
bool parse_int(const char *text, int32_t *out) {
    while (space(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (*text < '0' || *text > '9') return false;
    long long v = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (v <= INT_MAX) v = v * 10 + (*text - '0');
    while (space(*text)) ++text;
    if (*text) return false;
    if (negative) v = -v;
    *out = static_cast<int32_t>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
    return true;
}

bool read_clamped(const char *value, int32_t lo, int32_t hi, int32_t *field) {
    int32_t v;
    if (!parse_int(value, &v)) return false;
    *field = v < lo ? lo : v > hi ? hi : v;
    return true;
}

bool read_flag(const char *value, int32_t *field) {
    int32_t v;
    if (!parse_int(value, &v)) return false;
    *field = v != 0;
    return true;
}

bool read_truth(const char *value, int32_t *out) {
    if (same_nocase(value, "true") || same_nocase(value, "on")) return *out = 1, true;
    if (same_nocase(value, "false") || same_nocase(value, "off")) return *out = 0, true;
    int32_t v;
    if (!parse_int(value, &v)) return false;
    *out = v != 0;
    return true;
}

// Copies at most size - 1 characters; a cut that leaves white space at the
// end drops it too, so the stored text reads back the same from the file.
void store_text(char *field, size_t size, const char *value) {
    size_t n = std::strlen(value);
    if (n > size - 1) n = size - 1;
    while (n && space(value[n - 1])) --n;
    std::memcpy(field, value, n);
    field[n] = '\0';
}

int index_of(const char *key, const char *(*names)(int), int count) {
    for (int i = 0; i < count; ++i)
        if (same_nocase(key, names(i))) return i;
    return -1;
}

// The binding slot a player section's key names, or null.
cyc_binding *player_slot(cyc_bindings &b, int player, const char *key) {
    const int button = index_of(key, cyc_button_key, CYC_BUTTONS);
    if (button >= 0) return &b.button[player][button];
    const int game = index_of(key, cyc_game_button_key, CYC_GAME_BUTTONS);
    return game >= 0 ? &b.game_button[player][game] : nullptr;
}

// Applies one key line; false when the value is refused (an unknown key is
// not refused, except in [Zapper] where the value is read first).
bool apply(cyc_settings *s, Section section, const char *key, const char *value, const cyc_settings_hooks *hooks) {
    auto is = [key](const char *name) { return same_nocase(key, name); };
    switch (section) {
    case NONE:
        return true;
    case DISPLAY:
        if (is("WindowScale")) return read_clamped(value, 1, 8, &s->window_scale);
        if (is("Fullscreen")) return read_clamped(value, 0, 2, &s->fullscreen);
        if (is("IntegerScale")) return read_flag(value, &s->integer_scale);
        if (is("LinearFilter")) return read_flag(value, &s->linear_filter);
        if (is("SharpFilter")) return read_flag(value, &s->sharp_filter);
        if (is("VSync")) return read_flag(value, &s->vsync);
        if (is("Shader")) {
            if (std::strlen(value) > sizeof s->shader - 1) return false;
            store_text(s->shader, sizeof s->shader, value);
            return true;
        }
        if (is("HdPackEnabled")) return read_flag(value, &s->hd_pack_enabled);
        if (is("HdPackDir")) store_text(s->hd_pack_dir, sizeof s->hd_pack_dir, value);
        return true;
    case AUDIO:
        if (is("Enabled")) return read_flag(value, &s->audio_enabled);
        if (is("Volume")) return read_clamped(value, 0, 100, &s->volume);
        if (is("Synthesis")) {
            if (same_nocase(value, "legacy")) s->synthesis = 0;
            else if (same_nocase(value, "band-limited")) s->synthesis = 1;
            else return false;
        }
        return true;
    case INPUT: {
        if (is("GameProfile")) {
            store_text(s->game_profile, sizeof s->game_profile, value);
            return true;
        }
        const char *rest = nullptr;
        const int player = player_word(key, &rest);
        if (player < 0) return true;
        if (same_nocase(rest, "Source")) return read_clamped(value, 0, 2, &s->bindings.source[player]);
        if (same_nocase(rest, "Device"))
            store_text(s->bindings.device[player], sizeof s->bindings.device[player], value);
        if (same_nocase(rest, "Deadzone")) return read_clamped(value, 0, 100, &s->bindings.deadzone[player]);
        return true;
    }
    case LAUNCHER:
        if (is("SkipLauncher")) return read_flag(value, &s->skip_launcher);
        return true;
    case REWIND:
        if (is("Enabled")) return read_flag(value, &s->rewind_enabled);
        if (is("Depth")) return read_clamped(value, 4, 240, &s->rewind_depth);
        if (is("Interval")) return read_clamped(value, 1, 60, &s->rewind_interval);
        return true;
    case NETPLAY:
        if (is("PlayerName")) store_text(s->player_name, sizeof s->player_name, value);
        return true;
    case ZAPPER: {
        int32_t v;
        if (!read_truth(value, &v)) return false;
        if (is("Mouse")) s->zapper_mouse = v, s->zapper_keys |= 1u;
        if (is("Crosshair")) s->zapper_crosshair = v, s->zapper_keys |= 2u;
        return true;
    }
    case FDS:
        if (is("Bios")) store_text(s->fds_bios, sizeof s->fds_bios, value);
        return true;
    case KEYBOARD_PLAYER1:
    case KEYBOARD_PLAYER2:
    case GAMEPAD_PLAYER1:
    case GAMEPAD_PLAYER2: {
        const bool keyboard = section < GAMEPAD_PLAYER1;
        const int player = section - (keyboard ? KEYBOARD_PLAYER1 : GAMEPAD_PLAYER1);
        cyc_binding *slot = player_slot(s->bindings, player, key);
        if (!slot) return true;
        return keyboard ? cyc_key_parse(value, &slot->key) : cyc_pad_parse(value, &slot->pad);
    }
    case KEYBOARD_SHORTCUTS:
    case GAMEPAD_SHORTCUTS: {
        const int k = index_of(key, cyc_shortcut_key, CYC_SHORTCUTS);
        if (k < 0) return true;
        cyc_binding &slot = s->bindings.shortcut[k];
        return section == KEYBOARD_SHORTCUTS ? cyc_key_parse(value, &slot.key) : cyc_pad_parse(value, &slot.pad);
    }
    case GAME:
        if (is("ViewMode")) return read_clamped(value, 0, 2, &s->view_mode);
        if (hooks && hooks->load) hooks->load(hooks->user, key, value);
        return true;
    }
    return true;
}

// The sections of the file on disk that the writer does not own, byte for
// byte. True with nothing when there is no file; false when it cannot be read.
bool carried_sections(const char *path, std::string *out) {
    out->clear();
    FILE *f = qarn_file_open_read(path, "rb");
    if (!f) return errno == ENOENT;
    Piece piece;
    std::string raw;
    bool carrying = false;
    while (next_piece(f, &piece, &raw)) {
        char *line;
        if (classify(&piece, &line) == Kind::header) carrying = section_of(line + 1) == NONE;
        if (carrying) *out += raw;
    }
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Writes "key = value", the value up to its first line break so that no
// text of the record can add lines of its own.
void put_text(FILE *f, const char *key, const char *value) {
    std::fprintf(f, "%s = %.*s\n", key, static_cast<int>(std::strcspn(value, "\r\n")), value);
}

void put_int(FILE *f, const char *key, long long value) { std::fprintf(f, "%s = %lld\n", key, value); }

void put_bindings(FILE *f, const char *section, const cyc_binding *buttons, const cyc_binding *game, bool keyboard) {
    std::fprintf(f, "[%s]\n", section);
    char text[256];
    auto one = [&](const char *key, const cyc_binding &b) {
        if (keyboard) cyc_key_text(b.key, text, sizeof text);
        else cyc_pad_text(b.pad, text, sizeof text);
        put_text(f, key, text);
    };
    for (int i = 0; i < CYC_BUTTONS; ++i) one(cyc_button_key(i), buttons[i]);
    for (int g = 0; g < CYC_GAME_BUTTONS; ++g) one(cyc_game_button_key(g), game[g]);
}

void put_settings(FILE *f, const cyc_settings &s) {
    std::fputs("# ZUVUdoz cycle-backend settings: the launcher, the in-game menu and the\n"
               "# window write this file. Keys are SDL key and controller names.\n",
               f);
    std::fputs("[Display]\n", f);
    put_int(f, "WindowScale", s.window_scale);
    put_int(f, "Fullscreen", s.fullscreen);
    put_int(f, "IntegerScale", s.integer_scale);
    put_int(f, "LinearFilter", s.linear_filter);
    put_int(f, "SharpFilter", s.sharp_filter);
    put_int(f, "VSync", s.vsync);
    if (s.shader[0]) put_text(f, "Shader", s.shader);
    put_int(f, "HdPackEnabled", s.hd_pack_enabled);
    put_text(f, "HdPackDir", s.hd_pack_dir);
    std::fputs("[Audio]\n", f);
    put_int(f, "Enabled", s.audio_enabled);
    put_int(f, "Volume", s.volume);
    put_text(f, "Synthesis", s.synthesis == 1 ? "band-limited" : "legacy");
    std::fputs("[Input]\n", f);
    if (s.game_profile[0]) put_text(f, "GameProfile", s.game_profile);
    for (int p = 0; p < CYC_PLAYERS; ++p) {
        char key[32];
        std::snprintf(key, sizeof key, "Player%dSource", p + 1);
        put_int(f, key, s.bindings.source[p]);
        std::snprintf(key, sizeof key, "Player%dDevice", p + 1);
        put_text(f, key, s.bindings.device[p]);
        std::snprintf(key, sizeof key, "Player%dDeadzone", p + 1);
        put_int(f, key, s.bindings.deadzone[p]);
    }
    std::fputs("[Launcher]\n", f);
    put_int(f, "SkipLauncher", s.skip_launcher);
    std::fputs("[Rewind]\n", f);
    put_int(f, "Enabled", s.rewind_enabled);
    put_int(f, "Depth", s.rewind_depth);
    put_int(f, "Interval", s.rewind_interval);
    std::fputs("[Netplay]\n", f);
    put_text(f, "PlayerName", s.player_name);
    std::fputs("[Zapper]\n", f);
    put_int(f, "Mouse", s.zapper_mouse);
    put_int(f, "Crosshair", s.zapper_crosshair);
    std::fputs("[FDS]\n# the FDS BIOS file, any name (checked by size and CRC); empty: the launcher asks for it\n", f);
    put_text(f, "Bios", s.fds_bios);
    for (int p = 0; p < CYC_PLAYERS; ++p) {
        char section[32];
        std::snprintf(section, sizeof section, "Keyboard.Player%d", p + 1);
        put_bindings(f, section, s.bindings.button[p], s.bindings.game_button[p], true);
        std::snprintf(section, sizeof section, "Gamepad.Player%d", p + 1);
        put_bindings(f, section, s.bindings.button[p], s.bindings.game_button[p], false);
    }
    char text[256];
    std::fputs("[Keyboard.Shortcuts]\n", f);
    for (int k = 0; k < CYC_SHORTCUTS; ++k) {
        cyc_key_text(s.bindings.shortcut[k].key, text, sizeof text);
        put_text(f, cyc_shortcut_key(k), text);
    }
    std::fputs("[Gamepad.Shortcuts]\n", f);
    for (int k = 0; k < CYC_SHORTCUTS; ++k) {
        cyc_pad_text(s.bindings.shortcut[k].pad, text, sizeof text);
        put_text(f, cyc_shortcut_key(k), text);
    }
    std::fputs("[Game]\n", f);
    put_int(f, "ViewMode", s.view_mode);
}

// The whole file's text: the runtime's sections, the game's, then the carried
// ones. False when it cannot be formatted.
bool format_file(const cyc_settings &s, const cyc_settings_hooks *hooks, const std::string &carried,
                 std::string *out) {
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    if (!f) return false;
    put_settings(f, s);
    if (hooks && hooks->save) hooks->save(hooks->user, f);
    std::fwrite(carried.data(), 1, carried.size(), f);
    const bool ok = !std::ferror(f);
    if (std::fclose(f) != 0 || !ok || !text) {
        std::free(text);
        return false;
    }
    out->assign(text, size);
    std::free(text);
    return true;
}

}  // namespace

void cyc_settings_default(cyc_settings *s) {
    if (!s) return;
    std::memset(s, 0, sizeof *s);
    s->window_scale = 3;
    s->integer_scale = 1;
    s->vsync = 1;
    s->audio_enabled = 1;
    s->volume = 100;
    s->rewind_enabled = 1;
    s->rewind_depth = 100;
    s->rewind_interval = 4;
    s->zapper_mouse = 1;
    s->zapper_crosshair = 1;
    s->hd_pack_enabled = 1;
    s->fds_override = 0xFFFF;
    cyc_bindings_default(&s->bindings);
}

const char *cyc_settings_default_path() {
    static char path[1024];
    const std::string exe = plat_executable_path();
    const size_t slash = exe.rfind('/');
    if (exe.empty() || exe.size() >= 900 || slash == std::string::npos)
        std::snprintf(path, sizeof path, "./config.ini");
    else
        std::snprintf(path, sizeof path, "%.*s/config.ini", static_cast<int>(slash), exe.c_str());
    return path;
}

int cyc_settings_load(cyc_settings *s, const char *path, FILE *warnings, const cyc_settings_hooks *hooks) {
    if (!s || !path) return 0;
    FILE *f = qarn_file_open_read(path, "rb");
    if (!f) return 0;
    Section section = NONE;
    int number = 0;
    Piece piece;
    while (next_piece(f, &piece, nullptr)) {
        ++number;
        char *line;
        const Kind kind = classify(&piece, &line);
        if (kind == Kind::blank) continue;
        if (kind == Kind::header) {
            section = section_of(line + 1);
            continue;
        }
        char *eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        const char *key = trim(line);
        const char *value = trim(eq + 1);
        if (!apply(s, section, key, value, hooks) && warnings)
            std::fprintf(warnings, "%s:%d: cannot read %s = %s (kept the default)\n", path, number, key, value);
    }
    std::fclose(f);
    return 1;
}

int cyc_settings_save(const cyc_settings *s, const char *path, const cyc_settings_hooks *hooks) {
    if (!s || !path || !*path) return 0;
    std::string carried, text;
    if (!carried_sections(path, &carried) || !format_file(*s, hooks, carried, &text)) return 0;
    return qarn_atomic_file_store(path, text.data(), text.size()) ? 1 : 0;
}

void cyc_settings_profile(cyc_settings *s, const cyc_input_profile *profile) {
    if (!s || !profile || !profile->id) return;
    char id[sizeof s->game_profile];
    std::snprintf(id, sizeof id, "%s", profile->id);
    if (std::strcmp(id, s->game_profile) == 0) return;
    cyc_bindings defaults, applied;
    cyc_bindings_default(&defaults);
    applied = defaults;
    cyc_bindings_profile(&applied, profile);
    for (int k = 0; k < CYC_SHORTCUTS; ++k) {
        if (!profile->shortcut_pad[k]) continue;
        if (s->bindings.shortcut[k].pad == defaults.shortcut[k].pad)
            s->bindings.shortcut[k].pad = applied.shortcut[k].pad;
    }
    std::memcpy(s->game_profile, id, sizeof id);
}
