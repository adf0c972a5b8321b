// The tile pool. Invariants: a tile's owner is id + 1 of the id holding it
// (0 free) and its saved bytes are the game's bytes of that tile; a placed
// id owns its tile; placements change only at frame ends, range releases,
// resets and loads. The plan is computed fresh from the frame's uses, the
// OAM at $0200 and the wide list, so vl2_tp_pending and the frame end agree.
#include "mods/game/vl2_bp_tiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cyc/cyc_mod.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_ws_sprites.h"
#include "nes/hw_machine_services.h"

namespace {

#pragma pack(push, 1)
struct Use {
    // Signed so that -1 can mean none; the index stays within 0-255 because own_wide has one flag
    // for each of those.
    i16 wide;  // wide-list sprite index or -1
    u16 slot;  // OAM slot 0-63, 0xFFFF none
    u16 id;
};
struct Placement {
    u16 owner[256];
    u8 saved[256][16];
    u8 tile[VL2_TP_IDS];
    u8 placed[VL2_TP_IDS];
    u16 count;
    Use uses[VL2_TP_MAX_USES];
    // Padding that puts mask at offset 9864, a multiple of 8, inside the packed layout. It is part
    // of the saved block, so its size is fixed too.
    u8 zero[6];
    u64 mask;
};
#pragma pack(pop)
// The struct is copied raw into save states, so its layout is the file format. The sum is 512 +
// 4096 + 2048 + 2048 + 2 + 192 * 6 + 6 + 8 = 9872; a changed field or a higher use limit stops the
// build here.
static_assert(sizeof(Placement) == VL2_TP_PLACEMENT_SIZE);
static_assert(VL2_TP_PLACEMENT_SIZE + VL2_TP_IDS * 16 + VL2_TP_IDS == VL2_TP_STATE_SIZE);

constexpr u16 kNoSlot = 0xFFFF;
constexpr int kSeatCopies = 40, kSeatOffset = 1024;

Placement P;
u8 s_pixels[VL2_TP_IDS][16];
u8 s_defined[VL2_TP_IDS];
// Statistics only: they are not part of the saved state, and vl2_tp_reset clears them. s_overflows
// counts both uses refused by a full list and ids that found no tile.
u64 s_clashes, s_takes, s_gives, s_overflows, s_replacements;

// One frame's plan: the tile each wanted id gets (-1 none) and the tile's
// planned id (-1 none).
struct Plan {
    i16 tile_of[VL2_TP_IDS];
    i16 id_of[256];
    u8 wanted[VL2_TP_IDS];
    u8 own_wide[256];
    u8 game[256];
    int dropped;
};
Plan s_plan;

// With seat 1 current, id 5 becomes 1029, while id 40 and above pass through unchanged. The range
// test also leaves an id that is already mapped alone, so mapping twice does no harm.
int seat_mapped(int id) {
    if (id >= 0 && id < kSeatCopies && vl2_coop_seat() == 1) return id + kSeatOffset;
    return id;
}

// CHR RAM's sprite table, or null without CHR RAM.
u8 *chr_table() {
    u64 size = 0;
    u8 *chr = cyc_chr_ram(&size);
    // The pool addresses 256 tiles of 16 bytes, which is 0x1000 bytes; with less CHR RAM the
    // callers get null and skip their comparisons and copies.
    return chr && size >= 0x1000 ? chr : nullptr;
}

bool shows(const u8 *chr, int tile, int id) { return chr && std::memcmp(chr + tile * 16, s_pixels[id], 16) == 0; }

// Reads only the placements, this frame's uses, OAM and the wide list, and writes only p. Calling
// it again with the same inputs therefore gives the same plan.
void make_plan(Plan &p) {
    std::memset(p.wanted, 0, sizeof p.wanted);
    std::memset(p.own_wide, 0, sizeof p.own_wide);
    std::memset(p.game, 0, sizeof p.game);
    for (int i = 0; i < VL2_TP_IDS; ++i) p.tile_of[i] = -1;
    for (int t = 0; t < 256; ++t) p.id_of[t] = -1;
    p.dropped = 0;
    for (int u = 0; u < P.count; ++u) {
        p.wanted[P.uses[u].id] = 1;
        if (P.uses[u].wide >= 0 && P.uses[u].wide < 256) p.own_wide[P.uses[u].wide] = 1;
    }
    for (int s = 0; s < 64; ++s) {
        // Slots noted by the mods are skipped, since their tile numbers are about to be patched
        // and must not reserve a tile for the game.
        if (P.mask >> s & 1) continue;
        // A Y byte of 239 or more puts the sprite below the 240 visible lines, so the tile it
        // names can be lent out.
        if (cyc_mod_peek(static_cast<u16>(0x200 + 4 * s)) > 238) continue;
        p.game[cyc_mod_peek(static_cast<u16>(0x201 + 4 * s))] = 1;
    }
    // Wide-list sprites the mods noted are left out in the same way. Parts beyond index 255 count
    // as the game's, because vl2_tp_note cannot record such an index.
    const int parts = vl2_sprites_part_count();
    for (int i = 0; i < parts; ++i)
        if (i > 255 || !p.own_wide[i]) p.game[vl2_sprites_part_tile(i) & 0xFF] = 1;
    // Placed ids keep their tile as long as no game sprite needs it, which avoids needless
    // uploads. This pass has to finish before new ids are placed, or a new id could be given a
    // tile that another wanted id still holds.
    for (int id = 0; id < VL2_TP_IDS; ++id) {
        if (!p.wanted[id] || !P.placed[id]) continue;
        const int t = P.tile[id];
        if (p.game[t] || p.id_of[t] >= 0) continue;
        p.tile_of[id] = static_cast<i16>(t);
        p.id_of[t] = static_cast<i16>(id);
    }
    // New ids take free tiles from 255 downward in id order: with all tiles free, ids 100 and 101
    // get 255 and 254. The search never moves back up, which is enough because no tile becomes
    // free while planning.
    int next = 255;
    for (int id = 0; id < VL2_TP_IDS; ++id) {
        if (!p.wanted[id] || p.tile_of[id] >= 0) continue;
        while (next >= 0 && (p.game[next] || p.id_of[next] >= 0)) --next;
        if (next < 0) {
            ++p.dropped;
            continue;
        }
        p.tile_of[id] = static_cast<i16>(next);
        p.id_of[next] = static_cast<i16>(id);
        --next;
    }
}

// Frees the id's tile when it owns it, restoring the game's bytes while the
// tile still shows the id's pixels; the id is unplaced either way.
void give_back(int id, u8 *chr) {
    const int t = P.tile[id];
    if (P.owner[t] == id + 1) {
        if (shows(chr, t, id)) vl2_bp_chr_upload(static_cast<u16>(t * 16), P.saved[t]);
        ++s_gives;
        P.owner[t] = 0;
    }
    P.placed[id] = 0;
}

void take(int id, int t, u8 *chr) {
    // An id that stays on its tile and still shows its pixels costs no copy and no upload. A
    // repeated upload is counted as a replacement, not as a take.
    if (P.placed[id] && P.tile[id] == t && P.owner[t] == id + 1) {
        if (chr && !shows(chr, t, id)) {
            std::memcpy(P.saved[t], chr + t * 16, 16);
            vl2_bp_chr_upload(static_cast<u16>(t * 16), s_pixels[id]);
            ++s_replacements;
        }
    } else {
        // A tile handed from another id keeps the bytes that id saved.
        if (chr && (P.owner[t] == 0 || !shows(chr, t, P.owner[t] - 1))) std::memcpy(P.saved[t], chr + t * 16, 16);
        vl2_bp_chr_upload(static_cast<u16>(t * 16), s_pixels[id]);
        ++s_takes;
        // Owner holds id + 1 so that 0 can mean free even though 0 is a valid id.
        P.owner[t] = static_cast<u16>(id + 1);
    }
    P.tile[id] = static_cast<u8>(t);
    P.placed[id] = 1;
}

// Counts visible game sprites that use a tile now held by the pool. Each of the two lists stops at
// its first hit, so one frame adds at most two. It reads P.mask and s_plan.own_wide, so it must
// run before the frame end clears the mask.
void clash_check() {
    bool held[256] = {};
    for (int id = 0; id < VL2_TP_IDS; ++id)
        if (P.placed[id]) held[P.tile[id]] = true;
    const bool log = std::getenv("VL2BP_CLASH_LOG") != nullptr;
    const auto frame = static_cast<unsigned long long>(vl2_bp_frame());
    for (int s = 0; s < 64; ++s) {
        if (P.mask >> s & 1 || cyc_mod_peek(static_cast<u16>(0x200 + 4 * s)) > 238) continue;
        const int t = cyc_mod_peek(static_cast<u16>(0x201 + 4 * s));
        if (!held[t]) continue;
        ++s_clashes;
        if (log) std::fprintf(stderr, "[clash] frame %llu slot %d tile %02X\n", frame, s, t);
        break;
    }
    const int parts = vl2_sprites_part_count();
    for (int i = 0; i < parts; ++i) {
        if (i <= 255 && s_plan.own_wide[i]) continue;
        const int t = vl2_sprites_part_tile(i) & 0xFF;
        if (!held[t]) continue;
        ++s_clashes;
        if (log) std::fprintf(stderr, "[clash] frame %llu wide part %d tile %02X\n", frame, i, t);
        break;
    }
}

}  // namespace

