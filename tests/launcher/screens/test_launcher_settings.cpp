// The settings view without a window: the row kit's arithmetic as tables of
// numbers and in a frame with the launcher's text font, the layout's column
// choice at its boundary (ImGui's records of "set_l" and "set_r"), further
// panels, the ZAD tab bar's return to "General", every branch of the
// display rows, the shader presets over temporary folder trees (a linked
// file, dot and underscore folders, upper-case extensions) matched both
// ways, the audio buffer slider and its mod row over a provider of the
// tests' own, volume, devices, the system panel's host entries and BIOS
// rows, and the input and solar panels. Controls are found through the
// settings item log and clicked with an injected mouse.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_peripherals.h"
#include "launcher/core/launcher_picture.h"
#include "launcher/core/launcher_runtime_options.h"
#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings.h"
#include "tests/launcher/screens/imgui_headless.h"

namespace {

using namespace qui;
namespace fs = std::filesystem;

// A model built from a description the test fills; the profile is a copy
// the test may change.
struct Model {
    QarnLauncherCGameConfig game{};
    QarnLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    LauncherSystemProfile profile{};
    // An empty describe is allowed and is tested before the call, since calling an empty
    // std::function throws. The console name is a parameter of its own because the model is
    // initialised inside this constructor, so a name set afterwards would come too late for the
    // choice of the system profile.
    explicit Model(const std::function<void(QarnLauncherCGameConfig &)> &describe = {},
                   const char *console = "NINTENDO ENTERTAINMENT SYSTEM") {
        game.title = "Vorlen 2";
        game.console_name = console;
        game.platform_id = "nes";
        settings.Volume = 50;
        settings.window_scale = 3;
        settings.VSync = 1;
        // The callback runs after the defaults and before launcher_model_init, so a test can both
        // override a default such as the title and have its offers present when the model is
        // initialised.
        if (describe) describe(game);
        launcher_model_init(m.get(), &settings, &game, nullptr);
        profile = *m->system_profile;
        // The model is pointed at this object's own copy, so a test can write profile_id or
        // settings_panels without touching the profile that init picked. The pointer refers into
        // this object: a Model that is moved would leave it aimed at the old place, so tests build
        // each Model where they use it. A later case writes through the const pointer with a
        // const_cast, which is legal because the copy itself is not const.
        m->system_profile = &profile;
    }
    // Arrow and dot reach different things: `m->settings` is the model's own state, which the rows
    // read and write, while `m.settings` is the input that was handed to init. The same holds for
    // `m->game` and `m.game`; `m.profile` is the copy the model points at.
    LauncherModel *operator->() { return m.get(); }
    LauncherModel *get() { return m.get(); }
};

// Records every text passed through the settings translation.
std::vector<std::string> *g_seen = nullptr;
// The text is returned unchanged, so what is drawn stays in English and the tests can compare it
// with the literals in the code. A null becomes an empty string both in the record and in the
// result, because std::string cannot be built from null.
const char *observe(const char *text) {
    if (g_seen) g_seen->push_back(text ? text : "");
    return text ? text : "";
}

// Base of the fixtures that draw. It hangs a log and a text recorder on the settings code's global
// hooks, so a test can ask which controls the code drew (`item`) and which texts it passed through
// translation (`saw`) instead of looking at pixels.
struct Settings : HeadlessImGui {
    SettingsItemLog log{};
    std::vector<std::string> seen;
    // The globals are set to known values here because they outlive a single test: a compact flag
    // or a host table left behind by one test would change the rows that the next one draws.
    void SetUp() override {
        HeadlessImGui::SetUp();
        g_settings_item_log = &log;
        g_settings_translate = observe;
        g_seen = &seen;
        g_zad_compact_settings = false;
        g_settings_two_col = true;
        s_host_controls = nullptr;
    }
    // The log and the text list are members of the fixture, so the global pointers to them must be
    // gone before the fixture is destroyed. The real translation function is put back at the same
    // time.
    void TearDown() override {
        g_settings_item_log = nullptr;
        g_settings_translate = launcher_i18n_text;
        g_seen = nullptr;
        s_host_controls = nullptr;
        HeadlessImGui::TearDown();
    }
    // Draws `body` for `frames` frames (the auto-height children settle).
    void draw(const std::function<void()> &body, int frames = 2) {
        for (int i = 0; i < frames; ++i) {
            // The list is emptied before each frame, so `saw` answers for the last frame alone. A
            // text that was drawn in the first of two frames and then vanished does not count.
            seen.clear();
            frame(body);
        }
    }
    // Gives null when the log has no entry of that name, and many tests use that to prove a row is
    // absent. Names are the ImGui labels; an entry of an open combo is logged as the combo's name,
    // a slash and the entry's text.
    const SettingsItem *item(const char *name) { return settings_item_find(&log, name); }
    // Presses and releases the left button on the item's centre.
    // A popup settles its place over two frames, so the item is looked up
    // again once the pointer is over it.
    void click(const char *name, const std::function<void()> &body) {
        const SettingsItem *it = item(name);
        // A failed ASSERT leaves this helper only, not the test that called it. The test carries
        // on with its next line, so one missing item can be followed by further failures that have
        // the same cause.
        ASSERT_NE(it, nullptr) << name;
        mouse((it->x0 + it->x1) / 2, (it->y0 + it->y1) / 2);
        draw(body, 2);
        it = item(name);
        ASSERT_NE(it, nullptr) << name;
        const float x = (it->x0 + it->x1) / 2, y = (it->y0 + it->y1) / 2;
        mouse(x, y);
        draw(body, 1);
        // Press and release get a frame each, because ImGui derives a click from the change of the
        // button state between two frames. Setting both before one frame would show it no press at
        // all. The pointer stays on the item afterwards, so tests that care about hovering move it
        // to -FLT_MAX, ImGui's value for no mouse.
        mouse(x, y, true);
        draw(body, 1);
        mouse(x, y, false);
        draw(body, 1);
        draw(body, 1);  // what the click changed is drawn
    }
    bool saw(const std::string &text) const {
        // The whole string has to be equal, not a part of it, so `saw("INPUT")` is not satisfied
        // by a longer sentence containing that word.
        for (const std::string &s : seen)
            if (s == text) return true;
        return false;
    }
};

// --- Row kit ---

TEST(SettingsRowKit, WidthsAsNumbers) {
    // The control gets what it wants, at least 150, unless the room left of the label and the gap
    // is smaller; then it gets that room, but again at least 150. For {152, 227, 60}: the room is
    // 227 - 60 - 16 = 151, less than 152 and above 150, so 151 is the result.
    struct Row {
        float wanted, avail, label, want;
    } rows[] = {
        {100, 600, 80, 150},    // raised to 150
        {200, 600, 80, 200},    // fits
        {400, 300, 60, 224},    // room 300 - 60 - 16 = 224
        {400, 200, 60, 150},    // room 124: never below 150
        {151, 226, 60, 150},    // room 150 is not above 150
        {152, 227, 60, 151},    // room 151
    };
    for (const Row &r : rows)
        EXPECT_FLOAT_EQ(settings_room_clamp(r.wanted, r.avail, r.label, 16), r.want) << r.wanted << " " << r.avail;
    // In the compact form the label column is 48 % of the width, at most 190, and the control
    // takes the rest, at most 230. For 300: 144 and 156. For 400: 192 is cut to 190, leaving 210.
    // For 500: the remaining 310 is cut to 230. The 395.8 row lies just below the point where the
    // column reaches its cap.
    struct Compact {
        float avail, col, want;
    } compact[] = {{300, 144, 156}, {395.8f, 189.984f, 205.816f}, {400, 190, 210}, {500, 190, 230}, {1000, 190, 230}};
    for (const Compact &c : compact) {
        EXPECT_NEAR(settings_compact_col(c.avail), c.col, 1e-3) << c.avail;
        EXPECT_NEAR(settings_compact_w(c.avail), c.want, 1e-3) << c.avail;
    }
}

TEST(SettingsRowKit, TwoColumnsAtTheBoundary) {
    // half = (avail - 16) / 2 must reach text + 150 + 48.
    const float text = 180;
    // With these numbers the limit is 2 * (180 + 150 + 48) + 16 = 772. At 771 each half is 377.5,
    // which is less than the 378 needed, so the layout falls back to one column; equality is
    // enough for two.
    const float boundary = 2 * (text + 150 + 48) + 16;
    EXPECT_TRUE(settings_two_columns(boundary, 16, text));
    EXPECT_TRUE(settings_two_columns(boundary + 1, 16, text));
    EXPECT_FALSE(settings_two_columns(boundary - 1, 16, text));
}

TEST(SettingsRowKit, AudioBufferMapping) {
    // A position is (value - 20) / 5 rounded down and held within 0 to 32, so 69 gives 49 / 5 = 9,
    // and moving to position 9 stores 65. The tag goes by the value itself and not by its
    // position: 70 and 71 share position 10 but carry different tags, and so do 20 and 23 at
    // position 0.
    struct Row {
        int v, position;
        const char *tag;
        int after;  // the value a move to that position stores
    } rows[] = {{5, 0, "Experimental", 20},       {19, 0, "Experimental", 20},   {20, 0, "Experimental / Unstable", 20},
                {23, 0, "Experimental", 20},      {69, 9, "Experimental", 65},   {70, 10, "Recommended", 70},
                {71, 10, "More reserve", 70},     {180, 32, "More reserve", 180}, {200, 32, "More reserve", 180}};
    for (const Row &r : rows) {
        EXPECT_EQ(audio_buffer_position(r.v), r.position) << r.v;
        EXPECT_STREQ(audio_buffer_tag(r.v), r.tag) << r.v;
        EXPECT_EQ(audio_buffer_value(r.position), r.after) << r.v;
    }
    EXPECT_EQ(audio_buffer_value(1), 25);
    // Position 40 would be 20 + 40 * 5 = 220; the result is held at the top of the range, 180.
    EXPECT_EQ(audio_buffer_value(40), 180);
}

TEST_F(Settings, FitAndCycleWidthsInAFrame) {
    Model m;
    const ImGuiStyle &st = ImGui::GetStyle();
    struct Case {
        float avail;
        bool compact;
    } cases[] = {{700, false}, {260, false}, {150, false}, {300, true}, {700, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.avail);
        g_zad_compact_settings = c.compact;
        // The measurements are taken inside the frame, where a current window and font exist, and
        // kept in these variables so that the checks can run after the frame has ended.
        float fit = 0, fit_arrow = 0, cyc = 0, label = 0, widest = 0, a = 0;
        draw([&] {
            ImGui::BeginChild("row", ImVec2(c.avail, 100));
            a = ImGui::GetContentRegionAvail().x;
            label = ImGui::CalcTextSize("Rewind interval").x;
            fit = settings_fit_w("Rewind interval", theme, 40, false);
            fit_arrow = settings_fit_w("Rewind interval", theme, 200, true);
            // The model's own step and label functions are passed in, so the width is found by
            // going through the labels. It must fit the widest of them, so that the control does
            // not change its width as its value cycles.
            cyc = settings_cycle_w(m.get(), "Rewind interval", theme, launcher_model_cycle_rewind_interval,
                                   launcher_model_rewind_interval_label);
            widest = 0;
            for (const char *t : {"1", "4", "8", "12", "15", "30"}) widest = std::max(widest, ImGui::CalcTextSize(t).x);
            ImGui::EndChild();
        });
        EXPECT_EQ(a, c.avail) << "a child without a border has no padding";
        if (c.compact) {
            // The same arithmetic as the compact table, written out for the measured width: 300
            // gives 300 - 144 = 156 and 700 gives 230. The text plays no part here, which is why
            // the cycle width is equal to the plain one.
            EXPECT_NEAR(fit, std::min(a - std::min(a * 0.48f, 190.0f), 230.0f), 0.01);
            EXPECT_NEAR(cyc, fit, 0.01);
        } else {
            // Outside the compact form the wanted width is the text plus the frame padding on both
            // sides, and with an arrow one frame height more, as the arrow button is square. At
            // 150 available there is less than 150 of room beside any label, so the lower limit of
            // 150 decides.
            EXPECT_NEAR(fit, settings_room_clamp(40 + 2 * st.FramePadding.x, a, label, 16), 0.01);
            EXPECT_NEAR(fit_arrow,
                        settings_room_clamp(200 + 2 * st.FramePadding.x + ImGui::GetFrameHeight(), a, label, 16), 0.01);
            EXPECT_NEAR(cyc, settings_room_clamp(widest + 2 * st.FramePadding.x, a, label, 16), 0.01);
            EXPECT_GE(fit, 150);
        }
    }
    g_zad_compact_settings = false;
}

TEST_F(Settings, ElevenLabelTooltipsAtOnceNoneCompact) {
    const char *const keys[] = {"Volume",   "Sample rate",   "High-quality SPU", "VSync",
                                "Renderer", "Internal resolution", "Dynamic resolution", "Lowest resolution",
                                "Antialiasing", "FMV filtering", "Language"};
    // An ASSERT and not an EXPECT, because the pointer is later turned into a std::string for
    // `saw`, which is undefined for null. The test has to stop here if a key has no tooltip.
    for (const char *k : keys) ASSERT_NE(settings_label_tooltip(k), nullptr) << k;
    EXPECT_EQ(settings_label_tooltip("Shader"), nullptr);
    for (bool compact : {false, true}) {
        for (const char *k : keys) {
            SCOPED_TRACE(std::string(k) + (compact ? " compact" : ""));
            g_zad_compact_settings = compact;
            auto body = [&] { row_label_right(k, theme, 150); };
            // Two frames without the pointer come first, so that the single frame after it is
            // truly the first one of hovering. If the tooltip waited for a delay, that one frame
            // would not contain its text.
            draw(body);
            mouse(4, 8);  // on the label, first frame of hovering
            draw(body, 1);
            EXPECT_EQ(saw(settings_label_tooltip(k)), !compact);
            // The pointer leaves before the next key, so that each key and each form starts
            // without a hover left over from the one before.
            mouse(-FLT_MAX, -FLT_MAX);
        }
    }
    g_zad_compact_settings = false;
}

TEST_F(Settings, ControlSlotEndsAtTheRightEdgeOrAfterTheLabel) {
    float wide_x = 0, narrow_x = 0, label = 0;
    draw([&] {
        label = ImGui::CalcTextSize("Volume").x;
        ImGui::BeginChild("wide", ImVec2(500, 40), false, ImGuiWindowFlags_NoScrollbar);
        row_label_right("Volume", theme, 150);
        // The cursor is where the control would start. It is taken relative to the child window,
        // so the second child's place below the first does not enter into the numbers.
        wide_x = ImGui::GetCursorScreenPos().x - ImGui::GetWindowPos().x;
        ImGui::EndChild();
        ImGui::BeginChild("narrow", ImVec2(120, 40), false, ImGuiWindowFlags_NoScrollbar);
        row_label_right("Volume", theme, 150);
        narrow_x = ImGui::GetCursorScreenPos().x - ImGui::GetWindowPos().x;
        ImGui::EndChild();
    });
    // In 500 the control starts at 500 - 150 = 350 and so ends at the right edge. In 120 that
    // start would be -30, under the label, so the control is placed 16 after the label's end
    // instead and runs over the edge.
    EXPECT_NEAR(wide_x, 500 - 150, 0.5);
    EXPECT_NEAR(narrow_x, label + 16, 0.5);
}

}  // namespace

