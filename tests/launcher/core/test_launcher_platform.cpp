// The platform layer's parts that are functions of their inputs: the
// metrics, both fits and the VIZ_FORCE_* readers; launcher-window.ini's
// dimension, reader and location; the pickers' extension list and type
// check; the colour key and its cleaned edge.
#include "launcher/core/launcher_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/core/launcher_entry.h"

namespace {

TEST(LauncherMetrics, ScaleLogicalSizeAndPointerFactor) {
    struct Case {
        const char *name;
        int w, h, dw, dh;
        float dpi, forced;
        LauncherMetrics expect;
    } cases[] = {
        {"144 DPI, no system scaling", 1200, 900, 1200, 900, 144, 0, {800, 600, 1.5f, 1.5f}},
        {"96 DPI", 1100, 880, 1100, 880, 96, 0, {1100, 880, 1.0f, 1.0f}},
        {"no DPI", 1100, 880, 1100, 880, 0, 0, {1100, 880, 1.0f, 1.0f}},
        {"system scales the drawable", 1100, 880, 2200, 1760, 96, 0, {1100, 880, 2.0f, 1.0f}},
        {"forced 2 on a scaled drawable", 1100, 880, 2200, 1760, 0, 2, {1100, 880, 2.0f, 1.0f}},
        {"forced 2", 2200, 1760, 2200, 1760, 0, 2, {1100, 880, 2.0f, 2.0f}},
        {"no window size, 192 DPI", 0, 0, 0, 0, 192, 0, {0, 0, 2.0f, 1.0f}},
        {"no window size, 72 DPI", 0, 0, 0, 0, 72, 0, {0, 0, 1.0f, 1.0f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LauncherMetrics m = launcher_metrics_compute(c.w, c.h, c.dw, c.dh, c.dpi, c.forced);
        EXPECT_EQ(m.logical_w, c.expect.logical_w);
        EXPECT_EQ(m.logical_h, c.expect.logical_h);
        EXPECT_FLOAT_EQ(m.ui_scale, c.expect.ui_scale);
        EXPECT_FLOAT_EQ(m.pointer_factor, c.expect.pointer_factor);
    }
}

TEST(LauncherMetrics, ForcedValuesAreRead) {
    struct Case {
        const char *text;
        float scale;
    } scales[] = {{"1", 0}, {"4.5", 0}, {"4", 4}, {"2", 2}, {"1.25", 1.25f}, {"", 0}, {"abc", 0}, {nullptr, 0}};
    for (const Case &c : scales) EXPECT_FLOAT_EQ(launcher_force_scale_parse(c.text), c.scale) << (c.text ? c.text : "null");
    struct Bounds {
        const char *text;
        bool ok;
        int w, h;
    } bounds[] = {{"1280x720", true, 1280, 720}, {"0x800", false, 0, 0}, {"abc", false, 0, 0},
                  {"1280", false, 0, 0},         {"", false, 0, 0},     {"800x-1", false, 0, 0}};
    for (const Bounds &b : bounds) {
        int w = 0, h = 0;
        EXPECT_EQ(launcher_force_usable_bounds_parse(b.text, &w, &h), b.ok) << b.text;
        EXPECT_EQ(w, b.w);
        EXPECT_EQ(h, b.h);
    }
}

TEST(LauncherFits, FirstFitWorkedExamples) {
    struct Case {
        int req_w, req_h, uw, uh, w, h;
    } cases[] = {
        {1100, 880, 1366, 728, 830, 664}, {1100, 880, 1024, 700, 820, 636}, {1100, 880, 800, 900, 736, 600},
        {1100, 880, 1920, 1040, 1100, 880}, {0, 880, 800, 600, 0, 880},     {1100, -1, 800, 600, 1100, -1},
        {1100, 880, 0, 0, 1100, 880},       {1100, 880, 60, 60, 1100, 880},
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        launcher_first_fit(c.req_w, c.req_h, c.uw, c.uh, &w, &h);
        EXPECT_EQ(w, c.w) << c.uw << "x" << c.uh;
        EXPECT_EQ(h, c.h) << c.uw << "x" << c.uh;
    }
}

TEST(LauncherFits, SecondFitPlacesOrMaximises) {
    // Fits: centred in the area, borders counted.
    LauncherPlacement p = launcher_second_fit(1100, 880, 1.0f, 0, 0, 1920, 1080, 30, 2, 2, 2);
    EXPECT_EQ(p.w, 1100);
    EXPECT_EQ(p.h, 880);
    EXPECT_EQ(p.x, 2 + (1920 - 1104) / 2);
    EXPECT_EQ(p.y, 30 + (1080 - 912) / 2);
    EXPECT_FALSE(p.maximise);
    // Scaled by the pointer factor beyond the area: cut to it and maximised.
    p = launcher_second_fit(1100, 880, 2.0f, 100, 50, 1920, 1080, 0, 0, 0, 0);
    EXPECT_EQ(p.w, 1920 - 64);
    EXPECT_EQ(p.h, 1080 - 64);
    EXPECT_EQ(p.x, 100 + 32);
    EXPECT_EQ(p.y, 50 + 32);
    EXPECT_TRUE(p.maximise);
    // An area too small for the margins: the target stands, placed no
    // further left or up than the area.
    p = launcher_second_fit(1100, 880, 1.0f, 0, 0, 20, 20, 0, 0, 0, 0);
    EXPECT_EQ(p.w, 1100);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_FALSE(p.maximise);
}

// A grey square on the magenta key whose outer ring is the anti-aliased
// half-and-half blend (as the launcher's pictures have): the key goes, the
// square stays, and the ring keeps no pink tint (it is the square's grey at
// about half alpha) although the tolerance of 24 leaves it unkeyed.
TEST(LauncherColorKey, KeyedEdgeKeepsNoTintOfTheKey) {
    constexpr int kSide = 12;
    std::vector<unsigned char> px(kSide * kSide * 4);
    const auto at = [&](int x, int y) { return px.data() + (y * kSide + x) * 4; };
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const bool square = x >= 3 && x <= 8 && y >= 3 && y <= 8;
            const bool ring = square && (x == 3 || x == 8 || y == 3 || y == 8);
            const unsigned char grey = 128;
            unsigned char *p = at(x, y);
            if (!square) {
                p[0] = 255, p[1] = 0, p[2] = 255;
            } else if (ring) {
                p[0] = (255 + grey) / 2, p[1] = grey / 2, p[2] = (255 + grey) / 2;
            } else {
                p[0] = p[1] = p[2] = grey;
            }
            p[3] = 255;
        }
    at(0, 11)[0] = 255 - 24;  // within the tolerance: keyed
    launcher_apply_colorkey(px.data(), kSide, kSide, 24);
    const struct {
        const char *name;
        int x, y;
        int r, g, b, a;  // expected, within 3
    } rows[] = {
        {"key", 0, 0, -1, -1, -1, 0},         {"key within 24", 0, 11, -1, -1, -1, 0},
        {"inside", 5, 5, 128, 128, 128, 255}, {"inner corner", 4, 4, 128, 128, 128, 255},
        {"ring side", 3, 5, 128, 128, 128, 128}, {"ring corner", 8, 8, 128, 128, 128, 128},
    };
    for (const auto &r : rows) {
        const unsigned char *p = at(r.x, r.y);
        EXPECT_NEAR(p[3], r.a, 3) << r.name;
        if (r.r < 0) continue;
        EXPECT_NEAR(p[0], r.r, 3) << r.name;
        EXPECT_NEAR(p[1], r.g, 3) << r.name;
        EXPECT_NEAR(p[2], r.b, 3) << r.name;
    }
    // A picture without keyed pixels is left alone.
    std::vector<unsigned char> plain(4 * 4 * 4, 200);
    plain[0] = 10;  // the top-left pixel is the key; no other pixel is near it
    std::vector<unsigned char> want = plain;
    want[3] = 0;
    launcher_apply_colorkey(plain.data(), 4, 4, 24);
    EXPECT_EQ(plain, want);
}

// A 10 x 10 picture on the magenta key: a one-pixel 6 x 6 ring (20 pixels)
// around a 4 x 4 body. A ring in a colour of its own (an outline) keeps that
// colour and stays opaque; a ring that is a blend of the key and the body
// takes the body's colour at the blend's share as alpha.
TEST(LauncherColorKey, OutlinesStayAndOnlyBlendsAreRecoloured) {
    struct Rgb {
        int r, g, b;
    };
    const struct {
        const char *name;
        Rgb ring, body;
        Rgb want;  // the ring afterwards, within 3
        int alpha;
    } cases[] = {
        {"black outline around white", {0, 0, 0}, {255, 255, 255}, {0, 0, 0}, 255},
        {"dark grey outline around grey", {64, 64, 64}, {128, 128, 128}, {64, 64, 64}, 255},
        {"half blend of white over magenta", {255, 128, 255}, {255, 255, 255}, {255, 255, 255}, 128},
        {"quarter blend of grey over magenta", {223, 32, 223}, {128, 128, 128}, {128, 128, 128}, 64},
    };
    constexpr int kSide = 10;
    for (const auto &c : cases) {
        std::vector<unsigned char> px(kSide * kSide * 4);
        const auto at = [&](int x, int y) { return px.data() + (y * kSide + x) * 4; };
        const auto ring = [](int x, int y) {
            const bool in = x >= 2 && x <= 7 && y >= 2 && y <= 7;
            return in && (x == 2 || x == 7 || y == 2 || y == 7);
        };
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const bool body = x >= 3 && x <= 6 && y >= 3 && y <= 6;
                const Rgb v = ring(x, y) ? c.ring : body ? c.body : Rgb{255, 0, 255};
                unsigned char *p = at(x, y);
                p[0] = static_cast<unsigned char>(v.r), p[1] = static_cast<unsigned char>(v.g);
                p[2] = static_cast<unsigned char>(v.b), p[3] = 255;
            }
        launcher_apply_colorkey(px.data(), kSide, kSide, 24);
        int ring_pixels = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const unsigned char *p = at(x, y);
                const bool body = x >= 3 && x <= 6 && y >= 3 && y <= 6;
                if (!ring(x, y)) {
                    EXPECT_EQ(p[3], body ? 255 : 0) << c.name << " at " << x << "," << y;
                    continue;
                }
                ++ring_pixels;
                EXPECT_NEAR(p[0], c.want.r, 3) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(p[1], c.want.g, 3) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(p[2], c.want.b, 3) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(p[3], c.alpha, 3) << c.name << " at " << x << "," << y;
            }
        EXPECT_EQ(ring_pixels, 20);
    }
}

