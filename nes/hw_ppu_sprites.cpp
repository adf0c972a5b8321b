// Sprite side of the per-dot PPU: secondary-OAM clear, evaluation with the
// hardware's overflow search, sprite fetches, shifters and pixel choice, and
// the OAM and palette corruptions caused by switching rendering off.
#include <cstring>

#include "nes/hw_ppu.h"
#include "nes/hw_ppu_internal.h"

namespace {

// A line can need sprite evaluation even when ppu_eval_on() is false, because forced PAL lines
// evaluate regardless. The clear, evaluation and fetch phases share this test.
inline bool eval_enabled(unsigned line) { return ppu_eval_on() || ppu_pal_forced_line(line); }
inline unsigned sprite_height() { return ppu.sprite16 ? 16u : 8u; }

// Steps the secondary-OAM address. Stepping past entry 31 wraps to 0 and raises oam2_full, after
// which further calls leave the address alone until the flag is cleared.
inline void oam2_inc() {
    if (ppu.oam2_full) return;
    if (ppu.oam2_addr >= 31) {
        ppu.oam2_addr = 0;
        ppu.oam2_full = 1;
    } else {
        ++ppu.oam2_addr;
    }
}

// Takes the sum before it is cut to 8 bits, so that running off the end of OAM is noticed: 255 + 1
// arrives as 256, sets eval_wrapped and stores 0. Callers that align the address mask with 0x1FC,
// not 0xFC, to keep bit 8 for this test.
inline void set_oam_addr(unsigned a) {
    if (a > 255) ppu.eval_wrapped = 1;
    ppu.oam_addr = static_cast<u8>(a);
}

// The corruption capture: remember the secondary-OAM row, arm the copy.
inline void capture(u8 index) {
    ppu.oamc_index = index;
    ppu.oamc_pending = 1;
    // Both flags are consumed here, so one switch-off is captured once and not again on the
    // following dots.
    ppu.oamc_disabled = 0;
    ppu.oamc_disabled_now = 0;
}

// Overwrites one 8-byte OAM row with row 0, and the matching secondary entry with entry 0. Index
// 5, for example, replaces OAM bytes 40 to 47. If oamc_reenabled is set, the copy is dropped, but
// the request and the flag are still used up.
void apply_oam_corruption() {
    ppu.oamc_pending = 0;
    if (!ppu.oamc_reenabled) {
        unsigned i = ppu.oamc_index;
        if (i == 32) i = ppu.oamc_index = 0;
        i &= 31;
        std::memcpy(ppu.oam + 8 * i, ppu.oam, 8);
        ppu.oam2[i] = ppu.oam2[0];
    }
    ppu.oamc_reenabled = 0;
}

// Runs dots 257 to 320, eight slots of eight dots. The secondary address advances on steps 0, 1, 2
// and 7, so a slot takes four entries and the whole phase takes 32.
void fetch_step(unsigned n, unsigned line) {
    if (ppu.oamc_disabled) capture(ppu.oam2_addr);
    // Evaluation on this line selects sprites for the next one, so its slot 0 result takes effect
    // only now that the fetches for that line begin.
    ppu.cur_has_s0 = ppu.next_has_s0;
    if (!eval_enabled(line)) {
        ppu.oam_buffer_in = ppu.oam[ppu.oam_addr];
        return;
    }
    ppu.oam_addr = 0;
    if (ppu.rd) ppu.octal_latch = static_cast<u8>(ppu.vbus);
    ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr];
    // p is the sprite slot and k the step within it. Dot 270 gives 269, so slot 1 and step 5.
    const unsigned p = ((n - 1) >> 3) & 7, k = (n - 1) & 7;
    switch (k) {
    case 0:
        ppu.vbus = static_cast<u16>(0x2000 | (ppu.v & 0x0FFF));
        oam2_inc();
        break;
    case 1:
        ppu.sprite_row = static_cast<u16>((line & 0xFF) - ppu.oam_buffer);
        ppu_bg_fetch(1);
        oam2_inc();
        break;
    case 2:
        ppu.load_tile = ppu.oam_buffer;
        ppu.vbus = static_cast<u16>(0x2000 | (ppu.v & 0x0FFF));
        oam2_inc();
        break;
    case 3:
        ppu.spr_attr[p] = ppu.load_attr = ppu.oam_buffer;
        ppu_bg_fetch(1);
        break;
    case 4:
        ppu.spr_x[p] = ppu.oam_buffer;
        ppu_par_context(0);
        ppu.vbus = ppu.par_chr;
        break;
    case 6:
        ppu_par_context(1);
        ppu.vbus = ppu.par_chr;
        break;
    default: {  // 5 and 7: pattern reads
        unsigned plane = k == 7;
        ppu_par_context(plane);
        // The low address byte comes from the latch, not from par_chr, because the bus shares
        // those eight lines between address and data. Only the upper five bits are taken from the
        // freshly computed address.
        ppu.vbus = static_cast<u16>((ppu.par_chr & 0x1F00) | ppu.octal_latch);
        u8 b = ppu_vram_fetch();
        // Attribute bit 6 is the horizontal flip. Reversing the byte once here lets the shifters
        // take bit 7 for both orientations.
        if (ppu.load_attr & 0x40) b = reverse8(b);
        // Slots without a sprite on this line become transparent. The test comes after
        // ppu_vram_fetch(), so the bus access still takes place for them.
        if (ppu.sprite_row >= sprite_height()) b = 0;
        if (plane) {
            ppu.spr_hi[p] = b;
            oam2_inc();
        } else {
            ppu.spr_lo[p] = b;
        }
        break;
    }
    }
    // With the address latch open and no read in progress, the latch follows the address just
    // driven, ready for the read step that combines it with the upper bits.
    if (ppu.ale && !ppu.rd) ppu.octal_latch = static_cast<u8>(ppu.vbus);
}

