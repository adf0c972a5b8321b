// The tile pool: lends free sprite tiles of CHR RAM (tiles 0-255, $0000-
// $0FFF) to the mods' own 16-byte tiles (pool ids 0-2047). Features note
// each frame which ids they drew in which OAM slot or wide-list sprite; the
// frame end places every noted id on a tile no visible game sprite uses,
// saving the game's bytes, and patches the tile numbers in. Ids below 40
// are per seat (seat 1's copies are ids 1024-1063). Main thread only.
#pragma once
#include <cstddef>

#include "nes/nes_types.h"

constexpr int VL2_TP_IDS = 2048;
constexpr int VL2_TP_MAX_USES = 192;
constexpr int VL2_TP_PLACEMENT_SIZE = 9872;
constexpr int VL2_TP_STATE_SIZE = 44688;

// Ids 0-39: defines the id and its seat-1 copy with the same pixels.
void vl2_tp_define_shared(int id, const u8 *pixels);
// Ids below 40 define the current seat's copy (and seat 1's while co-op is
// off); ids 40-2047 that id; larger ids are ignored.
void vl2_tp_define(int id, const u8 *pixels);
// The CHR tile the seat-mapped id holds now, 255 when none or id > 2047.
int vl2_tp_id(int id);
// One use of the seat-mapped id: OAM slot 0-63 or -1, wide index or -1.
void vl2_tp_note(int id, int oam_slot, int wide_index);
// 1 when the sprite pass is done and the frame end would change placements.
int vl2_tp_pending();
// The placement pass; nothing before the sprite pass is done.
void vl2_tp_frame_end();
// Gives back ids first..first+count-1 and drops their uses.
void vl2_tp_release_range(int first, int count);
// Clears placements and counters; definitions stay.
void vl2_tp_reset();
// A CHR write made on the game's behalf: co-op first, then the saved copy
// of a held tile or CHR RAM; addresses from $1000 are not written.
void vl2_tp_native_poke(int address, u8 value);
// The game's byte at a CHR address (saved copy for held tiles); 0 from
// $1000 or beyond CHR RAM.
u8 vl2_tp_native_byte(int index);
u64 vl2_tp_clashes();
int vl2_tp_held_count();
int vl2_tp_page_has_entries();
// Older state layouts: records the tile as held by the id when it shows
// the id's pixels and neither is taken.
void vl2_tp_adopt_v1(int id, int tile, const u8 *saved);
// The "tiles" JSON member; the characters written (cut at the buffer's end).
size_t vl2_tp_json(char *buffer, size_t size);
// The state (placement, pixels, defined): 44,688 bytes, -1 when the buffer
// is smaller.
int vl2_tp_state_get(void *buffer, int capacity);
// 1 when the block passes every load rule and was taken, else 0 (nothing
// changed).
int vl2_tp_state_set(const void *data, size_t length);
