// The binding model's routing: one branch per console family member, chosen
// by the system profile's id (the PS1 ids through launcher_profile_is_ps1),
// and the label tables it keeps in the model.
#include "launcher/core/launcher_binds.h"

#include <cstdio>
#include <cstring>

#include "launcher/core/console_binds.h"
#include "launcher/core/keybinds.h"
#include "launcher/core/launcher_key_names.h"
#include "launcher/core/launcher_text.h"
#include "launcher/core/nes_binds.h"
#include "launcher/core/pad_maps.h"

// Every public call resolves the model's profile to a branch, works out the binding file, forwards
// the request to that console's store and then rewrites the affected label cells in the model. A
// load records the paths first, opens the store next and reads labels last, because the readers
// expect an opened store. Players are 1-based in this interface, while most stores take player - 1
// and the generic one takes the number as it is. The path buffers and the recorded binding path
// are shared module state. These index tables turn a launcher button row into a generic store id.
const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Id 3 is left out, so rows from 7 on shift: row 6 gives id 2 and row 7 gives id 4.
const int k3doKbIndex[11] = {8, 9, 10, 11, 0, 1, 2, 4, 5, 6, 7};
// Ids 2 and 3 are left out: row 5 gives id 1 and row 6 gives id 4. The order must match the button
// rows on screen, since rows index this table directly.
const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

