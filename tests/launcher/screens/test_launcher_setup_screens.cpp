// The setup progress modal and the first-run wizard without a window: the
// bar at a real job's reported fraction and the pulse of a job that reports
// none, the status colours, the fixed status block, the two-line
// shortening; the console kinds, the toolchain page's gate, the media
// headings, the finish tooltip's precedence, the track-image warning, "Find
// other discs", a cancelled pick, Quit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "launcher/core/launcher_discs.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_prep_job.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_pick.h"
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

TEST(SetupWizard, ConsoleKindFromTheName) {
    const struct {
        const char *name;
        int kind;
    } rows[] = {{"Sony PlayStation", 1}, {"pLaYsTaTiOn 2", 1}, {"zad", 1},          {"PS1 classic", 1},
                {"Game Boy Advance", 2}, {"gba", 2},            {"Super Nintendo", 3}, {"snes", 3},
                {"PS1 and SNES", 1},     {"Nintendo", 0},       {"", 0},               {nullptr, 0}};
    for (const auto &r : rows) EXPECT_EQ(setup_console_kind(r.name), r.kind) << (r.name ? r.name : "(null)");
    EXPECT_FALSE(setup_plat_contains_ci("", "A"));
    EXPECT_TRUE(setup_plat_contains_ci("a\xC3\xA9z", "\xC3\xA9"));  // other bytes compared exactly
    EXPECT_FALSE(setup_plat_contains_ci("\xC3\xA9", "\xC3\x89"));
}

struct Wizard : SetupScreens {
    void SetUp() override {
        SetupScreens::SetUp();
        game.title = "Test Game";
        launcher_model_init(&m, nullptr, &game, nullptr);
        m.setup_wizard_enabled = 1;
        m.setup_wizard_open = 1;
        m.media_chosen = 0;
        m.rom_path[0] = '\0';
        std::strcpy(m.rom_identity, "--");
    }
    bool shows(const std::string &text) { return popup_shows("First-run setup", text); }
};

// The toolchain page: first run, an update on offer, and Next's gate.
TEST_F(Wizard, ToolchainPageVariantsAndGate) {
    m.toolchain_required = 1;
    m.toolchain_step_done = 0;
    m.toolchain_auto_download = 0;
    wizard(3);
    ASSERT_TRUE(popup_shown("First-run setup"));
    EXPECT_TRUE(shows("Build tools"));
    EXPECT_TRUE(shows("Test Game builds game sources on your machine."));
    EXPECT_TRUE(shows("(none selected)"));
    EXPECT_FALSE(item_enabled("First-run setup", "Next"));
    EXPECT_FALSE(shows("Skip for now"));
    std::strcpy(m.toolchain_zip, "/downloads/cmake-clang-v1-linux.zip");
    wizard(2);
    EXPECT_TRUE(item_enabled("First-run setup", "Next"));
    m.toolchain_zip[0] = '\0';
    m.toolchain_auto_download = 1;
    wizard(2);
    EXPECT_TRUE(item_enabled("First-run setup", "Next"));
    EXPECT_FALSE(shows("Toolchain zip"));

    m.toolchain_installed = 1;
    m.toolchain_update_available = 1;
    std::strcpy(m.toolchain_installed_version, "v1.2");
    wizard(2);
    EXPECT_TRUE(shows("Toolchain update"));
    EXPECT_TRUE(shows("Installed: v1.2   Latest:"));
    EXPECT_TRUE(shows("Skip for now"));
    EXPECT_TRUE(shows("Download toolchain update"));
    ASSERT_TRUE(click_text("First-run setup", "Skip for now", [&] { wizard(); }));
    EXPECT_EQ(m.toolchain_step_done, 1);
    wizard(2);
    EXPECT_TRUE(shows("Setup required"));  // the media page follows
}

// A BIOS prompt raised while the wizard is open shows on its own; the
// wizard comes back once it is answered.
TEST_F(Wizard, StepsAsideForAShellDialog) {
    wizard(3);
    ASSERT_TRUE(popup_shown("First-run setup"));
    m.bios_switch_confirm = 1;
    for (int i = 0; i < 3; ++i) frame([&] { draw_shell_dialogs(&m, theme); });
    EXPECT_TRUE(popup_shown("Switch BIOS?"));
    EXPECT_FALSE(popup_shown("First-run setup"));
    ASSERT_TRUE(click_text("Switch BIOS?", "Cancel", [&] { frame([&] { draw_shell_dialogs(&m, theme); }); }));
    for (int i = 0; i < 3; ++i) frame([&] { draw_shell_dialogs(&m, theme); });
    EXPECT_FALSE(popup_shown("Switch BIOS?"));
    EXPECT_TRUE(popup_shown("First-run setup"));
}

