// The hub's frame counter and sprite-pass flag, its CHR upload and the
// terrain probe through the game's own routine. The probe changes RAM
// $08-$0B and whatever the routine touches: the caller's isolated scope
// rolls it back.
#include "mods/game/vl2_bp_core.h"

#include "cyc/cyc_mod.h"

namespace {
u64 s_frame = 0;
int s_pass_done = 0;
constexpr u16 kTerrainRoutine = 0xCBA2;
}  // namespace

u64 vl2_bp_frame() { return s_frame; }
int vl2_bp_pass_done() { return s_pass_done; }
void vl2_bp_set_pass_done(int on) { s_pass_done = on ? 1 : 0; }
void vl2_bp_count_frame() { ++s_frame; }
void vl2_bp_core_reset() {
    s_frame = 0;
    s_pass_done = 0;
}

bool vl2_bp_chr_upload(u16 address, const u8 *tile) {
    bool ok = false;
    for (int i = 0; i < 16; ++i) {
        ok = cyc_mod_chr_poke(static_cast<u16>(address + i), tile[i]);
        if (!ok) break;
    }
    return ok;
}

int vl2_bp_probe_class(int x, int y) {
    cyc_mod_cpu_regs regs;
    cyc_mod_regs(&regs);
    cyc_mod_poke(0x08, static_cast<u8>(x));
    cyc_mod_poke(0x09, static_cast<u8>(x >> 8));
    cyc_mod_poke(0x0A, static_cast<u8>(y));
    cyc_mod_poke(0x0B, static_cast<u8>(cyc_mod_peek(0xF9) + (y >> 8)));
    if (!cyc_mod_call(kTerrainRoutine, &regs)) return -1;
    return cyc_mod_peek(0x00);
}
