// Display and window rows: scale and fullscreen, filters, the view-mode and
// aspect cycles over every combination of offers, window size, layout,
// language, widescreen cells and deadzone.
#include "launcher/core/launcher_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launcher/core/launcher_settings_fixture.h"

namespace {

// Each case sets the stored value directly, makes one call and reads the field back, so values no
// setter would produce can be tried. With Fullscreen at 1 or 2, both the cycle and the direct set
// must leave the stored scale of 3 alone.
TEST(LauncherDisplay, ScaleStaysWhileFullscreen) {
    auto m = blank_model();
    for (int fs : {1, 2}) {
        m->settings.Fullscreen = fs;
        m->settings.window_scale = 3;
        launcher_model_cycle_scale(m.get());
        launcher_model_set_scale(m.get(), 5);
        EXPECT_EQ(m->settings.window_scale, 3) << fs;
    }
    m->settings.Fullscreen = 0;
    // Pairs of stored scale and scale after one cycle. The range is 1 to 6: 5 steps to 6, and 6
    // wraps to 1. Values outside the range, such as -3 and 99, land on 1 instead of being stepped
    // from where they are.
    const int cases[][2] = {{0, 1}, {1, 2}, {5, 6}, {6, 1}, {-3, 1}, {99, 1}};
    for (auto &c : cases) {
        m->settings.window_scale = c[0];
        launcher_model_cycle_scale(m.get());
        EXPECT_EQ(m->settings.window_scale, c[1]) << c[0];
    }
    // The direct set clamps instead of wrapping: 7 becomes 6 here, whereas a cycle past the top
    // goes back to 1.
    const int sets[][2] = {{0, 1}, {-4, 1}, {4, 4}, {7, 6}};
    for (auto &c : sets) {
        launcher_model_set_scale(m.get(), c[0]);
        EXPECT_EQ(m->settings.window_scale, c[1]) << c[0];
    }
}

TEST(LauncherDisplay, FullscreenModes) {
    auto m = blank_model();
    // A value outside 0 to 2 steps as its nearest valid neighbour would: -1 counts as 0 and goes
    // to 1, 7 counts as 2 and wraps to 0.
    const int cycle[][2] = {{0, 1}, {1, 2}, {2, 0}, {-1, 1}, {7, 0}};
    for (auto &c : cycle) {
        m->settings.Fullscreen = c[0];
        EXPECT_EQ(launcher_model_cycle_fullscreen(m.get()), c[1]) << c[0];
        EXPECT_EQ(m->settings.Fullscreen, c[1]);
    }
    // The toggle only tells zero from nonzero. So -1 turns off here, while the cycle above sends
    // the same -1 to 1, and exclusive mode (2) goes straight to off.
    const int toggle[][2] = {{0, 1}, {1, 0}, {2, 0}, {-1, 0}};
    for (auto &c : toggle) {
        m->settings.Fullscreen = c[0];
        EXPECT_EQ(launcher_model_toggle_fullscreen(m.get()), c[1]) << c[0];
    }
    // Out-of-range arguments are checked through the label: 9 must read as the last mode and -2 as
    // the first.
    launcher_model_set_fullscreen(m.get(), 9);
    EXPECT_STREQ(launcher_model_fullscreen_label(m.get()), "Exclusive");
    launcher_model_set_fullscreen(m.get(), -2);
    EXPECT_STREQ(launcher_model_fullscreen_label(m.get()), "Off");
    m->settings.Fullscreen = 1;
    EXPECT_STREQ(launcher_model_fullscreen_label(m.get()), "Borderless");
    EXPECT_EQ(launcher_model_cycle_fullscreen(nullptr), 0);
}

TEST(LauncherDisplay, ScalingFilters) {
    auto m = blank_model();
    // Without the sharp offer the cycle is idle and the toggle keeps sharp.
    m->settings.sharp_fractional = 1;
    launcher_model_cycle_scaling_filter(m.get());
    EXPECT_EQ(m->settings.sharp_fractional, 1);
    launcher_model_toggle_filter(m.get());
    EXPECT_EQ(m->settings.LinearFiltering, 1);
    EXPECT_EQ(m->settings.sharp_fractional, 1);

    m->sharp_fractional_offered = 1;
    m->settings.LinearFiltering = 0;
    m->settings.sharp_fractional = 0;
    // The label is taken before each step, so four entries are the starting filter and three
    // steps, and the fourth proves the wrap. The loop still cycles once after the last label,
    // which is why both fields are set again below.
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        seen.push_back(launcher_model_scaling_filter_label(m.get()));
        launcher_model_cycle_scaling_filter(m.get());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Nearest", "Linear", "Sharp fractional", "Nearest"}));
    // With the sharp offer on, the toggle leaves sharp scaling for linear and clears
    // sharp_fractional. Without the offer, above, the same call left that flag at 1.
    m->settings.LinearFiltering = 0;
    m->settings.sharp_fractional = 1;
    launcher_model_toggle_filter(m.get());
    EXPECT_EQ(m->settings.LinearFiltering, 1);
    EXPECT_EQ(m->settings.sharp_fractional, 0);
    EXPECT_STREQ(launcher_model_scaling_filter_label(nullptr), "Nearest");
}

TEST(LauncherDisplay, OfferedToggles) {
    // Pointers to members let one loop body test four toggles. A row must name the offer flag, the
    // setting and the function that belong together, or the offer would be raised for a different
    // toggle than the one called.
    struct Row {
        uint8_t LauncherModel::*offer;
        int32_t QarnLauncherCSettings::*field;
        void (*toggle)(LauncherModel *);
    };
    const Row rows[] = {
        {&LauncherModel::affine_filter_offered, &QarnLauncherCSettings::affine_filter,
         launcher_model_toggle_affine_filter},
        {&LauncherModel::frame_blend_offered, &QarnLauncherCSettings::FrameBlend, launcher_model_toggle_frame_blend},
        {&LauncherModel::widescreen_offered, &QarnLauncherCSettings::widescreen, launcher_model_toggle_widescreen},
        {&LauncherModel::adaptive_view_offered, &QarnLauncherCSettings::adaptive_view,
         launcher_model_toggle_adaptive_view},
    };
    for (const Row &r : rows) {
        // A fresh model for each row keeps the offer raised for one toggle from reaching the next.
        // The first call runs before the offer is raised and must leave the setting at 0.
        auto m = blank_model();
        r.toggle(m.get());
        EXPECT_EQ(m->settings.*r.field, 0);
        (*m).*r.offer = 1;
        r.toggle(m.get());
        EXPECT_EQ(m->settings.*r.field, 1);
        r.toggle(m.get());
        EXPECT_EQ(m->settings.*r.field, 0);
    }
}

// Walks the view-mode cycle from Native and records the label after each step.
std::vector<std::string> walk_view_modes(LauncherModel *m, int steps) {
    // The starting label goes in first, so the result holds steps + 1 entries. The model stays
    // where the walk ended, which lets a caller check its fields afterwards.
    std::vector<std::string> labels{launcher_model_view_mode_label(m)};
    for (int i = 0; i < steps; ++i) {
        launcher_model_cycle_view_mode(m);
        labels.push_back(launcher_model_view_mode_label(m));
    }
    return labels;
}

TEST(LauncherDisplay, ViewModeWithoutListOrAspects) {
    struct Row {
        bool W, A;
        std::vector<std::string> labels;
    };
    // Every list is the start plus three steps. With one offer the labels alternate, so the third
    // step ends on the offered mode. With both offers the cycle has three stations and the third
    // step is back at Native.
    const Row rows[] = {
        {false, false, {"Native", "Native", "Native", "Native"}},
        {true, false, {"Native", "16:9 fixed", "Native", "16:9 fixed"}},
        {false, true, {"Native", "Adaptive", "Native", "Adaptive"}},
        {true, true, {"Native", "16:9 fixed", "Adaptive", "Native"}},
    };
    for (const Row &r : rows) {
        auto m = blank_model();
        m->widescreen_offered = r.W;
        m->adaptive_view_offered = r.A;
        EXPECT_EQ(walk_view_modes(m.get(), 3), r.labels) << r.W << r.A;
        // Only the row with both offers has passed through 16:9 fixed and Adaptive and come back
        // to Native, so here the widescreen flag must have been cleared again on the way.
        if (r.W && r.A) {
            EXPECT_EQ(m->settings.widescreen, 0);
        }
    }
    // Adaptive on while the game does not offer it: the switch to 16:9 fixed.
    auto m = blank_model();
    m->widescreen_offered = 1;
    m->settings.adaptive_view = 1;
    launcher_model_cycle_view_mode(m.get());
    EXPECT_EQ(m->settings.widescreen, 1);
    EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
}

TEST(LauncherDisplay, ViewModeOverAspectBits) {
    struct Row {
        // Bit k of the mask offers aspect kind k: 2 is 1 << 1 for 16:9, 4 is 1 << 2 for 21:9, and
        // 6 is both. 4:3 needs no bit and starts every walk.
        int32_t bits;
        bool A;
        std::vector<std::string> labels;
    };
    const Row rows[] = {
        {2, false, {"4:3 (Native)", "16:9 (Widescreen)", "4:3 (Native)"}},
        {4, false, {"4:3 (Native)", "21:9 (Ultrawide)", "4:3 (Native)"}},
        {6, false, {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "4:3 (Native)"}},
        {6, true, {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}},
    };
    for (const Row &r : rows) {
        auto m = blank_model();
        m->aspect_choices = r.bits;
        m->adaptive_view_offered = r.A;
        // The walk records its start as well, so the step count is one less than the number of
        // labels. Four labels mean three steps, the last one closing the circle at 4:3.
        EXPECT_EQ(walk_view_modes(m.get(), (int)r.labels.size() - 1), r.labels) << r.bits << r.A;
    }
}

TEST(LauncherDisplay, ViewModeOverGameList) {
    // The model is handed a pointer to this array, so the array has to live for as long as labels
    // are read from it.
    const char *modes[] = {"Stretch", "Fit", "Pixel"};
    auto m = blank_model();
    m->view_modes = modes;
    m->view_mode_count = 3;
    m->adaptive_view_offered = 1;
    // The walk starts at the last entry of the list, where the next step enters Adaptive.
    // DisplayAspect keeps its 2 during that step and goes to 0 only when the following step leaves
    // Adaptive.
    m->settings.DisplayAspect = 2;
    launcher_model_cycle_view_mode(m.get());
    EXPECT_EQ(m->settings.adaptive_view, 1);
    EXPECT_EQ(m->settings.DisplayAspect, 2);
    EXPECT_STREQ(launcher_model_view_mode_label(m.get()), "Adaptive");
    launcher_model_cycle_view_mode(m.get());
    EXPECT_EQ(m->settings.adaptive_view, 0);
    EXPECT_EQ(m->settings.DisplayAspect, 0);
    EXPECT_STREQ(launcher_model_view_mode_label(m.get()), "Stretch");
    // Without the adaptive offer the list wraps.
    m->adaptive_view_offered = 0;
    EXPECT_EQ(walk_view_modes(m.get(), 3), (std::vector<std::string>{"Stretch", "Fit", "Pixel", "Stretch"}));
    m->settings.DisplayAspect = -4;
    EXPECT_STREQ(launcher_model_view_mode_label(m.get()), "Stretch");
    EXPECT_STREQ(launcher_model_aspect_label(m.get()), "Stretch");
}

TEST(LauncherDisplay, AspectOffersCycleAndLabels) {
    auto m = blank_model();
    // A null model offers nothing, not even 4:3, which the first row below shows as offered on a
    // real model without any bits.
    EXPECT_FALSE(launcher_model_aspect_offered(nullptr, 0));
    struct Offer {
        int32_t bits, kind;
        bool offered;
    };
    // Kinds 3 and -1 lie outside the three aspects and must be refused even when both offer bits
    // are set.
    const Offer offers[] = {{0, 0, true}, {0, 1, false}, {2, 1, true}, {2, 2, false}, {4, 2, true},
                            {6, 3, false}, {6, -1, false}};
    for (const Offer &o : offers) {
        m->aspect_choices = o.bits;
        EXPECT_EQ(launcher_model_aspect_offered(m.get(), o.kind), o.offered) << o.bits << " " << o.kind;
    }
    // Only 21:9: 4:3 -> 21:9 -> 4:3; a negative value goes to 21:9 too.
    m->aspect_choices = 4;
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.DisplayAspect, 2);
    EXPECT_STREQ(launcher_model_aspect_label(m.get()), "21:9 (Ultrawide)");
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.DisplayAspect, 0);
    m->settings.DisplayAspect = -1;
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.DisplayAspect, 2);
    // Only 16:9: 0 -> 1 -> 0.
    m->aspect_choices = 2;
    m->settings.DisplayAspect = 0;
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.DisplayAspect, 1);
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.DisplayAspect, 0);
    // Adaptive, offered and fullscreen together freeze the aspect.
    m->adaptive_view_offered = 1;
    m->settings.adaptive_view = 1;
    m->settings.Fullscreen = 2;
    // The 16:9 offer is still in place, so a cycle that was not frozen would move 0 to 1. The
    // unchanged 0 is therefore a real result and not the lack of a choice.
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.DisplayAspect, 0);
    // Without list or bits nothing moves; labels clamp to the built-in names.
    m = blank_model();
    m->settings.DisplayAspect = 1;
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.DisplayAspect, 1);
    m->settings.DisplayAspect = 7;
    EXPECT_STREQ(launcher_model_aspect_label(m.get()), "21:9 (Ultrawide)");
    // A game list: clamped index plus one, modulo the count.
    const char *modes[] = {"A", "B", "C"};
    m->view_modes = modes;
    m->view_mode_count = 3;
    // Worked through: 9 clamps to 2, and (2 + 1) % 3 is 0. -2 clamps to 0 and steps to 1.
    const int list[][2] = {{0, 1}, {2, 0}, {9, 0}, {-2, 1}};
    for (auto &c : list) {
        m->settings.DisplayAspect = c[0];
        launcher_model_cycle_aspect(m.get());
        EXPECT_EQ(m->settings.DisplayAspect, c[1]) << c[0];
    }
}

