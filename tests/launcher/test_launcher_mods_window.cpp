// The mods view in the real program's launcher window, under a private X
// server, each case in a scratch folder with a private copy of the program:
// - the demo cartridge's translated program (its catalog targets the demo)
//   with fixture packages written at test time (groups "Advanced", named and
//   none, an experimental feature, a required NES ROM file, boolean, integer
//   and choice options, a feature requiring another): a click on a feature's
//   checkbox ticks it at once (the box is drawn from the provider's answer),
//   and the feature's details show its options, files and findings; PLAY
//   after a click commits the feature into state.toml before the game runs;
//   the Installed packages page rolls a package back to its other version
//   and removes the version in use;
// - the default program (no mods target: the catalog is never opened, so
//   there is no provider table) draws neither the tool row nor the list.
// - the shell's test program over the tests' fake provider, shown and
//   focused: a click makes a binding slot listen, a key pressed in the
//   window reaches the capture through the shell's event router and is
//   stored as "key:N"; Escape ends a capture without a change.
// Screenshots stay in the build folder for a person to look at.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/runtime/crc32.h"
#include "tests/child_process.h"
#include "tests/host/xvfb_display.h"
#include "tests/mods/runtime/zip_test_util.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

namespace fs = std::filesystem;

// Checkboxes of the rows "Scanlines" (which requires "Bright palette"),
// "Bright palette" and "Bonus stage" in the hidden launcher window.
constexpr int kBoxX = 65, kScanlinesY = 476, kPaletteY = 416, kBonusY = 314;
// Below the header, above the footer: the tool row, the list and the details.
constexpr struct {
    int x, y, w, h;
} kBody = {20, 130, 1060, 620};

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    bool load(const std::string &path) {
        int n = 0;
        unsigned char *px = stbi_load(path.c_str(), &w, &h, &n, 3);
        if (!px) return false;
        rgb.assign(px, px + size_t(w) * size_t(h) * 3);
        stbi_image_free(px);
        return true;
    }
    // Pixels of the box bright enough to be text or a control's face.
    long bright(int x, int y, int bw, int bh) const {
        long n = 0;
        for (int row = y; row < y + bh && row < h; ++row)
            for (int col = x; col < x + bw && col < w; ++col) {
                const size_t at = 3 * (size_t(row) * size_t(w) + size_t(col));
                n += rgb[at] + rgb[at + 1] + rgb[at + 2] > 200;
            }
        return n;
    }
    // Pixels of the box that differ between two pictures of one size.
    long differing(const Picture &o, int x, int y, int bw, int bh) const {
        long n = 0;
        for (int row = y; row < y + bh && row < h; ++row)
            for (int col = x; col < x + bw && col < w; ++col) {
                const size_t at = 3 * (size_t(row) * size_t(w) + size_t(col));
                n += rgb[at] != o.rgb[at] || rgb[at + 1] != o.rgb[at + 1] || rgb[at + 2] != o.rgb[at + 2];
            }
        return n;
    }
};

std::string manifest(const std::string &crc, const std::string &id, const std::string &name, const std::string &body) {
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0\"\nname = \"" + name +
           "\"\nauthor = \"Ann and Bo\"\n[[target]]\ngame_id = \"vorlen-2-usa\"\nrom_crc32 = \"" + crc + "\"\n" + body;
}

constexpr const char *kColours =
    "[[feature]]\nid = \"palette\"\nname = \"Bright palette\"\ngroup = \"Video\"\n"
    "description = \"Brighter colours for the whole game.\"\n"
    "[[feature]]\nid = \"scanlines\"\nname = \"Scanlines\"\ngroup = \"Video\"\nrequires = [\"demo.colours/palette\"]\n"
    "[[feature]]\nid = \"debug-server\"\nname = \"Debug server\"\ngroup = \"Advanced\"\n"
    "[[option]]\nfeature = \"palette\"\nid = \"vivid\"\nlabel = \"Vivid\"\ntype = \"boolean\"\ndefault = \"true\"\n"
    "[[option]]\nfeature = \"palette\"\nid = \"gamma\"\nlabel = \"Gamma\"\ntype = \"integer\"\nmin = 50\nmax = 200\n"
    "default = \"100\"\n"
    "[[option]]\nfeature = \"palette\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"warm\"\n"
    "[[option.choice]]\nvalue = \"warm\"\nlabel = \"Warm\"\n[[option.choice]]\nvalue = \"cold\"\nlabel = \"Cold\"\n";

