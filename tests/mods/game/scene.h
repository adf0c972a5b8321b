// The harness scene: authored test data of one stage as the game keeps it.
// A 256 KiB program ROM (so bank 14 exists) with the stage's level data in
// the game's layout, an 8 KiB CHR pattern table a person can read (each
// screen shows its number; sky, ground and bricks differ), palette RAM, and
// the live nametables for a camera filled from the builder's own placement
// of the tiles (never through the world model's decoder), with the per-line
// render inputs.
#pragma once
#include <functional>
#include <vector>

#include "nes/nes_types.h"

namespace scene {

// The harness's program ROM (its cartridge payload is that ROM followed by
// its CHR); empty: no cartridge image.
void set_payload(std::vector<u8> prg);

constexpr int PRG_SIZE = 256 * 1024;
constexpr int STAGE_SCREENS = 12;

// Block numbers (16×16) and their four tiles 4k..4k+3 (column-major).
enum Block : u8 { SKY = 0, GROUND = 1, BRICK = 2, DIGIT0 = 3 };  // digits 3-12
// Metatiles (32×32): 0 sky, 1 ground, 2 bricks, 3 bricks over sky, 4 + s the
// number of screen s over sky.
constexpr int MT_SKY = 0, MT_GROUND = 1, MT_BRICK = 2, MT_HALF = 3, MT_NUMBER = 4;

// The builder's own answer: metatile at column mx (0-7), row my (0-7) of
// screen s.
int metatile_at(int screen, int mx, int my);
// The builder's own cell: tile and palette of world x, y (pixels).
void cell_at(int world_x, int y, u8 *tile, u8 *palette);
// Attribute byte of metatile m.
u8 attribute_of(int m);

// Program ROM + 8 KiB CHR with the stage's data in bank (stage & 7);
// the section table: sections 0 (screens 0-3, joined) and 1 (4-7), then a
// vertical link to section 2 (8-11), then $FF.
std::vector<u8> build_payload(int stage);

// Installs the program ROM, CHR (RAM pattern tables: background $0000,
// sprites $1000), palette and colours in the harness machine.
void install(int stage);
// Fills the live nametables for camera x from cell_at (horizontal pair:
// even screens at $2000, odd at $2400) and sets every line's scroll, mask
// (background and sprites on, left 8 shown) and pattern tables.
void place_camera(int camera_x);

// Sprite tiles in the $1000 table: a square body (colour 1, border 3), a
// ball (colour 2), a health-bar segment (colour 3).
constexpr u8 SPR_BODY = 1, SPR_BALL = 2, SPR_BAR = 3;

// The frame's pictures from the builder's own placement: the background-
// only picture of the camera's span (sky pixels colour 0) and the native
// picture, that background with the OAM entries of RAM $0200 drawn over it
// in OAM order (at most 8 a line, behind-background honoured).
void draw_pictures(int camera_x);
// Whether the builder's background pixel at world x, row y is opaque, and
// its colour.
bool background_pixel(int world_x, int y, u32 *colour);

// One object of a game frame: slot, world x, OAM y, tile, attributes.
struct Sprite {
    int slot, world_x, y;
    u8 tile, attr;
};
// One frame as the game draws it, through the sprite collection's sites:
// the camera and section RAM, each object's part offered to the part site
// and kept in the OAM when $00 + A lies on the screen, an optional health
// bar (7 entries at x 16), the sprites-done and DMA sites; then the live
// nametables and the pictures for the camera.
// after_sprites runs right after the sprites-done site (the hub's drawing).
void game_frame(int camera_x, const std::vector<Sprite> &objects, bool bar,
                const std::function<void()> &after_sprites = {});

// Stage lists as the game keeps them in bank (stage & 7): the enemy list at
// $B600 + i (screen, $FF ends), $B700 + i (x low), $B900 + i (type); the
// item list at $BA00 + i (screen, $FF ends), $BA40 + i (x low), at most 64.
struct Entry {
    int x;    // world x
    u8 type;  // enemy type (items: the type the scripted spawn gives)
};
struct StageLists {
    std::vector<Entry> enemies, items;
};
// Writes the lists into a payload from build_payload.
void put_lists(std::vector<u8> &payload, int stage, const StageLists &lists);
// Bank 14's object routine pointers ($92F0 + type low, $9370 + type high)
// for type, to address; code (if any) is written at that address of bank 14.
void put_routine(std::vector<u8> &payload, int type, u16 address, const std::vector<u8> &code = {});
// The dormant kind's code: load a constant into $00, jump to $9652.
std::vector<u8> dormant_code(u8 constant);
// install with the lists and, for each type of dormant_types, a routine of
// the dormant kind ($A000 + 16 × type) and for each of other_types one that
// differs in its last byte; edit (if any) changes the program ROM last.
void install_stage(int stage, const StageLists &lists, const std::vector<u8> &dormant_types = {},
                   const std::vector<u8> &other_types = {},
                   const std::function<void(std::vector<u8> &)> &edit = {});

// The game's routines the spawn and draw steps reach, scripted:
// - $C000 selects program bank A for the list reads;
// - $D753 (enemy-list entry Y) and $D7CC (item-list entry Y) spawn the entry
//   into the highest free enemy slot s: type, flags $80, x, $00F0+s the
//   enemy index or $FF, $0120+s the item-list index or $FF, $0110+s the
//   item state index (Y or $FF), $06C0+s 3 hit points; they also write what no
//   copy-back takes: the columns $500-$5E0 of the slot ($A5) and $00-$0F
//   ($EE). No free slot: nothing.
// - $CDBF and $CEF9 draw the object in slot $2B & 31: two sprites from $200 + $06
//   (y 100, tiles type and type + 1, attributes 0 for $CDBF and 1 for
//   $CEF9, at screen x - 8 and x from the camera $1F/$20), $06 += 8, and
//   advance its animation bytes ($0680 + s by 1, $06A0 + s by 2).
void script_spawns();
void script_draws();
// Calls of the scripted spawns so far (enemy and item).
int spawn_calls();

}  // namespace scene
