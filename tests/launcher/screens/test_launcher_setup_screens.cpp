// The setup progress modal and the first-run wizard without a window: the
// bar at a real job's reported fraction and the pulse of a job that reports
// none, the status colours, the fixed status block, the two-line
// shortening; the console kinds, the toolchain page's gate, the media
// headings, the finish tooltip's precedence, the track-image warning, "Find
// other discs", a cancelled pick, Quit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/screens/launcher_shell_dialogs.h"
#include "platform/plat_utf8.h"
#include "tests/launcher/screens/dialog_probe.h"
#include "tests/launcher/screens/imgui_headless.h"

namespace {

using namespace qui;

std::atomic<int> g_job_step{0};

// A disc job that reports half its work, then waits to be let go.
int job_with_fraction(const char *, char *out, int, char *, int, QarnLauncherCProgressFn progress, void *ctx) {
    progress(ctx, 0.5f, "Halfway there");
    while (g_job_step.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::strcpy(out, "/tmp/prepared.bin");
    return 1;
}
// A disc job that reports only texts.
int job_without_fraction(const char *, char *out, int, char *, int, QarnLauncherCProgressFn progress, void *ctx) {
    progress(ctx, -1.0f, "Working on it");
    while (g_job_step.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::strcpy(out, "/tmp/prepared.bin");
    return 1;
}

struct SetupScreens : HeadlessImGui {
    LauncherModel m{};
    QarnLauncherCGameConfig game{};
    void SetUp() override {
        HeadlessImGui::SetUp();
        game.setup_wizard_offered = 1;
        launcher_model_init(&m, nullptr, &game, nullptr);
    }
    void wizard(int frames = 1) {
        for (int i = 0; i < frames; ++i) frame([&] { draw_setup_wizard_modal(&m, theme); });
    }
    void progress(int frames = 1) {
        for (int i = 0; i < frames; ++i) frame([&] { draw_setup_progress_modal(&m, theme); });
    }
    // The bar's frame and fill in the progress popup.
    Box bar_frame() {
        return box_of(vertices_of(popup_window("Setup progress")->DrawList, ImGui::GetColorU32(ImGuiCol_FrameBg)));
    }
    Box bar_fill() {
        return box_of(
            vertices_of(popup_window("Setup progress")->DrawList, ImGui::GetColorU32(ImGuiCol_PlotHistogram)));
    }
    // Frames until `done` holds (the job runs on its own thread), at most 5 s.
    bool frames_until(const std::function<bool()> &done) {
        for (int i = 0; i < 5000 && !done(); ++i) {
            wizard();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
};

TEST_F(SetupScreens, BarAtTheReportedFractionThenThePulse) {
    g_job_step = 0;
    game.disc_prepare_progress = job_with_fraction;
    launcher_model_start_prepare_disc(&m, "/tmp/game.cue");
    ASSERT_TRUE(m.setup_job_running);
    ASSERT_TRUE(frames_until([&] { return m.job_fraction == 0.5f; }));
    wizard(2);
    ASSERT_TRUE(popup_shown("Setup progress"));
    EXPECT_TRUE(popup_shows("Setup progress", "Halfway there"));
    const Box frame = bar_frame(), fill = bar_fill();
    ASSERT_FALSE(fill.empty());
    EXPECT_NEAR(fill.width() / frame.width(), 0.5f, 0.02f);
    g_job_step = 1;
    ASSERT_TRUE(frames_until([&] { return !m.setup_job_running; }));
    wizard(2);
    EXPECT_FALSE(popup_shown("Setup progress"));

    // A job that reports no fraction: the bar follows the pulse, 0.02 a frame.
    game.disc_prepare_progress = job_without_fraction;
    launcher_model_start_prepare_disc(&m, "/tmp/game2.cue");
    ASSERT_TRUE(frames_until([&] { return std::strcmp(m.setup_status, "Working on it") == 0; }));
    EXPECT_LT(m.job_fraction, 0);
    float last = -1;
    int grew = 0, wrapped = 0;
    for (int i = 0; i < 80; ++i) {
        wizard();
        const Box f = bar_fill(), fr = bar_frame();
        const float shown = f.empty() ? 0 : f.width() / fr.width();
        EXPECT_NEAR(shown, m.job_pulse, 0.02f);
        if (last >= 0 && shown > last) ++grew;
        if (last >= 0 && shown < last) ++wrapped;
        last = shown;
    }
    EXPECT_GT(grew, 60);
    EXPECT_GE(wrapped, 1);  // back to 0 once past 1
    g_job_step = 2;
    ASSERT_TRUE(frames_until([&] { return !m.setup_job_running; }));
}

// Status colours, "Working…" for an empty status, and a block that never
// changes height (the bar stays put).
TEST_F(SetupScreens, StatusColoursAndFixedBlock) {
    m.setup_job_running = 1;
    m.job_fraction = 0.25f;
    const std::string long_status(230, 'w');  // several lines of one unbroken word
    const struct {
        std::string status;
        const char *shown;
        bool warn;
    } rows[] = {
        {"", "Working", false},
        {"Compiling", "Compiling", false},
        {"WARNING low disk space", "WARNING", true},
        {"Please Do not close the window", "Please Do", true},
        {"DO NOT unplug the drive", "DO NOT", true},
        {"Do not panic", "Do not panic", false},
        {"Copying tracks " + long_status, "Copying", false},
    };
    float bar_top = -1;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.status);
        std::strcpy(m.setup_status, r.status.c_str());
        progress(3);
        DrawnGlyph g;
        ASSERT_TRUE(find_text("Setup progress", r.shown, 0, &g));
        EXPECT_EQ(g.col, packed(r.warn ? theme.warn : theme.accent));
        const float top = bar_frame().min.y;
        if (bar_top < 0) bar_top = top;
        EXPECT_EQ(top, bar_top);
    }
}

TEST_F(SetupScreens, TitleAndErrorLines) {
    m.setup_job_running = 1;
    std::strcpy(m.error_text, "The disc could not be read.");
    progress(3);
    EXPECT_TRUE(popup_shows("Setup progress", "Setup"));
    EXPECT_TRUE(popup_shows("Setup progress", "Do not close this window."));
    DrawnGlyph g;
    ASSERT_TRUE(find_text("Setup progress", "The disc could not be read.", 0, &g));
    EXPECT_EQ(g.col, packed(theme.warn));
    std::strcpy(m.job_title, "Preparing disc");
    progress(2);
    EXPECT_TRUE(popup_shows("Setup progress", "Preparing disc"));
}

// The shortening with ImGui's own font: a status of three lines or more is
// cut to two ending in "…", never inside a multi-byte character.
TEST_F(SetupScreens, ShorteningCutsToTwoLinesAtCharacterBoundaries) {
    frame([] {});
    ImGui::NewFrame();
    const float block = 2 * ImGui::GetTextLineHeight() + 1;
    std::string cyrillic;
    for (int i = 0; i < 40; ++i) cyrillic += "Жж ";
    const struct {
        std::string text;
        float width;
        bool cut;
    } rows[] = {
        {"Short status", 300, false},
        {"WARNING two lines at most", 120, false},
        {std::string(300, 'a'), 200, true},
        {cyrillic, 150, true},
        {"Ünïcödé wörds änd mörë wörds tö wräp äcröss thrëë lïnës äs ä fäïlïng tëst wöüld", 120, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        const std::string out = setup_status_fit(r.text.c_str(), r.width);
        EXPECT_LE(ImGui::CalcTextSize(out.c_str(), nullptr, false, r.width).y, block);
        EXPECT_TRUE(plat_utf8_valid(out.data(), out.size()));
        if (!r.cut) {
            EXPECT_EQ(out, r.text);
            continue;
        }
        ASSERT_GT(out.size(), 3u);
        EXPECT_EQ(out.substr(out.size() - 3), "…");
        const std::string kept = out.substr(0, out.size() - 3);
        EXPECT_EQ(r.text.compare(0, kept.size(), kept), 0);
        EXPECT_GT(kept.size(), r.text.size() / 8);  // the longest prefix, not an empty one
        // One more character would not fit any more.
        size_t next = kept.size() + 1;
        while (next < r.text.size() && (static_cast<unsigned char>(r.text[next]) & 0xC0) == 0x80) ++next;
        const std::string longer = r.text.substr(0, next) + "…";
        EXPECT_GT(ImGui::CalcTextSize(longer.c_str(), nullptr, false, r.width).y, block);
    }
    ImGui::EndFrame();
}

}  // namespace
