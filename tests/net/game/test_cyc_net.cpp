// Runner hooks without a peer: the runner's session keys "timing" and "vw"
// (the width put back once after several applies), the NES_NET_TEST_PAD
// pattern, local input staging by device, the prepare step's guest flag,
// and the seat point over the real mod selection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cyc/cyc_video.h"
#include "cyc/nes_session_config.h"
#include "mods/runtime/mod_selection.h"
#include "net/core/qnet_session.h"
#include "net/game/cyc_net.h"
#include "net/game/nes_netplay.h"
#include "net/game/nes_netplay_state.h"
#include "tests/mods/runtime/runtime_test_util.h"

using namespace rttest;

namespace {

// A session state with an unstarted peer session, so the queries answer.
struct FakeSession {
    // Fills the global g_np by hand instead of going through the normal start. One object may live
    // at a time: a second would overwrite g_np, and the first destructor to run would clear it for
    // both.
    FakeSession(uint32_t slot, int local_players, int input_player, bool bundled) {
        qnet_session_config c = {};
        c.slots = 2;
        c.local_slot = uint8_t(slot);
        c.input_window = 3;
        c.session_id = 1;
        c.tag = QNET_TAG_QNET;
        qnet_session_callbacks cb = {};
        cb.sample_local = nes_netplay_host_sample_local;
        cb.publish = nes_netplay_host_publish;
        // The reset must come before the session is stored, or it would wipe the pointer that the
        // destructor needs.
        g_np = nes_netplay_state{};
        g_np.session = qnet_session_create(&c, &cb);
        g_np.active = 1;
        g_np.slots = 2;
        g_np.local_slot = slot;
        g_np.local_players = local_players;
        g_np.input_player = input_player;
        // Seat bundling is switched by its own call, and the destructor turns it off again so that
        // it does not leak into the next row or test.
        nes_netplay_enable_local_seats(bundled);
    }
    ~FakeSession() {
        // Destroy first: the assignment below clears g_np.session, and the pointer would be lost.
        qnet_session_destroy(g_np.session);
        g_np = nes_netplay_state{};
        nes_netplay_enable_local_seats(false);
    }
};

}  // namespace

TEST(CycNetKeys, Timing) {
    // Of these values just "0:0" is accepted. Other numbers, trailing text, a missing second half,
    // an empty string and null all answer 0.
    const std::pair<const char *, int> rows[] = {
        {"0:0", 1}, {"0:300", 0}, {"1:0", 0}, {"0:0x", 0}, {"0", 0}, {"", 0}, {"0:263", 0},
    };
    for (const auto &[value, applied] : rows) EXPECT_EQ(cyc_net_timing_apply(value), applied) << value;
    EXPECT_EQ(cyc_net_timing_apply(nullptr), 0);
}

TEST(CycNetKeys, WidthRestoredOnce) {
    // Sets a known start, mode 0 at width 256, which the restore further down has to bring back.
    cyc_video_set_mode(0);
    cyc_video_request_width(256);
    cyc_video_apply_pending();
    // The refused values come first and the two accepted ones last, so two applies happen in a row
    // without a restore between them.
    const std::pair<const char *, int> rows[] = {
        {"855", 0}, {"866", 0}, {"254", 0}, {"600x", 0}, {"", 0}, {"856", 1}, {"600", 1},
    };
    for (const auto &[value, applied] : rows) EXPECT_EQ(cyc_net_vw_apply(value), applied) << value;
    EXPECT_EQ(cyc_video_width(), 600);
    cyc_net_vw_restore();
    // The width before the first apply comes back, not the 856 that the second apply replaced.
    EXPECT_EQ(cyc_video_width(), 256);
    // A second restore (the host applies its bootstrap twice, the session
    // restores once more at shut-down) changes nothing.
    cyc_video_request_width(400);
    cyc_video_apply_pending();
    cyc_net_vw_restore();
    // Had the first restore kept its saved width, this would be 256 again.
    EXPECT_EQ(cyc_video_width(), 400);

    // A non-zero mode comes back as the mode.
    cyc_video_set_mode(1);
    cyc_video_apply_pending();
    // Read from the video module rather than written as a number, so the test does not depend on
    // the width that mode 1 has.
    const int mode_width = cyc_video_width();
    // Applying a width moves the video to mode 0, so the restore has to bring back the mode and
    // not merely the number of pixels.
    EXPECT_EQ(cyc_net_vw_apply("300"), 1);
    EXPECT_EQ(cyc_video_mode(), 0);
    cyc_net_vw_restore();
    EXPECT_EQ(cyc_video_mode(), 1);
    EXPECT_EQ(cyc_video_width(), mode_width);
    // The video settings outlive the test, so mode 0 is put back for whatever runs next in this
    // process.
    cyc_video_set_mode(0);
    cyc_video_apply_pending();
}