void idle_step(unsigned n) {
    if (ppu.oamc_disabled || ppu.oamc_disabled_now) capture(ppu.oam2_addr);
    if (ppu_rendering()) {
        ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr];
    } else {
        ppu.oam_buffer_in = ppu.oam[ppu.oam_addr];
        // With rendering off at this dot the X counters are zeroed, so all eight slots count as
        // already reached when pixels are next chosen.
        if (n == 339) std::memset(ppu.spr_x, 0, sizeof ppu.spr_x);
    }
}

}  // namespace

// Fills secondary OAM over dots 1 to 64: odd dots load 0xFF, even dots store the buffer and step
// the address, which makes 32 writes. On the pre-render line the address moves in the same way,
// but the entries are read back and not overwritten. Dot 0 only steps the address, and dot 1 then
// resets it.
void ppu_eval_clear(bool pre) {
    const unsigned n = ppu.dot;
    if (!eval_enabled(ppu.scanline)) {
        if (!(n & 1) && n >= 2 && (ppu.oamc_disabled || ppu.oamc_disabled_now)) capture(ppu.oam2_addr);
        return;
    }
    if (n & 1) {
        if (ppu.oamc_disabled || ppu.oamc_disabled_now) capture(ppu.oam2_addr);
        ppu.oam_buffer_in = pre ? ppu.oam2[ppu.oam2_addr] : 0xFF;
        if (n == 1) {
            ppu.oam2_addr = 0;
            ppu.eval_tick = 0;
            ppu.eval_wrapped = 0;
        }
        return;
    }
    if (n >= 2) {
        if (ppu.oamc_disabled) {
            capture(ppu.oam2_addr);
        } else if (n == 64 && ppu.oamc_disabled_now) {
            ppu.oamc_pending = 1;
            ppu.oamc_disabled_now = 0;
        }
        if (!pre) ppu.oam2[ppu.oam2_addr] = ppu.oam_buffer;
    }
    oam2_inc();
}