namespace {

// GENERIC is a profile with an unrecognized id and NO_PROFILE a missing profile or id; both end up
// on the generic store with the twelve-entry table.
enum Branch { ZAD, N64, NES, GENESIS, GB, SNES, THREEDO, GBA, GENERIC, NO_PROFILE };

// Only the pointer is kept, so the caller's string must outlive every later call that works out a
// path.
const char *g_launcher_keybinds_path = nullptr;
// Shared by all input_ini calls: a returned pointer shows the newest result, so it must not be
// kept across a call for another branch.
char g_input_ini[1024];
char g_n64_pad_path[1024];

// Ids are compared exactly, including case, so an id in another spelling lands in GENERIC. The
// result is worked out anew on each call and follows a changed profile.
Branch branch_of(const LauncherModel *m) {
    const LauncherSystemProfile *p = m->system_profile;
    if (!p || !p->profile_id) return NO_PROFILE;
    const char *id = p->profile_id;
    if (launcher_profile_is_ps1(p) || std::strcmp(id, "ps2") == 0) return ZAD;
    if (std::strcmp(id, "n64") == 0) return N64;
    if (std::strcmp(id, "nes") == 0) return NES;
    if (std::strcmp(id, "genesis") == 0) return GENESIS;
    if (std::strcmp(id, "gb") == 0 || std::strcmp(id, "gbc") == 0) return GB;
    if (std::strcmp(id, "snes") == 0) return SNES;
    if (std::strcmp(id, "3do") == 0) return THREEDO;
    if (std::strcmp(id, "gba") == 0) return GBA;
    return GENERIC;
}

// Tells which branches live in the generic store, including the two without a console of their
// own. A new console with its own store must stay out of this list, or a reset could reach the
// wrong file.
bool generic(Branch b) { return b == SNES || b == THREEDO || b == GBA || b == GENERIC || b == NO_PROFILE; }

// The generic table of a branch and its size.
const int *kb_index(Branch b, int *count) {
    // The comma expression stores the size first and then returns the table, so count is set on
    // every path.
    if (b == THREEDO) return *count = 11, k3doKbIndex;
    if (b == GBA) return *count = 10, kGbaKbIndex;
    return *count = 12, kKbIndexSnes;
}

// The binding file: the description's, else the console's default name.
const char *binding_path(Branch b) {
    // A given path wins for every console; the names below apply only when it is null or empty.
    if (g_launcher_keybinds_path && *g_launcher_keybinds_path) return g_launcher_keybinds_path;
    if (b == N64) return "input.cfg";
    if (b == GENESIS) return "settings.ini";
    if (b == GB) return "runtime_prefs.ini";
    return "keybinds.ini";
}

// The pad file's path is derived from the binding file's path on each call, so it follows the path
// of a newer load.
const char *input_ini(Branch b) {
    qui_pad_binds_sibling_path(binding_path(b), "input.ini", g_input_ini, sizeof g_input_ini);
    return g_input_ini;
}

// Returns the shared buffer after filling it again from the current N64 binding path.
const char *n64_pad_path() {
    qui_n64_pad_binds_path(binding_path(N64), g_n64_pad_path, sizeof g_n64_pad_path);
    return g_n64_pad_path;
}

// Turns a key code into its label text, bounded by the size of one label cell.
void key_cell(char *cell, int32_t code) { safe_copy(cell, kLauncherLabel, launcher_key_label(code)); }

// The default limit is the model's eight rows; Genesis passes 6 when a binding is set.
bool player_ok(int player, int last = 8) { return player >= 1 && player <= last; }

// Does no range check: player 0 would index row -1, so callers check the player first or pass a
// fixed 1.
const char *guid_of(const LauncherModel *m, int player) { return m->settings.pad_guid[player - 1]; }

// Used where one change can show in several rows, as with the N64 keyboard that all players share.
void refresh_all(LauncherModel *m) {
    for (int p = 1; p <= 8; ++p) reload_player_display(m, p);
}

// Reads both slots of all 24 buttons, the primary into key_labels and the alternate into
// key_labels_alt.
void reload_zad_keys(LauncherModel *m, int player) {
    const char *path = binding_path(ZAD);
    for (int b = 0; b < 24; ++b) {
        key_cell(m->key_labels[player - 1][b], qui_zad_binds_get_slot(path, player - 1, b, 0));
        key_cell(m->key_labels_alt[player - 1][b], qui_zad_binds_get_slot(path, player - 1, b, 1));
    }
}

// Key labels are filled for every generic console; pad labels only for GBA player 1 and for SNES.
// The generic store takes the 1-based player here, unlike the SNES pad reader below.
void reload_generic(LauncherModel *m, Branch b, int player) {
    int count = 0;
    const int *index = kb_index(b, &count);
    for (int i = 0; i < count; ++i) key_cell(m->key_labels[player - 1][i], qarnui_keybinds_get_button(player, index[i]));
    if (b == GBA && player == 1) {
        const char *ini = input_ini(GBA);
        for (int i = 0; i < 10; ++i) {
            // The pad store holds both slots in one list of 20: button 3 has its primary at 3 and
            // its alternate at 13. launcher_binds_set_pad_button_slot writes with the same offset.
            qui_pad_binds_label(&kQuiGbaPadSpec, ini, guid_of(m, 1), i, m->pad_labels[0][i], kLauncherLabel);
            qui_pad_binds_label(&kQuiGbaPadSpec, ini, guid_of(m, 1), i + 10, m->pad_labels_alt[0][i], kLauncherLabel);
        }
    }
    // The names arrive in the configuration's order, so each launcher row is looked up through
    // kSnesUiToGamepadConfig. An empty name becomes "(unbound)" instead of a blank cell.
    if (b == SNES) {
        char names[12][48];
        snes_gamepad_read_config_order(player - 1, names);
        for (int i = 0; i < 12; ++i) {
            const char *name = names[kSnesUiToGamepadConfig[i]];
            if (name[0]) snes_gamepad_label(name, m->pad_labels[player - 1][i]);
            else safe_copy(m->pad_labels[player - 1][i], kLauncherLabel, "(unbound)");
        }
    }
}

// Opens the store and reads the options that belong to it, but no labels. It has to run before
// refresh_all, which reads from the opened store.
void load_store(LauncherModel *m, Branch b) {
    const char *path = binding_path(b);
    switch (b) {
    case ZAD:
        qui_zad_binds_init(path);
        qui_zad_pad_binds_init(input_ini(b));
        launcher_binds_hydrate_zad_pad_names(m);
        break;
    case N64:
        qui_n64_binds_init(path);
        qui_n64_pad_binds_init(n64_pad_path());
        break;
    case NES:
        // With bindings in the settings record, no NES file is opened. Values from 0 up count as
        // on: -1 gives 0, while 0 gives 1.
        if (m->keybinds_backed) {
            m->zapper_mouse = m->settings.zapper_mouse >= 0 ? 1 : 0;
            m->zapper_crosshair = m->settings.zapper_crosshair >= 0 ? 1 : 0;
        } else {
            qui_nes_binds_init(path);
            // Both flags start as on, so a getter that leaves them untouched results in an enabled
            // mouse and crosshair.
            int32_t mouse = 1, crosshair = 1;
            qui_nes_zapper_get(path, &mouse, &crosshair);
            m->zapper_mouse = mouse ? 1 : 0;
            m->zapper_crosshair = crosshair ? 1 : 0;
        }
        break;
    case GENESIS: qui_genesis_binds_init(path); break;
    case GB: qui_gb_binds_init(path); break;
    // Takes SNES, 3DO, GBA, unknown ids and a missing profile.
    default: qarnui_keybinds_init(nullptr); break;
    }
}

}  // namespace

