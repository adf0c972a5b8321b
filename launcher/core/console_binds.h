// The binding stores of the family's other consoles as the binding model
// calls them: the ZAD (PS1/PS2) keyboard and pad stores, the N64 bindings and
// pad store, the Genesis and Game Boy bindings, and the table-driven pad store
// of the GBA. Each function taking a path loads its store from that path
// when not yet loaded and writes every change to the file at once. Key codes
// are SDL scancodes (0 unbound, 513..517 mouse buttons 1..5); pad sources are
// a kind (0 none, 1 button, 2 axis), an SDL index and a direction; the N64
// store keeps kinds of its own (0 none, 1 key, 2 pad button, 3 axis +,
// 4 axis -). Out-of-range players, inputs and slots read 0 and change nothing.
#pragma once

#include <cstdint>

struct QuiPadSpec;
// The GBA pad store: up, down, left, right, a, b, l, r, start, select and
// the same ten with "_alt" (20 inputs).
extern const QuiPadSpec kQuiGbaPadSpec;

// The folder of base (through its last "/" or "\") followed by name, cut to
// size - 1; just the name without a base or separator; nothing for an empty
// name or no buffer.
void qui_pad_binds_sibling_path(const char *base, const char *name, char *out, int size);

void qui_zad_binds_init(const char *path);
int32_t qui_zad_binds_get_slot(const char *path, int player, int input, int slot);
void qui_zad_binds_set_slot(const char *path, int player, int input, int slot, int32_t code);
void qui_zad_binds_save(const char *path);
void qui_zad_binds_reset(const char *path, int player);
void qui_zad_pad_binds_init(const char *path);
void qui_zad_pad_binds_label(const char *path, const char *guid, int input, char *out, int size);
void qui_zad_pad_binds_set(const char *path, const char *guid, int input, int kind, int index, int direction);
void qui_zad_pad_binds_reset(const char *path, const char *guid);
void qui_zad_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);

void qui_pad_binds_label(const QuiPadSpec *spec, const char *path, const char *guid, int input, char *out, int size);
void qui_pad_binds_set(const QuiPadSpec *spec, const char *path, const char *guid, int input, int kind, int index,
                       int direction);
void qui_pad_binds_remember(const QuiPadSpec *spec, const char *path, const char *guid, const char *name,
                            int deadzone);
void qui_pad_binds_reset(const QuiPadSpec *spec, const char *path, const char *guid);

void qui_n64_binds_init(const char *path);
void qui_n64_binds_get(const char *path, int device, int input, int slot, int32_t *kind, int32_t *code);
void qui_n64_binds_set(const char *path, int device, int input, int slot, int32_t kind, int32_t code);
void qui_n64_binds_reset_device(const char *path, int device);
void qui_n64_binds_label(int32_t kind, int32_t code, char *out, int size);
void qui_n64_pad_binds_path(const char *n64_path, char *out, int size);
void qui_n64_pad_binds_init(const char *path);
void qui_n64_pad_binds_source(const char *path, const char *guid, int input, char *out, int size);
void qui_n64_pad_binds_set(const char *path, const char *guid, int input, int kind, int index, int direction);
void qui_n64_pad_binds_reset(const char *path, const char *guid);
void qui_n64_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);

void qui_genesis_binds_init(const char *path);
int32_t qui_genesis_binds_get_key(const char *path, int player, int button);
void qui_genesis_binds_get_pad(const char *path, int player, int button, int *kind, int *index, int *direction);
void qui_genesis_binds_set_key(const char *path, int player, int button, int32_t code);
void qui_genesis_binds_set_pad(const char *path, int player, int button, int kind, int index, int direction);
void qui_genesis_binds_reset(const char *path, int player);

void qui_gb_binds_init(const char *path);
int32_t qui_gb_binds_get_slot(const char *path, int action, int slot);
void qui_gb_binds_set_slot(const char *path, int action, int slot, int32_t code);
void qui_gb_binds_reset(const char *path);