TEST(LauncherDisplay, WindowSize) {
    auto m = blank_model();
    // Widths that are not in the list, 0 and 1000, both go to 1280, just as 960 does.
    const int cycle[][2] = {{960, 1280}, {1280, 1600}, {1600, 1920}, {1920, 960}, {0, 1280}, {1000, 1280}};
    for (auto &c : cycle) {
        m->settings.window_width = c[0];
        EXPECT_EQ(launcher_model_cycle_window_size(m.get()), c[1]) << c[0];
    }
    struct Label {
        int32_t width, mode;
        const char *text;
    };
    // The height is derived from the width and the aspect, rounded down: 1600 * 9 / 21 is 685.7
    // and shows as 685, 1280 * 9 / 16 is 720, and 1280 * 3 / 4 is 960. In the last row width 0
    // counts as 960 and mode -1 as 4:3, giving 720. The space after the escape also keeps the
    // digits from being read as part of it.
    const Label labels[] = {{1600, 2, "1600 \xC3\x97 685"}, {1280, 1, "1280 \xC3\x97 720"},
                            {1280, 0, "1280 \xC3\x97 960"}, {0, -1, "960 \xC3\x97 720"}};
    for (const Label &l : labels) {
        m->settings.window_width = l.width;
        m->settings.DisplayAspect = l.mode;
        EXPECT_STREQ(launcher_model_window_size_label(m.get()), l.text) << l.width << " " << l.mode;
    }
}