namespace {

// The settings view's own child windows, found by the end of their names.
ImGuiWindow *child(const char *name) {
    // ImGui names a child window with its parent's name, a slash, the child's own name, an
    // underscore and an ID, so the search is for the middle part. A window that is no longer drawn
    // stays in ImGui's list, hence the test of WasActive. That flag is copied from the frame
    // before the last one, so the view has to be drawn at least twice before an answer here means
    // anything.
    const std::string tail = std::string("/") + name + "_";
    for (ImGuiWindow *w : GImGui->Windows)
        if (std::string(w->Name).find(tail) != std::string::npos && w->WasActive) return w;
    return nullptr;
}

// The settings view with the launcher's text font at its size.
struct SettingsLayout : Settings {
    // Column choice depends on the measured width of a label, so these tests need the real font.
    // When it is missing, the skip leaves SetUp early and the test body is not run, while TearDown
    // still is.
    void SetUp() override {
        Settings::SetUp();
        const std::string font = launcher_font_paths().text;
        if (font.empty()) GTEST_SKIP() << "no Lato font installed";
        ImGuiIO &io = ImGui::GetIO();
        io.Fonts->Clear();
        ASSERT_NE(io.Fonts->AddFontFromFileTTF(font.c_str(), theme.font_size), nullptr);
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        // Clearing the fonts discards the built atlas, and ImGui refuses to start a frame without
        // one. Asking for the pixels builds it; the pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
};

TEST_F(SettingsLayout, TwoColumnsExactlyAtTheBoundary) {
    Model m;
    float need = 0;
    draw([&] { need = ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * theme.space_md; });
    // Rounded up because the widths tried are whole pixels: the ceiling less 1 is then certainly
    // below the exact limit, and the ceiling itself is at or above it. The required width is
    // measured from the label in a frame first, since text can only be measured with a current
    // font.
    const float boundary = std::ceil(2 * need + theme.space_md);
    for (float width : {boundary - 1, boundary, boundary + 1}) {
        SCOPED_TRACE(width);
        ImGui::GetIO().DisplaySize = ImVec2(width, 700);
        draw([&] { draw_settings(m.get(), theme); }, 3);
        const bool two = width >= boundary;
        EXPECT_EQ(g_settings_two_col, two);
        ImGuiWindow *l = child("set_l"), *r = child("set_r");
        ASSERT_NE(l, nullptr);
        ASSERT_NE(r, nullptr);
        const float half = (width - theme.space_md) * 0.5f;
        if (two) {
            // ImGui cuts window sizes down to whole pixels, so an odd remainder makes the column
            // half a pixel narrower than the computed half. The right column's place is compared
            // with a tolerance of 1 for the same reason.
            EXPECT_FLOAT_EQ(l->Size.x, std::floor(half));
            EXPECT_FLOAT_EQ(r->Pos.y, l->Pos.y);
            EXPECT_NEAR(r->Pos.x, l->Pos.x + l->Size.x + theme.space_md, 1.0);
            EXPECT_FLOAT_EQ(l->Size.y, 240) << "a basic display panel in a fixed container";
            EXPECT_FLOAT_EQ(r->Size.y, 240);
        } else {
            EXPECT_FLOAT_EQ(l->Size.x, width);
            EXPECT_FLOAT_EQ(r->Pos.x, l->Pos.x);
            EXPECT_NEAR(r->Pos.y, l->Pos.y + l->Size.y + theme.space_md, 1.0);
            // Stacked, the panel takes its height from its content instead of the fixed 240, and
            // the second panel follows one gap below wherever the first one ends.
            EXPECT_NE(l->Size.y, 240);
        }
    }
}

TEST_F(SettingsLayout, TallPanelsGrowToTheirContent) {
    // A VSync offer makes the display panel tall; languages the audio panel.
    static const char *const kLanguages[] = {"English", "Deutsch"};
    struct Case {
        bool vsync, languages;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case &c : cases) {
        // The four combinations show that each panel is judged alone: with a VSync offer and no
        // languages the left one grows while the right one keeps its 240, and the other way round.
        SCOPED_TRACE(std::to_string(c.vsync) + std::to_string(c.languages));
        Model m([&](QarnLauncherCGameConfig &g) {
            g.vsync_offered = c.vsync;
            if (c.languages) g.languages = kLanguages, g.language_count = 2;
        });
        ImGui::GetIO().DisplaySize = ImVec2(1000, 700);
        draw([&] { draw_settings(m.get(), theme); }, 3);
        ASSERT_TRUE(g_settings_two_col);
        // Both sides are truth values, so the check works in both directions: the height is 240
        // exactly when the panel has nothing extra to show, and anything else when it has.
        EXPECT_EQ(child("set_l")->Size.y == 240, !c.vsync);
        EXPECT_EQ(child("set_r")->Size.y == 240, !c.languages);
    }
}

TEST_F(SettingsLayout, FurtherPanelsUnderAudioOrInFlow) {
    Model m([](QarnLauncherCGameConfig &g) { g.solar_offered = 1; });
    ImGui::GetIO().DisplaySize = ImVec2(1000, 700);
    // "input" is refused (no multitap or stylus); "game" and
    // "controller_config" are not column-1 panels.
    static const char *const with_audio[] = {"video", "game", "audio", "input", "solar", "controller_config", "hotkeys",
                                             nullptr};
    // The list ends with a null, and it is static because the profile stores the pointer and not a
    // copy of the names. Further panels are given a region named "set_r_" and the panel's name,
    // which is what the checks below look for.
    m.profile.settings_panels = with_audio;
    draw([&] { draw_settings(m.get(), theme); }, 3);
    ImGuiWindow *r = child("set_r"), *solar = child("set_r_solar");
    ASSERT_NE(solar, nullptr);
    // Two different reasons lead to the same result: the input panel is left out because the game
    // offers nothing for it, and the game panel because it does not belong in this column.
    EXPECT_EQ(child("set_r_input"), nullptr);
    EXPECT_EQ(child("set_r_game"), nullptr);
    EXPECT_FLOAT_EQ(solar->Pos.x, r->Pos.x);
    EXPECT_NEAR(solar->Pos.y, r->Pos.y + r->Size.y + theme.space_md, 1.0);
    EXPECT_TRUE(saw("SOLAR SENSOR"));
    EXPECT_FALSE(saw("INPUT"));
    // Without audio: the same panels in the normal flow, no region.
    static const char *const without_audio[] = {"solar", "video", nullptr};
    // The order matters as well as the missing audio: solar stands before video here, yet it must
    // still be drawn, as part of the normal flow and without a child window of its own.
    m.profile.settings_panels = without_audio;
    draw([&] { draw_settings(m.get(), theme); }, 3);
    EXPECT_EQ(child("set_r_solar"), nullptr);
    EXPECT_EQ(child("set_r"), nullptr);
    EXPECT_TRUE(saw("SOLAR SENSOR"));
    // Without video the audio column starts at the start position.
    static const char *const audio_only[] = {"audio", nullptr};
    m.profile.settings_panels = audio_only;
    draw([&] { draw_settings(m.get(), theme); }, 3);
    ASSERT_NE(child("set_r"), nullptr);
    // With no display panel beside it, the audio panel must not be pushed to where a right column
    // would begin; it keeps the fixed height of 240 all the same.
    EXPECT_FLOAT_EQ(child("set_r")->Pos.x, 0);
    EXPECT_FLOAT_EQ(child("set_r")->Pos.y, 0);
    EXPECT_FLOAT_EQ(child("set_r")->Size.y, 240);
}

TEST_F(SettingsLayout, ThisGameDrawsVideoAndAudioOnly) {
    Model m([](QarnLauncherCGameConfig &g) {
        g.rewind_offered = g.vsync_offered = g.sharp_fractional_offered = g.integer_scale_offered = 1;
    });
    draw([&] { draw_settings(m.get(), theme); }, 3);
    EXPECT_TRUE(saw("DISPLAY"));
    EXPECT_TRUE(saw("AUDIO"));
    EXPECT_FALSE(saw("SYSTEM")) << "no BIOS for this game";
}

// The ZAD tab bar: its tab rectangles and the selected tab.
struct Tabs {
    ImGuiTabBar *bar = nullptr;
    // ImGui identifies a tab by a hash of its label seeded with the bar's ID, so the same
    // computation finds it again. Offsets count from the left edge of the bar, and scrolling is
    // not added, so the bar has to be wide enough to show its tabs. An absent tab gives (-1, -1),
    // which a test uses to prove that a page is not offered.
    ImVec2 centre(const char *label) const {
        for (const ImGuiTabItem &t : bar->Tabs)
            if (t.ID == ImHashStr(label, 0, bar->ID))
                return ImVec2(bar->BarRect.Min.x + t.Offset + t.Width / 2, (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2);
        return ImVec2(-1, -1);
    }
    bool selected(const char *label) const { return bar->SelectedTabId == ImHashStr(label, 0, bar->ID); }
};

TEST_F(Settings, ZadTabsReturnToGeneralAfterAFrameAway) {
    Model m({}, "PLAYSTATION");
    // The profile's name is what turns the view into the tabbed one, and the view looks at it when
    // drawing, so changing the copy after init is enough.
    m.profile.profile_id = "zad";
    bool shown = true;
    auto body = [&] {
        if (shown) draw_settings(m.get(), theme);
    };
    draw(body, 2);
    Tabs t;
    // ImGui keeps its tab bars in a pool that can have free slots, for which the lookup gives
    // null. The last live bar found is kept, so the view must contain a single one.
    for (int i = 0; i < GImGui->TabBars.GetMapSize(); ++i)
        if (ImGuiTabBar *b = GImGui->TabBars.TryGetMapData(i)) t.bar = b;
    ASSERT_NE(t.bar, nullptr);
    EXPECT_TRUE(t.selected("General"));
    EXPECT_EQ(t.centre("PGXP").x, -1) << "no PGXP page offered";
    const ImVec2 p = t.centre("Display");
    // Tabs are clicked by hand, one frame each for hover and press and then the release, because
    // their places come from ImGui's tab records and not from the item log that `click` uses.
    mouse(p.x, p.y);
    draw(body, 1);
    mouse(p.x, p.y, true);
    draw(body, 1);
    mouse(p.x, p.y, false);
    draw(body, 3);
    EXPECT_TRUE(t.selected("Display")) << "the user's tab is kept while the view stays";
    // One frame in which draw_settings is not called is the whole absence. The view has no event
    // for being left, so a gap in the drawn frames is what must bring the first tab back.
    shown = false;
    draw(body, 1);
    shown = true;
    draw(body, 2);
    EXPECT_TRUE(t.selected("General"));
}

}  // namespace

namespace {

// --- Display panel ---

struct Display : Settings {
    // Without `offers` the rows follow the model's own offers; with it the given set is used
    // instead, so that a test can draw combinations the model would not produce. The width of 560
    // is fixed so that places can be compared, and the height of 0 lets the child take what is
    // left of the window.
    void rows(Model &m, const DisplayOffers *offers = nullptr, int frames = 2) {
        draw([&] {
            ImGui::BeginChild("panel", ImVec2(560, 0));
            if (offers)
                draw_display_controls_offered(m.get(), theme, *offers);
            else
                draw_display_controls(m.get(), theme);
            ImGui::EndChild();
        }, frames);
    }
    std::function<void()> body(Model &m, const DisplayOffers *offers = nullptr) {
        // The returned function holds the model by reference and the offers by pointer, so both
        // must outlive it. Tests either call it at once or keep it beside the model it draws.
        return [this, &m, offers] {
            ImGui::BeginChild("panel", ImVec2(560, 0));
            if (offers)
                draw_display_controls_offered(m.get(), theme, *offers);
            else
                draw_display_controls(m.get(), theme);
            ImGui::EndChild();
        };
    }
    // The number of frames has to outlast the delay of the tooltip in question, and the text must
    // still be there in the last one, as `saw` looks at no other. Callers pass 1 where it should
    // appear at once and 60 for a row with a longer wait.
    void hover(const char *name, const std::function<void()> &b, int frames = 20) {
        const SettingsItem *it = item(name);
        ASSERT_NE(it, nullptr) << name;
        mouse((it->x0 + it->x1) / 2, (it->y0 + it->y1) / 2);
        draw(b, frames);
    }
};

TEST_F(Display, BasicAgainstFullList) {
    // Any one extended row switches to the full list: VSync combo, no Browse.
    Model basic([](QarnLauncherCGameConfig &g) { g.vsync_offered = g.hdpack_offered = g.vrr_offered = 1; });
    rows(basic);
    EXPECT_NE(item("##vsync"), nullptr);
    EXPECT_NE(item("Browse##hd"), nullptr);
    EXPECT_EQ(item("##vsync_mode"), nullptr);
    EXPECT_STREQ(item("hd_folder")->shown, "(not set)");
    // Each entry switches on one single offer, to show that any of the nine is enough by itself.
    // The lambdas capture nothing and therefore convert to plain function pointers.
    void (*extended[])(QarnLauncherCGameConfig &) = {
        [](QarnLauncherCGameConfig &g) { g.rewind_offered = 1; },
        [](QarnLauncherCGameConfig &g) { g.window_size_offered = 1; },
        [](QarnLauncherCGameConfig &g) { g.scanlines_offered = 1; },
        [](QarnLauncherCGameConfig &g) { g.screen_kind_offered = 1; },
        [](QarnLauncherCGameConfig &g) { g.fmv_filter_offered = 1; },
        [](QarnLauncherCGameConfig &g) { g.texture_filter_offered = 1; },
        [](QarnLauncherCGameConfig &g) { g.internal_res_offered = 1; },
        [](QarnLauncherCGameConfig &g) { g.frame_interp_offered = 1; },
        [](QarnLauncherCGameConfig &g) { g.automatic_quality_offered = 1; },
    };
    for (auto &offer : extended) {
        // Each offer is tried with and without VRR, since the combo has an entry for VRR only if
        // it is offered, while "Adaptive" must be there in both runs and store 3.
        for (bool vrr : {false, true}) {
            Model full([&](QarnLauncherCGameConfig &g) {
                g.vsync_offered = g.hdpack_offered = 1;
                g.vrr_offered = vrr;
                offer(g);
            });
            ASSERT_TRUE(display_full_list(display_offers(full.get())));
            auto b = body(full);
            rows(full);
            EXPECT_EQ(item("##vsync"), nullptr);
            EXPECT_EQ(item("Browse##hd"), nullptr);
            EXPECT_STREQ(item("hd_folder")->shown, "(none selected)");
            // The first click opens the combo, and its entries enter the log only while it is
            // open. The entries therefore have to be checked between this click and the next,
            // which picks one and closes it.
            click("##vsync_mode", b);
            EXPECT_NE(item("##vsync_mode/Adaptive"), nullptr);
            EXPECT_EQ(item("##vsync_mode/VRR") != nullptr, vrr);
            click("##vsync_mode/Adaptive", b);
            EXPECT_EQ(full->settings.VSync, 3);
        }
    }
}

TEST_F(Display, RowBranches) {
    // The order of the three steps is the contract of this table: `describe` fills the game before
    // the model is initialised, `before` changes the finished model, and `check` runs after the
    // rows have been drawn for two frames.
    struct Case {
        const char *what;
        void (*describe)(QarnLauncherCGameConfig &);
        void (*before)(LauncherModel *);
        void (*check)(Display &, Model &);
    };
    // Static, so that the lambdas can name the arrays without capturing them, which they must not
    // do if they are to remain function pointers; the model also keeps reading them through the
    // description's pointers.
    static const char *const kIds[] = {"soft", "gl"};
    static const char *const kLabels[] = {"Software", "OpenGL"};
    const Case cases[] = {
        {"fullscreen disables the scale, which keeps its value and tooltip",
         [](QarnLauncherCGameConfig &) {}, [](LauncherModel *m) { m->settings.Fullscreen = 1; },
         [](Display &t, Model &m) {
             auto b = t.body(m);
             EXPECT_TRUE(t.item("##window_scale")->disabled);
             // The 3 comes from the defaults in Model. A disabled row has to go on showing it,
             // because it is the scale that applies again once fullscreen is left.
             EXPECT_STREQ(t.item("##window_scale")->shown, "3x");
             t.hover("##window_scale", b);
             EXPECT_TRUE(t.saw("Window scale applies to windowed mode only."));
             t.click("##window_scale", b);
             EXPECT_EQ(t.item("##window_scale/1x"), nullptr) << "a disabled combo does not open";
         }},
        {"stored scale 0 shows and selects 1x", [](QarnLauncherCGameConfig &) {},
         [](LauncherModel *m) { m->settings.window_scale = 0; },
         [](Display &t, Model &m) {
             EXPECT_STREQ(t.item("##window_scale")->shown, "1x");
             // Drawing alone corrects the stored value: nobody has clicked, yet the 0 has become
             // 1, so the setting and the text on screen agree.
             EXPECT_EQ(m->settings.window_scale, 1);
         }},
        {"stored scale 7 is stored as 6 in windowed mode", [](QarnLauncherCGameConfig &) {},
         [](LauncherModel *m) { m->settings.window_scale = 7; },
         [](Display &t, Model &m) {
             // The top entry is 6x, and drawing in windowed mode brings a larger value down to it.
             // The case after this one shows that the correction is tied to windowed mode.
             EXPECT_EQ(m->settings.window_scale, 6);
             EXPECT_STREQ(t.item("##window_scale")->shown, "6x");
         }},
        {"stored scale 7 in fullscreen stays", [](QarnLauncherCGameConfig &) {},
         [](LauncherModel *m) { m->settings.window_scale = 7, m->settings.Fullscreen = 2; },
         [](Display &t, Model &m) {
             EXPECT_EQ(m->settings.window_scale, 7);
             // In fullscreen the 7 is left alone, and since the list has no entry for it the text
             // shown is empty rather than that of a neighbouring entry.
             EXPECT_STREQ(t.item("##window_scale")->shown, "");
         }},
        {"renderer 0: no frame interpolation",
         [](QarnLauncherCGameConfig &g) {
             g.renderer_offered = g.frame_interp_offered = 1;
             g.renderer_ids = kIds, g.renderer_labels = kLabels, g.renderer_count = 2;
         },
         [](LauncherModel *m) { launcher_model_set_renderer(m, 0); },
         [](Display &t, Model &) {
             EXPECT_NE(t.item("##renderer"), nullptr);
             // The row for frame interpolation depends on the chosen renderer as well as on its
             // offer: it is hidden on the first of the two and shown on the second. When no
             // renderer can be chosen, the offer alone decides.
             EXPECT_EQ(t.item("##fi"), nullptr);
         }},
        {"renderer 1: frame interpolation",
         [](QarnLauncherCGameConfig &g) {
             g.renderer_offered = g.frame_interp_offered = 1;
             g.renderer_ids = kIds, g.renderer_labels = kLabels, g.renderer_count = 2;
         },
         [](LauncherModel *m) { launcher_model_set_renderer(m, 1); },
         [](Display &t, Model &m) {
             EXPECT_NE(t.item("##fi"), nullptr);
             // The target row belongs to the switch above it: absent while interpolation is off,
             // and present in the frames after the click has turned it on.
             EXPECT_EQ(t.item("Presentation target"), nullptr);
             t.click("##fi", t.body(m));
             EXPECT_EQ(m->settings.frame_interp, 1);
             EXPECT_NE(t.item("Presentation target"), nullptr);
         }},
        {"no renderer choice: frame interpolation", [](QarnLauncherCGameConfig &g) { g.frame_interp_offered = 1; },
         [](LauncherModel *) {}, [](Display &t, Model &) { EXPECT_NE(t.item("##fi"), nullptr); }},
        {"rewind off disables its rows in the click's frame", [](QarnLauncherCGameConfig &g) { g.rewind_offered = 1; },
         [](LauncherModel *m) { m->settings.rewind_enabled = 1; },
         [](Display &t, Model &m) {
             EXPECT_FALSE(t.item("Rewind buffer")->disabled);
             // The clicking is spelled out here because `click` draws one more frame after the
             // release, which would hide a row that reacts a frame late. The centre is worked out
             // before the first draw, and the checks follow directly on the frame of the release.
             const SettingsItem *box = t.item("##rewind_enabled");
             const float x = (box->x0 + box->x1) / 2, y = (box->y0 + box->y1) / 2;
             auto b = t.body(m);
             t.mouse(x, y);
             t.draw(b, 1);
             t.mouse(x, y, true);
             t.draw(b, 1);
             t.mouse(x, y, false);
             t.draw(b, 1);  // the checkbox reports the click in this frame
             EXPECT_EQ(m->settings.rewind_enabled, 0);
             EXPECT_TRUE(t.item("Rewind buffer")->disabled);
             EXPECT_TRUE(t.item("Rewind interval")->disabled);
         }},
        {"full list folder shows its last component", [](QarnLauncherCGameConfig &g) {
             g.rewind_offered = g.hdpack_offered = 1;
         },
         [](LauncherModel *m) { std::strcpy(m->settings.hdpack_dir, "packs/smb/"); },
         [](Display &t, Model &) {
             // Only the last part of "packs/smb/" is shown, and it keeps its closing slash. The
             // basic list handles the folder text separately.
             EXPECT_STREQ(t.item("hd_folder")->shown, "smb/");
         }},
        {"ps2: only Fullscreen", [](QarnLauncherCGameConfig &g) { g.rewind_offered = g.vsync_offered = 1; },
         [](LauncherModel *m) { const_cast<LauncherSystemProfile *>(m->system_profile)->profile_id = "ps2"; },
         [](Display &t, Model &) {
             EXPECT_NE(t.item("##fullscreen"), nullptr);
             // Rewind and VSync are both offered in this case and still add nothing, because the
             // profile's name takes precedence over the offers. The count in the log proves that
             // no other control was drawn.
             EXPECT_EQ(t.log.count, 1) << "only the Fullscreen combo";
             EXPECT_TRUE(t.saw("DISPLAY"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Model m(c.describe);
        c.before(m.get());
        rows(m);
        c.check(*this, m);
        // The pointer is left on whatever the case clicked last, so it is moved away before the
        // next model is drawn at the same place.
        mouse(-FLT_MAX, -FLT_MAX);
    }
}

// The rows that the description's screen offers call for, and the render
// thread's two children, which follow the render thread and write their
// fields directly.
TEST_F(Display, ScreenOffersAndRenderThreadChildren) {
    // The values are given by position, so a field added in the middle of the struct would
    // silently shift them. In this file the fifth value alone hides the frame generation row, as
    // in the next line, and the third alone offers the SPU row in the audio tests.
    static const QarnLauncherCScreenOffers kAll = {1, 1, 0, 1, 0, 1, "View", "Wider than the console", 0, 0, 0, nullptr};
    static const QarnLauncherCScreenOffers kHideSmooth = {0, 0, 0, 0, 1, 0, nullptr, nullptr, 0, 0, 0, nullptr};
    struct Case {
        const char *what;
        void (*describe)(QarnLauncherCGameConfig &);
        void (*check)(Display &, Model &);
    };
    const Case cases[] = {
        {"none: the basic list keeps Linear filtering, no offered rows", [](QarnLauncherCGameConfig &g) { g.aspect_choices = 2; },
         [](Display &t, Model &) {
             EXPECT_NE(t.item("##filter"), nullptr);
             EXPECT_EQ(t.item("antialiasing"), nullptr);
             EXPECT_EQ(t.item("##skipfmv"), nullptr);
             EXPECT_TRUE(t.saw("Aspect ratio"));
             EXPECT_FALSE(t.saw("EXPERIMENTAL"));
         }},
        {"offers: antialiasing and skip FMV (the full list), the aspect row's words, no Linear filtering",
         [](QarnLauncherCGameConfig &g) {
             g.aspect_choices = 2;
             g.screen_offers = &kAll;
         },
         [](Display &t, Model &m) {
             ASSERT_NE(t.item("antialiasing"), nullptr);
             EXPECT_STREQ(t.item("antialiasing")->shown, "Off");
             t.click("antialiasing", t.body(m));
             // The click goes from 0, shown as "Off", straight to 2, so the stored number is the
             // setting's own scale and not the index of a choice.
             EXPECT_EQ(m->settings.antialiasing, 2);
             ASSERT_NE(t.item("##skipfmv"), nullptr);
             t.click("##skipfmv", t.body(m));
             EXPECT_EQ(m->settings.skip_fmv, 1);
             // These offers alone are enough for the full list, and in it the row for linear
             // filtering is gone. The aspect row remains but takes its name from the offers.
             EXPECT_TRUE(display_full_list(display_offers(m.get())));
             EXPECT_EQ(t.item("##filter"), nullptr);
             EXPECT_TRUE(t.saw("View"));
             EXPECT_FALSE(t.saw("Aspect ratio"));
             EXPECT_TRUE(t.saw("EXPERIMENTAL"));
         }},
        {"render thread: its children follow it and write their fields",
         [](QarnLauncherCGameConfig &g) { g.render_pipeline_offered = 1; },
         [](Display &t, Model &m) {
             ASSERT_NE(t.item("##present_thread"), nullptr);
             ASSERT_NE(t.item("##frame_generation"), nullptr);
             EXPECT_TRUE(t.item("##present_thread")->disabled);
             EXPECT_TRUE(t.item("##frame_generation")->disabled);
             t.click("##present_thread", t.body(m));
             // Clicking a disabled child must leave its field at 0. The same click is repeated
             // once the parent is on, so the two results differ through the parent alone.
             EXPECT_EQ(m->settings.present_thread, 0) << "disabled";
             t.click("##render_thread", t.body(m));
             EXPECT_EQ(m->settings.render_pipeline_children, 1);
             // The parent's click takes effect by the frames that `click` draws afterwards, so the
             // children can be used directly; each of them then writes its own field without going
             // through the parent.
             EXPECT_FALSE(t.item("##present_thread")->disabled);
             t.click("##present_thread", t.body(m));
             t.click("##frame_generation", t.body(m));
             EXPECT_EQ(m->settings.present_thread, 1);
             EXPECT_EQ(m->settings.frame_generation, 1);
             t.hover("##frame_generation", t.body(m), 60);
             EXPECT_TRUE(t.saw("Adds extra in-between frames up to your display's refresh rate, made from the "
                               "camera.\nAdds up to one frame of delay. Needs Render thread. Applies at next launch."));
         }},
        {"smooth motion hidden", [](QarnLauncherCGameConfig &g) {
             g.render_pipeline_offered = 1;
             g.screen_offers = &kHideSmooth;
         },
         [](Display &t, Model &) {
             EXPECT_NE(t.item("##present_thread"), nullptr);
             EXPECT_EQ(t.item("##frame_generation"), nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Model m(c.describe);
        m->settings.renderer_index = 1;  // the render thread is offered on the second renderer
        rows(m);
        c.check(*this, m);
        mouse(-FLT_MAX, -FLT_MAX);
    }
}

TEST_F(Display, FmvFilterFollowsAntialiasing) {
    Model m;
    // The set starts as the model's own, and two of its fields are then forced. The antialiasing
    // offer can thus be varied without building a new description for each case.
    DisplayOffers o = display_offers(m.get());
    o.fmv_filter = true;
    struct Case {
        bool offered;
        int32_t aa;
        bool cycles;
    } cases[] = {{true, 0, false}, {true, 4, true}, {false, 0, true}};
    // The video filter is locked only when antialiasing is offered and stands at 0. If it is not
    // offered, its value of 0 says nothing about the picture, so the third case cycles like the
    // second.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.offered) + " " + std::to_string(c.aa));
        o.antialiasing = c.offered;
        m->settings.antialiasing = c.aa;
        m->settings.fmv_filter = 2;
        m->fmv_filter_offered = 1;
        rows(m, &o);
        EXPECT_EQ(item("fmv_filter")->disabled, !c.cycles);
        // The stored value is 2 in every case. While locked, the row shows "Nearest", which is the
        // effect on screen, and not the stored choice; the setting stays 2 and comes back when
        // antialiasing is turned on.
        EXPECT_STREQ(item("fmv_filter")->shown, c.cycles ? "Bilinear" : "Nearest");
        EXPECT_EQ(item("antialiasing") != nullptr, c.offered);
        click("fmv_filter", body(m, &o));
        EXPECT_EQ(m->settings.fmv_filter, c.cycles ? 3 : 2);
        if (!c.cycles) {
            hover("fmv_filter", body(m, &o), 1);
            EXPECT_TRUE(saw("Antialiasing is off, so video is presented with hard pixels."));
        }
        mouse(-FLT_MAX, -FLT_MAX);
    }
}

TEST(DisplayNames, HdPackShownNameAndElision) {
    // The name starts after the last separator, either kind, and a separator at the very end is
    // not counted. In "packs/smb/" the final slash is passed over, the one after "packs" is found,
    // and "smb/" remains. A lone "/" and an empty string come back as they are.
    struct Row {
        const char *folder, *shown;
    } rows[] = {{"packs/smb/", "smb/"}, {"packs\\smb", "smb"}, {"smb", "smb"}, {"/", "/"}, {"a/b/c", "c"}, {"", ""}};
    for (const Row &r : rows) EXPECT_EQ(hd_pack_shown_name(r.folder), r.shown) << r.folder;
}

TEST_F(Display, MultibyteFolderElidedAtACharacter) {
    Model m([](QarnLauncherCGameConfig &g) { g.hdpack_offered = 1; });
    // The path mixes characters of one, two and three bytes, so a cut made by bytes would sooner
    // or later fall inside a character. The four panel widths move the cut to different places in
    // the text.
    std::strcpy(m->settings.hdpack_dir, "/home/\xE3\x83\x97\xE3\x83\xAC\xE3\x82\xA4\xE3\x83\xA4\xE3\x83\xBC/"
                                         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9/packs/\xE2\x98\x85\xE2\x98\x85");
    std::string shown;
    for (float w : {300.0f, 330.0f, 360.0f, 390.0f}) {
        draw([&] {
            ImGui::BeginChild("narrow", ImVec2(w, 0));
            draw_display_controls(m.get(), theme);
            ImGui::EndChild();
        }, 1);
        ASSERT_NE(item("hd_folder"), nullptr);
        shown = item("hd_folder")->shown;
        // Valid UTF-8 throughout: every lead byte has its continuation bytes.
        for (size_t i = 0; i < shown.size();) {
            const unsigned char c = shown[i];
            // The first byte gives the length of the character: below 0x80 one byte, below 0xE0
            // two, below 0xF0 three, otherwise four.
            const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            // A value from 0x80 to 0xBF can only continue a character. Finding one here, where a
            // character should begin, means the text was cut in the middle of one, so the limit
            // for bytes above ASCII is 0xC0.
            ASSERT_GE(c, c < 0x80 ? 0 : 0xC0) << w << " " << shown;
            // A character cut off at the end is caught without reading too far: the byte at size()
            // is the string's terminating zero, which fails the mask at once, and the ASSERT stops
            // before the next index.
            for (size_t k = 1; k < n; ++k) ASSERT_EQ(static_cast<unsigned char>(shown[i + k]) & 0xC0, 0x80) << w;
            i += n;
        }
        // These three bytes are the ellipsis. It must stand first because the beginning of the
        // path is dropped and its end, the part that tells folders apart, is kept.
        EXPECT_EQ(shown.rfind("\xE2\x80\xA6", 0), 0u) << "starts with the ellipsis at " << w;
    }
}

TEST_F(Display, HdBrowseAsksForTheFolder) {
    const PickRequest r = hd_pack_pick_request();
    // Kind 2 is the request for a folder, used here and for the MSU-1 music; the requests for a
    // single file, shader and BIOS, have kind 0.
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.title, "Select HD pack folder (contains hires.txt)");
    EXPECT_FALSE(r.embedded);
}

}  // namespace

#include "tests/scratch_dir.h"

namespace {

// --- Shader presets ---

// One assets folder for the process: the preset folder is resolved once.
ScratchDir &shader_base() {
    // A local static is created on first use and then shared by all the shader tests, so each of
    // them has to clear out what the one before left in it.
    static ScratchDir dir("launcher-shaders");
    return dir;
}
std::string shader_root() { return shader_base() / "assets/shaders"; }

void touch(const std::string &path) {
    // An output stream does not create missing folders and reports nothing by itself when it
    // cannot open the file, so the parents are made first.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "void main() {}\n";
}

// Runs the shader rows against real folders. Two pieces of process-wide state are changed, the
// assets directory and the working folder, and both have to be put back for the tests that follow.
struct Shaders : Settings {
    ScratchDir outside{"launcher-shader-outside"};
    std::string cwd;
    void SetUp() override {
        Settings::SetUp();
        s_assets_directory = shader_base().path;
        std::error_code ec;
        // The error code form does not throw, so a folder that cannot be removed does not end the
        // test here. Removing the tree deletes a link itself and leaves the file it points to.
        fs::remove_all(shader_root(), ec);
        fs::create_directories(shader_base() / "assets");  // asset() resolves into it
        cwd = fs::current_path().string();
    }
    void TearDown() override {
        // Back to the saved folder before anything else: some tests leave the process in "/" or
        // inside the scratch folder, and later relative paths would depend on it.
        fs::current_path(cwd);
        s_assets_directory.clear();
        g_open_folder_url = nullptr;
        Settings::TearDown();
    }
    void tree() {
        const std::string r = shader_root();
        // Of these nine files four must not be listed: the underscore file, the one in the dot
        // folder, the one in the underscore folder below "crt", and the text file. The other five
        // and the link below give the six presets that the listing test expects.
        for (const char *f : {"crt/crt-geom.glslp", "a.glsl", "a/b.glsl", "_old.glsl", ".cache/x.glsl",
                              "Shader.GLSLP", "notes.txt", "crt/_wip/y.glsl", "crt/scan.glslp"})
            touch(r + "/" + f);
        touch(outside / "far.glsl");
        // The link's target lies outside the shader folder, so the listing has to follow the link
        // to see a file and yet report the link's own path.
        fs::create_symlink(outside / "far.glsl", r + "/linked.glsl");
    }
    std::vector<std::string> labels() {
        refresh_shader_presets();
        std::vector<std::string> out;
        for (const ShaderPresetEntry &e : g_shader_presets) out.push_back(e.label);
        return out;
    }
};

TEST(ShaderLabels, WordsFromThePath) {
    // Each slash, hyphen and underscore becomes one space, and the first letter of each word is
    // raised. Separators are not merged, so "lcd--grid" gives two spaces, and a word that starts
    // with a digit stays as it is.
    struct Row {
        const char *relative, *label;
    } rows[] = {{"crt/crt-geom", "Crt Crt Geom"}, {"a", "A"}, {"a/b", "A B"}, {"x_y-z", "X Y Z"},
                {"3d/ok", "3d Ok"},             {"Shader", "Shader"}, {"lcd--grid", "Lcd  Grid"}};
    for (const Row &r : rows) EXPECT_EQ(shader_preset_label(r.relative), r.label) << r.relative;
}

TEST_F(Shaders, ListingSkipsHiddenAndTakesLinksAndUpperCase) {
    // Has to come before the tree is made: it covers the case of a shader folder that does not
    // exist, which must give an empty list and not an error.
    EXPECT_TRUE(labels().empty()) << "no folder: no presets";
    tree();
    // The comparison includes the order. A directory walk has no fixed order of its own, so the
    // list must have been sorted; index 4 is therefore "Linked", which the check on the path below
    // relies on.
    const std::vector<std::string> want = {"A", "A B", "Crt Crt Geom", "Crt Scan", "Linked", "Shader"};
    ASSERT_EQ(labels(), want);
    for (const ShaderPresetEntry &e : g_shader_presets) EXPECT_EQ(e.path.find('\\'), std::string::npos);
    EXPECT_EQ(g_shader_presets[4].path, shader_root() + "/linked.glsl") << "the link's own place";
}

TEST_F(Shaders, StoredPathMatchedAsItStandsAndThroughTheAssetFolder) {
    tree();
    const std::string scan = shader_root() + "/crt/scan.glslp";
    struct Row {
        const char *what;
        std::string cwd, stored;
        bool match;
    } rows[] = {
        {"full path", "/", scan, true},
        {"as it stands, relative to the working folder", shader_base() / "assets", "shaders/crt/scan.glslp", true},
        {"through the asset folder", "/", "assets/shaders/crt/scan.glslp", true},
        {"through the link", "/", shader_root() + "/../shaders/crt/scan.glslp", true},
        {"another preset", "/", shader_root() + "/a.glsl", false},
        {"a missing file", "/", "assets/shaders/crt/gone.glslp", false},
        {"empty", "/", "", false},
    };
    for (const Row &r : rows) {
        // The working folder is set for each row, because a relative path is first tried against
        // it. From "/" the text "assets/shaders/crt/scan.glslp" leads nowhere, so a match there
        // shows that the asset folder was used.
        fs::current_path(r.cwd);
        EXPECT_EQ(shader_path_matches(scan, r.stored.c_str()), r.match) << r.what;
    }
    EXPECT_FALSE(shader_path_matches(scan, nullptr));
}

TEST_F(Shaders, StoredTextByBase) {
    tree();
    const std::string scan = shader_root() + "/crt/scan.glslp";
    fs::current_path(shader_base() / "assets");
    Model nes;
    // For this profile the stored text always starts at "assets/", even though the working folder
    // is already inside it. The same file is stored as "shaders/..." under "zad", where the
    // working folder is the base.
    EXPECT_EQ(shader_stored_path(nes.get(), scan), "assets/shaders/crt/scan.glslp");
    Model zad({}, "PLAYSTATION");
    zad.profile.profile_id = "zad";
    EXPECT_EQ(shader_stored_path(zad.get(), scan), "shaders/crt/scan.glslp") << "relative to the working folder";
    fs::current_path("/");
    // Relative to "/" a full path is the same text without its leading slash, which is what
    // substr(1) gives.
    EXPECT_EQ(shader_stored_path(zad.get(), scan), scan.substr(1));
    Model snes({}, "SUPER NINTENDO");
    // A profile without a name must be handled as well: it takes the "assets/" form, the same as
    // any other profile that is not the special one.
    snes.profile.profile_id = nullptr;
    snes->console_name = "SUPER NINTENDO";
    EXPECT_EQ(shader_stored_path(snes.get(), scan), "assets/shaders/crt/scan.glslp");
}

TEST_F(Shaders, RowChoosesStoresAndClears) {
    tree();
    Model m([](QarnLauncherCGameConfig &g) { g.shader_presets_offered = 1; });
    auto body = [&] {
        ImGui::BeginChild("panel", ImVec2(600, 0));
        draw_shader_row(m.get(), theme);
        ImGui::EndChild();
    };
    draw(body);
    EXPECT_STREQ(item("##shader_preset")->shown, "None");
    EXPECT_TRUE(item("Clear##shader")->disabled) << "nothing stored";
    click("##shader_preset", body);
    EXPECT_NE(item("##shader_preset/Linked"), nullptr);
    // While nothing is stored, the list offers no "Custom" entry. It appears further down, when
    // the stored path matches none of the presets, and is disabled because there is nothing to
    // choose by it.
    EXPECT_EQ(item("##shader_preset/Custom"), nullptr);
    click("##shader_preset/Crt Scan", body);
    EXPECT_STREQ(m->settings.Shader, "assets/shaders/crt/scan.glslp");
    // Choosing a preset changes a second setting too. Clearing it does not turn that one back, as
    // the last check of this test shows.
    EXPECT_EQ(m->settings.OutputMethod, 2) << "the model's own follow-up";
    draw(body);
    EXPECT_STREQ(item("##shader_preset")->shown, "Crt Scan");
    EXPECT_FALSE(item("Clear##shader")->disabled);
    // A file outside the folder shows "Custom" and the disabled entry.
    std::strcpy(m->settings.Shader, (outside / "far2.glsl").c_str());
    draw(body);
    EXPECT_STREQ(item("##shader_preset")->shown, "Custom");
    click("##shader_preset", body);
    ASSERT_NE(item("##shader_preset/Custom"), nullptr);
    EXPECT_TRUE(item("##shader_preset/Custom")->disabled);
    mouse(-FLT_MAX, -FLT_MAX);
    ImGui::GetIO().MouseDown[0] = false;
    draw(body, 1);
    // The combo is still open from the click above, and an open popup keeps the mouse from
    // reaching the row beneath it. It is closed by hand so that the next click lands on the Clear
    // button and not on the popup.
    ImGui::ClosePopupsOverWindow(nullptr, false);
    draw(body);
    click("Clear##shader", body);
    EXPECT_STREQ(m->settings.Shader, "");
    EXPECT_EQ(m->settings.OutputMethod, 2) << "clearing leaves the output method";
}

std::string *g_opened = nullptr;
// The hook is a plain function pointer and cannot carry a capture, so the place to write to is
// passed through the global above. That has to be set before the hook can fire; TearDown takes the
// hook away again.
void record_open(const char *url) { *g_opened = url; }

TEST_F(Shaders, FolderCreatesAndOpensItBrowseAsksForShaders) {
    Model m([](QarnLauncherCGameConfig &g) { g.shader_presets_offered = 1; });
    std::string opened;
    g_opened = &opened;
    g_open_folder_url = record_open;
    auto body = [&] { draw_shader_row(m.get(), theme); };
    draw(body);
    // Drawing the row must not create the folder; this is checked before the click so that its
    // existence afterwards is the work of the button.
    ASSERT_FALSE(fs::exists(shader_root()));
    click("Folder##shader", body);
    EXPECT_TRUE(fs::is_directory(shader_root()));
    EXPECT_EQ(opened.rfind("file://", 0), 0u) << opened;
    EXPECT_NE(opened.find("/assets/shaders"), std::string::npos) << opened;
    const PickRequest r = shader_pick_request();
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.title, "Select GLSL shader");
    // The expected vector stands in parentheses because the preprocessor would otherwise split the
    // macro's arguments at the comma inside the braces.
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.glsl", "*.glslp"}));
    EXPECT_EQ(r.filter_label, "GLSL shader (.glsl .glslp)");
    EXPECT_TRUE(r.start_path.empty());
    g_opened = nullptr;
}

TEST_F(Shaders, NoRowWithoutTheOffer) {
    Model m;
    draw([&] { draw_shader_row(m.get(), theme); });
    EXPECT_EQ(log.count, 0);
    EXPECT_FALSE(saw("Shader"));
}

// The settings view's frame time with 500 presets against none (the
// folder is walked on every drawn frame); the ratio is printed.
TEST_F(Shaders, FrameTimeWith500Presets) {
    Model m([](QarnLauncherCGameConfig &g) {
        g.shader_presets_offered = g.rewind_offered = g.vsync_offered = g.sharp_fractional_offered = 1;
    });
    ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
    auto time_frames = [&] {
        auto body = [&] { draw_settings(m.get(), theme); };
        // Five frames go first so that sizes and caches have settled before the clock starts. The
        // 100 timed frames call `frame` directly, which leaves `seen` growing in both measurements
        // alike.
        draw(body, 5);
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) frame(body);
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / 100;
    };
    fs::create_directories(shader_root());
    const double none = time_frames();
    // Dividing by 50 spreads the files over ten folders of 50: number 0 is set0/p0 and number 499
    // is set9/p499. The count is checked afterwards, so a walk that missed some would not pass for
    // a fast one. The ratio is printed but has no limit set on it.
    for (int i = 0; i < 500; ++i) touch(shader_root() + "/set" + std::to_string(i / 50) + "/p" + std::to_string(i) + ".glslp");
    const double many = time_frames();
    EXPECT_EQ(g_shader_presets.size(), 500u);
    std::printf("settings frame: %.1f us without presets, %.1f us with 500 (ratio %.2f)\n", none, many, many / none);
}

}  // namespace

namespace {

// --- Audio panel ---

// A mod provider of the tests' own: features with options, a value store
// and a switch that refuses every change.
struct FakeMods {
    // Joins a feature record, which is what the provider hands out, with its options, which are
    // asked for one at a time. The record has an option count of its own that `finish` brings into
    // line.
    struct Feature {
        QarnLauncherCModFeature f;
        std::vector<QarnLauncherCModOption> options;
    };
    std::vector<Feature> features;
    bool refuse = false;
    std::vector<std::string> sets;
    QarnLauncherCModProvider table{};
    // The table holds plain function pointers, so each callback gets its object back from the user
    // pointer. That pointer is set to `this` in the constructor, so a FakeMods must stay where it
    // was built and outlive the model that uses its table.
    static FakeMods &of(void *u) { return *static_cast<FakeMods *>(u); }
    FakeMods() {
        table.user = this;
        table.feature_count = [](void *u) { return static_cast<int>(of(u).features.size()); };
        table.feature_get = [](void *u, int i, QarnLauncherCModFeature *out) {
            // An index outside the list gives 0 and leaves the output untouched; 1 means that it
            // was filled. The option lookup below answers in the same way.
            if (i < 0 || i >= static_cast<int>(of(u).features.size())) return 0;
            *out = of(u).features[i].f;
            return 1;
        };
        table.feature_option_get = [](void *u, const char *package, const char *feature, int i,
                                      QarnLauncherCModOption *out) {
            for (Feature &f : of(u).features)
                if (!std::strcmp(f.f.package_id, package) && !std::strcmp(f.f.id, feature) && i >= 0 &&
                    i < static_cast<int>(f.options.size())) {
                    *out = f.options[i];
                    return 1;
                }
            return 0;
        };
        table.feature_set_option = [](void *u, const char *package, const char *feature, const char *option,
                                      const char *value) {
            FakeMods &me = of(u);
            // The attempt is noted before the refusal is considered, so `sets` lists what was
            // sent, whether or not it was accepted. With `refuse` set the stored value stays as it
            // was, and the row should show it again.
            me.sets.push_back(std::string(package) + "/" + feature + "/" + option + "=" + value);
            if (me.refuse) return 0;
            for (Feature &f : me.features)
                for (QarnLauncherCModOption &o : f.options)
                    if (!std::strcmp(f.f.id, feature) && !std::strcmp(o.id, option))
                        std::snprintf(o.value, sizeof o.value, "%s", value);
            return 1;
        };
        table.error = [](void *) -> const char * { return "buffer value refused"; };
    }
    // The reference points into the vector, and a further `add` can move its elements. The tests
    // therefore finish with one feature before adding another, or add just one.
    Feature &add(const char *package, const char *feature, bool enabled) {
        Feature f{};
        std::snprintf(f.f.package_id, sizeof f.f.package_id, "%s", package);
        std::snprintf(f.f.id, sizeof f.f.id, "%s", feature);
        f.f.enabled = enabled;
        features.push_back(f);
        return features.back();
    }
    // The defaults are the range and step that the audio row insists on, 20 to 180 in steps of 5;
    // other values are passed to show that the slider then stays away. The value travels as text,
    // though the option is an integer.
    static QarnLauncherCModOption target(const char *value, int64_t min = 20, int64_t max = 180, int64_t step = 5) {
        QarnLauncherCModOption o{};
        std::snprintf(o.id, sizeof o.id, "target_ms");
        std::snprintf(o.value, sizeof o.value, "%s", value);
        o.kind = QARN_MOD_OPTION_INTEGER;
        o.min = min, o.max = max, o.step = step;
        return o;
    }
    void finish() {
        // Has to be called after the last option has been pushed: the count in each record is a
        // copy made here and does not follow the vector.
        for (Feature &f : features) f.f.option_count = static_cast<int32_t>(f.options.size());
    }
};

struct Audio : Settings {
    std::function<void()> body(Model &m) {
        return [this, &m] {
            ImGui::BeginChild("panel", ImVec2(560, 0));
            draw_audio_controls(m.get(), theme);
            ImGui::EndChild();
        };
    }
};

TEST_F(Audio, BufferSliderAsATable) {
    struct Row {
        int32_t v;
        const char *text;
        int drag_to;  // a position to move to
        int32_t after;
    } rows[] = {{10, "10 ms - Experimental", 1, 25},           {20, "20 ms - Experimental / Unstable", 2, 30},
                {23, "23 ms - Experimental", 1, 25},           {69, "69 ms - Experimental", 0, 20},
                {70, "70 ms - Recommended", 32, 180},          {71, "71 ms - More reserve", 11, 75},
                {180, "180 ms - More reserve", 31, 175},       {200, "200 ms - More reserve", 31, 175}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.v);
        int32_t v = r.v;
        bool changed = false;
        auto b = [&] {
            // The slider reports a change in the frame it happens and not in the next, so the
            // results of the frames are joined with |= and `changed` is cleared by hand between
            // the steps.
            ImGui::SetNextItemWidth(330);  // 10 px per position
            changed |= draw_audio_buffer_slider("##buffer", &v);
        };
        draw(b);
        const SettingsItem *s = item("##buffer");
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->shown, r.text);
        EXPECT_FALSE(changed);
        // Drawing must not round the value: 23 lies between two steps and 200 above the range, and
        // both are still there after two frames. Only a move of the slider brings them onto a
        // step.
        EXPECT_EQ(v, r.v);
        // A press at the target position's place on the track.
        const float grab = ImGui::GetStyle().GrabMinSize;
        const float track = (s->x1 - s->x0) - 2 * 2 - grab;  // 2: the frame's grab padding
        // The centre of the grab travels from 2 + grab / 2 after the left edge to the same
        // distance before the right one, over 32 equal steps. Position 0 is the left end, and
        // position 32 adds the whole track.
        const float x = s->x0 + 2 + grab / 2 + track * r.drag_to / 32.0f;
        const float y = (s->y0 + s->y1) / 2;
        mouse(x, y);
        draw(b, 1);
        mouse(x, y, true);
        draw(b, 1);
        mouse(x, y, false);
        draw(b, 1);
        EXPECT_TRUE(changed);
        // The stored value is 20 + 5 * position: 11 gives 75, 31 gives 175. It depends on the
        // position alone, so starting from 180 or from 200 leads to the same result.
        EXPECT_EQ(v, r.after);
        mouse(-FLT_MAX, -FLT_MAX);
        // Reset stores 70 and counts as a change.
        changed = false;
        draw(b);
        click("Reset to Defaults", b);
        EXPECT_TRUE(changed);
        EXPECT_EQ(v, 70);
        mouse(-FLT_MAX, -FLT_MAX);
    }
}

TEST_F(Audio, BufferRowForItsPackageOnly) {
    struct Case {
        const char *what, *package, *feature;
        int64_t min, max, step;
        bool drawn;
    } cases[] = {
        {"the low-latency option", "zad.audio.low-latency", "low-latency-audio", 20, 180, 5, true},
        {"another package", "other.audio", "low-latency-audio", 20, 180, 5, false},
        {"another feature", "zad.audio.low-latency", "latency", 20, 180, 5, false},
        {"another range", "zad.audio.low-latency", "low-latency-audio", 10, 180, 5, false},
        {"another step", "zad.audio.low-latency", "low-latency-audio", 20, 180, 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeMods mods;
        // The option is pushed through the reference in the same statement, while it is certainly
        // valid. Each run differs from the first in one property, so a row that vanishes does so
        // for that property.
        mods.add(c.package, c.feature, true).options.push_back(FakeMods::target("90", c.min, c.max, c.step));
        mods.finish();
        Model m([&](QarnLauncherCGameConfig &g) { g.mod_provider = &mods.table; });
        draw(body(m));
        EXPECT_EQ(item("##buffer") != nullptr, c.drawn);
        // The note asks for less than the slider does: package and feature must be right, but the
        // range and step may differ. In the last two cases the note is therefore drawn and the
        // slider is not.
        EXPECT_EQ(saw("Applies at next game start."), std::string(c.package) == "zad.audio.low-latency" &&
                                                          std::string(c.feature) == "low-latency-audio");
    }
    // A provider without the set-option slot: no row.
    FakeMods partial;
    partial.add("zad.audio.low-latency", "low-latency-audio", true).options.push_back(FakeMods::target("90"));
    partial.finish();
    // Without a way to store the value, the row would be a control that does nothing; the slider
    // and its note are both left out.
    partial.table.feature_set_option = nullptr;
    Model m([&](QarnLauncherCGameConfig &g) { g.mod_provider = &partial.table; });
    draw(body(m));
    EXPECT_EQ(item("##buffer"), nullptr);
    EXPECT_FALSE(saw("Applies at next game start."));
}

TEST_F(Audio, BufferRowSendsRefusesAndIsInertWhileOff) {
    FakeMods mods;
    FakeMods::Feature &f = mods.add("zad.audio.low-latency", "low-latency-audio", true);
    f.options.push_back(FakeMods::target("90"));
    mods.finish();
    Model m([&](QarnLauncherCGameConfig &g) { g.mod_provider = &mods.table; });
    auto b = body(m);
    draw(b);
    EXPECT_STREQ(item("##buffer")->shown, "90 ms - More reserve");
    click("Reset to Defaults", b);
    ASSERT_EQ(mods.sets.size(), 1u);
    // The button sends the value as text to the provider and does not keep it. The 70 shown in the
    // next check has gone through the fake's store and was read back from there.
    EXPECT_EQ(mods.sets[0], "zad.audio.low-latency/low-latency-audio/target_ms=70");
    draw(b);
    EXPECT_STREQ(item("##buffer")->shown, "70 ms - Recommended");
    // A refusal leaves the provider's error in the mods status.
    mods.refuse = true;
    // The option is put back to 90 so that a reset would be visible. After the refusal the text
    // still says 90, which shows that the row follows the provider and not the last thing the user
    // asked for.
    mods.features[0].options[0] = FakeMods::target("90");
    draw(b);
    click("Reset to Defaults", b);
    EXPECT_STREQ(m->mods_error, "buffer value refused");
    draw(b);
    EXPECT_STREQ(item("##buffer")->shown, "90 ms - More reserve") << "the provider's value again";
    // The feature off: nothing reacts, both tooltips still show.
    mods.refuse = false;
    mods.sets.clear();
    mods.features[0].f.enabled = 0;
    draw(b);
    EXPECT_TRUE(item("##buffer")->disabled);
    EXPECT_TRUE(item("Reset to Defaults")->disabled);
    click("Reset to Defaults", b);
    click("##buffer", b);
    // Both controls were clicked while the feature was off, and the list of attempts is empty: the
    // row itself holds the click back, and the provider is not even asked.
    EXPECT_TRUE(mods.sets.empty());
    const SettingsItem *s = item("##buffer");
    mouse((s->x0 + s->x1) / 2, (s->y0 + s->y1) / 2);
    draw(b, 1);
    EXPECT_TRUE(saw("Applies at next game start."));
    // ImGui names its first tooltip window this way and keeps the window after it has gone, so
    // finding it proves nothing by itself. Active is true only if it was drawn in the last frame.
    ImGuiWindow *tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active);
    const SettingsItem *r = item("Reset to Defaults");
    mouse((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2);
    draw(b, 1);
    tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active);
}

TEST_F(Audio, VolumeStepsAndClamps) {
    Model m;
    auto b = body(m);
    // Steps of 5, held within 0 and 100: 98 + 5 = 103 becomes 100, and 3 - 5 becomes 0. A value
    // off the grid is not first rounded to a multiple of 5.
    struct Row {
        int32_t start;
        const char *button;
        int32_t after;
    } rows[] = {{50, "vol/+", 55}, {50, "vol/-", 45}, {100, "vol/+", 100}, {98, "vol/+", 100}, {0, "vol/-", 0},
                {3, "vol/-", 0}};
    for (const Row &r : rows) {
        m->settings.Volume = r.start;
        draw(b);
        click(r.button, b);
        EXPECT_EQ(m->settings.Volume, r.after) << r.start << " " << r.button;
        draw(b);
        EXPECT_EQ(std::string(item("vol/value")->shown), std::to_string(r.after) + "%");
    }
    const SettingsItem *minus = item("vol/-"), *plus = item("vol/+");
    // Measured from the left edge of the minus button to the right edge of the plus button. The
    // panel starts at 0 and is 560 wide, so a right edge of 560 means the group is flush with the
    // panel.
    EXPECT_FLOAT_EQ(plus->x1 - minus->x0, 150) << "the control is 150 wide";
    EXPECT_FLOAT_EQ(plus->x1, 560) << "at the right edge";
}

TEST_F(Audio, SampleRateHiddenOnNesDevicesListed) {
    // The empty name in the middle must be skipped without ending the list, so the entry after it
    // is checked and chosen too.
    static const char *const kDevices[] = {"Speakers", "", "Headphones"};
    Model m([](QarnLauncherCGameConfig &g) {
        g.audio_devices = kDevices;
        g.audio_device_count = 3;
        g.audio_device_offered = 1;
    });
    m->settings.audio_freq = 48000;
    auto b = body(m);
    draw(b);
    EXPECT_EQ(item("Sample rate"), nullptr) << "the NES profile has a fixed rate";
    EXPECT_STREQ(item("##audiodev")->shown, "(system default)");
    click("##audiodev", b);
    EXPECT_NE(item("##audiodev/(system default)"), nullptr);
    EXPECT_NE(item("##audiodev/Speakers"), nullptr);
    EXPECT_NE(item("##audiodev/Headphones"), nullptr);
    EXPECT_EQ(item("##audiodev/"), nullptr) << "an empty name is skipped";
    click("##audiodev/Headphones", b);
    EXPECT_STREQ(m->settings.audio_device, "Headphones");
    draw(b);
    EXPECT_STREQ(item("##audiodev")->shown, "Headphones");
    // A profile without a fixed rate shows the row, which cycles.
    m.profile.fixed_sample_rate = 0;
    draw(b);
    ASSERT_NE(item("Sample rate"), nullptr);
    click("Sample rate", b);
    // One click from 48000 leads to 32040, so this is the place where the cycle starts again at
    // the low end.
    EXPECT_EQ(m->settings.audio_freq, 32040);
    EXPECT_TRUE(audio_tall(m.get())) << "devices make the panel tall";
}

}  // namespace

namespace {

// --- System panel ---

struct System : Settings {
    std::function<void()> body(Model &m) {
        return [this, &m] {
            ImGui::BeginChild("panel", ImVec2(560, 0));
            panel_system_draw(m.get(), theme);
            ImGui::EndChild();
        };
    }
    // Vertices of a colour in the system panel's own draw list.
    size_t ink(const VizColor &c) {
        // Text colour is not in the item log, so it is read from the vertices of the panel's draw
        // list: more than zero of a colour means something was drawn in it. With no such window
        // the answer is 0, the same as for a missing colour.
        ImGuiWindow *w = child("system");
        return w ? vertices_of(w->DrawList, packed(c)).size() : 0;
    }
};

// A host table with its own buffers. The rows point at the arrays of this same object and
// user_data at the object, so it must not be copied or moved while the table is in use.
struct Host {
    static const char *rom_for(void *u, int i) {
        Host &h = *static_cast<Host *>(u);
        // The index is noted so that a test can tell whether the host was asked and for which row.
        // The answer is null unless a test sets `rom`.
        h.asked.push_back(i);
        return h.rom;
    }
    std::vector<int> asked;
    const char *rom = nullptr;
    // The sizes stand on both sides of the limits: 1 has room for the terminator alone, 2 for one
    // character, 65536 is the largest accepted and 70000 lies beyond it.
    char small[2] = "", big[65536] = "", tiny[1] = "", over[70000] = "", folder[8] = "abc";
    LauncherHostSystemEntry rows[6] = {
        {"Tiny", nullptr, tiny, 1, 0},    {"Two", "Two bytes", small, 2, 0},   {"Big", nullptr, big, 65536, 0},
        {"Over", nullptr, over, 70000, 0}, {nullptr, nullptr, small, 2, 0},      {"Folder", nullptr, folder, 8, 0}};
    LauncherHostControls controls{};
    Host() {
        controls.user_data = this;
        controls.system_title = "Host system";
        controls.system_entries = rows;
        controls.system_entry_count = 6;
        controls.system_rom_for_entry = rom_for;
    }
};

TEST_F(System, HostRowsByCapacity) {
    Host h;
    s_host_controls = &h.controls;
    Model m;
    EXPECT_EQ(avail_system(m.get()), 1);
    draw(body(m));
    // Rows 0 and 3 fail on their capacity and row 4 on its missing label, although its buffer is
    // the one that row 1 uses with success. A missing buffer is tried separately below.
    const bool drawn[6] = {false, true, true, false, false, true};
    for (int i = 0; i < 6; ++i) {
        const std::string id = "host_entry_" + std::to_string(i);
        EXPECT_EQ(item(id.c_str()) != nullptr, drawn[i]) << i;
    }
    LauncherHostSystemEntry no_buffer{"Label", nullptr, nullptr, 16, 0};
    EXPECT_FALSE(host_entry_usable(no_buffer));
    EXPECT_FALSE(saw("SYSTEM")) << "the host form has no eyebrow";
}

TEST_F(System, HostFolderMustBeShorterThanTheCapacity) {
    Host h;
    Model m;
    // Eight characters need nine bytes with the terminator, and the buffer has eight. The folder
    // is refused as a whole instead of being cut, so the old text stays and the host is not asked.
    // Seven characters fill the buffer exactly.
    EXPECT_FALSE(host_folder_chosen(m.get(), &h.controls, 5, "12345678")) << "as long as the capacity";
    EXPECT_STREQ(h.folder, "abc");
    EXPECT_TRUE(h.asked.empty());
    EXPECT_TRUE(host_folder_chosen(m.get(), &h.controls, 5, "1234567"));
    EXPECT_STREQ(h.folder, "1234567");
    EXPECT_EQ(h.asked, std::vector<int>{5}) << "the host is asked for the ROM";
    // A choice for a row that is not drawn, for an index one past the last, and a null for no
    // choice at all must each be turned down.
    EXPECT_FALSE(host_folder_chosen(m.get(), &h.controls, 0, "x")) << "an unusable row";
    EXPECT_FALSE(host_folder_chosen(m.get(), &h.controls, 6, "x"));
    EXPECT_FALSE(host_folder_chosen(m.get(), &h.controls, 5, nullptr));
}

TEST_F(System, NamedRowColours) {
    struct Case {
        uint8_t ready, warning;
        bool warn;
        const char *status;
    } cases[] = {{1, 0, false, "SCPH-1001 OK"}, {0, 0, true, "SCPH-1001 required"}, {1, 1, true, "SCPH-1001 OK"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        Model m;
        m->bios_name = "SCPH-1001";
        m->bios_required = 1;
        m->bios_ready = c.ready;
        m->bios_warning = c.warning;
        // With an empty status text the row builds its own from the BIOS name and whether it is
        // ready. The second half of this test fills the text in and expects it word for word.
        m->bios_status_text[0] = '\0';
        m.profile.profile_id = "zad";  // a named BIOS wins over the PS1 extras
        draw(body(m));
        EXPECT_STREQ(item("bios_status")->shown, c.status);
        EXPECT_EQ(ink(theme.warn) > 0, c.warn);
        EXPECT_EQ(ink(theme.good) > 0, !c.warn);
        EXPECT_NE(item("Select BIOS..."), nullptr);
        EXPECT_EQ(item("Use OpenBIOS"), nullptr);
        EXPECT_EQ(item("Clear##bios"), nullptr) << "no path";
        EXPECT_STREQ(item("bios_value")->shown, c.ready ? "Found automatically" : "Not selected");
    }
    Model m;
    m->bios_name = "SCPH-1001";
    std::strcpy(m->settings.bios_path, "/bios/scph1001.bin");
    std::strcpy(m->bios_status_text, "BIOS file not found.");
    draw(body(m));
    EXPECT_STREQ(item("bios_status")->shown, "BIOS file not found.");
    EXPECT_STREQ(item("bios_value")->shown, "/bios/scph1001.bin");
    EXPECT_NE(item("Clear##bios"), nullptr);
}

TEST_F(System, GenericRowsByConsole) {
    // The Clear button needs a stored path and no built-in BIOS. Where a built-in one is offered,
    // "Use OpenBIOS" takes its place, since giving up the path means going back to that one.
    struct Case {
        const char *profile;
        const char *path;
        uint8_t builtin;
        bool fmv;
        const char *shown;
        bool clear, openbios, optimize;
    } cases[] = {
        {"gba", "", 0, false, "Retail GBA BIOS required", false, false, false},
        {"gba", "/b/gba_bios.bin", 0, false, "/b/gba_bios.bin", true, false, false},
        {"zad", "", 1, true, "OpenBIOS", false, true, true},
        {"zad", "/b/scph.bin", 1, false, "/b/scph.bin", false, true, false},
        {"zad", "", 0, false, "(none selected)", false, false, false},
        {"snes", "", 0, false, "(none selected)", false, false, false},
        {"snes", "/b/x.bin", 0, false, "/b/x.bin", true, false, false},
    };
    static QarnLauncherCGameConfig fmv_game{};
    // Having the function is what makes the button appear; what it returns does not matter here,
    // as the button stays disabled while no disc is chosen.
    fmv_game.fmv_optimize = [](const char *, char *, int, char *, int, QarnLauncherCProgressFn, void *) { return 0; };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.path);
        Model m;
        m.profile.profile_id = c.profile;
        std::strcpy(m->settings.bios_path, c.path);
        m->bios_builtin_offered = c.builtin;
        // The whole description is replaced after init, not just the one field. The rows read it
        // through the model's pointer while drawing, and what init took from the first description
        // stays in the model.
        if (c.fmv) m->game = &fmv_game;
        draw(body(m));
        EXPECT_TRUE(saw("SYSTEM"));
        EXPECT_STREQ(item("bios_value")->shown, c.shown);
        EXPECT_NE(item("Browse##bios"), nullptr);
        EXPECT_EQ(item("Clear##bios") != nullptr, c.clear);
        EXPECT_EQ(item("Use OpenBIOS") != nullptr, c.openbios);
        if (c.openbios) {
            // With no path stored the built-in BIOS is already in use, so the button has nothing
            // to change and is disabled; with a path it is enabled.
            EXPECT_EQ(item("Use OpenBIOS")->disabled, !*c.path);
        }
        EXPECT_EQ(item("Optimize FMV Playback") != nullptr, c.optimize);
        if (c.optimize) {
            EXPECT_TRUE(item("Optimize FMV Playback")->disabled) << "no disc chosen";
        }
    }
}

TEST_F(System, BiosPickRequestDefaults) {
    Model m;
    PickRequest r = bios_pick_request(m.get(), "", false);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.title, "Select BIOS file");
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
    EXPECT_EQ(r.filter_label, "BIOS image (.bin .rom)");
    EXPECT_TRUE(r.start_path.empty());
    EXPECT_FALSE(r.embedded);
    // A null title is treated like an empty one: both fall back to the same default text.
    EXPECT_EQ(bios_pick_request(m.get(), nullptr, true).title, "Select BIOS file");
    EXPECT_TRUE(bios_pick_request(m.get(), nullptr, true).embedded);
    static const char *const kPatterns[] = {"*.bios", nullptr, "*.img"};
    static QarnLauncherCGameConfig labelled{};
    labelled.bios_picker_label = "Console BIOS";
    m->bios_patterns = kPatterns;
    m->bios_pattern_count = 3;
    std::strcpy(m->settings.bios_path, "/b/now.bin");
    r = bios_pick_request(m.get(), "Select SCPH-1001", false);
    EXPECT_EQ(r.title, "Select SCPH-1001");
    // The count covers three entries, but the null one is dropped, so the dialog receives two
    // patterns. They replace the defaults and are not added to them.
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.bios", "*.img"}));
    EXPECT_EQ(r.filter_label, "BIOS image") << "the game's patterns without a label";
    EXPECT_EQ(r.start_path, "/b/now.bin");
    m->game = &labelled;
    EXPECT_EQ(bios_pick_request(m.get(), nullptr, false).filter_label, "Console BIOS");
    // A cancel changes nothing; a path goes to the model's BIOS request.
    ScratchDir dir("launcher-bios");
    std::ofstream(dir / "junk.bin") << "not a bios";
    r = bios_pick_request(m.get(), nullptr, false);
    // The dialog's callback gets null when the user cancels, and the stored path must come through
    // unchanged.
    r.callback(nullptr);
    EXPECT_STREQ(m->settings.bios_path, "/b/now.bin");
    // Emptied so that an error text found after the pick can only come from the pick.
    m->error_text[0] = '\0';
    r.callback((dir / "junk.bin").c_str());
    // The model may answer in more than one way: a new path, an error, or a pending choice. Joined
    // together, the three texts equal the old path only if it was kept and the other two are
    // empty, which would mean that nothing reacted to the pick.
    EXPECT_NE(std::string(m->settings.bios_path) + m->error_text + m->bios_switch_choice, "/b/now.bin")
        << "the model verified the pick";
}

// --- Input and solar panels ---

TEST_F(Settings, InputRowsAndTheirSpacers) {
    Model nes;
    EXPECT_EQ(avail_input(nes.get()), 0) << "neither multitap nor stylus";
    EXPECT_EQ(avail_solar(nes.get()), 0);
    draw([&] { draw_input_controls(nes.get(), theme); });
    EXPECT_TRUE(saw("INPUT")) << "the eyebrow stays for the ZAD card";
    EXPECT_EQ(log.count, 0);
    Model stylus([](QarnLauncherCGameConfig &g) { g.stylus_offered = 1; });
    EXPECT_EQ(avail_input(stylus.get()), 1);
    draw([&] { draw_input_controls(stylus.get(), theme); });
    // The place of the row when it stands alone serves as the measure for the first row of the
    // full panel further down.
    const float alone = item("Virtual Stylus")->y0;
    Model all([](QarnLauncherCGameConfig &g) { g.stylus_offered = 1, g.players = 4; }, "PLAYSTATION");
    all.profile.profile_id = "zad";
    all->player_count = 4;
    ASSERT_TRUE(launcher_model_multitap_available(all.get()));
    auto b = [&] { draw_input_controls(all.get(), theme); };
    draw(b);
    const SettingsItem *tap = item("Multitap"), *analog = item("Multitap analog (hack)"), *pen = item("Virtual Stylus");
    ASSERT_TRUE(tap && analog && pen);
    EXPECT_FLOAT_EQ(tap->y0, alone) << "the first row has no spacer";
    // The spacer is an item of its own, so ImGui puts its normal item spacing both before and
    // after it; that is why the spacing counts twice on top of the spacer's height.
    EXPECT_NEAR(analog->y0 - tap->y1, theme.space_sm + 2 * ImGui::GetStyle().ItemSpacing.y, 0.5);
    EXPECT_NEAR(pen->y0 - analog->y1, theme.space_sm + 2 * ImGui::GetStyle().ItemSpacing.y, 0.5);
    click("Multitap", b);
    EXPECT_TRUE(launcher_model_multitap_enabled(all.get()));
    click("Virtual Stylus", b);
    // The click turns the stylus off, so it was on before without any test having set it.
    EXPECT_FALSE(launcher_model_virtual_stylus_enabled(all.get()));
}

struct Solar : Settings {
    std::function<void()> body(Model &m) {
        return [this, &m] {
            ImGui::BeginChild("panel", ImVec2(560, 0));
            panel_solar_draw(m.get(), theme);
            ImGui::EndChild();
        };
    }
    void type(const char *text, const std::function<void()> &b) {
        // The characters are queued and reach whichever text field is active in the next frame, so
        // a field has to be clicked first.
        ImGui::GetIO().AddInputCharactersUTF8(text);
        draw(b, 1);
    }
    void enter(const std::function<void()> &b) {
        ImGuiIO &io = ImGui::GetIO();
        // ImGui finds a named key through KeyMap, an index into KeysDown, so the test fills in the
        // slot before using it. The key is down for one frame and up for the next, as a press is
        // taken from the change between them.
        io.KeyMap[ImGuiKey_Enter] = 13;
        io.KeysDown[13] = true;
        draw(b, 1);
        io.KeysDown[13] = false;
        draw(b, 1);
    }
};

TEST_F(Solar, FixedAndLiveRows) {
    Model m([](QarnLauncherCGameConfig &g) { g.solar_offered = 1; });
    EXPECT_EQ(avail_solar(m.get()), 1);
    auto b = body(m);
    draw(b);
    EXPECT_TRUE(saw("SOLAR SENSOR"));
    EXPECT_STREQ(item("##solarfullsun")->shown, "900") << "never set";
    EXPECT_STREQ(item("##solarcc")->shown, "us");
    EXPECT_STREQ(m->settings.solar_country, "") << "showing the placeholder changes nothing";
    EXPECT_STREQ(item("##solarzip")->shown, "(not set \xE2\x80\x94 sensor stays dark)");
    EXPECT_EQ(item("##solarlevel"), nullptr);
    // The slider's left end stores the model's lowest value.
    const SettingsItem *s = item("##solarfullsun");
    // One pixel inside the left edge lies before the centre of the grab at its lowest place, so
    // the slider goes to its minimum, 300, and not to a value near it.
    mouse(s->x0 + 1, (s->y0 + s->y1) / 2);
    draw(b, 1);
    mouse(s->x0 + 1, (s->y0 + s->y1) / 2, true);
    draw(b, 1);
    mouse(s->x0 + 1, (s->y0 + s->y1) / 2, false);
    draw(b, 1);
    EXPECT_EQ(m->settings.solar_full_sun, 300);
    mouse(-FLT_MAX, -FLT_MAX);
    click("Fixed", b);
    EXPECT_EQ(m->settings.solar_source, 1);
    // The two sources show different rows: the level belongs to the fixed one and the postal code
    // to the live one. Switching replaces one by the other.
    EXPECT_NE(item("##solarlevel"), nullptr);
    EXPECT_EQ(item("##solarzip"), nullptr);
    click("Live", b);
    EXPECT_EQ(m->settings.solar_source, 0);
}

TEST_F(Solar, PostalCodeEnterSavesTrimmedCancelKeeps) {
    Model m([](QarnLauncherCGameConfig &g) { g.solar_offered = 1; });
    std::strcpy(m->settings.solar_zip, "10115");
    auto b = body(m);
    draw(b);
    click("Edit", b);
    EXPECT_EQ(item("Edit"), nullptr);
    // The Edit button only opens the field for editing. Typing needs it to be active as well,
    // hence the second click, on the field itself.
    click("##solarzip", b);
    ImGui::GetIO().KeyMap[ImGuiKey_End] = 14;
    ImGuiIO &io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Backspace] = 15;
    // Five presses for the five digits of "10115". Backspace deletes before the caret, so this
    // empties the field only with the caret at the end of the text; each press needs a frame up
    // after it to count as a new one.
    for (int i = 0; i < 5; ++i) {
        io.KeysDown[15] = true;
        draw(b, 1);
        io.KeysDown[15] = false;
        draw(b, 1);
    }
    type("  80331 ", b);
    enter(b);
    EXPECT_STREQ(m->settings.solar_zip, "80331") << "trimmed by the model";
    EXPECT_NE(item("Edit"), nullptr) << "editing ended";
    // Cancel keeps the stored value.
    click("Edit", b);
    click("##solarzip", b);
    // The typed text exists in the edit field until it is saved, so leaving with Cancel must drop
    // it and keep the "80331" stored above.
    type("99", b);
    click("Cancel", b);
    EXPECT_STREQ(m->settings.solar_zip, "80331");
    EXPECT_NE(item("Edit"), nullptr);
    // Country: Save stores it.
    click("Edit##cc", b);
    click("##solarcc", b);
    type("de", b);
    // The country is stored through its button and the postal code above through Enter, so each of
    // the two ways of saving is covered once.
    click("Save##cc", b);
    EXPECT_STREQ(m->settings.solar_country, "de");
}

}  // namespace

namespace {

// High-quality SPU and the MSU-1 help mark show only when the description
// offers them; the SPU switch goes through the model, the mark shows the
// game's own text.
TEST_F(Audio, SpuSwitchAndMsu1HelpMark) {
    static const QarnLauncherCScreenOffers kSpu = {0, 0, 1, 0, 0, 0, nullptr, nullptr, 0, 0, 0, nullptr};
    static const QarnLauncherCGamePanel kHelp = {nullptr, "Put the .pcm tracks beside the ROM.", nullptr, nullptr,
                                                 nullptr, 0, 0};
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered);
        Model m([&](QarnLauncherCGameConfig &g) {
            // MSU-1 is offered in both runs, so its checkbox is there each time. The help mark and
            // the taller panel must therefore come from the other two pointers, not from this
            // offer.
            g.msu1_offered = 1;
            if (offered) {
                g.screen_offers = &kSpu;
                g.game_panel = &kHelp;
            }
        });
        auto b = body(m);
        draw(b);
        EXPECT_EQ(item("##spuhq") != nullptr, offered);
        EXPECT_EQ(item("msu1_help") != nullptr, offered);
        EXPECT_EQ(audio_tall(m.get()), offered);
        if (!offered) continue;
        click("##spuhq", b);
        EXPECT_EQ(m->settings.spu_hq, 1);
        const SettingsItem *mark = item("msu1_help");
        const SettingsItem *box = item("Enable MSU-1 music");
        // The mark follows on the same line, 6 after the right edge of the checkbox; the half
        // pixel allows for rounding.
        EXPECT_GE(mark->x0, box->x1 + 6 - 0.5f) << "after the checkbox";
        mouse((mark->x0 + mark->x1) / 2, (mark->y0 + mark->y1) / 2);
        draw(b, 2);
        ImGuiWindow *tip = nullptr;
        // The tooltip is looked for by its flag and not by its name, so the number ImGui gives it
        // does not matter. Active again limits the search to windows drawn in the last frame.
        for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip)) tip = w;
        ASSERT_NE(tip, nullptr) << "hovering the mark opens its tooltip";
        // The help text is wrapped at 360, so the window may be that wide plus its padding on both
        // sides, with 1 for rounding.
        EXPECT_LE(tip->Size.x, 360 + 2 * ImGui::GetStyle().WindowPadding.x + 1);
        mouse(-FLT_MAX, -FLT_MAX);
    }
}