// Replaces an environment variable for one scope.
struct ScopedEnv {
    std::string name, old;
    bool had;
    ScopedEnv(const char *n, const std::string &value) : name(n), had(std::getenv(n) != nullptr) {
        if (had) old = std::getenv(n);
        setenv(n, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST_F(Wizard, CancelledZipPickChangesNothingAndQuit) {
    // No desktop picker on PATH, so the pick is the built-in browser's, cancelled by its button.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("wizard-cancel-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "bin");
    const ScopedEnv path("PATH", (dir / "bin").string());
    const ScopedEnv home("HOME", dir.string());
    m.toolchain_required = 1;
    m.toolchain_auto_download = 0;
    std::strcpy(m.toolchain_zip, "/old/cmake-clang-v1.zip");
    std::strcpy(m.error_text, "Earlier error");
    wizard(3);
    ASSERT_TRUE(click_text("First-run setup", "Browse zip", [&] { wizard(); }));
    wizard(2);
    ASSERT_TRUE(builtin_picker_is_open());
    ASSERT_TRUE(click_text("First-run setup", "Cancel", [&] { wizard(); }));
    wizard(2);
    EXPECT_FALSE(builtin_picker_is_open());
    std::filesystem::remove_all(dir);
    EXPECT_STREQ(m.toolchain_zip, "/old/cmake-clang-v1.zip");
    EXPECT_STREQ(m.error_text, "Earlier error");
    setup_toolchain_zip_chosen(&m, "/new/cmake-clang-v1.zip");
    EXPECT_STREQ(m.toolchain_zip, "/new/cmake-clang-v1.zip");
    EXPECT_STREQ(m.error_text, "");
    wizard(2);
    ASSERT_TRUE(click_text("First-run setup", "Quit", [&] { wizard(); }));
    EXPECT_EQ(m.action, LAUNCHER_ACTION_CLOSE);
}

int fake_prepare(const char *, char *, int, char *, int) { return 1; }

// The media page's heading and explanation by console, BIOS and whether
// only a confirmation is due.
TEST_F(Wizard, MediaHeadings) {
    const struct {
        const char *console;
        bool bios, confirm;
        const char *heading, *text;
    } rows[] = {
        {"Nintendo", false, false, "Setup required", "Test Game needs a playable ROM before you can launch."},
        {"Nintendo", true, false, "Setup required", "needs a BIOS image and a playable ROM"},
        {"PlayStation", true, false, "Setup required", "Test Game needs a ROM to launch. You must legally own"},
        {"Game Boy Advance", true, false, "Setup required", "needs a Game Boy Advance BIOS dump and a playable ROM"},
        {"Game Boy Advance", false, false, "Setup required", "needs a playable ROM before you can launch"},
        {"Super Nintendo", true, false, "Setup required", "needs a playable Super Nintendo ROM"},
        {"Nintendo", false, true, "Confirm ROM", "This build is already ready. Confirm a playable ROM below"},
        {"Nintendo", true, true, "Confirm BIOS and ROM", "Confirm a BIOS image and a playable ROM below"},
        {"PlayStation", true, true, "Confirm BIOS and ROM", "so Test Game can launch"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.console) + (r.bios ? " bios" : "") + (r.confirm ? " confirm" : ""));
        m.console_name = r.console;
        m.bios_required = r.bios;
        game.disc_prepare = r.confirm ? fake_prepare : nullptr;
        wizard(3);
        EXPECT_TRUE(shows(r.heading));
        EXPECT_TRUE(shows(r.text));
    }
}

// The disabled finish button's tooltip: the first reason that applies.
TEST_F(Wizard, FinishTooltipPrecedence) {
    struct Row {
        bool media, job, bios_required, needs_prepare, bundled, prepare_cb, bios_ready;
        const char *tip;
    };
    const Row rows[] = {
        {false, true, true, true, true, true, false, "Select a ROM first"},
        {true, true, true, true, true, true, false, "Wait for the current job to finish"},
        {true, false, true, true, true, true, false, "Prepare this BIOS first, or switch to OpenBIOS"},
        {true, false, true, true, true, false, false, "Generate & rebuild with this BIOS first, or switch to OpenBIOS"},
        {true, false, true, true, false, true, false, "Prepare this BIOS first"},
        {true, false, true, true, false, false, false, "Generate & rebuild with this BIOS first"},
        {true, false, true, false, false, false, false, "BIOS check required"},
        {true, false, true, false, false, false, true, nullptr},
        {true, false, false, false, false, false, false, nullptr},
    };
    auto bios_prepare = [](const char *, char *, int, QarnLauncherCProgressFn, void *) { return 1; };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.tip ? r.tip : "(none)");
        m.media_chosen = r.media;
        std::strcpy(m.rom_path, r.media ? "/games/game.rom" : "");
        m.setup_job_running = r.job;
        m.bios_required = r.bios_required;
        m.bios_needs_prepare = r.needs_prepare;
        m.bios_builtin_offered = r.bundled;
        game.bios_prepare = r.prepare_cb ? +bios_prepare : nullptr;
        m.bios_ready = r.bios_ready;
        const char *tip = setup_finish_blocker(&m);
        if (r.tip)
            EXPECT_STREQ(tip, r.tip);
        else
            EXPECT_EQ(tip, nullptr);
    }
    // The button shows it on hover.
    m.setup_job_running = 0;
    m.media_chosen = 0;
    m.rom_path[0] = '\0';
    m.bios_required = 0;
    wizard(3);
    EXPECT_FALSE(item_enabled("First-run setup", "Continue to launcher"));
    hover_text("First-run setup", "Continue to launcher", [&] { wizard(); });
    wizard();
    EXPECT_TRUE(tooltip_shows("Select a ROM first"));
}

