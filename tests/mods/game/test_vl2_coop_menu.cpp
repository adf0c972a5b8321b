// The co-op pause and weapon menu against the engine harness: requests
// through the merged input callback, opening through the hook, cursor
// steps and repeat, activation, the loop step, the per-seat capture of the
// game's menu (checked against pixels computed here from the scripted
// routines' data), drawing, the save block and the JSON member.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cyc/cyc_hooks.h"
#include "cyc/cyc_mod.h"
#include "mods/game/vl2_coop.h"
#include "mods/game/vl2_coop_internal.h"
#include "mods/game/vl2_coop_menu.h"
#include "mods/game/vl2_ws_sprites.h"
#include "mods/game/vl2_ws_world.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_coop.h"
#include "tests/mods/game/scene.h"

namespace {

u8 *ram() { return harness::machine().ram; }
vl2_coop_menu_state &M() { return vl2_coop_menu_record(); }
vl2_coop_state &C() { return vl2_coop_record(); }

constexpr u8 PAD_A = 0x80, PAD_START = 0x10, PAD_DOWN = 0x04;
constexpr u8 B_A = 0x01, B_START = 0x08, B_UP = 0x10, B_DOWN = 0x20;
constexpr u16 HOOK = 0xC573;

// The stage's payload with the menu's data, installed and read by the
// world model.
void install_menu_scene(int stage) {
    scene::install(stage);
    harness::machine().chr_page_is_ram = 0xFF;
    std::vector<u8> p = scene::build_payload(stage);
    harness::put_menu_data(p);
    p.resize(scene::PRG_SIZE);
    scene::set_payload(std::move(p));
    vl2_world_release();
    ASSERT_TRUE(vl2_world_init());
}

class Vl2CoopMenu : public testing::Test {
protected:
    void SetUp() override {
        harness::reset_machine();
        harness::clear_routines();
        ASSERT_TRUE(harness::start_session());
        harness::script_menu_routines();
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
        const cyc_host_extras_table *x = cyc_host_extras();
        x->power_on(x->user);
        vl2_scene_set(1);
        vl2_coop_build_addresses();
        C().started = 1;
        for (int s = 0; s < 2; ++s) {
            vl2_coop_set_value(s, 0x2C, 3);
            vl2_coop_set_value(s, 0x6C0, static_cast<u8>(20 + 4 * s));
        }
        ram()[0x2A] = 2;
        ram()[0x9A] = 0x0A;  // weapons 2 and 4
        ram()[0x9B] = 0x04;  // weapon 11
        regs(0xF0);
    }
    void TearDown() override {
        vl2_coop_option(nullptr, "--coop", "off");
        vl2_world_release();
    }
    static void regs(u8 s) {
        cyc_mod_cpu_regs r;
        cyc_mod_regs(&r);
        r.s = s;
        cyc_mod_set_regs(&r);
    }
    static u8 sp() {
        cyc_mod_cpu_regs r;
        cyc_mod_regs(&r);
        return r.s;
    }
    // The merged input callback with the seats' pads; pad 1 as the game sees it.
    static u8 input(u8 pad1, u8 pad2, u8 *game_pad2 = nullptr) {
        harness::set_seat_pad(1, pad1);
        harness::set_seat_pad(2, pad2);
        u8 pads[4] = {pad1, pad2, 0, 0};
        const cyc_host_extras_table *x = cyc_host_extras();
        x->input(x->user, pads);
        if (game_pad2) *game_pad2 = pads[1];
        return pads[0];
    }
    static std::vector<u8> sounds() {
        return std::vector<u8>(ram() + 0x580, ram() + 0x580 + ram()[0x66]);
    }
    // One pass of the hook with the seats' buttons in menu order.
    static int pass(u8 b1, u8 b2) {
        M().buttons[0] = b1;
        M().buttons[1] = b2;
        regs(0xF0);
        return vl2_coop_menu_hook(HOOK);
    }
    static void open_for(int seat) {
        M().pending = static_cast<u8>(seat + 1);
        ASSERT_EQ(vl2_coop_menu_hook(HOOK), 1);
        ASSERT_EQ(M().active, 1);
    }
};

}  // namespace

