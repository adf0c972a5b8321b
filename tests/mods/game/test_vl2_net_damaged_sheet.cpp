// The netplay profile in a build whose embedded character sheet is damaged
// (this program links pictures of the right sizes whose bytes fail the
// sheet's identity check instead of the real ones): a profile that needs the
// character prints the loader's error as its "[netplay] Brask source" line
// and applies nothing.
#include <gtest/gtest.h>

#include <string>

#include "cyc/nes_session_config.h"
#include "mods/game/vl2_brask.h"
#include "mods/game/vl2_net.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/harness_machine.h"
#include "tests/mods/game/harness_netplay.h"

// The damaged pictures: the supported sizes, all zeros.
extern const char vl2_brask_sheet_png[];
extern const char vl2_brask_jump_png[];
const char vl2_brask_sheet_png[VL2_BRASK_SHEET_SIZE] = {};
const char vl2_brask_jump_png[VL2_BRASK_JUMP_SIZE] = {};

namespace {

TEST(Vl2NetDamagedSheet, ACharacterProfilePrintsTheSheetFailureAndAppliesNothing) {
    harness::reset_machine();
    harness::reset_netplay();
    nes_netplay_session_restore();
    harness::commit({}, {});
    harness::select_feature("vorlen-2-usa.coop", "coop", true);
    // Co-op on with the character on in reskin mode.
    const std::string t = "nes-session/1\ntiming=0:0\nvw=256\nvl2=3:1:0:0:1:0:1:1:3:0:0:0:0:0:0:0:0:0:1\n";
    char error[256] = "";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(nes_netplay_session_apply(t.c_str(), error, sizeof error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[netplay] Brask source: Unsupported character PNG revision\n");
    EXPECT_EQ(std::string(error), "cannot apply vl2=3:1:0:0:1:0:1:1:3:0:0:0:0:0:0:0:0:0:1");
    EXPECT_FALSE(vl2_net_sealed());
    EXPECT_EQ(harness::seat_players(), 0);
    u8 hash[32];
    EXPECT_FALSE(vl2_brask_source_hash(hash));
    nes_netplay_session_restore();
}

}  // namespace
