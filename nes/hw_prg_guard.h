// Program-ROM guard: a reference copy of the PRG as loaded and a generation
// counter that advances whenever a mod may have patched the live image.
#pragma once
#include "nes/nes_types.h"

extern u8 hw_prg_modified;
extern u64 hw_prg_guard_epoch;
// Whether the cached program-ROM hash (cyc_prg_hash) belongs to the image now
// loaded: set by the hash, cleared by every load.
extern u8 hw_prg_hash_valid;

void hw_prg_guard_write(bool untracked);
void hw_prg_guard_load();
// Called by the loader: replaces the reference copy, clears the flags (the
// cached hash's included) and advances the generation.
void hw_prg_guard_reset(const u8 *prg, u64 len);
const u8 *hw_prg_guard_reference(u64 *len);
// Whether every change to the loaded image since the last reset or load went
// through hw_prg_guard_write(false), at loaded_prg/loaded_len: false once a
// writable pointer was handed out (writes may come at any time) or when prg
// is not the image the loader installed. Lets callers cache a checksum per
// hw_prg_guard_epoch.
bool hw_prg_guard_tracked(const u8 *prg, u64 len);
u8 *hw_prg_guard_image(u64 *len);
