// The input.ini gamepad mapping store of the ZAD, SNES, N64 and GBA
// runtimes: a global layout and up to 16 per-pad layouts keyed by SDL joystick
// GUID, one store per console description (at most 4), loaded on first use and
// written whole on every change. Lines outside "[mapping]",
// "[mapping.<guid>]" and "[gamepads]" belong to the runtime and are kept. A
// file that exists but cannot be read is never written; the change then stays
// in memory.
#pragma once

extern "C" {

// A console's description, read-only. Only the first 24 inputs are used.
struct qui_pad_binds_spec {
    const char *const *input_names;  // lower case; the file's keys
    const char *const *defaults;     // SDL source names; null or "" unbound
    int input_count;
    int cardinal_count;    // length of the direction run the healing checks
    int default_deadzone;  // percent
    int key_width;         // <= 0: longest input name, at least 11
    const char *seed;      // top of a file without other content; may be null
    const char *const *legacy_probe;  // null-terminated prefixes; may be null
    int first_cardinal;    // negative counts as 0
};

#define QUI_PAD_MAX_STORES 4

// Changing operations: each loads the store when needed, changes it and
// writes the file. A null path means "input.ini". Nothing changes for a
// description without a store (a fifth), an empty GUID where one is needed, an
// invalid index or a pad that does not fit the 16 map slots.
void qui_pad_binds_init(const qui_pad_binds_spec *spec, const char *path);
// Records an attached pad: a name other than "" or "Gamepad" becomes its
// display name unless the user named it; a deadzone >= 0 is stored (at most
// 100), a negative one leaves it.
void qui_pad_binds_remember(const qui_pad_binds_spec *spec, const char *path, const char *guid, const char *name,
                            int deadzone);
// Name (when non-empty), user-named flag and deadzone (negative: the description's
// default; clamped to 0..100) of a pad.
void qui_pad_binds_save_profile(const qui_pad_binds_spec *spec, const char *path, const char *guid,
                                const char *name, int custom, int deadzone);
void qui_pad_binds_rename(const qui_pad_binds_spec *spec, const char *path, const char *guid, const char *name);
// Forgets the pad; an unknown GUID writes nothing.
void qui_pad_binds_delete(const qui_pad_binds_spec *spec, const char *path, const char *guid);
// Input `index` of the pad: kind 1 SDL button `code`, kind 2 SDL axis `code`
// with "-" for a negative direction and "+" otherwise, other kinds unbound.
void qui_pad_binds_set(const qui_pad_binds_spec *spec, const char *path, const char *guid, int index, int kind,
                       int code, int direction);
// Every input of the pad back to the description's defaults.
void qui_pad_binds_reset(const qui_pad_binds_spec *spec, const char *path, const char *guid);

// Reading operations (each loads the store when needed).
// The pad's source of input `index` (the global one for an empty or unknown
// GUID), "(unbound)" when empty, invalid or without a store; cut to size - 1.
void qui_pad_binds_label(const qui_pad_binds_spec *spec, const char *path, const char *guid, int index, char *dst,
                         int size);
// Number of known pads (0 without a store).
int qui_pad_binds_known_count(const qui_pad_binds_spec *spec, const char *path);
// The n-th known pad's GUID and shown name ("Controller …<last 8 of GUID>"
// when it has none); 1 when it exists, else 0.
int qui_pad_binds_known_at(const qui_pad_binds_spec *spec, const char *path, int n, char *guid_out, int guid_size,
                           char *name_out, int name_size);
// The pad's display name, "" when unknown.
void qui_pad_binds_name(const qui_pad_binds_spec *spec, const char *path, const char *guid, char *dst, int size);
// 1 when the user named the pad, else 0.
int qui_pad_binds_name_is_custom(const qui_pad_binds_spec *spec, const char *path, const char *guid);
// The pad's deadzone (0..100), the description's default for an empty or unknown GUID.
int qui_pad_binds_deadzone(const qui_pad_binds_spec *spec, const char *path, const char *guid);

// The folder of base (through its last "/" or "\") followed by name, cut to
// size - 1; the name alone for a null base or one without a separator; "" for
// a null or empty name; nothing for a null dst or size <= 0.
void qui_pad_binds_sibling_path(const char *base, const char *name, char *dst, int size);

}  // extern "C"
