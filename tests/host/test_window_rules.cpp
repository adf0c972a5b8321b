// The window's pure rules: its title from the title source and its size for
// the scale and the display's usable area.
#include <gtest/gtest.h>

#include "host/cyc_sdl.h"

TEST(WindowTitle, FileNameWithoutExtensionOnlyWhenThereWasAFolder) {
    struct Case {
        const char *source, *title;
    } cases[] = {{"/games/Vorlen 2 (USA).nes", "Vorlen 2 (USA)"},
                 {"C:\\roms\\vorlen2.nes", "vorlen2"},
                 {"Vorlen 2.v1.1", "Vorlen 2.v1.1"},
                 {"roms/.hidden", ".hidden"},
                 {"a/b.c/noext", "noext"},
                 {"", ""}};
    for (const Case &c : cases) {
        char out[256];
        cyc_sdl_title(c.source, out, sizeof out);
        EXPECT_STREQ(out, c.title) << c.source;
    }
    std::string longname = "/x/" + std::string(300, 'n') + ".nes";
    char out[512];
    cyc_sdl_title(longname.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(255, 'n'));
}

TEST(WindowSize, ScaleStepsDownThenScalesByAFraction) {
    struct Case {
        int scale, tex_w, tex_h, usable_w, usable_h, w, h;
    } cases[] = {
        {3, 256, 240, 1366, 720 - 48, 512, 480},  // 768 × 720 does not fit 672
        {3, 256, 240, 1920, 1080 - 48, 768, 720},
        {3, 256, 240, 0, 0, 768, 720},        // no display information
        {1, 256, 240, 200, 100, 106, 100},    // scale 1 too big: by a fraction
        {2, 864, 240, 800, 600, 800, 222},
        {1, 256, 240, 1, 1, 1, 1},            // never 0 × 0
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        cyc_sdl_fit_window(c.scale, c.tex_w, c.tex_h, c.usable_w, c.usable_h, &w, &h);
        EXPECT_EQ(w, c.w) << c.scale << " " << c.tex_w << "x" << c.tex_h << " in " << c.usable_w << "x" << c.usable_h;
        EXPECT_EQ(h, c.h) << c.scale << " " << c.tex_w << "x" << c.tex_h << " in " << c.usable_w << "x" << c.usable_h;
    }
}