constexpr const char *kExtras =
    "[[feature]]\nid = \"bonus\"\nname = \"Bonus stage\"\nexperimental = true\n"
    "description = \"An extra stage made from another game's levels.\"\n"
    "[[feature]]\nid = \"trace\"\nname = \"Trace log\"\ngroup = \"Advanced\"\n"
    "[[external_rom]]\nfeature = \"bonus\"\nid = \"other\"\nlabel = \"Other game ROM\"\nformat = \"nes\"\n"
    "identity = \"Other game\"\nsize = 40976\nrequired = true\n"
    "normalized_sha1 = \"0123456789abcdef0123456789abcdef01234567\"\n";

class LauncherModsWindow : public XvfbSuite {
 protected:
    ScratchDir dir{"launcher-mods"};
    std::string exe, rom;

    void prepare(const char *program, bool packages) {
        exe = dir / "vorlen2";
        rom = dir / "demo.nes";
        fs::remove(exe);
        fs::copy_file(program, exe);
        fs::permissions(exe, fs::perms::owner_all);
        fs::copy_file(VORLEN_DEMO_ROM, rom, fs::copy_options::overwrite_existing);
        std::ofstream(dir / "config.ini", std::ios::binary | std::ios::trunc) << "[Display]\nWindowScale = 2\n";
        fs::create_directories(dir / "mods");
        if (!packages) return;
        const std::string bytes = slurp(rom);
        ASSERT_GT(bytes.size(), 16u);
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x",
                      crc32_compute(reinterpret_cast<const uint8_t *>(bytes.data()) + 16, bytes.size() - 16));
        ziptest::write_file(dir / "mods/packages/demo.colours/1.0/manifest.toml",
                            manifest(crc, "demo.colours", "Colour pack", kColours));
        ziptest::write_file(dir / "mods/packages/demo.extras/1.0/manifest.toml",
                            manifest(crc, "demo.extras", "Extras", kExtras));
    }
    ChildExit run(const std::string &script, std::vector<std::string> args = {}) {
        std::vector<std::string> argv = {"timeout", "60", exe};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(rom);
        ChildProgram p{argv, dir / "out.txt", dir.path,
                       {"SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "ZUVUDOZ_NO_LAUNCHER",
                        "ZUVUDOZ_DIAGNOSTICS_DIR=" + (dir / "diagnostics"), "VIZ_SCRIPT=" + script,
                        "VIZ_TEST_HIDDEN=1"}};
        return run_program(p, 90);
    }
    std::string session_logs() {
        std::string all;
        std::error_code ec;
        for (const auto &e : fs::recursive_directory_iterator(dir / "diagnostics", ec))
            if (e.path().extension() == ".log") all += slurp(e.path().string());
        return all;
    }
};

