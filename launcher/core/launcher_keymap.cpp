// The KeyMap section: the hotkey table, the reader (lines split at line
// feeds, "#" comments, a case-insensitive section and key match, a later line
// winning) and the two writers over the INI key writer.
#include "launcher/core/launcher_keymap.h"

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_scancode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_ini_kv.h"
#include "launcher/core/launcher_text.h"
#include "platform/qarn_file_open.h"

namespace {

// Loads hotkey texts from the configuration file into the model and writes changed ones back.
// Loading fills in defaults first, then lays the file's lines over them, so a key the file does
// not name keeps its default. One line can feed two places: a display label, and on some systems
// an assist scancode. Changes go to the file and then to the model. Both directions use the same
// path, so it must be set before a load or a change.
const char *const kHotkeyKey[21] = {
    "Fullscreen",    "Reset",         "Pause",        "PauseDimmed",   "Turbo",          "WindowBigger",
    "WindowSmaller", "VolumeUp",      "VolumeDown",   "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",   "SolarLive",     "Rewind",       "SaveStateMenu", "OpenLauncher",   "TurboToggle",
    "QuickSave",     "QuickLoad",     "Screenshot"};
// Runs parallel to kHotkeyKey: entry 14 pairs "Rewind" with "F8". Both tables must keep the same
// order, since callers and the model's labels use the same index.
const char *const kHotkeyDef[21] = {"Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab",    "",       "",
                                    "Keypad +",   "Keypad -", "F",     "R",  "",       "",       "",
                                    "F8",         "F7",     "Ctrl+L",  "F9", "F5",     "Shift+F5", "PrintScreen"};
// Assist slots 0..3 tied to KeyMap keys, with their default scancodes.
const char *const kAssistKey[4] = {"Rewind", "SaveStateMenu", "Turbo", "TurboToggle"};
// SDL scancodes that match the default texts of the same keys: 65 is F8, 64 is F7, 43 is Tab and
// 66 is F9. Change them together with kHotkeyDef.
const int32_t kAssistDefault[4] = {65, 64, 43, 66};

// Configuration files larger than this are not read.
constexpr std::size_t kMaxConfigBytes = 4u << 20;

const char *g_launcher_config_path = nullptr;

bool assist_profile(const LauncherModel *m) {
    const LauncherSystemProfile *p = m->system_profile;
    return launcher_profile_is_ps1(p) || (p && p->profile_id && std::strcmp(p->profile_id, "ps2") == 0);
}

// The clamp keeps loops inside the four-entry assist tables: a count of 6 gives 4, and a system
// without assist keys gives 0.
int tied_assist_slots(const LauncherModel *m) { return assist_profile(m) ? std::clamp(m->assist_count, 0, 4) : 0; }

// Comparing lengths first keeps the loop inside the view and stops a mere prefix from matching.
bool same_ci(std::string_view a, const char *b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_right(std::string_view s) {
    while (!s.empty() && (blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

void set_label(LauncherModel *m, int index, std::string_view value) {
    if (value.empty() || same_ci(value, "None") || same_ci(value, "(unbound)")) {
        safe_copy(m->hotkey_labels[index], "(unbound)");
        return;
    }
    // The value is a view into the file's text with no terminator, so it is copied by length, cut
    // to fit the label and terminated by hand.
    const std::size_t n = std::min<std::size_t>(value.size(), kLauncherLabel - 1);
    std::memcpy(m->hotkey_labels[index], value.data(), n);
    m->hotkey_labels[index][n] = '\0';
}

// "Rewind = F8" sets label 14 and, where slot 0 is tied, assist_keys[0] to 65. Each call
// overwrites the last one's result, which is what lets a later line win.
void apply_line(LauncherModel *m, std::string_view key, std::string_view value) {
    for (int i = 0; i < 21; ++i)
        if (same_ci(key, kHotkeyKey[i])) set_label(m, i, value);
    const int slots = tied_assist_slots(m);
    for (int s = 0; s < slots; ++s) {
        if (!same_ci(key, kAssistKey[s])) continue;
        // An assist slot holds a single scancode, so a combination such as "Ctrl+F8" or a list
        // such as "F8,F9" is stored as 0, while the label still shows the full text.
        if (value.find_first_of("+,") != std::string_view::npos) {
            m->settings.assist_keys[s] = 0;
        } else {
            const std::string name(value);
            m->settings.assist_keys[s] = std::max<int32_t>(SDL_GetScancodeFromName(name.c_str()), 0);
        }
    }
}

// The key's text for a keycode and modifier state; "None" when SDL has no name.
std::string hotkey_text(int32_t keycode, uint16_t modifiers) {
    if (keycode == 0) return "None";
    const char *name = SDL_GetKeyName(SDL_Keycode(keycode));
    if (!name || !*name) return "None";
    char text[96];
    // The masks cover the left and right keys of SDL's modifier state. With 0x0041 (left Ctrl and
    // left Shift) and the R key the text is "Ctrl+Shift+R".
    std::snprintf(text, sizeof text, "%s%s%s%s", (modifiers & 0x00C0) ? "Ctrl+" : "", (modifiers & 0x0300) ? "Alt+" : "",
                  (modifiers & 0x0003) ? "Shift+" : "", name);
    // Caps the text at 63 characters; for a shorter text this lands behind its terminator and
    // changes nothing.
    text[63] = '\0';
    return text;
}

}  // namespace

void launcher_keymap_set_path(const char *config_path) { g_launcher_config_path = config_path; }

const char *launcher_keymap_path() {
    return (g_launcher_config_path && *g_launcher_config_path) ? g_launcher_config_path : "config.ini";
}

const char *launcher_hotkey_key(int index) { return (index >= 0 && index < 21) ? kHotkeyKey[index] : ""; }
const char *launcher_hotkey_default(int index) { return (index >= 0 && index < 21) ? kHotkeyDef[index] : ""; }

void launcher_keymap_apply(LauncherModel *m, std::string_view text) {
    if (!m) return;
    // Lines ahead of the first header belong to no section and are skipped.
    bool open = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && blank(line.front())) line.remove_prefix(1);
        line = trim_right(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            std::string_view name = line.substr(1);
            // Without a "]" the name runs to the end of the trimmed line. The writer's default
            // section rule reads headers the same way, so both agree on which sections count.
            name = name.substr(0, name.find(']'));
            // Another header closes the section, and a second KeyMap header opens it again.
            open = same_ci(name, "KeyMap");
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!open || eq == std::string_view::npos) continue;
        std::string_view key = trim_right(line.substr(0, eq));
        std::string_view value = line.substr(eq + 1);
        while (!value.empty() && blank(value.front())) value.remove_prefix(1);
        // The comment is cut before trimming, so "F8 # note" yields "F8" without its trailing
        // blank. An empty result unbinds the label.
        value = trim_right(value.substr(0, value.find('#')));
        apply_line(m, key, value);
    }
}

void launcher_keymap_load(LauncherModel *m) {
    if (!m) return;
    for (int i = 0; i < 21; ++i) safe_copy(m->hotkey_labels[i], kHotkeyDef[i]);
    const int slots = tied_assist_slots(m);
    // Defaults go in before the file is read, because launcher_keymap_apply changes only the keys
    // it finds.
    for (int s = 0; s < slots; ++s) m->settings.assist_keys[s] = m->assist_default_keys[s] = kAssistDefault[s];
    std::string text;
    if (!qarn_file_read_all(launcher_keymap_path(), kMaxConfigBytes, &text)) return;
    launcher_keymap_apply(m, text);
}

void launcher_binds_set_hotkey(LauncherModel *m, int index, int32_t keycode, uint16_t modifiers) {
    if (!m || index < 0 || index > 20) return;
    const std::string text = hotkey_text(keycode, modifiers);
    // The table's key name is written, not the label: the file gets "None" where the screen shows
    // "(unbound)".
    launcher_ini_kv_write(launcher_keymap_path(), "KeyMap", kHotkeyKey[index], text.c_str());
    safe_copy(m->hotkey_labels[index], text == "None" ? "(unbound)" : text.c_str());
}

void launcher_binds_set_assist_key(LauncherModel *m, int slot, int32_t scancode) {
    if (!m || !assist_profile(m) || slot < 0 || slot > 3 || slot >= m->assist_count) return;
    const char *name = (scancode > 0 && scancode < SDL_NUM_SCANCODES) ? SDL_GetScancodeName(SDL_Scancode(scancode)) : "";
    // "None" reads back as 0 in apply_line, since SDL knows no scancode of that name.
    launcher_ini_kv_write(launcher_keymap_path(), "KeyMap", kAssistKey[slot], (name && *name) ? name : "None");
    m->settings.assist_keys[slot] = scancode;
}
