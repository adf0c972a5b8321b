// The ZAD (PS1, PS2) and N64 pad profiles: the model's gamepad players tied
// to the pad stores' entries per pad model (input.ini beside the binding
// file). A player without a pad gets an attached or known one; names,
// instances and deadzones follow the stores; PLAY saves every gamepad
// player's entry. A name that is empty or "Gamepad" counts as no name.
#include <cstdio>
#include <cstring>

#include "launcher/core/console_binds.h"
#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_text.h"
#include "launcher/core/pad_maps.h"

namespace {

// Keeps the model's gamepad players in step with the pad entries that the ZAD and N64 stores hold
// per GUID. The public functions check the console and the player, then pass kZad or kN64 to the
// shared save, rename and delete helpers. PS1 also assigns pads: the sync does so for visible
// players and refreshes their names, and the launch step goes over all eight rows and saves each
// entry. Rows count from 0 and players from 1. Both paths are worked out again on each use and
// kept in these static buffers.
char g_zad_path[1024];
char g_n64_path[1024];

// Returns the shared buffer, not a copy, so a pointer kept by a caller sees whatever the next call
// writes there. Without a binding path the sibling is derived from plain "keybinds.ini".
const char *zad_path() {
    const char *given = launcher_binds_keybinds_path();
    qui_pad_binds_sibling_path(given && given[0] ? given : "keybinds.ini", "input.ini", g_zad_path, sizeof g_zad_path);
    return g_zad_path;
}

// Uses its own buffer, so asking for one store's path does not overwrite the other's.
const char *n64_path() {
    const char *given = launcher_binds_keybinds_path();
    qui_n64_pad_binds_path(given && given[0] ? given : "input.cfg", g_n64_path, sizeof g_n64_path);
    return g_n64_path;
}

// Gives "" for a missing model, profile or id, so the comparisons below need no null checks and a
// null model counts as no console.
const char *profile_id(const LauncherModel *m) {
    return m && m->system_profile && m->system_profile->profile_id ? m->system_profile->profile_id : "";
}
bool is_ps1(const LauncherModel *m) { return m && launcher_profile_is_ps1(m->system_profile); }
bool is_zad(const LauncherModel *m) { return is_ps1(m) || std::strcmp(profile_id(m), "ps2") == 0; }
bool is_n64(const LauncherModel *m) { return std::strcmp(profile_id(m), "n64") == 0; }

bool is_name(const char *name) { return name && name[0] && std::strcmp(name, "Gamepad") != 0; }
bool on_pad(const LauncherModel *m, int row) { return m->settings.source[row] == LAUNCHER_SRC_GAMEPAD; }
const char *guid_of(const LauncherModel *m, int row) { return m->settings.pad_guid[row]; }
int clamp_percent(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

// A player 1..8 with a GUID.
bool with_guid(const LauncherModel *m, int player) {
    // Reads the model unchecked. Callers test is_zad or is_n64 first, and both are false for a
    // null model.
    return player >= 1 && player <= 8 && guid_of(m, player - 1)[0];
}

void refresh_all(LauncherModel *m) {
    for (int p = 1; p <= 8; ++p) reload_player_display(m, p);
}

// The two stores behind one set of operations.
struct PadStore {
    // Takes the path, GUID, name, custom-name flag and deadzone, in that order.
    void (*save_profile)(const char *, const char *, const char *, int, int);
    void (*rename)(const char *, const char *, const char *);
    void (*remove)(const char *, const char *);
    int (*name_is_custom)(const char *, const char *);
    // A function rather than a fixed string, because the path depends on the binding file in use
    // at the time of the call.
    const char *(*path)();
};
const PadStore kZad = {qui_zad_pad_binds_save_profile, qui_zad_pad_binds_rename, qui_zad_pad_binds_delete,
                       qui_zad_pad_binds_name_is_custom, zad_path};
const PadStore kN64 = {qui_n64_pad_binds_save_profile, qui_n64_pad_binds_rename, qui_n64_pad_binds_delete,
                       qui_n64_pad_binds_name_is_custom, n64_path};

void save_entry(LauncherModel *m, int player, const PadStore &store) {
    const int row = player - 1;
    const char *guid = guid_of(m, row);
    char name[64];
    // A missing or placeholder name is replaced by one made from the GUID, so the entry is not
    // saved without a usable name.
    if (is_name(m->pad_name[row])) launcher_pad_name_clean(name, sizeof name, m->pad_name[row]);
    else launcher_pad_generated_name(guid, name, sizeof name);
    const char *path = store.path();
    // The custom flag is read from the store and handed back unchanged, so saving a mapping does
    // not alter whether the name counts as the user's own.
    store.save_profile(path, guid, name, store.name_is_custom(path, guid), clamp_percent(m->settings.deadzone[row]));
    safe_copy(m->pad_name[row], name, 63);
}

void rename_entry(LauncherModel *m, int player, const char *name, const PadStore &store) {
    char clean[64];
    launcher_pad_name_clean(clean, sizeof clean, name);
    store.rename(store.path(), guid_of(m, player - 1), clean);
    safe_copy(m->pad_name[player - 1], clean, 63);
}

void delete_entry(LauncherModel *m, int player, const PadStore &store) {
    char guid[40];
    // guid_of points into the settings, which the loop below changes as it moves players to the
    // keyboard. The copy keeps the value to compare with, so further players on the same GUID are
    // still found.
    safe_copy(guid, guid_of(m, player - 1));
    store.remove(store.path(), guid);
    for (int q = 0; q < 8; ++q)
        if (on_pad(m, q) && std::strcmp(guid_of(m, q), guid) == 0)
            launcher_model_set_source(m, q, LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
    refresh_all(m);
}

// True when a gamepad player other than `row` (or before `row` when
// earlier_only) has the GUID.
bool guid_held(const LauncherModel *m, const char *guid, int row, bool earlier_only) {
    // With earlier_only, row 2 is checked against rows 0 and 1 only; otherwise against all eight
    // but itself.
    for (int q = 0; q < (earlier_only ? row : 8); ++q)
        if (q != row && on_pad(m, q) && std::strcmp(guid_of(m, q), guid) == 0) return true;
    return false;
}

// The first attached pad whose GUID no other (or earlier) gamepad player
// has, else the first pad.
const LauncherPadInfo *free_pad(const LauncherModel *m, int row, const LauncherPadInfo *pads, int count,
                                bool earlier_only) {
    for (int i = 0; i < count; ++i)
        if (pads[i].guid[0] && !guid_held(m, pads[i].guid, row, earlier_only)) return &pads[i];
    // Needs at least one pad, which callers ensure by testing count first. With more players than
    // free pads, the players left over share the first pad.
    return &pads[0];
}

const LauncherPadInfo *pad_with_guid(const char *guid, const LauncherPadInfo *pads, int count) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
    return nullptr;
}

// The pad may come without a GUID when free_pad fell back to the first one, so callers read the
// row's GUID again afterwards before using it.
void take_pad(LauncherModel *m, int row, const LauncherPadInfo &pad) {
    char name[64];
    launcher_pad_name_clean(name, sizeof name, pad.name);
    launcher_model_set_source(m, row, LAUNCHER_SRC_GAMEPAD, pad.instance_id, name, pad.guid);
}

// Without pads: the first known entry whose GUID no other gamepad player has.
void take_known(LauncherModel *m, int row) {
    const char *path = zad_path();
    const int known = qui_zad_pad_binds_known_count(path);
    for (int i = 0; i < known; ++i) {
        char guid[40], name[64];
        if (!qui_zad_pad_binds_known_at(path, i, guid, sizeof guid, name, sizeof name)) continue;
        // An entry that another gamepad player uses is passed over. If that rules out all of them,
        // the row stays without a pad and the sync skips its identity step.
        if (guid[0] && guid_held(m, guid, row, false)) continue;
        if (!is_name(name)) launcher_pad_generated_name(guid, name, sizeof name);
        // Instance 0, because the entry comes from the store and no attached pad stands behind it.
        launcher_model_set_source(m, row, LAUNCHER_SRC_GAMEPAD, 0, name, guid);
        return;
    }
}

// Instance and name of a player with a GUID.
void sync_identity(LauncherModel *m, int row, const LauncherPadInfo *pads, int count) {
    const char *path = zad_path();
    const char *guid = guid_of(m, row);
    char stored[64];
    qui_zad_pad_binds_name(path, guid, stored, sizeof stored);
    const LauncherPadInfo *pad = count > 0 ? pad_with_guid(guid, pads, count) : nullptr;
    if (pad) {
        m->pad_instance[row] = pad->instance_id;
        // For an attached pad, a name the user chose wins over the device's name. Otherwise the
        // device's name replaces the one in the model.
        if (qui_zad_pad_binds_name_is_custom(path, guid)) {
            if (stored[0]) safe_copy(m->pad_name[row], stored, 63);
        } else if (pad->name[0]) {
            char name[64];
            launcher_pad_name_clean(name, sizeof name, pad->name);
            // The store is updated only when the name differs from the model's, so repeated syncs
            // with the same pad do not write each time.
            if (std::strcmp(name, m->pad_name[row]) != 0) {
                safe_copy(m->pad_name[row], name, 63);
                qui_zad_pad_binds_remember(path, guid, name, -1);
            }
        }
        return;
    }
    // Without an attached pad, the stored name comes first, then the name already in the model,
    // then one made from the GUID.
    if (is_name(stored)) safe_copy(m->pad_name[row], stored, 63);
    else if (!is_name(m->pad_name[row])) launcher_pad_generated_name(guid, m->pad_name[row], sizeof m->pad_name[row]);
    m->pad_instance[row] = 0;
}

}  // namespace

void launcher_pad_generated_name(const char *guid, char *out, int size) {
    if (!out || size <= 0) return;
    const std::size_t n = guid ? std::strlen(guid) : 0;
    if (n == 0) std::snprintf(out, std::size_t(size), "Controller");
    else if (n < 8) std::snprintf(out, std::size_t(size), "Controller %s", guid);
    else std::snprintf(out, std::size_t(size), "Controller …%s", guid + n - 8);
}

void launcher_binds_hydrate_zad_pad_names(LauncherModel *m) {
    if (!is_zad(m)) return;
    for (int row = 0; row < 8; ++row) {
        // Only gaps are filled: a row that already has a real name keeps it, even if the store
        // holds another.
        if (!on_pad(m, row) || !guid_of(m, row)[0] || is_name(m->pad_name[row])) continue;
        char stored[64];
        qui_zad_pad_binds_name(zad_path(), guid_of(m, row), stored, sizeof stored);
        if (is_name(stored)) safe_copy(m->pad_name[row], stored, 63);
        else launcher_pad_generated_name(guid_of(m, row), m->pad_name[row], sizeof m->pad_name[row]);
    }
}

void launcher_binds_sync_zad_pad_sources(LauncherModel *m, const LauncherPadInfo *pads, int count) {
    if (!is_ps1(m)) return;
    const bool given = pads && count > 0;
    const int visible = launcher_model_visible_player_count(m);
    for (int row = 0; row < visible && row < 8; ++row) {
        if (!on_pad(m, row)) continue;
        if (!guid_of(m, row)[0]) {
            // The false makes free_pad look at all other rows, so a pad whose GUID a later player
            // already has is not picked while another is free.
            if (given) take_pad(m, row, *free_pad(m, row, pads, count, false));
            else take_known(m, row);
        }
        // The GUID is read again because either branch above may just have set it. It is still
        // empty when no pad or known entry was found.
        if (guid_of(m, row)[0]) sync_identity(m, row, given ? pads : nullptr, given ? count : 0);
    }
}

void launcher_binds_apply_zad_pad_profile(LauncherModel *m, int player_index) {
    if (!is_zad(m)) return;
    // Counts from 0, unlike the save, rename and delete functions. Values outside are clamped, so
    // -3 becomes row 0 and 12 becomes row 7.
    const int row = player_index < 0 ? 0 : player_index > 7 ? 7 : player_index;
    if (!on_pad(m, row) || !guid_of(m, row)[0]) return;
    char stored[64];
    qui_zad_pad_binds_name(zad_path(), guid_of(m, row), stored, sizeof stored);
    if (is_name(stored)) safe_copy(m->pad_name[row], stored, 63);
    // Taken from the store even when the entry has no usable name, in which case the model's name
    // stays.
    m->settings.deadzone[row] = qui_zad_pad_binds_deadzone(zad_path(), guid_of(m, row));
    reload_player_display(m, row + 1);
}

void launcher_binds_save_zad_gamepad(LauncherModel *m, int player) {
    // Saving needs the player to be on a gamepad at this moment; renaming and deleting ask only
    // for a GUID.
    if (!is_zad(m) || !with_guid(m, player) || !on_pad(m, player - 1)) return;
    save_entry(m, player, kZad);
    reload_player_display(m, player);
}

void launcher_binds_rename_zad_gamepad(LauncherModel *m, int player, const char *name) {
    if (is_zad(m) && with_guid(m, player) && name && name[0]) rename_entry(m, player, name, kZad);
}

void launcher_binds_delete_zad_gamepad(LauncherModel *m, int player) {
    if (is_zad(m) && with_guid(m, player)) delete_entry(m, player, kZad);
}

void launcher_binds_prepare_zad_launch(LauncherModel *m, const LauncherPadInfo *pads, int count) {
    if (!is_ps1(m)) return;
    const bool given = pads && count > 0;
    const char *path = zad_path();
    for (int row = 0; row < 8; ++row) {
        if (!on_pad(m, row)) continue;
        // The true counts only earlier rows as holders, so rows are served in order and a lower
        // player may get a GUID that a later one also has.
        if (!guid_of(m, row)[0] && given) take_pad(m, row, *free_pad(m, row, pads, count, true));
        // Fetched after take_pad, so that it is the GUID of the pad just assigned. A row still
        // without one has no entry to save under.
        const char *guid = guid_of(m, row);
        if (!guid[0]) continue;
        const int custom = qui_zad_pad_binds_name_is_custom(path, guid);
        char name[64];
        // A custom name is taken from the store as it is and the model's name is left alone; the
        // GUID supplies one only if the stored name is empty.
        if (custom) {
            qui_zad_pad_binds_name(path, guid, name, sizeof name);
            if (!name[0]) launcher_pad_generated_name(guid, name, sizeof name);
        } else {
            if (is_name(m->pad_name[row])) launcher_pad_name_clean(name, sizeof name, m->pad_name[row]);
            else launcher_pad_generated_name(guid, name, sizeof name);
            const LauncherPadInfo *pad = given ? pad_with_guid(guid, pads, count) : nullptr;
            // The attached pad's own name replaces the one chosen above, and the model takes over
            // its name and instance.
            if (pad && pad->name[0]) {
                launcher_pad_name_clean(name, sizeof name, pad->name);
                safe_copy(m->pad_name[row], name, 63);
                m->pad_instance[row] = pad->instance_id;
            }
        }
        // Runs for every gamepad row with a GUID, so the store holds the current deadzones before
        // the game starts. One of 130 is saved as 100.
        qui_zad_pad_binds_save_profile(path, guid, name, custom, clamp_percent(m->settings.deadzone[row]));
    }
}

int launcher_binds_zad_known_count() { return qui_zad_pad_binds_known_count(zad_path()); }

int launcher_binds_zad_known_at(int index, char *guid, int guid_size, char *name, int name_size) {
    return qui_zad_pad_binds_known_at(zad_path(), index, guid, guid_size, name, name_size);
}

int launcher_binds_zad_name_is_custom(const char *guid) {
    return guid && guid[0] ? qui_zad_pad_binds_name_is_custom(zad_path(), guid) : 0;
}

void launcher_binds_save_n64_gamepad(LauncherModel *m, int player) {
    if (!is_n64(m) || !with_guid(m, player) || !on_pad(m, player - 1)) return;
    save_entry(m, player, kN64);
    // Rebuilds the display of all eight players, where the ZAD save rebuilds only that of the
    // saved player.
    refresh_all(m);
}

void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name) {
    if (is_n64(m) && with_guid(m, player) && name && name[0]) rename_entry(m, player, name, kN64);
}

void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player) {
    if (is_n64(m) && with_guid(m, player)) delete_entry(m, player, kN64);
}
