// The Super Nintendo member's pad maps in the game's configuration file:
// "GamepadMap" holds each player's twelve pad-button names in configuration
// order, "Controller.<GUID>" a saved mapping, deadzone and name per pad
// model. Reads scan the file's text (pad_maps_snes_text.cpp); every write is
// one key through the INI key writer, which keeps every other line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_ini_kv.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_text.h"
#include "launcher/core/pad_maps.h"
#include "platform/qarn_file_open.h"

// Reads and rewrites SNES pad bindings in the file that launcher_keymap_path() names, and mirrors
// them into the model's labels, names, deadzones and pad slots. Nothing read from the file is kept
// between calls: config_text() loads it again for each lookup and each change writes single keys.
// Changing one button therefore reads a player's whole list, replaces one cell and writes the list
// back. The profile functions copy such a list between "GamepadMap" and the section of the pad's
// GUID, and hydration matches attached pads to players. The snes_ functions count players from 0,
// the launcher_binds_ functions that take a player from 1.
const int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

namespace {

// Indexed by SDL button number; these are the spellings stored in the file, not the ones shown.
// Button 9 is stored as "Lb" and snes_gamepad_label turns it into "L1".
const char *const kSdlButtonNames[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                         "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

// A failed read gives empty text, so the scanners fall back to the default names or report nothing
// found instead of failing.
std::string config_text() {
    std::string text;
    if (!qarn_file_read_all(launcher_keymap_path(), 16u << 20, &text)) text.clear();
    return text;
}

// An empty name keeps its place between the commas, so the cells after it do not shift: an unbound
// second cell gives "DpadUp, , DpadLeft". Twelve names of up to 47 characters and eleven
// separators make at most 586 characters, which stays under the cut at 767 and fits the 768-byte
// buffers that read "Controls" back.
std::string joined(char names[12][48]) {
    std::string out;
    for (int i = 0; i < 12; ++i) {
        if (i) out += ", ";
        out += names[i];
    }
    return out.substr(0, 767);
}

// "Controller.<GUID>" for a printable GUID without "]", else empty (no
// section is written for it).
std::string guid_section(const char *guid) {
    if (!guid || !guid[0]) return {};
    for (const char *c = guid; *c; ++c)
        if ((unsigned char)*c < 0x20 || *c == 0x7f || *c == ']') return {};
    std::string section = std::string("Controller.") + guid;
    // An overlong name is refused rather than cut, since a cut one could match another pad's
    // section. "Controller." takes 11 of the 95 characters, which leaves 84 for the GUID.
    return section.size() > 95 ? std::string() : section;
}

// The gate of the per-player profile functions. True means that the model exists, the console is
// SNES, row player - 1 is in range and its GUID is not empty, so callers index the settings
// without further checks.
bool snes_player(const LauncherModel *m, int player) {
    return m && m->system_profile && m->system_profile->profile_id &&
           std::strcmp(m->system_profile->profile_id, "snes") == 0 && player >= 1 && player <= 8 &&
           m->settings.pad_guid[player - 1][0];
}

void write_key(const char *guid, const char *key, const char *value) {
    const std::string section = guid_section(guid);
    if (!section.empty()) launcher_ini_kv_write(launcher_keymap_path(), section.c_str(), key, value);
}

int clamp_percent(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

}  // namespace

void launcher_pad_name_clean(char *dst, int size, const char *src) {
    if (!dst || size <= 0) return;
    safe_copy(dst, std::size_t(size), src);
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from comparing as negative numbers and
    // being blanked. A line break becomes a space, so "Pad\nX" is stored as "Pad X".
    for (char *c = dst; *c; ++c)
        if ((unsigned char)*c < 0x20 || *c == 0x7f) *c = ' ';
}

void snes_gamepad_read_config_order(int player, char names[12][48]) {
    snes_gamepad_read_text(config_text(), player, names);
}

void snes_gamepad_write_config_order(int player, char names[12][48]) {
    // The key builder formats whatever number it gets, so without this check player 8 would create
    // a "ControlsP9" key.
    if (player < 0 || player > 7) return;
    launcher_ini_kv_write(launcher_keymap_path(), "GamepadMap", snes_gamepad_player_key(player).c_str(),
                          joined(names).c_str());
}

void snes_gamepad_reset_player(int player) {
    char names[12][48];
    for (int i = 0; i < 12; ++i) safe_copy(names[i], kSnesGamepadDefaultControls[i]);
    snes_gamepad_write_config_order(player, names);
}

void snes_gamepad_set_button(LauncherModel *m, int player, int button, int kind, int index, int direction) {
    if (!m || player < 0 || player > 7 || button < 0 || button > 11) return;
    // The launcher's button order differs from the file's: button 4 (A) lives in cell 6, whose
    // default is "B", and button 10 (start) in cell 5.
    const int at = kSnesUiToGamepadConfig[button];
    const char *name = nullptr;
    if (kind == 0) name = "";
    else if (kind == 1 && index >= 0 && index < 15) name = kSdlButtonNames[index];
    else if (kind == 2 && direction >= 0 && (index == 4 || index == 5)) name = index == 4 ? "L2" : "R2";
    // Null means a refused input, while "" is a valid request to unbind. Leaving here keeps the
    // file and the label as they were.
    if (!name) return;
    char names[12][48];
    // The file holds all twelve names as one value, so the other eleven must be read before one
    // can change. For a player without a key these are the defaults, and the first edit writes
    // them out too.
    snes_gamepad_read_config_order(player, names);
    safe_copy(names[at], name);
    snes_gamepad_write_config_order(player, names);
    if (kind == 0) safe_copy(m->pad_labels[player][button], "(unbound)");
    else snes_gamepad_label(name, m->pad_labels[player][button]);
}

void snes_gamepad_label(const char *name, char out[kLauncherLabel]) {
    static const struct {
        const char *in, *out;
    } kRule[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}, {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"},
                 {"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}, {"L2", "L2"}, {"R2", "R2"},
                 {"L3", "L3"}, {"R3", "R3"}};
    // A name without a rule is shown as it stands, so "A" stays "A"; null shows as an empty label.
    const char *shown = name ? name : "";
    for (const auto &r : kRule)
        if (snes_same_ci(shown, r.in)) {
            shown = r.out;
            break;
        }
    safe_copy(out, kLauncherLabel, shown);
}

int snes_profile_get(const char *guid, const char *key, char *out, int size) {
    if (out && size > 0) out[0] = '\0';
    if (!guid || !guid[0]) return 0;
    return snes_profile_get_text(config_text(), guid, key, out, size);
}

int launcher_binds_snes_profile_exists(const LauncherModel *m, int player) {
    if (!snes_player(m, player)) return 0;
    const char *guid = m->settings.pad_guid[player - 1];
    char value[768];
    // Emptied keys count as missing, so a profile cleared by launcher_binds_delete_snes_gamepad no
    // longer exists here.
    return snes_profile_get(guid, "Controls", value, sizeof value) || snes_profile_get(guid, "Name", value, 64);
}

void launcher_binds_save_snes_gamepad(LauncherModel *m, int player) {
    if (!snes_player(m, player)) return;
    const int row = player - 1;
    const char *guid = m->settings.pad_guid[row];
    char names[12][48];
    // The mapping comes from the player's list in the file, not from the model's labels; only the
    // deadzone and name come from the model.
    snes_gamepad_read_config_order(row, names);
    write_key(guid, "Controls", joined(names).c_str());
    write_key(guid, "Deadzone", std::to_string(clamp_percent(m->settings.deadzone[row])).c_str());
    if (m->pad_name[row][0]) {
        char name[64];
        launcher_pad_name_clean(name, sizeof name, m->pad_name[row]);
        write_key(guid, "Name", name);
    }
}

void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name) {
    if (!snes_player(m, player) || !name || !name[0]) return;
    const char *guid = m->settings.pad_guid[player - 1];
    char clean[64];
    launcher_pad_name_clean(clean, sizeof clean, name);
    write_key(guid, "Name", clean);
    write_key(guid, "NameCustom", "1");
    safe_copy(m->pad_name[player - 1], clean, 63);
}

void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player) {
    if (!snes_player(m, player)) return;
    const char *guid = m->settings.pad_guid[player - 1];
    // The keys are emptied, not removed. snes_profile_get reports an empty value as not found, so
    // a later apply keeps the current mapping and sets the deadzone to 10.
    write_key(guid, "Controls", "");
    write_key(guid, "Name", "");
    write_key(guid, "Deadzone", "");
    write_key(guid, "NameCustom", "0");
}

void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player) {
    if (!snes_player(m, player)) return;
    const int row = player - 1;
    const char *guid = m->settings.pad_guid[row];
    char value[768];
    if (snes_profile_get(guid, "Controls", value, sizeof value))
        launcher_ini_kv_write(launcher_keymap_path(), "GamepadMap", snes_gamepad_player_key(row).c_str(), value);
    m->settings.deadzone[row] =
        snes_profile_get(guid, "Deadzone", value, sizeof value) ? clamp_percent(std::atoi(value)) : 10;
    if (snes_profile_get(guid, "Name", value, 64)) safe_copy(m->pad_name[row], value, 63);
    reload_player_display(m, player);
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherPadInfo *pads, int count) {
    if (!m || !m->system_profile || !m->system_profile->profile_id ||
        std::strcmp(m->system_profile->profile_id, "snes") != 0)
        return;
    const int players = m->player_count < 8 ? m->player_count : 8;
    const bool given = pads && count > 0;
    // The index in pads that each player holds, or -1. It stops two players from being given the
    // same pad.
    int held[8];
    for (int &h : held) h = -1;
    auto taken = [&](int pad, int upto) {
        for (int q = 0; q < upto; ++q)
            if (held[q] == pad) return true;
        return false;
    };
    QarnLauncherCSettings &s = m->settings;
    for (int p = 0; p < players; ++p) {
        if (s.source[p] != LAUNCHER_SRC_GAMEPAD) continue;
        // The slot stores the instance plus one so that 0 can mean none: slot 3 is instance 2. The
        // GUID must match too, or a pad of another model with that instance number would be
        // accepted.
        if (s.pad_slot[p] > 0 && s.pad_guid[p][0] && given)
            for (int i = 0; i < count; ++i)
                if (pads[i].instance_id == s.pad_slot[p] - 1 && std::strcmp(pads[i].guid, s.pad_guid[p]) == 0) {
                    if (!taken(i, p)) held[p] = i;
                    break;
                }
        if (held[p] >= 0) {
            m->pad_instance[p] = pads[held[p]].instance_id;
        } else {
            s.pad_slot[p] = 0;
            m->pad_instance[p] = 0;
        }
    }
    // Runs only after every remembered pad is settled. If player 0 has no pad and player 1
    // remembers pad 0, player 0 gets pad 1 instead of taking pad 0 away.
    for (int p = 0; p < players && given; ++p) {
        if (s.source[p] != LAUNCHER_SRC_GAMEPAD || held[p] >= 0) continue;
        for (int i = 0; i < count; ++i) {
            if (!pads[i].guid[0] || taken(i, players)) continue;
            if (s.pad_guid[p][0] && std::strcmp(pads[i].guid, s.pad_guid[p]) != 0) continue;
            held[p] = i;
            if (s.pad_guid[p][0]) {
                s.pad_slot[p] = pads[i].instance_id + 1;
                m->pad_instance[p] = pads[i].instance_id;
            } else {
                char name[64];
                launcher_pad_name_clean(name, sizeof name, pads[i].name);
                launcher_model_set_source(m, p, LAUNCHER_SRC_GAMEPAD, pads[i].instance_id, name, pads[i].guid);
                // Looks the profile up by the GUID in the settings, so it has to follow
                // launcher_model_set_source. A player who already had a GUID skips this and keeps
                // the current mapping.
                launcher_binds_apply_snes_pad_profile(m, p + 1);
            }
            break;
        }
    }
    for (int p = 0; p < players; ++p) {
        if (s.source[p] != LAUNCHER_SRC_GAMEPAD || !s.pad_guid[p][0]) continue;
        char saved[64];
        // A saved name wins over the one the device reports; with neither, the model's name stays.
        if (snes_profile_get(s.pad_guid[p], "Name", saved, sizeof saved)) safe_copy(m->pad_name[p], saved, 63);
        else if (held[p] >= 0) launcher_pad_name_clean(m->pad_name[p], 64, pads[held[p]].name);
    }
}
