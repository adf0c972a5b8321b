// Replay capture in a build with a mods identity: the developer feature
// "replay-capture" gates recording, and the selection the session opened is
// copied beside each segment.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cyc/cyc_host_files.h"
#include "cyc/cyc_replay.h"
#include "cyc/cyc_run.h"
#include "cyc/cyc_session.h"
#include "cyc/cyc_state.h"
#include "mods/runtime/qarn_launcher_mod_provider.h"
#include "nes/cyc_trace.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "tests/cyc/fake_native.h"
#include "tests/mods/runtime/runtime_test_util.h"
#include "tests/slurp.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> segments(const fs::path &dir) {
    std::vector<fs::path> out;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().extension() == ".cycreplay") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

void frames(int n) {
    const u8 pads[2] = {0, 0}, raw[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        cyc_replay_frame_begin(pads, raw, pads);
        cyc_run_frame();
        cyc_replay_frame_end();
    }
}

}  // namespace

TEST(ReplayMods, FeatureGatesRecordingAndSelectionIsASidecar) {
    rttest::OnDisk disk;
    disk.place(disk.manifest("zuvudoz.developer.replay", "1.0.0",
                             rttest::feature("replay-capture") + rttest::plugin("replay-capture", "zuvudoz.replay-capture")));
    cyc_native_mods_target = disk.crc.c_str();
    char error[512] = "";
    ASSERT_TRUE(cyc_session_mods_init(disk.root.c_str(), error, sizeof error)) << error;
    const QarnLauncherCModProvider *p = cyc_session_mods_provider();
    ASSERT_NE(p, nullptr);
    auto choose = [&](int on) {
        ASSERT_EQ(p->feature_enable(p->user, "zuvudoz.developer.replay", "replay-capture", on), 1);
        ASSERT_TRUE(cyc_session_mods_start(disk.image.c_str(), false, error, sizeof error)) << error;
    };
    choose(0);

    std::ifstream in(VORLEN_DEMO_ROM, std::ios::binary);
    std::vector<u8> rom((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(cyc_load_ines(rom.data(), rom.size()));
    cyc_power_on(0);
    cyc_run_power_on();
    cyc_state_set_host(&HOST_STATE);

    const fs::path dir = disk.tmp.path / "replays";
    setenv("ZUVUDOZ_REPLAY_DIR", dir.c_str(), 1);
    EXPECT_EQ(cyc_replay_init("m"), 0);  // the mods forbid recording: nothing starts
    frames(2);
    EXPECT_FALSE(fs::exists(dir));

    choose(1);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    frames(3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[replay] recording started (Mods: Replay capture enabled)\n");
    EXPECT_EQ(cyc_replay_active(), 1);

    choose(0);
    testing::internal::CaptureStderr();
    frames(2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[replay] recording stopped (Mods: Replay capture disabled); segment 1 closed\n");
    EXPECT_EQ(cyc_replay_active(), 0);

    choose(1);
    testing::internal::CaptureStderr();
    frames(2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[replay] recording resumed (Mods: Replay capture enabled)\n");
    testing::internal::CaptureStdout();
    cyc_replay_shutdown();
    testing::internal::GetCapturedStdout();

    auto segs = segments(dir);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_NE(slurp(segs[0]).find("\nWHY start\n"), std::string::npos);
    EXPECT_NE(slurp(segs[1]).find("\nWHY recording resumed\n"), std::string::npos);
    EXPECT_NE(slurp(segs[1]).find("\nMODS 1\n"), std::string::npos);
    // The sidecar is the selection of the mods root this session opened.
    const std::string selection = slurp(disk.root / "state.toml");
    EXPECT_NE(selection.find("replay-capture"), std::string::npos) << selection;
    EXPECT_EQ(slurp(segs[1].string() + ".mods.toml"), selection);
    unsetenv("ZUVUDOZ_REPLAY_DIR");
}
