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
//   and removes the version in use; with no desktop picker on PATH, picks
//   go through the launcher's own browser: "Install .veviza" installs an
//   archive (its folder appears) and shows the runtime's refusal of a
//   broken one, and a feature's required ROM chosen, then changed to a
//   wrong file, makes PLAY's commit fail: the view, the runtime's sentence
//   and an unwritten state.toml remain;
// - the default program (no mods target: the catalog is never opened, so
//   there is no provider table) draws neither the tool row nor the list.
// - the shell's test program over the tests' fake provider, shown and
//   focused: a click makes a binding slot listen, a key pressed in the
//   window reaches the capture through the shell's event router and is
//   stored as "key:N"; Escape ends a capture without a change.
// Screenshots stay in the build folder for a person to look at.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/runtime/crc32.h"
#include "mods/runtime/sha1.h"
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
    // The rightmost column of the box holding a bright pixel, or x - 1: how
    // far a line of text reaches.
    int text_end(int x, int y, int bw, int bh) const {
        for (int col = std::min(x + bw, w) - 1; col >= x; --col)
            if (bright(col, y, 1, bh) > 0) return col;
        return x - 1;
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

// The "Other game ROM" that "Bonus stage" requires is an iNES image of
// 32 KiB PRG and 8 KiB CHR filled with `fill`; the manifest names the SHA-1
// of the image with fill 0x5A (its header left out).
std::string other_game(char fill) {
    std::string image(16 + 40960, fill);
    const char header[16] = {'N', 'E', 'S', 0x1A, 2, 1};
    image.replace(0, 16, header, 16);
    return image;
}

std::string extras(const std::string &other_sha1) {
    return "[[feature]]\nid = \"bonus\"\nname = \"Bonus stage\"\nexperimental = true\n"
           "description = \"An extra stage made from another game's levels.\"\n"
           "[[feature]]\nid = \"trace\"\nname = \"Trace log\"\ngroup = \"Advanced\"\n"
           "[[external_rom]]\nfeature = \"bonus\"\nid = \"other\"\nlabel = \"Other game ROM\"\nformat = \"nes\"\n"
           "identity = \"Other game\"\nsize = 40960\nrequired = true\n"
           "normalized_sha1 = \"" +
           other_sha1 + "\"\n";
}

class LauncherModsWindow : public XvfbSuite {
 protected:
    ScratchDir dir{"launcher-mods"};
    std::string exe, rom;
    std::string crc;  // the demo's identity, as the manifests name it
    bool builtin_browser = false;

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
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x",
                      crc32_compute(reinterpret_cast<const uint8_t *>(bytes.data()) + 16, bytes.size() - 16));
        crc = digits;
        ziptest::write_file(dir / "mods/packages/demo.colours/1.0/manifest.toml",
                            manifest(crc, "demo.colours", "Colour pack", kColours));
        const std::string other = other_game(0x5A);
        const std::string other_sha1 = ZUVUdoz::sha1_hex(other.data() + 16, other.size() - 16);
        ziptest::write_file(dir / "mods/packages/demo.extras/1.0/manifest.toml",
                            manifest(crc, "demo.extras", "Extras", extras(other_sha1)));
    }
    // The picks go to the launcher's own browser: no desktop picker on PATH.
    void without_desktop_picker() {
        fs::create_directories(dir / "bin");
        builtin_browser = true;
    }
    ChildExit run(const std::string &script, std::vector<std::string> args = {}) {
        // Without the desktop picker's PATH there is no timeout program to
        // find either; run_program's limit then stops a stuck run.
        std::vector<std::string> argv = builtin_browser ? std::vector<std::string>{exe}
                                                        : std::vector<std::string>{"timeout", "60", exe};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(rom);
        ChildProgram p{argv, dir / "out.txt", dir.path,
                       {"SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "ZUVUDOZ_NO_LAUNCHER",
                        "ZUVUDOZ_DIAGNOSTICS_DIR=" + (dir / "diagnostics"), "VIZ_SCRIPT=" + script,
                        "VIZ_TEST_HIDDEN=1"}};
        if (builtin_browser) p.env.push_back("PATH=" + (dir / "bin"));
        return run_program(p, builtin_browser ? 60 : 90);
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
    // "Bonus stage" without its ROM: the runtime refuses to switch it on and
    // its line ("Other game ROM: Not selected ...") appears above the list.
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

// The tool row's "Install .veviza" and the built-in browser's "Use selected
// file" (its modal has one layout for every pick).
constexpr int kInstallX = 83, kInstallY = 198, kUseFileX = 303, kUseFileY = 708;
// The status line above the list.
constexpr struct {
    int x, y, w, h;
} kStatus = {24, 222, 700, 22};

std::string click_at(int x, int y) { return "click:" + std::to_string(x) + "," + std::to_string(y); }
// A pick through the built-in browser: the file's name typed into its File
// box (it starts in the ROM's folder), then "Use selected file".
std::string pick(const std::string &name, const std::string &shot = "") {
    return "wait:5;text:" + name + ";wait:3;" + (shot.empty() ? "" : "shot:" + shot + ";") +
           click_at(kUseFileX, kUseFileY) + ";wait:5";
}

TEST_F(LauncherModsWindow, InstallThroughTheBuiltInBrowserAddsThePackageAndABrokenOneIsRefused) {
    prepare(VORLEN2_DEMO, true);
    without_desktop_picker();
    const std::string night = manifest(crc, "demo.night", "Night pack",
                                       "[[feature]]\nid = \"night\"\nname = \"Night mode\"\ngroup = \"Video\"\n");
    const ziptest::Bytes archive = ziptest::zip({ziptest::file("manifest.toml", night)});
    std::ofstream(dir / "night.veviza", std::ios::binary)
        .write(reinterpret_cast<const char *>(archive.data()), static_cast<std::streamsize>(archive.size()));
    std::ofstream(dir / "broken.veviza", std::ios::binary) << "not an archive at all";
    const std::string before = SCREENSHOT_DIR "/mods_install_before.png",
                      browser = SCREENSHOT_DIR "/mods_install_browser.png",
                      installed = SCREENSHOT_DIR "/mods_installed.png",
                      refused = SCREENSHOT_DIR "/mods_install_refused.png";
    const std::string install = click_at(kInstallX, kInstallY);
    const ChildExit r = run("view:mods;wait:20;shot:" + before + ";" + install + ";" + pick("night.veviza", browser) +
                            ";shot:" + installed + ";" + install + ";" + pick("broken.veviza") + ";shot:" + refused);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(fs::exists(dir / "mods/packages/demo.night/1.0/manifest.toml")) << r.out;
    size_t packages = 0;
    for (const auto &e : fs::directory_iterator(dir / "mods/packages")) packages += e.is_directory();
    EXPECT_EQ(packages, 3u) << "the broken archive added a package";
    Picture a, b, c;
    ASSERT_TRUE(a.load(before)) << r.out;
    ASSERT_TRUE(b.load(installed)) << r.out;
    ASSERT_TRUE(c.load(refused)) << r.out;
    EXPECT_EQ(a.bright(kStatus.x, kStatus.y, kStatus.w, kStatus.h), 0) << before;
    // "Package installed. Changes apply when you press PLAY." is about 370
    // pixels wide, the runtime's "not a ZIP archive" about 110.
    const int said = b.text_end(kStatus.x, kStatus.y, kStatus.w, kStatus.h) - kStatus.x,
              refusal = c.text_end(kStatus.x, kStatus.y, kStatus.w, kStatus.h) - kStatus.x;
    EXPECT_GT(said, 300) << "no installed line: " << installed;
    EXPECT_LT(said, 450) << installed;
    EXPECT_GT(refusal, 60) << "no refusal line: " << refused;
    EXPECT_LT(refusal, 200) << refused;
    // Both picks closed the browser: the details' empty lower part, under
    // the modal while it is open, is the same in both pictures.
    EXPECT_EQ(c.differing(b, 400, 600, 480, 140), 0) << "the browser stays open: " << refused;
}

// "Bonus stage" needs the other game's ROM: chosen through the browser it
// is verified and the feature can be switched on; a wrong file chosen
// afterwards is kept by the runtime with its finding, the feature stays
// on, and PLAY's commit is refused: the launcher stays on the mods view
// with the runtime's sentence, nothing is written to state.toml and the
// game does not start.
TEST_F(LauncherModsWindow, ACommitTheRuntimeRefusesStaysOnTheModsViewWithItsSentence) {
    prepare(VORLEN2_DEMO, true);
    without_desktop_picker();
    ziptest::write_file(dir / "other.nes", other_game(0x5A));
    ziptest::write_file(dir / "wrong.nes", other_game(0x33));
    const std::string chosen = SCREENSHOT_DIR "/mods_refused_chosen.png", on = SCREENSHOT_DIR "/mods_refused_on.png",
                      before = SCREENSHOT_DIR "/mods_refused_wrong.png",
                      after = SCREENSHOT_DIR "/mods_refused_play.png";
    // Clicks: the feature's name (its details), "Select file"; once a line
    // stands above the list, 26 pixels lower: its checkbox; "Change file"
    // below the chosen file's name; PLAY.
    const ChildExit r = run("view:mods;wait:20;" + click_at(182, 322) + ";wait:5;" + click_at(442, 564) + ";" +
                                pick("other.nes") + ";shot:" + chosen + ";" + click_at(kBoxX, kBonusY + 26) +
                                ";wait:5;shot:" + on + ";" + click_at(442, 616) + ";" + pick("wrong.nes") +
                                ";shot:" + before + ";" + click_at(kPlayX, kPlayY) + ";wait:5;shot:" + after,
                            {"--exit-after", "30"});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string logs = session_logs();
    EXPECT_NE(logs.find("launcher feature package=demo.extras feature=bonus enabled=1 result=1"), std::string::npos)
        << "the feature was not switched on with its file verified: " << logs;
    EXPECT_NE(r.out.find("[Mods] demo.extras/bonus: Other game ROM: Checksum mismatch"), std::string::npos)
        << "the commit did not check the wrong file: " << r.out;
    EXPECT_NE(logs.find("PLAY commit result=0 error=Resolve the highlighted mod conflicts before Play.\n"),
              std::string::npos)
        << logs;
    EXPECT_NE(logs.find("launcher handoff result=1\n"), std::string::npos) << "PLAY went ahead: " << logs;
    EXPECT_EQ(logs.find("heartbeat frame="), std::string::npos) << "the game ran: " << logs;
    EXPECT_FALSE(fs::exists(dir / "mods/state.toml")) << slurp(dir / "mods/state.toml");
    // Still the mods view, its line now the runtime's sentence: "Resolve the
    // highlighted mod conflicts before Play." (about 330 pixels) where the
    // wrong file's finding (about 460) stood.
    Picture was, now;
    ASSERT_TRUE(was.load(before)) << r.out;
    ASSERT_TRUE(now.load(after)) << r.out;
    EXPECT_GT(now.bright(kBody.x, kBody.y, kBody.w, kBody.h), 1000) << "not the mods view: " << after;
    const int finding = was.text_end(kStatus.x, kStatus.y, kStatus.w, kStatus.h) - kStatus.x,
              sentence = now.text_end(kStatus.x, kStatus.y, kStatus.w, kStatus.h) - kStatus.x;
    EXPECT_GT(finding, 400) << before;
    EXPECT_GT(sentence, 250) << "no sentence: " << after;
    EXPECT_LT(sentence, 400) << after;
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