TEST(LauncherWindowIni, Dimension) {
    struct Case {
        const char *text;
        int value;
    } cases[] = {{"1200", 1200},     {"199", 0},       {"200", 200},       {"16384", 16384},  {"16385", 0},
                 {"800 px", 0},      {"800\r\n", 800}, {"800 \t", 800},    {"800\v", 0},      {"800\f", 0},
                 {"", 0},            {" 800", 0},      {"+800", 0},        {"-800", 0},       {"99999999999999999999", 0},
                 {"0800", 800},      {"abc", 0},       {nullptr, 0}};
    for (const Case &c : cases) EXPECT_EQ(launcher_window_dimension(c.text), c.value) << (c.text ? c.text : "null");
}

TEST(LauncherWindowIni, ReadRules) {
    struct Case {
        const char *name;
        std::string text;
        int w, h;
    } cases[] = {
        {"both", "logical_width=1200\nlogical_height=900\n", 1200, 900},
        {"width only", "logical_width=1200\n", 1100, 880},
        {"later line wins", "logical_width=1200\nlogical_height=900\nlogical_width=640\n", 640, 900},
        {"invalid width", "logical_width=800 px\nlogical_height=900\n", 1100, 880},
        {"CR LF", "# c\r\nlogical_width=800\r\nlogical_height=600\r\n", 800, 600},
        {"other lines ignored", "x=1\n logical_width=900\nlogical_width=700\nlogical_height=500", 700, 500},
        {"empty", "", 1100, 880},
        {"long line cut at 255", "logical_width=" + std::string(250, '0') + "700\nlogical_height=600\n", 1100, 880},
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        launcher_window_ini_parse(c.text.data(), c.text.size(), &w, &h);
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
    }
}

