// Margin previews (see vl2_preview.h). Everything the game does for a
// preview happens inside one isolated scope per frame; only the sprite
// parts and the animation bytes come out of it.
#include "mods/game/vl2_preview.h"

#include <cstring>

#include "cyc/cyc_machine_view.h"
#include "cyc/cyc_mod.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_game.h"
#include "mods/game/vl2_ws.h"
#include "mods/game/vl2_ws_world.h"

// Only the first count entries of parts mean anything: vl2_preview_update zeroes count and appends
// from there, and older parts stay in the array beyond it.
vl2_ws_previews g_vl2_previews{};

namespace {

struct Anim {
    u16 key;
    u8 anim_a, anim_b;
    u32 stamp;  // 0 free
};
struct Candidate {
    int kind, index, x;
};

// As many entries as a frame can have candidates, so taking the entry with the lowest stamp never
// evicts one already previewed this frame.
Anim s_anim[96];
u32 s_stamp = 0;
u64 s_stat[4];

u8 ram(u16 a) { return cyc_cpu_ram()[a & 0x7FF]; }
void poke(u16 a, u8 v) { cyc_mod_poke(a, v); }
int list_byte(int stage, int address) { return vl2_world_bank_byte(stage, address) & 0xFF; }

// Finds the entry of a key, or gives it the free or longest unused one with both bytes 0. A new
// entry has stamp 0 and stays free until preview has drawn the object and stamps it.
Anim &anim_for(u16 key) {
    for (Anim &a : s_anim)
        if (a.stamp && a.key == key) return a;
    Anim *pick = &s_anim[0];
    for (Anim &a : s_anim)
        if (a.stamp < pick->stamp) pick = &a;
    *pick = Anim{key, 0, 0, 0};
    return *pick;
}

// Runs a game routine with the current registers, of which only A and Y are replaced.
bool call(u16 pc, u8 a, u8 y) {
    cyc_mod_cpu_regs r;
    cyc_mod_regs(&r);
    r.a = a;
    r.y = y;
    return cyc_mod_call(pc, &r);
}

// Runs candidate j in the open scope; false when a call failed.
bool preview(const Candidate &c, int j, int bank, int cam) {
    // These are the bytes at offset 15 of the three tables vl2_preview_update scans. They are
    // emptied first, so what they hold after the spawn call was put there by that call.
    poke(0x043F, 0);
    poke(0x010F, 0xFF);
    poke(0x013F, 0xFF);
    if (!call(0xC000, static_cast<u8>(bank), 0) || !call(c.kind ? 0xD7CC : 0xD753, 0, static_cast<u8>(c.index)))
        return false;
    // The game did not spawn this entry. That is no failure: the pass goes on with the next
    // candidate.
    if (!(ram(0x043F) & 0x80) || ram(c.kind ? 0x013F : 0x010F) != c.index) return true;
    Anim &a = anim_for(static_cast<u16>(c.kind * 256 + c.index));
    // The scope's memory is thrown away each frame, so the animation bytes must be put back before
    // drawing and fetched again afterwards, or the object would never animate.
    poke(0x069F, a.anim_a);
    poke(0x06BF, a.anim_b);
    poke(0x2B, 31);
    poke(0x06, 0);
    // Moves the camera so that the object stands at screen x 128, where its sprites fit the
    // one-byte x. For x 700 the camera is 572, stored as 0x3C and 0x02.
    poke(0x1F, static_cast<u8>((c.x - 128) & 255));
    poke(0x20, static_cast<u8>(((c.x - 128) >> 8) & 255));
    if (!call(0xC000, 10, 0) || !call(0xCDBF, 0, 0)) return false;
    a.anim_a = ram(0x069F);
    a.anim_b = ram(0x06BF);
    a.stamp = s_stamp;
    ++s_stat[1];
    // $06 was set to 0 and now holds the bytes written at $0200, four to a sprite: 24 means 6
    // parts.
    for (int m = 0; m < ram(0x06) / 4 && g_vl2_previews.count < VL2_PREVIEW_PARTS; ++m) {
        const u16 o = static_cast<u16>(0x200 + 4 * m);
        // A sprite with y 239 or more lies below the picture.
        if (ram(o) >= 239) continue;
        vl2_ws_part &p = g_vl2_previews.parts[g_vl2_previews.count++];
        p = vl2_ws_part{};
        // Undoes the camera shift and makes x relative to the real camera. With the object at 700,
        // the camera at 400 and a sprite x of 120 it gives 292, in the right margin.
        p.x = static_cast<i16>(ram(static_cast<u16>(o + 3)) + c.x - 128 - cam);
        p.y = ram(o);
        p.tile = ram(static_cast<u16>(o + 1));
        p.attr = ram(static_cast<u16>(o + 2));
        p.order = static_cast<u8>(j & 63);
        p.flags = 0;
    }
    return true;
}

}  // namespace

