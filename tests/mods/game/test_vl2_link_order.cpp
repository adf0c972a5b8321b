// The engine's widescreen plugin is linked ahead of the game mods here; the
// game mods' registrations still run first, so its reset callback comes
// after the game's five.
#include <gtest/gtest.h>

#include "cyc/cyc_video.h"
#include "mods/game/vl2_register.h"
#include "tests/mods/game/harness.h"

TEST(Vl2LinkOrder, EngineWidescreenRegistersAfterTheGameMods) {
    const std::vector<void (*)()> expected = {vl2_reset_slowdown, vl2_reset_backports, vl2_reset_brask,
                                              vl2_reset_weapons, vl2_reset_noflicker, widescreen_reset};
    EXPECT_EQ(harness::reset_callbacks(), expected);
    const std::vector<std::string> ids = harness::activation_ids();
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), "zuvudoz.widescreen");
}
