// The keyboard-profile operations of the binding model: the adapter of the
// current console (NES, Genesis, Game Boy, Game Boy Color, N64, the ZAD
// family and the generic consoles) and the profile store's operations on it,
// with the binding labels refreshed after every load. A game that keeps its
// bindings in the settings record (keybinds_backed, as this game does) has no
// adapter: every operation answers "not supported" and changes nothing.
//
// Players are 1-based here and handed to the store 0-based. "Unsupported"
// means no adapter or a player outside 1..min(adapter players, 8). The N64
// and generic adapters and their key-name caches are module storage, rebuilt
// on every call. Main thread only.
#pragma once

#include <cstdint>

#include "launcher/core/kb_profiles.h"
#include "launcher/core/launcher_model.h"

// The console's adapter, or null (no model, no profile or id, keybinds_backed
// set, a generic profile without buttons). *binding_file is set to the file
// the adapter's callbacks receive whenever an adapter is returned.
const KbProfileAdapter *kb_adapter(const LauncherModel *m, const char **binding_file);
// The key-name ids of the profile's buttons: button i's name with every
// letter and digit lowercased and every other character "_", cut to 23
// characters; "button<i>" past the profile's buttons or for an empty name.
// Returns 32 ids (cached until the profile changes).
const char *const *kb_label_ids(const LauncherSystemProfile *profile);

// 1 when the player can use profiles, else 0.
int launcher_binds_kb_profiles_supported(const LauncherModel *m, int player);
// The profile folder (module buffer); empty without an adapter or folder.
const char *launcher_binds_kb_profiles_dir(const LauncherModel *m);
// qui_kbp_list of the folder; 0 without an adapter or with 0 players.
int launcher_binds_kb_profile_list(const LauncherModel *m, char (*entries)[QUI_KBP_NAME_SIZE], int capacity);
// 1 and the name of the profile the player's keys equal; 0 and an empty
// name otherwise or when unsupported.
int launcher_binds_kb_profile_in_use(const LauncherModel *m, int player, char *name, int size);
// FNV-1a of the player's current keys (changes whenever a key changes); 0
// when unsupported.
uint32_t launcher_binds_kb_keys_stamp(const LauncherModel *m, int player);
// The store's result codes; 6 when unsupported.
int launcher_binds_kb_profile_save_as(const LauncherModel *m, int player, const char *name, int overwrite);
// Loads the profile for the player, then refreshes all eight players'
// labels. Result code; 6 when unsupported.
int launcher_binds_kb_profile_load(LauncherModel *m, int player, const char *name);
// Result codes; 6 without an adapter or with 0 players.
int launcher_binds_kb_profile_rename(const LauncherModel *m, const char *old_name, const char *new_name);
int launcher_binds_kb_profile_delete(const LauncherModel *m, const char *name);
// Installs a profile file chosen anywhere, then refreshes all labels; 1 when
// applied, 0 otherwise or when unsupported.
int launcher_binds_load_keyboard_file(LauncherModel *m, int player, const char *path);