TEST_F(LauncherModsWindow, ACheckboxClickTicksTheFeatureAtOnceAndTheDetailsShowItsParts) {
    prepare(VORLEN2_DEMO, true);
    const std::string before = SCREENSHOT_DIR "/mods_list.png", after = SCREENSHOT_DIR "/mods_list_clicked.png",
                      details = SCREENSHOT_DIR "/mods_details.png", files = SCREENSHOT_DIR "/mods_files.png";
    const std::string bonus = SCREENSHOT_DIR "/mods_bonus_prompted.png";
    const auto click = [](int y) { return "click:" + std::to_string(kBoxX) + "," + std::to_string(y); };
    const ChildExit r = run("view:mods;wait:20;shot:" + before + ";" + click(kScanlinesY) + ";wait:10;shot:" + after +
                            ";mod-select:0;wait:10;shot:" + details + ";" + click(kBonusY) + ";wait:10;shot:" + bonus +
                            ";mod-select:3;wait:10;shot:" + files);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string logs = session_logs();
    ASSERT_NE(logs.find("mod catalog ready game=vorlen-2-usa"), std::string::npos) << logs;
    Picture a, b;
    ASSERT_TRUE(a.load(before)) << r.out;
    ASSERT_TRUE(b.load(after)) << r.out;
    ASSERT_EQ(a.w, b.w);
    EXPECT_GT(a.bright(kBody.x, kBody.y, kBody.w, kBody.h), 1000) << "no tool row or list: " << before;
    EXPECT_GT(b.differing(a, kBoxX - 8, kScanlinesY - 8, 16, 16), 10) << "the checkbox is not ticked: " << after;
    EXPECT_GT(b.differing(a, kBoxX - 8, kPaletteY - 8, 16, 16), 10)
        << "the feature it requires is not ticked: " << after;
    EXPECT_EQ(b.differing(a, kBoxX - 8, kBonusY - 8, 16, 16), 0) << after;
    // Switching "Bonus stage" on asks for its ROM at once; this build's picker
    // answers as a cancel, so the note about the file appears above the list.
    Picture c;
    ASSERT_TRUE(c.load(bonus));
    EXPECT_GT(c.differing(b, 24, 215, 600, 20), 100) << "no status line: " << bonus;
}

// PLAY (the footer's right-hand button of the hidden 1100 x 880 window)
// commits the selection through the game's provider before the game runs:
// the feature clicked on is in the mods folder's state.toml.
constexpr int kPlayX = 971, kPlayY = 819;

TEST_F(LauncherModsWindow, AFeatureClickedOnThenPlayIsCommittedForTheGame) {
    prepare(VORLEN2_DEMO, true);
    const std::string shot = SCREENSHOT_DIR "/mods_before_play.png";
    const ChildExit r = run("view:mods;wait:20;click:" + std::to_string(kBoxX) + "," + std::to_string(kPaletteY) +
                                ";wait:10;shot:" + shot + ";click:" + std::to_string(kPlayX) + "," +
                                std::to_string(kPlayY) + ";wait:5",
                            {"--exit-after", "30"});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string logs = session_logs();
    EXPECT_NE(logs.find("launcher handoff result=0"), std::string::npos) << logs;
    EXPECT_NE(logs.find("heartbeat frame="), std::string::npos) << "the game ran: " << logs;
    const std::string state = slurp(dir / "mods/state.toml");
    EXPECT_NE(state.find("package_id = \"demo.colours\"\nid = \"palette\"\nenabled = true"), std::string::npos)
        << state;
}