TEST_F(Wizard, TrackImageWarningOnPlayStation) {
    m.console_name = "PlayStation";
    m.media_chosen = 1;
    const struct {
        const char *path;
        bool warns;
    } rows[] = {{"/discs/Game (Track 1).BIN", true}, {"/discs/game.img", true}, {"/discs/game.cue", false},
                {"/discs/game.chd", false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.path);
        std::strcpy(m.rom_path, r.path);
        wizard(3);
        EXPECT_EQ(shows("You picked a track image"), r.warns);
    }
    m.console_name = "Nintendo";
    std::strcpy(m.rom_path, "/discs/game.bin");
    wizard(2);
    EXPECT_FALSE(shows("You picked a track image"));
}

// "Find other discs": enabled with one to count - 1 discs located.
TEST_F(Wizard, FindOtherDiscsBetweenOneAndAll) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("i71-discs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Default paths that do not exist: a disc is ready only once chosen.
    const QarnLauncherCDisc discs[3] = {
        {1, "Disc 1", "/nonexistent/d1.cue"}, {2, "Disc 2", "/nonexistent/d2.cue"}, {3, "Disc 3", "/nonexistent/d3.cue"}};
    game.discs = discs;
    game.disc_count = 3;
    launcher_model_init(&m, nullptr, &game, nullptr);
    m.setup_wizard_enabled = m.setup_wizard_open = 1;
    for (int i = 0; i < 3; ++i) m.disc_paths[i][0] = '\0';
    ASSERT_EQ(launcher_model_disc_count(&m), 3);
    for (int ready = 0; ready <= 3; ++ready) {
        SCOPED_TRACE(ready);
        for (int i = 0; i < 3; ++i) {
            const std::string path = (dir / ("disc" + std::to_string(i + 1) + ".cue")).string();
            if (i < ready) std::ofstream(path) << "FILE";
            std::strcpy(m.disc_paths[i], i < ready ? path.c_str() : "");
        }
        wizard(3);
        EXPECT_TRUE(shows(std::to_string(ready) + " of 3 located"));
        EXPECT_EQ(item_enabled("First-run setup", "Find other discs"), ready >= 1 && ready < 3);
    }
    std::filesystem::remove_all(dir);
}

// The built-in browser's listing, a child window of the wizard's popup.
const char *browser_listing() {
    ImGuiWindow *w = popup_window("First-run setup");
    if (!w) return nullptr;
    for (ImGuiWindow *c : w->DC.ChildWindows)
        if (c->Active && std::strstr(c->Name, "##builtin_picker_entries")) return c->Name;
    return nullptr;
}

