// The Super Nintendo member's settings file: one fixture with a line per
// reader rule (and its CR LF copy) against the record it must give; the
// writer's choices of what to write; other consoles never touch the file.
#include "launcher/core/launcher_settings_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

QarnLauncherCGameConfig snes(const std::string &path) {
    QarnLauncherCGameConfig g{};
    g.console_name = "Super NINTENDO";
    g.config_path = path.c_str();
    g.vsync_offered = 1;
    g.shader_presets_offered = 1;
    g.display_aspect_key_offered = 1;
    g.rewind_offered = 1;
    return g;
}

std::string crlf(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

const std::string kFixture =
    "; comment line\n"
    "# another\n"
    "WindowScale = 6\n"                       // before any section: ignored
    "[graphics]\n"
    "windowscale = 3\n"                       // section and key in any case
    "WindowScale = 9\n"                       // out of range: ignored
    "WindowScale = 3x\n"                      // not a number: ignored
    "Fullscreen = 99999999999999999999\n"     // overflow: ignored
    "Fullscreen = 2 ; exclusive\n"            // comment cut first
    "IgnoreAspectRatio = TRUE\n"
    "LinearFiltering = 1\n"
    "OutputMethod = opengl\n"
    "VSync = Adaptive\n"
    "VSync = off\n"                           // not a VSync form: ignored
    "DisplayAspect = SquarePixels ; note\n"
    "Shader = shaders/crt.glsl ; kept whole\n"
    "FrameBlend = 1\n"                        // frame blend not offered: ignored
    "   Renderer   =   gl   \n"               // renderer not offered: ignored
    "no equals sign here\n"
    "[Sound\n"                                // no closing bracket: empty section
    "Volume = 10\n"
    "[ Sound ]\n"
    "Volume = 70\n"
    "AudioFreq = 48000\n"
    "Msu1Dir = /music\n"                      // MSU-1 not offered: ignored
    "EnableAudio = false\n"
    "[Rewind]\n"
    "Depth = 600\n"
    "Interval = 61\n"                         // out of range
    "Enabled = true\n"
    "[Controller]\n"
    "SourceP1 = 2\n"
    "SourceP2 = 3\n"                          // out of range
    "GuidP1 = 030000005e0400008e02000014010000\n"
    "GuidP2 = 0123456789012345678901234567890123456789\n"  // 40 characters: too long
    "[GamepadMap]\n"
    "Deadzone = 25\n"
    "DeadzoneP2 = -1\n"
    "[General]\n"
    "SkipLauncher = 1\n"
    "RunAhead = 2\n";                         // run-ahead not offered: ignored

void expect_fixture_record(const QarnLauncherCSettings &s) {
    EXPECT_EQ(s.window_scale, 3);
    EXPECT_EQ(s.Fullscreen, 2);
    EXPECT_EQ(s.IgnoreAspectRatio, 1);
    EXPECT_EQ(s.LinearFiltering, 1);
    EXPECT_EQ(s.OutputMethod, 2);
    EXPECT_EQ(s.VSync, 3);
    EXPECT_EQ(s.DisplayAspect, 1);
    EXPECT_STREQ(s.Shader, "shaders/crt.glsl ; kept whole");
    EXPECT_EQ(s.FrameBlend, -7);
    EXPECT_STREQ(s.renderer_id, "");
    EXPECT_EQ(s.Volume, 70);
    EXPECT_EQ(s.audio_freq, 48000);
    EXPECT_STREQ(s.msu1_dir, "");
    EXPECT_EQ(s.EnableAudio, 0);
    EXPECT_EQ(s.rewind_depth, 600);
    EXPECT_EQ(s.rewind_interval, 4);
    EXPECT_EQ(s.rewind_enabled, 1);
    EXPECT_EQ(s.source[0], 2);
    EXPECT_EQ(s.source[1], 0);
    EXPECT_STREQ(s.pad_guid[0], "030000005e0400008e02000014010000");
    EXPECT_STREQ(s.pad_guid[1], "");
    EXPECT_EQ(s.deadzone[0], 25);
    EXPECT_EQ(s.deadzone[1], 5);
    EXPECT_EQ(s.skip_launcher, 1);
    EXPECT_EQ(s.RunAhead, 0);
}

QarnLauncherCSettings start_record() {
    QarnLauncherCSettings s{};
    s.FrameBlend = -7;
    s.rewind_interval = 4;
    s.deadzone[1] = 5;
    return s;
}

TEST(LauncherSettingsFile, ReaderRules) {
    ScratchDir dir("settings-file");
    for (const std::string &text : {kFixture, crlf(kFixture)}) {
        std::string path = dir / "config.ini";
        spit(path, text);
        QarnLauncherCGameConfig g = snes(path);
        QarnLauncherCSettings s = start_record();
        launcher_settings_load(&s, &g);
        expect_fixture_record(s);
    }
}

TEST(LauncherSettingsFile, OverLongLinesAreSkippedWhole) {
    QarnLauncherCGameConfig g = snes("unused");
    std::string pad(2100, ' ');
    std::string text = "[Sound]\nVolume = 40" + pad + "\nVolume = 30" + std::string(2030, ' ') + "\n";
    QarnLauncherCSettings s{};
    launcher_settings_parse(&s, &g, text.data(), text.size());
    EXPECT_EQ(s.Volume, 30);  // 2041 characters fit, 2119 do not
    // The rest of a skipped line is not read as a line of its own.
    text = "[Sound]\n" + std::string(3000, 'x') + "Volume = 12\n";
    s = {};
    launcher_settings_parse(&s, &g, text.data(), text.size());
    EXPECT_EQ(s.Volume, 0);
    // An over-long section name is cut at 63 characters.
    text = "[Sound" + std::string(100, 'x') + "]\nVolume = 5\n";
    launcher_settings_parse(&s, &g, text.data(), text.size());
    EXPECT_EQ(s.Volume, 0);
}

TEST(LauncherSettingsFile, MsuRowsCountOnlyWhenOffered) {
    QarnLauncherCGameConfig g = snes("unused");
    g.msu1_offered = 1;
    const std::string text = "[Sound]\nMsu1Dir = /music ; dir\nMsu1Enabled = 1\n";
    QarnLauncherCSettings s{};
    launcher_settings_parse(&s, &g, text.data(), text.size());
    EXPECT_STREQ(s.msu1_dir, "/music ; dir");
    EXPECT_EQ(s.msu1_enabled, 1);
    // An empty text value empties the field.
    const std::string empty = "[Sound]\nMsu1Dir =\n";
    launcher_settings_parse(&s, &g, empty.data(), empty.size());
    EXPECT_STREQ(s.msu1_dir, "");
}

TEST(LauncherSettingsFile, OtherConsolesNeverTouchTheFile) {
    ScratchDir dir("settings-file");
    std::string path = dir / "config.ini";
    spit(path, kFixture);
    for (const char *console : {"NINTENDO ENTERTAINMENT SYSTEM", "PLAYSTATION", ""}) {
        QarnLauncherCGameConfig g = snes(path);
        g.console_name = console;
        QarnLauncherCSettings s{}, before{};
        launcher_settings_load(&s, &g);
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << console;
        s.window_scale = 4;
        launcher_settings_save(&s, &before, &g);
        EXPECT_EQ(slurp(path), kFixture) << console;
        EXPECT_FALSE(launcher_settings_supported(&g));
    }
    QarnLauncherCGameConfig g = snes(path);
    QarnLauncherCSettings s{};
    launcher_settings_load(nullptr, &g);
    launcher_settings_load(&s, nullptr);
    // A missing file leaves the record as it was.
    std::string missing = dir / "missing.ini";
    g = snes(missing);
    s.Volume = 33;
    launcher_settings_load(&s, &g);
    EXPECT_EQ(s.Volume, 33);
}

TEST(LauncherSettingsFile, SaveWritesOnlyChangedValuesInRange) {
    ScratchDir dir("settings-file");
    std::string path = dir / "config.ini";
    const std::string before = "[Graphics]\nWindowScale = 2\n";
    spit(path, before);
    QarnLauncherCGameConfig g = snes(path);
    QarnLauncherCSettings snapshot{};
    snapshot.window_scale = 2;
    snapshot.VSync = 1;
    QarnLauncherCSettings now = snapshot;
    launcher_settings_save(&now, &snapshot, &g);
    EXPECT_EQ(slurp(path), before);  // nothing changed, nothing written

    now.VSync = 4;  // outside the row's range
    now.Volume = 101;
    now.FrameBlend = 1;  // not offered
    launcher_settings_save(&now, &snapshot, &g);
    EXPECT_EQ(slurp(path), before);

    now = snapshot;
    now.window_scale = 5;
    now.OutputMethod = 1;
    now.VSync = 2;
    now.DisplayAspect = 2;
    now.IgnoreAspectRatio = 1;
    std::strcpy(now.Shader, "crt.glsl");
    std::strcpy(now.pad_guid[1], "line\nbreak");  // never written
    now.source[0] = 2;
    now.source[1] = 1;
    launcher_settings_save(&now, &snapshot, &g);
    EXPECT_EQ(slurp(path),
              "[Graphics]\nWindowScale = 5\nIgnoreAspectRatio = 1\nOutputMethod = SDL-Software\nShader = crt.glsl\n"
              "DisplayAspect = 1:1\nVSync = 0\n"
              "\n[Controller]\nSourceP1 = 2\nSourceP2 = 1\n"
              "\n[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = false\n");

    // Adaptive writes its word; the file read back gives the saved record.
    snapshot = now;
    now.VSync = 3;
    launcher_settings_save(&now, &snapshot, &g);
    QarnLauncherCSettings back{};
    launcher_settings_load(&back, &g);
    EXPECT_EQ(back.VSync, 3);
    EXPECT_EQ(back.window_scale, 5);
    EXPECT_EQ(back.OutputMethod, 1);
    EXPECT_EQ(back.DisplayAspect, 2);
    EXPECT_STREQ(back.Shader, "crt.glsl");
}

TEST(LauncherSettingsFile, UnterminatedTextsAreNotWritten) {
    ScratchDir dir("settings-file");
    std::string path = dir / "config.ini";
    QarnLauncherCGameConfig g = snes(path);
    QarnLauncherCSettings snapshot{}, now{};
    std::memset(now.Shader, 'x', sizeof now.Shader);
    launcher_settings_save(&now, &snapshot, &g);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
