// The Game Boy runtime's keyboard keys in runtime_prefs.ini: eight actions
// (up, down, left, right, a, b, start, select) with a primary (slot 0) and an
// alternate (slot 1) key each, lines "keyboard.<action>.<slot>=key:<code>" or
// "=none" anywhere in the file. One process-wide table loaded on first use;
// every key sits on at most one binding. A change rewrites only these 16
// lines and keeps every other line whole; a file that exists but cannot be
// read is never written over. Codes are SDL scancodes below 512, 0 none.
#pragma once

#include <cstdint>

extern "C" {

// Defaults, then the file (when path is given), then duplicate keys resolved;
// writes nothing.
void qui_gb_binds_init(const char *path);
// The key of action 0..7, slot 0..1; 0 otherwise.
int32_t qui_gb_binds_get_slot(const char *path, int action, int slot);
int32_t qui_gb_binds_get(const char *path, int action);
// Stores the key (0..511; others refused), first taking a non-zero key off
// every other binding; writes the file when path is given.
void qui_gb_binds_set_slot(const char *path, int action, int slot, int32_t scancode);
void qui_gb_binds_set(const char *path, int action, int32_t scancode);
// The default key; 0 for invalid arguments.
int32_t qui_gb_binds_default(int action, int slot);
// All 16 keys back to the defaults; writes the file when path is given.
void qui_gb_binds_reset(const char *path);

}  // extern "C"