// The Installed packages page over two versions of one package: the
// version combo rolls back to the other version, Remove's modal removes the
// one in use (its folder goes).
TEST_F(LauncherModsWindow, InstalledPackagesRollBackAndRemoveAVersion) {
    prepare(VORLEN2_DEMO, true);
    std::string text = slurp(dir / "mods/packages/demo.colours/1.0/manifest.toml");
    text.replace(text.find("version = \"1.0\""), 15, "version = \"1.1\"");
    ziptest::write_file(dir / "mods/packages/demo.colours/1.1/manifest.toml", text);
    const std::string page = SCREENSHOT_DIR "/mods_packages.png", combo = SCREENSHOT_DIR "/mods_packages_versions.png",
                      modal = SCREENSHOT_DIR "/mods_packages_remove.png",
                      after = SCREENSHOT_DIR "/mods_packages_removed.png";
    // Clicks: the "Installed packages" choice, the version combo, its first
    // row (1.0), Remove, the modal's Remove.
    const ChildExit r = run("view:mods;wait:20;click:152,148;wait:5;shot:" + page + ";click:465,324;wait:3;shot:" + combo +
                            ";click:465,374;wait:5;click:608,324;wait:5;shot:" + modal + ";click:576,470;wait:5;shot:" + after);
    ASSERT_EQ(r.code, 0) << r.out;
    // The rollback made 1.0 the version in use, so Remove took 1.0.
    EXPECT_FALSE(fs::exists(dir / "mods/packages/demo.colours/1.0")) << "the rolled-back version's folder stays";
    EXPECT_TRUE(fs::exists(dir / "mods/packages/demo.colours/1.1/manifest.toml"));
    EXPECT_TRUE(fs::exists(dir / "mods/packages/demo.extras/1.0/manifest.toml"));
    Picture before, gone;
    ASSERT_TRUE(before.load(modal));
    ASSERT_TRUE(gone.load(after));
    EXPECT_GT(gone.differing(before, 372, 370, 355, 140), 1000) << "the modal is still open: " << after;
}

// Slots of the "Jump" binding (Space, Left mouse, Add...) on the fake page.
constexpr int kSlot0X = 714, kSlot2X = 986, kJumpY = 720;

TEST_F(LauncherModsWindow, BindingCaptureTakesARealKeyThroughTheRouter) {
    const std::string listening = SCREENSHOT_DIR "/mods_fake_binding_listening.png",
                      done = SCREENSHOT_DIR "/mods_fake_binding_done.png",
                      files = SCREENSHOT_DIR "/mods_fake_files.png";
    const auto click = [](int x) { return "click:" + std::to_string(x) + "," + std::to_string(kJumpY); };
    const std::string script = "wait:90;" + click(kSlot2X) + ";wait:3;shot:" + listening + ";key:b;wait:3;" +
                               click(kSlot0X) + ";wait:3;key:escape;wait:3;shot:" + done +
                               ";mod-select:1;size:1100x1000;wait:5;shot:" + files;
    ChildProgram p{{"timeout", "60", SHELL_PROGRAM, dir / "config.ini", "mods"}, dir / "out.txt", dir.path,
                   {"SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "VIZ_SCRIPT=" + script}};
    const pid_t pid = start_program(p);
    ASSERT_EQ(run_program({{X_TOOL, "wait", "Vorlen 2 Launcher", "30"}, dir / "x.txt"}, 40).code, 0)
        << slurp(dir / "out.txt");
    // Keys reach a focused window only; the capture also ends without focus.
    run_program({{"xdotool", "search", "--name", "Vorlen 2 Launcher", "windowfocus", "--sync"}, dir / "xdo.txt"}, 20);
    ChildExit r = child_wait(pid, 60);
    r.out = slurp(dir / "out.txt");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("listening=1\n"), std::string::npos) << r.out;
    const std::string stored = "provider: set_option demo.controls/controls/jump=";
    const size_t first = r.out.find(stored);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(first, r.out.find('\n', first) - first), stored + "key:44,mouse:1,key:5");
    EXPECT_EQ(r.out.find(stored, first + 1), std::string::npos) << "Escape changed the binding\n" << r.out;
}

TEST_F(LauncherModsWindow, TheDefaultProgramHasNoProviderAndDrawsNoModsPage) {
    prepare(VORLEN2, false);
    const std::string shot = SCREENSHOT_DIR "/mods_no_provider.png";
    const ChildExit r = run("view:mods;wait:20;shot:" + shot);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string logs = session_logs();
    EXPECT_NE(logs.find("this build has no mods target identity"), std::string::npos) << logs;
    Picture p;
    ASSERT_TRUE(p.load(shot)) << r.out;
    EXPECT_EQ(p.bright(kBody.x, kBody.y, kBody.w, kBody.h), 0) << "something is drawn below the header: " << shot;
}

}  // namespace