// Without a desktop picker, Browse zip opens the built-in browser inside the
// wizard: the popup widens to 720 and shows only the browser until a file
// is used or the pick is cancelled.
TEST_F(Wizard, EmbeddedBrowserWidensAndHidesThePage) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("i71-browse-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "bin");
    std::ofstream(dir / "cmake-clang-v1-linux.zip") << "PK";
    const ScopedEnv path("PATH", (dir / "bin").string());  // no zenity, no kdialog
    const ScopedEnv home("HOME", dir.string());            // where the browser starts
    m.toolchain_required = 1;
    m.toolchain_auto_download = 0;
    wizard(3);
    ASSERT_TRUE(popup_shown("First-run setup"));
    EXPECT_EQ(popup_window("First-run setup")->Size.x, 640);
    ASSERT_TRUE(click_text("First-run setup", "Browse zip", [&] { wizard(); }));
    ASSERT_TRUE(builtin_picker_is_embedded());
    wizard(3);
    EXPECT_EQ(popup_window("First-run setup")->Size.x, 720);
    EXPECT_TRUE(shows("Select cmake-clang-v1 toolchain zip"));
    EXPECT_TRUE(shows("Built-in browser"));
    for (const char *page : {"Build tools", "1. Portable toolchain", "Browse zip", "Quit"})
        EXPECT_FALSE(shows(page)) << page;
    const char *listing = browser_listing();
    ASSERT_NE(listing, nullptr);
    ASSERT_TRUE(click_text(listing, "cmake-clang-v1-linux.zip", [&] { wizard(); }));
    ASSERT_TRUE(click_text("First-run setup", "Use selected file", [&] { wizard(); }));
    EXPECT_FALSE(builtin_picker_is_open());
    EXPECT_EQ(std::string(m.toolchain_zip), (dir / "cmake-clang-v1-linux.zip").string());
    wizard(3);
    EXPECT_EQ(popup_window("First-run setup")->Size.x, 640);
    EXPECT_TRUE(shows("Toolchain zip"));
    EXPECT_TRUE(shows("cmake-clang-v1-linux.zip"));
    EXPECT_FALSE(shows("Built-in browser"));

    // Browsing again and cancelling keeps the zip and brings the page back.
    ASSERT_TRUE(click_text("First-run setup", "Browse zip", [&] { wizard(); }));
    wizard(2);
    EXPECT_EQ(popup_window("First-run setup")->Size.x, 720);
    ASSERT_TRUE(click_text("First-run setup", "Cancel", [&] { wizard(); }));
    wizard(3);
    EXPECT_FALSE(builtin_picker_is_open());
    EXPECT_EQ(popup_window("First-run setup")->Size.x, 640);
    EXPECT_TRUE(shows("Quit"));
    EXPECT_EQ(std::string(m.toolchain_zip), (dir / "cmake-clang-v1-linux.zip").string());
    std::filesystem::remove_all(dir);
}

std::string g_prepared_out;  // what the prepare job hands back
int prepare_into_out(const char *, char *out, int, char *, int, QarnLauncherCProgressFn progress, void *ctx) {
    progress(ctx, 0.5f, "Preparing");
    std::snprintf(out, 512, "%s", g_prepared_out.c_str());
    return 1;
}
int rebuild_into_out(const char *, char *out, int, char *, int, QarnLauncherCProgressFn, void *) {
    std::snprintf(out, 512, "%s", "/tmp/rebuilt-game");
    return 1;
}