TEST_F(Vl2CoopMenu, InputRequestsAndPads) {
    struct Step {
        const char *what;
        u8 pad1, pad2;
        u8 game_pad1;
        u8 pending;
    };
    const Step steps[] = {
        {"A alone reaches the game", PAD_A, 0, PAD_A, 0},
        {"seat one's Start: a request, Start alone", PAD_A | PAD_START, 0, PAD_START, 1},
        {"still pending: Start alone again", PAD_A, 0, PAD_START, 1},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(input(s.pad1, s.pad2), s.game_pad1) << s.what;
        EXPECT_EQ(M().pending, s.pending) << s.what;
    }
    // Leaving ordinary play drops the request; the pads stay.
    vl2_scene_set(2);
    EXPECT_EQ(input(PAD_A | PAD_START, 0), PAD_A | PAD_START);
    EXPECT_EQ(M().pending, 0);
    vl2_scene_set(1);
    // A held Start never reaches the game and raises nothing.
    EXPECT_EQ(input(PAD_A | PAD_START, 0), PAD_A);
    EXPECT_EQ(M().pending, 0);
    // Both new in one frame: seat one wins.
    input(0, 0);
    EXPECT_EQ(input(PAD_START, PAD_START), PAD_START);
    EXPECT_EQ(M().pending, 1);
    // Seat two alone.
    M().pending = 0;
    input(0, 0);
    EXPECT_EQ(input(0, PAD_START), PAD_START);
    EXPECT_EQ(M().pending, 2);
    // A seat that is not ready raises nothing.
    M().pending = 0;
    input(0, 0);
    vl2_coop_set_value(1, 0x6C0, 0);
    EXPECT_EQ(input(0, PAD_START), 0);
    EXPECT_EQ(M().pending, 0);
    // Open: both pads 0.
    M().active = 1;
    u8 pad2 = 0xFF;
    EXPECT_EQ(input(PAD_A, PAD_A, &pad2), 0);
    EXPECT_EQ(pad2, 0);
    EXPECT_EQ(M().buttons[0], B_A);
    // Off: nothing at all.
    M().active = 0;
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
    EXPECT_EQ(input(PAD_START, 0), PAD_START);
}

TEST_F(Vl2CoopMenu, HookOpensForTheRequestingSeat) {
    // Sites on exactly while co-op is.
    auto enabled = [](const char *name) {
        for (const std::string &h : harness::enabled_hooks())
            if (h == name) return true;
        return false;
    };
    EXPECT_TRUE(enabled("vl2.coop.menu"));
    EXPECT_TRUE(enabled("vl2.coop.fish-palette"));
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
    EXPECT_FALSE(enabled("vl2.coop.menu"));
    EXPECT_FALSE(enabled("vl2.coop.fish-palette"));
    EXPECT_EQ(vl2_coop_menu_hook(HOOK), 0);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "on"));
    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_EQ(vl2_coop_menu_hook(HOOK), 0);
    cyc_mod_isolate_end();

    install_menu_scene(2);
    vl2_coop_set_value(0, 0xA9, 11);
    vl2_coop_set_value(1, 0xA9, 2);
    M().buttons[0] = B_A;
    ram()[0x66] = 1;
    // The pending seat is not ready: skipped, nothing opens, the request goes.
    vl2_coop_set_value(1, 0x6C0, 0);
    M().pending = 2;
    EXPECT_EQ(vl2_coop_menu_hook(HOOK), 1);
    EXPECT_EQ(M().active, 0);
    EXPECT_EQ(M().pending, 0);
    EXPECT_EQ(ram()[0x66], 1);
    vl2_coop_set_value(1, 0x6C0, 24);
    open_for(1);
    EXPECT_EQ(vl2_coop_menu_active(), 1);
    EXPECT_EQ(M().owner, 1);
    EXPECT_EQ(M().opens[1], 1u);
    EXPECT_EQ(M().opens[0], 0u);
    EXPECT_EQ(M().cursor[0], 11);
    EXPECT_EQ(M().page[0], 1);
    EXPECT_EQ(M().cursor[1], 2);
    EXPECT_EQ(M().page[1], 0);
    EXPECT_EQ(M().previous[0], B_A);
    EXPECT_EQ(sounds(), (std::vector<u8>{0, 0x32}));
    EXPECT_EQ(M().captured[0], 1);
    EXPECT_EQ(M().captured[1], 1);
    // Without a request the current seat opens it.
    M().active = 0;
    C().current = 0;
    EXPECT_EQ(vl2_coop_menu_hook(HOOK), 1);
    EXPECT_EQ(M().owner, 0);
    EXPECT_EQ(M().opens[0], 1u);
}

