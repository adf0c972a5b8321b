// The NES keybinds file: defaults, the reader, the default file's text and
// the process-wide store with its key-by-key writers.
#include "launcher/core/nes_binds.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "launcher/core/launcher_ini_kv.h"
#include "launcher/core/launcher_key_names.h"
#include "launcher/core/launcher_text.h"
#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"

namespace {

// The index of a name is the button number used throughout: in keys, in both default tables and in
// the public calls. Names are lower case because the reader lower-cases a key before looking it
// up.
const char *const kButtonKey[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Codes stand in kButtonKey order, so slot 4 makes 29 the first player's default for "a".
const int32_t kNesDefaultsP1[8] = {82, 81, 80, 79, 29, 27, 40, 49};
const int32_t kNesDefaultsP2[8] = {26, 22, 4, 7, 14, 15, 49, 229};
// The order the default file lists a player's buttons in.
const int kRunnerOrder[8] = {4, 5, 7, 6, 0, 1, 2, 3};
// Shares its index with kNesCameraDefaults and with the camera and camera_seen arrays; "toggle" is
// index 11 and defaults to 98. The three must be reordered together.
const char *const kNesCameraKeyName[12] = {"look_up",  "look_down",      "look_left",     "look_right",
                                           "roll_left", "roll_right",    "zoom_in",       "zoom_out",
                                           "sprite_smaller", "sprite_larger", "reset",     "toggle"};
const int32_t kNesCameraDefaults[12] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

// Larger files are not read (the defaults stay in memory).
constexpr std::size_t kMaxFileBytes = 1u << 20;

// One store for the whole process, filled from the path of the first call that needs it. Later
// calls use their path for writing only, unless qui_nes_binds_init is called again.
QuiNesBinds g_binds;
bool g_initialised = false;

// The order matters: section_of adds a name's index to PLAYER1, and apply subtracts PLAYER1 to get
// the player number.
enum Section { NONE, PLAYER1, PLAYER2, PLAYER3, PLAYER4, ZAPPER, CAMERA };

// Expects a line that starts with '['. Text after ']' is ignored, and without a ']' the whole rest
// is the name. Case and inner spaces count, so "[ camera ]" gives NONE.
Section section_of(std::string_view line) {
    std::string_view name = line.substr(1);
    name = name.substr(0, name.find(']'));
    const char *const names[6] = {"player1", "player2", "player3", "player4", "zapper", "camera"};
    for (int i = 0; i < 6; ++i)
        if (name == names[i]) return Section(PLAYER1 + i);
    return NONE;
}

int index_of(std::string_view key, const char *const *names, int count) {
    for (int i = 0; i < count; ++i)
        if (key == names[i]) return i;
    return -1;
}

// Anything but the three accepted words is false, an empty value included. Case does not matter:
// "YES" is true.
bool truth(std::string_view value) {
    std::string lower(value.substr(0, 15));
    for (char &c : lower) c = char(std::tolower((unsigned char)c));
    return lower == "true" || lower == "1" || lower == "yes";
}

// Unknown keys are ignored, and a key that appears twice keeps its last value. Players 3 and 4 are
// read like the first two, though they have no default keys.
void apply(QuiNesBinds *b, Section section, std::string_view key, std::string_view value) {
    if (section >= PLAYER1 && section <= PLAYER4) {
        const int button = index_of(key, kButtonKey, 8);
        if (button >= 0) b->keys[section - PLAYER1][button] = launcher_key_from_name(value, false);
    } else if (section == ZAPPER) {
        if (key == "mouse") b->zapper_mouse = truth(value);
        if (key == "crosshair") b->zapper_crosshair = truth(value);
    } else if (section == CAMERA) {
        const int index = index_of(key, kNesCameraKeyName, 12);
        if (index >= 0) {
            b->camera[index] = launcher_key_from_name(value, false);
            // Records that the file lists this key, whatever its value, so that qui_nes_binds_init
            // does not write the default over it.
            b->camera_seen[index] = 1;
        }
    }
}

void ensure_init(const char *path) {
    if (!g_initialised) qui_nes_binds_init(path);
}

// Sections are named exactly here: [Player1] is not a player section, so
// the writer leaves it and writes the [player1] the reader takes.
void write_key(const char *path, const char *section, const char *key, int32_t code) {
    launcher_ini_kv_write(path, section, key, launcher_key_to_name(code, false), launcher_ini_section_exact);
}

// Takes the code from g_binds, so callers must store the new code there first. Player numbers
// count from 0 in memory and from 1 in the file: player 0 is written to "player1".
void write_player(const char *path, int player, int button) {
    char section[24];
    std::snprintf(section, sizeof section, "player%d", player + 1);
    write_key(path, section, kButtonKey[button], g_binds.keys[player][button]);
}

}  // namespace

void qui_nes_binds_defaults(QuiNesBinds *b) {
    // The zero fill is what leaves players 3 and 4 at code 0 and every camera_seen flag clear.
    std::memset(b, 0, sizeof *b);
    std::memcpy(b->keys[0], kNesDefaultsP1, sizeof kNesDefaultsP1);
    std::memcpy(b->keys[1], kNesDefaultsP2, sizeof kNesDefaultsP2);
    b->zapper_mouse = b->zapper_crosshair = 1;
    std::memcpy(b->camera, kNesCameraDefaults, sizeof kNesCameraDefaults);
}

// Changes only what the text names and leaves the rest of b as it was, so the caller must fill in
// the defaults first. Keys ahead of the first header are dropped.
void qui_nes_binds_read_text(QuiNesBinds *b, std::string_view text) {
    Section section = NONE;
    while (!text.empty()) {
        const std::string_view line = binding_file_line(text);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            // An unknown header must reset the section to NONE; otherwise "a = a,b" under
            // [gamepad1] would overwrite a key of the player section before it.
            section = section_of(line);
            continue;
        }
        // Splits at the first '=', so "a = =" still yields the value "=".
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || section == NONE) continue;
        std::string key(trim_space(line.substr(0, eq)));
        // Only the key is lower-cased; the value goes on to the key-name lookup as written.
        for (char &c : key) c = char(std::tolower((unsigned char)c));
        apply(b, section, key, trim_space(line.substr(eq + 1)));
    }
}

