// The consoles' keyboard-profile adapters over their binding stores and the
// binding model's profile operations. The constant adapters never change;
// the N64 and generic ones are rebuilt on every kb_adapter call.
#include "launcher/core/launcher_binds_kb.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/consoles/zad_kb_profile.h"
#include "launcher/core/console_binds.h"
#include "launcher/core/keybinds.h"
#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_text.h"
#include "launcher/core/nes_binds.h"

namespace {

// Each console's store is wrapped in an adapter with the same get, default and apply calls, so the
// profile functions can save, load and compare keyboards without knowing the console. A public
// call picks the adapter and binding file from the model through use_of, checks the player, and
// hands both to the profile library with a 0-based player. Loads then refresh the model's labels.
// The built adapter, the folder text and the label ids are static and reused, so results last only
// until a later call replaces them. Key ids here stand in button order.
const char *const kNesIds[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// The position is the button number given to the Genesis store, so the order must match it.
const char *const kGenesisIds[12] = {"up", "down", "left", "right", "a", "b", "c", "start", "x", "y", "z", "mode"};

// The adapter and slot are unused: the NES store has one key per button and takes the 0-based
// player as it is.
int32_t nes_get(const KbProfileAdapter *, const char *data, int player, int button, int) {
    return qui_nes_binds_get(data, player, button);
}
int32_t nes_default(const KbProfileAdapter *, int player, int button, int) { return qui_nes_binds_default(player, button); }
// With one slot, codes is indexed by button alone and must hold eight entries. Each is written,
// zeros included.
void nes_apply(const KbProfileAdapter *, const char *data, int player, const int32_t *codes) {
    for (int b = 0; b < 8; ++b) qui_nes_binds_set(data, player, b, codes[b]);
}

int32_t genesis_get(const KbProfileAdapter *, const char *data, int player, int button, int) {
    return qui_genesis_binds_get_key(data, player, button);
}
int32_t genesis_default(const KbProfileAdapter *, int player, int button, int) {
    return qui_genesis_binds_default_key(player, button);
}
// Touches only the keys; the player's pad bindings are not written.
void genesis_apply(const KbProfileAdapter *, const char *data, int player, const int32_t *codes) {
    for (int b = 0; b < 12; ++b) qui_genesis_binds_set_key(data, player, b, codes[b]);
}

// The Game Boy keeps one keyboard set: the player is not passed on.
int32_t gb_get(const KbProfileAdapter *, const char *data, int, int button, int slot) {
    return qui_gb_binds_get_slot(data, button, slot);
}
int32_t gb_default(const KbProfileAdapter *, int, int button, int slot) { return qui_gb_binds_default(button, slot); }
// Everything cleared first, so a key moving between actions is never taken
// off its new place by the store's one-binding-per-key rule.
void gb_apply(const KbProfileAdapter *, const char *data, int, const int32_t *codes) {
    // First pass: both slots of each button are emptied.
    for (int b = 0; b < 8; ++b)
        for (int s = 0; s < 2; ++s) qui_gb_binds_set_slot(data, b, s, 0);
    // Second pass: codes holds two entries per button, so codes[5] is button 2's alternate. Codes
    // of 0 or less are skipped, as those slots are already empty.
    for (int b = 0; b < 8; ++b)
        for (int s = 0; s < 2; ++s)
            if (codes[b * 2 + s] > 0) qui_gb_binds_set_slot(data, b, s, codes[b * 2 + s]);
}

// The N64 keyboard is device 0 of input.cfg; only bindings of kind 1 are keys.
int32_t n64_key(int32_t kind, int32_t code) { return kind == 1 && code > 0 ? code : 0; }
// Starts from kind 0 and code -1, so an untouched result reads as 0, no key.
int32_t n64_get(const KbProfileAdapter *, const char *data, int, int button, int slot) {
    int32_t kind = 0, code = -1;
    qui_n64_binds_get(data, 0, button, slot, &kind, &code);
    return n64_key(kind, code);
}
// A default of a kind other than 1 is also reported as 0.
int32_t n64_default(const KbProfileAdapter *, int, int button, int slot) {
    int32_t kind = 0, code = -1;
    qui_n64_binds_default(0, button, slot, &kind, &code);
    return n64_key(kind, code);
}
// The player is not passed on: applying a profile for one player changes the keyboard that all N64
// players share.
void n64_apply(const KbProfileAdapter *, const char *data, int, const int32_t *codes) {
    for (int i = 0; i < 18; ++i)
        for (int s = 0; s < 2; ++s) {
            // Two entries per input: input 3, slot 1 is codes[7].
            const int32_t code = codes[i * 2 + s];
            // An empty entry is written as kind 0, code -1 and not skipped, so a key from the
            // previous layout cannot remain in that slot.
            if (code > 0) qui_n64_binds_set(data, 0, i, s, 1, code);
            else qui_n64_binds_set(data, 0, i, s, 0, -1);
        }
}

// The generic backend keeps its own file; own holds the button index table.
const int *index_of(const KbProfileAdapter *a) { return static_cast<const int *>(a->own); }
// The generic store counts players from 1, hence the + 1, and wants its own ids, hence the table
// lookup. The file argument is ignored.
int32_t generic_get(const KbProfileAdapter *a, const char *, int player, int button, int) {
    return qarnui_keybinds_get_button(player + 1, index_of(a)[button]);
}
int32_t generic_default(const KbProfileAdapter *a, int player, int button, int) {
    return qarnui_keybinds_default_button(player + 1, index_of(a)[button]);
}
// Writes as many buttons as the adapter was built with and saves once at the end, not after each
// key.
void generic_apply(const KbProfileAdapter *a, const char *, int player, const int32_t *codes) {
    for (int b = 0; b < a->buttons; ++b) qarnui_keybinds_set_button(player + 1, index_of(a)[b], codes[b]);
    qarnui_keybinds_save();
}

// Values are matched to the fields by position: four players, eight buttons, one slot. A field
// added in the middle of the struct would shift every constant adapter here.
const KbProfileAdapter kKbNes = {"nes", nullptr, nullptr, nullptr, 4, 8, 1, kNesIds, nes_get, nes_default, nes_apply,
                                 nullptr, nullptr, nullptr, nullptr, nullptr};
// Covers two players, although the binding model accepts Genesis players up to 6; supported()
// turns the others down.
const KbProfileAdapter kKbGenesis = {"genesis", nullptr,     nullptr,         nullptr,       2,       12,
                                     1,         kGenesisIds, genesis_get,     genesis_default, genesis_apply, nullptr,
                                     nullptr,   nullptr,     nullptr,         nullptr};
// One player and two slots per button. It shares the NES id list because both have the same eight
// names in the same order.
const KbProfileAdapter kKbGb = {"gb",    nullptr, nullptr, nullptr, 1,       8,       2,      kNesIds,
                                gb_get,  gb_default, gb_apply, nullptr, nullptr, nullptr, nullptr, nullptr};
// Differs from kKbGb only in its id.
const KbProfileAdapter kKbGbc = {"gbc",  nullptr, nullptr, nullptr, 1,       8,       2,      kNesIds,
                                 gb_get, gb_default, gb_apply, nullptr, nullptr, nullptr, nullptr, nullptr};

// Overwritten in place, so two N64 or generic adapters cannot be held at the same time.
KbProfileAdapter g_built;  // the N64 or generic adapter of the last call
char g_dir[1024];

// The label-id cache: 32 ids of up to 23 characters, for one profile.
const LauncherSystemProfile *g_ids_profile = nullptr;
// Part of the cache key along with the profile and the button count. Pointers are compared, so
// labels edited in place do not renew the ids.
const LauncherButtonRow *g_ids_rows = nullptr;
int g_ids_count = -1;
char g_ids[32][24];
// Points into g_ids, so an array handed out earlier shows new texts once the cache is rebuilt for
// another profile.
const char *g_id_ptrs[32];

// The adapter and binding file of a model, player checks aside.
struct Use {
    // Null when the model has no keyboard profiles, for example with bindings kept in the settings
    // record.
    const KbProfileAdapter *adapter = nullptr;
    const char *file = nullptr;
};

// Runs again for each operation, so a changed profile or binding path takes effect at once.
Use use_of(const LauncherModel *m) {
    Use u;
    u.adapter = kb_adapter(m, &u.file);
    return u;
}

// The limit is the smaller of the adapter's player count and 8. Without an adapter no player is
// supported.
bool supported(const Use &u, int player) {
    if (!u.adapter) return false;
    const int last = u.adapter->players < 8 ? u.adapter->players : 8;
    return player >= 1 && player <= last;
}

// Gives an empty string, not null, when there is no adapter or its folder cannot be worked out.
// The text lives in the shared buffer.
const char *dir_of(const KbProfileAdapter *a) {
    if (!a || !qui_kbp_dir(a, g_dir, sizeof g_dir)) g_dir[0] = '\0';
    return g_dir;
}

}  // namespace

// Builds file-friendly ids from the button labels. All 32 entries are filled whatever the button
// count, so none of the pointers is null.
const char *const *kb_label_ids(const LauncherSystemProfile *profile) {
    if (profile && g_ids_profile == profile && g_ids_rows == profile->buttons && g_ids_count == profile->button_count)
        return g_id_ptrs;
    g_ids_profile = profile;
    g_ids_rows = profile ? profile->buttons : nullptr;
    g_ids_count = profile ? profile->button_count : -1;
    for (int i = 0; i < 32; ++i) {
        const char *name = profile && i < profile->button_count && profile->buttons ? profile->buttons[i].label : nullptr;
        if (name && name[0]) {
            int n = 0;
            // Stops after 23 characters to leave room for the terminator. Letters are lowered and
            // other signs become underscores: "L Trigger" gives "l_trigger".
            for (; name[n] && n < 23; ++n) {
                // std::isalnum is undefined for negative values, which a plain char can hold for
                // bytes above 127.
                const unsigned char c = (unsigned char)name[n];
                g_ids[i][n] = std::isalnum(c) ? char(std::tolower(c)) : '_';
            }
            g_ids[i][n] = '\0';
        } else {
            // A missing or empty label gets its position as a name: index 5 gives "button5".
            std::snprintf(g_ids[i], sizeof g_ids[i], "button%d", i);
        }
        g_id_ptrs[i] = g_ids[i];
    }
    return g_id_ptrs;
}

// Picks an adapter in the order ZAD, constant, N64, generic. binding_file must not be null once
// the guard has passed, since it is written without a check.
const KbProfileAdapter *kb_adapter(const LauncherModel *m, const char **binding_file) {
    // A null result here turns off every profile operation for models whose bindings live in the
    // settings record.
    if (!m || !m->system_profile || !m->system_profile->profile_id || m->keybinds_backed) return nullptr;
    const LauncherSystemProfile *p = m->system_profile;
    const char *id = p->profile_id;
    const char *given = launcher_binds_keybinds_path();
    auto file = [&](const char *fallback) { *binding_file = (given && given[0]) ? given : fallback; };
    // Set before the first return, so ZAD, NES and generic consoles need no call of their own; the
    // others replace the fallback name.
    file("keybinds.ini");
    if (const KbProfileAdapter *zad = qui_zad_kb_adapter(id)) return zad;
    if (std::strcmp(id, "nes") == 0) return &kKbNes;
    if (std::strcmp(id, "genesis") == 0) return file("settings.ini"), &kKbGenesis;
    if (std::strcmp(id, "gb") == 0) return file("runtime_prefs.ini"), &kKbGb;
    if (std::strcmp(id, "gbc") == 0) return file("runtime_prefs.ini"), &kKbGbc;
    // Cleared first, so nothing from an earlier N64 or generic build, such as the index table,
    // carries over.
    g_built = KbProfileAdapter{};
    g_built.id = id;
    g_built.key_names = kb_label_ids(p);
    if (std::strcmp(id, "n64") == 0) {
        file("input.cfg");
        g_built.players = 4, g_built.buttons = 18, g_built.slots = 2;
        g_built.get = n64_get, g_built.default_key = n64_default, g_built.apply = n64_apply;
        return &g_built;
    }
    int cap = 12;
    const int *index = kKbIndexSnes;
    if (std::strcmp(id, "3do") == 0) cap = 11, index = k3doKbIndex;
    else if (std::strcmp(id, "gba") == 0) cap = 10, index = kGbaKbIndex;
    // Limited by both the profile's rows and the index table: a 3DO profile with 12 rows gets 11
    // buttons. A profile without rows gets no adapter.
    const int buttons = p->button_count < cap ? p->button_count : cap;
    if (buttons < 1) return nullptr;
    // The generic callbacks read this back through index_of; without it they would have no table
    // to look ids up in.
    g_built.own = index;
    g_built.players = 8, g_built.buttons = buttons, g_built.slots = 1;
    g_built.get = generic_get, g_built.default_key = generic_default, g_built.apply = generic_apply;
    return &g_built;
}

int launcher_binds_kb_profiles_supported(const LauncherModel *m, int player) { return supported(use_of(m), player); }

const char *launcher_binds_kb_profiles_dir(const LauncherModel *m) { return dir_of(use_of(m).adapter); }

// Needs no player, because the folder belongs to the adapter and is the same for all its players.
int launcher_binds_kb_profile_list(const LauncherModel *m, char (*entries)[QUI_KBP_NAME_SIZE], int capacity) {
    const Use u = use_of(m);
    if (!u.adapter || u.adapter->players <= 0) return 0;
    return qui_kbp_list(dir_of(u.adapter), entries, capacity);
}

int launcher_binds_kb_profile_in_use(const LauncherModel *m, int player, char *name, int size) {
    // Cleared before any check, so the caller has a terminated empty name even when the player is
    // not supported.
    if (name && size > 0) name[0] = '\0';
    const Use u = use_of(m);
    if (!supported(u, player)) return 0;
    return qui_kbp_in_use(u.adapter, dir_of(u.adapter), u.file, player - 1, name, size);
}

// A hash of the player's current keys, or 0 for an unsupported player; 0 alone therefore does not
// describe a layout.
uint32_t launcher_binds_kb_keys_stamp(const LauncherModel *m, int player) {
    const Use u = use_of(m);
    return supported(u, player) ? kbp_keys_hash(u.adapter, u.file, player - 1) : 0;
}

// Reads the player's keys from the binding file and leaves the model's labels alone, as no binding
// changes.
int launcher_binds_kb_profile_save_as(const LauncherModel *m, int player, const char *name, int overwrite) {
    const Use u = use_of(m);
    if (!supported(u, player)) return QUI_KBP_FAILED;
    return qui_kbp_save_as(u.adapter, dir_of(u.adapter), name, u.file, player - 1, overwrite);
}

int launcher_binds_kb_profile_load(LauncherModel *m, int player, const char *name) {
    const Use u = use_of(m);
    if (!supported(u, player)) return QUI_KBP_FAILED;
    const int result = qui_kbp_load(u.adapter, dir_of(u.adapter), name, u.file, player - 1);
    // Runs whatever the result, and for all players, because Game Boy and N64 keep one keyboard
    // set for everyone.
    launcher_binds_refresh(m);
    return result;
}

// Works on the folder alone: neither the binding file nor the labels are touched.
int launcher_binds_kb_profile_rename(const LauncherModel *m, const char *old_name, const char *new_name) {
    const Use u = use_of(m);
    if (!u.adapter || u.adapter->players <= 0) return QUI_KBP_FAILED;
    return qui_kbp_rename(dir_of(u.adapter), old_name, new_name);
}

int launcher_binds_kb_profile_delete(const LauncherModel *m, const char *name) {
    const Use u = use_of(m);
    if (!u.adapter || u.adapter->players <= 0) return QUI_KBP_FAILED;
    return qui_kbp_delete(dir_of(u.adapter), name);
}

// Takes a path in place of a profile name and reports an unsupported player as 0, not
// QUI_KBP_FAILED. The labels are refreshed even if nothing was loaded.
int launcher_binds_load_keyboard_file(LauncherModel *m, int player, const char *path) {
    const Use u = use_of(m);
    if (!supported(u, player)) return 0;
    const int loaded = qui_kbp_load_file(u.adapter, u.file, player - 1, path);
    launcher_binds_refresh(m);
    return loaded;
}
