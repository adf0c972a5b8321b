// The N64 pad layout in input.ini beside the N64 input.cfg: its console
// description, the path rule and the entry points that call the mapping store
// (pad_binds.h) with it. The entry points pass their arguments unchanged;
// results and failures are the store's.
#pragma once

#include "launcher/consoles/pad_binds.h"

extern "C" {

extern const qui_pad_binds_spec kN64PadSpec;

// The "input.ini" beside the N64 file cfg_path (qui_pad_binds_sibling_path).
void qui_n64_pad_binds_path(const char *cfg_path, char *dst, int size);
void qui_n64_pad_binds_init(const char *path);
void qui_n64_pad_binds_source(const char *path, const char *guid, int index, char *dst, int size);
void qui_n64_pad_binds_set(const char *path, const char *guid, int index, int kind, int code, int direction);
void qui_n64_pad_binds_reset(const char *path, const char *guid);
void qui_n64_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);
void qui_n64_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);
void qui_n64_pad_binds_rename(const char *path, const char *guid, const char *name);
void qui_n64_pad_binds_delete(const char *path, const char *guid);
int qui_n64_pad_binds_known_count(const char *path);
int qui_n64_pad_binds_known_at(const char *path, int n, char *guid_out, int guid_size, char *name_out, int name_size);
void qui_n64_pad_binds_name(const char *path, const char *guid, char *dst, int size);
int qui_n64_pad_binds_name_is_custom(const char *path, const char *guid);
int qui_n64_pad_binds_deadzone(const char *path, const char *guid);

}  // extern "C"