// A game whose media must be prepared: its wizard shows no finish button,
// stays open while setup cannot finish, and closes by itself once the
// prepared disc is in, except when the finished job asks for a restart.
// A game without that need keeps its "Continue to launcher" button.
TEST_F(Wizard, AutoFinishOnceThePreparedDiscIsIn) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("i71-autofinish-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "game.cue") << "FILE \"game.bin\" BINARY\n";
    std::ofstream(dir / "prepared.bin") << std::string(4096, 'p');
    g_prepared_out = (dir / "prepared.bin").string();
    const struct {
        bool restart;  // the prepared disc is rebuilt, and the build asks for a restart
        bool closes;
    } rows[] = {{false, true}, {true, false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.restart ? "rebuild and restart" : "prepare");
        game = QarnLauncherCGameConfig{};
        game.title = "Test Game";
        game.setup_wizard_offered = 1;
        game.setup_needs_prepared_media = 1;
        game.rom_sidecar_read_only = 1;  // the finish writes no sidecar files here
        game.disc_prepare_progress = prepare_into_out;
        game.rebuild_after_prepare = game.restart_after_build = r.restart;
        game.rebuild = r.restart ? rebuild_into_out : nullptr;
        m = LauncherModel{};
        launcher_model_init(&m, nullptr, &game, nullptr);
        ASSERT_EQ(m.setup_auto_finish, 1);
        launcher_model_set_rom(&m, (dir / "game.cue").c_str());
        m.setup_wizard_open = 1;
        ASSERT_EQ(launcher_model_can_finish_setup(&m), 0);  // not prepared yet
        wizard(3);
        ASSERT_TRUE(popup_shown("First-run setup"));
        EXPECT_FALSE(shows("Continue to launcher"));
        EXPECT_TRUE(shows("Quit"));
        wizard(5);
        EXPECT_TRUE(m.setup_wizard_open) << "closed before setup could finish";
        // The button follows the step's heading "2. Convert raw dump (optional)".
        ASSERT_TRUE(click_text("First-run setup", r.restart ? "Generate & rebuild" : "Convert raw dump",
                               [&] { wizard(); }, r.restart ? 0 : 1));
        EXPECT_TRUE(m.setup_job_running || m.disc_prepared);
        ASSERT_TRUE(frames_until([&] { return !m.setup_job_running; }));
        EXPECT_EQ(m.disc_prepared, 1) << m.error_text;
        ASSERT_EQ(launcher_model_can_finish_setup(&m), 1);
        wizard(3);
        EXPECT_EQ(m.action, r.restart ? LAUNCHER_ACTION_RESTART : LAUNCHER_ACTION_NONE);
        EXPECT_EQ(m.setup_wizard_open, r.closes ? 0 : 1);
        EXPECT_EQ(popup_shown("First-run setup"), !r.closes);
    }

    // Without the need to prepare: no auto-finish, the button waits.
    game = QarnLauncherCGameConfig{};
    game.setup_wizard_offered = 1;
    game.rom_sidecar_read_only = 1;
    m = LauncherModel{};
    launcher_model_init(&m, nullptr, &game, nullptr);
    EXPECT_EQ(m.setup_auto_finish, 0);
    launcher_model_set_rom(&m, (dir / "prepared.bin").c_str());
    m.setup_wizard_open = 1;
    ASSERT_EQ(launcher_model_can_finish_setup(&m), 1);
    wizard(5);
    EXPECT_TRUE(m.setup_wizard_open);
    EXPECT_TRUE(item_enabled("First-run setup", "Continue to launcher"));
    std::filesystem::remove_all(dir);
}

// The generate step in the game's own words when its description gives
// them, else the launcher's; the progress modal then takes the button as
// its title while the job has none.
TEST_F(Wizard, GenerateStepInTheGamesWords) {
    const struct {
        const char *title, *note, *button;
        const char *heading, *shown_note, *shown_button;
    } rows[] = {
        {nullptr, nullptr, nullptr, "Convert raw dump (optional)", "Output is written next to the game.",
         "Convert raw dump"},
        {"Build the level pack", "Uses your own copy of the sister game.", "Build pack…", "Build the level pack",
         "Uses your own copy of the sister game.", "Build pack"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.heading);
        game = QarnLauncherCGameConfig{};
        game.title = "Test Game";
        game.setup_wizard_offered = 1;
        game.setup_needs_prepared_media = 1;  // the step, not a confirmation
        game.disc_prepare_progress = prepare_into_out;
        game.generate_title = r.title;
        game.generate_note = r.note;
        game.generate_button = r.button;
        m = LauncherModel{};
        launcher_model_init(&m, nullptr, &game, nullptr);
        m.setup_wizard_open = 1;
        wizard(4);
        ASSERT_TRUE(popup_shown("First-run setup"));
        EXPECT_TRUE(shows(r.heading));
        EXPECT_TRUE(shows(r.shown_note));
        EXPECT_TRUE(shows(r.shown_button));
        m.setup_wizard_open = 0;
        m.setup_job_running = 1;
        m.job_title[0] = '\0';
        progress(3);
        EXPECT_TRUE(popup_shows("Setup progress", r.button ? "Build pack" : "Setup"));
        m.setup_job_running = 0;
    }
}

}  // namespace
