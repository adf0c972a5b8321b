// The offline netplay seam the game mods call: the local slot is -1, the
// runner registers no session keys, and a seat point checks that its
// feature is selected, keeping the player count until it is left.
#include <gtest/gtest.h>

#include <string>

#include "cyc/nes_session_config.h"
#include "mods/runtime/mod_selection.h"
#include "net/game/cyc_net.h"
#include "tests/mods/runtime/runtime_test_util.h"

using namespace rttest;

TEST(CycNetStandin, OfflineSlotAndNoRunnerKeys) {
    EXPECT_EQ(nes_netplay_local_slot(), -1);
    // Called even though it registers nothing here, so that the checks below cover the state after
    // registration and not merely the state before it.
    nes_runner_register_session_keys();
    EXPECT_FALSE(nes_netplay_session_has("timing"));
    EXPECT_FALSE(nes_netplay_session_has("input"));
    char buffer[64];
    nes_netplay_session_describe(buffer, sizeof buffer);
    // With no keys registered, the description is its heading line alone.
    EXPECT_EQ(std::string(buffer), "nes-session/1\n");
}

TEST(CycNetStandin, SeatPointNeedsTheSelectedFeature) {
    ZUVUdoz::Runtime &rt = ZUVUdoz::state();
    reset(rt);
    // The mod has a second feature that the selection below does not mention, so the seat point
    // has to look up the feature it was given and not just the mod.
    add(rt, manifest("vorlen-2-usa.coop", "1.0", feature("coop") + feature("other")));
    rt.initialized = true;
    rt.selections["vorlen-2-usa.coop"].features["coop"] = {false, true, {}};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(nes_netplay_seat_point_enter("vorlen-2-usa.coop", "coop", 2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[netplay] turn on vorlen-2-usa.coop / coop in Mods before opening or joining a room\n");
    // A refused entry must not leave its player count of 2 behind.
    EXPECT_EQ(nes_netplay_seat_point_players(), 0);

    rt.selections["vorlen-2-usa.coop"].features["coop"] = {true, true, {}};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(nes_netplay_seat_point_enter("vorlen-2-usa.coop", "coop", 2));
    // Captured and compared with an empty string, because a successful entry must not print the
    // reminder.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(nes_netplay_seat_point_players(), 2);
    nes_netplay_seat_point_leave();
    // The count lasts from the entry to this leave, with no session needed.
    EXPECT_EQ(nes_netplay_seat_point_players(), 0);

    testing::internal::CaptureStderr();
    // A null mod or a null feature is refused even though the feature is selected at this point.
    EXPECT_FALSE(nes_netplay_seat_point_enter(nullptr, "coop", 2));
    EXPECT_FALSE(nes_netplay_seat_point_enter("vorlen-2-usa.coop", nullptr, 2));
    testing::internal::GetCapturedStderr();
}
