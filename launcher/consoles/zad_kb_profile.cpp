// The "zad" and "ps2" keyboard-profile adapters: each callback drops the
// adapter and passes the rest to the ZAD keyboard table.
#include "launcher/consoles/zad_kb_profile.h"

#include <cstring>

#include "launcher/consoles/zad_binds.h"
#include "launcher/core/launcher_profiles.h"

// Lets the generic keyboard-profile code work on the ZAD keyboard table through two constant
// records of callbacks. A caller gets a record from qui_zad_kb_adapter and calls through it; the
// data argument travels on as the path of the layout file, the path argument as the profile file.
// Both records use the same callbacks and the same ids, so they act on one process-wide table. An
// id's position in this array is the input number used by the table.
extern "C" const char *const kZadKbpIds[24] = {
    "up", "down", "left", "right", "triangle", "circle", "cross",  "square", "l1",      "l2",      "r1",      "r2",
    "l3", "r3",   "start", "select", "ls_up",  "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};

namespace {

int32_t zad_get(const KbProfileAdapter *, const char *data, int player, int button, int slot) {
    return qui_zad_binds_get_slot(data, player, button, slot);
}
// Takes no layout path, because the defaults do not depend on what the file holds.
int32_t zad_default(const KbProfileAdapter *, int player, int button, int slot) {
    return qui_zad_binds_default_key(player, button, slot);
}
// Per input: the alternate cleared, then the primary, then the alternate, so
// a key moving between the two slots is never cleared by its old place.
void zad_apply(const KbProfileAdapter *, const char *data, int player, const int32_t *keys) {
    // The keys array holds 48 codes, primary and alternate side by side: input 4 ("triangle")
    // takes keys[8] and keys[9]. A code of 0 leaves that slot empty.
    for (int i = 0; i < 24; ++i) {
        qui_zad_binds_set_slot(data, player, i, 1, 0);
        qui_zad_binds_set_slot(data, player, i, 0, keys[2 * i]);
        qui_zad_binds_set_slot(data, player, i, 1, keys[2 * i + 1]);
    }
}
void zad_reset(const KbProfileAdapter *, const char *data, int player) { qui_zad_binds_reset(data, player); }
int zad_save_file(const KbProfileAdapter *, const char *data, int player, const char *path) {
    return qui_zad_binds_save_profile(data, player, path);
}
int zad_load_file(const KbProfileAdapter *, const char *data, int player, const char *path) {
    return qui_zad_binds_load_profile(data, player, path);
}
int zad_matches_file(const KbProfileAdapter *, const char *data, int player, const char *path) {
    return qui_zad_binds_matches_profile(data, player, path);
}
int zad_is_default(const KbProfileAdapter *, const char *data, int player) {
    return qui_zad_binds_is_default(data, player);
}

// The 5, 24 and 2 are the players, inputs and key slots of the table; raising one here alone would
// send it arguments that are out of its range.
const KbProfileAdapter kZadAdapter = {"zad",     "RODARIR_KEYBOARD_PROFILES_DIR", "rodarir/keyboard-profiles",
                                      nullptr,   5,
                                      24,        2,
                                      kZadKbpIds, zad_get,
                                      zad_default, zad_apply,
                                      zad_reset, zad_save_file,
                                      zad_load_file, zad_matches_file,
                                      zad_is_default};
// Differs from kZadAdapter only in its id and in the two null strings that follow it.
const KbProfileAdapter kPs2Adapter = {"ps2",      nullptr,       nullptr,       nullptr,          5,
                                      24,         2,             kZadKbpIds,    zad_get,          zad_default,
                                      zad_apply,  zad_reset,     zad_save_file, zad_load_file,    zad_matches_file,
                                      zad_is_default};

}  // namespace

const KbProfileAdapter *qui_zad_kb_adapter(const char *id) {
    if (!id) return nullptr;
    // The PS1 test takes a whole profile, so an otherwise zeroed one carries the id. It only
    // borrows the pointer for the duration of the call.
    LauncherSystemProfile asked{};
    asked.profile_id = id;
    if (launcher_profile_is_ps1(&asked)) return &kZadAdapter;
    return std::strcmp(id, "ps2") == 0 ? &kPs2Adapter : nullptr;
}
