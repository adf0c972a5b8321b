// The SNES pad layout in input.ini: its console description, the entry
// points that call the mapping store (pad_binds.h) with it, the old layout
// tokens and the controls screen's order. The entry points pass their
// arguments unchanged; results and failures are the store's.
#pragma once

#include "launcher/consoles/pad_binds.h"

extern "C" {

extern const qui_pad_binds_spec kSnesPadSpec;

void qui_snes_pad_binds_init(const char *path);
void qui_snes_pad_binds_label(const char *path, const char *guid, int index, char *dst, int size);
void qui_snes_pad_binds_set(const char *path, const char *guid, int index, int kind, int code, int direction);
void qui_snes_pad_binds_reset(const char *path, const char *guid);
void qui_snes_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);
void qui_snes_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);
void qui_snes_pad_binds_rename(const char *path, const char *guid, const char *name);
void qui_snes_pad_binds_delete(const char *path, const char *guid);
int qui_snes_pad_binds_known_count(const char *path);
int qui_snes_pad_binds_known_at(const char *path, int n, char *guid_out, int guid_size, char *name_out, int name_size);
void qui_snes_pad_binds_name(const char *path, const char *guid, char *dst, int size);
int qui_snes_pad_binds_name_is_custom(const char *path, const char *guid);
int qui_snes_pad_binds_deadzone(const char *path, const char *guid);

// The SDL source name of an old layout token (lower-cased first), or null for
// a null, empty, unknown or longer than 23 characters token.
const char *qui_snes_pad_binds_legacy_token(const char *token);
// The store's input index of screen position 0..11, -1 for any other.
int qui_snes_pad_binds_index_from_ui(int position);

}  // extern "C"