TEST(LauncherDisplay, LayoutAndLanguageLists) {
    const char *names[] = {"One", "Two", "Three"};
    struct Row {
        int32_t count;
        std::vector<std::string> layouts, languages;  // labels from index 0 over three cycles
    };
    const Row rows[] = {
        {0, {"Default", "Default", "Default", "Default"}, {"", "", "", ""}},
        {1, {"One", "One", "One", "One"}, {"One", "One", "One", "One"}},
        {3, {"One", "Two", "Three", "One"}, {"One", "Two", "Three", "One"}},
    };
    for (const Row &r : rows) {
        auto m = blank_model();
        // Both lists share one array, and the array is set even when the count is 0. So the count
        // alone must bring up the fallbacks, which differ: "Default" for layouts and an empty
        // string for languages.
        m->display_layouts = m->languages = names;
        m->display_layout_count = m->language_count = r.count;
        std::vector<std::string> layouts, languages;
        for (int i = 0; i < 4; ++i) {
            layouts.push_back(launcher_model_display_layout_label(m.get()));
            languages.push_back(launcher_model_language_label(m.get()));
            launcher_model_cycle_display_layout(m.get());
            launcher_model_cycle_language(m.get());
        }
        EXPECT_EQ(layouts, r.layouts) << r.count;
        EXPECT_EQ(languages, r.languages) << r.count;
    }
    auto m = blank_model();
    m->display_layouts = names;
    m->display_layout_count = 3;
    // An index of -5 counts as 0, so its label is "One" and one step gives 1. An index of 8 counts
    // as 2, the last entry, and wraps to 0.
    m->settings.display_layout = -5;
    EXPECT_STREQ(launcher_model_display_layout_label(m.get()), "One");
    launcher_model_cycle_display_layout(m.get());
    EXPECT_EQ(m->settings.display_layout, 1);
    m->settings.display_layout = 8;
    launcher_model_cycle_display_layout(m.get());
    EXPECT_EQ(m->settings.display_layout, 0);
    EXPECT_STREQ(launcher_model_display_layout_label(nullptr), "Default");
    EXPECT_STREQ(launcher_model_language_label(nullptr), "");
}