void vl2_tp_define_shared(int id, const u8 *pixels) {
    if (id < 0 || id >= kSeatCopies || !pixels) return;
    // Fills both seats' copies whatever the current seat is, so seat_mapped is not used here.
    for (int i : {id, id + kSeatOffset}) {
        std::memcpy(s_pixels[i], pixels, 16);
        s_defined[i] = 1;
    }
}

void vl2_tp_define(int id, const u8 *pixels) {
    if (id < 0 || id >= VL2_TP_IDS || !pixels) return;
    const int mapped = seat_mapped(id);
    std::memcpy(s_pixels[mapped], pixels, 16);
    s_defined[mapped] = 1;
    // While co-op is off the seat 1 copy is kept equal, so it already has pixels when co-op is
    // switched on.
    if (id < kSeatCopies && !vl2_coop_enabled()) {
        std::memcpy(s_pixels[id + kSeatOffset], pixels, 16);
        s_defined[id + kSeatOffset] = 1;
    }
}

int vl2_tp_id(int id) {
    if (id < 0 || id >= VL2_TP_IDS) return 255;
    const int mapped = seat_mapped(id);
    return P.placed[mapped] ? P.tile[mapped] : 255;
}

void vl2_tp_note(int id, int oam_slot, int wide_index) {
    if (id < 0 || id >= VL2_TP_IDS) return;
    const int mapped = seat_mapped(id);
    // An id without pixels is dropped here, so no tile is ever lent to it through a note.
    if (!s_defined[mapped]) return;
    if (P.count >= VL2_TP_MAX_USES) {
        ++s_overflows;
        return;
    }
    Use &u = P.uses[P.count++];
    u.id = static_cast<u16>(mapped);
    u.slot = oam_slot >= 0 && oam_slot < 64 ? static_cast<u16>(oam_slot) : kNoSlot;
    u.wide = wide_index >= 0 && wide_index < 256 ? static_cast<i16>(wide_index) : -1;
    // The bit marks the slot as the mods' own for make_plan and clash_check; slot 3 sets mask bit
    // 3, value 8.
    if (u.slot != kNoSlot) P.mask |= u64{1} << u.slot;
}