TEST_F(Vl2CoopMenu, LoopStepPushesTwoReturnsAndAFullStackCloses) {
    install_menu_scene(2);
    open_for(0);
    regs(0x80);
    M().buttons[0] = M().previous[0] = 0;
    ASSERT_EQ(vl2_coop_menu_hook(HOOK), 1);
    EXPECT_EQ(sp(), 0x7C);
    EXPECT_EQ(ram()[0x17D], 0x7E);
    EXPECT_EQ(ram()[0x17E], 0xC0);
    EXPECT_EQ(ram()[0x17F], 0x72);
    EXPECT_EQ(ram()[0x180], 0xC5);
    for (u8 s : {u8{3}, u8{0}}) {
        M().active = 1;
        regs(s);
        const u8 count = ram()[0x66];
        EXPECT_EQ(vl2_coop_menu_hook(HOOK), 1);
        EXPECT_EQ(M().active, 0) << int(s);
        EXPECT_EQ(ram()[0x66], count) << "no sound";
        EXPECT_EQ(sp(), s);
    }
    regs(4);
    M().active = 1;
    vl2_coop_menu_hook(HOOK);
    EXPECT_EQ(M().active, 1);
    EXPECT_EQ(sp(), 0);
}

TEST_F(Vl2CoopMenu, CursorStepsRepeatAndPositionLists) {
    install_menu_scene(2);
    vl2_coop_set_value(0, 0xA9, 0);
    open_for(0);
    // New Down presses over the first page: weapons 1, 3 and 5 are not owned.
    const int down[] = {2, 4, 12, 13, 0, 2};
    for (int want : down) {
        pass(B_DOWN, 0);
        EXPECT_EQ(M().cursor[0], want);
        pass(0, 0);
    }
    const int up[] = {0, 13, 12, 4, 2};
    for (int want : up) {
        pass(B_UP, 0);
        EXPECT_EQ(M().cursor[0], want);
        pass(0, 0);
    }
    // The second page: only weapon 11 is owned.
    M().cursor[0] = 13;
    M().page[0] = 1;
    for (int want : {11, 13, 11}) {
        pass(B_DOWN, 0);
        EXPECT_EQ(M().cursor[0], want);
        pass(0, 0);
    }
    ram()[0x9B] = 0;
    pass(B_UP, 0);
    EXPECT_EQ(M().cursor[0], 13) << "nothing owned: the page switch stays";
    pass(0, 0);
    // Holding Down: one step now, the next 25 passes later, then every 9.
    M().page[0] = 0;
    M().cursor[0] = 13;
    std::vector<int> steps;
    int last = M().cursor[0];
    for (int n = 1; n <= 50; ++n) {
        pass(B_DOWN, 0);
        if (M().cursor[0] != last) steps.push_back(n);
        last = M().cursor[0];
    }
    EXPECT_EQ(steps, (std::vector<int>{1, 26, 35, 44}));
    // Both directions held: no step, repeat cleared.
    pass(B_DOWN | B_UP, 0);
    EXPECT_EQ(M().repeat[0], 0);
    EXPECT_EQ(M().cursor[0], last);
}

TEST_F(Vl2CoopMenu, SharedViewMovesOnlyTheOwnerIndependentBoth) {
    install_menu_scene(2);
    for (const char *view : {"shared", "split"}) {
        SCOPED_TRACE(view);
        ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", view));
        for (int s = 0; s < 2; ++s) vl2_coop_set_value(s, 0xA9, 0);
        M().active = 0;
        open_for(0);
        pass(B_DOWN, B_DOWN);
        EXPECT_EQ(M().cursor[0], 2);
        EXPECT_EQ(M().cursor[1], std::string(view) == "split" ? 2 : 0);
        EXPECT_EQ(M().previous[1], B_DOWN);
    }
}

