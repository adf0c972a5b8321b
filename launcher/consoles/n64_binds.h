// The N64 runners' input.cfg: keyboard (device 0) and one pad layout shared
// by all gamepads (device 1), 18 inputs, two slots each, every binding a kind
// (0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn, 6 joyaxis+,
// 7 joyaxis-) and a code; (0, -1) is unbound. One process-wide table loaded
// on first use and written whole on every change; a null or empty path means
// "input.cfg". A file that exists but cannot be read is never written over.
// Devices 0..1, inputs 0..17, slots 0..1; others change nothing.
#pragma once

#include <cstdint>

extern "C" {

// Reads the file (always): defaults first, then its lines.
void qui_n64_binds_init(const char *path);
// The binding, (0, -1) for invalid arguments; either output may be null.
void qui_n64_binds_get(const char *path, int device, int input, int slot, int32_t *kind_out, int32_t *code_out);
// Stores the pair as given and writes the file.
void qui_n64_binds_set(const char *path, int device, int input, int slot, int32_t kind, int32_t code);
// The default pair, (0, -1) for invalid arguments.
void qui_n64_binds_default(int device, int input, int slot, int32_t *kind_out, int32_t *code_out);
// Every binding of the device back to its default; writes the file.
void qui_n64_binds_reset_device(const char *path, int device);
// The text shown for a binding, cut to size - 1 ("—" for none or an unknown
// kind); nothing for a null buffer or size <= 0.
void qui_n64_binds_label(int32_t kind, int32_t code, char *buf, int size);

}  // extern "C"
