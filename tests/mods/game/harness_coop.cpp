// Scripted HUD and menu routines and their program-ROM data (see the header).
#include "tests/mods/game/harness_coop.h"

#include <cstring>

namespace harness {

namespace {

// Banks are 16 KiB and `address` is the CPU address in the $8000-$BFFF window: bank 13, $9570
// gives 13 x $4000 + $1570 = $35570. Nothing is bounds-checked, so the payload must already reach
// past the last byte written.
u8 *at(std::vector<u8> &p, int bank, int address) {
    return p.data() + static_cast<size_t>(bank) * 0x4000 + static_cast<size_t>(address - 0x8000);
}

// $06 is a byte offset into the sprite page, not a sprite index; it wraps to 0 after the 64th
// sprite.
void put_sprite(Game &g, u8 y, u8 tile, u8 attr, u8 x) {
    const u8 o = g.read(0x06);
    g.write(static_cast<u16>(0x200 + o), y);
    g.write(static_cast<u16>(0x201 + o), tile);
    g.write(static_cast<u16>(0x202 + o), attr);
    g.write(static_cast<u16>(0x203 + o), x);
    g.write(0x06, static_cast<u8>(o + 4));
}

// Segment 0 is the top one and needs more than 24 energy, segment 6 the bottom one and needs more
// than 0. Energy 10 lights segments 4 to 6; 28 lights the whole bar.
void put_bar(Game &g, u8 x, u8 attr, int energy) {
    for (int n = 0; n < 7; ++n)
        put_sprite(g, static_cast<u8>(24 + 8 * n), energy > 4 * (6 - n) ? HUD_LIT : HUD_DARK, attr, x);
}

// Bars are appended from wherever $06 stands, so the caller sets the start; each bar drawn moves
// it by 28.
End hud(Game &g) {
    put_bar(g, 16, 0, g.read(0x6C0));
    const u8 w = g.read(0xA9);
    if (w) put_bar(g, 24, 1, g.read(static_cast<u16>(0x9B + w)));
    if (g.read(0xB1) && g.read(0x6C1)) put_bar(g, 232, 0x82, g.read(0x6C1));
    return End::returned;
}

// Writes a fixed sprite slot (0-63) and leaves $06 alone, unlike put_sprite.
void entry(Game &g, int e, u8 y, u8 tile, u8 attr, u8 x) {
    const u16 b = static_cast<u16>(0x200 + 4 * e);
    g.write(b, y);
    g.write(static_cast<u16>(b + 1), tile);
    g.write(static_cast<u16>(b + 2), attr);
    g.write(static_cast<u16>(b + 3), x);
}

}  // namespace

std::map<u16, Routine> default_routines() { return {{0xCF5D, hud}}; }

void script_menu_routines() {
    set_routine(0xC000, [](Game &g) {
        g.write(0x69, g.regs().a);
        return End::returned;
    });
    // The sum wraps within six bits: with $6C0 at 60, entry 4 gets $40.
    set_routine(0xD2EF, [](Game &g) {
        for (int i = 0; i < 16; ++i)
            g.write(static_cast<u16>(0x366 + i), static_cast<u8>(0x40 | ((g.read(0x6C0) + i) & 0x3F)));
        return End::returned;
    });
    set_routine(0x9396, [](Game &g) {
        // Hiding all entries first is what keeps 15 to 63 off screen, since only 0 to 14 are
        // placed below.
        for (int e = 0; e < 64; ++e) entry(g, e, 0xF8, 0, 0, 0);
        entry(g, 0, static_cast<u8>(40 + 8 * g.read(0xFD)), 0x10, 0x40, 130);
        entry(g, 1, 181, 0x90, 0x81, 220);
        for (int k = 0; k < 12; ++k) {
            // The first energy is stored apart from the others, so k = 1 starts at $9C and k = 11
            // ends at $A6.
            const u8 energy = g.read(k == 0 ? 0x6C0 : static_cast<u16>(0x9B + k));
            entry(g, 2 + k, static_cast<u8>(31 + 8 * k), MENU_BAR, static_cast<u8>(k & 3), static_cast<u8>(168 + energy));
        }
        entry(g, 14, 28, MENU_BAR, 0, 124);
        return End::returned;
    });
}

void put_menu_data(std::vector<u8> &p) {
    for (int j = 0; j < 15; ++j) *at(p, 13, 0x9570 + j) = static_cast<u8>(j % 4);
    // Block 2, tile 5 gets 4 x 2 + 5 % 4 = 9.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 16; ++i) *at(p, 13, 0x958E + 16 * k + i) = static_cast<u8>(4 * k + i % 4);
    for (int s = 0; s < 16; ++s) *at(p, 13, 0x961E + s) = static_cast<u8>(s);
    // Both multipliers are odd, so each table holds every byte value once and no two of its tiles
    // are alike.
    for (int i = 0; i < 256; ++i) {
        *at(p, 0, 0x9A00 + i) = static_cast<u8>(i * 37 + 11);
        *at(p, 0, 0x9900 + i) = static_cast<u8>(i * 53 + 7);
    }
    // The table runs to $9A36 and so covers $9A01: the write after this loop replaces entry 10
    // ($4A) with 1 and has to come second.
    for (int i = 0; i < 64; ++i) *at(p, 14, 0x99F7 + i) = static_cast<u8>(0x40 | (i & 0x3F));
    *at(p, 14, 0x9A01) = 1;
    for (int i = 0; i < 12 * 7; ++i) *at(p, 14, 0xA5D6 + i) = static_cast<u8>(i & 0x3F);
}

// Types past the 64th are ignored; with a shorter list the remaining payload bytes keep their
// values.
void put_item_types(std::vector<u8> &p, const std::vector<u8> &types) {
    for (size_t i = 0; i < types.size() && i < 64; ++i) *at(p, 3, 0xBAC0 + static_cast<int>(i)) = types[i];
}

}  // namespace harness
