// The stage world model: a copy of the cartridge's program ROM, a decoder of
// a stage's level data (metatiles, attributes, screens, section table), a
// shadow of the nametable columns seen earlier in the same stage, the
// questions about sections the wide picture asks, and where the native
// picture sits inside a wide view. Its saved state is the shadow, in the
// save block "vl2.world". World x: screen × 256 + pixel; screens 0-63.
#pragma once
#include <cstddef>

#include "nes/nes_types.h"

constexpr int VL2_WORLD_COLUMNS = 1280;  // shadowed tile columns: world x 0-10,239
constexpr int VL2_WORLD_ROWS = 30;
constexpr int VL2_WORLD_BLOCK_SIZE = 78088;

// Copies the cartridge payload; false (model not ready) under 128 KiB or on
// a failed copy.
int vl2_world_init();
int vl2_world_ready();
// Frees the copy: the model is not ready until the next init.
void vl2_world_release();
u64 vl2_world_generation();
void vl2_world_invalidate_presentation();
// Empties the shadow (stage -1) and advances the generation.
void vl2_world_reset();
// Copies the 32 live nametable columns covering world x .. x + 255.
void vl2_world_sync(int stage, int x);
// Decodes one 8×8 cell from program ROM; false without a copy or outside
// stage >= 0, x 0-0x3FFF, y 0-255.
bool vl2_world_tile(int stage, int x, int y, u8 *tile, u8 *palette);
bool vl2_world_tile_screen(int stage, int screen, int x, int y, u8 *tile, u8 *palette);
// The shadow's cell when it holds it for this stage, else the decoder.
bool vl2_world_shadow_tile(int stage, int x, int y, u8 *tile, u8 *palette);
// The horizontally connected run of sections around section i; the outputs
// keep first and last where the walk fails.
void vl2_world_component(int stage, int section, int first, int last, int *first_out, int *last_out);
bool vl2_world_vertical_target(int stage, int section, int direction, int screen, int first, int last,
                               int *first_out, int *last_out, int *screen_out);
bool vl2_world_vertical_arrived(int stage, int section, int direction, int screen, int first, int last,
                                int *first_out, int *last_out);
// Byte at $8000-$BFFF of the stage's bank (stage & 7), or -1.
int vl2_world_bank_byte(int stage, int address);
// Byte at $8000-$BFFF of program bank 0-15, or -1.
int vl2_world_prg_byte(int bank, int address);
// World x of a wide view's left edge; *native_x0 the native picture's
// offset inside the view, always 0 .. width - 256.
int vl2_view_left(int camera_x, int width, int extent_left, int extent_right, int *native_x0);
// Registers "vl2.world"; false when the runtime refused it.
bool vl2_world_register_state();

// The save block's functions (also for tests and the fuzz target).
int vl2_world_block_get(void *buffer, int capacity);
int vl2_world_block_valid(const void *buffer, unsigned size);
int vl2_world_block_set(const void *buffer, unsigned size);
// The shadow's stage (-1 none) and whether column c is held.
int vl2_world_shadow_stage();
bool vl2_world_shadow_seen(int column);
