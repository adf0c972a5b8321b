// Audio, rewind and runtime rows, the start-from list (cap, offer, handover
// kinds, sync under record replay) and the match-start texts.
#include "launcher/core/launcher_runtime_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/launcher/core/launcher_settings_fixture.h"

namespace {

// Each row writes the setting directly before the call, so rows do not depend on the order of the
// ones before them. The cycle call returns the rate it has just chosen.
TEST(LauncherRuntime, AudioRateAndVolume) {
    auto m = blank_model();
    // The ring is 32000, 44100, 48000, 32040 and back to 32000, which is not numeric order. A rate
    // outside the ring, such as 22050 or 0, restarts it at 32000.
    const int rates[][2] = {{32000, 44100}, {44100, 48000}, {48000, 32040}, {32040, 32000}, {22050, 32000}, {0, 32000}};
    for (auto &c : rates) {
        m->settings.audio_freq = c[0];
        EXPECT_EQ(launcher_model_cycle_freq(m.get()), c[1]) << c[0];
    }
    // Columns are the volume before, the change and the volume after. Results stay within 0 to
    // 100: 95 + 10 gives 100 and 5 - 10 gives 0. The sum 100 + 2147483647 does not fit a 32-bit
    // int, so a plain int addition would overflow before any clamp could act.
    const int volumes[][3] = {{50, 10, 60}, {95, 10, 100}, {5, -10, 0}, {100, 2147483647, 100}, {0, -2147483647, 0}};
    for (auto &c : volumes) {
        m->settings.Volume = c[0];
        launcher_model_volume_delta(m.get(), c[1]);
        EXPECT_EQ(m->settings.Volume, c[2]) << c[0] << " " << c[1];
    }
    launcher_model_toggle_spu_hq(m.get());
    EXPECT_EQ(m->settings.spu_hq, 1);
    // A null model answers 0, which is not a rate in the ring.
    EXPECT_EQ(launcher_model_cycle_freq(nullptr), 0);
}

// The three changers depend on rewind_offered, while the two labels also answer for a null model.
TEST(LauncherRuntime, RewindCyclesAndLabels) {
    auto m = blank_model();
    m->settings.rewind_depth = 50;
    m->settings.rewind_interval = 1;
    // Had these calls taken effect, the depth would have moved from 50 to 100 and the interval
    // from 1 to 4, so the unchanged values below show that the gate holds.
    launcher_model_toggle_rewind_enabled(m.get());
    launcher_model_cycle_rewind_depth(m.get());
    launcher_model_cycle_rewind_interval(m.get());
    EXPECT_EQ(m->settings.rewind_enabled, 0);  // not offered
    EXPECT_EQ(m->settings.rewind_depth, 50);
    EXPECT_EQ(m->settings.rewind_interval, 1);
    m->rewind_offered = 1;
    launcher_model_toggle_rewind_enabled(m.get());
    EXPECT_EQ(m->settings.rewind_enabled, 1);
    // A value the list lacks steps to the next larger listed one.
    const int depths[][2] = {{50, 100}, {100, 150}, {150, 200}, {200, 50}, {75, 100}, {4, 50}, {240, 50}};
    // The listed depths are 50, 100, 150 and 200. A depth of 75 steps up to 100, while 200 and the
    // unlisted 240 have nothing larger to go to and wrap to 50.
    for (auto &c : depths) {
        m->settings.rewind_depth = c[0];
        launcher_model_cycle_rewind_depth(m.get());
        EXPECT_EQ(m->settings.rewind_depth, c[1]) << c[0];
    }
    // The listed intervals are 1, 4, 8, 12, 15 and 30. An unlisted 16 goes to 30 and 2 goes to 4,
    // while 60 lies above the whole list and wraps to 1.
    const int intervals[][2] = {{1, 4}, {4, 8}, {8, 12}, {12, 15}, {15, 30}, {30, 1}, {16, 30}, {2, 4}, {60, 1}};
    for (auto &c : intervals) {
        m->settings.rewind_interval = c[0];
        launcher_model_cycle_rewind_interval(m.get());
        EXPECT_EQ(m->settings.rewind_interval, c[1]) << c[0];
    }
    // ... and is shown as it is: the label tells what the game will use.
    const std::pair<int32_t, const char *> depth_labels[] = {{75, "75"}, {150, "150"}, {240, "240"}, {0, "50"}};
    // Zero is the exception to showing the stored number: its label is 50, the same text a null
    // model gets.
    for (auto &[v, text] : depth_labels) {
        m->settings.rewind_depth = v;
        EXPECT_STREQ(launcher_model_rewind_depth_label(m.get()), text);
    }
    // Zero falls back to 15 here, not to the first listed interval, 1. The unlisted 16 is still
    // shown as 16.
    const std::pair<int32_t, const char *> interval_labels[] = {{30, "30"}, {16, "16"}, {4, "4"}, {0, "15"}};
    for (auto &[v, text] : interval_labels) {
        m->settings.rewind_interval = v;
        EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), text);
    }
    EXPECT_STREQ(launcher_model_rewind_depth_label(nullptr), "50");
    EXPECT_STREQ(launcher_model_rewind_interval_label(nullptr), "15");
}

