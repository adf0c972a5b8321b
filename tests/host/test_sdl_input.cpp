// The window's input helpers: the virtual pad script reader, the Zapper's
// picture mapping and the quick slot path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/cyc_sdl_input.h"

namespace {

// Runs table rows of literal input through the helpers and compares each output with the value
// written beside it. The pad script tests go through read(), which hands back the steps, the
// result and the offending token of one parse; Want is the expected side of one step. The mapping,
// path and name tests call their helpers directly with local buffers, so no test depends on
// another.
struct Want {
    int32_t frame;
    uint32_t buttons;
    std::vector<int16_t> axes;  // the six axes, empty = all 0
};

// Steps read before a failure come back too, so a caller that must tell the two apart passes `ok`.
// The token buffer starts uninitialised: ask for `bad` only where the parse is expected to fail
// and name a token.
std::vector<cyc_vpad_step> read(const std::string &text, bool *ok = nullptr, std::string *bad = nullptr) {
    std::vector<cyc_vpad_step> steps;
    char token[256];
    const bool r = cyc_vpad_parse(text.data(), text.size(), &steps, token, sizeof token);
    if (ok) *ok = r;
    if (bad) *bad = token;
    return steps;
}

TEST(VirtualPadReader, ReadsStepsInFileOrder) {
    struct Case {
        const char *name;
        std::string text;
        std::vector<Want> want;
    };
    // Buttons are a bit mask: a is 1, b is 2 and start is 0x40, so "a start" gives 0x41; a+b with
    // dpup gives 0x803, which puts dpup at 0x800. A "+" direction sets its axis to 32767, a "-" to
    // -32768.
    const Case cases[] = {
        {"comments, blank and number-less lines are skipped",
         "# a comment\n\n   \t\n  # indented comment\nstart here\n120 a start\n", {{120, 0x41, {}}}},
        {"a lone minus ends the line; the number alone is an empty step",
         "240 -\n241 - a b\n242\n", {{240, 0, {}}, {241, 0, {}}, {242, 0, {}}}},
        {"chords set every button, none adds nothing", "5 a+b none dpup\n", {{5, 0x803, {}}}},
        {"axis directions", "7 leftx+ lefty- righttrigger+\n",
         {{7, 0, {32767, -32768, 0, 0, 0, 32767}}}},
        {"two steps on one frame stay two steps", "9 a\n9 b\n", {{9, 1, {}}, {9, 2, {}}}},
        {"tabs, CRLF and a missing last newline", "\t3\ta\r\n4\tb", {{3, 1, {}}, {4, 2, {}}}},
        {"a frame already past (0) reads as written", "0 start\n", {{0, 0x40, {}}}},
    };
    for (const Case &c : cases) {
        bool ok = false;
        const std::vector<cyc_vpad_step> steps = read(c.text, &ok);
        EXPECT_TRUE(ok) << c.name;
        // Must stop the test on a mismatch: the loop below indexes c.want by the number of steps
        // read.
        ASSERT_EQ(steps.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].frame, c.want[i].frame) << c.name << " step " << i;
            EXPECT_EQ(steps[i].buttons, c.want[i].buttons) << c.name << " step " << i;
            for (int a = 0; a < 6; ++a)
                EXPECT_EQ(steps[i].axes[a], c.want[i].axes.empty() ? 0 : c.want[i].axes[a])
                    << c.name << " step " << i << " axis " << a;
        }
    }
}

TEST(VirtualPadReader, UnknownInputStopsTheReadingAndNamesTheToken) {
    bool ok = true;
    std::string bad;
    const std::vector<cyc_vpad_step> steps = read("1 a\n2 b jump\n3 start\n", &ok, &bad);
    EXPECT_FALSE(ok);
    EXPECT_EQ(bad, "jump");
    EXPECT_EQ(steps.size(), 1u);  // the window drops them all
}

// The first piece is "12" and 253 blanks; the other 47 blanks and the "a" form the second. That
// "a" is therefore lost and step 12 has no buttons.
TEST(VirtualPadReader, LongLinesAreReadIn255CharacterPieces) {
    // 300 blanks after the number: the second piece starts with blanks and
    // has no number of its own, so only the first piece is a step.
    const std::string text = "12" + std::string(300, ' ') + "a\n13 b\n";
    bool ok = false;
    const std::vector<cyc_vpad_step> steps = read(text, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].frame, 12);
    EXPECT_EQ(steps[0].buttons, 0u);
    EXPECT_EQ(steps[1].frame, 13);
}