// Builds the plan the frame end would build and stops at the first difference it tests for: a
// planned tile the id does not hold yet, CHR bytes that no longer match, or a held id that nobody
// noted. Only s_plan is written, and the frame end rebuilds that.
int vl2_tp_pending() {
    if (!vl2_bp_pass_done()) return 0;
    make_plan(s_plan);
    const u8 *chr = chr_table();
    for (int id = 0; id < VL2_TP_IDS; ++id) {
        const int t = s_plan.tile_of[id];
        if (t >= 0) {
            if (!P.placed[id] || P.tile[id] != t) return 1;
            if (chr && !shows(chr, t, id)) return 1;
        } else if (P.placed[id] && !s_plan.wanted[id]) {
            return 1;
        }
    }
    return 0;
}

void vl2_tp_frame_end() {
    if (!vl2_bp_pass_done()) return;
    Plan &p = s_plan;
    make_plan(p);
    s_overflows += static_cast<u64>(p.dropped);
    u8 *chr = chr_table();
    // All releases come before the first take, so that restoring the game's bytes cannot overwrite
    // pixels just uploaded for another id.
    for (int id = 0; id < VL2_TP_IDS; ++id) {
        if (!P.placed[id] || p.tile_of[id] == P.tile[id]) continue;
        const int t = P.tile[id];
        // Say id 100 holds tile 255, is no longer wanted, and the plan gives 255 to id 101. Owner
        // stays 101 here, which lets take see that CHR shows id 100's pixels and keep the saved
        // game bytes instead of saving those pixels.
        if (p.id_of[t] >= 0 && p.id_of[t] != id) {
            P.placed[id] = 0;  // the tile goes on to another id with its saved bytes
            continue;
        }
        give_back(id, chr);
    }
    for (int id = 0; id < VL2_TP_IDS; ++id)
        if (p.tile_of[id] >= 0) take(id, p.tile_of[id], chr);
    // Tile numbers are patched only now, after the takes have settled P.tile. Slot 3 has its tile
    // byte at $020D, which is $0201 + 12.
    for (int u = 0; u < P.count; ++u) {
        const Use &use = P.uses[u];
        const u8 t = P.tile[use.id];
        if (use.slot != kNoSlot) cyc_mod_poke(static_cast<u16>(0x201 + 4 * use.slot), t);
        if (use.wide >= 0) vl2_sprites_set_part_tile(use.wide, t);
    }
    if (P.count) clash_check();
    P.mask = 0;
    P.count = 0;
}