TEST_F(Vl2CoopMenu, ActivationEquipsFlasksPagesAndCloses) {
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop-view", "split"));
    install_menu_scene(2);
    vl2_coop_set_value(0, 0xA9, 0);
    vl2_coop_set_value(1, 0xA9, 4);
    open_for(0);
    ram()[0x66] = 0;
    // The partner's Start on its own weapon equips without closing.
    pass(0, B_START);
    EXPECT_EQ(M().selections[1], 1u);
    EXPECT_EQ(M().active, 1);
    EXPECT_EQ(sounds(), (std::vector<u8>{0x2F}));
    // A refused selection changes nothing: an unowned weapon at the cursor.
    M().cursor[0] = 3;
    ram()[0x66] = 0;
    pass(B_START, 0);
    EXPECT_EQ(M().selections[0], 0u);
    EXPECT_EQ(M().active, 1);
    EXPECT_EQ(ram()[0x66], 0);
    // The page switch flips the page.
    M().cursor[0] = 13;
    pass(B_A, 0);
    EXPECT_EQ(M().page[0], 1);
    EXPECT_EQ(sounds(), (std::vector<u8>{0x2F}));
    M().page[0] = 0;
    // The flask: needs a count and hit points at most 27.
    ram()[0xA7] = 2;
    vl2_coop_set_value(0, 0xA7, 2);
    vl2_coop_set_value(0, 0x6C0, 10);
    M().cursor[0] = 12;
    ram()[0x66] = 0;
    pass(0, 0);
    pass(B_A, 0);
    EXPECT_EQ(M().uses[0], 1u);
    EXPECT_EQ(sounds(), (std::vector<u8>{0x28}));
    // The owner's A on its weapon equips and stays open; its Start closes.
    M().cursor[0] = 0;
    pass(0, 0);
    pass(B_A, 0);
    EXPECT_EQ(M().selections[0], 1u);
    EXPECT_EQ(M().active, 1);
    pass(0, 0);
    ram()[0x66] = 0;
    regs(0xF0);
    M().buttons[0] = B_START;
    EXPECT_EQ(vl2_coop_menu_hook(HOOK), 1);
    EXPECT_EQ(M().selections[0], 2u);
    EXPECT_EQ(M().active, 0);
    EXPECT_EQ(sounds(), (std::vector<u8>{0x2F, 0x32}));
    EXPECT_EQ(sp(), 0xF0) << "closing pushes nothing";
}

namespace {

u8 prg_byte(int bank, int address) { return static_cast<u8>(vl2_world_prg_byte(bank, address)); }
int bits(u8 lo, u8 hi, int bit) { return (lo >> bit & 1) | (hi >> bit & 1) << 1; }

}  // namespace