// Key names and flags are taken from qui_nes_binds_defaults, so a new file agrees with the
// defaults held in memory.
std::string qui_nes_binds_default_text() {
    QuiNesBinds d;
    qui_nes_binds_defaults(&d);
    std::string t =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
        "\n";
    for (int p = 0; p < 2; ++p) {
        t += "[player" + std::to_string(p + 1) + "]\n";
        for (int button : kRunnerOrder)
            t += std::string(kButtonKey[button]) + " = " + launcher_key_to_name(d.keys[p][button], false) + "\n";
        t += "\n";
    }
    t += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    t += std::string("mouse = ") + (d.zapper_mouse ? "true" : "false") + "\n";
    t += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    t += std::string("crosshair = ") + (d.zapper_crosshair ? "true" : "false") + "\n\n";
    t += "[camera]\n"
         "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int i = 0; i < 12; ++i)
        t += std::string(kNesCameraKeyName[i]) + " = " + launcher_key_to_name(d.camera[i], false) + "\n";
    t += "\n"
         "# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
         "\n";
    // This reader skips the gamepad sections, since section_of answers NONE for them.
    for (int pad = 1; pad <= 2; ++pad)
        t += "[gamepad" + std::to_string(pad) +
             "]\n"
             "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
             "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    return t;
}

