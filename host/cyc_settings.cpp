// config.ini: defaults, reader and writer (see the header).
//
// Reader and writer see the file the same way: after a UTF-8 byte-order
// mark, if any, pieces of at most 1023 characters ended by LF, CR LF or CR
// (a longer line goes on as the next piece), trimmed; a piece beginning with
// "[" selects a section. The writer owns every section the reader would
// select; each other section of the file on disk at the moment of the save
// (from its header piece up to the next header piece) is copied byte for
// byte after [Game], in its order, so the launcher's [KeyMap] and anything
// else the runtime does not know survive.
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
// Lines not read that the reader names one by one; the rest are counted.
constexpr int kSaidLines = 10;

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

// Skips a UTF-8 byte-order mark at the start of the file, which some
// editors write: the first header would not be one after it.
void skip_bom(FILE *f) {
    unsigned char mark[3];
    const size_t n = std::fread(mark, 1, sizeof mark, f);
    if (n == sizeof mark && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) return;
    std::rewind(f);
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

// How the reader took a key line: read, refused (unreadable value), read
// with its value clamped into range, or not a key it knows.
enum class Read { taken, refused, clamped, unknown };

Read taken_if(bool ok) { return ok ? Read::taken : Read::refused; }

Read read_clamped(const char *value, int32_t lo, int32_t hi, int32_t *field) {
    int32_t v;
    if (!parse_int(value, &v)) return Read::refused;
    *field = v < lo ? lo : v > hi ? hi : v;
    return v == *field ? Read::taken : Read::clamped;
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

// Applies one key line of an owned section (not "none"). In [Zapper] the
// value is read before the key is looked at, so a bad value is refused for
// any key there.
Read apply(cyc_settings *s, Section section, const char *key, const char *value, const cyc_settings_hooks *hooks) {
    auto is = [key](const char *name) { return same_nocase(key, name); };
    switch (section) {
    case NONE:
        return Read::unknown;
    case DISPLAY:
        if (is("WindowScale")) return read_clamped(value, 1, 8, &s->window_scale);
        if (is("Fullscreen")) return read_clamped(value, 0, 2, &s->fullscreen);
        if (is("IntegerScale")) return taken_if(read_flag(value, &s->integer_scale));
        if (is("LinearFilter")) return taken_if(read_flag(value, &s->linear_filter));
        if (is("SharpFilter")) return taken_if(read_flag(value, &s->sharp_filter));
        if (is("VSync")) return taken_if(read_flag(value, &s->vsync));
        if (is("Shader")) {
            if (std::strlen(value) > sizeof s->shader - 1) return Read::refused;
            store_text(s->shader, sizeof s->shader, value);
            return Read::taken;
        }
        if (is("HdPackEnabled")) return taken_if(read_flag(value, &s->hd_pack_enabled));
        if (!is("HdPackDir")) return Read::unknown;
        store_text(s->hd_pack_dir, sizeof s->hd_pack_dir, value);
        return Read::taken;
    case AUDIO:
        if (is("Enabled")) return taken_if(read_flag(value, &s->audio_enabled));
        if (is("Volume")) return read_clamped(value, 0, 100, &s->volume);
        if (!is("Synthesis")) return Read::unknown;
        if (same_nocase(value, "legacy")) s->synthesis = 0;
        else if (same_nocase(value, "band-limited")) s->synthesis = 1;
        else return Read::refused;
        return Read::taken;
    case INPUT: {
        if (is("GameProfile")) {
            store_text(s->game_profile, sizeof s->game_profile, value);
            return Read::taken;
        }
        const char *rest = nullptr;
        const int player = player_word(key, &rest);
        if (player < 0) return Read::unknown;
        if (same_nocase(rest, "Source")) return read_clamped(value, 0, 2, &s->bindings.source[player]);
        if (same_nocase(rest, "Deadzone")) return read_clamped(value, 0, 100, &s->bindings.deadzone[player]);
        if (!same_nocase(rest, "Device")) return Read::unknown;
        store_text(s->bindings.device[player], sizeof s->bindings.device[player], value);
        return Read::taken;
    }
    case LAUNCHER:
        if (is("SkipLauncher")) return taken_if(read_flag(value, &s->skip_launcher));
        return Read::unknown;
    case REWIND:
        if (is("Enabled")) return taken_if(read_flag(value, &s->rewind_enabled));
        if (is("Depth")) return read_clamped(value, 4, 240, &s->rewind_depth);
        if (is("Interval")) return read_clamped(value, 1, 60, &s->rewind_interval);
        return Read::unknown;
    case NETPLAY:
        if (!is("PlayerName")) return Read::unknown;
        store_text(s->player_name, sizeof s->player_name, value);
        return Read::taken;
    case ZAPPER: {
        int32_t v;
        if (!read_truth(value, &v)) return Read::refused;
        if (is("Mouse")) s->zapper_mouse = v, s->zapper_keys |= 1u;
        else if (is("Crosshair")) s->zapper_crosshair = v, s->zapper_keys |= 2u;
        else return Read::unknown;
        return Read::taken;
    }
    case FDS:
        if (!is("Bios")) return Read::unknown;
        store_text(s->fds_bios, sizeof s->fds_bios, value);
        return Read::taken;
    case KEYBOARD_PLAYER1:
    case KEYBOARD_PLAYER2:
    case GAMEPAD_PLAYER1:
    case GAMEPAD_PLAYER2: {
        const bool keyboard = section < GAMEPAD_PLAYER1;
        const int player = section - (keyboard ? KEYBOARD_PLAYER1 : GAMEPAD_PLAYER1);
        cyc_binding *slot = player_slot(s->bindings, player, key);
        if (!slot) return Read::unknown;
        return taken_if(keyboard ? cyc_key_parse(value, &slot->key) : cyc_pad_parse(value, &slot->pad));
    }
    case KEYBOARD_SHORTCUTS:
    case GAMEPAD_SHORTCUTS: {
        const int k = index_of(key, cyc_shortcut_key, CYC_SHORTCUTS);
        if (k < 0) return Read::unknown;
        cyc_binding &slot = s->bindings.shortcut[k];
        return taken_if(section == KEYBOARD_SHORTCUTS ? cyc_key_parse(value, &slot.key)
                                                      : cyc_pad_parse(value, &slot.pad));
    }
    case GAME:
        // Other [Game] keys are the game's, taken by its hooks as they are.
        if (is("ViewMode")) return read_clamped(value, 0, 2, &s->view_mode);
        if (hooks && hooks->load) hooks->load(hooks->user, key, value);
        return Read::taken;
    }
    return Read::unknown;
}

// Says a line the reader did not take as it stands; `key` is null for a
// line that is no key line. Refused values are always said, the others only
// while fewer than kSaidLines of them were.
void say_unread(FILE *warnings, int *said, const char *path, int number, Read how, const char *key,
                const char *value) {
    if (!warnings) return;
    if (how == Read::refused) {
        std::fprintf(warnings, "%s:%d: cannot read %s = %s (kept the default)\n", path, number, key, value);
        return;
    }
    if ((*said)++ >= kSaidLines) return;
    if (!key)
        std::fprintf(warnings, "%s:%d: ignored a line that is no setting\n", path, number);
    else if (how == Read::clamped)
        std::fprintf(warnings, "%s:%d: %s = %s is out of range (read as the nearest value)\n", path, number, key, value);
    else
        std::fprintf(warnings, "%s:%d: ignored %s = %s (no such setting here)\n", path, number, key, value);
}

// Reads an open file over the record; the number of lines it did not take as
// they stand (see cyc_settings_load), said on warnings.
int read_file(cyc_settings *s, FILE *f, const char *path, FILE *warnings, const cyc_settings_hooks *hooks) {
    skip_bom(f);
    Section section = NONE;
    bool in_unknown_section = false;  // a header naming no section of ours was seen
    int number = 0, unread = 0, said = 0;
    Piece piece;
    while (next_piece(f, &piece, nullptr)) {
        ++number;
        char *line;
        const Kind kind = classify(&piece, &line);
        if (kind == Kind::blank) continue;
        if (kind == Kind::header) {
            section = section_of(line + 1);
            in_unknown_section = section == NONE;
            continue;
        }
        // Sections of others are carried by the writer as they are.
        if (in_unknown_section) continue;
        char *eq = std::strchr(line, '=');
        const char *key = nullptr, *value = nullptr;
        Read how = Read::unknown;
        if (eq) {
            *eq = '\0';
            key = trim(line);
            value = trim(eq + 1);
            how = apply(s, section, key, value, hooks);
            if (how == Read::taken) continue;
        }
        say_unread(warnings, &said, path, number, how, key, value);
        ++unread;
    }
    const int more = said - kSaidLines;
    if (warnings && more > 0) std::fprintf(warnings, "%s: %d more line%s not read\n", path, more, more == 1 ? "" : "s");
    return unread;
}

// The sections of the file on disk that the writer does not own, byte for
// byte. True with nothing when there is no file; false when it cannot be read.
bool carried_sections(const char *path, std::string *out) {
    out->clear();
    FILE *f = qarn_file_open_read(path, "rb");
    if (!f) return errno == ENOENT;
    skip_bom(f);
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

// Before the file on disk is replaced: when the reader leaves lines of it
// unread, its bytes are kept as "<path>.bak" (replacing an older one). A file
// this writer made reads whole, so a file is kept once. False when an
// existing file cannot be read or the copy cannot be written.
bool keep_unread_file(const char *path) {
    FILE *f = qarn_file_open_read(path, "rb");
    if (!f) return errno == ENOENT;
    cyc_settings scratch;
    cyc_settings_default(&scratch);
    const int unread = read_file(&scratch, f, path, nullptr, nullptr);
    std::string bytes;
    bool ok = !std::ferror(f);
    if (ok && unread) {
        std::rewind(f);
        char buf[8192];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
        ok = !std::ferror(f);
    }
    std::fclose(f);
    if (!ok || !unread) return ok;
    // The copy is as private as the file.
    struct stat st;
    if (stat(path, &st) != 0) return false;
    const std::string backup = std::string(path) + ".bak";
    return qarn_atomic_file_store_mode(backup.c_str(), bytes.data(), bytes.size(), unsigned(st.st_mode & 0777)) == 1;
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
    if (!f) {
        if (errno != ENOENT && warnings)
            std::fprintf(warnings, "cannot read %s: %s\n", path,
                         errno == EINVAL ? "not a regular file" : std::strerror(errno));
        return 0;
    }
    const int unread = read_file(s, f, path, warnings, hooks);
    std::fclose(f);
    if (unread && warnings)
        std::fprintf(warnings, "%s: %d line%s not read; the file is kept as %s.bak when it is next saved\n", path,
                     unread, unread == 1 ? "" : "s", path);
    return 1;
}

int cyc_settings_save(const cyc_settings *s, const char *path, const cyc_settings_hooks *hooks) {
    if (!s || !path || !*path) return 0;
    std::string carried, text;
    if (!carried_sections(path, &carried) || !format_file(*s, hooks, carried, &text)) return 0;
    if (!keep_unread_file(path)) return 0;
    return qarn_atomic_file_store_keep(path, text.data(), text.size()) ? 1 : 0;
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