// Evaluates OAM over dots 65 to 256: odd dots read a byte, even dots act on it. eval_tick 0 means
// the byte is tested as a Y coordinate, and 1 to 3 mean the rest of an accepted sprite is being
// passed. The even dots have separate paths for an address that has wrapped, for room left in
// secondary OAM, and for the overflow search once it is full.
void ppu_eval_objects(bool pre) {
    const unsigned n = ppu.dot, line = ppu.scanline;
    if (n == 65 && eval_enabled(line)) {
        ppu.eval_odd_corrupt = 0;
        ppu.eval_wrapped = 0;
        ppu.eval_nine = 0;
    }
    const bool forced = ppu_pal_forced_line(line);
    // Evaluation normally stops with rendering, but a switch-off still flagged must get through
    // this dot so that its side effects and the capture below happen.
    if (!(ppu.instant_bg || ppu.instant_spr || forced) && !ppu.oamc_disabled_now) return;
    if (n & 1) {
        ppu.oam_buffer_in = ppu.oam[ppu.oam_addr];
        if (ppu.oamc_disabled_now) {
            ppu.oamc_disabled = 0;
            // A switch-off landing on a read dot bumps the OAM address early. eval_odd_corrupt
            // then sends the next even dot down the altered path, whose copy branch does not step
            // the OAM address again.
            if (!pre) set_oam_addr(ppu.oam_addr + 1u);
            ppu.eval_odd_corrupt = 1;
        }
        return;
    }
    const unsigned h = sprite_height();
    const unsigned ln = forced ? line : (line & 0xFF);
    const unsigned s = ppu.oam_addr;
    const u8 b = ppu.oam_buffer;
    const bool in_range = !pre && static_cast<u16>(ln - b) < h;
    const bool x_in_range = static_cast<u16>(ln - b) < h;
    // Sampled before the branches below can change either flag, since dot 256 needs the state at
    // entry.
    const bool found_wrapped_corrupt = ppu.eval_wrapped && ppu.eval_odd_corrupt;
    if (ppu.eval_odd_corrupt || pre) {
        if (ppu.eval_wrapped) {
            ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr];
        } else {
            ppu.eval_odd_corrupt = 0;
            if (ppu.oam2_full) {
                ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr];
                if (ppu.eval_tick == 0) {
                    if (in_range && !ppu.eval_nine) {
                        ppu.overflow = 1;
                        ppu.eval_nine = 1;
                        set_oam_addr(s + 1);
                        ppu.eval_tick = 1;
                    }
                } else if (ppu.eval_tick < 3) {
                    ++ppu.eval_tick;
                } else {
                    ppu.eval_tick = 0;
                    if (!x_in_range) set_oam_addr((s + 1) & 0x1FC);
                }
            } else if (!pre) {
                ppu.oam2[ppu.oam2_addr] = b;
                ppu.oam_buffer_in = b;
                if (ppu.eval_tick == 0) {
                    if (in_range) {
                        ppu.eval_tick = 1;
                        if (n == 66) ppu.next_has_s0 = 1;
                    }
                } else {
                    oam2_inc();
                    ppu.eval_tick = (ppu.eval_tick + 1) & 3;
                }
            } else {
                ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr];
            }
        }
    } else if (ppu.eval_wrapped) {
        // Once OAM has been walked through, the address only hops from entry to entry and
        // secondary OAM is read, not written.
        set_oam_addr((s + 4) & 0x1FC);
        ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr];
    } else if (!ppu.oam2_full) {
        // The byte is stored before the range test. A rejected Y does no harm because the
        // secondary address stays put and the next candidate overwrites it.
        ppu.oam2[ppu.oam2_addr] = b;
        ppu.oam_buffer_in = b;
        if (ppu.eval_tick == 0) {
            ppu.sprite_row = static_cast<u16>(ln - b);
            if (in_range) {
                set_oam_addr(s + 1);
                oam2_inc();
                ppu.eval_tick = 1;
                // The slot 0 flag depends on the dot, not on the OAM index: whichever entry
                // oam_addr points at on dot 66 is treated as sprite zero.
                if (n == 66) ppu.next_has_s0 = 1;
            } else {
                set_oam_addr((s + 4) & 0x1FC);
            }
        } else if (ppu.eval_tick < 3) {
            set_oam_addr(s + 1);
            ++ppu.eval_tick;
            oam2_inc();
        } else {
            unsigned a = s + 1;
            // The X byte goes through the same range comparison as a Y. This matters only when the
            // address is misaligned: from 7 the next address is 8 either way, but from 9 it is 10
            // if in range and 8 if not.
            if (!x_in_range) a &= 0x1FC;
            set_oam_addr(a);
            ppu.eval_tick = 0;
            oam2_inc();
        }
    } else {
        ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr];
        if (ppu.eval_tick == 0) {
            // After the overflow sprite has been found, the search stops comparing and steps by
            // whole entries.
            if (ppu.eval_nine) {
                set_oam_addr((s + 4) & 0x1FC);
            } else if (in_range) {
                ppu.overflow = 1;
                ppu.eval_nine = 1;
                set_oam_addr(s + 1);
                ppu.eval_tick = 1;
            } else {
                // The hardware's faulty search moves the byte index along with the entry index, so
                // tile, attribute and X bytes get compared as Y. From 0 it goes to 5, then 10,
                // then 15; from 15 the byte index wraps without a carry, giving 16.
                set_oam_addr((s & 3) != 3 ? s + 5 : s + 1);
            }
        } else if (ppu.eval_tick < 3) {
            set_oam_addr(s + 1);
            ++ppu.eval_tick;
        } else {
            ppu.eval_tick = 0;
            set_oam_addr(x_in_range ? s + 4 : (s + 1) & 0x1FC);
        }
    }
    // Only dot 66 may clear the flag, so later rejected sprites cannot disturb the slot 0 result.
    if (n == 66 && !in_range) ppu.next_has_s0 = 0;
    if (ppu.oamc_disabled_now) {
        // A switch-off in the middle of a sprite rounds the secondary address up to the next group
        // of four before it is captured: 5 becomes 8, and 29 would become 32, so it wraps to 0 and
        // marks secondary OAM full.
        if ((ppu.oam2_addr & 3) && !ppu.eval_wrapped && !pre) {
            unsigned a = (ppu.oam2_addr + 4u) & ~3u;
            if (a >= 32) {
                a = 0;
                ppu.oam2_full = 1;
            }
            ppu.oam2_addr = static_cast<u8>(a);
        }
        u8 index = ppu.oam2_addr;
        // The final evaluation dot ignores the address and captures row 0 or 1, depending on the
        // state sampled at entry.
        if (n == 256) index = found_wrapped_corrupt ? 0 : 1;
        capture(index);
    }
}

