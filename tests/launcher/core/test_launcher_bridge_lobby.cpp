// The game's launcher bridge over the real lobby descriptor (the launcher
// entry is the recording double): the description carries the netplay
// table, PLAY with an arranged match leaves the converted start record
// pending, and a match's end reaches the glue once at the next launcher.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/cyc_settings.h"
#include "launcher/core/cyc_ui_launcher_internal.h"
#include "launcher/cyc_launcher.h"
#include "net/game/nes_host_lobby.h"
#include "net/game/qarn_netplay_host.h"
#include "tests/launcher/core/bridge_doubles.h"

namespace {

// Fixture that runs the real bridge code while a recording double takes the place of the launcher
// entry: whatever the bridge hands over is read back from g_entry. Both g_entry and the pending
// netplay start outlive a single test, so SetUp resets them along with the settings. A test
// scripts g_entry first, then calls run().
class BridgeLobby : public ::testing::Test {
 protected:
    cyc_settings settings{};
    char rom[1024] = "/games/demo.nes";

    void SetUp() override {
        g_entry = EntryScript{};
        nes_netplay_set_pending_config(nullptr);
        cyc_settings_default(&settings);
    }
    int run() {
        const cyc_launch_record launch = {nullptr, {0, 0}, 0};
        return cyc_ui_launcher(&settings, "/opt/game/config.ini", nullptr, rom, sizeof rom, false, &launch, nullptr);
    }
};

TEST_F(BridgeLobby, TheDescriptionCarriesTheGluesTable) {
    ASSERT_EQ(run(), CYC_LAUNCHER_PLAY);
    ASSERT_NE(g_entry.game.netplay, nullptr);
    EXPECT_EQ(g_entry.game.netplay, qarn_netplay_host_callbacks());
    EXPECT_EQ(g_entry.game.netplay_enabled, 1);
    EXPECT_STREQ(nes_host_lobby_description()->platform_id, "nes");
}

TEST_F(BridgeLobby, ArrangedMatchBecomesTheConvertedPendingStart) {
    // The hook plays the part of the launcher filling in an arranged match. Several values are
    // chosen to show a conversion and not a copy: input_player -1 must come out as 0, slots 0 as
    // the 2 seats, and rollback 0 as mode 1.
    g_entry.edit = [](QarnLauncherCSettings* l) {
        l->launch = QarnLauncherCNetplayLaunch{};
        l->launch.valid = 1;
        l->launch.local_slot = 1;
        l->launch.input_player = -1;
        l->launch.session_id = 4242;
        l->launch.input_delay = 5;
        l->launch.input_prediction = 4;
        l->launch.seats = 2;
        l->launch.slots = 0;
        l->launch.occupied_mask = 3;
        l->launch.rollback = 0;
        l->launch.relay = 1;
        std::snprintf(l->launch.bind, sizeof l->launch.bind, "0.0.0.0:7101");
        std::snprintf(l->launch.peer, sizeof l->launch.peer, "127.0.0.1:7777");
    };
    ASSERT_EQ(run(), CYC_LAUNCHER_PLAY);
    ASSERT_TRUE(nes_netplay_pending());
    nes_netplay_config c{};
    ASSERT_EQ(nes_netplay_take_pending_config(&c), 1);
    EXPECT_EQ(c.enabled, 1);
    EXPECT_EQ(c.slot, 1);
    EXPECT_EQ(c.slots, 2) << "slots 0: the seats";
    EXPECT_EQ(c.occupied_mask, 3u);
    EXPECT_EQ(c.input_player, 0);
    EXPECT_EQ(c.delay, 5);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.mode, 1) << "rollback whatever the launch says";
    EXPECT_EQ(c.session_id, 4242u);
    EXPECT_EQ(c.relay, 1);
    EXPECT_EQ(c.transport, 2);
    EXPECT_STREQ(c.bind, "0.0.0.0:7101");
    EXPECT_STREQ(c.peer, "127.0.0.1:7777");

    // The launcher closed: nothing pending, whatever the record held.
    SetUp();
    // The fixture was reset by hand just above, which dropped both the edit hook and the first
    // half's pending start. A start pending after this run could therefore come only from the run
    // itself.
    g_entry.result = 1;
    run();
    EXPECT_FALSE(nes_netplay_pending());
}

TEST_F(BridgeLobby, MatchEndReachesTheGlueOnceAndReopensTheRoom) {
    ASSERT_EQ(run(), CYC_LAUNCHER_PLAY);
    const QarnLauncherCNetplayCallbacks* t = qarn_netplay_host_callbacks();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(g_entry.game.netplay_auto_connect, 0);
    // The end of the match is reported between two launcher runs. The next run hands the reason to
    // the glue and sets auto-connect, which the first run left at 0.
    cyc_ui_net_returned("peer_disconnected");
    ASSERT_EQ(run(), CYC_LAUNCHER_PLAY);
    EXPECT_STREQ(t->last_error(nullptr), "peer_disconnected");
    EXPECT_EQ(g_entry.game.netplay_auto_connect, 1) << "the launcher opens the room again";
    // Clearing the text first makes the next check meaningful: if the third run passed the reason
    // again, last_error would no longer be empty.
    t->clear_last_error(nullptr);
    ASSERT_EQ(run(), CYC_LAUNCHER_PLAY);
    EXPECT_STREQ(t->last_error(nullptr), "") << "passed once";
    EXPECT_EQ(g_entry.game.netplay_auto_connect, 0);
}

}  // namespace