void vl2_tp_release_range(int first, int count) {
    if (first < 0 || count <= 0 || first >= VL2_TP_IDS) return;
    const int last = first + count - 1 < VL2_TP_IDS ? first + count - 1 : VL2_TP_IDS - 1;
    u8 *chr = chr_table();
    for (int id = first; id <= last; ++id)
        if (P.placed[id]) give_back(id, chr);
    // Compacts the list in place and keeps its order; kept never passes u, so no use is
    // overwritten before it has been read.
    int kept = 0;
    for (int u = 0; u < P.count; ++u)
        if (P.uses[u].id < first || P.uses[u].id > last) P.uses[kept++] = P.uses[u];
    P.count = static_cast<u16>(kept);
}

void vl2_tp_reset() {
    // All zero is the valid empty state, since owner 0 means free and placed 0 means no tile.
    // Saved bytes are dropped, not written back to CHR RAM.
    std::memset(&P, 0, sizeof P);
    s_clashes = s_takes = s_gives = s_overflows = s_replacements = 0;
}

void vl2_tp_native_poke(int address, u8 value) {
    if (address < 0) return;
    if (vl2_coop_native_chr(static_cast<u32>(address), value)) return;
    if (address >= 0x1000) return;
    const int t = address >> 4;
    // While a tile is lent, the game's write goes to the saved copy, so the mod's pixels stay on
    // screen and the game gets its newest bytes back later. Address $0FF3 is byte 3 of tile 255.
    if (P.owner[t]) P.saved[t][address & 15] = value;
    else cyc_mod_chr_poke(static_cast<u16>(address), value);
}

