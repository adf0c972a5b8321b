// Fuzz target for the game mods' save blocks: their validators and loads.
// Byte 0 picks the block (modulo the number of cases below), byte 1 sets the
// live settings the validators compare with (bit 0 on: co-op, weapon
// cycling or the character; bit 1 co-op wait-both or the character's full
// abilities; bit 2 separate flasks; bit 3 split view; bit 4 roster); the
// rest is the block. In every case a block the validator refuses must leave
// the record unchanged, and one it takes must read back byte for byte
// (except where noted at the case). "vl2.backports" takes the live slide
// and charge flags from settings bits 0 and 1. The wide game logic's blocks are each
// followed by a spawn pass, a next-enemy step, a frame begin and the JSON
// fragments (cut and whole).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_menu.h"
#include "mods/game/vl2_coop_overflow.h"
#include "mods/game/vl2_coop_spawn.h"
#include "mods/game/vl2_coop_view.h"
#include "mods/game/vl2_coop_weapons.h"
#include "mods/game/vl2_game.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"

namespace {

using get_fn = int (*)(void *, int);
using check_fn = int (*)(const void *, unsigned);

enum Block {
    coop, world, frame, tile_pool, weapons, coop_weapons, coop_menu, coop_view, coop_palette, brask, brask_drops,
    wide_game, coop_spawn, coop_overflow, backports, block_count
};

// "vl2.coop": taken only when the validator agrees.
void coop_case(const uint8_t *block, unsigned length) {
    std::vector<uint8_t> before(VL2_COOP_BLOCK_SIZE);
    std::memcpy(before.data(), &vl2_coop_record(), before.size());
    const bool valid = vl2_coop_valid(block, length);
    const bool taken = vl2_coop_set(block, length);
    if (valid != taken) std::abort();
    if (!taken && std::memcmp(before.data(), &vl2_coop_record(), before.size()) != 0) std::abort();
    if (taken && length == VL2_COOP_BLOCK_SIZE) {
        std::vector<uint8_t> out(VL2_COOP_BLOCK_SIZE);
        if (vl2_coop_get(out.data(), static_cast<int>(out.size())) != VL2_COOP_BLOCK_SIZE) std::abort();
        if (std::memcmp(out.data(), block, out.size()) != 0) std::abort();
    }
}

// "vl2.world", with co-op on.
void world_case(const uint8_t *block, unsigned length) {
    std::vector<uint8_t> before(VL2_WORLD_BLOCK_SIZE), out(VL2_WORLD_BLOCK_SIZE);
    vl2_coop_configure(true, false, false, 0, false, true);
    if (vl2_world_block_get(before.data(), VL2_WORLD_BLOCK_SIZE) != VL2_WORLD_BLOCK_SIZE) std::abort();
    const bool valid = vl2_world_block_valid(block, length);
    if (valid != (vl2_world_block_set(block, length) != 0)) std::abort();
    vl2_world_block_get(out.data(), VL2_WORLD_BLOCK_SIZE);
    if (std::memcmp(out.data(), valid ? block : before.data(), out.size()) != 0) std::abort();
}

// "vl2.widescreen.frame": its load always succeeds and reads back whole.
void frame_case(const uint8_t *block, unsigned length) {
    const bool valid = vl2_sprites_block_valid(block, length);
    if (!vl2_sprites_block_set(block, length)) std::abort();
    std::vector<uint8_t> out(VL2_WS_FRAME_BLOCK);
    if (vl2_sprites_block_get(out.data(), VL2_WS_FRAME_BLOCK) != VL2_WS_FRAME_BLOCK) std::abort();
    if (valid && std::memcmp(out.data() + 5968, "40GP", 4) != 0) std::abort();
}

// The tile pool's state: one taken stays loadable after a frame end.
void tile_pool_case(const uint8_t *block, unsigned length) {
    std::vector<uint8_t> before(VL2_TP_STATE_SIZE), out(VL2_TP_STATE_SIZE);
    vl2_tp_state_get(before.data(), VL2_TP_STATE_SIZE);
    const bool taken = vl2_tp_state_set(block, length) != 0;
    vl2_tp_state_get(out.data(), VL2_TP_STATE_SIZE);
    if (std::memcmp(out.data(), taken ? block : before.data(), out.size()) != 0) std::abort();
    if (!taken) return;
    vl2_bp_set_pass_done(1);
    vl2_tp_frame_end();
    vl2_bp_set_pass_done(0);
    vl2_tp_state_get(out.data(), VL2_TP_STATE_SIZE);
    if (!vl2_tp_state_set(out.data(), out.size())) std::abort();
}

// "vl2.weapons", cycling switched by settings bit 0; a refused block leaves
// both seat records (past their first five bytes) unchanged.
void weapons_case(uint8_t settings, const uint8_t *block, unsigned length) {
    vl2_weapons_set(settings & 1);
    uint8_t before[VL2_WEAPONS_BLOCK_SIZE], out[VL2_WEAPONS_BLOCK_SIZE];
    std::memcpy(before, &vl2_weapons_record(0), 16);
    std::memcpy(before + 16, &vl2_weapons_record(1), 16);
    const bool valid = vl2_weapons_valid(block, length) != 0;
    if (valid != (vl2_weapons_set_block(block, length) != 0)) std::abort();
    if (vl2_weapons_get(out, VL2_WEAPONS_BLOCK_SIZE) != VL2_WEAPONS_BLOCK_SIZE) std::abort();
    if (!valid && (std::memcmp(out + 5, before + 5, 11) != 0 || std::memcmp(out + 21, before + 21, 11) != 0))
        std::abort();
    if (valid && length && std::memcmp(out, block, VL2_WEAPONS_BLOCK_SIZE) != 0) std::abort();
}

// One co-op block: valid agrees with set, refused leaves the block as read
// before, taken reads back whole; then a composition of the view (HUD and
// menu drawn) and a pass of the menu's routine site.
void coop_block(get_fn get, check_fn valid_fn, check_fn set, int size, const uint8_t *block, unsigned length) {
    static uint32_t picture[864 * 240];
    std::vector<uint8_t> before(static_cast<size_t>(size)), out(static_cast<size_t>(size));
    if (get(before.data(), size) != size) std::abort();
    const bool valid = valid_fn(block, length) != 0;
    if (valid != (set(block, length) != 0)) std::abort();
    if (get(out.data(), size) != size) std::abort();
    if (!valid && out != before) std::abort();
    if (valid && length && std::memcmp(out.data(), block, out.size()) != 0) std::abort();
    g_vl2_frame.valid = 1;
    g_vl2_frame.scene = 1;
    g_vl2_frame.section_last = 63;
    vl2_coop_view(picture, 512, 240);
    vl2_coop_shared_fallback(picture, 864, 240);
    vl2_coop_hud(picture, 864, 240, -1);
    vl2_coop_hud(picture, 200, 100, 1);
    vl2_coop_menu_hook(0xC573);
}

// "vl2.brask" or "vl2.brask.drops", the character switched by settings bits
// 0 (on) and 1 (full abilities).
void brask_case(uint8_t settings, bool drops, const uint8_t *block, unsigned length) {
    static const bool loaded = vl2_brask_load(nullptr, nullptr, 0);
    if (!loaded) std::abort();
    vl2_brask_set(settings & 1, settings & 2);
    const size_t n = drops ? VL2_BRASK_DROPS_SIZE : VL2_BRASK_BLOCK_SIZE;
    std::vector<uint8_t> before(n), out(n);
    if (drops) std::memcpy(before.data(), &vl2_brask_drop_table(), n);
    else std::memcpy(before.data(), &vl2_brask_state(), n);
    const bool valid = (drops ? vl2_brask_drops_valid(block, length) : vl2_brask_record_valid(block, length)) != 0;
    const bool taken = (drops ? vl2_brask_drops_set(block, length) : vl2_brask_record_set(block, length)) != 0;
    if (valid != taken) std::abort();
    if (drops) std::memcpy(out.data(), &vl2_brask_drop_table(), n);
    else std::memcpy(out.data(), &vl2_brask_state(), n);
    if (!taken && std::memcmp(out.data(), before.data(), n) != 0) std::abort();
    if (taken && length) {
        const int got = drops ? vl2_brask_drops_get(out.data(), static_cast<int>(n))
                              : vl2_brask_record_get(out.data(), static_cast<int>(n));
        if (got != static_cast<int>(n) || std::memcmp(out.data(), block, n) != 0) std::abort();
    }
}

// The wide game logic's blocks (the mod switched by settings bit 1):
// "vl2.widescreen.game" always loads and reads back at its size with the
// planned width 256-864; "vl2.coop.spawn" and "vl2.coop.overflow" are taken
// exactly when valid. Then a spawn pass, a next-enemy step (site by settings
// bit 2), a frame begin and the JSON fragments, cut and whole.
void game_case(int which, uint8_t settings, const uint8_t *block, unsigned length) {
    vl2_game_configure(settings & 2);
    if (which == wide_game) {
        if (!vl2_game_accept(block, length) || !vl2_game_load(block, length)) std::abort();
        uint8_t out[VL2_GAME_BLOCK];
        if (vl2_game_save(out, VL2_GAME_BLOCK) != VL2_GAME_BLOCK) std::abort();
        if (g_vl2_view_width < 256 || g_vl2_view_width > 864) std::abort();
    } else if (which == coop_spawn) {
        uint8_t before[VL2_COOP_SPAWN_BLOCK], out[VL2_COOP_SPAWN_BLOCK];
        vl2_coop_spawn_save(before, VL2_COOP_SPAWN_BLOCK);
        const bool valid = vl2_coop_spawn_valid(block, length) != 0;
        if (length && valid != (vl2_coop_spawn_load(block, length) != 0)) std::abort();
        vl2_coop_spawn_save(out, VL2_COOP_SPAWN_BLOCK);
        if (length && std::memcmp(out, valid ? block : before, VL2_COOP_SPAWN_BLOCK) != 0) std::abort();
    } else {
        uint8_t before[VL2_OV_BLOCK], out[VL2_OV_BLOCK];
        vl2_coop_overflow_save(before, VL2_OV_BLOCK);
        const bool valid = vl2_coop_overflow_valid(block, length) != 0;
        if (length && valid != (vl2_coop_overflow_load(block, length) != 0)) std::abort();
        vl2_coop_overflow_save(out, VL2_OV_BLOCK);
        if (length && std::memcmp(out, valid ? block : before, VL2_OV_BLOCK) != 0) std::abort();
    }
    vl2_coop_spawn_find();
    vl2_coop_overflow_next((settings & 4) ? 0x92E7 : 0x9299);
    vl2_game_frame_begin(426);
    char text[1024], cut[16];
    for (char *b : {text, cut}) {
        const size_t n = b == text ? sizeof text : sizeof cut;
        if (vl2_coop_spawn_json(b, n) >= n || vl2_coop_overflow_json(b, n) >= n) std::abort();
    }
}

// "vl2.backports": the setter takes only what the validator takes (or the
// empty block), and one taken reads back its head, slide and charge states.
void backports_case(uint8_t settings, const uint8_t *block, unsigned length) {
    g_bp.slide = settings & 1;
    g_bp.charge = (settings >> 1) & 1;
    const bool valid = vl2_bp_block_valid(block, length) != 0;
    const bool taken = vl2_bp_block_set(block, length) != 0;
    if (taken && !valid && length) std::abort();
    if (taken && length) {
        std::vector<uint8_t> out(14 + VL2_BP_SLIDE_STATE + VL2_BP_CHARGE_STATE + VL2_TP_STATE_SIZE);
        if (vl2_bp_block_get(out.data(), static_cast<int>(out.size())) != static_cast<int>(out.size())) std::abort();
        if (std::memcmp(out.data(), block, 6) != 0 ||
            std::memcmp(out.data() + 8, block + 8, 2 + VL2_BP_SLIDE_STATE) != 0)
            std::abort();
        const size_t charge = 10 + VL2_BP_SLIDE_STATE;  // its length, then the two seat records
        if (std::memcmp(out.data() + charge, block + charge, 2 + VL2_BP_CHARGE_STATE) != 0) std::abort();
    }
    g_bp.slide = g_bp.charge = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const int which = data[0] % block_count;
    const uint8_t s = data[1];
    vl2_coop_configure(s & 1, s & 8, s & 16, (s & 8) ? 1 : 0, s & 2, s & 4);
    const uint8_t *block = size > 2 ? data + 2 : nullptr;
    const unsigned length = static_cast<unsigned>(size - 2);
    switch (which) {
    case coop: coop_case(block, length); break;
    case world: world_case(block, length); break;
    case frame: frame_case(block, length); break;
    case tile_pool: tile_pool_case(block, length); break;
    case weapons: weapons_case(s, block, length); break;
    case coop_weapons:
        coop_block(vl2_coop_weapons_get, vl2_coop_weapons_valid, vl2_coop_weapons_set, VL2_COOP_WEAPONS_BLOCK, block,
                   length);
        break;
    case coop_menu:
        coop_block(vl2_coop_menu_get, vl2_coop_menu_valid, vl2_coop_menu_set, VL2_COOP_MENU_BLOCK, block, length);
        break;
    case coop_view:
        coop_block(vl2_coop_view_get, vl2_coop_view_valid, vl2_coop_view_set, VL2_COOP_VIEW_BLOCK, block, length);
        break;
    case coop_palette:
        coop_block(vl2_coop_palette_get, vl2_coop_palette_valid, vl2_coop_palette_set, VL2_COOP_PALETTE_BLOCK, block,
                   length);
        break;
    case brask: brask_case(s, false, block, length); break;
    case brask_drops: brask_case(s, true, block, length); break;
    case wide_game:
    case coop_spawn:
    case coop_overflow: game_case(which, s, block, length); break;
    case backports: backports_case(s, block, length); break;
    }
    return 0;
}