// Runs once per dot and picks the phase by dot number. A pending corruption is applied first, so
// the phase step on the same dot already sees the altered OAM.
void ppu_sprite_evaluation() {
    // The copy waits for rendering to resume: not in the dots between a
    // switch-off write and its landing.
    if (ppu.oamc_pending && ppu_rendering() && !(ppu.w2001_delay && !(ppu.w2001_value & 0x18)))
        apply_oam_corruption();
    const unsigned n = ppu.dot, line = ppu.scanline;
    const bool pre = line == ppu_prerender_line();
    if (n <= 64)
        ppu_eval_clear(pre);
    else if (n <= 256)
        ppu_eval_objects(pre);
    else if (n <= 320)
        fetch_step(n, line);
    else
        idle_step(n);
}

// Each slot waits out its X counter and then shifts one pixel per call: X 3 means three calls of
// counting before the first shift. The counters run even with rendering off, but the pattern bytes
// move only while it is on.
void ppu_shift_sprites() {
    const bool on = ppu_rendering();
    // On a skipped dot the counters are left alone and all eight slots shift, whatever their X.
    if (ppu.skipped_dot) {
        if (on)
            for (unsigned s = 0; s < 8; ++s) {
                ppu.spr_lo[s] = static_cast<u8>(ppu.spr_lo[s] << 1);
                ppu.spr_hi[s] = static_cast<u8>(ppu.spr_hi[s] << 1);
            }
        return;
    }
    for (unsigned s = 0; s < 8; ++s) {
        if (ppu.spr_x[s]) {
            --ppu.spr_x[s];
        } else if (on) {
            ppu.spr_lo[s] = static_cast<u8>(ppu.spr_lo[s] << 1);
            ppu.spr_hi[s] = static_cast<u8>(ppu.spr_hi[s] << 1);
        }
    }
}

// Builds the sprite pattern address in par_chr from the row, the attribute and the tile bits
// already there. Since the result goes back into par_chr, the next call for the other plane can
// reuse those bits.
void ppu_par_context(unsigned plane) {
    const unsigned r = ppu.sprite_row;
    unsigned f = r & 7;
    if (ppu.load_attr & 0x80) f = 7 - f;
    u16 p;
    // In 8x16 mode tile bit 0 selects the pattern table and row bit 3, inverted by a vertical
    // flip, selects the lower tile through address bit 4. Row 10 flipped gives fine row 5 in the
    // upper tile, which is 15 - 10.
    if (!ppu.sprite16)
        p = static_cast<u16>(ppu.sprite_table << 12 | (ppu.par_chr & 0x0FF8) | f);
    else
        p = static_cast<u16>((ppu.par_chr & 0x0FE8) | (ppu.load_tile & 1u) << 12 |
                             ((r ^ (ppu.load_attr >> 4u)) & 8u) << 1 | f);
    // Address bit 3 separates the two bit planes.
    ppu.par_chr = plane ? static_cast<u16>(p | 8) : static_cast<u16>(p & 0x1FF7);
}

