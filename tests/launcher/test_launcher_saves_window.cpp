// The game panel's save row in the default program's launcher window, under
// a private X server, in a scratch folder with a private copy of the
// program and the battery fixture cartridge (the 6502 round-trip program of
// tests/cyc/asm/saves.s on a Namco 163 board: 8 KiB work RAM and 128 bytes
// of internal RAM, a save of 8320 bytes; byte 5 is read at start and written
// back plus 0x11): Import through the built-in browser (no desktop picker on
// PATH) replaces <exe>/saves/<name>.sav and keeps the old one as ".bak";
// PLAY then runs from the imported save. With the netplay demo cartridge
// (8 KiB of battery RAM) a save of another size is refused and the old one
// kept, so the PLAY after it still starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/host/xvfb_display.h"
#include "tests/nes/ines_builder.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

namespace fs = std::filesystem;

class LauncherSavesWindow : public XvfbSuite {
 protected:
    ScratchDir dir{"launcher-saves"};
    std::string exe, rom;

    void SetUp() override {
        XvfbSuite::SetUp();
        exe = dir / "vorlen2";
        fs::copy_file(VORLEN2, exe, fs::copy_options::overwrite_existing);
        fs::permissions(exe, fs::perms::owner_all);
        ines::Builder b = ines::Builder::ines(19, 2, 1).battery();
        const std::string code = slurp(std::string(SAVE_PROGRAMS_DIR) + "/saves_19.bin");
        ASSERT_EQ(code.size(), 8192u);
        for (size_t at = 0; at + code.size() <= b.prg.size(); at += code.size())
            std::copy(code.begin(), code.end(), b.prg.begin() + static_cast<long>(at));
        const std::vector<u8> bytes = b.bytes();
        rom = dir / "battery.nes";
        std::ofstream(rom, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        fs::create_directories(dir / "bin");
        std::ofstream(dir / "config.ini", std::ios::binary | std::ios::trunc) << "[Display]\nWindowScale = 2\n";
    }
    static std::string save_with(u8 byte5) {
        std::string s(8320, '\0');
        s[5] = static_cast<char>(byte5);
        return s;
    }
    ChildExit run(const std::string &script, std::vector<std::string> args) { return run_rom(rom, script, args); }
    ChildExit run_rom(const std::string &image, const std::string &script, std::vector<std::string> args) {
        std::vector<std::string> argv = {exe};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(image);
        ChildProgram p{argv, dir / "out.txt", dir.path,
                       {"SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "ZUVUDOZ_NO_LAUNCHER",
                        "ZUVUDOZ_DIAGNOSTICS_DIR=" + (dir / "diagnostics"), "PATH=" + (dir / "bin"),
                        "VIZ_SCRIPT=" + script, "VIZ_TEST_HIDDEN=1"}};
        return run_program(p, 90);
    }
};

TEST_F(LauncherSavesWindow, AnImportThroughTheBrowserReplacesTheSaveAndThePlayRunsFromIt) {
    fs::create_directories(dir / "saves");
    const std::string save = dir / "saves/battery.sav";
    std::ofstream(save, std::ios::binary) << save_with(0x20);
    std::ofstream(dir / "picked.sav", std::ios::binary) << save_with(0x40);
    const std::string row = SCREENSHOT_DIR "/saves_row.png", browser = SCREENSHOT_DIR "/saves_browser.png",
                      after = SCREENSHOT_DIR "/saves_row_imported.png";
    // Import, the file's name typed into the browser's File box, "Use
    // selected file", then PLAY (each a point of the hidden 1100 x 880 window).
    const ChildExit r = run("wait:20;shot:" + row + ";click:265,641;wait:5;text:picked.sav;wait:3;shot:" + browser +
                                ";click:303,708;wait:5;shot:" + after + ";click:971,819;wait:5",
                            {"--exit-after", "30"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(slurp(save + ".bak"), save_with(0x20)) << "the old save is kept";
    const std::string now = slurp(save);
    ASSERT_EQ(now.size(), 8320u);
    EXPECT_EQ(static_cast<u8>(now[5]), 0x40 + 0x11) << "the run did not start from the imported save";
    const std::string logs = [&] {
        std::string all;
        std::error_code ec;
        for (const auto &e : fs::recursive_directory_iterator(dir / "diagnostics", ec))
            if (e.path().extension() == ".log") all += slurp(e.path().string());
        return all;
    }();
    EXPECT_NE(logs.find("heartbeat frame="), std::string::npos) << "the game ran: " << logs;
}

// The same clicks with the netplay demo cartridge and a 100-byte file: the
// import is refused with the size the cartridge needs, the old save stays,
// and PLAY runs the game (which writes its own save at the end).
TEST_F(LauncherSavesWindow, AWrongSizedImportIsRefusedAndThePlayStillStarts) {
    const std::string image = dir / "demo_netplay.nes";
    fs::copy_file(VORLEN_DEMO_NETPLAY_ROM, image, fs::copy_options::overwrite_existing);
    fs::create_directories(dir / "saves");
    const std::string save = dir / "saves/demo_netplay.sav", picked = dir / "picked.sav";
    const std::string old_save(8192, '\x5A');
    std::ofstream(save, std::ios::binary) << old_save;
    std::ofstream(picked, std::ios::binary) << std::string(100, 'n');
    const std::string after = SCREENSHOT_DIR "/saves_row_refused.png";
    const ChildExit r = run_rom(image,
                                "wait:20;click:265,641;wait:5;text:picked.sav;wait:3;click:303,708;wait:5;shot:" +
                                    after + ";click:971,819;wait:5",
                                {"--exit-after", "30"});
    const std::string out = slurp(dir / "out.txt");
    EXPECT_EQ(r.code, 0) << out;
    // The browser hands on the name as typed, beside the program.
    EXPECT_NE(out.find("[launcher:save-import] rejected source=\"picked.sav\" target=\"" + save +
                       "\" bytes=100 expected=8192\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("invalid save"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(save + ".bak")) << "the old save was not replaced";
    EXPECT_EQ(slurp(save).size(), 8192u) << "the game wrote its save at the end";
}

}  // namespace
