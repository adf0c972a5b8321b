// Brask, the alternate playable character: his sprite sheet cut into tile-
// pool tiles and poses, the pose of the frame and its drawing into the
// sprite buffer and the wide view, his colours; the on/off switch and mode,
// the solo switch by teleport, the full-ability hooks (shield, reflection,
// double damage, two shots), the options, save block "vl2.brask" and the
// JSON state; in co-op the drops that remember which seat made them (block
// "vl2.brask.drops"). Main thread only.
#pragma once
#include <cstddef>

#include "cyc/cyc_session.h"
#include "nes/nes_types.h"

// The supported sheet revision: its size and CRC-32.
constexpr size_t VL2_BRASK_SHEET_SIZE = 44372;
constexpr size_t VL2_BRASK_JUMP_SIZE = 515;
constexpr u32 VL2_BRASK_IDENTITY = 0x1A9C3EA5u;
constexpr int VL2_BRASK_POSES = 33;
constexpr int VL2_BRASK_TILE_BASE = 40;
constexpr int VL2_BRASK_MAX_TILES = 2008;
constexpr int VL2_BRASK_BLOCK_SIZE = 56;
constexpr int VL2_BRASK_DROPS_SIZE = 53;

// The built-in sheet and jump pose (embedded at build time).
const u8 *vl2_brask_builtin_sheet(size_t *size);
const u8 *vl2_brask_builtin_jump(size_t *size);

// ---- Sheet, poses and drawing -------------------------------------------------

// Loads the sheet at path (empty or null: the built-in one) with the built-
// in jump pose; false with the reason in error (the sheet then stays as it
// was for the failures before decoding, unloaded after them).
bool vl2_brask_load(const char *path, char *error, size_t size);
// The same from bytes, against the given identity (tests reach every check).
bool vl2_brask_load_images(const u8 *sheet, size_t sheet_size, const u8 *jump, size_t jump_size, u32 identity,
                           char *error, size_t size);
bool vl2_brask_loaded();
// SHA-256(SHA-256(sheet) || SHA-256(jump)); false when nothing is loaded.
bool vl2_brask_source_hash(u8 out[32]);

struct vl2_brask_entry {
    i16 dx, dy;
    u16 tile;  // pool id, 40 + tile index
    u8 sub;    // sprite sub-palette 0-1
};
struct vl2_brask_pose_info {
    int count, width, height;
    const vl2_brask_entry *entries;
};
// Pose 0-32, or -1 for the head; count 0 for other numbers.
vl2_brask_pose_info vl2_brask_pose_at(int pose);
int vl2_brask_color_count();
u32 vl2_brask_sheet_color(int index);  // 0xFFRRGGBB, 0 beyond the count
int vl2_brask_tile_count();

// The pose of the current frame from the player's state, -1 for nothing.
int vl2_brask_body_pose();
// Draws the player as the character; true when it did (the game's own
// drawing of the player is then skipped).
bool vl2_brask_draw();
// Adds the object's sprites to the wide view at base x; true when it did.
int vl2_brask_extra(int slot, int x);
// Draws a pose's entries (-1: the head) at the slot's object into the
// sprite buffer (used by the character and the drops); false when the
// buffer filled up (carry set).
bool vl2_brask_draw_pose(int pose, int slot, bool player, int pickup_bits);

// Grey: R = G = B in 33-239; red: R > 64 and G + B < R.
bool vl2_brask_is_grey(u32 argb);
bool vl2_brask_is_red(u32 argb);
u32 vl2_brask_color(int sub, int colour);
u32 vl2_brask_color_for(int sub, int colour, int weapon, int charge);
u32 vl2_brask_color_values(int sub, int colour, int weapon, int charge, const u32 weapon_colors[3]);
u32 vl2_brask_head_color(int sub, int colour, int weapon, int charge, const u32 weapon_colors[3]);
u32 vl2_brask_effect_color(int sub, int entry);
void vl2_brask_life_icon(u32 *pixels, int width, int height, int x, int y, u32 background);
int vl2_brask_tile_pixel(int id, int row, int bit);
int vl2_brask_death_particle(int slot);