// The lowest-numbered slot with a nonzero pixel wins, whatever its attribute says. Returns the
// 2-bit colour, or 0 with attr and slot0 cleared when all slots are transparent here.
unsigned ppu_sprite_pixel(unsigned *attr, bool *slot0) {
    const bool all = ppu.skipped_dot != 0;
    for (unsigned s = 0; s < 8; ++s) {
        if (ppu.spr_x[s] && !all) continue;
        unsigned p = (ppu.spr_hi[s] >> 7) << 1 | (ppu.spr_lo[s] >> 7);
        if (p) {
            *attr = ppu.spr_attr[s];
            *slot0 = s == 0;
            return p;
        }
    }
    *attr = 0;
    *slot0 = false;
    return 0;
}

// Palette corruption on alignment 2: entries 0-15 are rewritten from their
// old values by the composed pixel value c and m = v & 0xF.
void ppu_palette_corruption(unsigned c) {
    u8 P[32], N[32];
    // Each formula reads the untouched copy P and writes N, so entries changed together never see
    // each other's new values.
    std::memcpy(P, ppu.palette, 32);
    std::memcpy(N, P, 32);
    const unsigned m = ppu.v & 0xF;
    const unsigned vc = ppu.v & 0xC;
    auto nt = [](unsigned x) { return static_cast<u8>(~x); };
    switch (c & 3) {
    case 0:
        // Bitwise majority of the entry itself, the first entry of its group of four, and entry 0.
        // With 0x21, 0x01 and 0x20 the result is 0x21.
        N[m] = static_cast<u8>(((P[m] | P[vc]) & P[0]) | (P[vc] & P[m]));
        break;
    // In this table and the two below, an m whose low two bits equal c & 3 has no case and keeps
    // the old entries.
    case 1:
        switch (m) {
        case 0: N[12] = P[13]; N[0] = (P[13] & P[1]) | P[0]; N[4] = P[5]; N[8] = P[9]; break;
        case 2: N[3] = (P[1] | P[2]) & P[3]; N[2] = (P[2] | P[13]) & P[3]; N[6] = (P[6] | P[5]) & P[7];
            N[10] = (P[10] | P[9]) & P[11]; N[14] = N[15] = P[13]; break;
        case 3: N[15] = P[13]; N[3] = P[3] & (P[13] | P[1]); break;
        case 4: N[0] = P[1]; N[12] = P[13]; N[4] = (P[13] & P[5]) | P[4]; N[8] = P[9]; break;
        case 6: N[2] = (P[1] | P[2]) & P[3]; N[7] = (P[6] | P[7]) & P[5]; N[6] = P[13] & (P[6] | P[7]);
            N[10] = (P[10] | P[9]) & P[11]; N[14] = N[15] = P[13]; break;
        case 7: N[15] = P[13]; N[7] = P[7] & (P[13] | P[5]); break;
        case 8: N[0] = P[1]; N[12] = P[13]; N[4] = P[5]; N[8] = (P[13] & P[9]) | P[8]; break;
        case 10: N[2] = (P[1] | P[2]) & P[3]; N[6] = (P[13] | P[6]) & P[7]; N[11] = (P[10] | P[9]) & P[11];
            N[10] = (P[11] | P[13]) & P[10]; N[14] = N[15] = P[13]; break;
        case 11: N[15] = P[13]; N[11] = P[11] & (P[13] | P[9]); break;
        case 12: N[0] = P[1]; N[4] = P[5]; N[8] = P[9]; N[12] = P[13]; break;
        case 14: N[2] = (P[1] | P[2]) & P[3]; N[6] = (P[13] | P[6]) & P[7]; N[10] = (P[10] | P[9]) & P[11];
            N[14] = N[15] = P[13]; break;
        case 15: N[15] = P[13]; break;
        default: break;
        }
        break;
    case 2:
        switch (m) {
        case 0: N[12] = P[14]; N[0] = (P[14] & P[2]) | P[0]; N[4] = P[6]; N[8] = P[10]; break;
        case 1: N[13] = N[15] = P[14]; N[3] = (P[2] | P[14] | 0x3C) & P[3]; N[1] = P[14] | ((P[1] | P[2]) & P[3]);
            N[5] = (P[6] | P[7]) & P[5]; N[9] = (P[10] | P[11]) & P[9]; break;
        case 3: N[15] = P[14]; N[3] = P[3] & (P[14] | P[2]); break;
        case 4: N[0] = P[2]; N[12] = P[14]; N[4] = (P[14] & P[6]) | P[4]; N[8] = P[10]; break;
        case 5: N[1] = (P[1] | P[2]) & P[3]; N[13] = N[15] = P[14]; N[5] = P[5] & (P[6] | P[14]);
            N[7] = (P[6] | P[14]) & P[7]; break;
        case 7: N[7] = P[7] & (P[6] | P[14]); break;
        case 8: N[0] = P[2]; N[12] = P[14]; N[4] = P[6]; N[8] = (P[14] & P[10]) | P[8]; break;
        case 9: N[1] = (P[1] | P[2]) & P[3]; N[13] = N[15] = P[14]; N[5] = (P[6] | P[5]) & P[7];
            N[11] = (P[10] | P[14] | 0x31) & P[11]; N[9] = (P[10] | P[14] | 1) & P[9]; break;
        case 11: N[15] = P[14]; N[11] = P[11] & (P[14] | P[10]); break;
        case 12: N[0] = P[2]; N[4] = P[6]; N[8] = P[10]; N[12] = P[14]; break;
        case 13: N[1] = (P[1] | P[2]) & P[3]; N[5] = (P[6] | P[5]) & P[7]; N[9] = (P[10] | P[9]) & P[11];
            N[13] = N[15] = P[14]; break;
        case 15: N[15] = P[14]; break;
        default: break;
        }
        break;
    default:
        switch (m) {
        case 0: N[12] = P[15]; N[0] = (P[15] & P[0]) | P[3]; N[4] = P[4] & P[7];
            N[8] = P[8] & (P[15] | P[11] | P[9] | P[10] | 0x22); break;
        case 1: N[13] = P[15]; N[1] = (P[15] | P[1]) & P[3]; N[5] = P[7]; N[9] = P[11]; break;
        case 2: case 14: N[2] = P[3]; N[6] = P[7]; N[10] = P[11]; N[14] = P[15]; break;
        case 4: N[0] = P[0] & ((P[1] | P[2] | nt(P[15]) | P[3]) | 7); N[4] = P[4] & (P[15] | P[7]);
            N[8] = P[8] & (P[11] | P[15] | nt(P[12])); N[12] = (P[15] & P[7]) | P[12]; break;
        case 5: N[1] = P[3]; N[13] = P[15]; N[5] = (P[15] | P[5]) & P[7]; N[9] = P[11]; break;
        case 6: N[2] = P[3]; N[14] = P[15]; N[6] = (P[15] | P[6]) & P[7]; N[10] = P[11]; break;
        case 8: N[0] = P[0] & ((P[1] | P[2] | nt(P[15]) | P[3]) | 0x23); N[4] = P[7];
            N[8] = P[8] & (P[11] | P[15] | nt(P[12])); N[12] = (P[15] & P[11]) | P[12]; break;
        case 9: N[1] = P[3]; N[13] = P[15]; N[5] = P[7]; N[9] = (P[15] | P[9]) & P[11]; break;
        case 10: N[2] = P[3]; N[14] = P[15]; N[6] = P[7]; N[10] = (P[15] | P[10]) & P[11]; break;
        case 12: N[12] = P[15]; N[0] = P[0] & ((P[1] | P[2] | nt(P[15])) | P[3] | 0x37); N[4] = P[7];
            N[8] = P[8] & (P[11] | 0x2F); break;
        case 13: N[1] = P[3]; N[5] = P[7]; N[9] = P[11]; N[13] = P[15]; break;
        default: break;
        }
        break;
    }
    // Palette entries hold six bits, so the upper bits that the inversions and constants could
    // bring in are cut here. Entries 16 to 31 pass through with just this mask.
    for (unsigned i = 0; i < 32; ++i) ppu.palette[i] = N[i] & 0x3F;
}