TEST(LauncherWindowIni, Location) {
    EXPECT_EQ(launcher_window_ini_path("/games/v2/config.ini"), "/games/v2/launcher-window.ini");
    EXPECT_EQ(launcher_window_ini_path("C:\\games/v2\\config.ini"), "C:\\games/v2\\launcher-window.ini");
    EXPECT_EQ(launcher_window_ini_path("config.ini"), "launcher-window.ini");
    EXPECT_EQ(launcher_window_ini_path(""), "");
    EXPECT_EQ(launcher_window_ini_path(nullptr), "");
    const std::string fits = std::string(1002, 'd') + "/c.ini", too_long = std::string(1003, 'd') + "/c.ini";
    EXPECT_EQ(launcher_window_ini_path(fits.c_str()), std::string(1002, 'd') + "/launcher-window.ini");
    EXPECT_EQ(launcher_window_ini_path(too_long.c_str()), "");
}

TEST(LauncherPickers, ExtensionListAndTypeCheck) {
    struct Case {
        std::vector<const char *> patterns;
        const char *list;
    } lists[] = {
        {{"*.nes", "*.nes", "*"}, ".nes (other filenames also shown)"},
        {{"*.nes", "*.NES", "*.fds"}, ".nes, .fds"},
        {{"*.*"}, "Any file (other filenames also shown)"},
        {{}, "Any file"},
        {{"", "rom?.bin", "*x"}, "rom?.bin, *x"},
    };
    for (const Case &c : lists) {
        char out[512];
        launcher_picker_extension_list(c.patterns.data(), static_cast<int>(c.patterns.size()), out, sizeof out);
        EXPECT_STREQ(out, c.list);
    }
    const char *nes[] = {"*.nes"};
    const char *open[] = {"*.nes", "*.nes", "*"};
    const char *odd[] = {"rom.*", "*.", "*nes"};
    struct Check {
        const char *path;
        const char *const *patterns;
        int count;
        bool ok;
    } checks[] = {
        {"/roms/GAME.NES", nes, 1, true},       {"/roms/game.nes.bak", nes, 1, false},
        {"/roms/anything.bin", open, 3, true},  {"/roms.nes/game", nes, 1, false},
        {"C:\\roms\\game.nes", nes, 1, true},   {"/roms/game.nes", odd, 3, false},
        {"/roms/game", nullptr, 0, true},       {"/roms/game", nes, 0, true},
    };
    for (const Check &c : checks) EXPECT_EQ(launcher_picker_type_ok(c.path, c.patterns, c.count), c.ok) << c.path;
}

