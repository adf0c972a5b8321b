// The Host Lobby modal's create path, the Automatch modal with "Match
// found", the automatch queue call and the network settings file, over the
// fake netplay table. Port checks run in a private network namespace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "launcher/core/launcher_udp_port.h"
#include "tests/held_udp_ports.h"
#include "tests/launcher/screens/netplay_screen_fixture.h"
#include "tests/slurp.h"
#include "tests/net/services/netns_util.h"

using namespace qui;

namespace {

// Calls the launcher's hosting, automatch and settings functions on a shared model and checks
// three results: the calls the fake table logged, the fields changed in the model, and the text of
// the settings file. Model and fake fields are filled in before the call under test, because they
// are its inputs. Tests that draw run several headless ImGui frames, find buttons by their boxes
// in the window's draw list, and click them through simulated mouse input. The settings path is
// relative, so the file read back lies under the working directory of the test process.
constexpr const char *kSettingsFile = "saves/netplay/network settings";

TEST(HostInputs, CreateLobbyPredicate) {
    struct Row {
        const char *port, *address;
        bool ok;
    };
    // The port must be all digits and lie in 1 to 65535, and the address must be non-empty and not
    // one of the two placeholder words. The rows sit on the edges: 65535 passes and 65536 fails,
    // and "00" is refused because its value is zero, whatever its length. 999999999999 cut to 16
    // bits would be 4095, a usable port, so that row catches a parser that lets the number wrap.
    const Row rows[] = {
        {"7777", "192.168.1.2", true}, {"65535", "10.0.0.1", true},  {"1", "10.0.0.1", true},
        {"65536", "10.0.0.1", false},  {"0", "10.0.0.1", false},     {"00", "10.0.0.1", false},
        {"12a", "10.0.0.1", false},    {"", "10.0.0.1", false},      {"7777", "", false},
        {"7777", "Unavailable", false}, {"7777", "Detecting...", false}, {"999999999999", "10.0.0.1", false},
        {"-1", "10.0.0.1", false},
    };
    for (const Row &r : rows) EXPECT_EQ(np_host_inputs_ok(r.port, r.address), r.ok) << r.port << " " << r.address;
}

struct HostCreate : NetplayScreens {
    // The base SetUp runs first, so these values are laid over the state it prepares. Tests that
    // need another name, port or seat count overwrite them afterwards.
    void SetUp() override {
        NetplayScreens::SetUp();
        std::strcpy(m.host_ip, "10.0.0.5");
        std::strcpy(m.room_name, "Ana's Lobby");
        m.room_seats = 2;
        // Four seats let the three-seat room of the next test through unclamped. Tests about
        // clamping or the two-player text lower this to 2.
        fake.max_slots = 4;
    }
};

// The three match setters go out before create, in this order, and the
// created room's endpoint, port and size land in the model and the file.
TEST_F(HostCreate, OnlineCreateOrderAndSuccess) {
    // The test depends on fixed UDP port numbers, which only a namespace of its own keeps clear of
    // other processes.
    QNET_TEST_NETNS_OR_SKIP();
    m.host_on_lan = 0;
    m.room_rollback = 1;
    m.match_prediction = 8;
    m.match_delay = 3;
    m.room_seats = 3;
    std::strcpy(m.host_port, "7790");
    std::strcpy(m.room_password, "pw");
    std::strcpy(m.lobby_url, "ws://127.0.0.1:9/ws");
    fake.connected = 1;
    // The reported port differs from the 7790 asked for, so the checks below can tell the port in
    // use from the typed one.
    fake.create_endpoint_out = "10.0.0.5:7791";
    m.host_modal_open = 1;
    ASSERT_TRUE(np_host_create(&m));
    const int r = fake.index_of("rollback_set 1"), p = fake.index_of("input_prediction_set 8"),
              d = fake.index_of("input_delay_set 3"), c = fake.index_of("create ");
    // An entry that was not logged gives a negative index. Without this check a missing
    // rollback_set at -1 would still satisfy r < p.
    ASSERT_TRUE(r >= 0 && p >= 0 && d >= 0 && c >= 0);
    EXPECT_TRUE(r < p && p < d && d < c);
    // The logged fields are name, endpoint, password, LAN flag and seats. The endpoint still has
    // the typed port 7790, since the service's answer comes only after this call.
    EXPECT_EQ(fake.count("create Ana's Lobby 10.0.0.5:7790 pw 0 3"), 1) << fake.log[static_cast<size_t>(c)];
    EXPECT_STREQ(m.host_port, "7791") << "the port the service used";
    EXPECT_STREQ(m.direct_endpoint, "10.0.0.5:7791");
    EXPECT_STREQ(m.preferred_ip, "10.0.0.5");
    EXPECT_EQ(m.room_max_players, 3);
    EXPECT_EQ(m.lan_room, 0);
    EXPECT_EQ(m.host_modal_open, 0);
    // The saved port is 7791, so the file has to be written after the service's endpoint has been
    // taken into the model.
    EXPECT_EQ(slurp(kSettingsFile), "lobby_url=ws://127.0.0.1:9/ws\npreferred_ip=10.0.0.5\npreferred_port=7791\n");
    // Online without a lobby connection the room lives on the LAN.
    fake.connected = 0;
    // Drops the endpoint used for the first create, so the old 7791 answer does not carry over
    // into this one.
    fake.create_endpoint_out.clear();
    ASSERT_TRUE(np_host_create(&m));
    EXPECT_EQ(m.lan_room, 1);
}

TEST_F(HostCreate, PortsOnlineAndLan) {
    QNET_TEST_NETNS_OR_SKIP();
    const int base = 7777;
    struct Row {
        const char *what;
        bool lan;
        int held_from, held_count;  // UDP ports the test holds
        int create_result;
        bool created;
        const char *endpoint;       // in the create call ("" no call)
        const char *status;
    };
    // On LAN a taken port is an error, because the user chose that number. Online the search moves
    // upwards: with 7777 and 7778 held it creates on 7779, and with 7777 to 7808 held it gives up.
    // A -4 from create is reported with the same text as a taken port, though in those rows the
    // call was made, which is why they have an endpoint and still count as not created. Other
    // failures get the general sentence.
    const Row rows[] = {
        {"LAN port free", true, 0, 0, 0, true, "10.0.0.5:7777", ""},
        {"LAN port taken", true, base, 1, 0, false, "",
         "Port 7777 is already in use. Choose a different port for this LAN lobby."},
        {"online moves on", false, base, 2, 0, true, "10.0.0.5:7779", ""},
        {"online none free", false, base, 32, 0, false, "", "No free UDP port near 7777. Try again."},
        {"online create -4", false, 0, 0, -4, false, "10.0.0.5:7777", "No free UDP port near 7777. Try again."},
        {"LAN create -4", true, 0, 0, -4, false, "10.0.0.5:7777",
         "Port 7777 is already in use. Choose a different port for this LAN lobby."},
        {"other failure", true, 0, 0, -1, false, "10.0.0.5:7777", "Could not create lobby."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        fake.log.clear();
        fake.create_result = r.create_result;
        m.host_on_lan = r.lan;
        // Set again for each row because a successful create rewrites it; "online moves on" leaves
        // 7779 here.
        std::strcpy(m.host_port, "7777");
        m.host_modal_open = 1;
        // Both ends are included, so a count of 2 from 7777 holds 7777 and 7778. A count of 0
        // gives the range 0 to -1, which is empty. The object lives for one iteration, so the next
        // row starts with the ports released.
        const HeldUdpPorts held(r.held_from, r.held_from + r.held_count - 1);
        // If a port could not be held, the row would be testing a different situation, so the test
        // stops here.
        ASSERT_EQ(held.missed, 0);
        EXPECT_EQ(np_host_create(&m), r.created);
        EXPECT_STREQ(np_host_create_status(), r.status);
        if (*r.endpoint) {
            // The closing space ends the port number, so 7777 cannot match the beginning of a
            // longer one.
            EXPECT_EQ(fake.count(std::string("create Ana's Lobby ") + r.endpoint + " "), 1) << r.endpoint;
        } else {
            EXPECT_EQ(fake.count("create"), 0);
        }
        if (r.created) {
            const char *colon = std::strrchr(r.endpoint, ':');
            EXPECT_STREQ(m.host_port, colon + 1) << "endpoint and port rewritten";
        }
        EXPECT_EQ(m.host_modal_open, r.created ? 0 : 1);
        // Either logged call counts as going online. The row with no free port expects it too, so
        // the connection is asked for before the port search can fail, while LAN rows must show
        // neither call.
        EXPECT_EQ(fake.count("connect") > 0 || fake.count("request_list") > 0, !r.lan) << "online connects first";
    }
}

TEST_F(HostCreate, NamesSeatsAndRefusals) {
    QNET_TEST_NETNS_OR_SKIP();
    m.host_on_lan = 1;
    std::strcpy(m.host_port, "7777");
    m.room_name[0] = '\0';
    // Twelve seats are far above the limit of 2 set on the next line, so the 2 seen in both the
    // create call and the model can only come from clamping.
    m.room_seats = 12;
    fake.max_slots = 2;
    ASSERT_TRUE(np_host_create(&m));
    // The two spaces after the port enclose an empty password; the 1 is the LAN flag and the 2 the
    // seat count.
    EXPECT_EQ(fake.count("create Netplay Lobby 10.0.0.5:7777  1 2"), 1) << "default name, seats clamped";
    EXPECT_EQ(m.room_seats, 2);
    EXPECT_EQ(m.lan_room, 1);
    // A name the service refuses stops before anything is created.
    fake.log.clear();
    fake.rejected_names = {"Rude Room"};
    std::strcpy(m.room_name, "Rude Room");
    EXPECT_FALSE(np_host_create(&m));
    // The refusal goes to the modal's own error line, where the user can correct the name.
    EXPECT_STREQ(m.host_modal_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_EQ(fake.count("create"), 0);
    // No create slot: nothing happens and nothing is said.
    std::strcpy(m.room_name, "Fine");
    // The name was changed to an accepted one first, so the false result below comes from the
    // empty slot and not from the name check.
    fake.table.create = nullptr;
    EXPECT_FALSE(np_host_create(&m));
    EXPECT_STREQ(np_host_create_status(), "");
}

// The modal draws its table and its button from the model; Create Lobby is
// pressed through the window; Cancel clears the error line.
TEST_F(HostCreate, ModalCreatesThroughItsButton) {
    QNET_TEST_NETNS_OR_SKIP();
    m.host_on_lan = 1;
    std::strcpy(m.host_port, "7777");
    m.host_modal_open = 1;
    fake.max_slots = 2;
    auto draw = [&] { draw_netplay_host_modal(&m, theme); };
    // ImGui treats -FLT_MAX as no mouse at all, so no widget is hovered while the layout is read.
    mouse(-FLT_MAX, -FLT_MAX);
    std::string text;
    // A popup that sizes itself needs more than one frame to settle, and only the last frame's
    // text is kept.
    for (int i = 0; i < 3; ++i) text = logged(draw);
    EXPECT_TRUE(has(text, "Advertised IP Address") && has(text, "(this game is 2-player)")) << text;
    const std::vector<Box> b = buttons_of(window_list_of("Host Lobby"));
    ASSERT_GE(b.size(), 2u);
    // Create Lobby is drawn last, so its box is the last one in the list.
    click(centre(b.back()).x, centre(b.back()).y, draw);
    EXPECT_EQ(fake.count("create Ana's Lobby 10.0.0.5:7777"), 1);
    EXPECT_EQ(m.host_modal_open, 0);
    // The click clears the model's flag; the popup itself goes away when a later frame sees that
    // flag.
    frame(draw);
    EXPECT_FALSE(window_list_of("Host Lobby")) << "closed";
}

// One address shows read-only; with two the choice is saved to the file at once.
TEST_F(HostCreate, AdvertisedAddressChoiceIsSaved) {
    m.host_modal_open = 1;
    m.host_address_count = 1;
    m.host_addresses[0] = fake_address("10.0.0.5", "eth0");
    auto draw = [&] { draw_netplay_host_modal(&m, theme); };
    mouse(-FLT_MAX, -FLT_MAX);
    for (int i = 0; i < 3; ++i) frame(draw);
    // The number of boxes with a read-only address is the baseline. The combo must add exactly
    // one, its arrow.
    const size_t one = buttons_of(window_list_of("Host Lobby")).size();
    m.host_address_count = 2;
    m.host_addresses[1] = fake_address("192.168.7.7", "wlan0");
    for (int i = 0; i < 3; ++i) frame(draw);
    const std::vector<Box> b = buttons_of(window_list_of("Host Lobby"));
    ASSERT_EQ(b.size(), one + 1) << "the combo's arrow appears only with two addresses";
    // Drawing the modal must not write the file. Only the user's choice may do that, and the read
    // further down proves it did.
    EXPECT_FALSE(std::filesystem::exists(kSettingsFile));
    click(centre(b[b.size() - 3]).x, centre(b[b.size() - 3]).y, draw);  // the arrow, before Cancel and Create
    // ImGui names combo popups with the prefix ##Combo_ and keeps closed windows in its list, so
    // Active is needed to pick the open one.
    ImGuiWindow *list = nullptr;
    for (ImGuiWindow *w : GImGui->Windows)
        if (w->Active && std::strncmp(w->Name, "##Combo_", 8) == 0) list = w;
    ASSERT_NE(list, nullptr) << "the address list is open";
    const int second = 1;
    ImGui::FocusWindow(list);
    // The entry's id is the hash of its label, seeded by the hash of its index 1, seeded in turn
    // by the window's id, as an integer PushID around the item produces. ActivateItem only queues
    // the id, and the entry reacts when it is submitted in one of the following frames.
    ImGui::ActivateItem(ImHashStr("wlan0 (192.168.7.7)", 0, ImHashData(&second, sizeof second, list->ID)));
    for (int i = 0; i < 3; ++i) frame(draw);
    EXPECT_STREQ(m.host_ip, "192.168.7.7");
    EXPECT_STREQ(m.preferred_ip, "192.168.7.7");
    EXPECT_EQ(slurp(kSettingsFile), std::string("lobby_url=") + m.lobby_url +
                                        "\npreferred_ip=192.168.7.7\npreferred_port=7777\n");
}

TEST_F(HostCreate, LanLimitNotes) {
    m.host_on_lan = 1;
    m.host_modal_open = 1;
    // A lambda without captures converts to the plain function pointer the table holds. Different
    // answers for LAN and online make both notes appear in one drawing.
    fake.table.create_max_slots = [](void *, int32_t lan) { return lan ? 2 : 4; };
    std::string text;
    for (int i = 0; i < 3; ++i) text = logged([&] { draw_netplay_host_modal(&m, theme); });
    EXPECT_TRUE(has(text, "(LAN / Direct IP rooms are 2-player)")) << text;
    EXPECT_TRUE(has(text, "Host online for up to 4 players.")) << text;
}

// The lobby type over a table that offers two-console rooms: the section
// with the current kind, the seats it fixes (4 or 2) with the disabled
// seat combo's note, the two-console note, and a choice going to the
// table. Without the offer (this game's table) no section is drawn.
TEST_F(HostCreate, LobbyTypeSectionAndTheSeatsItFixes) {
    m.host_on_lan = 0;
    m.host_modal_open = 1;
    fake.max_slots = 8;
    auto draw = [&] { draw_netplay_host_modal(&m, theme); };
    // The first row offers the kinds but leaves the table's slots unfilled, and the second fills
    // them but offers nothing. Both must show the ordinary seat choice and leave the 3 seats
    // alone. The last two rows differ only in the kind, which forces 2 or 4 seats.
    const struct {
        bool filled;
        int offered, kind, seats;
        const char *shown, *note, *absent;
    } rows[] = {
        {false, 1, 1, 3, "Max Players", "", "Lobby Type"},
        {true, 0, 1, 3, "Max Players", "", "Lobby Type"},
        {true, 1, 0, 2, "Standard \xE2\x80\x94 1 console, 2 players", "(one console seats 2)", "P1/P2 on console A"},
        {true, 1, 1, 4, "RAV-Arod \xE2\x80\x94 2 consoles, 4 players", "(set by lobby type)", "(one console seats 2)"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.shown);
        // A new fake removes the slots an earlier row filled in. It also starts without this
        // test's seat limit, so that is set again.
        fresh_fake();
        fake.max_slots = 8;
        if (r.filled) fake.fill_idle_slots();
        fake.lobby_kinds = r.offered;
        fake.lobby_kind = r.kind;
        // Three is a count neither kind allows, so a 2 or 4 afterwards must have been written by
        // the drawing code.
        m.room_seats = 3;
        std::string text;
        for (int i = 0; i < 3; ++i) text = logged(draw);
        EXPECT_TRUE(has(text, r.shown)) << text;
        if (*r.note) {
            EXPECT_TRUE(has(text, r.note)) << text;
        }
        EXPECT_FALSE(has(text, r.absent)) << text;
        EXPECT_EQ(has(text, "P1/P2 on console A, P3/P4 on console B"), r.filled && r.offered && r.kind == 1) << text;
        EXPECT_EQ(m.room_seats, r.seats);
    }
    // Choosing the two-console kind in the combo tells the table.
    fake.lobby_kind = 0;
    mouse(-FLT_MAX, -FLT_MAX);
    for (int i = 0; i < 2; ++i) frame(draw);
    const std::vector<Box> b = buttons_of(window_list_of("Host Lobby"));
    ASSERT_FALSE(b.empty());
    click(centre(b.front()).x, centre(b.front()).y, draw);  // the kind combo's arrow comes first
    ImGuiWindow *list = nullptr;
    for (ImGuiWindow *w : GImGui->Windows)
        if (w->Active && std::strncmp(w->Name, "##Combo_", 8) == 0) list = w;
    ASSERT_NE(list, nullptr);
    ImGui::FocusWindow(list);
    // These entries hash straight from the window's id, with no index in between as in the address
    // list.
    ImGui::ActivateItem(ImHashStr("RAV-Arod \xE2\x80\x94 2 consoles, 4 players", 0, list->ID));
    for (int i = 0; i < 3; ++i) frame(draw);
    EXPECT_EQ(fake.int_args("lobby_kind_set"), std::vector<int>{1});
    EXPECT_EQ(m.room_seats, 4);
}

// --- Automatch ---

struct Automatch : NetplayScreens {
    void draw() { draw_netplay_automatch_modal(&m, theme); }
    // With AnyPopupId ImGui disregards the name and asks whether a popup is open at this level, so
    // the call can be made between frames, when there is no current window to hash a name against.
    bool found_open() { return ImGui::IsPopupOpen("Match found", ImGuiPopupFlags_AnyPopupId); }
};

TEST_F(Automatch, MatchFoundOpensOncePerMatch) {
    fake.automatch_state = 2;
    // The percent signs in the name would be read as conversions if it reached ImGui as a format
    // string. Here it is itself copied through "%s".
    std::snprintf(fake.found.opponent, sizeof fake.found.opponent, "%s", "%s%n Bob");
    std::snprintf(fake.found.opponent_country, sizeof fake.found.opponent_country, "%s", "SE");
    fake.found.est_rtt_ms = 42;
    fake.found.accept_secs = 9;
    std::string text = logged([&] { draw(); });
    ASSERT_TRUE(found_open());
    // ImGui stamps this field whenever OpenPopup is called, even for a popup already open, so an
    // unchanged number after 120 frames shows that the call was not repeated.
    const int opened_on = GImGui->OpenPopupStack[0].OpenFrameCount;
    for (int i = 0; i < 120; ++i) frame([&] { draw(); });
    text = logged([&] { draw(); });
    EXPECT_EQ(GImGui->OpenPopupStack[0].OpenFrameCount, opened_on) << "never opened again";
    EXPECT_TRUE(has(text, "%s%n Bob") && has(text, "Estimated latency: ~42 ms") && has(text, "Auto-declines in 9s"))
        << text;
    fake.automatch_state = 3;
    text = logged([&] { draw(); });
    EXPECT_EQ(GImGui->OpenPopupStack[0].OpenFrameCount, opened_on) << "accepted: the same popup";
    EXPECT_TRUE(has(text, "Waiting for %s%n Bob to accept...")) << text;
    fake.automatch_state = 1;
    frame([&] { draw(); });
    frame([&] { draw(); });
    EXPECT_FALSE(found_open()) << "closes when the state leaves 2 and 3";
    // The cleared marker is what allows the next match to open the popup again.
    EXPECT_EQ(m.automatch_found_shown, 0);
    fake.automatch_state = 2;
    // The state says a match exists but the fake gives no details, so the popup falls back to its
    // general sentence.
    fake.found_filled = false;
    text = logged([&] { draw(); });
    EXPECT_TRUE(found_open()) << "the next match opens it again";
    EXPECT_TRUE(has(text, "An opponent is ready.")) << text;
}

TEST_F(Automatch, AcceptAndDecline) {
    fake.automatch_state = 2;
    fake.found.accept_secs = 5;
    for (int i = 0; i < 3; ++i) frame([&] { draw(); });
    std::vector<Box> b = buttons_of(window_list_of("Match found"));
    ASSERT_EQ(b.size(), 2u);
    // The second box is Decline. The fake's state stays at 2 after the click, so the popup remains
    // and the stored box for Accept can be used next.
    click(centre(b[1]).x, centre(b[1]).y, [&] { draw(); });
    EXPECT_EQ(fake.calls("automatch_accept 0"), 1);
    click(centre(b[0]).x, centre(b[0]).y, [&] { draw(); });
    EXPECT_EQ(fake.calls("automatch_accept 1"), 1);
}

TEST_F(Automatch, QueueFailureTexts) {
    struct Row {
        int result;
        const char *error;
        bool error_slot;
        const char *status;
    };
    // Success clears the status even when an error text is waiting. A failure shows the service's
    // own text, and an empty text or an empty error slot leads to the same fallback sentence.
    const Row rows[] = {
        {0, "ignored", true, ""},
        {-1, "Automatch is closed for maintenance.", true, "Automatch is closed for maintenance."},
        {-1, "", true, "Could not join the automatch queue."},
        {-1, "x", false, "Could not join the automatch queue."},
    };
    for (const Row &r : rows) {
        fresh_fake();
        fake.automatch_queue_result = r.result;
        fake.automatch_error = r.error;
        if (!r.error_slot) fake.table.automatch_error = nullptr;
        std::strcpy(m.netplay_status, "before");
        np_automatch_queue(&m, "ranked-1v1");
        EXPECT_EQ(fake.calls("automatch_queue ranked-1v1"), 1);
        EXPECT_STREQ(m.netplay_status, r.status);
    }
    fake.table.automatch_queue = nullptr;
    std::strcpy(m.netplay_status, "kept");
    np_automatch_queue(&m, "x");
    EXPECT_STREQ(m.netplay_status, "kept") << "no slot: nothing happens";
}

TEST_F(Automatch, QueueChooserListsRulesets) {
    // The second ruleset has only an id, so its row must show "ranked" in place of the empty
    // label.
    QarnLauncherCNetplayRuleset a{}, b{};
    std::strcpy(a.id, "casual");
    std::strcpy(a.label, "Casual");
    std::strcpy(a.caps_summary, "Delay 2, rollback");
    std::strcpy(a.game_version, "1.1");
    std::strcpy(b.id, "ranked");
    fake.rulesets = {a, b};
    m.automatch_open = 1;
    std::string text;
    for (int i = 0; i < 3; ++i) text = logged([&] { draw(); });
    EXPECT_TRUE(has(text, "Casual") && has(text, "Delay 2, rollback") && has(text, "Release 1.1") &&
                has(text, "ranked"))
        << text;
    const std::vector<Box> buttons = buttons_of(window_list_of("Automatch"));
    ASSERT_EQ(buttons.size(), 3u);
    // The first two boxes belong to the rulesets in list order, so index 1 queues "ranked", and
    // queueing also closes the chooser.
    click(centre(buttons[1]).x, centre(buttons[1]).y, [&] { draw(); });
    EXPECT_EQ(fake.calls("automatch_queue ranked"), 1);
    EXPECT_EQ(m.automatch_open, 0);
    fake.rulesets.clear();
    m.automatch_open = 1;
    for (int i = 0; i < 3; ++i) text = logged([&] { draw(); });
    EXPECT_TRUE(has(text, "This server has no automatch queues.")) << text;
}

// --- The network settings file ---

TEST_F(NetplayScreens, NetworkSettingsReader) {
    struct Row {
        const char *what;
        std::string text;
        const char *url, *ip, *port;
    };
    // At 405 characters this is longer than the 255 the model field can hold before its
    // terminator. The port line after it must still be found, so the rest of the long line may not
    // upset the reader.
    const std::string long_url = "ws://" + std::string(400, 'a');
    const Row rows[] = {
        {"plain", "lobby_url=ws://h/ws\npreferred_ip=10.0.0.2\npreferred_port=7790\n", "ws://h/ws", "10.0.0.2", "7790"},
        {"CRLF and unknown lines", "lobby_url=ws://h/ws\r\nnoise\r\nother=1\r\npreferred_port=7\r\n", "ws://h/ws", "", "7"},
        {"empty values ignored", "lobby_url=\npreferred_ip=\npreferred_port=\n", "", "", ""},
        {"value holds '='", "lobby_url=ws://h/?a=b\n", "ws://h/?a=b", "", ""},
        {"no final line feed", "preferred_ip=192.168.0.9", "", "192.168.0.9", ""},
        {"CR ends the value", "preferred_port=7777\rjunk\n", "", "", "7777"},
        {"a long line is read in pieces", "lobby_url=" + long_url + "\npreferred_port=81\n",
         nullptr, "", "81"},
        {"key needs the exact name", " lobby_url=x\nLOBBY_URL=y\n", "", "", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // A zeroed model makes every field the text does not set compare equal to "".
        LauncherModel t{};
        np_parse_network_settings(&t, r.text.data(), r.text.size());
        if (r.url) {
            EXPECT_STREQ(t.lobby_url, r.url);
        } else {
            EXPECT_EQ(std::strlen(t.lobby_url), 255u) << "cut to the field";
        }
        // One preferred_ip line fills both address fields: the one in use and the remembered one.
        EXPECT_STREQ(t.host_ip, r.ip);
        EXPECT_STREQ(t.preferred_ip, r.ip);
        EXPECT_STREQ(t.host_port, r.port);
    }
}

TEST_F(NetplayScreens, NetworkSettingsWriteAndReadBack) {
    EXPECT_FALSE(np_load_network_settings(&m)) << "no file yet";
    std::strcpy(m.lobby_url, "ws://127.0.0.1:8787/ws");
    std::strcpy(m.host_ip, "10.0.0.7");
    m.preferred_ip[0] = '\0';
    std::strcpy(m.host_port, "7801");
    np_save_network_settings(&m);
    EXPECT_EQ(slurp(kSettingsFile), "lobby_url=ws://127.0.0.1:8787/ws\npreferred_ip=10.0.0.7\npreferred_port=7801\n")
        << "preferred_ip falls back to host_ip";
    // Reading into a new model shows that the values come from the file and not from what was left
    // in m.
    LauncherModel back{};
    EXPECT_TRUE(np_load_network_settings(&back));
    EXPECT_STREQ(back.lobby_url, "ws://127.0.0.1:8787/ws");
    EXPECT_STREQ(back.preferred_ip, "10.0.0.7");
    EXPECT_STREQ(back.host_port, "7801");
}

}  // namespace