TEST(LauncherDisplay, WidescreenCells) {
    auto m = blank_model();  // the NES profile has no cells
    m->settings.widescreen_cells = 5;
    // Without cells in the profile the call answers 0 and must not write that 0 into the stored
    // setting.
    EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), 1), 0);
    EXPECT_EQ(m->settings.widescreen_cells, 5);
    // A copy is changed so that the shared profile constant stays as it is. The model keeps the
    // copy's address, so the copy must outlive the calls below.
    LauncherSystemProfile cells = kSystemProfileNes;
    cells.widescreen_cells = 1;
    m->system_profile = &cells;
    // Rows hold the stored cells, the delta and the result. A stored 0 stands for the default of
    // 8, so 0 + 1 gives 9. Results are held within 1 to 16: 8 - 20 gives 1 and 8 + 20 gives 16.
    const int cases[][3] = {{8, -20, 1}, {8, 20, 16}, {0, 1, 9}, {0, -20, 1}, {3, 2, 5}};
    for (auto &c : cases) {
        m->settings.widescreen_cells = c[0];
        EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), c[1]), c[2]) << c[0] << " " << c[1];
        EXPECT_EQ(m->settings.widescreen_cells, c[2]);
    }
    m->settings.widescreen_cells = 0;
    EXPECT_STREQ(launcher_model_ws_cells_label(m.get()), "8 cells");
    m->settings.widescreen_cells = 40;
    EXPECT_STREQ(launcher_model_ws_cells_label(m.get()), "16 cells");
}

TEST(LauncherDisplay, DeadzoneCycle) {
    auto m = blank_model();
    // Steps go to the next multiple of 5, so 12 becomes 15 and 47 becomes 50. From 50 upward the
    // cycle returns to 0, and a negative value steps as 0 does.
    const int cases[][2] = {{47, 50}, {50, 0}, {-10, 5}, {0, 5}, {12, 15}, {90, 0}};
    for (auto &c : cases) {
        m->settings.deadzone[0] = c[0];
        // The second entry starts at 33, which would lead to 35 and is no expected result. That
        // shows the first entry alone decides the step and the second is overwritten to match.
        m->settings.deadzone[1] = 33;
        EXPECT_EQ(launcher_model_cycle_deadzone_pct(m.get()), c[1]) << c[0];
        EXPECT_EQ(m->settings.deadzone[0], c[1]);
        EXPECT_EQ(m->settings.deadzone[1], c[1]);
    }
    m->settings.deadzone[0] = 70;
    EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "50%");
    m->settings.deadzone[0] = 25;
    EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "25%");
}

}  // namespace