u8 vl2_tp_native_byte(int index) {
    if (index < 0 || index >= 0x1000) return 0;
    const int t = index >> 4;
    // A lent tile shows a mod's pixels in CHR RAM, so the game's own byte has to come from the
    // saved copy.
    if (P.owner[t]) return P.saved[t][index & 15];
    u64 size = 0;
    const u8 *chr = cyc_chr_ram(&size);
    return chr && static_cast<u64>(index) < size ? chr[index] : 0;
}

u64 vl2_tp_clashes() { return s_clashes; }

int vl2_tp_held_count() {
    int n = 0;
    for (u16 o : P.owner) n += o != 0;
    return n;
}

int vl2_tp_page_has_entries() { return P.count != 0; }

void vl2_tp_adopt_v1(int id, int tile, const u8 *saved) {
    if (id < 0 || id >= VL2_TP_IDS || tile < 0 || tile > 255 || !saved || !s_defined[id]) return;
    // Without CHR RAM shows is false, so nothing is adopted. The id is used as given, without seat
    // mapping.
    if (!shows(chr_table(), tile, id) || P.owner[tile] || P.placed[id]) return;
    P.owner[tile] = static_cast<u16>(id + 1);
    std::memcpy(P.saved[tile], saved, 16);
    P.tile[id] = static_cast<u8>(tile);
    P.placed[id] = 1;
}

size_t vl2_tp_json(char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    const int n = std::snprintf(buffer, size,
                                "\"tiles\":{\"held\":%d,\"clash\":%llu,\"take\":%llu,\"give\":%llu,\"overflow\":%llu,"
                                "\"replaced\":%llu}",
                                vl2_tp_held_count(), static_cast<unsigned long long>(s_clashes),
                                static_cast<unsigned long long>(s_takes), static_cast<unsigned long long>(s_gives),
                                static_cast<unsigned long long>(s_overflows),
                                static_cast<unsigned long long>(s_replacements));
    if (n < 0) return 0;
    // snprintf returns the length it wanted, so a cut text reports size - 1, the characters really
    // in the buffer.
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

int vl2_tp_state_get(void *buffer, int capacity) {
    if (!buffer || capacity < VL2_TP_STATE_SIZE) return -1;
    u8 *out = static_cast<u8 *>(buffer);
    std::memcpy(out, &P, sizeof P);
    std::memcpy(out + VL2_TP_PLACEMENT_SIZE, s_pixels, sizeof s_pixels);
    std::memcpy(out + VL2_TP_PLACEMENT_SIZE + sizeof s_pixels, s_defined, sizeof s_defined);
    return VL2_TP_STATE_SIZE;
}

int vl2_tp_state_set(const void *data, size_t length) {
    if (!data || length != static_cast<size_t>(VL2_TP_STATE_SIZE)) return 0;
    const u8 *in = static_cast<const u8 *>(data);
    // Static to keep nearly 10 KB off the stack. Checks run on this copy, so a refused block
    // leaves the live pool as it was.
    static Placement p;
    std::memcpy(&p, in, sizeof p);
    const u8 *defined = in + VL2_TP_PLACEMENT_SIZE + sizeof s_pixels;
    if (p.count > VL2_TP_MAX_USES) return 0;
    for (int u = 0; u < p.count; ++u) {
        const Use &use = p.uses[u];
        if (use.id >= VL2_TP_IDS || (use.slot > 63 && use.slot != kNoSlot) || use.wide < -1 || use.wide > 255)
            return 0;
    }
    // Owners are id + 1, so the highest legal value is 2048 itself.
    for (u16 o : p.owner)
        if (o > VL2_TP_IDS) return 0;
    for (int id = 0; id < VL2_TP_IDS; ++id) {
        if (p.placed[id] > 1 || defined[id] > 1) return 0;
        // This also rules out two placed ids on one tile, since a tile has a single owner value.
        if (p.placed[id] && p.owner[p.tile[id]] != id + 1) return 0;
    }
    P = p;
    std::memcpy(s_pixels, in + VL2_TP_PLACEMENT_SIZE, sizeof s_pixels);
    std::memcpy(s_defined, defined, sizeof s_defined);
    return 1;
}