void genesis_pad_label(int kind, int index, int direction, char out[kLauncherLabel]) {
    launcher_pad_label(kind, index, direction, out, kLauncherLabel);
}

// Both paths are recorded before the null check, so a call without a model still changes which
// files later calls use.
void launcher_binds_load(LauncherModel *m, const char *config_path, const char *keybinds_path) {
    launcher_keymap_set_path(config_path);
    g_launcher_keybinds_path = keybinds_path;
    if (!m) return;
    const LauncherSystemProfile *p = m->system_profile;
    const bool saturn = p && (lps_streq_ci(p->profile_id, "saturn") || lps_streq_ci(p->profile_id, "sega saturn"));
    // Leaves with only the paths recorded: no store is opened, and the player labels, camera
    // labels and hotkeys stay as they were.
    if (saturn && (m->keybinds_backed || m->hide_player_tabs)) return;
    load_store(m, branch_of(m));
    refresh_all(m);
    launcher_binds_refresh_camera(m);
    launcher_keymap_load(m);
}

const char *launcher_binds_keybinds_path() { return g_launcher_keybinds_path; }

void launcher_binds_refresh(LauncherModel *m) {
    if (m) refresh_all(m);
}

// Rebuilds one player's row from the store without changing any binding. Setters use it when a
// write can alter more than the one cell.
void reload_player_display(LauncherModel *m, int player) {
    if (!m || !player_ok(player)) return;
    const Branch b = branch_of(m);
    const int row = player - 1;
    const char *path = binding_path(b);
    switch (b) {
    case ZAD:
        reload_zad_keys(m, player);
        for (int i = 0; i < 24; ++i)
            qui_zad_pad_binds_label(input_ini(b), guid_of(m, player), i, m->pad_labels[row][i], kLauncherLabel);
        break;
    case NES:
        // There is no opened NES store in this case, so the existing labels are left alone.
        if (m->keybinds_backed) break;
        for (int i = 0; i < 8; ++i) key_cell(m->key_labels[row][i], qui_nes_binds_get(path, row, i));
        break;
    case GENESIS:
        for (int i = 0; i < 12; ++i) {
            key_cell(m->key_labels[row][i], qui_genesis_binds_get_key(path, row, i));
            int kind = 0, index = 0, direction = 0;
            qui_genesis_binds_get_pad(path, row, i, &kind, &index, &direction);
            genesis_pad_label(kind, index, direction, m->pad_labels[row][i]);
        }
        break;
    case GB:
        // One keyboard set exists, so only row 0 is filled; other players are ignored.
        if (player != 1) break;
        for (int i = 0; i < 8; ++i) {
            key_cell(m->key_labels[0][i], qui_gb_binds_get_slot(path, i, 0));
            key_cell(m->key_labels_alt[0][i], qui_gb_binds_get_slot(path, i, 1));
        }
        break;
    case N64:
        for (int i = 0; i < 18; ++i) {
            int32_t kind = 0, code = -1;
            // Keys always come from device 0, slot 0, so each player's row shows the same key
            // labels. The pad label differs by player because it is looked up by that player's
            // GUID.
            qui_n64_binds_get(path, 0, i, 0, &kind, &code);
            qui_n64_binds_label(kind, code, m->key_labels[row][i], kLauncherLabel);
            qui_n64_pad_binds_source(n64_pad_path(), guid_of(m, player), i, m->pad_labels[row][i], kLauncherLabel);
        }
        break;
    default: reload_generic(m, b, player); break;
    }
}

// Sets the primary key. The highest accepted button depends on the branch: 17 for N64, 7 for NES,
// 11 for Genesis, and the table size less one for generic consoles.
void launcher_binds_set_button(LauncherModel *m, int player, int button, int32_t code) {
    if (!m) return;
    const Branch b = branch_of(m);
    const char *path = binding_path(b);
    if (b == N64) {
        if (!player_ok(player) || button < 0 || button > 17) return;
        // The player is checked but not stored: the key goes to shared device 0, which is why all
        // rows are refreshed afterwards.
        qui_n64_binds_set(path, 0, button, 0, 1, code);
        refresh_all(m);
    } else if (b == ZAD || b == GB) {
        launcher_binds_set_button_slot(m, player, button, 0, code);
    } else if (b == NES) {
        if (!player_ok(player) || button < 0 || button > 7) return;
        qui_nes_binds_set(path, player - 1, button, code);
        key_cell(m->key_labels[player - 1][button], qui_nes_binds_get(path, player - 1, button));
    } else if (b == GENESIS) {
        if (!player_ok(player, 6) || button < 0 || button > 11) return;
        qui_genesis_binds_set_key(path, player - 1, button, code);
        key_cell(m->key_labels[player - 1][button], code);
    } else {
        int count = 0;
        const int *index = kb_index(b, &count);
        if (!player_ok(player) || button < 0 || button >= count) return;
        qarnui_keybinds_set_button(player, index[button], code);
        // The generic setter is followed by an explicit save; without it the change would not be
        // written here.
        qarnui_keybinds_save();
        key_cell(m->key_labels[player - 1][button], code);
    }
}

