// The lobby room over the shared fake netplay table and fake mod provider:
// the room snapshot and file checks, the drop rules, the seat rows' texts,
// the start's delay and prediction, the launch hand-off's refusals, the
// script's "netplay:" steps, and the room view and its popups drawn in a
// headless ImGui context.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "launcher/core/launcher_debug.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_text.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/qarn_moderation.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_lobby.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/core/launcher_peripherals.h"
#include "launcher/core/launcher_profiles.h"
#include "tests/launcher/screens/fake_mod_provider.h"
#include "tests/launcher/screens/fake_netplay.h"
#include "tests/launcher/screens/fake_pak_catalog.h"
#include "tests/launcher/screens/imgui_headless.h"
#include "tests/scratch_dir.h"

namespace {

using namespace qui;

// A model with netplay on over the fake table, with or without a verified
// game copy, and the fake mod provider.
struct Room {
    // The model keeps pointers to np and provider below, so a Room has to stay where it was built;
    // copying or moving one would leave the new model pointing into the old object. In return, a
    // test that changes r.np or r.provider later is seen by the model at once.
    LauncherModel m;
    FakeNetplay room;
    QarnLauncherCNetplayCallbacks np{};
    FakeModProvider mods;
    QarnLauncherCModProvider provider{};
    // Besides filling the members, this resets room and status state that lives outside the
    // object. Tests therefore set g_lobby, g_room and g_np only after their Room exists, and a
    // second Room built in the same test wipes what the first one left there.
    Room() {
        launcher_model_init(&m, nullptr, nullptr, nullptr);
        // In a room whose seat count, spectator base and launch record the
        // tests set; a public address the room panel can show.
        room.in_lobby = 1;
        // Zero is not above 1, so the table gives no seat count and a snapshot falls back to the
        // model's own figure until a test sets this.
        room.room_slots = 0;
        room.spectator_base = 0;
        room.launch_filled = true;
        room.input_prediction = 8;
        room.external_ip = "203.0.113.9";
        // This is a copy of the fake's table. Nulling a slot in np removes that one function for
        // the launcher while the fake keeps its own, and assigning room_table() again brings the
        // removed slots back.
        np = room.room_table();
        provider = mods.table();
        m.netplay = &np;
        m.netplay_available = 1;
        m.mod_provider = &provider;
        no_rom();
        lobby_room_reset();
        g_np = NpScreenState{};
    }
    // Puts the model in the state the launch code accepts as having a game copy. Without this call
    // np_try_launch refuses the launch and the "play" script step keeps waiting, so tests of a
    // successful start need it first.
    void rom() {
        m.media_chosen = 1;
        std::strcpy(m.rom_path, "/games/demo.nes");
        std::strcpy(m.rom_identity, "40 KB");
    }
    void no_rom() {
        m.media_chosen = 0;
        m.rom_path[0] = 0;
        std::strcpy(m.rom_identity, "--");
    }
    // Takes a new snapshot from the present state of the model and the table, so each call shows
    // changes made since the last. It is not free of side effects: a seat count answered by the
    // table is also written to m.room_max_players.
    LobbySnapshot snap() {
        LobbySnapshot s;
        np_lobby_snapshot(&m, &np, &s);
        return s;
    }
};

// --- Snapshot ---

TEST(LobbySnapshot, SeatsSpectatorsWaitingAndFiles) {
    // One room member as the table would report it. The slot is the wire slot, shared by seats and
    // spectator places. The counts and the missing list matter only when known is set, and the
    // list holds package/feature pairs separated by semicolons.
    struct Member {
        const char *name;
        int slot;
        bool spectator, host, ready, local, known;
        int packages, files;
        const char *missing;
    };
    // The rules can be traced through the rows. With base 4 and two places, the spectator slots
    // are 4 and 5, so Sam at 4 is taken and Out at 6 is dropped. Bo is ready but lacks two
    // packages, so he waits; Cy lacks none but is not ready, so he waits too. A member with a
    // missing package is counted as waiting and not among the missing files.
    const struct {
        const char *what;
        int allow, max_spec, base;
        std::vector<Member> members;
        int seated, spec_taken, waiting, files;
        const char *waiting_names, *files_text;
    } cases[] = {
        {"wire slot 9 is dropped", 0, 0, 0, {{"Ana", 0, 0, 1, 1, 1, 0, 0, 0, ""}, {"Far", 9, 0, 0, 0, 0, 0, 0, 0, ""}},
         1, 0, 0, 0, "", ""},
        {"a spectator outside base..base+capacity-1 is dropped", 1, 2, 4,
         {{"Ana", 0, 0, 1, 1, 1, 0, 0, 0, ""}, {"Sam", 4, 1, 0, 1, 0, 0, 0, 0, ""}, {"Out", 6, 1, 0, 1, 0, 0, 0, 0, ""}},
         1, 1, 0, 0, "", ""},
        {"spectator base 0 gives no spectator places", 1, 4, 0,
         {{"Ana", 0, 0, 1, 1, 1, 0, 0, 0, ""}, {"Sam", 0, 1, 0, 1, 0, 0, 0, 0, ""}}, 1, 0, 0, 0, "", ""},
        {"a ready member lacking mods still waits; one not ready waits", 0, 0, 0,
         {{"Ana", 0, 0, 1, 1, 1, 0, 0, 0, ""}, {"Bo", 1, 0, 0, 1, 0, 1, 2, 0, ""}, {"Cy", 2, 0, 0, 0, 0, 0, 0, 0, ""}},
         3, 0, 2, 0, "Bo, Cy", ""},
        {"the host never waits or lacks files; files listed with labels", 0, 0, 0,
         {{"Ana", 0, 0, 1, 0, 1, 1, 3, 2, "p/f"}, {"Bo", 1, 0, 0, 1, 0, 1, 0, 1, "p/f;;broken;q/g"}},
         2, 0, 0, 1, "", "Bo (Their ROM, g)"},
        {"files are not counted for my own row, nor with mods missing", 0, 0, 0,
         {{"Ana", 0, 0, 1, 1, 0, 0, 0, 0, ""}, {"Me", 1, 0, 0, 1, 1, 1, 0, 1, "p/f"}, {"Cy", 2, 0, 0, 1, 0, 1, 1, 1, "p/f"}},
         3, 0, 1, 0, "Cy", ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        Room r;
        r.room.room_slots = 4;
        r.room.room_allow_spectators = k.allow;
        r.room.room_max_spectators = k.max_spec;
        r.room.spectator_base = k.base;
        // The provider knows only p/f, under the resource label "Their ROM". That is why the list
        // "p/f;;broken;q/g" ends as "Their ROM, g": the first pair finds its label, the empty
        // piece and the one without a slash are dropped, and the unknown q/g shows its feature id.
        auto &f = r.mods.add("p", "f", "Feature F");
        r.mods.resource(f, "rom", "Their ROM", true);
        for (const Member &mm : k.members) {
            // The fake takes the flags as host, ready, local and then the slot, which is not the
            // order of the Member columns. What it does not take is written through the returned
            // row before the next member is added.
            QarnLauncherCNetplayMember &row = r.room.member(mm.name, mm.host, mm.ready, mm.local, mm.slot);
            row.spectator = mm.spectator;
            row.mods_known = mm.known;
            row.packages_missing = mm.packages;
            row.files_missing = mm.files;
            std::snprintf(row.missing_text, sizeof row.missing_text, "%s", mm.missing);
        }
        const LobbySnapshot s = r.snap();
        EXPECT_EQ(s.seated, k.seated);
        int spec = 0;
        for (int i = 0; i < 4; ++i) spec += s.spectator_taken[i];
        EXPECT_EQ(spec, k.spec_taken);
        EXPECT_EQ(s.waiting_count, k.waiting);
        EXPECT_STREQ(s.waiting_names, k.waiting_names);
        EXPECT_EQ(s.files_count, k.files);
        EXPECT_STREQ(s.files_text, k.files_text);
        // Base 0 means the room has no spectator slots, so the capacity has to be 0 even in the
        // row whose room allows spectators and asks for four of them.
        if (k.base == 0) {
            EXPECT_EQ(s.spectator_capacity, 0);
        }
    }
}

TEST(LobbySnapshot, SeatCountFromTheTableTheModelOrTheRoomType) {
    Room r;
    r.room.room_slots = 12;  // the table's answer wins, is stored, and is capped at 8
    // Only the snapshot's count is held to 8. The model keeps the table's raw 12, so code that
    // reads room_max_players directly can meet a number above the eight seats.
    EXPECT_EQ(r.snap().seat_count, 8);
    EXPECT_EQ(r.m.room_max_players, 12);
    r.room.room_slots = 1;  // not above 1: the model's figure
    r.m.room_max_players = 3;
    EXPECT_EQ(r.snap().seat_count, 3);
    r.m.room_max_players = 0;  // else the room type's maximum (the game's player count here)
    const int by_type = launcher_model_netplay_room_max_players(&r.m, 0);
    // The expected value is worked out from the model's own answer, so the test does not depend on
    // the default player count: an answer of 1 gives two seats, 4 gives four and 12 would give
    // eight.
    EXPECT_EQ(r.snap().seat_count, by_type > 1 ? std::min(by_type, 8) : 2);
    r.np.lobby_max_slots = nullptr;
    r.m.room_max_players = 1;  // nothing above 1: two seats
    EXPECT_EQ(r.snap().seat_count, 2);
}

TEST(LobbySnapshot, TwoConsolesByKindSeatsAndAbsentSlots) {
    // The table's slots are plain function pointers, so the lambdas put into them cannot capture
    // anything. Static variables are visible to them without a capture and carry each case's
    // answers in.
    static int kind, offered;
    const struct {
        int seats;
        bool get, available;
        int kind, offered;
        uint8_t two;
    } cases[] = {
        {4, false, false, 0, 0, 0},  // this game's table: no kind slots
        {4, true, true, 1, 1, 1},
        {4, true, true, 0, 1, 0},    // the table says standard: it stays standard
        {4, false, true, 0, 1, 1},   // no kind reported, the choice offered
        {4, false, true, 0, 0, 0},
        {3, true, true, 1, 1, 0},    // three seats are never two consoles
        {8, true, false, 1, 0, 1},
    };
    for (const auto &k : cases) {
        Room r;
        r.room.room_slots = k.seats;
        kind = k.kind;
        offered = k.offered;
        // The plus sign turns the lambda into a function pointer. Without it the two arms of the
        // conditional would be a closure and nullptr, which share no common type, and the line
        // would not compile.
        r.np.lobby_kind_get = k.get ? +[](void *) -> int32_t { return kind; } : nullptr;
        r.np.lobby_kind_available = k.available ? +[](void *) -> int32_t { return offered; } : nullptr;
        EXPECT_EQ(r.snap().two_consoles, k.two) << k.seats << " " << k.get << k.available << k.kind << k.offered;
    }
}

TEST(LobbySnapshot, NameListsAreCutAtTheirSizes) {
    Room r;
    r.room.room_slots = 8;
    r.room.member("Host", true, true, true);
    const std::string long_name(60, 'n');
    // Odd guests are ready but lack a file and even ones are not ready, so 2, 4 and 6 wait and 1,
    // 3, 5 and 7 lack files. Three names of 61 characters with two separators make 187, more than
    // the 159 kept. One file entry is 61 + 2 + 70 + 1 = 134 characters, so the second already
    // passes 255.
    for (int i = 1; i < 8; ++i) {
        QarnLauncherCNetplayMember &row = r.room.member((long_name + std::to_string(i)).c_str(), false, i % 2, false);
        row.mods_known = 1;
        row.files_missing = i % 2;
        std::snprintf(row.missing_text, sizeof row.missing_text, "p/%s", std::string(70, 'f').c_str());
    }
    const LobbySnapshot s = r.snap();
    EXPECT_EQ(s.waiting_count, 3);
    EXPECT_EQ(s.files_count, 4);
    EXPECT_EQ(std::strlen(s.waiting_names), 159u);
    EXPECT_EQ(std::strlen(s.files_text), 255u);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. It shows that the cut falls at the end of the list and that the first name is whole.
    EXPECT_EQ(std::string(s.waiting_names).rfind(long_name + "2, ", 0), 0u);
}

TEST(LobbySnapshot, LocalMissingFilesOnePerLabelInOrder) {
    Room r;
    r.rom();
    // Five of the six resources are required and three are reported. The optional one is passed
    // over, rom2 shares its label with the first, and the placed file has both a path and the
    // verified mark. A path alone is not enough, as the replaced file shows.
    auto &a = r.mods.add("pa", "fa", "A");
    r.mods.resource(a, "rom", "Other game ROM", true);
    r.mods.resource(a, "opt", "Optional pack", false);
    auto &b = r.mods.add("pb", "fb", "B");
    r.mods.resource(b, "rom2", "Other game ROM", true);  // same label: one entry
    r.mods.resource(b, "bios", "BIOS image", true);
    FakeModProvider::Resource &placed = r.mods.resource(b, "placed", "Placed file", true);
    fake_put(placed.record.path, "/files/placed.bin");
    placed.record.verified = 1;
    // Chosen, but the file failed its check (moved or replaced): still missing.
    FakeModProvider::Resource &failed = r.mods.resource(b, "failed", "Replaced file", true);
    fake_put(failed.record.path, "/files/replaced.bin");
    r.room.lobby_mod("pa", "Mod A", true, "fa");
    // The feature ids come as a comma-separated list, and the stray commas make empty pieces that
    // have to be skipped. Only fb is looked up, so Mod B still yields its BIOS image and replaced
    // file.
    r.room.lobby_mod("pb", "Mod B", true, ",fb,,");
    r.room.lobby_mod("pc", "Mod C", false, "fc");  // not installed: not looked at
    const auto files = lobby_local_missing_files(&r.m, &r.np);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_STREQ(files[0].resource.label, "Other game ROM");
    EXPECT_EQ(files[0].mod_name, "Mod A");
    EXPECT_STREQ(files[1].resource.label, "BIOS image");
    EXPECT_EQ(files[1].feature_id, "fb");
    EXPECT_STREQ(files[2].resource.label, "Replaced file");
    const LobbySnapshot s = r.snap();
    EXPECT_EQ(s.local_files_count, 3);
    EXPECT_STREQ(s.local_files_text, "Other game ROM, BIOS image, Replaced file");
    // Missing mod files do not set this flag by themselves. The three files are reported in their
    // own count and text, so the two conditions can be shown separately.
    EXPECT_FALSE(s.local_not_ready);
    r.provider.feature_resource_get = nullptr;  // the provider cannot tell
    EXPECT_TRUE(lobby_local_missing_files(&r.m, &r.np).empty());
    // With the resource query gone there are no labels to find, so each pair falls back to its
    // feature id. The empty piece and "nosl", which has no slash, are left out as before.
    EXPECT_EQ(lobby_files_labels(&r.m, "pa/fa;;nosl;pb/fb"), "fa, fb");
}

TEST(LobbySnapshot, WorstPeerLatencyAndTheLocalSeat) {
    Room r;
    // With no members there is no latency to compare, and the answer is 0. The same holds for an
    // unknown latency of -1, which must not lower or replace a real figure: of 80, my own 500 and
    // -1, only the 80 is left.
    EXPECT_EQ(np_lobby_max_peer_rtt_ms(&r.np), 0);
    r.room.member("Ana", true, true, false, 0).latency_ms = 80;
    r.room.member("Me", false, true, true, 1).latency_ms = 500;  // mine never counts
    r.room.member("Cy", false, true, false, 2).latency_ms = -1;
    EXPECT_EQ(np_lobby_max_peer_rtt_ms(&r.np), 80);
    EXPECT_EQ(np_guess_local_seat(&r.m), 1);
    // Without a row marked local the player name decides, so "Cy" finds wire slot 2. A name that
    // matches nobody gives seat 0, and so does a model without netplay, even though the name would
    // match there.
    r.room.members[1].local = 0;
    std::strcpy(r.m.settings.player_name, "Cy");
    EXPECT_EQ(np_guess_local_seat(&r.m), 2);
    r.room.members[2].slot = -1;  // a negative slot gives the index
    EXPECT_EQ(np_guess_local_seat(&r.m), 2);
    std::strcpy(r.m.settings.player_name, "Nobody");
    EXPECT_EQ(np_guess_local_seat(&r.m), 0);
    r.m.netplay_available = 0;
    std::strcpy(r.m.settings.player_name, "Cy");
    EXPECT_EQ(np_guess_local_seat(&r.m), 0);
}

// --- Drop rules ---

TEST(LobbySeatDrop, WhoMayMoveWhomWhere) {
    // Seats P1 (host Ana), P2 (Bo), P3 free; spectator places S1 (Sam), S2 free at wire slots 4 and 5.
    struct Expect {
        // What the drop must have sent to the table: moves are from and to wire slots for
        // move_member, self and swaps are the target slots of the player's own requests. A list
        // left empty requires that the call was not made at all, so each row also checks that no
        // second route was tried.
        std::vector<std::pair<int, int>> moves;
        std::vector<int> self, swaps;
        const char *status;
    };
    const struct {
        const char *what;
        bool host;        // I host (and sit as Ana in P1) or I am Bo in P2
        int from, to;     // wire slots
        // The first three flags take one slot out of the table; refuse keeps the slots but makes
        // all three answer 1, which the drop reads as a refusal. The two differ for a swap: a
        // refused request names the player who was asked, while a missing slot says the seat is
        // taken.
        bool no_move, no_self, no_swap, refuse;
        bool host_may_spectate;
        Expect e;
    } cases[] = {
        {"host moves another player to a free seat", true, 1, 2, 0, 0, 0, 0, 0, {{{1, 2}}, {}, {}, ""}},
        {"host moves another player onto a taken seat", true, 1, 0, 0, 0, 0, 0, 0, {{{1, 0}}, {}, {}, ""}},
        {"host moves a spectator into play", true, 4, 2, 0, 0, 0, 0, 0, {{{4, 2}}, {}, {}, ""}},
        {"the table refuses the host's move", true, 1, 2, 0, 0, 0, 1, 0, {{{1, 2}}, {}, {}, "Could not move Bo to P3."}},
        {"host without move_member: nothing", true, 1, 2, 1, 0, 0, 0, 0, {{}, {}, {}, ""}},
        {"guest drags another player: nothing", false, 0, 2, 0, 0, 0, 0, 0, {{}, {}, {}, ""}},
        {"a drop on itself does nothing", true, 1, 1, 0, 0, 0, 0, 0, {{}, {}, {}, ""}},
        {"a slot outside every table does nothing", true, 7, 2, 0, 0, 0, 0, 0, {{}, {}, {}, ""}},
        {"guest to a free seat", false, 1, 2, 0, 0, 0, 0, 0, {{}, {2}, {}, ""}},
        {"guest to a taken seat asks a swap", false, 1, 0, 0, 0, 0, 0, 0, {{}, {}, {0}, ""}},
        {"guest, swap refused", false, 1, 0, 0, 0, 0, 1, 0, {{}, {}, {0}, "Could not ask Ana to swap seats."}},
        {"guest, no swap slot", false, 1, 0, 0, 0, 1, 0, 0, {{}, {}, {}, "P1 is taken."}},
        {"guest, seat refused", false, 1, 2, 0, 0, 0, 1, 0, {{}, {2}, {}, "Could not move to P3 (seat refused by the host)."}},
        {"guest, no seat-move slot", false, 1, 2, 0, 1, 0, 0, 0, {{}, {}, {}, "Could not move to P3 (seat refused by the host)."}},
        {"guest into a free spectator place", false, 1, 5, 0, 0, 0, 0, 0, {{}, {5}, {}, ""}},
        {"host into the spectator table is refused", true, 0, 5, 0, 0, 0, 0, 0,
         {{}, {}, {}, "This room cannot run the match with the host in the spectator table."}},
        {"host into the spectator table where the room allows it", true, 0, 5, 0, 0, 0, 0, 1, {{{0, 5}}, {}, {}, ""}},
        {"host among the seats goes as a guest would", true, 0, 2, 0, 0, 0, 0, 0, {{}, {2}, {}, ""}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        Room r;
        r.room.is_host = k.host;
        // The arrays start zeroed and the taken flags say which rows count. The third seat and the
        // second spectator place have blank rows with flag 0, so they are the free targets in the
        // cases.
        QarnLauncherCNetplayMember seats[3]{}, specs[2]{};
        uint8_t seat_taken[3] = {1, 1, 0}, spec_taken[2] = {1, 0};
        std::strcpy(seats[0].name, "Ana");
        seats[0].host = 1;
        seats[0].local = k.host;
        std::strcpy(seats[1].name, "Bo");
        seats[1].local = !k.host;
        std::strcpy(specs[0].name, "Sam");
        // Each view covers the wire slots from its base up to base plus count minus one, here 0 to
        // 2 and 4 to 5, so a drag from slot 7 starts in neither and does nothing. The letter with
        // the row number plus one makes the name used in the messages, so slot 2 is P3.
        const LobbySeatView views[2] = {{seats, seat_taken, 3, 0, 0, "P"}, {specs, spec_taken, 2, 4, 1, "S"}};
        if (k.no_move) r.np.move_member = nullptr;
        if (k.no_self) r.np.seat_move_self = nullptr;
        if (k.no_swap) r.np.seat_swap_request = nullptr;
        if (k.refuse) r.room.move_result = r.room.move_self_result = r.room.swap_request_result = 1;
        static int32_t (*allow)(void *) = [](void *) -> int32_t { return 1; };
        // The slot is an untyped pointer in the table, which is why the function pointer needs the
        // cast. With it set, the host's drop on slot 5 goes out through move_member as 0 to 5 and
        // not as the host's own seat move.
        if (k.host_may_spectate) r.np.host_spectator_match = reinterpret_cast<void *>(allow);
        // The drop wants a view and a row inside it, not a wire slot. Target 5 is therefore row 1
        // of the spectator view, while the source is passed as a wire slot and looked up among all
        // the views.
        const LobbySeatView &target = k.to >= 4 ? views[1] : views[0];
        const int row = k.to >= 4 ? k.to - 4 : k.to;
        lobby_seat_drop(&r.m, &r.np, target, row, views, 2, k.host, k.from);
        std::vector<std::string> moves;
        for (const auto &[a, b] : k.e.moves) moves.push_back(std::to_string(a) + " " + std::to_string(b));
        // The fake records a call's arguments as text with a space between them, so a move from
        // slot 1 to slot 2 is compared as "1 2". The two single-argument calls are compared as
        // numbers.
        EXPECT_EQ(r.room.args("move_member"), moves);
        EXPECT_EQ(r.room.int_args("seat_move_self"), k.e.self);
        EXPECT_EQ(r.room.int_args("seat_swap_request"), k.e.swaps);
        EXPECT_STREQ(g_np.status, k.e.status);
    }
    // The target view is valid, but the list to search for the source is given as empty, so wire
    // slot 3 belongs to no player. Being host does not help then: neither a move nor a seat
    // request may go out.
    Room r;  // no views: nothing
    QarnLauncherCNetplayMember one[1]{};
    uint8_t taken[1] = {0};
    const LobbySeatView v{one, taken, 1, 0, 0, "P"};
    lobby_seat_drop(&r.m, &r.np, v, 0, &v, 0, true, 3);
    EXPECT_TRUE(r.room.args("move_member").empty() && r.room.args("seat_move_self").empty());
}

TEST(LobbySeatRow, StatusPriorityAndKickBoxes) {
    Room r;
    // All the rows carry the same missing text, so "romfile" in a tooltip shows that the row's
    // state asked for it and not merely that the text was there.
    auto member = [](bool host, bool ready, bool known, int packages, int files) {
        QarnLauncherCNetplayMember m{};
        std::strcpy(m.name, "X");
        m.host = host;
        m.ready = ready;
        m.mods_known = known;
        m.packages_missing = packages;
        m.files_missing = files;
        std::strcpy(m.missing_text, "p/romfile");
        return m;
    };
    // The first rule that fits wins: host, then spectator, then missing mods, then missing files,
    // and only then ready or not. The missing counts are used just when the member's mods are
    // known, so a ready member with three of each but an unknown set is simply "Connected".
    const struct {
        QarnLauncherCNetplayMember m;
        bool spectator;
        const char *text, *tip;
    } cases[] = {
        {member(true, false, true, 2, 2), false, "Host", ""},
        {member(false, true, true, 2, 2), true, "Watching", "Runs the match in sync. Its controllers do not reach the game."},
        {member(false, false, false, 0, 0), true, "Watching", "Runs the match in sync. Its controllers do not reach the game."},
        {member(false, true, true, 1, 1), false, "Needs mods", ""},
        {member(false, true, true, 0, 1), false, "Needs files", "Has to select: romfile"},
        {member(false, true, false, 3, 3), false, "Connected", ""},
        {member(false, false, false, 0, 0), false, "Not ready", "Has not selected their copy of the game yet."},
        {member(false, false, true, 0, 1), false, "Needs files", "Has to select: romfile"},
    };
    for (const auto &k : cases) {
        const SeatStatus s = lobby_seat_status(&r.m, k.m, k.spectator);
        EXPECT_STREQ(s.text, k.text);
        EXPECT_EQ(s.tooltip, k.tip) << k.text;
    }
    QarnLauncherCNetplayMember rows[3] = {member(true, true, false, 0, 0), member(false, true, false, 0, 0), {}};
    uint8_t taken[3] = {1, 1, 0};
    // Both views lie over the same rows and taken flags, so the different words for the empty
    // third row, "Open slot" and "Open seat", come from the view's spectator flag alone.
    const LobbySeatView seats{rows, taken, 3, 0, 0, "P"}, spec{rows, taken, 3, 4, 1, "S"};
    EXPECT_STREQ(lobby_kick_refusal(&r.np, seats, 0, true), "Cannot kick the host");
    // A null answer means the kick is allowed. Any other result is the reason to show, so callers
    // have to test the pointer before they use it as text.
    EXPECT_EQ(lobby_kick_refusal(&r.np, seats, 1, true), nullptr);
    EXPECT_STREQ(lobby_kick_refusal(&r.np, seats, 2, true), "Open slot");
    EXPECT_STREQ(lobby_kick_refusal(&r.np, spec, 2, true), "Open seat");
    // Not being the host is checked before the row itself: a guest gets this same answer for the
    // host's row, for a player and for an empty one.
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(lobby_kick_refusal(&r.np, seats, i, false), "Only the host can kick");
    r.np.kick_member = nullptr;
    EXPECT_STREQ(lobby_kick_refusal(&r.np, seats, 1, true), "Kick unavailable");
}

// A PS1 member's BIOS report becomes the status tooltip when nothing else
// explains the row: the BIOS in use and a missing SCPH dump.
TEST(LobbySeatRow, BiosTooltipOfPs1Members) {
    Room r;
    // The member's has_bios_info flag gates the text, since the model here is not set up for any
    // console. With it clear the other two flags are ignored. A member who is not ready keeps the
    // note about the game copy, because that explains the row and the BIOS would hide it.
    const struct {
        int info, dump, free_bios, ready;
        const char *tip;
    } rows[] = {{1, 1, 0, 1, "BIOS: SCPH-1001"},
                {1, 0, 0, 1, "BIOS: SCPH-1001 (no SCPH dump)"},
                {1, 0, 1, 1, "BIOS: OpenBIOS (no SCPH dump)"},
                {1, 1, 1, 1, "BIOS: OpenBIOS"},
                {0, 1, 1, 1, ""},
                {1, 1, 0, 0, "Has not selected their copy of the game yet."}};
    for (const auto &k : rows) {
        QarnLauncherCNetplayMember m{};
        std::strcpy(m.name, "Bo");
        m.ready = k.ready;
        m.has_bios_info = k.info;
        m.has_bios_dump = k.dump;
        m.uses_free_bios = k.free_bios;
        EXPECT_EQ(lobby_seat_status(&r.m, m, false).tooltip, k.tip);
    }
}

// P2's memory-card button over the member's flags and the host's guest-card
// switch: whether the card is in, who may click, what the tooltip says, and
// what a click sends.
TEST(LobbySeatRow, MemoryCardButtonStatesAndClicks) {
    // The viewer decides the action: 0 is no click, 1 turns P2's own offer round and 2 turns the
    // host's guest switch round. So P2 with an offered card sends "memcard_policy_set 1 0", where
    // the first number is the local card and the second the new offer, and the host with guests
    // allowed sends "memcard_guest_set 0".
    const struct {
        const char *what;
        int capable, has, offered;
        bool guests_slot;
        int guests;
        bool local, host;
        bool in;
        int action;
        const char *tip_start, *hint, *sent;
    } rows[] = {
        {"offered and allowed, seen by P2", 1, 1, 1, true, 1, true, false, true, 1, "P2's memory card is in: Bo brings",
         "Click to keep your card to yourself.", "memcard_policy_set 1 0"},
        {"offered without the guest query", 1, 1, 1, false, 0, false, false, true, 0, "P2's memory card is in", "",
         ""},
        {"guests turned off, seen by the host", 1, 1, 1, true, 0, false, true, false, 2,
         "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot choices only.",
         "Click to allow guest memory cards.", "memcard_guest_set 1"},
        {"allowed, the host switches them off", 1, 1, 0, true, 1, false, true, false, 2,
         "P2's memory card is out: Bo keeps", "Click to turn guest memory cards off.", "memcard_guest_set 0"},
        {"not offered, P2 brings it", 1, 1, 0, true, 1, true, false, false, 1, "P2's memory card is out",
         "Click to bring your card as slot 2.", "memcard_policy_set 1 1"},
        {"no card in use", 1, 0, 0, true, 1, false, false, false, 0, "P2's memory card stays out: Bo has no slot-1",
         "", ""},
        {"cannot bring one", 0, 1, 1, true, 1, false, false, false, 0, "P2's memory card stays out: Bo cannot", "",
         ""},
    };
    for (const auto &k : rows) {
        SCOPED_TRACE(k.what);
        Room r;
        // np was copied when the Room was built, so filling the fake's table now does not reach
        // it. The memory-card slots have to be handed over one by one, and the guest query is left
        // null in the case that tests a table without it, where guest cards count as allowed.
        r.room.fill_idle_slots();
        r.np.memcard_policy_set = r.room.table.memcard_policy_set;
        r.np.memcard_guest_set = r.room.table.memcard_guest_set;
        r.np.memcard_guest_allowed = k.guests_slot ? r.room.table.memcard_guest_allowed : nullptr;
        r.room.memcard_guests = k.guests;
        // The local player's own first card has to be enabled and have a path, since the policy
        // call reports it: these two lines make the first number sent 1.
        r.m.settings.card_enabled[0] = 1;
        std::strcpy(r.m.settings.memcard_path[0], "/cards/one.mcd");
        QarnLauncherCNetplayMember p2{};
        std::strcpy(p2.name, "Bo");
        p2.slot = 1;
        p2.memcard_capable = k.capable;
        p2.has_memcard = k.has;
        p2.memcard_offered = k.offered;
        p2.local = k.local;
        const SeatMemcard c = lobby_seat_memcard(&r.np, p2, k.host);
        EXPECT_EQ(c.in, k.in);
        EXPECT_EQ(c.action, k.action);
        EXPECT_EQ(c.tooltip.rfind(k.tip_start, 0), 0u) << c.tooltip;
        EXPECT_NE(c.tooltip.find(k.hint), std::string::npos) << c.tooltip;
        // Working out the button's state may ask the table about guest cards, and that would be in
        // the log too. Clearing it here leaves only what the click does, and the loop then passes
        // over a repeated query and keeps the last card call that changes something.
        r.room.log.clear();
        lobby_seat_memcard_click(&r.m, &r.np, p2, k.host);
        std::string sent;
        for (const std::string &call : r.room.log)
            if (call.rfind("memcard_", 0) == 0 && call != "memcard_guest_allowed") sent = call;
        EXPECT_EQ(sent, k.sent);
    }
}

// --- Start and launch ---

TEST(LobbyStart, AutomaticDelayAndPrediction) {
    // With rollback the delay goes by latency bands that start at 50, 80, 120, 160 and 200 ms, and
    // the prediction is the delay plus 4. Without it the rows fit the latency in frames of 1000/60
    // ms, rounded up, plus 3 and held to 4 to 20: 17 ms is two frames and gives 5, 250 ms is
    // fifteen and gives 18, and 290 ms would give 21 but stops at 20.
    const struct {
        int rtt;
        bool rollback;
        int delay, prediction;
    } cases[] = {
        {-5, true, 4, 8},   {49, true, 4, 8},    {50, true, 5, 9},    {79, true, 5, 9},  {80, true, 7, 11},
        {119, true, 7, 11}, {120, true, 8, 12},  {159, true, 8, 12},  {160, true, 9, 13}, {199, true, 9, 13},
        {200, true, 10, 14}, {0, false, 4, 0},   {1, false, 4, 0},    {250, false, 18, 0}, {283, false, 20, 0},
        {290, false, 20, 0}, {100000, false, 20, 0}, {17, false, 5, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.rtt);
        Room r;
        r.room.is_host = true;
        r.room.member("Ana", true, true, true);
        r.room.member("Bo", false, true, false).latency_ms = k.rtt;
        r.m.room_rollback = k.rollback;
        // A value that none of the automatic results produces, so that finding it unchanged after
        // a start without rollback proves the prediction was left alone.
        r.m.match_prediction = 3;
        EXPECT_EQ(np_lobby_start(&r.m, &r.np), 1);
        // The rollback choice is sent in both modes. Sending 0 matters as much as 1, since the
        // table might otherwise keep a setting from before.
        EXPECT_EQ(r.room.int_args("rollback_set"), std::vector<int>{k.rollback});
        EXPECT_EQ(r.m.match_delay, k.delay);
        EXPECT_EQ(r.room.int_args("input_delay_set"), std::vector<int>{k.delay});
        if (k.rollback) {
            EXPECT_EQ(r.m.match_prediction, k.prediction);
            EXPECT_EQ(r.room.int_args("input_prediction_set"), std::vector<int>{k.prediction});
        } else {
            EXPECT_EQ(r.m.match_prediction, 3);  // no prediction change without rollback
            EXPECT_TRUE(r.room.int_args("input_prediction_set").empty());
        }
        EXPECT_STREQ(g_np.status, "Starting match\xE2\x80\xA6");
    }
    // A delay chosen by hand is kept and not sent again at the start, but the prediction still
    // follows it. It is held to 16: a delay of 12 gives exactly 16, while 13 would give 17 and is
    // cut.
    for (const int manual : {12, 13}) {
        Room r;
        g_room.delay_manual = true;
        r.m.match_delay = manual;
        r.m.room_rollback = 1;
        np_lobby_start(&r.m, &r.np);
        EXPECT_TRUE(r.room.int_args("input_delay_set").empty());
        EXPECT_EQ(r.m.match_prediction, 16) << manual;
    }
}

TEST(LobbyStart, ReadyFollowsMissingModsAndRefusalsSaySo) {
    // Each start first tells the table whether this player is ready, which means having no mods
    // missing. Two missing give 0 and none give 1, so the two starts leave the list 0, 1.
    Room r;
    r.room.mods_missing = 2;
    np_lobby_start(&r.m, &r.np);
    r.room.mods_missing = 0;
    np_lobby_start(&r.m, &r.np);
    EXPECT_EQ(r.room.int_args("set_ready"), (std::vector<int>{0, 1}));
    r.room.start_result = 1;
    EXPECT_EQ(np_lobby_start(&r.m, &r.np), 0);
    EXPECT_STREQ(g_np.status, "Could not start lobby (need at least two players, or server rejected start).");
    // Without the slot no start can be asked for. The status was emptied just before, so any text
    // found afterwards was written by this call and the player is told something.
    r.np.request_start = nullptr;
    g_np.status[0] = 0;
    EXPECT_EQ(np_lobby_start(&r.m, &r.np), 0);
    EXPECT_STRNE(g_np.status, "");
    r.room.start_result = 0;
    // A launch already announced is taken at once.
    r.np = r.room.room_table();
    r.rom();
    r.room.launch_pending = 1;
    r.room.launch.valid = 1;
    // A provider without this function does not block a launch; there is simply no mod set to
    // apply first.
    r.provider.commit_netplay = nullptr;
    // The start finds the pending launch in the same call and hands it on, so the action is
    // already set on return. The waiting line must not stay behind, which the empty status below
    // checks.
    EXPECT_EQ(np_lobby_start(&r.m, &r.np), 1);
    EXPECT_EQ(r.m.action, LAUNCHER_ACTION_PLAY);
    EXPECT_STREQ(g_np.status, "");
}

// Captures stderr around a call.
std::string stderr_of(const std::function<void()> &fn) {
    // GoogleTest allows one stderr capture at a time, so fn must not start another and calls of
    // this helper cannot be nested. Whatever fn prints to stderr goes into the returned string and
    // not to the console.
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

TEST(LobbyLaunch, RefusalsAndTheHandOff) {
    Room r;
    r.room.launch_pending = 1;
    r.room.launch.valid = 1;
    r.room.launch.local_slot = 1;
    r.room.launch.input_delay = 7;
    // The word for the game medium comes from the model and appears in both the stderr line and
    // the status, so the two texts expected below change with it.
    r.m.media_noun = "cartridge";
    // Not ready: the stderr line, the status, cleared.
    std::string err = stderr_of([&] { np_try_launch(&r.m); });
    EXPECT_EQ(err, "netplay: launch refused: no verified cartridge selected\n");
    EXPECT_STREQ(g_np.status, "Cannot start: select your cartridge first.");
    // This refusal uses the announcement up: it is cleared at once, so the next frame does not
    // repeat the message. A mod set that cannot apply is treated differently further down and
    // stays pending.
    EXPECT_EQ(r.room.calls("clear_launch_pending"), 1);
    EXPECT_NE(r.m.action, LAUNCHER_ACTION_PLAY);
    // The mod set cannot apply: the provider's reason, still pending.
    r.rom();
    r.room.launch_pending = 1;
    r.mods.error_text = "feature x needs a file";
    // Zero from the provider means the set could not be applied, and its own error text becomes
    // the reason shown. The launch record must not reach the settings yet, because the match would
    // start with the wrong mods.
    r.provider.commit_netplay = [](void *, const char *) { return 0; };
    np_try_launch(&r.m);
    EXPECT_STREQ(g_np.status, "Cannot start: feature x needs a file");
    EXPECT_EQ(r.room.calls("clear_launch_pending"), 1);
    EXPECT_TRUE(r.room.launch_pending);
    EXPECT_FALSE(r.m.settings.launch.valid);
    // Success: the record, action 1, the line only while a script runs.
    r.provider.commit_netplay = [](void *, const char *) { return 1; };
    // The launch left pending by the refused mod set is taken now without being announced again.
    // This is the second clear of the test, after the one for the missing game copy.
    err = stderr_of([&] { np_try_launch(&r.m); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(r.m.action, LAUNCHER_ACTION_PLAY);
    EXPECT_EQ(r.m.settings.launch.local_slot, 1);
    EXPECT_EQ(r.m.settings.launch.input_delay, 7);
    EXPECT_EQ(r.room.calls("clear_launch_pending"), 2);
    // A script has to be active for the debug line to be printed. It is switched off again
    // straight after the call, since the script state is global and would otherwise carry on into
    // later tests.
    launcher_debug_init_script("wait:1");
    r.room.launch_pending = 1;
    r.m.action = 0;
    err = stderr_of([&] { np_try_launch(&r.m); });
    launcher_debug_init_script(nullptr);
    EXPECT_NE(err.find("[dbg] netplay-launch delay=7 slot=1 enabled=1\n"), std::string::npos) << err;
    // An invalid record or no fill slot: nothing.
    r.m.action = 0;
    r.room.launch.valid = 0;
    np_try_launch(&r.m);
    r.np.fill_launch = nullptr;
    np_try_launch(&r.m);
    EXPECT_EQ(r.m.action, 0);
}

// The room's status lines of the start ("Starting match…", and a refusal
// the launch then overcame) end with the launch they waited for: the room
// the launcher opens again after the match shows none of them.
TEST(LobbyLaunch, TheTakenLaunchEndsTheStartLines) {
    const struct {
        const char *name;
        bool refused_first;  // the mod set could not apply at the first try
        const char *before;
    } cases[] = {
        {"waiting for the launch", false, "Starting match\xE2\x80\xA6"},
        {"after a refused mod set", true, "Cannot start: feature x needs a file"},
    };
    // Both cases start the same way, with no launch announced yet, so the start leaves its waiting
    // line. In the second the refused mod set replaces that line but keeps the launch pending,
    // which lets the later try succeed and have something to clear.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Room r;
        r.rom();
        r.room.is_host = true;
        r.room.member("Ana", true, true, true);
        r.room.member("Bo", false, true, false);
        // Without the commit function the start itself cannot fail on mods. The refused case
        // installs one that answers 0 for the first try and then one that answers 1.
        r.provider.commit_netplay = nullptr;
        ASSERT_EQ(np_lobby_start(&r.m, &r.np), 1);
        r.room.launch_pending = 1;
        r.room.launch.valid = 1;
        if (k.refused_first) {
            r.mods.error_text = "feature x needs a file";
            r.provider.commit_netplay = [](void *, const char *) { return 0; };
            np_try_launch(&r.m);
            r.provider.commit_netplay = [](void *, const char *) { return 1; };
        }
        EXPECT_STREQ(g_np.status, k.before);
        np_try_launch(&r.m);
        EXPECT_EQ(r.m.action, LAUNCHER_ACTION_PLAY);
        EXPECT_STREQ(g_np.status, "");
    }
}

// --- Script steps ---

TEST(NetplayScript, Steps) {
    // A script command and its expected answer: 1 means the step is done, 0 that it has to be
    // asked again later, and -1 that it is refused or badly written.
    struct Step {
        const char *cmd;
        int answer;
    };
    // Each case gets a new Room. The setup runs before the steps and the check after them, on the
    // same room, so a check can go on from where the steps ended; either may be null.
    const struct {
        const char *what;
        std::function<void(Room &)> setup;
        std::vector<Step> steps;
        std::function<void(Room &)> check;
    } cases[] = {
        {"unknown and null-ish", nullptr, {{"dance", -1}, {"wait-start", 0}, {"panel=chat", -1}}, nullptr},
        {"wait-players bounds and counts",
         [](Room &r) { r.room.member("Ana", true, true, true); },
         {{"wait-players=5", -1}, {"wait-players=1", -1}, {"wait-players=", -1}, {"wait-players=2x", -1},
          {"wait-players=2", 0}},
         nullptr},
        {"wait-players outside the room", [](Room &r) { r.room.in_lobby = false; r.room.member("A", 0, 0, 0); r.room.member("B", 0, 0, 0); },
         {{"wait-players=2", 0}}, nullptr},
        {"wait-players reached",
         [](Room &r) { r.room.member("Ana", true, true, true); r.room.member("Bo", false, true, false); },
         {{"wait-players=2", 1}, {"wait-players=3", 0}}, nullptr},
        {"wait-rtt with unknown latency, then 0 ms",
         [](Room &r) { r.room.member("Me", true, true, true); r.room.member("Bo", false, true, false); },
         {{"wait-rtt=0", 0}, {"wait-rtt=60001", -1}, {"wait-rtt=x", -1}},
         [](Room &r) {
             // A latency of 0 ms is a real measurement and satisfies a wait for 0. The step before
             // it, with Bo's latency not yet known, had to go on waiting, so the two must not be
             // confused.
             r.room.members[1].latency_ms = 0;
             EXPECT_EQ(np_debug_lan_command(&r.m, "wait-rtt=0"), 1);
         }},
        {"chat outside a LAN room is refused", nullptr, {{"chat=hi", -1}}, nullptr},
        {"chat in a LAN room", [](Room &) { g_lobby.in_lan_room = true; },
         {{"chat=hello", 1}}, [](Room &r) { EXPECT_EQ(r.room.args("chat_send"), std::vector<std::string>{"hello"}); }},
        {"chat refused by the table", [](Room &r) { g_lobby.in_lan_room = true; r.room.chat_send_result = 1; },
         {{"chat=hello", -1}}, nullptr},
        {"chat without chat_send", [](Room &r) { g_lobby.in_lan_room = true; r.np.chat_send = nullptr; },
         {{"chat=hello", -1}}, nullptr},
        {"wait-chat", [](Room &r) { r.room.room_line("Bo", "hi", 1); },
         {{"wait-chat=1", 1}, {"wait-chat=2", 0}, {"wait-chat=0", -1}, {"wait-chat=65", -1}}, nullptr},
        {"wait-chat without chat_count", [](Room &r) { r.np.chat_count = nullptr; }, {{"wait-chat=1", -1}}, nullptr},
        {"join with the comma first", [](Room &r) { r.rom(); }, {{"join=,0.0.0.0:1", -1}, {"join=127.0.0.1:47777", -1}},
         nullptr},
        {"join", [](Room &r) { r.rom(); }, {{"join=127.0.0.1:47777,0.0.0.0:47778", 1}},
         [](Room &r) {
             // id, the empty password, bind
             EXPECT_EQ(r.room.args("join"), std::vector<std::string>{"lan:127.0.0.1:47777  0.0.0.0:47778"});
             // A join by address marks the room as a LAN room, keeps the address for the room
             // panel and makes sure of at least two seats. The refused join in the next case must
             // leave that mark off.
             EXPECT_TRUE(g_lobby.in_lan_room);
             EXPECT_STREQ(g_room.direct_endpoint, "127.0.0.1:47777");
             EXPECT_GE(r.m.room_max_players, 2);
         }},
        {"join refused", [](Room &r) { r.room.join_result = -3; r.rom(); },
         {{"join=1.2.3.4:5,0.0.0.0:6", -1}}, [](Room &r) {
             EXPECT_FALSE(g_lobby.in_lan_room);
             r.room.join_result = 0;  // a bind address over 63 characters or an address over 95
             EXPECT_EQ(np_debug_lan_command(&r.m, ("join=1.2.3.4:5," + std::string(64, 'b')).c_str()), -1);
             EXPECT_EQ(np_debug_lan_command(&r.m, ("join=" + std::string(96, 'a') + ",0.0.0.0:6").c_str()), -1);
             // The one recorded join is the refused one from the step. Both over-long commands
             // were turned down before the table was asked, while the next line, at exactly 95 and
             // 63 characters, gets through.
             EXPECT_TRUE(r.room.args("join").size() == 1u);
             EXPECT_EQ(np_debug_lan_command(&r.m, ("join=" + std::string(95, 'a') + "," + std::string(63, 'b')).c_str()), 1);
         }},
        {"join without the slot", [](Room &r) { r.rom(); r.np.join = nullptr; }, {{"join=1.2.3.4:5,0.0.0.0:6", -1}},
         nullptr},
        {"host", [](Room &r) { r.rom(); r.room.in_lobby = false; g_room.room_seats = 9; },
         {{"host=127.0.0.1:47791", 1}},
         [](Room &r) {
             // The setup asks for nine seats, so the number created is the room type's maximum,
             // held to eight. The model has to keep that same number, or the lobby would draw
             // seats the room does not have.
             const int seats = std::min(8, launcher_model_netplay_room_max_players(&r.m, 1));
             // name, endpoint, the empty password, LAN, seats
             EXPECT_EQ(r.room.args("create"),
                       std::vector<std::string>{"Native LAN check 127.0.0.1:47791  1 " + std::to_string(seats)});
             EXPECT_EQ(r.m.room_max_players, seats);
             EXPECT_TRUE(g_lobby.in_lan_room && r.m.host_on_lan);
             // Hosting sends the match settings to the new room once each, so that the table and
             // the model start from the same delay and prediction.
             EXPECT_EQ(r.room.int_args("input_delay_set").size(), 1u);
             EXPECT_EQ(r.room.int_args("input_prediction_set").size(), 1u);
         }},
        {"host refusals", [](Room &r) { r.rom(); r.room.create_result = -4; },
         {{"host=127.0.0.1:47777", -1}, {"host=127.0.0.1", -1}, {"host=127.0.0.1:0", -1}}, [](Room &r) {
             // The table would accept a room again, so the refusal that follows comes from the
             // missing create slot and not from the earlier error code.
             r.room.create_result = 0;
             r.np.create = nullptr;
             EXPECT_EQ(np_debug_lan_command(&r.m, "host=127.0.0.1:47777"), -1);
             EXPECT_EQ(np_debug_lan_command(&r.m, ("host=" + std::string(90, 'a') + ":47777").c_str()), -1);
         }},
        {"a cartridge game hosts without its copy, then waits at play", [](Room &r) { r.room.in_lobby = false; },
         {{"host=127.0.0.1:47793", 1}, {"play", 0}}, nullptr},
        {"play as a guest", [](Room &r) { r.rom(); r.room.member("Ana", true, true, false); r.room.member("Me", false, true, true); },
         {{"play", -1}}, nullptr},
        {"play alone", [](Room &r) { r.rom(); r.room.is_host = true; r.room.member("Me", true, true, true); }, {{"play", 0}},
         nullptr},
        {"play waits for a game copy, a guest, files", [](Room &r) {
             r.room.is_host = true;
             r.room.member("Me", true, true, true);
             r.room.member("Bo", false, false, false);
         },
         {{"play", 0}}, [](Room &r) {
             // The conditions are met one at a time: first the host's game copy, then a ready
             // guest, and then that guest turns out to lack a mod file. Each time the step answers
             // 0, so a script can keep asking, and no start may have been requested along the way.
             r.rom();
             EXPECT_EQ(np_debug_lan_command(&r.m, "play"), 0);
             r.room.members[1].ready = 1;
             r.room.members[1].mods_known = 1;
             r.room.members[1].files_missing = 1;
             EXPECT_EQ(np_debug_lan_command(&r.m, "play"), 0);
             EXPECT_EQ(r.room.calls("request_start"), 0);
         }},
        {"play starts", [](Room &r) {
             r.rom();
             r.room.is_host = true;
             r.room.member("Me", true, true, true);
             r.room.member("Bo", false, true, false).latency_ms = 60;
         },
         {{"play", 1}}, [](Room &r) {
             EXPECT_EQ(r.room.calls("request_start"), 1);
             // A refusal by the table itself ends the step with -1. It is not a condition that
             // waiting would cure, unlike a guest who is not ready.
             r.room.start_result = 1;
             EXPECT_EQ(np_debug_lan_command(&r.m, "play"), -1);
         }},
        {"play outside the room", [](Room &r) { r.room.in_lobby = false; }, {{"play", 0}}, nullptr},
        {"leave", [](Room &r) { g_lobby.in_lan_room = g_lobby.settings_open = g_lobby.mods_open = true; r.m.room_max_players = 4; r.m.lobby_list_requested = 1; },
         {{"leave", 1}}, [](Room &r) {
             // Leaving clears the LAN mark and both popups, so they cannot appear over the next
             // room. The seat figure and the list request go back to 0 and the view returns to the
             // netplay screen.
             EXPECT_EQ(r.room.calls("leave"), 1);
             EXPECT_FALSE(g_lobby.in_lan_room || g_lobby.settings_open || g_lobby.mods_open);
             EXPECT_EQ(r.m.room_max_players, 0);
             EXPECT_EQ(r.m.view, LAUNCHER_VIEW_NETPLAY);
             EXPECT_EQ(r.m.lobby_list_requested, 0);
         }},
        {"leave outside the room", [](Room &r) { r.room.in_lobby = false; }, {{"leave", -1}}, nullptr},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        Room r;
        if (k.setup) k.setup(r);
        for (const Step &s : k.steps) EXPECT_EQ(np_debug_lan_command(&r.m, s.cmd), s.answer) << s.cmd;
        if (k.check) k.check(r);
        // Each step pumps the table, even when its command is refused, because a waiting script is
        // also what keeps the connection moving. A check may send further commands, so the count
        // is a lower bound.
        EXPECT_GE(r.room.calls("pump"), static_cast<int>(k.steps.size()));
    }
    // A null command and a model without netplay are turned down before the table is touched,
    // which is why the pump count stays at 0 here.
    Room r;
    EXPECT_EQ(np_debug_lan_command(&r.m, nullptr), -1);
    r.m.netplay_available = 0;
    EXPECT_EQ(np_debug_lan_command(&r.m, "wait-start"), -1);
    EXPECT_EQ(r.room.calls("pump"), 0);
}

TEST(NetplayScript, StderrLines) {
    Room r;
    r.rom();
    r.m.room_rollback = 1;
    r.room.is_host = true;
    r.room.member("Me", true, true, true);
    r.room.member("Bo", false, true, false).latency_ms = 130;
    // The wait for 100 ms is met by Bo's 130. The line tells the model's delay and the table's own
    // side by side; no start has been made, so the table still reports the 6 it began with.
    std::string err = stderr_of([&] { EXPECT_EQ(np_debug_lan_command(&r.m, "wait-rtt=100"), 1); });
    EXPECT_EQ(err, "[dbg] netplay-room peers=1 rtt_ms=130 auto=1 delay=" + std::to_string(r.m.match_delay) +
                       " backend_delay=6\n");
    err = stderr_of([&] { EXPECT_EQ(np_debug_lan_command(&r.m, "play"), 1); });
    // 130 ms lies in the rollback band from 120 to 159, which gives a delay of 8. The start also
    // sends it to the table, so both figures agree now.
    EXPECT_EQ(err, "[dbg] netplay-start rtt_ms=130 auto=1 delay=8 backend_delay=8 rollback=1\n");
    // Building this second room resets the state shared outside the rooms, so the manual delay is
    // set after it. Without the delay getter the host line leaves out the delay figures, and the
    // manual choice shows as auto=0.
    Room h;
    h.rom();
    h.room.in_lobby = false;
    h.np.input_delay_get = nullptr;
    g_room.delay_manual = true;
    err = stderr_of([&] { EXPECT_EQ(np_debug_lan_command(&h.m, "host=127.0.0.1:47792"), 1); });
    EXPECT_EQ(err, "[dbg] netplay-host seated=1 auto=0\n");
    // With nobody else in the room there is no latency to measure, so even a wait for 0 ms is not
    // met and nothing may be printed.
    h.room.members.clear();
    err = stderr_of([&] { EXPECT_EQ(np_debug_lan_command(&h.m, "wait-rtt=0"), 0); });
    EXPECT_EQ(err, "");
}

}  // namespace

namespace {

// The room view in the headless context over the fake table.
struct RoomView : HeadlessImGui {
    // Held by pointer so that the Room can be built after the ImGui context is up and deleted
    // before it is taken down, which the order of the two functions below keeps.
    Room *r = nullptr;
    void SetUp() override {
        HeadlessImGui::SetUp();
        r = new Room;
        r->room.is_host = true;
        r->room.member("Ana", true, true, true);
        r->room.member("Bo", false, true, false);
        r->rom();
    }
    void TearDown() override {
        delete r;
        HeadlessImGui::TearDown();
    }
    // Draws the lobby the given number of times. Tests often ask for two or three frames because
    // ImGui learns a window's content size while drawing it, and a popup opened or a layout
    // changed in one frame settles only in a later one.
    void draw(int frames = 1) {
        for (int i = 0; i < frames; ++i) frame([&] { draw_lobby(&r->m, theme); });
    }
    // ImGui keeps windows it is no longer given, so the Active test is what makes a null result
    // mean "not drawn in the last frame". The name is matched in part because ImGui builds a child
    // window's full name from its parent's. The contents are replaced at the next draw, so fetch
    // what you need before drawing again.
    static const ImDrawList *list_of(const char *name_part) {
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && std::strstr(w->Name, name_part)) return w->DrawList;
        return nullptr;
    }
    static ImGuiWindow *window_of(const char *name_part) {
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && std::strstr(w->Name, name_part)) return w;
        return nullptr;
    }
    // Clicks the text's first glyph in the named window.
    void click_text(const char *window, const char *text) {
        const ImDrawList *l = list_of(window);
        ASSERT_NE(l, nullptr) << window;
        const ImVec2 at = text_at(l, text, true);  // buttons come after texts naming them
        // A negative position means the text was not drawn. A failed ASSERT leaves only this
        // helper and not the calling test, so the test goes on and the checks after the click may
        // fail as well.
        ASSERT_GE(at.x, 0) << text << ": " << drawn_glyphs(l);
        // ImGui acts on a button when the mouse is released over it after being pressed there, and
        // it looks at the state once per frame. Hovering, pressing and releasing therefore each
        // get a frame of their own.
        for (const bool down : {false, true, false}) {
            mouse(at.x + 2, at.y + 4, down);
            draw();
        }
        // This is the position ImGui reads as having no mouse. Without it the pointer would keep
        // hovering over the same spot, and tooltips or highlights could get into later checks.
        mouse(-FLT_MAX, -FLT_MAX);
    }
};

TEST_F(RoomView, SideColumnBesideFrom920AndStackedBelow) {
    // The two widths lie on both sides of the switch. At 920 the seats take 520, a gap of 20
    // follows and the side column takes 380, which fills the window exactly. At 919 the side
    // column goes below the seats at full width.
    for (const float w : {919.0f, 920.0f}) {
        ImGui::GetIO().DisplaySize = ImVec2(w, 700);
        draw(3);
        ImGuiWindow *seats = window_of("lobby_seats"), *side = window_of("lobby_side");
        ASSERT_TRUE(seats && side) << w;
        if (w < 920) {
            EXPECT_EQ(side->Pos.x, 0) << w;
            EXPECT_GE(side->Pos.y, seats->Pos.y + seats->Size.y + 12) << w;
            EXPECT_EQ(side->Size.x, w);
            EXPECT_EQ(side->Size.y, 320);
        } else {
            EXPECT_EQ(seats->Size.x, w - 400);
            EXPECT_EQ(side->Pos.x, w - 400 + 20);
            EXPECT_EQ(side->Size.x, 380);
            EXPECT_EQ(side->Pos.y, seats->Pos.y);
        }
    }
    EXPECT_TRUE(shows_text(list_of("lobby_seats"), "PLAYERS 2 / 2 seated"));
}

TEST_F(RoomView, LeavingTheRoomShowsOnlyTheLeavingLine) {
    r->room.in_lobby = false;
    draw(2);
    EXPECT_TRUE(shows_text(window_list, "Leaving lobby"));
    EXPECT_EQ(window_of("lobby_seats"), nullptr);
    // A table that cannot say whether we are in a room must not leave the screen on the leaving
    // line for good, so the LAN mark set by a join or a host is used as the answer.
    r->np.in_lobby = nullptr;  // without the slot the LAN room flag tells
    g_lobby.in_lan_room = true;
    draw(2);
    EXPECT_FALSE(shows_text(window_list, "Leaving lobby"));
}

TEST_F(RoomView, SeatRowsShowStatusLatencyAndTheGuestSeesNoKick) {
    r->room.members[1].latency_ms = 37;
    r->room.members[0].latency_ms = 12;  // my own row shows a dash
    r->room.room_slots = 3;
    draw(3);
    const ImDrawList *seats = list_of("lobby_seats");
    ASSERT_NE(seats, nullptr);
    // The collected glyphs contain no spaces, which is why the texts looked for are written
    // together, such as "Openslot". The third seat has no member and supplies the last three of
    // them.
    const std::string shown = drawn_glyphs(seats);
    for (const char *t : {"P1", "Ana", "Host", "P2", "Bo", "Connected", "37ms", "P3", "Openslot", "Waiting"})
        EXPECT_NE(shown.find(t), std::string::npos) << t << ": " << shown;
    EXPECT_EQ(shown.find("12ms"), std::string::npos);
    EXPECT_NE(shown.find("Dragarowtomoveaplayertoanotherseat."), std::string::npos);
    // Only the view of the same room changes. The hint about dragging rows is the host's, because
    // a guest cannot move other players.
    r->room.is_host = false;
    draw(2);
    EXPECT_FALSE(shows_text(list_of("lobby_seats"), "Drag a row"));
}

TEST_F(RoomView, LanRoomPanelAddressPortAndThePublicAddressAskedOnce) {
    const struct {
        const char *endpoint, *address, *port;
    } cases[] = {{"192.168.1.5", "192.168.1.5", "7777"}, {"10.0.0.2:47777", "10.0.0.2", "47777"}, {"", "", "7777"}};
    // The port is what follows the colon, and 7777 stands in when there is none. An empty endpoint
    // gives an empty address but still a port.
    for (const auto &k : cases) {
        std::string a, p;
        lobby_split_endpoint(k.endpoint, &a, &p);
        EXPECT_EQ(a, k.address);
        EXPECT_EQ(p, k.port);
    }
    g_lobby.in_lan_room = true;
    safe_copy(g_room.direct_endpoint, "192.168.1.5");
    g_lobby.settings_open = true;
    draw(4);
    const ImDrawList *popup = list_of("Lobby Settings");
    ASSERT_NE(popup, nullptr);
    for (const char *t : {"ROOM", "LAN IP Address", "Port", "192.168.1.5", "7777", "Public IP Address", "203.0.113.9",
                          "MATCH SETTINGS", "Manual Input Delay"})
        EXPECT_TRUE(shows_text(popup, t)) << t << ": " << drawn_glyphs(popup);
    // Four frames were drawn with the popup open and the address was asked for once. The answer
    // has to be kept, because the query would otherwise go out on each frame.
    EXPECT_EQ(r->room.calls("external_ip"), 1);
    click_text("Lobby Settings", "Close");
    EXPECT_FALSE(g_lobby.settings_open);
    g_lobby.settings_open = true;
    draw(2);
    EXPECT_EQ(r->room.calls("external_ip"), 1) << "once per launcher phase";
    // The reset also forgets the kept address, so the next opening asks again and meets the failed
    // query. It clears the room and popup marks as well, which is why both are set again below.
    lobby_room_reset();
    r->room.external_ip.clear();  // a failed query
    g_lobby.in_lan_room = g_lobby.settings_open = true;
    draw(2);
    EXPECT_TRUE(shows_text(list_of("Lobby Settings"), "Unavailable"));
}

TEST_F(RoomView, GuestMatchSettingsFollowTheHostEveryFrame) {
    r->room.is_host = false;
    g_lobby.settings_open = true;
    draw(2);
    // The guest's figures come from the table, here the 6 it starts with, and replace whatever the
    // model held.
    EXPECT_EQ(r->m.match_delay, 6);
    r->room.input_delay = 9;
    r->room.input_prediction = 30;  // clamped
    draw(1);
    EXPECT_EQ(r->m.match_delay, 9);
    EXPECT_EQ(r->m.match_prediction, 16);
    EXPECT_TRUE(shows_text(list_of("Lobby Settings"), "MATCH SETTINGS (set by the host)"));
    // A guest only reads. If it wrote its copy back, it would compete with the host over the
    // settings of the same match.
    EXPECT_TRUE(r->room.int_args("input_delay_set").empty());
    // The host reads the table once per opening.
    r->room.is_host = true;
    // Clearing the mark stands for a new opening of the popup. The first frame reads 9 from the
    // table; the 3 set afterwards is not read, so a value the host is just changing is not
    // overwritten by the next frame.
    g_lobby_settings_synced = false;
    draw(1);
    r->room.input_delay = 3;
    draw(2);
    EXPECT_EQ(r->m.match_delay, 9);
}

TEST_F(RoomView, KeepMySeatDeclinesRequestsForThirtySeconds) {
    r->room.swap_asker = "Bo";
    // Seat indexes count from 0, so 1 is shown as P2 in the popup.
    r->room.swap_asker_seat = 1;
    draw(2);
    const ImDrawList *popup = list_of("Swap seats?");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(shows_text(popup, "Bo wants to swap seats with you."));
    EXPECT_TRUE(shows_text(popup, "They are in P2; you would move there."));
    click_text("Swap seats?", "Keep my seat");
    // The answer to the table is 0 for keeping the seat and 1 for swapping. The list grows through
    // the test: a click on keep, an automatic refusal and at the end an accepted swap.
    EXPECT_EQ(r->room.int_args("seat_swap_respond"), std::vector<int>{0});
    draw(2);  // the seats column takes the new line's height
    EXPECT_TRUE(shows_text(list_of("lobby_seats"), "Declining seat requests for another 30 s."));
    // The refusal period runs on ImGui's clock, so long frames move it on without waiting. Two
    // frames of 10 s leave a little under 10 of the 30, and the line shows 10 because the rest is
    // rounded up.
    ImGui::GetIO().DeltaTime = 10;  // 20 s on
    draw(2);
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    EXPECT_TRUE(shows_text(list_of("lobby_seats"), "Declining seat requests for another 10 s."));
    r->room.swap_asker = "Cy";
    draw(2);
    EXPECT_EQ(r->room.int_args("seat_swap_respond"), (std::vector<int>{0, 0})) << "declined without a popup";
    EXPECT_EQ(list_of("Swap seats?"), nullptr);
    // One more frame of 10 s uses up the rest, so the request after it opens the popup again and
    // the line about declining is gone.
    ImGui::GetIO().DeltaTime = 10;
    draw(1);
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    r->room.swap_asker = "Cy";
    draw(2);
    EXPECT_NE(list_of("Swap seats?"), nullptr);
    EXPECT_FALSE(shows_text(list_of("lobby_seats"), "Declining"));
    click_text("Swap seats?", "Swap");
    EXPECT_EQ(r->room.int_args("seat_swap_respond"), (std::vector<int>{0, 0, 1}));
}

TEST_F(RoomView, OutgoingSwapLines) {
    // The table's state is 1 while the other player has not answered, -1 once they refused and 2
    // once they accepted. A refusal stays on the screen until OK is clicked, and only then is it
    // cleared; an acceptance needs no click.
    r->room.swap_outgoing = 1;
    draw(2);
    EXPECT_TRUE(shows_text(list_of("lobby_seats"), "Waiting for the other player to accept the seat swap"));
    r->room.swap_outgoing = -1;
    draw(2);
    EXPECT_TRUE(shows_text(list_of("lobby_seats"), "That player kept their seat."));
    click_text("lobby_seats", "OK");
    EXPECT_EQ(r->room.calls("seat_swap_clear"), 1);
    r->room.swap_outgoing = 2;  // accepted: cleared at once
    draw(1);
    EXPECT_EQ(r->room.calls("seat_swap_clear"), 2);
}

TEST_F(RoomView, GameRomNeededUntilLaterAndClosedOnceReady) {
    r->no_rom();
    r->m.game_title = "Vorlen demo";
    draw(3);
    const ImDrawList *popup = list_of("Game ROM needed");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(shows_text(popup, "Every player runs the match from their own copy of Vorlen demo."));
    EXPECT_TRUE(shows_text(popup, "Select ROM"));
    click_text("Game ROM needed", "Later");
    // "Later" is remembered in this flag, which keeps the popup shut although the game copy is
    // still missing. Clearing it by hand brings the popup back.
    EXPECT_TRUE(g_lobby.rom_dismissed);
    draw(3);
    EXPECT_EQ(list_of("Game ROM needed"), nullptr);
    g_lobby.rom_dismissed = false;
    draw(3);
    ASSERT_NE(list_of("Game ROM needed"), nullptr);
    // Having the copy closes the popup by itself. That must not count as "Later", so the flag
    // stays clear and the popup can return if the copy is lost again.
    r->rom();
    draw(3);
    EXPECT_EQ(list_of("Game ROM needed"), nullptr);
    EXPECT_FALSE(g_lobby.rom_dismissed);
}

TEST_F(RoomView, AnnouncedLaunchIsTakenAndChatWithoutSlotsExplainsItself) {
    r->rom();
    r->provider.commit_netplay = nullptr;
    r->room.launch_pending = 1;
    r->room.launch.valid = 1;
    int gates = -1;
    // The table slot takes a plain function pointer, so its lambda cannot capture the local
    // variable and reaches it through this static pointer. The starting value of -1 tells "not
    // called" from a call with 0.
    static int *s_gate = nullptr;
    s_gate = &gates;
    r->np.local_launch_gate_set = [](void *, int32_t ready) { *s_gate = ready; };
    // A single frame has to do both things: tell the table that the local game is ready and take
    // the launch already announced.
    draw(1);
    EXPECT_EQ(gates, 1);
    EXPECT_EQ(r->m.action, LAUNCHER_ACTION_PLAY);
    r->np.chat_send = nullptr;
    draw(2);
    EXPECT_TRUE(shows_text(list_of("lobby_side"), "This build does not have lobby chat."));
}

TEST(LobbyChat, UnreadMarkerAndANewRoom) {
    Room r;
    EXPECT_FALSE(lobby_chat_unread(&r.np));
    r.room.room_line("Me", "hi", 1, true);
    r.room.room_line("", "Bo joined", 2, false, true);
    EXPECT_FALSE(lobby_chat_unread(&r.np)) << "own and system lines are never unread";
    r.room.room_line("Bo", "yo", 3);
    EXPECT_TRUE(lobby_chat_unread(&r.np));
    // Lines are unread when their number is above the last one seen. Raising that to 3 covers Bo's
    // line, and the newest number is remembered separately as chat_last.
    g_room.chat_seen = 3;  // the log scrolled to it
    EXPECT_FALSE(lobby_chat_unread(&r.np));
    EXPECT_EQ(g_room.chat_last, 3);
    r.room.room_chat.clear();  // a new room starts its numbers again
    r.room.room_line("Cy", "new", 1);
    EXPECT_TRUE(lobby_chat_unread(&r.np));
    EXPECT_EQ(g_room.chat_seen, 0);
    r.room.room_chat.clear();
    EXPECT_FALSE(lobby_chat_unread(&r.np));
    EXPECT_EQ(g_room.chat_last, 0);
}

TEST(LobbyChat, AnIgnoredPlayersLinesAreNeverUnread) {
    ScratchDir dir("lobby-chat");
    // The moderation list is global, so it is loaded from a scratch folder to keep the test away
    // from any real list. Bo is taken off it again at the end, because later tests in this process
    // share it.
    qarn_moderation_load(dir.path.c_str());
    ASSERT_EQ(qarn_moderation_set("acct-bo", "Bo", 1), 0);
    Room r;
    r.room.room_chat.push_back(fake_chat("Bo", "acct-bo", "spam", 4));
    EXPECT_FALSE(lobby_chat_unread(&r.np));
    EXPECT_EQ(g_room.chat_last, 4) << "the ignored line still counts as the newest";
    r.room.room_chat.push_back(fake_chat("Cy", "acct-cy", "hello", 5));
    EXPECT_TRUE(lobby_chat_unread(&r.np));
    qarn_moderation_set("acct-bo", "Bo", 0);
}

// --- Lobby Mods and Mod files needed ---

struct LobbyModsView : RoomView {
    // The popup flag comes last because building the Room inside the base SetUp resets the lobby
    // state.
    void SetUp() override {
        RoomView::SetUp();
        r->rom();
        g_lobby.mods_open = true;
    }
};

TEST_F(LobbyModsView, GuestDownloadControlsByMissingCount) {
    r->room.is_host = false;
    // The first count says how many of the two mods are installed and the second what the table
    // reports as missing. With one missing the button reads "Download", with two "Download All",
    // and with none there is no button.
    const struct {
        int installed, missing;
        std::vector<const char *> shown, hidden;
    } cases[] = {
        {2, 0, {"You have every mod this lobby needs.", "OK"}, {"Download", "unavailable"}},
        // The button is drawn just before "Close".
        {1, 1, {"1 mod(s) unavailable.", "trust. Download Close", "not installed"}, {"Download All Close", "every mod"}},
        {0, 2, {"2 mod(s) unavailable.", "Download All Close"}, {"every mod"}},
    };
    for (const auto &k : cases) {
        r->room.lobby_mods.clear();
        for (int i = 0; i < 2; ++i) r->room.lobby_mod(("pkg" + std::to_string(i)).c_str(), i ? "Mod B" : "Mod A", i < k.installed);
        r->room.mods_missing = k.missing;
        draw(3);
        const ImDrawList *l = list_of("Lobby Mods");
        ASSERT_NE(l, nullptr);
        std::string all = drawn_glyphs(l);
        // The rows are drawn in a child window, which has a draw list of its own, so the popup's
        // list alone would not contain them. Its texts are added before the comparison.
        if (const ImDrawList *child = list_of("lobby_plan_list")) all += drawn_glyphs(child);
        for (const char *t : k.shown) {
            // The wanted text is stripped of spaces first, to match the collected glyphs, which
            // have none.
            std::string want;
            for (const char *c = t; *c; ++c)
                if (*c != ' ') want += *c;
            EXPECT_NE(all.find(want), std::string::npos) << k.missing << " " << t << ": " << all;
        }
        for (const char *t : k.hidden) {
            std::string want;
            for (const char *c = t; *c; ++c)
                if (*c != ' ') want += *c;
            EXPECT_EQ(all.find(want), std::string::npos) << k.missing << " " << t << ": " << all;
        }
    }
    // This goes on from the last case of the loop, with two mods missing, since that is when the
    // button reads "Download All".
    click_text("Lobby Mods", "Download All");
    EXPECT_EQ(r->room.calls("lobby_mods_download"), 1);
    EXPECT_STREQ(r->m.mods_error, "");
    // A result other than 0 means the download was not begun, and the reason goes to the model's
    // mod error line. That is separate from a transfer that began and then failed, which the table
    // reports by itself.
    r->room.download_result = 1;
    click_text("Lobby Mods", "Download All");
    EXPECT_NE(std::string(r->m.mods_error).find("The download did not start."), std::string::npos);
    r->room.xfer_failed = "digest mismatch";
    draw(2);
    EXPECT_TRUE(shows_text(list_of("Lobby Mods"), "Transfer failed: digest mismatch"));
    r->np.lobby_mods_can_download = [](void *) -> int32_t { return 0; };
    draw(2);
    EXPECT_TRUE(shows_text(list_of("Lobby Mods"), "This build cannot download mods from the host yet."));
    EXPECT_FALSE(shows_text(list_of("Lobby Mods"), "Download All"));
}

TEST_F(LobbyModsView, GuestRowsShowThePlanLinesAndTheBuiltInMark) {
    r->room.is_host = false;
    // As the glue fills a row: plan lines with options, then feature ids.
    QarnLauncherCNetplayLobbyMod &wide = r->room.lobby_mod("vorlen.wide", "Widescreen", true, "wide,wide2");
    // Plan lines are separated by line breaks and each gets its own "host runs" row, options
    // included. They take the place of the plain id list, so "wide,wide2" must not appear as well.
    std::snprintf(wide.plan_lines, sizeof wide.plan_lines, "wide\nwide2 k=v");
    QarnLauncherCNetplayLobbyMod &hats = r->room.lobby_mod("vorlen.hats", "Hats", true, "hats");
    hats.builtin = 1;
    draw(3);
    const ImDrawList *plan = list_of("lobby_plan_list");
    ASSERT_NE(plan, nullptr);
    const struct {
        const char *text;
        bool shown;
    } cases[] = {
        {"host runs: wide", true},    {"host runs: wide2 k=v", true}, {"host runs: wide,wide2", false},
        {"host runs: hats", false},   {"1.0  [built-in]", true},
    };
    for (const auto &k : cases) EXPECT_EQ(shows_text(plan, k.text), k.shown) << k.text << ": " << drawn_glyphs(plan);
    // Both mods are in one list, so the mark is tied to its row by position: lower than the first
    // mod's name and within 3 pixels of the height of "Hats".
    const ImVec2 hat = text_at(plan, "Hats"), mark = text_at(plan, "[built-in]"), row = text_at(plan, "Widescreen");
    EXPECT_GT(mark.y, row.y) << "the mark is on the built-in mod's row";
    EXPECT_NEAR(mark.y, hat.y, 3.0f);
}

TEST_F(LobbyModsView, RowProgressAndTheRowDownload) {
    r->room.is_host = false;
    r->room.lobby_mod("pkg", "Mod A", false);
    r->room.mods_missing = 1;
    r->room.progress_one = 40;
    draw(3);
    const ImDrawList *plan = list_of("lobby_plan_list");
    ASSERT_NE(plan, nullptr);
    ImGuiWindow *w = window_of("lobby_plan_list");
    const ImVec2 name = text_at(plan, "Mod A");
    ASSERT_GE(name.x, 0);
    // The download square has no text to search for, so its place is worked out from the layout:
    // as wide as a text line is high plus 4, at the right edge of the list's content and level
    // with the mod's name.
    const float sq = ImGui::GetTextLineHeight() + 4;
    const ImVec2 square(w->ContentRegionRect.Max.x - sq / 2, name.y + sq / 2 - 2);
    mouse(square.x, square.y);
    draw(3);
    const ImDrawList *tip = list_of("##Tooltip");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(shows_text(tip, "Downloading")) << drawn_glyphs(tip);
    EXPECT_TRUE(shows_text(tip, "40%"));
    // The arrow: -2 says a transfer runs, another failure names the mod.
    r->room.progress_one = -1;
    // The order matters: the successful click comes last, so the empty status also proves that it
    // removes the message left by the failed one before it.
    for (const int answer : {-2, 5, 0}) {
        r->room.download_one_result = answer;
        for (const bool down : {false, true, false}) {
            mouse(square.x, square.y, down);
            draw();
        }
        const std::string status = r->m.mods_error;
        if (answer == -2)
            EXPECT_EQ(status, "Already downloading \xE2\x80\x94 let it finish, then get Mod A.");
        else if (answer == 5)
            EXPECT_EQ(status, "Could not start the download for Mod A.");
        else
            EXPECT_EQ(status, "");
    }
    // All three clicks reached the table, so "already downloading" comes from the table's answer
    // and not from a check made on the screen beforehand.
    EXPECT_EQ(r->room.count("lobby_mods_download_one "), 3);
    r->room.progress_one = -2;
    draw(2);
    EXPECT_TRUE(shows_text(list_of("lobby_plan_list"), "download failed"));
}

TEST_F(LobbyModsView, HostEnablePushesTheSetOnlyAfterAcceptance) {
    auto &f = r->mods.add("pkg", "coop", "Co-op");
    // The feature starts switched off so that a click on its box asks to enable it. The box has no
    // text of its own, so the click goes 14 pixels to the left of the name.
    f.record.enabled = 0;
    draw(3);
    const ImDrawList *list = list_of("lobby_mod_list");
    ASSERT_NE(list, nullptr);
    const ImVec2 name = text_at(list, "Co-op");
    ASSERT_GE(name.x, 0) << drawn_glyphs(list);
    auto click_box = [&] {
        for (const bool down : {false, true, false}) {
            mouse(name.x - 14, name.y + 6, down);
            draw();
        }
    };
    f.refusal = "needs another feature";
    click_box();
    // A refused change must not be announced: the guests would be told of a mod set that the host
    // does not run. The provider's reason is shown instead, and the set goes out only after the
    // second, accepted click.
    EXPECT_EQ(r->room.calls("push_match_caps"), 0);
    EXPECT_STREQ(r->m.mods_error, "needs another feature");
    f.refusal.clear();
    click_box();
    EXPECT_EQ(r->room.calls("push_match_caps"), 1);
    EXPECT_EQ(r->mods.calls("enable").back(), "enable pkg/coop 1");
}

TEST_F(LobbyModsView, HostWithoutListedFeatures) {
    draw(3);
    EXPECT_TRUE(shows_text(list_of("lobby_mod_list"), "No mod features installed."));
}

TEST_F(LobbyModsView, ModFilesNeededReopensOnlyWhenTheSetGrows) {
    // This test is about the popup for missing files, so the mods popup opened by the fixture is
    // closed first.
    g_lobby.mods_open = false;
    auto &a = r->mods.add("pa", "fa", "A");
    r->mods.resource(a, "rom", "Other game ROM", true);
    r->mods.resource(a, "bios", "BIOS image", true);
    // Looks the resource up again by name on each call, which also makes it work for package pb,
    // added long after this lambda.
    auto path_of = [&](const char *pkg, const char *feature, int i) -> char * {
        return r->mods.find(pkg, feature)->resources[static_cast<size_t>(i)].record.path;
    };
    r->room.lobby_mod("pa", "Mod A", true, "fa");
    draw(3);
    ASSERT_NE(list_of("Mod files needed"), nullptr);
    EXPECT_TRUE(shows_text(list_of("Mod files needed"), "Other game ROM(Mod A)"));
    EXPECT_TRUE(shows_text(list_of("Mod files needed"), "Not selected"));
    click_text("Mod files needed", "Later");
    draw(3);
    EXPECT_EQ(list_of("Mod files needed"), nullptr);
    auto select = [&](const char *pkg, const char *feature, int i, const char *path) {
        // A chosen file needs both the path and the verified mark. With the path alone it would
        // still be listed as missing and the popup would not close.
        std::strcpy(path_of(pkg, feature, i), path);
        r->mods.find(pkg, feature)->resources[static_cast<size_t>(i)].record.verified = 1;
    };
    // "Later" was clicked for the ROM and the BIOS image together. With the ROM chosen only the
    // BIOS image is left, which was already put off, so the popup stays shut. The sound pack added
    // next was not part of that set, and it brings the popup back.
    select("pa", "fa", 0, "/roms/other.nes");  // one selected: the key shrinks, no reopening
    draw(3);
    EXPECT_EQ(list_of("Mod files needed"), nullptr);
    auto &b = r->mods.add("pb", "fb", "B");
    r->mods.resource(b, "pak", "Sound pack", true);
    r->room.lobby_mod("pb", "Mod B", true, "fb");
    draw(3);
    ASSERT_NE(list_of("Mod files needed"), nullptr) << "a new file reopens it";
    EXPECT_TRUE(shows_text(list_of("Mod files needed"), "Sound pack"));
    select("pa", "fa", 1, "/bios.bin");
    select("pb", "fb", 0, "/sound.pak");
    draw(3);
    EXPECT_FALSE(lobby_mod_files_open()) << "nothing missing closes it";
}

}  // namespace

namespace {

// The room's idle branches over a table, a description and a catalog that
// fill them: a PS1 room (memory cards, BIOS notes, multitap analog), a
// two-console room, and a Transfer Pak catalog in the room's library and
// side tabs.
struct RoomBranches : RoomView {
    // The log, the game description and the catalog belong to the fixture because a global or the
    // model points at them. They outlive the Room, which TearDown deletes before the fixture
    // itself goes away.
    SettingsItemLog items{};
    QarnLauncherCGameConfig game{};
    FakePakCatalog cat;
    void SetUp() override {
        RoomView::SetUp();
        g_settings_item_log = &items;
        g_lobby.rom_dismissed = true;  // no "Game ROM needed" over the room
        r->room.fill_idle_slots();
        r->np.multitap_analog_get = r->room.table.multitap_analog_get;
        r->np.multitap_analog_set = r->room.table.multitap_analog_set;
        r->np.memcard_policy_set = r->room.table.memcard_policy_set;
        r->np.memcard_guest_allowed = r->room.table.memcard_guest_allowed;
        r->np.memcard_guest_set = r->room.table.memcard_guest_set;
        cat.rows = {{"Pocket Critters Red", "/gb/red.gb", 1}, {"Pocket Critters Blue", "", 0}};
        cat.sync();
        cat.room_ops();
    }
    void TearDown() override {
        // The global pointer is cleared before the log it points to is destroyed, or a later
        // test's drawing would write into freed memory.
        g_settings_item_log = nullptr;
        RoomView::TearDown();
    }
    // Turns the room into a PS1 one in the middle of a test, so the same room can be checked
    // before and after. The profile is looked up only once the console fields are filled, since it
    // is chosen from them.
    void ps1() {
        game.console_name = "PLAYSTATION";
        game.platform_id = "zad";
        r->m.system_profile = launcher_profile_for(&game);
        r->m.player_count = 4;
        r->m.per_player_pad_modes = 1;
        r->m.settings.card_enabled[0] = 1;
        std::strcpy(r->m.settings.memcard_path[0], "/cards/one.mcd");
        g_lobby.rom_dismissed = true;  // the PS1 game has no verified disc here
    }
    void with_catalog() {
        game.tpak_catalog = &cat.table;
        // The model gets the address of the fixture's description, so a later change to a field of
        // it, such as pak_setting, shows up in the next frame without calling this again.
        r->m.game = &game;
    }
    const SettingsItem *item(const char *name) { return settings_item_find(&items, name); }
    void click_item(const char *name) {
        const SettingsItem *it = item(name);
        ASSERT_NE(it, nullptr) << name;
        // The middle of the item is worked out before the first draw, because each draw can record
        // the items anew. The item must have been drawn in the last frame, or there is nothing to
        // click.
        const float x = (it->x0 + it->x1) / 2, y = (it->y0 + it->y1) / 2;
        for (const bool down : {false, true, false}) {
            mouse(x, y, down);
            draw();
        }
        mouse(-FLT_MAX, -FLT_MAX);
    }
    std::string seats_text() { return drawn_glyphs(list_of("lobby_seats")); }
};

TEST_F(RoomBranches, Ps1RoomTellsTheCardChoiceAndDrawsP2sCard) {
    r->room.members[1].memcard_capable = r->room.members[1].has_memcard = r->room.members[1].memcard_offered = 1;
    draw(3);
    EXPECT_EQ(item("lobby/p2_memcard"), nullptr) << "not a PS1 game";
    // Before the room is a PS1 one no card choice may be sent. Afterwards the local card is
    // reported as 1 with -1 for the offer, so the player's own earlier choice is left as it was.
    EXPECT_TRUE(r->room.args("memcard_policy_set").empty());
    ps1();
    draw(3);
    EXPECT_EQ(r->room.args("memcard_policy_set").back(), "1 -1") << "the local card, offer unchanged";
    ASSERT_NE(item("lobby/p2_memcard"), nullptr);
    EXPECT_STREQ(item("lobby/p2_memcard")->shown, "in");
    EXPECT_NE(seats_text().find("P2(Bo)bringstheirmemorycard"), std::string::npos) << seats_text();
    click_item("lobby/p2_memcard");  // the host switches guest cards off
    // The viewer here is the host and the card is Bo's, so the click changes the switch for guest
    // cards and not an offer. Once it is off, both the button and the note about Bo's card have to
    // follow.
    EXPECT_EQ(r->room.int_args("memcard_guest_set"), std::vector<int>{0});
    draw(2);
    EXPECT_STREQ(item("lobby/p2_memcard")->shown, "out");
    EXPECT_EQ(seats_text().find("bringstheirmemorycard"), std::string::npos);
}

// An error the netplay table reports while the room is up (here the other
// player gone after a match) shows in the room's status, above the room's
// own note of a refused seat move.
TEST_F(RoomBranches, StatusShowsTheTablesErrorAndTheRoomsOwnNote) {
    r->np.last_error = r->room.table.last_error;
    r->np.clear_last_error = r->room.table.clear_last_error;
    r->room.last_error = "peer_disconnected";
    draw(2);
    ASSERT_NE(item("room/status"), nullptr);
    EXPECT_STREQ(item("room/status")->shown, "The other player stopped responding. Rejoin to retry.");
    std::strcpy(g_np.status, "P3 is taken.");
    draw(2);
    const std::string seats = seats_text();
    // The status is global and is emptied before the first ASSERT, which would leave the test
    // early and pass the text on to the tests after it.
    g_np.status[0] = 0;
    const size_t gone = seats.find("Theotherplayerstoppedresponding.Rejointoretry."), taken = seats.find("P3istaken.");
    ASSERT_NE(gone, std::string::npos) << seats;
    ASSERT_NE(taken, std::string::npos) << seats;
    EXPECT_LT(gone, taken);
}

TEST_F(RoomBranches, Ps1BiosNotes) {
    ps1();
    // The guest has BIOS information in all rows. Reading them down: the host's free BIOS decides
    // for the room, a host without information is treated the same, the host's own BIOS is used
    // only when both players have a dump, and a single missing dump sends everyone to OpenBIOS.
    const struct {
        int host_info, host_free, host_dump, guest_dump;
        const char *note;
    } rows[] = {{1, 1, 1, 1, "HosthasselectedOpenBIOSforthissession."},
                {0, 0, 1, 1, "HosthasselectedOpenBIOSforthissession."},
                {1, 0, 1, 1, "AllusersagreeonproprietaryBIOSSCPH1001.binforthissession."},
                {1, 0, 1, 0, "1ormoreuserslacksproprietaryBIOS,usingOpenBIOSforthissessioninstead."}};
    for (const auto &k : rows) {
        SCOPED_TRACE(k.note);
        QarnLauncherCNetplayMember &host = r->room.members[0], &guest = r->room.members[1];
        host.has_bios_info = k.host_info;
        host.uses_free_bios = k.host_free;
        host.has_bios_dump = k.host_dump;
        guest.has_bios_info = 1;
        guest.has_bios_dump = k.guest_dump;
        draw(2);
        EXPECT_NE(seats_text().find(k.note), std::string::npos) << seats_text();
        EXPECT_NE(seats_text().find("Savestatesarenotcrosscompatible"), std::string::npos);
    }
}

TEST_F(RoomBranches, MultitapAnalogRowForPs1Hosts) {
    g_lobby.settings_open = true;
    draw(3);
    EXPECT_EQ(item("lobby/multitap_analog"), nullptr) << "not a PS1 game";
    ps1();
    // The table's value is what the row shows while a getter exists. The click sends the new value
    // to the table and also stores it in the settings, which is the record used once the getter is
    // taken away.
    r->room.multitap_analog = 0;
    draw(3);
    ASSERT_NE(item("lobby/multitap_analog"), nullptr);
    EXPECT_STREQ(item("lobby/multitap_analog")->shown, "off");
    click_item("lobby/multitap_analog");
    EXPECT_EQ(r->room.int_args("multitap_analog_set"), std::vector<int>{1});
    EXPECT_EQ(r->m.settings.multitap_analog, 1);
    r->np.multitap_analog_get = nullptr;  // without the getter the settings record tells
    r->m.settings.multitap_analog = 0;
    draw(2);
    EXPECT_STREQ(item("lobby/multitap_analog")->shown, "off");
}

// Console A and B of a two-console room, and when console B counts as empty.
TEST_F(RoomBranches, TwoConsoleTablesAndTheEmptyConsoleNote) {
    // Console B holds seat indexes 2 and 3, and it is empty only when neither is taken; index 3
    // alone is enough to fill it. With three seats or two the missing ones count as not taken.
    const struct {
        int seats;
        std::vector<int> taken;
        bool empty_note;
    } rows[] = {{4, {0, 1}, true}, {4, {0, 1, 2}, false}, {4, {0, 1, 3}, false}, {3, {0, 1}, true}, {2, {0, 1}, true}};
    for (const auto &k : rows) {
        SCOPED_TRACE(k.seats * 10 + int(k.taken.size()));
        // The snapshot is written by hand so that the drawing can be tested with three and two
        // seats, which np_lobby_snapshot would not report as two consoles.
        LobbySnapshot s{};
        s.seat_count = k.seats;
        s.two_consoles = 1;
        s.is_host = 1;
        for (const int t : k.taken) {
            // Each player is named after the seat, so the seat label and the name run together in
            // the drawn text as "P1P1".
            std::snprintf(s.seats[t].name, sizeof s.seats[t].name, "P%d", t + 1);
            s.seats[t].slot = t;
            s.seat_taken[t] = 1;
            ++s.seated;
        }
        frame([&] { draw_lobby_seats(&r->m, theme, &r->np, s); });
        const std::string shown = drawn_glyphs(window_list);
        // (the test font has no dash: the pieces around it)
        for (const char *t : {"RAV-Arodlobby", "twolinkedconsoles,2playerseach", "ConsoleA", "Players1&2",
                              "ConsoleB", "Players3&4", "P1P1", "P2P2"})
            EXPECT_NE(shown.find(t), std::string::npos) << t << ": " << shown;
        EXPECT_EQ(shown.find("ConsoleBisempty") != std::string::npos, k.empty_note) << shown;
        EXPECT_EQ(shown.find("P5"), std::string::npos) << "console B holds seats 3 and 4 at most";
    }
    LobbySnapshot plain{};
    plain.seat_count = 2;
    frame([&] { draw_lobby_seats(&r->m, theme, &r->np, plain); });
    EXPECT_EQ(drawn_glyphs(window_list).find("ConsoleA"), std::string::npos);
}

// A catalog that asks for tabs: the side column's tabs, the Chat tab's
// unread marker and its reset once the chat was seen, the script's panel
// step, and the catalog's readiness in the launch gate.
TEST_F(RoomBranches, SideTabsUnreadMarkerPanelStepAndReadiness) {
    // The step needs a catalog that asks for tabs: it is refused without a catalog here, and again
    // further down when the catalog's tabbed flag is 0.
    EXPECT_EQ(np_debug_lan_command(&r->m, "panel=chat"), -1) << "no catalog";
    with_catalog();
    r->room.room_line("Bo", "hi there", 1);
    draw(3);
    ASSERT_NE(item("lobby/chat_tab"), nullptr) << "the tabs";
    EXPECT_STREQ(item("lobby/chat_tab")->shown, "unread");
    EXPECT_NE(drawn_glyphs(list_of("lobby_side")).find("PocketCrittersRed:Verified"), std::string::npos)
        << "the library under the Cartridges tab: " << drawn_glyphs(list_of("lobby_side"));
    EXPECT_EQ(np_debug_lan_command(&r->m, "panel=chat"), 1);
    EXPECT_EQ(g_room.side_tab, 1);
    // The step only picks the tab. The marker goes away because the chat is then really drawn,
    // which is what moves the seen number on.
    draw(3);
    EXPECT_STREQ(item("lobby/chat_tab")->shown, "read") << "the chat was seen";
    EXPECT_NE(drawn_glyphs(list_of("chat_log")).find("hithere"), std::string::npos) << "the Chat tab shows the chat";
    r->room.room_line("Me", "mine", 2, true);
    draw(2);
    EXPECT_STREQ(item("lobby/chat_tab")->shown, "read") << "my own line marks nothing";
    EXPECT_EQ(np_debug_lan_command(&r->m, "panel=cartridges"), 1);
    EXPECT_EQ(g_room.side_tab, 0);
    // With the Cartridges tab back in front the chat is not drawn, so a new line from Bo stays
    // unread, while my own line a moment ago left no mark.
    r->room.room_line("Bo", "again", 3);
    draw(2);
    EXPECT_STREQ(item("lobby/chat_tab")->shown, "unread");
    EXPECT_EQ(np_debug_lan_command(&r->m, "panel=saves"), -1);
    cat.tabbed = 0;
    EXPECT_EQ(np_debug_lan_command(&r->m, "panel=chat"), -1) << "a catalog without tabs";
    // The launch gate: the local game and the catalog's readiness.
    cat.tabbed = 1;
    // The gate slot is added only now, so the log holds just the two frames below. The local game
    // is ready in both and the catalog only in the first, which gives 1 and then 0: both have to
    // be ready.
    r->np.local_launch_gate_set = r->room.table.local_launch_gate_set;
    draw(1);
    cat.ready = 0;
    draw(1);
    EXPECT_EQ(r->room.args("local_launch_gate_set"), (std::vector<std::string>{"1", "0"}));
    ASSERT_FALSE(cat.calls.empty());
    EXPECT_EQ(cat.calls.back(), "ready 1");
}

// The library: under a "Cartridges" header in the seats column without
// tabs; my game chosen through the catalog; the save line; the summary in
// place of the choice; everything disabled while locked.
TEST_F(RoomBranches, CartridgeLibraryWithoutTabs) {
    with_catalog();
    cat.tabbed = 0;
    cat.note = "Bring the cartridge you play with.";
    cat.status = "Blue is not verified yet.";
    draw(3);
    std::string seats = seats_text();
    for (const char *t : {"Cartridges", "PocketCrittersRed:Verified", "PocketCrittersBlue:Selectcartridge", "Mygame",
                          "Nocartridge", "Cartridgesavesareupdatedonlywhenyoudisconnect.",
                          "Bringthecartridgeyouplaywith.", "Blueisnotverifiedyet.", "PLAYERS"})
        EXPECT_NE(seats.find(t), std::string::npos) << t << ": " << seats;
    EXPECT_LT(seats.find("Cartridges"), seats.find("PLAYERS")) << "the library comes first";
    EXPECT_EQ(item("lobby/chat_tab"), nullptr) << "no tabs";
    // With a cartridge chosen and no save path yet, the save line asks for a battery save; once
    // the path is set below, the line shows the path instead.
    cat.selected = 2;
    draw(2);
    seats = seats_text();
    EXPECT_NE(seats.find("Mysave:Selectabatterysave"), std::string::npos) << seats;
    cat.save_path = "/gb/blue.sav";
    draw(2);
    EXPECT_NE(seats_text().find("Mysave:/gb/blue.sav"), std::string::npos);
    game.pak_setting = 4;  // a console with Transfer Paks: the pak's wording
    r->m.player_count = 2;
    // The Transfer Pak wording depends on the console having ports for it. This guards the setup,
    // so a change in that rule shows up here and not as a puzzling missing text.
    ASSERT_GT(launcher_model_pak_ports(&r->m), 0);
    draw(2);
    seats = seats_text();
    EXPECT_NE(seats.find("MyTransferPakcartridgesave/gb/blue.sav"), std::string::npos) << seats;
    EXPECT_NE(seats.find("SelectTransferPaksave"), std::string::npos) << seats;
    game.pak_setting = 0;
    // A summary from the catalog replaces the whole choice, so the line for an empty choice must
    // be gone as well. The pak setting was put back first, to return to the plain wording.
    cat.summary = "Blue with its save";
    draw(2);
    seats = seats_text();
    EXPECT_NE(seats.find("MygameandsaveBluewithitssave"), std::string::npos) << seats;
    EXPECT_EQ(seats.find("Nocartridge"), std::string::npos);
    // Locked: the library is drawn disabled.
    ASSERT_NE(item("lobby/cartridge/1"), nullptr);
    // The item is checked as enabled before the lock, so the test shows that the lock is what
    // disables both cartridges.
    EXPECT_FALSE(item("lobby/cartridge/1")->disabled);
    cat.locked = 1;
    draw(2);
    EXPECT_TRUE(item("lobby/cartridge/0")->disabled && item("lobby/cartridge/1")->disabled);
}

}  // namespace