TEST_F(Vl2CoopMenu, CapturePerSeatAndDrawing) {
    install_menu_scene(2);
    vl2_coop_set_value(0, 0xA9, 2);
    vl2_coop_set_value(1, 0xA9, 11);
    for (int i = 0; i < 11; ++i) {
        vl2_coop_set_value(0, static_cast<u16>(0x9C + i), static_cast<u8>(i));
        vl2_coop_set_value(1, static_cast<u16>(0x9C + i), static_cast<u8>(20 - i));
    }
    harness::picture().bg_table[80] = 0;
    const harness::Machine before = harness::machine();
    open_for(0);
    const harness::Machine &m = harness::machine();
    // The machine is as before apart from the open's sound and the stack.
    for (int a = 0; a < 2048; ++a) {
        if ((a >= 0x100 && a <= 0x1FF) || a == 0x66 || (a >= 0x580 && a <= 0x58F)) continue;
        ASSERT_EQ(m.ram[a], before.ram[a]) << std::hex << a;
    }
    EXPECT_EQ(std::memcmp(m.chr_ram, before.chr_ram, sizeof m.chr_ram), 0);
    EXPECT_EQ(harness::call_regs(0xC000).back().a, 13);
    // Palettes: background entries stand for the live ones, sprites from
    // $366-$375 masked (seat one's life 20, seat two's 24).
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 16; ++i) EXPECT_EQ(M().palette[s][i], 255);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(M().palette[s][16 + i], (20 + 4 * s + i) & 0x3F);
    }
    // Background: block 1 (column 32, row 0) is block number 1: its row y
    // shows tile 4 + x / 8; palette P = stage 2's byte, 2. Columns 32-39
    // are clear of sprites.
    int lit = 0;
    for (int s = 0; s < 2; ++s)
        for (int y : {0, 5, 13, 31})
            for (int x : {0, 3, 5, 7}) {
                const int j = 1, k = prg_byte(13, 0x9570 + j);
                const u8 tile = prg_byte(13, 0x958E + 4 * (4 * k + y / 8) + x / 8);
                EXPECT_EQ(tile, 4 + x / 8) << "the data's own layout";
                const u8 *t = m.chr_ram + 16 * tile + y % 8;
                const int c = bits(t[0], t[8], 7 - x % 8);
                const int px = 32 * (j % 3) + x, py = 32 * (j / 3) + y;
                lit += c != 0;
                EXPECT_EQ(M().picture[s][py * VL2_MENU_W + px], c ? c + 4 * 2 + 1 : 1) << px << "," << py;
            }
    EXPECT_GT(lit, 0) << "the sample holds lit pixels";
    // Sprites: the energy bars (entries 2-13, tile MENU_BAR from pattern
    // table 0, palette k & 3) at column 40 + energy, row 8k.
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 12; ++k) {
            const u8 energy = k == 0 ? static_cast<u8>(20 + 4 * s) : static_cast<u8>(s ? 20 - (k - 1) : k - 1);
            for (int r = 0; r < 8; ++r)
                for (int col = 0; col < 8; ++col) {
                    const int x = 40 + energy + col, y = 8 * k + r;
                    if (x >= VL2_MENU_W || y == 9 + 8 * 3) continue;  // the cursor's rows differ
                    const u8 *t = m.chr_ram + 16 * harness::MENU_BAR + r;
                    const int c = bits(t[0], t[8], 7 - col);
                    if (!c) continue;
                    ASSERT_EQ(M().picture[s][y * VL2_MENU_W + x], c + 4 * (k & 3) + 17)
                        << "seat " << s << " bar " << k << " at " << x << "," << y;
                }
        }
    // The cursor: tile $10 from bank 0 $9A00, flipped across, at column 2,
    // row 9 + 8 x the game's cursor number (weapon 2 on the first page: 3).
    for (int r = 0; r < 8; ++r)
        for (int col = 0; col < 8; ++col) {
            const int c = bits(prg_byte(0, 0x9A00 + r), prg_byte(0, 0x9A08 + r), col);
            const u8 got = M().picture[0][(9 + 24 + r) * VL2_MENU_W + 2 + col];
            if (c) {
                EXPECT_EQ(got, c + 17) << col << "," << r;
            }
        }
    // Seat two's cursor is on the second page (weapon 11: position 6).
    const int c2 = bits(prg_byte(0, 0x9A00), prg_byte(0, 0x9A08), 0);
    if (c2) {
        EXPECT_EQ(M().picture[1][(9 + 48) * VL2_MENU_W + 2], c2 + 17);
    }
    // Entry 1: tile $90 from $9900, flipped up and down, palette 1, cut at
    // column 96.
    for (int r = 0; r < 8; ++r)
        for (int col = 0; col < 4; ++col) {
            const int c = bits(prg_byte(0, 0x9900 + 7 - r), prg_byte(0, 0x9908 + 7 - r), 7 - col);
            if (c) {
                EXPECT_EQ(M().picture[0][(150 + r) * VL2_MENU_W + 92 + col], c + 4 + 17);
            }
        }
    // Entry 14 at column -4, row -3: only its lower right quarter lands.
    {
        const u8 *t = m.chr_ram + 16 * harness::MENU_BAR;
        const int c = bits(t[3], t[11], 7 - 4);
        EXPECT_EQ(M().picture[0][0], c ? c + 17 : 1);
    }

    // Drawing at 256: pixel (c, r) at (128 + c, r + 32); background values
    // through the live colour, sprite values through the seat's palette.
    std::vector<u32> out(256 * 240, 0xFF123456u);
    vl2_coop_menu_draw(out.data(), 256, 240, -1);
    for (int r : {0, 33, 100, 159})
        for (int c : {0, 2, 41, 95}) {
            const u8 v = M().picture[0][r * VL2_MENU_W + c];
            const u32 want = v == 0   ? 0xFF123456u
                             : v <= 16 ? harness::colours[m.palette[v - 1] & 63]
                                       : harness::colours[M().palette[0][v - 1]];
            ASSERT_EQ(out[(r + 32) * 256 + 128 + c], want) << c << "," << r;
        }
    EXPECT_EQ(out[31 * 256 + 128], 0xFF123456u);
    EXPECT_EQ(out[32 * 256 + 127], 0xFF123456u);
    EXPECT_EQ(out[32 * 256 + 224], 0xFF123456u);
    // Narrow: columns outside are dropped, nothing written out of bounds.
    std::vector<u32> narrow(200 * 100, 0);
    vl2_coop_menu_draw(narrow.data(), 200, 100, 1);
    EXPECT_NE(narrow[32 * 200 + 100], 0u);  // left = -28: column 0 of the picture at 100
    // Seats above 1 or without a capture draw nothing.
    std::vector<u32> none(256 * 240, 7);
    vl2_coop_menu_draw(none.data(), 256, 240, 2);
    M().captured[1] = 0;
    vl2_coop_menu_draw(none.data(), 256, 240, 1);
    EXPECT_EQ(none, std::vector<u32>(256 * 240, 7));
}