// ---- Switch, abilities, hooks -----------------------------------------------

#pragma pack(push, 1)
struct vl2_brask_record {
    char magic[4];  // "PM07"
    u8 on;
    u8 mode[4];  // mode, damage factor, knock-back factor, shot limit
    u8 reserved0;
    u8 selected;
    u8 teleport;
    u8 saved_4b;
    u8 reserved1;
    u8 reflect[4];  // 2 x seat + (slot - 8)
    u8 reserved2[6];
    u64 blocks, hits, shot_limit, reflected;
};
#pragma pack(pop)
static_assert(sizeof(vl2_brask_record) == VL2_BRASK_BLOCK_SIZE);

const cyc_host_extras_table *vl2_brask_extras();
bool vl2_brask_register();
// Nothing while the netplay profile is sealed.
void vl2_brask_set(bool on, bool full);
void vl2_brask_start_as(int brask);
// A load failed after the old sheet was cleared: the character goes off.
void vl2_brask_sheet_lost();
void vl2_brask_settings(u8 out[5]);
int vl2_brask_available();
int vl2_brask_enabled();
int vl2_brask_composing();
int vl2_brask_teleporting();
int vl2_brask_shot_available();
int vl2_brask_muzzle_y(int offset);
int vl2_brask_dispatch();
size_t vl2_brask_json(char *buffer, size_t size);
// The shield site follows the character or co-op (co-op's contact passes
// through it); the backports hub's hook refresh calls this.
void vl2_brask_refresh_shield();

vl2_brask_record &vl2_brask_state();
// Last hit {boss, Y, damage, scaled, before, after}; last knock-back.
const u32 *vl2_brask_last_hit();
const u32 *vl2_brask_last_recoil();
int vl2_brask_shield_up();

// Site callbacks (tests call them as the engine does).
int vl2_brask_damage_hook(u16 pc);
int vl2_brask_recoil_hook(u16 pc);
int vl2_brask_shot_hook(u16 pc);
int vl2_brask_muzzle_hook(u16 pc);
int vl2_brask_shield_hook(u16 pc);
int vl2_brask_reflected_damage(u16 pc);

int vl2_brask_record_get(void *buffer, int capacity);
int vl2_brask_record_valid(const void *data, unsigned size);
int vl2_brask_record_set(const void *data, unsigned size);

// ---- Co-op drops ---------------------------------------------------------------

struct vl2_brask_drops {
    char magic[4];  // "PD01"
    u8 stage;       // 255: none
    u8 rec[16][3];  // kind, seat, made by Brask
};
static_assert(sizeof(vl2_brask_drops) == VL2_BRASK_DROPS_SIZE);

vl2_brask_drops &vl2_brask_drop_table();
void vl2_brask_drops_clear();
void vl2_brask_drops_frame_end();
int vl2_brask_drop_created(u16 pc);
int vl2_brask_object_created(u16 pc);
int vl2_brask_pickup_flags(int slot);
void vl2_brask_forget_drop(int slot);
bool vl2_brask_item_draw();
// The pickup marks of Brask's head in slot 16-31 (64, or 96 for seat two's
// drop), 0 when the slot shows no head.
int vl2_brask_head_marks(int slot);
u32 vl2_brask_pickup_color(int index, int own, int brask, const u32 defaults[3]);
// Writes the live drops as "[slot,kind,seat,character]" separated by ",".
size_t vl2_brask_drops_json(char *buffer, size_t size);
int vl2_brask_drops_get(void *buffer, int capacity);
int vl2_brask_drops_valid(const void *data, unsigned size);
int vl2_brask_drops_set(const void *data, unsigned size);
