// Fuzz target for the game mods' save blocks: their validators and loads.
// The first input byte sets the live co-op settings the validator compares
// with (bit 0 on, bit 1 wait-both, bit 2 separate flasks, bit 3 split view,
// bit 4 roster) and, in bits 6-5, the block: 0 "vl2.coop", 1 "vl2.world",
// 2 "vl2.widescreen.frame", 3 the tile pool's state; the rest is the block. A co-op or
// world block the validator refuses must leave the record unchanged when
// set; one it takes must read back byte for byte (the world's with co-op
// on). The frame block's load always succeeds and must read back whole. A
// tile-pool state taken must read back whole and stay loadable after a
// frame end; one refused leaves the pool unchanged. With bit 7 set the block
// is "vl2.weapons" with weapon cycling switched by bit 0: one taken must read
// back byte for byte, one refused must leave both seat records unchanged.
// With bit 7 and bits 6-5 not 0 the block is "vl2.backports" with the live
// slide and charge flags from bits 0 and 1: the setter takes only what the
// validator takes (or the empty block), and one taken reads back its head,
// slide state and charge state.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_slide.h"
#include "mods/game/vl2_bp_tiles.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_weapons.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t s = data[0];
    vl2_coop_configure(s & 1, s & 8, s & 16, (s & 8) ? 1 : 0, s & 2, s & 4);
    const uint8_t *block = size > 1 ? data + 1 : nullptr;
    const unsigned length = static_cast<unsigned>(size - 1);
    const int which = (s >> 5) & 3;
    if ((s & 0x80) && which) {
        g_bp.slide = s & 1;
        g_bp.charge = (s >> 1) & 1;
        const bool valid = vl2_bp_block_valid(block, length) != 0;
        const bool taken = vl2_bp_block_set(block, length) != 0;
        if (taken && !valid) std::abort();
        if (taken && length) {
            std::vector<uint8_t> out(14 + VL2_BP_SLIDE_STATE + VL2_BP_CHARGE_STATE + VL2_TP_STATE_SIZE);
            if (vl2_bp_block_get(out.data(), static_cast<int>(out.size())) != static_cast<int>(out.size()))
                std::abort();
            if (std::memcmp(out.data(), block, 6) != 0 || std::memcmp(out.data() + 8, block + 8, 2 + VL2_BP_SLIDE_STATE) != 0)
                std::abort();
            const size_t charge = 10 + VL2_BP_SLIDE_STATE;  // its length, then the two seat records
            if (std::memcmp(out.data() + charge, block + charge, 2 + VL2_BP_CHARGE_STATE) != 0) std::abort();
        }
        g_bp.slide = g_bp.charge = 0;
        return 0;
    }
    if (s & 0x80) {
        vl2_weapons_set(s & 1);
        uint8_t before[VL2_WEAPONS_BLOCK_SIZE], out[VL2_WEAPONS_BLOCK_SIZE];
        std::memcpy(before, &vl2_weapons_record(0), 16);
        std::memcpy(before + 16, &vl2_weapons_record(1), 16);
        const bool valid = vl2_weapons_valid(block, length) != 0;
        if (valid != (vl2_weapons_set_block(block, length) != 0)) std::abort();
        if (vl2_weapons_get(out, VL2_WEAPONS_BLOCK_SIZE) != VL2_WEAPONS_BLOCK_SIZE) std::abort();
        if (!valid && (std::memcmp(out + 5, before + 5, 11) != 0 || std::memcmp(out + 21, before + 21, 11) != 0))
            std::abort();
        if (valid && length && std::memcmp(out, block, VL2_WEAPONS_BLOCK_SIZE) != 0) std::abort();
        return 0;
    }
    if (which == 1) {
        std::vector<uint8_t> before(VL2_WORLD_BLOCK_SIZE), out(VL2_WORLD_BLOCK_SIZE);
        vl2_coop_configure(true, false, false, 0, false, true);
        if (vl2_world_block_get(before.data(), VL2_WORLD_BLOCK_SIZE) != VL2_WORLD_BLOCK_SIZE) std::abort();
        const bool valid = vl2_world_block_valid(block, length);
        if (valid != (vl2_world_block_set(block, length) != 0)) std::abort();
        vl2_world_block_get(out.data(), VL2_WORLD_BLOCK_SIZE);
        if (std::memcmp(out.data(), valid ? block : before.data(), out.size()) != 0) std::abort();
        return 0;
    }
    if (which == 2) {
        const bool valid = vl2_sprites_block_valid(block, length);
        if (!vl2_sprites_block_set(block, length)) std::abort();
        std::vector<uint8_t> out(VL2_WS_FRAME_BLOCK);
        if (vl2_sprites_block_get(out.data(), VL2_WS_FRAME_BLOCK) != VL2_WS_FRAME_BLOCK) std::abort();
        if (valid && std::memcmp(out.data() + 5968, "40GP", 4) != 0) std::abort();
        return 0;
    }
    if (which == 3) {
        std::vector<uint8_t> before(VL2_TP_STATE_SIZE), out(VL2_TP_STATE_SIZE);
        vl2_tp_state_get(before.data(), VL2_TP_STATE_SIZE);
        const bool taken = vl2_tp_state_set(block, length) != 0;
        vl2_tp_state_get(out.data(), VL2_TP_STATE_SIZE);
        if (std::memcmp(out.data(), taken ? block : before.data(), out.size()) != 0) std::abort();
        if (!taken) return 0;
        vl2_bp_set_pass_done(1);
        vl2_tp_frame_end();
        vl2_bp_set_pass_done(0);
        vl2_tp_state_get(out.data(), VL2_TP_STATE_SIZE);
        if (!vl2_tp_state_set(out.data(), out.size())) std::abort();
        return 0;
    }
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
    return 0;
}
