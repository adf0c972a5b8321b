// Binding texts, hints, profiles and the per-frame evaluation.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "host/cyc_input.h"

// Counts allocations so that the evaluation can be shown to make none.
static std::atomic<long> g_allocations{0};
// Replaces the allocator for the whole test program, so vectors, strings and gtest's own objects
// are counted too. The count goes up before malloc runs. A size of 0 is raised to 1 because
// malloc(0) may return null, which would be taken here for running out of memory.
void *operator new(std::size_t size) {
    ++g_allocations;
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory handed out by the replaced operator new comes from malloc, so both forms of delete must
// give it back with free. The sized form ignores the size, which free does not need.
__attribute__((noinline)) void operator delete(void *p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

// The buffer has exactly the size passed on to cyc_pad_text, so a test can ask for a small one and
// see where the text is cut.
std::string pad_text(int32_t code, size_t size = 256) {
    std::vector<char> buf(size);
    cyc_pad_text(code, buf.data(), size);
    return buf.data();
}

std::string key_text(int32_t code) {
    char buf[64];
    cyc_key_text(code, buf, sizeof buf);
    return buf;
}

std::string hint(int32_t key, int32_t pad) {
    char buf[96];
    cyc_binding_hint(key, pad, buf, sizeof buf);
    return buf;
}

// The codes in the table follow three rules. A single button is its SDL index plus 1, so dpup (11)
// is 12. An axis is 100 + 2 * axis, plus 1 for the positive direction, so righttrigger+ (axis 5)
// is 111. A chord is 1000 plus a mask of button bits, so back+leftstick is 1000 + 16 + 128 = 1144.
// A repeated button collapses, which makes "a+a" plain 1, and a comma ends the text that is read.
TEST(BindingText, PadParse) {
    struct Case {
        const char *text;
        int ok;
        int32_t code;
    } cases[] = {
        {"A+B", 1, 1003},        {"a+a", 1, 1},           {"leftx+", 1, 101},      {"lefttrigger-", 1, 108},
        {"none, a", 1, 0},       {"", 1, 0},              {"NONE", 1, 0},          {" \ta", 1, 1},
        {"dpup , x", 1, 12},     {"back+leftstick", 1, 1144}, {"Back+RightStick", 1, 1272},
        {"righttrigger+", 1, 111}, {"touchpad", 1, 21},
        {"foo", 0, 0},           {"a+", 0, 0},            {"+a", 0, 0},            {"a++b", 0, 0},
        {"+leftx+", 0, 0},       {"-leftx-", 0, 0},       {"leftx", 0, 0},         {"a+leftx", 0, 0},
        {"a b", 0, 0},           {",", 1, 0},
    };
    for (const Case &c : cases) {
        // 777 is a marker no case expects: a refused text must leave the caller's code as it was,
        // while "none" and the empty text succeed and write 0.
        int32_t code = 777;
        EXPECT_EQ(cyc_pad_parse(c.text, &code), c.ok) << c.text;
        EXPECT_EQ(code, c.ok ? c.code : 777) << c.text;
    }
    int32_t code = 777;
    EXPECT_EQ(cyc_pad_parse(nullptr, &code), 0);
    EXPECT_EQ(code, 777);
}

// Codes between the ranges read as "none", as does a chord with an empty mask (1000) or with just
// a bit past the last button (1 << 21). Code 500 falls in the axis form with an axis that does not
// exist, so the name is "none", and being even it still gets the minus sign.
TEST(BindingText, PadText) {
    struct Case {
        int32_t code;
        const char *text;
    } cases[] = {{0, "none"},      {-5, "none"},     {1, "a"},          {21, "touchpad"}, {22, "none"},
                 {40, "none"},     {99, "none"},     {101, "leftx+"},   {108, "lefttrigger-"},
                 {500, "none-"},   {1000, "none"},   {1003, "a+b"},     {1144, "back+leftstick"},
                 {1000 + (1 << 21), "none"}};
    for (const Case &c : cases) EXPECT_EQ(pad_text(c.code), c.text) << c.code;
    // A chord is cut at whole names. "a+b" needs 4 bytes with its terminator; with 3 the result is
    // "a" and not "a+", and 5 bytes hold "back" exactly.
    EXPECT_EQ(pad_text(1003, 4), "a+b");
    EXPECT_EQ(pad_text(1003, 3), "a");
    EXPECT_EQ(pad_text(1144, 5), "back");
}

TEST(BindingText, EveryButtonAndAxisParsesBackFromItsText) {
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        const std::string text = pad_text(b + 1);
        // "none" would parse successfully as 0, so a button without a name is stopped here, before
        // the round trip.
        ASSERT_NE(text, "none") << b;
        int32_t code = 0;
        EXPECT_EQ(cyc_pad_parse(text.c_str(), &code), 1) << text;
        EXPECT_EQ(code, b + 1) << text;
    }
    // Six axes with two directions each give the codes 100 to 111.
    for (int32_t c = 100; c <= 111; ++c) {
        const std::string text = pad_text(c);
        int32_t code = 0;
        EXPECT_EQ(cyc_pad_parse(text.c_str(), &code), 1) << text;
        EXPECT_EQ(code, c) << text;
    }
}

// Key codes are SDL scancodes. Short names such as "lshift" and SDL's own names are both accepted
// in any case. Leading blanks are skipped, but a trailing one makes the text unreadable: "  Z" is
// 29 and "Z " is refused.
TEST(BindingText, KeyParseAndText) {
    struct Case {
        const char *text;
        int ok;
        int32_t code;
    } cases[] = {{"lshift", 1, 225}, {"LSHIFT", 1, 225}, {"Left Shift", 1, 225}, {"left shift", 1, 225},
                 {"enter", 1, 40},   {"Esc", 1, 41},     {"rctrl", 1, 228},      {"  Z", 1, 29},
                 {"none", 1, 0},     {"", 1, 0},         {"\\", 1, 49},          {"Return", 1, 40},
                 {"nope", 0, 0},     {"Z ", 0, 0}};
    for (const Case &c : cases) {
        int32_t code = 777;
        EXPECT_EQ(cyc_key_parse(c.text, &code), c.ok) << c.text;
        EXPECT_EQ(code, c.ok ? c.code : 777) << c.text;
    }
    EXPECT_EQ(key_text(0), "None");
    EXPECT_EQ(key_text(-1), "None");
    EXPECT_EQ(key_text(512), "None");
    EXPECT_EQ(key_text(1), "None");  // a scancode SDL has no name for
    EXPECT_EQ(key_text(49), "\\");
    EXPECT_EQ(key_text(225), "Left Shift");
}

TEST(BindingText, EveryNamedScancodeParsesBackFromItsText) {
    int named = 0;
    for (int32_t c = 1; c <= 511; ++c) {
        const std::string text = key_text(c);
        // A scancode without a name reads as "None", which would parse back as 0, so it has no
        // round trip to check.
        if (text == "None") continue;
        ++named;
        int32_t code = 0;
        ASSERT_EQ(cyc_key_parse(text.c_str(), &code), 1) << c;
        // SDL names two scancodes "Return"; every name reads back as a code of
        // that same name.
        EXPECT_EQ(key_text(code), text) << c;
        // 158 is the second "Return"; its text parses to 40, so just the name can match, not the
        // code.
        if (c != 158) {
            EXPECT_EQ(code, c) << text;
        }
    }
    // Keeps the loop from passing with nothing checked, should the names all come back as "None".
    EXPECT_GT(named, 200);
}

// The hint is in capitals, key first, and falls back to "DISK" when both codes are 0. Some single
// pad codes get a short label (8 is "L3"), but a chord keeps its full names, as in
// "BACK+LEFTSTICK". A key that is set but has no SDL name gives "NONE" and not the fallback.
TEST(BindingText, Hint) {
    struct Case {
        int32_t key, pad;
        const char *text;
    } cases[] = {{0, 10, "LB"},      {7, 0, "D"},        {0, 0, "DISK"},     {7, 1, "D / A"},
                 {0, 5, "BACK"},     {0, 6, "GUIDE"},    {0, 7, "START"},    {0, 8, "L3"},
                 {0, 9, "R3"},       {0, 11, "RB"},      {0, 109, "LT"},     {0, 111, "RT"},
                 {0, 110, "RIGHTTRIGGER-"}, {41, 1144, "ESCAPE / BACK+LEFTSTICK"}, {0, 12, "DPUP"},
                 {1, 0, "NONE"}};
    for (const Case &c : cases) EXPECT_EQ(hint(c.key, c.pad), c.text) << c.key << " " << c.pad;
}

// An index outside the table, negative or too large, gives an empty string and not null, so
// callers can print the result directly.
TEST(BindingText, NamesAndLabels) {
    EXPECT_STREQ(cyc_button_key(2), "select");
    EXPECT_STREQ(cyc_button_key(8), "");
    EXPECT_STREQ(cyc_shortcut_key(2), "fast_forward");
    EXPECT_STREQ(cyc_shortcut_key(-1), "");
    EXPECT_STREQ(cyc_game_button_key(1), "r");
    EXPECT_STREQ(cyc_shortcut_label(0), "Disk (show / swap side)");
    EXPECT_STREQ(cyc_shortcut_label(7), "");
    EXPECT_STREQ(cyc_game_button_label(0), "Game L");
    EXPECT_STREQ(cyc_game_button_label(2), "");
    EXPECT_STREQ(cyc_button_label(7), "Right");
}

TEST(BindingProfile, AppliesTextsThatParse) {
    cyc_bindings b;
    cyc_bindings_default(&b);
    cyc_input_profile p{};
    p.id = "test-1";
    p.key_l = "Q";
    p.key_r = "nope";
    p.pad_l = "y";
    p.pad_r = "x+b";
    p.shortcut_pad[0] = "leftstick";
    p.shortcut_pad[2] = "garbage";
    // Copied before the profile is applied, so the memcmp below also shows that the bindings not
    // listed here keep their bytes. That covers the texts left null in the profile and the ones
    // that do not parse ("nope", "garbage").
    cyc_bindings want = b;
    cyc_bindings_profile(&b, &p);
    // The key text reaches player 1 alone, while the pad texts go to both players. "x+b" is 1000 +
    // 4 + 2 = 1006.
    want.game_button[0][0] = {20, 4};
    want.game_button[1][0].pad = 4;
    want.game_button[0][1].pad = 1006;
    want.game_button[1][1].pad = 1006;
    want.shortcut[0].pad = 8;
    EXPECT_EQ(0, std::memcmp(&b, &want, sizeof b));
    cyc_bindings_profile(&b, nullptr);
    EXPECT_EQ(0, std::memcmp(&b, &want, sizeof b));
}

// One frame's fixture: a default table and a frame with a full key array.
struct Fixture {
    cyc_bindings b;
    std::vector<uint8_t> keys = std::vector<uint8_t>(512);
    std::vector<uint8_t> pressed = std::vector<uint8_t>(512);  // went down in the frame's events
    // Zeroed, so a case starts with no controllers, null GUIDs and no pressed array. The key
    // pointer is filled in by the test loop after setup.
    cyc_input_frame f{};
    Fixture() {
        cyc_bindings_default(&b);
        f.key_count = 512;
    }
    void controllers(int n) { f.controller_count = n; }
};

// The defaults describe a frame in which nothing happens; -1 means the player has no controller.
// In the game masks bit 0 is the L button and bit 1 the R button, so R alone is 2.
struct Want {
    uint8_t pad1 = 0, pad2 = 0;
    std::vector<int> shortcuts;  // the flags set
    int32_t c1 = -1, c2 = -1;
    uint32_t game1 = 0, game2 = 0;
};

// The setup changes a default fixture, and a case lists just the results that differ from an idle
// frame, in the order of the fields of Want.
struct EvalCase {
    const char *name;
    std::function<void(Fixture &)> setup;
    Want want;
};

const char *kGuid0 = "03000000de280000ff11000001000000";
const char *kGuid1 = "030000005e0400008e02000010010000";

TEST(InputEval, Table) {
    const EvalCase cases[] = {
        {"Alt+Enter is fullscreen and Return does not press start",
         [](Fixture &x) { x.keys[226] = x.keys[40] = 1; }, {0, 0, {CYC_SHORTCUT_FULLSCREEN}}},
        {"right Alt with keypad Enter", [](Fixture &x) { x.keys[230] = x.keys[88] = 1; },
         {0, 0, {CYC_SHORTCUT_FULLSCREEN}}},
        {"Alt+Enter ignores the disable bits",
         [](Fixture &x) {
             // 226 is left Alt and 40 is Return. 0x7F sets disable bits 0 to 6, and fullscreen
             // must come through all the same.
             x.keys[226] = x.keys[40] = 1;
             x.b.shortcut_disabled = 0x7F;
         },
         {0, 0, {CYC_SHORTCUT_FULLSCREEN}}},
        {"Return alone presses start", [](Fixture &x) { x.keys[40] = 1; }, {0x10, 0, {}}},
        {"a key array too short for the Alt scancodes",
         [](Fixture &x) {
             // The last valid index is 199, so Alt at 226 and 230 must count as up without being
             // read, and Return goes through to start.
             x.keys.assign(200, 0);
             x.f.key_count = 200;
             x.keys[40] = 1;
         },
         {0x10, 0, {}}},
        {"227 keys hold left Alt but not right Alt",
         [](Fixture &x) {
             // The last valid index is 226. Each Alt key therefore needs its own bounds check: one
             // shared check against 230 would miss the left Alt held here.
             x.keys.assign(227, 0);
             x.f.key_count = 227;
             x.keys[226] = x.keys[40] = 1;
         },
         {0, 0, {CYC_SHORTCUT_FULLSCREEN}}},
        {"disk on leftshoulder consumes a NES button bound to it",
         [](Fixture &x) {
             // Code 10 is SDL button 9, hence the bit 1 << 9. Disk is on the same code by default
             // and wins, so A stays up.
             x.controllers(1);
             x.b.button[0][0].pad = 10;
             x.f.buttons[0] = 1u << 9;
         },
         {0, 0, {CYC_SHORTCUT_DISK}, 0, -1}},
        {"fast_forward on 111 consumes code 111",
         [](Fixture &x) {
             x.controllers(1);
             x.b.button[0][1].pad = 111;
             x.f.axes[0][5] = 32767;
         },
         {0, 0, {CYC_SHORTCUT_FAST_FORWARD}, 0, -1}},
        {"the back+leftstick chord keeps select released",
         [](Fixture &x) {
             // Bits 4 and 7 form the chord 1144. Back alone is select, as the next case shows, so
             // the chord has to swallow its member buttons too.
             x.controllers(1);
             x.f.buttons[0] = (1u << 4) | (1u << 7);
         },
         {0, 0, {CYC_SHORTCUT_STATE_MENU}, 0, -1}},
        {"back alone presses select", [](Fixture &x) {
             x.controllers(1);
             x.f.buttons[0] = 1u << 4;
         },
         {0x20, 0, {}, 0, -1}},
        {"deadzone 30: lefty -9830 presses up", [](Fixture &x) {
             // 30% of 32767 is 9830.1, cut to 9830. Reaching the threshold is enough, and one
             // less, as in the next case, is not.
             x.controllers(1);
             x.f.axes[0][1] = -9830;
         },
         {0x08, 0, {}, 0, -1}},
        {"deadzone 30: lefty -9829 does not", [](Fixture &x) {
             x.controllers(1);
             x.f.axes[0][1] = -9829;
         },
         {0, 0, {}, 0, -1}},
        {"deadzone 0 acts as 5%", [](Fixture &x) {
             x.controllers(1);
             x.b.deadzone[0] = 0;
             // 5% of 32767 is 1638.35, so 1638 on the x axis presses right while 1637 on the y
             // axis presses nothing.
             x.f.axes[0][0] = 1638;
             x.f.axes[0][1] = 1637;
         },
         {0x01, 0, {}, 0, -1}},
        {"deadzone 100 acts as 95%", [](Fixture &x) {
             x.controllers(1);
             x.b.deadzone[0] = 100;
             // 95% of 32767 is 31128.65, so -31128 presses left while 31127 on the y axis falls
             // one short.
             x.f.axes[0][0] = -31128;
             x.f.axes[0][1] = 31127;
         },
         {0x02, 0, {}, 0, -1}},
        {"an axis binding counts from the threshold itself", [](Fixture &x) {
             x.controllers(1);
             x.b.button[0][0].pad = 105;  // rightx+
             x.f.axes[0][2] = 9830;
         },
         {0x80, 0, {}, 0, -1}},
        {"dpleft and dpright cancel", [](Fixture &x) {
             x.controllers(1);
             x.f.buttons[0] = (1u << 13) | (1u << 14);
         },
         {0, 0, {}, 0, -1}},
        {"stick up and dpdown cancel", [](Fixture &x) {
             x.controllers(1);
             // The opposite directions come from different sources, so cancelling has to happen
             // after the stick and the buttons are combined.
             x.f.buttons[0] = 1u << 12;
             x.f.axes[0][1] = -20000;
         },
         {0, 0, {}, 0, -1}},
        {"player 2 found by GUID", [](Fixture &x) {
             x.controllers(2);
             x.f.guid[0] = kGuid0;
             x.f.guid[1] = kGuid1;
             // Player 2 names controller 0, so player 1, who names none, must not take it first.
             // Matches by GUID are settled before free controllers are handed out, which leaves
             // controller 1 to player 1: its x gives 0x40, and the a of controller 0 gives player
             // 2 0x80.
             std::snprintf(x.b.device[1], sizeof x.b.device[1], "%s", kGuid0);
             x.f.buttons[0] = 1u << 0;
             x.f.buttons[1] = 1u << 2;
         },
         {0x40, 0x80, {}, 1, 0}},
        {"player 2 without a GUID takes the next free controller", [](Fixture &x) {
             x.controllers(2);
             x.f.guid[0] = kGuid0;
             x.f.guid[1] = kGuid1;
             x.f.buttons[1] = 1u << 0;
         },
         {0, 0x80, {}, 0, 1}},
        {"player 1 on source 2 with an absent GUID takes the lowest free", [](Fixture &x) {
             x.controllers(1);
             x.b.source[0] = CYC_SOURCE_CONTROLLER;
             std::snprintf(x.b.device[0], sizeof x.b.device[0], "%s", kGuid1);
             x.f.guid[0] = kGuid0;
             x.keys[29] = 1;  // Z reads nothing without the keyboard source
         },
         {0, 0, {}, 0, -1}},
        {"the disable bits switch shortcuts off and consume nothing", [](Fixture &x) {
             x.controllers(1);
             x.b.shortcut_disabled = (1u << CYC_SHORTCUT_DISK) | (1u << CYC_SHORTCUT_MENU);
             x.keys[7] = 1;
             // Code 11 is bit 10. With the menu shortcut disabled the press is not consumed and
             // reaches A as 0x80.
             x.b.button[0][0].pad = 11;
             x.f.buttons[0] = 1u << 10;
         },
         {0x80, 0, {}, 0, -1}},
        {"a shortcut held on a controller other than the player's", [](Fixture &x) {
             x.controllers(2);
             // Player 2 has no source, so controller 1 belongs to nobody. Its shoulder button
             // still raises disk, because shortcuts are read from controllers whether or not a
             // player holds them.
             x.b.source[1] = CYC_SOURCE_NONE;
             x.b.button[0][0].pad = 10;
             x.f.buttons[1] = 1u << 9;
             x.f.buttons[0] = 1u << 2;
         },
         {0x40, 0, {CYC_SHORTCUT_DISK}, 0, -1}},
        {"a shortcut key consumes a NES key bound to it", [](Fixture &x) {
             x.b.button[0][0].key = 43;
             x.keys[43] = 1;
         },
         {0, 0, {CYC_SHORTCUT_FAST_FORWARD}}},
        {"source 0 gives no input", [](Fixture &x) {
             x.controllers(1);
             // A player without a source claims no controller, so controller 0 goes to player 2,
             // whose a and stick up give 0x80 + 0x08 = 0x88.
             x.b.source[0] = CYC_SOURCE_NONE;
             x.keys[29] = 1;
             x.f.buttons[0] = 1u << 0;
             x.f.axes[0][1] = -30000;
         },
         {0, 0x88, {}, -1, 0}},
        {"player 2 on the keyboard reads no controller", [](Fixture &x) {
             x.controllers(1);
             x.b.source[1] = CYC_SOURCE_KEYBOARD;
             x.b.button[1][3].key = 44;
             x.keys[44] = 1;
         },
         {0, 0x10, {}, 0, -1}},
        {"game buttons by key and by controller", [](Fixture &x) {
             x.controllers(2);
             x.b.game_button[0][0].key = 20;
             x.b.game_button[1][1].pad = 4;
             x.keys[20] = 1;
             x.f.buttons[1] = 1u << 3;
         },
         {0, 0, {}, 0, 1, 1, 2}},
        {"shortcut keys pressed and released within the frame; a NES key's tap is not held",
         [](Fixture &x) {
             // The held keys stay at zero, so the shortcuts can come from the pressed array alone.
             // NES buttons follow the held state, and the tap on Z leaves the pad at 0.
             x.f.pressed = x.pressed.data();
             x.pressed[64] = x.pressed[69] = x.pressed[29] = 1;  // F7, F12, Z (A)
         },
         {0, 0, {CYC_SHORTCUT_STATE_MENU, CYC_SHORTCUT_SCREENSHOT}}},
        {"a disabled shortcut's tap counts for nothing", [](Fixture &x) {
             x.f.pressed = x.pressed.data();
             x.pressed[7] = 1;
             x.b.shortcut_disabled = 1u << CYC_SHORTCUT_DISK;
         },
         {0, 0, {}}},
        {"more than eight controllers count as eight", [](Fixture &x) {
             x.controllers(40);
             // Index 7 is the last controller that counts; it must still be read after 40 has been
             // limited to 8.
             x.f.buttons[7] = 1u << 9;
         },
         {0, 0, {CYC_SHORTCUT_DISK}, 0, 1}},
    };
    for (const EvalCase &c : cases) {
        Fixture x;
        c.setup(x);
        // Set after setup, because a setup may call assign on the vector, which invalidates
        // pointers into it.
        x.f.keys = x.keys.data();
        cyc_input_result r;
        // Fills the result with a pattern that matches no expected value, so a field the
        // evaluation forgets to write fails its check instead of passing by a lucky zero.
        std::memset(&r, 0xAB, sizeof r);
        // Taken after setup, which may allocate, so that the evaluation is the one call measured.
        const long before = g_allocations.load();
        cyc_input_eval(&x.b, &x.f, &r);
        EXPECT_EQ(g_allocations.load(), before) << c.name;
        EXPECT_EQ(r.pad[0], c.want.pad1) << c.name;
        EXPECT_EQ(r.pad[1], c.want.pad2) << c.name;
        // Checks all flags and not just the listed ones, so a shortcut raised by mistake fails the
        // case too.
        for (int k = 0; k < CYC_SHORTCUTS; ++k) {
            const bool want = std::find(c.want.shortcuts.begin(), c.want.shortcuts.end(), k) != c.want.shortcuts.end();
            EXPECT_EQ(r.shortcut[k], want ? 1 : 0) << c.name << " shortcut " << k;
        }
        EXPECT_EQ(r.controller[0], c.want.c1) << c.name;
        EXPECT_EQ(r.controller[1], c.want.c2) << c.name;
        EXPECT_EQ(r.game_buttons[0], c.want.game1) << c.name;
        EXPECT_EQ(r.game_buttons[1], c.want.game2) << c.name;
    }
}

}  // namespace