TEST_F(Audio, HostSoundMsu1AndLanguageRows) {
    static const char *const kLanguages[] = {"English", "Deutsch"};
    Model m([](QarnLauncherCGameConfig &g) {
        g.msu1_offered = 1;
        g.languages = kLanguages;
        g.language_count = 2;
    });
    auto b = body(m);
    draw(b);
    // The sound switch belongs to the host: with no table set the row is absent, and the same
    // model shows it as soon as a table with the offer is in place.
    EXPECT_EQ(item("##host_sound_enabled"), nullptr) << "no host table";
    LauncherHostControls host{};
    host.sound_toggle_offered = 1;
    s_host_controls = &host;
    m->settings.EnableAudio = 1;
    draw(b);
    click("##host_sound_enabled", b);
    EXPECT_EQ(m->settings.EnableAudio, 0);
    click("Enable MSU-1 music", b);
    EXPECT_EQ(m->settings.msu1_enabled, 1);
    EXPECT_NE(item("Browse##msu1"), nullptr);
    EXPECT_TRUE(saw("LOCALIZATION"));
    EXPECT_STREQ(item("Language")->shown, "English");
    click("Language", b);
    // One click moves on to the next of the two languages, and the row shows the new one in the
    // frame that `click` draws last.
    EXPECT_STREQ(item("Language")->shown, "Deutsch");
    const PickRequest r = msu1_pick_request();
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.title, "Select MSU-1 music folder");
}

}  // namespace