// Defaults go in first, so a null path or a file that can't be read still leaves a usable set.
// Calling it again discards the store and reads the file anew.
void qui_nes_binds_init(const char *path) {
    qui_nes_binds_defaults(&g_binds);
    std::string text;
    if (path && qarn_file_read_all(path, kMaxFileBytes, &text)) {
        qui_nes_binds_read_text(&g_binds, text);
        // Adds the camera keys the file does not list. Their defaults are already in g_binds, so
        // only the file needs the write.
        for (int i = 0; i < 12; ++i)
            if (!g_binds.camera_seen[i]) write_key(path, "camera", kNesCameraKeyName[i], kNesCameraDefaults[i]);
    } else if (path && errno == ENOENT) {
        // A new file is made only when none exists; after any other read failure the file on disk
        // is left alone. The outcome is not checked, as the defaults in memory serve either way.
        const std::string fresh = qui_nes_binds_default_text();
        qarn_atomic_file_create(path, fresh.data(), fresh.size());
    }
    g_initialised = true;
}

// Loads the store on first use, then answers 0 for a player outside 0..3 or a button outside 0..7.
// An unset key of player 3 or 4 also reads as 0.
int32_t qui_nes_binds_get(const char *path, int player, int button) {
    ensure_init(path);
    return (player >= 0 && player <= 3 && button >= 0 && button <= 7) ? g_binds.keys[player][button] : 0;
}

void qui_nes_binds_set(const char *path, int player, int button, int32_t scancode) {
    ensure_init(path);
    if (player < 0 || player > 3 || button < 0 || button > 7) return;
    // Stored before the write because write_player reads the code back from here.
    g_binds.keys[player][button] = scancode;
    write_player(path, player, button);
}

int32_t qui_nes_binds_default(int player, int button) {
    if (button < 0 || button > 7) return 0;
    if (player == 0) return kNesDefaultsP1[button];
    return player == 1 ? kNesDefaultsP2[button] : 0;
}

// Rewrites all eight buttons of one player and leaves the others alone. For players 3 and 4 the
// default is 0, so a reset clears their keys.
void qui_nes_binds_reset(const char *path, int player) {
    ensure_init(path);
    if (player < 0 || player > 3) return;
    for (int button = 0; button < 8; ++button) {
        g_binds.keys[player][button] = qui_nes_binds_default(player, button);
        write_player(path, player, button);
    }
}

// Either pointer may be null when the caller wants just one flag.
void qui_nes_zapper_get(const char *path, int32_t *mouse, int32_t *crosshair) {
    ensure_init(path);
    if (mouse) *mouse = g_binds.zapper_mouse;
    if (crosshair) *crosshair = g_binds.zapper_crosshair;
}

void qui_nes_zapper_set(const char *path, int32_t mouse, int32_t crosshair) {
    // Any non-zero argument is kept as 1, matching the "true" written to the file below.
    g_binds.zapper_mouse = mouse ? 1 : 0;
    g_binds.zapper_crosshair = crosshair ? 1 : 0;
    // Two readers take the flags: this store's, from [zapper] named exactly,
    // and the runtime's, from a [zapper] of any case. The first write makes
    // sure this store has a section to read; the second sets every copy
    // either reader takes.
    for (const auto &[key, on] : {std::pair{"mouse", mouse}, std::pair{"crosshair", crosshair}}) {
        launcher_ini_kv_write(path, "zapper", key, on ? "true" : "false", launcher_ini_section_exact);
        launcher_ini_kv_write(path, "zapper", key, on ? "true" : "false");
    }
}

int32_t qui_nes_camera_bind_get(const char *path, int index) {
    ensure_init(path);
    return (index >= 0 && index <= 11) ? g_binds.camera[index] : 0;
}

// An index outside 0..11 changes neither memory nor file, though the store is still loaded first.
void qui_nes_camera_bind_set(const char *path, int index, int32_t scancode) {
    ensure_init(path);
    if (index < 0 || index > 11) return;
    g_binds.camera[index] = scancode;
    write_key(path, "camera", kNesCameraKeyName[index], scancode);
}

// Writes all twelve defaults over whatever the file holds, unlike qui_nes_binds_init, which fills
// in only the keys that are absent.
void qui_nes_camera_bind_reset(const char *path) {
    ensure_init(path);
    for (int i = 0; i < 12; ++i) {
        g_binds.camera[i] = kNesCameraDefaults[i];
        write_key(path, "camera", kNesCameraKeyName[i], kNesCameraDefaults[i]);
    }
}
