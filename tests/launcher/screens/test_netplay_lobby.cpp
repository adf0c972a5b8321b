// The lobby list, its shared operations (settings once, errors, joins,
// block list), the chat panel, the report modal and the country flag over
// the fake netplay table, in a headless ImGui context. Port checks run in a
// private network namespace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <memory>

#include "launcher/core/launcher_runtime_options.h"
#include "launcher/core/launcher_setup.h"
#include "tests/held_udp_ports.h"
#include "tests/launcher/screens/netplay_screen_fixture.h"
#include "tests/net/services/netns_util.h"

using namespace qui;

namespace {

// Draws the netplay screen, chat panel and report modal frame by frame over the fake table, and
// calls the list's shared operations directly where no drawing is needed. A test sets the fake's
// answers and the model first, then draws or calls, then compares the model, the fake's log and
// the text or boxes drawn. Several behaviours happen once per process, entry or connection, so the
// number of frames and the order of state changes are part of those tests. The moderation list is
// shared by the chat and block tests, which set the levels they need through its own functions.
struct LobbyList : NetplayScreens {
    void draw() { draw_netplay(&m, theme); }
    // Mode 2 is the online list, and account state 2 gets past the sign-in check; state 1 would
    // switch to the sign-in view. The handle is the account's name, separate from the local player
    // name.
    void online_signed_in() {
        m.netplay_mode = 2;
        fake.account_state = 2;
        fake.handle = "Ana";
    }
};

// Must run before the first drawn frame, since the file is not read again later. The directory is
// made first because ofstream does not create one. Binary mode keeps the line ends as given, and
// the temporary stream closes at the end of its statement, so the text is on disk on return.
void write_settings(const std::string &text) {
    std::filesystem::create_directories("saves/netplay");
    std::ofstream("saves/netplay/network settings", std::ios::binary) << text;
}

// The settings file, the relay preferences and the host addresses are
// applied on the first frame of the process only.
TEST_F(LobbyList, SettingsReadOncePerProcess) {
    write_settings("lobby_url=ws://10.9.8.7:8787/ws\npreferred_ip=10.0.0.5\npreferred_port=7800\n");
    // The preferred address is second, so choosing it shows a match by value and not simply the
    // first entry.
    fake.addresses = {fake_address("10.0.0.4", "eth0"), fake_address("10.0.0.5", "wlan0")};
    m.netplay_mode = 1;
    // Three frames with every count below at 1 show that the later frames do not repeat the work.
    for (int i = 0; i < 3; ++i) frame([&] { draw(); });
    EXPECT_EQ(fake.count("set_url ws://10.9.8.7:8787/ws"), 1);
    EXPECT_EQ(fake.count("relay_via_ice_set 1"), 1);
    EXPECT_EQ(fake.count("relay_host_set 1"), 1);
    EXPECT_EQ(fake.count("local_address_get 0"), 1);
    // The order matters as well as the counts: the server address is set before the relay
    // preferences. The counts above already prove that both entries exist.
    EXPECT_LT(fake.index_of("set_url"), fake.index_of("relay_via_ice_set"));
    EXPECT_STREQ(m.host_ip, "10.0.0.5") << "the preferred address is chosen";
    EXPECT_STREQ(m.host_port, "7800");
    EXPECT_EQ(m.host_address_count, 2);
}

TEST_F(LobbyList, SettingsMissingStillSetsRelays) {
    m.netplay_mode = 1;
    // With no address list to choose from, the single local address is used and given a fixed
    // adapter label.
    fake.local_ip = "192.168.5.5";
    frame([&] { draw(); });
    EXPECT_EQ(fake.count("set_url"), 0);
    EXPECT_EQ(fake.count("relay_via_ice_set 1"), 1);
    EXPECT_EQ(fake.count("relay_host_set 1"), 1);
    EXPECT_STREQ(m.host_ip, "192.168.5.5");
    EXPECT_STREQ(m.host_addresses[0].adapter, "Local network");
}

TEST_F(LobbyList, HostAddressFallbacks) {
    struct Row {
        const char *what;
        std::vector<QarnLauncherCNetplayAddress> addresses;
        const char *local_ip;  // "" local_ip answers 0
        bool local_slot;
        const char *preferred;
        const char *want;
        int count;
    };
    // The choice goes from the preferred address, to the first listed one, to the local_ip slot,
    // and finally to the word "Unavailable". Empty and repeated addresses are dropped before
    // counting, so three entries become 1 in the second row. "Unavailable" is not an address, so
    // it comes with a count of 0.
    const Row rows[] = {
        {"first when none matches", {fake_address("10.1.1.1", "a"), fake_address("10.1.1.2", "b")}, "", true,
         "10.9.9.9", "10.1.1.1", 2},
        {"duplicates and empties dropped",
         {fake_address("10.1.1.1", "a"), fake_address("", "x"), fake_address("10.1.1.1", "c")}, "", true, "",
         "10.1.1.1", 1},
        {"local_ip fallback", {}, "172.16.0.9", true, "", "172.16.0.9", 1},
        {"local_ip fails", {}, "", true, "", "Unavailable", 0},
        {"no local_ip slot", {}, "", false, "", "Unavailable", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        fresh_fake();
        fake.addresses = r.addresses;
        fake.local_ip = r.local_ip;
        if (!r.local_slot) fake.table.local_ip = nullptr;
        std::strcpy(m.preferred_ip, r.preferred);
        // Cleared so that the answer from the previous row cannot pass for this one's.
        m.host_ip[0] = '\0';
        np_refresh_host_ip(&m);
        EXPECT_STREQ(m.host_ip, r.want);
        EXPECT_EQ(m.host_address_count, r.count);
        // With no address found there is nothing to remember, so preferred_ip is compared only for
        // rows that have one.
        if (r.count) {
            EXPECT_STREQ(m.preferred_ip, r.want);
        }
    }
}

// Every tag of the error table to its sentence or modal; others verbatim.
TEST_F(LobbyList, LastErrorTags) {
    struct Row {
        const char *tag;
        const char *status;  // null: no status change expected
        int via_ice;
        const char *automatch_error;
    };
    // Tags go to fixed sentences, with three special cases. Relay errors take their wording from
    // the launcher's own function, which depends on the ICE setting, so the rows call it instead
    // of repeating the text. A cooldown adds the automatch error when there is one and a fixed
    // phrase when it is empty. An unknown tag is shown as it came, percent signs included.
    const Row rows[] = {
        {"password_invalid", "That password can't be used. Use a shorter one without control characters.", 0, nullptr},
        {"need_players", "Need two players before starting.", 0, nullptr},
        {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play.", 0, nullptr},
        {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats.", 0, nullptr},
        {"not_host", "Only the host can start the match.", 0, nullptr},
        {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy qarn-net-server main.", 0, nullptr},
        {"connect_timeout_ice",
         "Online connection timed out. Allow the game through your firewall, then rejoin and retry.", 0, nullptr},
        {"connect_timeout_lan",
         "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby.", 0, nullptr},
        {"peer_disconnected", "The other player stopped responding. Rejoin to retry.", 0, nullptr},
        {"peer_other_build", "The other player runs another build of the game. Both players need the same version.", 0,
         nullptr},
        {"peer_other_game_file",
         "The other player's game file is another dump of the game. Both players need the same ROM file.", 0, nullptr},
        {"peer_capability_mismatch", "The other player's game differs from yours: another build or another game file.",
         0, nullptr},
        {"peer_refused", "The other player's game refused the match. Check its log, then rejoin.", 0, nullptr},
        {"peer_left", "The other player left before the match started. Rejoin to retry.", 0, nullptr},
        {"match_over", "The match you reached is already over. Rejoin to play again.", 0, nullptr},
        {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal.", 0, nullptr},
        {"netplay_start_failed", "Netplay could not start. Check the log and retry.", 0, nullptr},
        {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump.", 0, nullptr},
        {"version_mismatch", "Game version does not match the lobby.", 0, nullptr},
        {"game_mismatch", "This lobby is for a different game.", 0, nullptr},
        {"peer_needs_mods",
         "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off.", 0, nullptr},
        {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game.", 0, nullptr},
        {"local_not_ready", "Cannot start yet: select your copy of the game first.", 0, nullptr},
        {"peer_needs_files",
         "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game).", 0, nullptr},
        {"need_mods",
         "This lobby needs mods you do not have. Open Mods to see which, install them, then join again.", 0, nullptr},
        {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again.", 0, nullptr},
        {"host_relay_spectators",
         "A match carried by the host can't include spectators. Remove them and press Play again.", 0, nullptr},
        {"relay_unavailable", launcher_model_relay_error_text("relay_unavailable", 0), 0, nullptr},
        {"relay_unavailable", launcher_model_relay_error_text("relay_unavailable", 1), 1, nullptr},
        {"cooldown", "Matchmaking: Declined twice; wait 60 s", 0, "Declined twice; wait 60 s"},
        {"cooldown", "Matchmaking: Cooldown For Declining", 0, ""},
        {"no_such_thing", "Lobby error: no_such_thing", 0, nullptr},
        {"%s%n%s", "Lobby error: %s%n%s", 0, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.tag);
        fake.log.clear();
        fake.last_error = r.tag;
        fake.relay_via_ice = r.via_ice;
        fake.automatch_error = r.automatch_error ? r.automatch_error : "";
        std::strcpy(m.netplay_status, "before");
        np_ingest_last_error(&m, &fake.table);
        EXPECT_STREQ(m.netplay_status, r.status);
        EXPECT_EQ(fake.count("clear_last_error"), 1);
        // The first call also cleared the error in the fake, so the second finds it empty. Without
        // that clearing, the same message would return on every frame and overwrite newer ones.
        np_ingest_last_error(&m, &fake.table);
        EXPECT_EQ(fake.count("clear_last_error"), 1) << "an empty error does nothing";
    }
    // The two modal tags.
    std::strcpy(m.settings.player_name, "Taken");
    fake.last_error = "name_rejected";
    np_ingest_last_error(&m, &fake.table);
    EXPECT_STREQ(m.player_modal_error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(m.settings.player_name, "");
    EXPECT_TRUE(m.player_modal_open && m.player_modal_auto);
    // The other modal tag reopens the Host Lobby modal with its message, the same text
    // np_host_create gives when a name is refused locally.
    fake.last_error = "lobby_name_rejected";
    np_ingest_last_error(&m, &fake.table);
    EXPECT_STREQ(m.host_modal_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_TRUE(m.host_modal_open);
    // Without the slot nothing happens.
    fake.table.last_error = nullptr;
    std::strcpy(m.netplay_status, "kept");
    np_ingest_last_error(&m, &fake.table);
    EXPECT_STREQ(m.netplay_status, "kept");
}

// np_join_selected over its cases; the port checks in a private namespace.
TEST_F(LobbyList, JoinSelectedCases) {
    QNET_TEST_NETNS_OR_SKIP();
    fake.max_slots = 2;
    // The rows below select by position: 0 is open with 4 seats, 1 is locked, 2 is a LAN room with
    // no size, and 3 claims a single seat.
    fake.lobbies = {fake_lobby("abc123", "Open", 1, 4), fake_lobby("locked1", "Shut", 1, 2, 1),
                    fake_lobby("lan:192.168.1.7:7777", "LAN room", 1, 0), fake_lobby("def", "Tiny", 1, 1)};
    struct Row {
        const char *what;
        int selected, join_result;
        bool hold_guest_ports;
        const char *status, *join_call;
        int lan_room;
        const char *endpoint;
        int max_players;
    };
    // Selection is checked first, then the guest port, then the join itself, so the first three
    // rows fail without a join call. The guest port search starts at 7778, one above the usual
    // host port. The last two rooms give sizes 0 and 1 and both end up as 2. In the online row the
    // two spaces in the call enclose an empty password.
    const Row rows[] = {
        {"no selection", -1, 0, false, "Select a lobby from the server list.", "", 0, "", 0},
        {"vanished row", 9, 0, false, "Selected lobby is no longer available.", "", 0, "", 0},
        {"no guest port", 0, 0, true, "No free UDP port near 7778. Try again.", "", 0, "", 0},
        {"no answer at the address", 2, -3, false,
         "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.", "join lan:", 0,
         "", 0},
        {"other failure", 0, -1, false, "Could not join lobby.", "join abc123", 0, "", 0},
        {"online room", 0, 0, false, "", "join abc123  0.0.0.0:7778", 0, "", 4},
        {"lan room takes the LAN size", 2, 0, false, "", "join lan:192.168.1.7:7777", 1, "192.168.1.7:7777", 2},
        {"one seat given", 3, 0, false, "", "join def", 0, "", 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        fake.log.clear();
        fake.join_result = r.join_result;
        m.lobby_selected = r.selected;
        m.netplay_status[0] = '\0';
        // The values 9 and "old" could not be a proper result, so the 0 and "" expected after an
        // online join must have been written by it.
        m.lan_room = 9;
        std::strcpy(m.direct_endpoint, "old");
        m.room_max_players = 0;
        // The range takes in both ends: 7778 to 7809 is 32 ports, while 7778 to 7777 is empty and
        // holds nothing.
        const HeldUdpPorts held(7778, r.hold_guest_ports ? 7809 : 7777);
        np_join_selected(&m);
        EXPECT_STREQ(m.netplay_status, r.status);
        if (*r.join_call) {
            EXPECT_EQ(fake.count(r.join_call), 1) << r.join_call;
        } else {
            EXPECT_EQ(fake.count("join"), 0);
        }
        // The row without a guest port also has a join result of 0 but never reaches the call, so
        // both conditions are needed to pick the rows that really joined.
        if (r.join_result == 0 && *r.join_call) {
            EXPECT_EQ(m.lan_room, r.lan_room);
            EXPECT_STREQ(m.direct_endpoint, r.endpoint);
            EXPECT_EQ(m.room_max_players, r.max_players);
        }
    }
    // A locked row opens the password prompt with an empty password.
    fake.log.clear();
    m.lobby_selected = 1;
    // A password left from another room must not be offered for this one, so the prompt has to
    // start empty. The join waits until the prompt is answered.
    std::strcpy(m.join_password, "stale");
    np_join_selected(&m);
    EXPECT_EQ(m.password_prompt_open, 1);
    EXPECT_STREQ(m.join_password, "");
    EXPECT_EQ(fake.count("join"), 0);
}

TEST_F(LobbyList, BlocksPushedOncePerConnection) {
    fake.connected = 1;
    // Level 2 blocks a player, 1 ignores, and 0 removes the entry.
    ASSERT_EQ(qarn_moderation_set("acct-bob", "Bob", 2), 0);
    np_push_blocks(&m);
    // The second push with the same list and connection must send nothing, which keeps a call on
    // every frame cheap.
    np_push_blocks(&m);
    ASSERT_EQ(fake.blocks_sent.size(), 1u);
    EXPECT_TRUE(has(fake.blocks_sent[0], "acct-bob"));
    ASSERT_EQ(qarn_moderation_set("acct-eve", "Eve", 2), 0);
    np_push_blocks(&m);
    ASSERT_EQ(fake.blocks_sent.size(), 2u) << "a changed list goes out";
    // Nothing is sent while the connection is down, but the loss must be remembered: the new
    // connection gets the full list again although it has not changed.
    fake.connected = 0;
    np_push_blocks(&m);
    EXPECT_EQ(fake.blocks_sent.size(), 2u) << "nothing while disconnected";
    fake.connected = 1;
    np_push_blocks(&m);
    EXPECT_EQ(fake.blocks_sent.size(), 3u) << "the same list again after a reconnection";
    EXPECT_EQ(fake.blocks_sent[2], fake.blocks_sent[1]);
    fake.table.set_blocks = nullptr;
    np_push_blocks(&m);
    EXPECT_EQ(fake.blocks_sent.size(), 3u);
}

// Entering online: connect and list once, the status while connecting, then
// cleared on connection, or "Could not reach lobby server." when the attempt
// ends without one.
TEST_F(LobbyList, ConnectingAndUnreachable) {
    online_signed_in();
    // An attempt is already running, so the screen must wait for it and may only ask for the list.
    fake.connecting = 1;
    frame([&] { draw(); });
    EXPECT_EQ(fake.calls("set_player_name Ana"), 0) << "no local name to send";
    EXPECT_EQ(fake.calls("connect"), 0) << "connect is not called while an attempt runs";
    EXPECT_EQ(fake.count("request_list"), 1);
    EXPECT_STREQ(m.netplay_status, "Connecting to lobby server\xE2\x80\xA6");
    // The attempt is over and connected is still 0, which is how the screen recognises failure.
    fake.connecting = 0;
    frame([&] { draw(); });
    EXPECT_STREQ(m.netplay_status, "Could not reach lobby server.");
    // The previous frame replaced this text, so it is put back by hand to test the other outcome,
    // where a connection clears it.
    std::strcpy(m.netplay_status, "Connecting to lobby server\xE2\x80\xA6");
    fake.connected = 1;
    frame([&] { draw(); });
    EXPECT_STREQ(m.netplay_status, "");
    EXPECT_EQ(fake.count("request_list"), 1) << "listed once per entry";
}

TEST_F(LobbyList, OnlineWithoutSignInGoesToSignIn) {
    m.netplay_mode = 2;
    // The starting view is set explicitly, so the change to the sign-in view must come from the
    // drawing call. No connection is attempted without an account.
    m.view = LAUNCHER_VIEW_NETPLAY;
    fake.account_state = 1;
    frame([&] { draw(); });
    EXPECT_EQ(m.view, LAUNCHER_VIEW_SIGN_IN);
    EXPECT_EQ(fake.count("connect"), 0);
}

TEST_F(LobbyList, AsksForANameOnce) {
    m.netplay_mode = 1;
    // An empty name is what triggers the prompt, and the auto marker records that the screen
    // opened it by itself.
    m.settings.player_name[0] = '\0';
    frame([&] { draw(); });
    EXPECT_EQ(m.player_modal_open, 1);
    EXPECT_EQ(m.player_modal_auto, 1);
    m.player_modal_open = 0;  // closed without a name but the marker kept
    frame([&] { draw(); });
    EXPECT_EQ(m.player_modal_open, 0) << "only the first time";
}

// The side panel from 880 wide; the list shortened for the server chat only
// above 430 high.
TEST_F(LobbyList, LayoutThresholds) {
    struct Row {
        float w, h;
        bool side;
        float list_h;  // the lobby container's height
    };
    // Taken from the style so that the expected heights follow it. With a spacing of 4 the gap is
    // max(10, 8) = 10, and a 600 high window leaves 600 - 230 - 10 - 2 = 358 for the list.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // Each threshold is tested on both sides: 880 and 879 for the side panel, 431 and 430 for the
    // chat. At 430 the list keeps the whole height.
    const Row rows[] = {
        {880, 600, true, 600 - 230 - std::max(10.0f, 2 * spacing) - 2},
        {879, 600, false, 600 - 230 - std::max(10.0f, 2 * spacing) - 2},
        {900, 431, true, 431 - 230 - std::max(10.0f, 2 * spacing) - 2},
        {900, 430, true, 430},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << " x " << r.h);
        fresh_fake();
        online_signed_in();
        fake.connected = 1;
        fake.online = {fake_online("Ana", "acct-ana", "SE", 1)};
        ImGui::GetIO().DisplaySize = ImVec2(r.w, r.h);
        const std::string text = logged([&] { draw(); });
        EXPECT_EQ(has(text, "PLAYERS ONLINE"), r.side) << text;
        ImGuiWindow *list = nullptr;
        // ImGui builds a child window's name from its parent's name, its own and an id, so the
        // search is for a part of the name.
        for (ImGuiWindow *w : GImGui->Windows)
            if (std::strstr(w->Name, "netplay_lobbies")) list = w;
        ASSERT_NE(list, nullptr);
        EXPECT_FLOAT_EQ(list->Size.y, r.list_h);
        // The side panel takes a fixed 320 of the width, and without it the list fills the window.
        EXPECT_FLOAT_EQ(list->Size.x, r.side ? r.w - 320 : r.w);
    }
}

// Rows: suffixes, players, spectators and latency as text; LAN mode has no
// side panel and no chat even when the slots are there.
TEST_F(LobbyList, RowsAndLanMode) {
    online_signed_in();
    fake.connected = 1;
    auto locked = fake_lobby("a", "Locked room", 2, 4, 1);
    locked.latency_ms = 40;
    // A final latency is shown as "40 ms"; the second room's 75 is not final and gets a tilde.
    locked.latency_final = 1;
    auto two = fake_lobby("b", "", 1, 4);
    two.reserved = 1;
    two.latency_ms = 75;
    two.allow_spectators = 1;
    two.max_spectators = 4;
    // The "3/4" looked for below is this spectator count, since the room's players are 1 of 4.
    two.spectator_count = 3;
    fake.lobbies = {locked, two};
    ImGui::GetIO().DisplaySize = ImVec2(1000, 600);
    std::string text = logged([&] { draw(); });
    EXPECT_TRUE(has(text, "Locked room  [locked]")) << text;
    EXPECT_TRUE(has(text, "Unnamed lobby  [RAV-Arod]")) << text;
    EXPECT_TRUE(has(text, "2/4") && has(text, "3/4") && has(text, "40 ms") && has(text, "~75 ms")) << text;
    EXPECT_TRUE(has(text, "SERVER CHAT"));
    fake.lobbies.clear();
    m.netplay_mode = 1;
    // Reset by hand so that the switch to LAN mode requests its list as a new entry would.
    m.lobby_list_requested = 0;
    text = logged([&] { draw(); });
    EXPECT_TRUE(has(text, "No lobbies yet - host one.")) << text;
    EXPECT_FALSE(has(text, "PLAYERS ONLINE") || has(text, "SERVER CHAT")) << text;
    EXPECT_EQ(fake.count("list_scope_set 1"), 2) << "LAN listing and the list's scope";
}

// A single click selects a row; a double click joins it.
TEST_F(LobbyList, DoubleClickJoins) {
    QNET_TEST_NETNS_OR_SKIP();
    m.netplay_mode = 1;
    fake.lobbies = {fake_lobby("lan:10.0.0.2:7777", "Room", 1, 2)};
    mouse(-FLT_MAX, -FLT_MAX);
    frame([&] { draw(); });
    frame([&] { draw(); });
    float row_y = -1;  // found by clicking down the list until the row is selected
    // Steps of 4 pixels are smaller than a line of text, so the probe cannot jump over the row.
    for (float probe = 20; probe < 200 && row_y < 0; probe += 4) {
        click(100, probe, [&] { draw(); });
        if (m.lobby_selected == 0) row_y = probe;
    }
    ASSERT_GE(row_y, 0) << "no row found to click";
    // Let the probing clicks age past the double-click time, then click twice.
    ImGui::GetIO().DeltaTime = 1.0f;
    frame([&] { draw(); });
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    // The probing left the row selected, so it is deselected to show that a single click selects
    // it again.
    m.lobby_selected = -1;
    click(100, row_y, [&] { draw(); });
    EXPECT_EQ(m.lobby_selected, 0);
    EXPECT_EQ(fake.count("join"), 0) << "a single click only selects";
    // At 1/60 second per frame this click falls within ImGui's double-click time of the one before
    // and at the same spot, so the two count as a double click.
    click(100, row_y, [&] { draw(); });
    EXPECT_EQ(fake.count("join lan:10.0.0.2:7777"), 1) << m.netplay_status << " " << m.lobby_selected;
}

struct Flags : NetplayScreens {};

// Stands in for the sheet of flag images and knows only US, in capitals. The lower-case "us" row
// therefore passes only if the code is upper-cased before the lookup.
int sheet_knows_us(char a, char b) { return a == 'U' && b == 'S'; }

TEST_F(Flags, OnlyTwoLettersAToZ) {
    struct Row {
        const char *code;
        bool backend;
        int want;
    };
    // The results are 0 for nothing, 1 for a flag and 2 for the code as text. Without a backend
    // the sheet decides, so "SE" becomes text and "us" a flag. '[' comes right after 'Z' in ASCII
    // and catches a range check that is one too wide. A null code must give 0 like an empty one.
    const Row rows[] = {
        {"se", true, 1},  {"SE", false, 2}, {"us", false, 1}, {"U", true, 0},    {"", true, 0},
        {"U1", true, 0},  {"USA", true, 0}, {"\xC3\x85X", true, 0}, {"[a", true, 0}, {nullptr, true, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.code ? r.code : "(null)");
        EXPECT_EQ(np_flag_kind(r.code, r.backend, sheet_knows_us), r.want);
    }
    // Nothing and no gap for a code that is not two letters.
    for (const char *code : {"U", "U1", "", "ABC"}) {
        float before = 0, after = 0;
        frame([&] {
            // Comparing the cursor before and after shows that a refused code takes no room, and
            // the empty vertex buffer shows that nothing was painted.
            before = ImGui::GetCursorPosX();
            np_draw_country_flag(theme, code);
            after = ImGui::GetCursorPosX();
        });
        EXPECT_EQ(before, after) << code;
        EXPECT_EQ(window_list->VtxBuffer.Size, 0) << code;
    }
    float moved = 0;
    frame([&] {
        np_draw_country_flag(theme, "se");
        moved = ImGui::GetCursorPosX();
    });
    EXPECT_GT(moved, 6) << "a flag or its text, then a gap of 6";
}

// --- The chat panel ---

struct ChatPanel : NetplayScreens {
    std::vector<QarnLauncherCNetplayChat> lines;
    int sends = 0, send_result = 0;
    std::string sent;
    char input[256] = {};
    int32_t seen = 0;
    uint8_t focus = 0;
    // The callbacks are plain function pointers and cannot capture, so each gets the test object
    // back through the void pointer passed as the first member.
    ChatPanelIo io() {
        return ChatPanelIo{this,
                           [](void *u, const char *t) {
                               auto *c = static_cast<ChatPanel *>(u);
                               ++c->sends;
                               c->sent = t;
                               return static_cast<int32_t>(c->send_result);
                           },
                           [](void *u) { return static_cast<int32_t>(static_cast<ChatPanel *>(u)->lines.size()); },
                           [](void *u, int32_t i, QarnLauncherCNetplayChat *line) {
                               auto *c = static_cast<ChatPanel *>(u);
                               // An index outside the list returns 0 and leaves the caller's line
                               // untouched.
                               if (i < 0 || i >= static_cast<int32_t>(c->lines.size())) return 0;
                               *line = c->lines[static_cast<size_t>(i)];
                               return 1;
                           }};
    }
    void draw() {
        draw_chat_panel(&m, theme, io(), "chat", "CHAT", "Nothing yet.", "Say something", "Chat failed.", input,
                        &seen, &focus);
    }
    // Draws once to learn where the buttons are, then clicks the last one, which is Send. A failed
    // assertion here returns from this helper only, not from the calling test.
    void press_send() {
        mouse(-FLT_MAX, -FLT_MAX);
        frame([&] { draw(); });
        const std::vector<Box> b = buttons_of(window_list);
        ASSERT_FALSE(b.empty());
        click(centre(b.back()).x, centre(b.back()).y, [&] { draw(); });
    }
};

TEST_F(ChatPanel, IgnoredSendersHiddenWhileTheScrollFollows) {
    // Level 1 is enough to hide a sender's chat lines. The join notice naming Bob has no account
    // id and stays visible.
    ASSERT_EQ(qarn_moderation_set("acct-bob", "Bob", 1), 0);
    lines = {fake_chat("Ana", "acct-ana", "hello there", 11), fake_chat("", "", "Bob joined", 12, "", 0, 1),
             fake_chat("Bob", "acct-bob", "spam spam", 13), fake_chat("Me", "acct-me", "hi bob", 14, "", 1),
             fake_chat("Bob", "acct-bob", "more spam", 15)};
    const std::string text = logged([&] { draw(); });
    EXPECT_TRUE(has(text, "hello there") && has(text, "Bob joined") && has(text, "hi bob")) << text;
    EXPECT_FALSE(has(text, "spam")) << text;
    // Here seen takes the number of the last line, 15, although that line is hidden. An empty list
    // sets it back to 0.
    EXPECT_EQ(seen, 15) << "the hidden last line still moves the scroll";
    lines.clear();
    const std::string empty = logged([&] { draw(); });
    EXPECT_TRUE(has(empty, "Nothing yet."));
    EXPECT_EQ(seen, 0);
}

TEST_F(ChatPanel, PeerTextIsNeverAFormat) {
    // In a format string %n makes printf-style code write through an argument, so peer text must
    // be passed only as an argument. Names and messages are both tested, and the markers must
    // appear unchanged.
    lines = {fake_chat("%s%n%s", "acct-x", "%n%n", 1, "m1"), fake_chat("", "acct-y", "%d%p%s", 2)};
    const std::string text = logged([&] { draw(); });
    EXPECT_TRUE(has(text, "%s%n%s") && has(text, "%n%n") && has(text, "%d%p%s")) << text;
    EXPECT_TRUE(has(text, "?")) << "an empty sender shows as ?";
}

TEST_F(ChatPanel, SendsTrimmedKeepsInputOnFailure) {
    struct Row {
        const char *typed;
        int result;
        int sends;
        const char *sent, *input_after, *status;
    };
    // Outer spaces are removed before sending, and a line of nothing but spaces is neither sent
    // nor erased. A failed send keeps the text so that the player can try again, and puts the
    // failure in the status line.
    const Row rows[] = {
        {"  hi there  ", 0, 1, "hi there", "", ""},
        {"     ", 0, 0, "", "     ", ""},
        {"", 0, 0, "", "", ""},
        {"lost", -1, 1, "lost", "lost", "Chat failed."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.typed);
        sends = 0;
        sent.clear();
        send_result = r.result;
        std::strcpy(input, r.typed);
        m.netplay_status[0] = '\0';
        press_send();
        EXPECT_EQ(sends, r.sends);
        EXPECT_EQ(sent, r.sent);
        EXPECT_STREQ(input, r.input_after);
        EXPECT_STREQ(m.netplay_status, r.status);
    }
}

// A right click on another player's name opens the player menu; its
// entries ignore, block and report through the moderation list and the
// report modal. Offline (LAN mode) there is no menu.
TEST_F(ChatPanel, PlayerMenuOnASendersName) {
    m.netplay_mode = 2;
    lines = {fake_chat("Bob", "acct-bob", "hi all", 1, "m-7")};
    // Finds the chat log and aims 4 pixels inside its padding, where the first line's sender name
    // begins. Hover, press and release each get their own frame because ImGui works with state
    // changes between frames. The mouse is then taken away so that it does not hover the menu.
    auto right_click_name = [&] {
        frame([&] { draw(); });
        ImGuiWindow *log = nullptr;
        for (ImGuiWindow *w : GImGui->Windows)
            if (std::strstr(w->Name, "##chat_log")) log = w;
        ASSERT_NE(log, nullptr);
        const ImVec2 at(log->Pos.x + ImGui::GetStyle().WindowPadding.x + 4,
                        log->Pos.y + ImGui::GetStyle().WindowPadding.y + 4);
        ImGui::GetIO().MousePos = at;
        frame([&] { draw(); });
        ImGui::GetIO().MouseDown[1] = true;
        frame([&] { draw(); });
        ImGui::GetIO().MouseDown[1] = false;
        frame([&] { draw(); });
        mouse(-FLT_MAX, -FLT_MAX);
    };
    // Closed popups stay in ImGui's window list, so only an active one counts as the open menu;
    // null means there is none.
    auto menu = [&]() -> ImGuiWindow * {
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && std::strncmp(w->Name, "##Popup_", 8) == 0) return w;
        return nullptr;
    };
    // Activates an entry by the id hashed from its label and the menu window, so its position on
    // screen does not matter. The frames afterwards let the queued activation take effect and the
    // menu close.
    auto choose = [&](const char *item) {
        ImGuiWindow *w = menu();
        ASSERT_NE(w, nullptr) << "the menu is open";
        ImGui::FocusWindow(w);
        ImGui::ActivateItem(ImHashStr(item, 0, w->ID));
        for (int i = 0; i < 3; ++i) frame([&] { draw(); });
    };
    right_click_name();
    const std::string text = logged([&] { draw(); });
    EXPECT_TRUE(has(text, "Ignore Player") && has(text, "Block Player") && has(text, "Report Message...") &&
                has(text, "Moderation list..."))
        << text;
    // Leftovers of an earlier report. Opening a new one must clear the note and return the reason
    // to the first entry, while the message id and name come from the clicked line.
    std::strcpy(m.report_note, "old");
    m.report_reason = 3;
    choose("Report Message...");
    EXPECT_EQ(m.report_open, 1);
    EXPECT_STREQ(m.report_message_id, "m-7");
    EXPECT_STREQ(m.report_player_name, "Bob");
    EXPECT_STREQ(m.report_note, "");
    EXPECT_EQ(m.report_reason, 0);
    right_click_name();
    choose("Moderation list...");
    EXPECT_EQ(m.moderation_list_open, 1);
    right_click_name();
    choose("Block Player");
    EXPECT_EQ(qarn_moderation_level("acct-bob"), 2);
    ASSERT_EQ(qarn_moderation_set("acct-bob", "Bob", 0), 0);  // hidden lines take no clicks
    right_click_name();
    choose("Ignore Player");
    EXPECT_EQ(qarn_moderation_level("acct-bob"), 1);
    ASSERT_EQ(qarn_moderation_set("acct-bob", "Bob", 0), 0);
    // Without chat_report there is no report entry; in LAN mode no menu.
    fake.table.chat_report = nullptr;
    right_click_name();
    const std::string no_report = logged([&] { draw(); });
    EXPECT_TRUE(has(no_report, "Block Player")) << no_report;
    EXPECT_FALSE(has(no_report, "Report Message...")) << no_report;
    frame([&] { ImGui::CloseCurrentPopup(); });
    // The same line and the same right click are used again, so the mode alone decides that no
    // menu opens.
    m.netplay_mode = 1;
    for (int i = 0; i < 2; ++i) frame([&] { draw(); });
    right_click_name();
    EXPECT_EQ(menu(), nullptr);
}

// --- The report modal ---

struct ReportModal : NetplayScreens {
    void draw() { draw_netplay_report_modal(&m, theme); }
    // Opens the modal through the model's flag, lets it settle for three frames and returns its
    // button boxes. When sending is possible, the last box is Send.
    std::vector<Box> open_buttons() {
        m.report_open = 1;
        mouse(-FLT_MAX, -FLT_MAX);
        for (int i = 0; i < 3; ++i) frame([&] { draw(); });
        return buttons_of(window_list_of("Report Message"));
    }
    // Clearing the flag is not enough for the next round, because ImGui keeps its own record of
    // open popups. CloseCurrentPopup acts on the popup being built, so it is called between
    // BeginPopupModal and EndPopup.
    void close() {
        m.report_open = 0;
        for (int i = 0; i < 2; ++i) frame([&] {
                if (ImGui::BeginPopupModal("Report Message")) {
                    ImGui::CloseCurrentPopup();
                    ImGui::EndPopup();
                }
            });
    }
};

TEST_F(ReportModal, ReasonsAndSend) {
    // The codes are written out here and not taken from kReasons, so a change to their order or
    // spelling makes the test fail. They are what the table receives, while the model holds only
    // an index.
    const char *codes[7] = {"harassment", "hate_speech", "threats", "sexual_content", "spam", "cheating_claim", "other"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(kReasons[i].code, codes[i]);
        fake.log.clear();
        m.report_reason = i;
        std::strcpy(m.report_message_id, "msg-42");
        // The player name goes through the modal's text too, and percent signs in it must do no
        // harm there.
        std::strcpy(m.report_player_name, "%s%n");
        std::strcpy(m.report_note, "rude");
        const std::vector<Box> b = open_buttons();
        ASSERT_GE(b.size(), 2u);
        click(centre(b.back()).x, centre(b.back()).y, [&] { draw(); });
        EXPECT_EQ(fake.count(std::string("chat_report 1 msg-42 ") + codes[i] + " rude"), 1) << i;
        EXPECT_EQ(m.report_open, 0);
        EXPECT_STREQ(m.netplay_status, "Report sent to the moderation queue.");
        close();
    }
    // An index out of range is reset to the first reason.
    fake.log.clear();
    // There are seven reasons, 0 to 6, so 9 must be brought back to 0 before it is used as an
    // index.
    m.report_reason = 9;
    const std::vector<Box> b = open_buttons();
    click(centre(b.back()).x, centre(b.back()).y, [&] { draw(); });
    EXPECT_EQ(fake.count("chat_report 1 msg-42 harassment"), 1);
    close();
}

TEST_F(ReportModal, FailureKeepsItOpenAndSendNeedsSlotAndId) {
    std::strcpy(m.report_message_id, "msg-1");
    fake.chat_report_result = -1;
    std::vector<Box> b = open_buttons();
    // The box count with Send enabled is kept for comparison. A disabled button adds no box of its
    // own, so the later count is one lower.
    const size_t with_send = b.size();
    click(centre(b.back()).x, centre(b.back()).y, [&] { draw(); });
    // After a failure the modal stays open with its error, so the typed report is not lost.
    EXPECT_EQ(m.report_open, 1);
    EXPECT_STREQ(m.report_error, "Could not send the report. Are you still connected?");
    close();
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant ? "no slot" : "no message id");
        fake.log.clear();
        if (variant) {
            // The id is put back because the first variant cleared it, so each variant lacks just
            // one of the two things Send needs.
            std::strcpy(m.report_message_id, "msg-1");
            fake.table.chat_report = nullptr;
        } else {
            m.report_message_id[0] = '\0';
        }
        b = open_buttons();
        EXPECT_EQ(b.size(), with_send - 1) << "Send is drawn disabled";
        const Box cancel = b.back();
        // Send has no box to aim at now, so its place is worked out from Cancel, which has become
        // the last box: past its right edge, over the item spacing and 75 pixels further into the
        // next button.
        const float send_x = cancel.max.x + ImGui::GetStyle().ItemSpacing.x + 75;
        click(send_x, centre(cancel).y, [&] { draw(); });
        // The click lands on the disabled button and must not reach the table.
        EXPECT_EQ(fake.count("chat_report"), 0);
        close();
    }
}

}  // namespace