// Run-ahead has an offer gate of its own, whereas the two toggles further down work on a model
// with no such flag set.
TEST(LauncherRuntime, RunAheadAndToggles) {
    auto m = blank_model();
    // A valid value of 2 is asked for before the offer, so the 0 that remains comes from the gate
    // and not from clamping.
    launcher_model_set_run_ahead(m.get(), 2);
    EXPECT_EQ(m->settings.RunAhead, 0);
    m->run_ahead_offered = 1;
    // Each pair is the value asked for and the value stored. The range is 0 to 4, so 9 becomes 4
    // and -1 becomes 0.
    const int sets[][2] = {{2, 2}, {9, 4}, {-1, 0}};
    for (auto &c : sets) {
        launcher_model_set_run_ahead(m.get(), c[0]);
        EXPECT_EQ(m->settings.RunAhead, c[1]) << c[0];
    }
    launcher_model_toggle_skip_fmv(m.get());
    EXPECT_EQ(m->settings.skip_fmv, 1);
    // The return value is the state after the toggle, hence 1 and then 0.
    EXPECT_EQ(launcher_model_toggle_turbo_loads(m.get()), 1);
    EXPECT_EQ(launcher_model_toggle_turbo_loads(m.get()), 0);
}

// Replay needs support and a game that does not own its settings. The flags are first set by hand
// on the model and then reach it through launcher_model_init.
TEST(LauncherRuntime, RecordReplayGatedByGameOwnership) {
    struct Row {
        uint8_t supported, owns;
        bool available;
    };
    // The middle row has support but is still refused because the game owns its settings. Only
    // support without ownership makes replay available.
    for (const Row &r : {Row{0, 0, false}, Row{1, 1, false}, Row{1, 0, true}}) {
        auto m = blank_model();
        m->record_replay_supported = r.supported;
        m->game_owns_settings = r.owns;
        EXPECT_EQ(launcher_model_record_replay_available(m.get()), r.available);
        // The toggle is called in every row, also where replay is unavailable. There it must leave
        // the setting at 0, so a caller need not check availability first.
        launcher_model_toggle_record_replay(m.get());
        EXPECT_EQ(m->settings.record_replay, r.available ? 1 : 0);
    }
    // Through initialisation: a game that owns its settings offers no replay.
    QarnLauncherCGameConfig game{};
    game.title = "Replay";
    game.record_replay_offered = 1;
    // Replay is offered by the same config, so the refusal after initialisation cannot be put down
    // to a missing offer.
    game.game_owns_settings = 1;
    game.rom_locked = 1;
    auto m = blank_model();
    launcher_model_init(m.get(), nullptr, &game, "");
    EXPECT_FALSE(launcher_model_record_replay_available(m.get()));
    auto m2 = blank_model();
    // An empty tooltip is reported as null, so a caller has a single test for "no tooltip".
    m2->record_replay_tooltip = "";
    EXPECT_EQ(launcher_model_record_replay_tooltip(m2.get()), nullptr);
    m2->record_replay_tooltip = "Records every input.";
    EXPECT_STREQ(launcher_model_record_replay_tooltip(m2.get()), "Records every input.");
}