// Only ZAD and Game Boy have keyboard slots here; other branches ignore the call.
void launcher_binds_set_button_slot(LauncherModel *m, int player, int button, int slot, int32_t code) {
    if (!m) return;
    const Branch b = branch_of(m);
    if (b == ZAD) {
        if (!player_ok(player) || button < 0 || button > 23) return;
        qui_zad_binds_set_slot(binding_path(b), player - 1, button, slot, code);
        reload_zad_keys(m, player);
    } else if (b == GB) {
        if (player != 1 || button < 0 || button > 7) return;
        qui_gb_binds_set_slot(binding_path(b), button, slot, code);
        // The whole row is read again because the store keeps one binding per key, so setting a
        // key here can clear another button's label.
        reload_player_display(m, 1);
    }
}

void launcher_binds_set_field(LauncherModel *m, int player, int input, int slot, int32_t kind, int32_t code) {
    if (!m || branch_of(m) != N64 || !player_ok(player) || input < 0 || input > 17) return;
    // Keys always go to device 0. Other kinds go to device 1 only when the player's source is 2:
    // kind 3 with source 2 gives device 1, with source 1 device 0.
    const int device = kind == 1 ? 0 : (m->settings.source[player - 1] == 2 ? 1 : 0);
    qui_n64_binds_set(binding_path(N64), device, input, slot, kind, code);
    refresh_all(m);
}

void launcher_binds_set_pad_button(LauncherModel *m, int player, int button, int kind, int index, int direction) {
    if (!m) return;
    const Branch b = branch_of(m);
    if (b == GBA) {
        // GBA is sent to the slot version, which sends every other console back here. The two
        // tests are opposites, so the calls cannot loop.
        launcher_binds_set_pad_button_slot(m, player, button, 0, kind, index, direction);
        return;
    }
    if (!player_ok(player)) return;
    const int row = player - 1;
    const char *guid = guid_of(m, player);
    if (b == ZAD) {
        // ZAD pad bindings are filed under the pad's GUID, so without one there is nowhere to
        // store them.
        if (button < 0 || button > 23 || !guid[0]) return;
        const char *ini = input_ini(b);
        qui_zad_pad_binds_set(ini, guid, button, kind, index, direction);
        qui_zad_pad_binds_remember(ini, guid, m->pad_name[row], -1);
        qui_zad_pad_binds_label(ini, guid, button, m->pad_labels[row][button], kLauncherLabel);
    } else if (b == N64) {
        if (button < 0 || button > 17 || !guid[0]) return;
        const char *pads = n64_pad_path();
        qui_n64_pad_binds_set(pads, guid, button, kind, index, direction);
        qui_n64_pad_binds_remember(pads, guid, m->pad_name[row], -1);
        // Translates the launcher's pad kinds to the N64 store's: a button becomes 2, an axis 3 or
        // 4 by direction. Axis 1 with direction -1 becomes kind 4, code 1; anything else stays 0
        // and -1, which clears the binding.
        int32_t n64_kind = 0, code = -1;
        if (kind == 1) n64_kind = 2, code = index;
        else if (kind == 2) n64_kind = direction >= 0 ? 3 : 4, code = index;
        // The binding is written twice, per GUID in the pad file above and here in device 1 of the
        // N64 store, which has no player of its own.
        qui_n64_binds_set(binding_path(b), 1, button, 0, n64_kind, code);
        qui_n64_pad_binds_source(pads, guid, button, m->pad_labels[row][button], kLauncherLabel);
    } else if (b == SNES) {
        snes_gamepad_set_button(m, row, button, kind, index, direction);
    } else if (b == GENESIS) {
        // Genesis pad bindings are stored by player, not by GUID, so no pad has to be known.
        if (player > 6 || button < 0 || button > 11) return;
        qui_genesis_binds_set_pad(binding_path(b), row, button, kind, index, direction);
        genesis_pad_label(kind, index, direction, m->pad_labels[row][button]);
    }
}