TEST_F(Vl2CoopMenu, PaletteRulesOfStagesFourAndTen) {
    struct Case {
        int stage;
        u8 r38, b1;
        bool dark_all, dark_567;
    };
    const Case cases[] = {
        {4, 3, 0, true, false},  {4, 14, 0, true, false}, {4, 7, 0, false, false}, {4, 2, 0, false, false},
        {4, 15, 0, false, false}, {10, 0, 2, false, true}, {10, 0, 0, false, false}, {2, 3, 2, false, false},
    };
    for (const Case &c : cases) {
        install_menu_scene(c.stage);
        ram()[0x2A] = static_cast<u8>(c.stage);
        ram()[0x38] = c.r38;
        ram()[0xB1] = c.b1;
        M().active = 0;
        open_for(0);
        for (int i = 0; i < 16; ++i) {
            const bool dark = c.dark_all || (c.dark_567 && i >= 5 && i <= 7);
            EXPECT_EQ(M().palette[0][i], dark ? 0x0F : 255) << c.stage << " " << int(c.r38) << " entry " << i;
        }
        // The owner's override replaces the live colour.
        const u32 want = c.dark_all ? harness::colours[0x0F] : harness::colours[harness::machine().palette[2] & 63];
        EXPECT_EQ(vl2_coop_menu_bg_color(2), want);
    }
    M().active = 0;
    EXPECT_EQ(vl2_coop_menu_bg_color(2), harness::colours[harness::machine().palette[2] & 63]);
}

TEST_F(Vl2CoopMenu, CaptureFailuresCountAndKeepTheMenuOpen) {
    // The stage image unreadable.
    vl2_world_release();
    scene::set_payload({});
    open_for(0);
    EXPECT_EQ(M().capture_failures, 1u);
    EXPECT_EQ(M().captured[0], 0);
    // A routine that does not return: each seat counts, captured cleared.
    install_menu_scene(2);
    M().captured[0] = M().captured[1] = 1;
    harness::set_routine(0xD2EF, [](harness::Game &) { return harness::End::jam; });
    testing::internal::CaptureStderr();
    pass(0, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(M().capture_failures, 3u);
    EXPECT_EQ(M().captured[0], 0);
    EXPECT_EQ(M().captured[1], 0);
    EXPECT_EQ(M().active, 1);
    // No scope: one failure, the capture stops.
    harness::fail_scope(true);
    testing::internal::CaptureStderr();
    pass(0, 0);
    testing::internal::GetCapturedStderr();
    harness::fail_scope(false);
    EXPECT_EQ(M().capture_failures, 4u);
}

TEST_F(Vl2CoopMenu, BlockRules) {
    install_menu_scene(2);
    open_for(1);
    std::vector<u8> block(VL2_COOP_MENU_BLOCK);
    EXPECT_EQ(vl2_coop_menu_get(block.data(), VL2_COOP_MENU_BLOCK - 1), -1);
    ASSERT_EQ(vl2_coop_menu_get(block.data(), VL2_COOP_MENU_BLOCK), 30864);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "CM03");
    EXPECT_EQ(block[4], 1);
    EXPECT_EQ(block[5], 1);
    EXPECT_EQ(block[6], 1);
    EXPECT_EQ(vl2_coop_menu_valid(block.data(), 30864), 1);
    struct Bad {
        const char *what;
        int offset;
        u8 value;
    };
    const Bad bad[] = {
        {"magic", 3, '2'},           {"enabled", 4, 0},         {"active 2", 5, 2},
        {"owner 2", 6, 2},           {"pending 3", 7, 3},       {"pending while open", 7, 1},
        {"cursor 14", 8, 14},        {"page 2", 10, 2},         {"repeat 25", 16, 25},
        {"captured 2", 18, 2},       {"picture 33", 20 + 500, 33}, {"picture two 33", 15380 + 9, 33},
        {"palette 64", 30740 + 16, 64}, {"sprite entry 255", 30772 + 20, 255}, {"bg entry 64", 30740 + 3, 64},
    };
    for (const Bad &b : bad) {
        std::vector<u8> v = block;
        v[b.offset] = b.value;
        EXPECT_EQ(vl2_coop_menu_valid(v.data(), 30864), 0) << b.what;
    }
    struct Cursor {
        u8 cursor, page;
        int valid;
    };
    for (const Cursor &c : {Cursor{12, 1, 0}, Cursor{5, 1, 0}, Cursor{6, 0, 0}, Cursor{13, 1, 1}, Cursor{13, 0, 1},
                            Cursor{12, 0, 1}, Cursor{0, 0, 1}, Cursor{11, 1, 1}}) {
        std::vector<u8> v = block;
        v[8] = c.cursor;
        v[10] = c.page;
        EXPECT_EQ(vl2_coop_menu_valid(v.data(), 30864), c.valid) << int(c.cursor) << " page " << int(c.page);
    }
    EXPECT_EQ(vl2_coop_menu_valid(block.data(), 30863), 0);
    EXPECT_EQ(vl2_coop_menu_valid(nullptr, 0), 0) << "missing while co-op is on";
    // set: refused changes nothing; a valid block comes back whole.
    M().opens[0] = 77;
    std::vector<u8> bad_block = block;
    bad_block[5] = 2;
    EXPECT_EQ(vl2_coop_menu_set(bad_block.data(), 30864), 0);
    EXPECT_EQ(M().opens[0], 77u);
    ASSERT_EQ(vl2_coop_menu_set(block.data(), 30864), 1);
    EXPECT_EQ(M().opens[0], 0u);
    std::vector<u8> again(30864);
    vl2_coop_menu_get(again.data(), 30864);
    EXPECT_EQ(again, block);
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
    EXPECT_EQ(vl2_coop_menu_valid(nullptr, 0), 1);
    EXPECT_EQ(vl2_coop_menu_set(nullptr, 0), 1);
    EXPECT_EQ(M().active, 0);
}