// Builds n start entries of kind 1 whose labels carry their index, so a test can tell which entry
// it got back. Slots repeat after 12: entry 13 has slot 1.
std::vector<LauncherStartEntry> entries(int n) {
    std::vector<LauncherStartEntry> out(n);
    for (int i = 0; i < n; ++i) {
        // Zeroing the whole entry leaves path as an empty string until a test fills it in.
        std::memset(&out[i], 0, sizeof out[i]);
        out[i].kind = 1;
        out[i].slot = i % 12;
        std::snprintf(out[i].label, sizeof out[i].label, "Entry %d", i);
    }
    return out;
}

// The list is loaded first and offered later, which shows that loading does not depend on the
// offer but reading through the accessors does.
TEST(LauncherRuntime, StartEntriesCapAndOffer) {
    auto m = blank_model();
    const auto list = entries(60);
    const uint64_t context[2] = {7, 9};
    // An old selection is planted so that the reset to -1 can be seen. An index kept across a
    // reload could point at a different entry.
    m->start_selected = 5;
    launcher_model_set_start_entries(m.get(), list.data(), 60, context);
    EXPECT_EQ(m->start_count, 48);
    EXPECT_EQ(m->start_selected, -1);
    EXPECT_EQ(m->start_context[0], 7u);
    EXPECT_EQ(m->start_context[1], 9u);
    // Of the 60 entries the first 48 are kept, so the last index is 47 and entries 48 to 59 are
    // dropped.
    EXPECT_STREQ(m->start_entries[47].label, "Entry 47");
    // Offer off: an empty list whatever was copied in.
    m->start_selected = 3;
    // The model still holds 48 entries and a selection of 3 here. The accessors hide both as long
    // as start_from_offered is 0.
    EXPECT_FALSE(launcher_model_start_from_available(m.get()));
    EXPECT_EQ(launcher_model_start_count(m.get()), 0);
    EXPECT_EQ(launcher_model_start_entry(m.get(), 0), nullptr);
    EXPECT_EQ(launcher_model_start_selected(m.get()), -1);
    // The 99 must be replaced by -1: a refused handover still writes its output, so the caller
    // never acts on an old slot.
    int32_t slot = 99;
    EXPECT_EQ(launcher_model_start_handover(m.get(), &slot, nullptr), 0);
    EXPECT_EQ(slot, -1);
    // Switching the offer on is enough to bring back the loaded entries and the selection of 3,
    // with no second load.
    m->start_from_offered = 1;
    EXPECT_EQ(launcher_model_start_count(m.get()), 48);
    EXPECT_STREQ(launcher_model_start_entry(m.get(), 3)->label, "Entry 3");
    EXPECT_EQ(launcher_model_start_entry(m.get(), 48), nullptr);
    EXPECT_EQ(launcher_model_start_selected(m.get()), 3);
    // 48 equals the count, one past the last valid index, and so reads as no selection.
    m->start_selected = 48;
    EXPECT_EQ(launcher_model_start_selected(m.get()), -1);
    // Null entries or a negative count empty the list; no context gives zero.
    for (int count : {-1, 5}) {
        // The negative count comes with a valid list and the count of 5 with a null one, so each
        // pass has one bad argument.
        launcher_model_set_start_entries(m.get(), count < 0 ? list.data() : nullptr, count, nullptr);
        EXPECT_EQ(m->start_count, 0);
        EXPECT_EQ(m->start_context[0], 0u);
    }
}