void launcher_binds_set_pad_button_slot(LauncherModel *m, int player, int button, int slot, int kind, int index,
                                        int direction) {
    if (!m || slot < 0 || slot >= 2) return;
    if (branch_of(m) != GBA) {
        if (slot == 0) launcher_binds_set_pad_button(m, player, button, kind, index, direction);
        return;
    }
    // Only player 1 has GBA pad bindings, and they need a GUID.
    if (player != 1 || button < 0 || button > 9 || !guid_of(m, 1)[0]) return;
    const char *ini = input_ini(GBA);
    // Slot 1 sits ten entries further on: button 3 goes to entry 13.
    qui_pad_binds_set(&kQuiGbaPadSpec, ini, guid_of(m, 1), button + 10 * slot, kind, index, direction);
    qui_pad_binds_remember(&kQuiGbaPadSpec, ini, guid_of(m, 1), m->pad_name[0], -1);
    refresh_all(m);
}

// Resets one side, keyboard or pad, depending on the console, the player's source and GUID, then
// reads the labels back.
void launcher_binds_reset_player(LauncherModel *m, int player) {
    if (!m || !player_ok(player)) return;
    const Branch b = branch_of(m);
    const char *path = binding_path(b);
    const bool on_pad = m->settings.source[player - 1] == 2;
    const char *guid = guid_of(m, player);
    // Resets only the pad bindings and leaves the keys. A GBA player on another source falls
    // through to the generic keyboard reset.
    if (b == GBA && player == 1 && on_pad) {
        qui_pad_binds_reset(&kQuiGbaPadSpec, input_ini(b), guid);
        refresh_all(m);
        return;
    }
    if (b == N64) {
        // A pad reset must cover both places that launcher_binds_set_pad_button writes. Either
        // device is shared, so the reset reaches every player and all rows are refreshed.
        if (on_pad && guid[0]) {
            qui_n64_pad_binds_reset(n64_pad_path(), guid);
            qui_n64_binds_reset_device(path, 1);
        } else {
            qui_n64_binds_reset_device(path, 0);
        }
        refresh_all(m);
        return;
    }
    if (b == ZAD) {
        // ZAD goes by the GUID alone: with one, the pad bindings are reset and the keys stay.
        if (guid[0]) qui_zad_pad_binds_reset(input_ini(b), guid);
        else qui_zad_binds_reset(path, player - 1);
    } else if (b == NES) {
        qui_nes_binds_reset(path, player - 1);
    } else if (b == GENESIS) {
        if (player > 6) return;
        qui_genesis_binds_reset(path, player - 1);
    } else if (b == GB) {
        if (player != 1) return;
        qui_gb_binds_reset(path);
    } else if (generic(b)) {
        qarnui_keybinds_reset_player(player);
        qarnui_keybinds_save();
        // SNES pad bindings are kept apart from the generic key store, so they need their own
        // reset, with a 0-based player.
        if (b == SNES) snes_gamepad_reset_player(player - 1);
    }
    reload_player_display(m, player);
}

void launcher_binds_save_zad_keyboard(LauncherModel *m, int player) {
    if (!m || branch_of(m) != ZAD) return;
    qui_zad_binds_save(binding_path(ZAD));
    reload_player_display(m, player);
}

// Camera keys exist only in the NES file, so the call does nothing for other consoles or for
// bindings kept in the settings record.
void launcher_binds_refresh_camera(LauncherModel *m) {
    if (!m || branch_of(m) != NES || m->keybinds_backed) return;
    for (int i = 0; i < 12; ++i) key_cell(m->camera_key_labels[i], qui_nes_camera_bind_get(binding_path(NES), i));
}

void launcher_binds_set_camera(LauncherModel *m, int index, int32_t code) {
    if (!m || branch_of(m) != NES || m->keybinds_backed || index < 0 || index > 11) return;
    qui_nes_camera_bind_set(binding_path(NES), index, code);
    key_cell(m->camera_key_labels[index], code);
}

void launcher_binds_reset_camera(LauncherModel *m) {
    if (!m || branch_of(m) != NES || m->keybinds_backed) return;
    qui_nes_camera_bind_reset(binding_path(NES));
    // The defaults are known only to the store, so the labels are read back from it.
    launcher_binds_refresh_camera(m);
}

// Checks neither model nor console and leaves the model's Zapper flags as they are; the caller
// must keep those in step.
void launcher_binds_set_zapper(int mouse, int crosshair) { qui_nes_zapper_set(binding_path(NES), mouse, crosshair); }
