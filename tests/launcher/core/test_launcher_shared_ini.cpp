// Two writers of one config.ini, through the real program: the launcher puts
// a hotkey into [KeyMap] in place, and a windowed run that saves config.ini
// at its end (the runtime rewrites the whole file) carries that section over
// byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "launcher/core/launcher_ini_kv.h"
#include "tests/child_process.h"
#include "tests/host/xvfb_display.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

std::string section_of(const std::string &ini, const std::string &header) {
    std::size_t at = ini.find(header + "\n");
    if (at == std::string::npos) return "";
    std::size_t end = ini.find("\n[", at + header.size());
    return ini.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

class LauncherSharedIni : public XvfbSuite {};

TEST_F(LauncherSharedIni, HotkeyLineSurvivesTheRuntimesSave) {
    ScratchDir dir("shared-ini");
    const std::string exe = dir / "vorlen2";
    std::filesystem::copy_file(VORLEN2, exe);
    const std::string ini = dir / "config.ini";
    auto run_window = [&] {
        return run_program({.argv = {"timeout", "60", exe, "--hidden", "--uncapped", "--exit-after", "5",
                                     VORLEN_DEMO_ROM},
                            .out_path = dir / "out.txt",
                            .dir = dir.path,
                            .env = {"SDL_AUDIODRIVER=dummy", "ZUVUDOZ_NO_LAUNCHER=1",
                                    "ZUVUDOZ_DIAGNOSTICS_DIR=" + (dir / "diagnostics")}});
    };
    ChildExit first = run_window();  // the runtime creates config.ini with its defaults
    ASSERT_EQ(first.code, 0) << first.out;
    ASSERT_TRUE(launcher_ini_kv_write(ini.c_str(), "KeyMap", "Reset", "Ctrl+Shift+R"));
    const std::string keymap = section_of(slurp(ini), "[KeyMap]");
    ASSERT_EQ(keymap, "[KeyMap]\nReset = Ctrl+Shift+R\n");

    struct stat before;
    ASSERT_EQ(stat(ini.c_str(), &before), 0);
    ChildExit second = run_window();
    ASSERT_EQ(second.code, 0) << second.out;
    struct stat after;
    ASSERT_EQ(stat(ini.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "the run did not replace config.ini";
    const std::string saved = slurp(ini);
    EXPECT_EQ(section_of(saved, "[KeyMap]"), keymap) << saved;

    // A second key write changes only its own line.
    ASSERT_TRUE(launcher_ini_kv_write(ini.c_str(), "KeyMap", "Pause", "P"));
    std::string expected = saved;
    expected.insert(expected.find("Reset = Ctrl+Shift+R\n") + 21, "Pause = P\n");
    EXPECT_EQ(slurp(ini), expected);
}

}  // namespace