// Shows which output each entry kind fills: kind 1 hands over a slot and kind 2 a path. The result
// is the kind itself, or 0 when there is nothing usable to hand over.
TEST(LauncherRuntime, StartHandoverKinds) {
    struct Row {
        int32_t kind, slot;
        const char *path;
        int32_t result, slot_out;
        const char *path_out;
    };
    // Kind 1 is refused with slot -1, and kind 2 with an empty path. Kind 3 is refused although
    // both its slot and its path are filled. The output a kind does not use comes back as -1 or
    // null.
    const Row rows[] = {
        {1, 4, "", 1, 4, nullptr},
        {1, -1, "", 0, -1, nullptr},
        {2, -1, "/replays/a.rep", 2, -1, "/replays/a.rep"},
        {2, -1, "", 0, -1, nullptr},
        {3, 2, "/x", 0, -1, nullptr},
    };
    for (const Row &r : rows) {
        auto m = blank_model();
        m->start_from_offered = 1;
        auto list = entries(2);
        // The row goes into entry 1 while entry 0 stays a valid kind 1 with slot 0, so reading the
        // wrong entry would give a different answer.
        list[1].kind = r.kind;
        list[1].slot = r.slot;
        std::strcpy(list[1].path, r.path);
        launcher_model_set_start_entries(m.get(), list.data(), 2, nullptr);
        m->start_selected = 1;
        // Both outputs start with old values, so each row also proves that they are overwritten,
        // refusals included.
        int32_t slot = 77;
        const char *path = "stale";
        EXPECT_EQ(launcher_model_start_handover(m.get(), &slot, &path), r.result) << r.kind << " " << r.slot;
        EXPECT_EQ(slot, r.slot_out);
        // Null is compared as a pointer because EXPECT_STREQ is only wanted for rows that expect a
        // text.
        if (r.path_out)
            EXPECT_STREQ(path, r.path_out);
        else
            EXPECT_EQ(path, nullptr);
        // Without outputs the kinds answer the same.
        EXPECT_EQ(launcher_model_start_handover(m.get(), nullptr, nullptr), r.result);
    }
    int32_t slot = 5;
    EXPECT_EQ(launcher_model_start_handover(nullptr, &slot, nullptr), 0);
    EXPECT_EQ(slot, -1);
}

// Sync leaves the selection alone while record replay is off and drops it once replay is on, so
// the two are not in force together.
TEST(LauncherRuntime, StartSyncUnderRecordReplay) {
    auto m = blank_model();
    m->start_from_offered = 1;
    auto list = entries(3);
    launcher_model_set_start_entries(m.get(), list.data(), 3, nullptr);
    m->start_selected = 2;
    launcher_model_start_sync(m.get());
    EXPECT_EQ(m->start_selected, 2);
    // The setting is written directly, past the availability gate of the toggle, because only the
    // reaction of sync matters here.
    m->settings.record_replay = 1;
    launcher_model_start_sync(m.get());
    EXPECT_EQ(m->start_selected, -1);
}

// Maps an error code and the ice flag to a text for the player, with null meaning that there is
// nothing to show.
TEST(LauncherRuntime, RelayErrorTexts) {
    struct Row {
        const char *code;
        int ice;
        const char *prefix;  // null: no text
    };
    // The flag changes the wording for relay_unavailable, while ice_not_connected begins the same
    // either way. Unknown, empty and null codes give no text.
    const Row rows[] = {
        {"ice_not_connected", 0, "Couldn't start: not every player"},
        {"ice_not_connected", 1, "Couldn't start: not every player"},
        {"host_relay_unproven", 0, "Couldn't start through the host: a guest hasn't proven"},
        {"host_relay_spectators", 1, "A match carried by the host can't include spectators."},
        {"relay_unavailable", 1, "Couldn't start through the host. A guest has no connection"},
        {"relay_unavailable", 0, "Couldn't start through the host. A guest can't reach your port"},
        {"need_players", 0, nullptr},
        {"", 1, nullptr},
        {nullptr, 0, nullptr},
    };
    for (const Row &r : rows) {
        const char *text = launcher_model_relay_error_text(r.code, r.ice);
        if (!r.prefix) {
            EXPECT_EQ(text, nullptr) << (r.code ? r.code : "(null)");
            continue;
        }
        // This has to stop the test on null, because building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(text, nullptr) << r.code;
        // With a start position of 0, rfind can match only at the very beginning, which makes this
        // a "starts with" check.
        EXPECT_EQ(std::string(text).rfind(r.prefix, 0), 0u) << text;
    }
    // The rows above compare only beginnings, so two messages are also checked in full, word for
    // word.
    EXPECT_STREQ(launcher_model_relay_error_text("relay_unavailable", 0),
                 "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. "
                 "Check port forwarding/UPnP and remove any spectators.");
    EXPECT_STREQ(launcher_model_relay_error_text("ice_not_connected", 0),
                 "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
                 "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the "
                 "host.");
}

}  // namespace