TEST(CycNetKeys, RunnerKeysRegisteredWhenMissing) {
    nes_runner_register_session_keys();
    for (const char *key : {"input", "seats", "mods", "timing", "vw"}) EXPECT_TRUE(nes_netplay_session_has(key)) << key;
    char text[512];
    nes_netplay_session_describe(text, sizeof text);
    // The line breaks on both sides make this match a whole line, so a longer value such as "0:00"
    // would not pass.
    EXPECT_NE(std::string(text).find("\ntiming=0:0\n"), std::string::npos) << text;
}

TEST(CycNetTestPad, Pattern) {
    struct Row {
        const char *spec;
        uint32_t tick;
        uint8_t pad;
    };
    // The pad passed in is 0x33, and an empty spec returns it unchanged. A spec replaces it: "3"
    // is still 0 at tick 149 and gives 0x41 at 150, while "0:10" gives 0x10 at ticks 10 and 15 and
    // 0 at 9 and 16. The rows sit on both sides of these edges.
    const Row rows[] = {
        {"3", 0, 0},      {"3", 149, 0},    {"3", 150, 0x41},  {"3", 168, 0xC1}, {"0:10", 9, 0},
        {"0:10", 10, 0x10}, {"0:10", 15, 0x10}, {"0:10", 16, 0}, {"0:10", 69, 0},  {"", 5, 0x33},
    };
    for (const Row &r : rows) EXPECT_EQ(cyc_net_test_pad(r.spec, r.tick, 0x33), r.pad) << r.spec << " @" << r.tick;
}

TEST(CycNetStaging, ByDevice) {
    struct Row {
        const char *name;
        bool bundled;
        int local_players, input_player, devices;
        uint32_t suppress;
        // A player takes 10 bits: the pad in the low 8 and the extra word above it. Device 3 has
        // pad 0x04 and extra 2, which gives 0x204. For two bundled players the second is shifted
        // by 10, so 0x101 with 0x002 becomes 0x901.
        uint32_t staged;
    };
    // The pads differ from device to device, so the staged value shows which device was read.
    const uint8_t pads[4] = {0x01, 0x02, 0x03, 0x04};
    const uint32_t extras[4] = {1, 0, 0, 2};
    const Row rows[] = {
        {"input player 3, two bundled: device 3 then nothing", true, 2, 3, 4, 0, 0x204},
        {"input player 0, two bundled", true, 2, 0, 4, 0, 0x101 | 0x002u << 10},
        {"one player without bundling", false, 2, 1, 4, 0, 0x002},
        {"suppressed", true, 2, 0, 4, 1, 0},
        {"suppress flag's high bits ignored", false, 1, 0, 4, 0x101, 0},
        {"past the window's two devices", false, 1, 2, 2, 0, 0},
    };
    for (const Row &r : rows) {
        // Built anew for each row and destroyed at the end of the loop body, so staged input from
        // one row cannot satisfy the next.
        FakeSession s(0, r.local_players, r.input_player, r.bundled);
        cyc_net_stage_devices(pads, extras, r.devices, r.suppress);
        EXPECT_EQ(g_np.staged_input, r.staged) << r.name;
    }
    // The window's hook: held back stages nothing pressed; without a started
    // driver nothing is admitted.
    FakeSession s(1, 1, 1, false);
    // The input player is 1, so the second entry is used: pad 0x22 with word 3 gives 0x322.
    const uint8_t two[2] = {0x11, 0x22};
    const uint32_t words[2] = {0, 3};
    EXPECT_EQ(cyc_net_admit_players(two, words, false), 0);
    EXPECT_EQ(g_np.staged_input, 0x322u);
    EXPECT_EQ(cyc_net_admit_players(two, words, true), 0);
    // Holding back overwrites the 0x322 staged by the call before; leaving the old value in place
    // would repeat the press.
    EXPECT_EQ(g_np.staged_input, 0u);
}