TEST_F(Vl2CoopMenu, JsonByteForByteAndCut) {
    M().active = 1;
    M().owner = 1;
    M().cursor[0] = 12;
    M().cursor[1] = 7;
    M().page[1] = 1;
    M().capture_failures = 3;
    M().opens[1] = 2;
    M().uses[0] = 4;
    M().selections[1] = 5;
    vl2_coop_set_value(1, 0xA7, 3);
    ram()[0xA7] = 3;
    const std::string want =
        "\"coop_menu\":{\"active\":1,\"owner\":1,\"pending\":0,\"cursor\":[12,7],\"page\":[0,1],\"flasks\":3,"
        "\"capture_failures\":3,\"opens\":[0,2],\"uses\":[4,0],\"selections\":[0,5]}";
    char buffer[512];
    ASSERT_EQ(vl2_coop_menu_json(buffer, sizeof buffer), want.size());
    EXPECT_EQ(std::string(buffer), want);
    for (size_t cut : {size_t{1}, size_t{20}, want.size(), want.size() + 1}) {
        const size_t n = vl2_coop_menu_json(buffer, cut);
        EXPECT_EQ(n, std::min(cut - 1, want.size()));
        EXPECT_EQ(std::string(buffer), want.substr(0, n));
    }
    ASSERT_TRUE(vl2_coop_option(nullptr, "--coop", "off"));
    vl2_coop_menu_json(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer).rfind("\"coop_menu\":{\"active\":0,", 0), 0u);
}

TEST(Vl2CoopMenuRegistration, RefusedSiteIsReportedAndTheBlockStillRegisters) {
    harness::reset_machine();
    harness::reset_registries();
    // The name already taken at another address: the runtime refuses the site.
    ASSERT_TRUE(nes_mod_register_function_entry_plugin("vl2.coop.menu", 0xC574, vl2_coop_menu_hook));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vl2_coop_menu_register());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Co-op menu registration failed\n");
    bool block = false;
    for (const std::string &l : harness::call_log()) block = block || l == "block vl2.coop.menu";
    EXPECT_TRUE(block);
    // The merged power-on clears the record, counters included.
    vl2_coop_menu_record().opens[1] = 4;
    vl2_coop_menu_record().active = 1;
    const cyc_host_extras_table *x = cyc_host_extras();
    x->power_on(x->user);
    EXPECT_EQ(vl2_coop_menu_record().opens[1], 0u);
    EXPECT_EQ(vl2_coop_menu_record().active, 0);
}