void vl2_preview_clear() { g_vl2_previews.count = 0; }

u64 vl2_preview_stat(int i) { return i >= 0 && i < 4 ? s_stat[i] : 0; }

void vl2_preview_update() {
    // Cleared before the checks, so every early return leaves no previews.
    g_vl2_previews.count = 0;
    if (vl2_coop_enabled() || !g_vl2_enabled || g_vl2_spawns != 1 || g_vl2_view_width <= 256 ||
        vl2_scene_get() != 1 || !vl2_world_ready() || ram(0x37) != 0)
        return;
    int L, R;
    vl2_game_view(&L, &R);
    const int cam = ram(0x1F) | ram(0x20) << 8;
    if (L >= cam && R <= cam + 255) return;
    const int stage = ram(0x2A), bank = stage & 7;
    g_vl2_previews.base_x = cam;

    // List entries that a live slot already holds are left out, since the game draws those itself.
    bool alive_enemy[256] = {}, alive_item[64] = {};
    for (int k = 0; k < 16; ++k) {
        if (!(ram(static_cast<u16>(0x430 + k)) & 0x80)) continue;
        const int e = ram(static_cast<u16>(0x100 + k)), it = ram(static_cast<u16>(0x130 + k));
        if (e != 0xFF) alive_enemy[e] = true;
        if (it < 64) alive_item[it] = true;
    }
    // Accepts both margins plus 24 pixels, never the native screen. With cam 400, L 344 and R 711
    // it takes 320 to 399 and 656 to 735.
    auto in_reach = [&](int x) { return (x > cam + 255 && x <= R + 24) || (x >= L - 24 && x < cam); };
    Candidate cands[96];
    int n = 0;
    // The high bytes of x are at $B600 and the low bytes at $B700; a high byte of $FF ends the
    // list.
    for (int i = 0; i < 256 && n < 96 && list_byte(stage, 0xB600 + i) != 0xFF; ++i) {
        const int x = list_byte(stage, 0xB600 + i) << 8 | list_byte(stage, 0xB700 + i);
        if (!alive_enemy[i] && in_reach(x)) cands[n++] = {0, i, x};
    }
    for (int i = 0; i < 64 && n < 96 && list_byte(stage, 0xBA00 + i) != 0xFF; ++i) {
        const int x = list_byte(stage, 0xBA00 + i) << 8 | list_byte(stage, 0xBA40 + i);
        // An item also needs a non-zero byte at $0140 plus its index.
        if (!alive_item[i] && ram(static_cast<u16>(0x140 + i)) != 0 && in_reach(x)) cands[n++] = {1, i, x};
    }
    if (n == 0) {
        for (Anim &a : s_anim) a = Anim{};
        return;
    }
    ++s_stamp;
    // When no scope opens, the animation entries are kept for the next frame.
    if (!cyc_mod_isolate_begin()) {
        ++s_stat[2];
        return;
    }
    ++s_stat[0];
    // A failed call ends the pass but keeps the parts made so far, and the scope is still closed
    // below.
    for (int j = 0; j < n; ++j)
        if (!preview(cands[j], j, bank, cam)) {
            ++s_stat[2];
            break;
        }
    cyc_mod_isolate_end();
    // Forgets objects not previewed this frame; if they come back they start with both animation
    // bytes 0.
    for (Anim &a : s_anim)
        if (a.stamp && a.stamp != s_stamp) a = Anim{};
}