TEST(ZapperMap, MapsPicturePointsToTheNesPicture) {
    struct Case {
        const char *name;
        float px, py;
        int w, h, origin;
        int nes_x, nes_y, pic_x, pic_y;
    };
    // The NES x is the picture x less the origin: 213 - 85 = 128, while 40 - 85 = -45 and 400 - 85
    // = 315 fall outside 0..255 and give -1. Fractions are cut (100.7 becomes 100), yet -0.5 must
    // count as outside, not as row 0.
    const Case cases[] = {
        {"inside a 256-wide picture", 100.7f, 50.2f, 256, 240, 0, 100, 50, 100, 50},
        {"right edge is outside", 256.0f, 10.0f, 256, 240, 0, -1, -1, -1, -1},
        {"above the picture", 10.0f, -0.5f, 256, 240, 0, -1, -1, -1, -1},
        {"margin of a 426-wide picture: off screen, crosshair inside", 40.0f, 100.0f, 426, 240, 85, -1, -1, 40,
         100},
        {"centre of a 426-wide picture", 213.0f, 120.0f, 426, 240, 85, 128, 120, 213, 120},
        {"right margin of a 426-wide picture", 400.0f, 120.0f, 426, 240, 85, -1, -1, 400, 120},
    };
    for (const Case &c : cases) {
        // No row expects 7, so an output the call leaves unwritten fails the comparison.
        int nx = 7, ny = 7, qx = 7, qy = 7;
        cyc_zapper_map(c.px, c.py, c.w, c.h, c.origin, &nx, &ny, &qx, &qy);
        EXPECT_EQ(nx, c.nes_x) << c.name;
        EXPECT_EQ(ny, c.nes_y) << c.name;
        EXPECT_EQ(qx, c.pic_x) << c.name;
        EXPECT_EQ(qy, c.pic_y) << c.name;
        // The picture point is optional: a caller that needs just the NES point passes null for
        // both.
        cyc_zapper_map(c.px, c.py, c.w, c.h, c.origin, &nx, &ny, nullptr, nullptr);
        EXPECT_EQ(nx, c.nes_x) << c.name;
    }
}

TEST(QuickSlot, PathFromTheImageName) {
    struct Case {
        const char *base, *settings, *image;
        bool fds;
        const char *want;
    };
    // The base folder wins over the settings file's folder, which serves when the base is null.
    // Only the last extension goes, a leading dot does not start one, and an empty file name
    // becomes "game".
    const Case cases[] = {
        {"/opt/game/", "/x/config.ini", "/roms/my.game.nes", false, "/opt/game/saves/my.game.vovodaze"},
        {"/opt/game/", "/x/config.ini", "C:\\roms\\my.game.nes", false, "/opt/game/saves/my.game.vovodaze"},
        {"/opt/game/", "/x/config.ini", "", false, "/opt/game/saves/game.vovodaze"},
        {"/opt/game/", "/x/config.ini", "/roms/", false, "/opt/game/saves/game.vovodaze"},
        {"/opt/game/", "/x/config.ini", "/roms/.nes", false, "/opt/game/saves/.nes.vovodaze"},
        {"/opt/game/", "/x/config.ini", "disk.fds", true, "/opt/game/saves/disk.state"},
        {nullptr, "/x/y/config.ini", "a.nes", false, "/x/y/saves/a.vovodaze"},
        {nullptr, "config.ini", "a.nes", false, "saves/a.vovodaze"},
    };
    for (const Case &c : cases) {
        char out[1200];
        ASSERT_TRUE(cyc_slot_path(c.base, c.settings, c.image, c.fds, out, sizeof out)) << c.image;
        EXPECT_STREQ(out, c.want) << c.image;
        char folder[1200];
        cyc_slot_folder(out, folder, sizeof folder);
        // The folder comes without its final slash, so one is added before comparing it with the
        // path up to and including the last slash.
        EXPECT_EQ(std::string(folder) + "/", std::string(out).substr(0, std::string(out).rfind('/') + 1));
    }
    // The full path has 32 characters, so 16 bytes cannot hold it: the call fails instead of
    // giving a shortened path.
    char small[16];
    EXPECT_FALSE(cyc_slot_path("/opt/game/", "c", "my.game.nes", false, small, sizeof small));
}

TEST(PlayerName, StoreAndLoad) {
    struct Case {
        const char *name;
        const char *stored;
    } cases[] = {
        {nullptr, "Player"},
        {"", "Player"},
        {"Ana", "Ana"},
        {"0123456789012345678901234567890123456789012345678901234567890123456789",
         "012345678901234567890123456789012345678901234567890123456789012"},
    };
    for (const Case &c : cases) {
        char field[64];
        // Filled with a non-zero byte so that the terminator must come from the store itself; the
        // 70-character name is cut to 63 to leave room for it.
        std::memset(field, 'x', sizeof field);
        cyc_player_name_store(field, c.name);
        EXPECT_STREQ(field, c.stored);
        char out[64] = "?";
        EXPECT_TRUE(cyc_player_name_load(field, out, sizeof out));
        EXPECT_STREQ(out, c.stored);
    }
    char empty[64] = "";
    char out[8] = "?";
    EXPECT_FALSE(cyc_player_name_load(empty, out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(cyc_player_name_load(empty, nullptr, 8));
    // Unlike the slot path, a name too long for the buffer is cut and still counts as loaded:
    // three characters and the terminator.
    char shorter[4];
    char full[64] = "Player";
    EXPECT_TRUE(cyc_player_name_load(full, shorter, sizeof shorter));
    EXPECT_STREQ(shorter, "Pla");
}

}  // namespace
