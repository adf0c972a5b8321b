// Captures of the shell's dialogs, the wizard's pages, the progress modal and
// the ZAD Display page in a real window under a private X server, one
// process per scene, written to the screenshot folder for a person to look
// at; each capture must be a PNG of the whole window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/child_process.h"
#include "tests/host/xvfb_display.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"

namespace {

class DialogShots : public XvfbSuite {};

TEST_F(DialogShots, EveryScene) {
    ScratchDir dir{"launcher-dialog-shots"};
    std::filesystem::create_directories(SCREENSHOT_DIR);
    for (const char *scene : {"switch_bios", "bios_play", "pgo", "fmv_timing", "skip", "network", "join_lobby",
                              "join_direct", "moderation", "restore", "wizard_toolchain", "wizard_browser", "wizard_ps1",
                              "wizard_gba", "progress", "zad_display"}) {
        SCOPED_TRACE(scene);
        const std::string out = std::string(SCREENSHOT_DIR) + "/dialog-" + scene + ".png";
        std::filesystem::remove(out);
        ChildProgram p{{DIALOG_SHEET, scene, out}, dir / "out.txt"};
        p.env = {"SDL_AUDIODRIVER=disk", "LIBGL_ALWAYS_SOFTWARE=1"};
        p.dir = dir.path;
        const ChildExit r = run_program(p, 60);
        ASSERT_EQ(r.code, 0) << slurp(dir / "out.txt");
        std::ifstream png(out, std::ios::binary);
        char sig[8] = {};
        png.read(sig, 8);
        EXPECT_EQ(std::string(sig + 1, 3), "PNG");
        EXPECT_GT(std::filesystem::file_size(out), 10000u);
    }
}

}  // namespace