// Without a dialog tool on PATH the pickers say so: the checked ones answer
// -1 (the screens then offer their own browser), the others 0.
TEST(LauncherPickers, NoDialogToolFallsBack) {
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent-vorlen-folder", 1);
    char out[64] = "junk";
    const char *nes[] = {"*.nes"};
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    EXPECT_EQ(launcher_try_pick_file("t", nes, 1, "NES", out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(launcher_pick_file("t", nes, 1, "NES", out, sizeof out), 0);
    EXPECT_EQ(launcher_try_pick_folder("t", out, sizeof out), -1);
    EXPECT_EQ(launcher_pick_folder("t", out, sizeof out), 0);
    EXPECT_EQ(launcher_try_pick_save_file("t", nes, 1, "NES", out, sizeof out), -1);
    EXPECT_EQ(launcher_pick_save_file("t", nes, 1, "NES", out, sizeof out), 0);
    EXPECT_EQ(launcher_pick_rom(out, sizeof out), 0);
    // An unusable buffer.
    EXPECT_EQ(launcher_try_pick_file("t", nes, 1, "NES", nullptr, 10), -1);
    EXPECT_EQ(launcher_try_pick_folder_in("t", "/", out, 0), -1);
    EXPECT_EQ(launcher_pick_file("t", nes, 1, "NES", out, 0), 0);
    setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
