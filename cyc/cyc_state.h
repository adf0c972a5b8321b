// Save states: the whole machine as one "VOVODAZE" image of tagged sections,
// with the host's section and the mods' save blocks; the lighter in-memory
// machine snapshot of isolated calls; the registry of mod save blocks.
#pragma once
#include <cstddef>

#include "nes/nes_types.h"

// The host's own section ("HOST"): save answers the size (called first with
// no buffer); load judges the payload (apply false) or takes it.
struct cyc_state_host {
    size_t (*save)(void *buffer, size_t capacity);
    bool (*load)(const void *data, size_t length, bool apply);
};

constexpr u32 CYC_STATE_HEADER_SIZE = 32;
constexpr u32 CYC_STATE_MOD_ID_SIZE = 64;
constexpr u32 CYC_STATE_MOD_BLOCK_MAX = 1048576;
constexpr size_t CYC_STATE_ERROR_SIZE = 256;

// Functions that take (error, size) write one sentence there on failure.
// A saved image is a block from malloc that the caller frees.
bool cyc_state_save(void **image, size_t *length, char *error, size_t size);
bool cyc_state_load(const void *image, size_t length, char *error, size_t size);
// Saves the state into path atomically (through links, the file's mode
// kept); false with the sentence in error when it was not written.
bool cyc_state_save_file(const char *path, char *error, size_t size);
bool cyc_state_load_file(const char *path, char *error, size_t size);
void cyc_state_set_host(const cyc_state_host *host);
// The machine's 256 x 240 picture a state image holds, through the current
// palette into `argb` (256 * 240 pixels, 0xAARRGGBB). False, with `argb`
// untouched, when the image is not a state or holds no whole picture.
// Allocates nothing.
bool cyc_state_picture(const void *image, size_t length, u32 *argb);

// Successful loads so far (replay capture watches it).
extern u32 cyc_state_load_count;

// FNV-1a over the record sizes the image layout depends on.
u32 cyc_state_layout_signature();

// In-memory machine snapshot: no picture, trace, host or mod state.
struct cyc_snapshot;
cyc_snapshot *cyc_snapshot_new();
void cyc_snapshot_free(cyc_snapshot *snapshot);
void cyc_snapshot_take(cyc_snapshot *snapshot);
// Copies of the cartridge only what a short subroutine can change on the
// common boards (the used part of the work RAM).
void cyc_snapshot_take_isolated(cyc_snapshot *snapshot);
void cyc_snapshot_restore(const cyc_snapshot *snapshot);
u8 *cyc_snapshot_cpu_ram(cyc_snapshot *snapshot);
u8 *cyc_snapshot_cart_ram(cyc_snapshot *snapshot, size_t *length);
// The CHR-RAM size the snapshot was made for.
u32 cyc_snapshot_chr_ram_size(const cyc_snapshot *snapshot);

extern "C" {
typedef int (*nes_mod_savestate_get_fn)(void *buffer, int capacity);
typedef int (*nes_mod_savestate_set_fn)(const void *data, unsigned length);
typedef int (*nes_mod_savestate_validate_fn)(const void *data, unsigned length);

struct nes_mod_savestate_entry {
    char id[64];
    nes_mod_savestate_get_fn get;
    nes_mod_savestate_set_fn set;
    nes_mod_savestate_validate_fn validator;
    i32 presentation;
};

int nes_mod_register_savestate_hook(const char *id, nes_mod_savestate_get_fn get, nes_mod_savestate_set_fn set);
int nes_mod_register_presentation_savestate_hook(const char *id, nes_mod_savestate_get_fn get,
                                                 nes_mod_savestate_set_fn set);
int nes_mod_register_savestate_validator(const char *id, nes_mod_savestate_validate_fn validator);
int nes_mod_savestate_hook_count(void);
const char *nes_mod_savestate_hook_id_at(int index);
nes_mod_savestate_get_fn nes_mod_savestate_hook_get_at(int index);
nes_mod_savestate_validate_fn nes_mod_savestate_hook_validate_at(int index);
int nes_mod_savestate_hook_presentation_at(int index);
nes_mod_savestate_set_fn nes_mod_savestate_hook_find_set(const char *id);
}

constexpr int NES_MOD_SAVESTATE_MAX = 32;