TEST(CycNetPrepare, GuestFlag) {
    // A null netplay or spectator means that the variable is unset. The run is a guest when
    // netplay is on and either the slot is not 0 or the spectator variable is "1"; the first row
    // shows that slot "1" alone does not count.
    struct Row {
        const char *netplay, *slot, *spectator;
        int guest;
    };
    const Row rows[] = {
        {nullptr, "1", nullptr, 0}, {"1", "0", nullptr, 0}, {"1", "1", nullptr, 1}, {"1", "0", "1", 1},
    };
    for (const Row &r : rows) {
        // Null entries are actively unset, since a variable left over from the previous row would
        // change the result.
        r.netplay ? setenv("NES_NETPLAY", r.netplay, 1) : unsetenv("NES_NETPLAY");
        setenv("NES_NET_SLOT", r.slot, 1);
        r.spectator ? setenv("NES_NET_SPECTATOR", r.spectator, 1) : unsetenv("NES_NET_SPECTATOR");
        nes_netplay_config c;
        EXPECT_EQ(cyc_net_prepare(&c), r.guest);
        EXPECT_EQ(cyc_net_guest(), r.guest);
    }
    // A pending record is taken, then the variables apply over it.
    nes_netplay_config pending;
    // The variables still hold the last row, with netplay on, slot 0 and spectator on, which is
    // why the answer below is 1. The test sets no variable for the delay, so the record's 7 must
    // survive.
    nes_netplay_config_defaults(&pending);
    pending.enabled = 1;
    pending.delay = 7;
    nes_netplay_set_pending_config(&pending);
    nes_netplay_config c;
    EXPECT_EQ(cyc_net_prepare(&c), 1);
    EXPECT_EQ(c.delay, 7);
    // The record is used up by the prepare step, so a second one would not see it.
    EXPECT_FALSE(nes_netplay_pending());
    // The environment belongs to the whole process, and later tests must not start as guests.
    for (const char *n : {"NES_NETPLAY", "NES_NET_SLOT", "NES_NET_SPECTATOR"}) unsetenv(n);
    // Netplay off: starting is a no-op.
    nes_netplay_config_defaults(&c);
    EXPECT_EQ(cyc_net_start(&c, "/nonexistent"), 0);
}

TEST(CycNetSeatPoint, InputPlayerAndRequirements) {
    struct Row {
        const char *name;
        const char *online_input;  // the feature option's value
        const char *env;           // NES_NET_INPUT_PLAYER
        int input_player;          // with a session at slot 1 and input player 0
    };
    // Input players count from 0, so "device3" gives 2 and "device1" gives 0. "seat", "device5"
    // and "device33" fall back to the local slot, which is 1 here and differs from the session's
    // starting input player 0. In the last row the variable's "0" beats the 2 that "device3" would
    // give.
    const Row rows[] = {
        {"device3", "device3", nullptr, 2},
        {"device1", "device1", nullptr, 0},
        {"seat is the local slot", "seat", nullptr, 1},
        {"device5 is the local slot", "device5", nullptr, 1},
        {"device33 is the local slot", "device33", nullptr, 1},
        {"the variable wins", "device3", "0", 0},
    };
    ZUVUdoz::Runtime &rt = ZUVUdoz::state();
    for (const Row &r : rows) {
        // The mod runtime is one shared object, so each row clears it and registers the mod again
        // with its own option value.
        reset(rt);
        add(rt, manifest("vorlen-2-usa.coop", "1.0",
                         feature("coop") + choice_option("coop", "online-input", r.online_input,
                                                         {"seat", "device1", "device3", "device5", "device33"})));
        // Set by hand so that the selection made here is used without running the runtime's normal
        // start.
        rt.initialized = true;
        rt.selections["vorlen-2-usa.coop"].features["coop"] = {true, true, {}};
        r.env ? setenv("NES_NET_INPUT_PLAYER", r.env, 1) : unsetenv("NES_NET_INPUT_PLAYER");
        FakeSession s(1, 1, 0, false);
        EXPECT_TRUE(nes_netplay_seat_point_enter("vorlen-2-usa.coop", "coop", 2)) << r.name;
        EXPECT_EQ(nes_netplay_input_player(), r.input_player) << r.name;
        EXPECT_EQ(nes_netplay_required_players(), 2) << r.name;
        EXPECT_NE(nes_netplay_required_capabilities(), 0u) << r.name;
        // Leaving drops both requirements; the checks below would catch a player count that stays
        // behind and holds up a later room.
        nes_netplay_seat_point_leave();
        EXPECT_EQ(nes_netplay_required_players(), 0) << r.name;
        EXPECT_EQ(nes_netplay_required_capabilities(), 0u) << r.name;
    }
    unsetenv("NES_NET_INPUT_PLAYER");

    // A feature that is not selected sets nothing.
    rt.selections["vorlen-2-usa.coop"].features["coop"] = {false, true, {}};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(nes_netplay_seat_point_enter("vorlen-2-usa.coop", "coop", 2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[netplay] turn on vorlen-2-usa.coop / coop in Mods before opening or joining a room\n");
    EXPECT_EQ(nes_netplay_required_players(), 0);
    // Captured to keep the messages out of the test output; their text is not compared.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(nes_netplay_seat_point_enter(nullptr, "coop", 2));
    EXPECT_FALSE(nes_netplay_seat_point_enter("vorlen-2-usa.coop", nullptr, 2));
    testing::internal::GetCapturedStderr();
}
