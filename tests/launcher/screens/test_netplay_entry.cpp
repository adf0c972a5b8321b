// The netplay mode page, the sign-in page and the "Player Name" modal over
// the fake netplay table, in a headless ImGui context.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "launcher/screens/launcher_settings_rows.h"
#include "tests/launcher/screens/netplay_screen_fixture.h"

using namespace qui;

namespace {

constexpr const char *kOnline =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
constexpr const char *kNoSignIn = "Online play requires Discord sign-in. Sign-in is currently unavailable.";
constexpr const char *kUnavailable = "Online play is not available in this build.";
constexpr const char *kChecking = "Checking your saved sign-in\xE2\x80\xA6";
constexpr const char *kStill = "Still checking your saved sign-in. Online play requires sign-in.";
constexpr const char *kConnecting = "Connecting to lobby server\xE2\x80\xA6";

struct ModePage : NetplayScreens {
    void draw() { draw_netplay_mode_page(&m, theme); }
    // The cards' box in the panel colour (the LAN card at least; a disabled
    // online card is drawn fainter). At 800 wide each card is 385 wide.
    static constexpr float kCardW = 385;
    Box cards() {
        mouse(-FLT_MAX, -FLT_MAX);
        frame([&] { draw(); });
        return box_of(vertices_of(window_list, packed(theme.panel)));
    }
    void click_card(bool online) {
        const Box b = cards();
        click(online ? b.min.x + kCardW + 24 + 100 : b.min.x + 60, b.min.y + 75, [&] { draw(); });
    }
};

// The online card over account states and present slots: its text, whether
// a click goes anywhere, and the status line under the cards.
TEST_F(ModePage, OnlineCardOverAccountsAndSlots) {
    struct Row {
        const char *what;
        void (*set)(FakeNetplay &, LauncherModel &);
        const char *text;
        bool enabled;
        const char *status;  // "" none expected
    };
    const Row rows[] = {
        {"no table", [](FakeNetplay &, LauncherModel &m) { m.netplay = nullptr; }, kUnavailable, false, ""},
        {"netplay unavailable", [](FakeNetplay &, LauncherModel &m) { m.netplay_available = 0; }, kUnavailable, false,
         ""},
        {"no account, no connect",
         [](FakeNetplay &f, LauncherModel &) { f.table.account_state = nullptr, f.table.connect = nullptr; },
         kUnavailable, false, ""},
        {"no account slot", [](FakeNetplay &f, LauncherModel &) { f.table.account_state = nullptr; }, kNoSignIn, true,
         ""},
        {"no connect slot", [](FakeNetplay &f, LauncherModel &) { f.table.connect = nullptr; }, kUnavailable, false, ""},
        {"signed out", [](FakeNetplay &, LauncherModel &) {}, kOnline, true, ""},
        {"signed out with a reason",
         [](FakeNetplay &f, LauncherModel &) { f.account_state = 0, f.account_error = "Unknown here"; }, kOnline,
         true, "Not signed in \xE2\x80\x94 Unknown here"},
        {"sign-in unavailable", [](FakeNetplay &f, LauncherModel &) { f.account_available = 0; }, kNoSignIn, true, ""},
        {"no login slot", [](FakeNetplay &f, LauncherModel &) { f.table.account_login_begin = nullptr; }, kNoSignIn,
         true, ""},
        {"busy without sign-in", [](FakeNetplay &f, LauncherModel &) { f.account_available = 0, f.account_state = 1; },
         kNoSignIn, true, ""},
        {"failed with a reason",
         [](FakeNetplay &f, LauncherModel &) { f.account_state = 3, f.account_error = "Discord said no"; }, kOnline,
         true, "Not signed in \xE2\x80\x94 Discord said no"},
        {"failed without a reason", [](FakeNetplay &f, LauncherModel &) { f.account_state = 3; }, kOnline, true,
         "Not signed in"},
        {"failed, error slot absent",
         [](FakeNetplay &f, LauncherModel &) { f.account_state = 3, f.table.account_error = nullptr; }, kOnline, true,
         "Not signed in"},
        {"signed in", [](FakeNetplay &f, LauncherModel &) { f.account_state = 2, f.handle = "Ana"; }, kOnline, true,
         "Signed in as"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        fresh_fake();
        m.netplay_available = 1;
        m.view = LAUNCHER_VIEW_NETPLAY_MODE;
        m.netplay_status[0] = '\0';
        np_entry_reset_timers();
        r.set(fake, m);
        const std::string text = logged([&] { draw(); });
        EXPECT_TRUE(has(text, r.text)) << text;
        EXPECT_TRUE(has(text, "LAN / Direct IP")) << "the LAN card is always there";
        if (*r.status) {
            EXPECT_TRUE(has(text, r.status)) << text;
        } else {
            EXPECT_FALSE(has(text, "Signed in as") || has(text, "Not signed in") || has(text, kChecking)) << text;
        }
        if (std::strcmp(r.status, "Not signed in") == 0) {
            EXPECT_FALSE(has(text, "Not signed in \xE2\x80\x94"));
        }
        if (std::strcmp(r.what, "signed in") == 0) {
            EXPECT_TRUE(has(text, "Ana"));
        }
        click_card(true);
        const int want = !r.enabled ? LAUNCHER_VIEW_NETPLAY_MODE
                         : fake.account_state == 2 ? LAUNCHER_VIEW_NETPLAY
                                                   : LAUNCHER_VIEW_SIGN_IN;
        EXPECT_EQ(m.view, want);
        if (want == LAUNCHER_VIEW_NETPLAY) {
            EXPECT_EQ(m.netplay_mode, 2);
            EXPECT_STREQ(m.netplay_status, kConnecting);
        } else {
            EXPECT_STREQ(m.netplay_status, "") << "only the signed-in click says it connects";
        }
    }
}

// The quiet check of a saved sign-in: disabled and "Checking" for 5 s of
// ImGui time, then enabled with the "Still checking" line, and a click then
// opens the sign-in page because the state is not 2.
TEST_F(ModePage, QuietCheckEndsAfterFiveSeconds) {
    fake.account_state = 1;
    m.view = LAUNCHER_VIEW_NETPLAY_MODE;
    ImGui::GetIO().DeltaTime = 0.1f;
    const Box b = cards();  // the check starts on this frame
    for (int i = 0; i < 46; ++i) frame([&] { draw(); });
    // A click pressed at 4.8 s and released at 4.9 s does nothing.
    const float x = b.min.x + kCardW + 124, y = b.min.y + 75;
    mouse(x, y);
    frame([&] { draw(); });
    mouse(x, y, true);
    frame([&] { draw(); });
    mouse(x, y);
    std::string text = logged([&] { draw(); });
    EXPECT_EQ(m.view, LAUNCHER_VIEW_NETPLAY_MODE) << "disabled until 5 s, clicked at " << ImGui::GetTime();
    EXPECT_TRUE(has(text, kChecking)) << text;
    EXPECT_FALSE(has(text, kStill));
    mouse(-FLT_MAX, -FLT_MAX);
    frame([&] { draw(); });
    text = logged([&] { draw(); });  // 5.1 s
    EXPECT_TRUE(has(text, kStill)) << text;
    EXPECT_TRUE(has(text, kOnline));
    click(x, y, [&] { draw(); });
    EXPECT_EQ(m.view, LAUNCHER_VIEW_SIGN_IN);
}

TEST_F(ModePage, LanCardEntersTheLanList) {
    m.view = LAUNCHER_VIEW_NETPLAY_MODE;
    m.lobby_list_requested = 1;
    std::strcpy(m.netplay_status, "old");
    click_card(false);
    EXPECT_EQ(m.view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_EQ(m.netplay_mode, 1);
    EXPECT_EQ(m.lobby_list_requested, 0);
    EXPECT_STREQ(m.netplay_status, "");
    EXPECT_GE(fake.count("pump"), 1) << "the page pumps the services";
}

// The saved lobby URL reaches the glue before the first pump of the mode
// page or the sign-in page (the saved sign-in is proven to that server),
// once per process.
TEST_F(NetplayScreens, SavedLobbyUrlPrecedesTheFirstPump) {
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page ? "sign-in page" : "mode page");
        fresh_fake();
        np_lobby_list_reset();
        m.netplay_available = 1;
        std::filesystem::create_directories("saves/netplay");
        std::ofstream("saves/netplay/network settings") << "lobby_url=ws://10.0.0.9:9000/ws\n";
        for (int i = 0; i < 2; ++i)
            frame([&] { page ? draw_netplay_signin_page(&m, theme) : draw_netplay_mode_page(&m, theme); });
        const auto url = std::find(fake.log.begin(), fake.log.end(), "set_url ws://10.0.0.9:9000/ws");
        const auto pump = std::find(fake.log.begin(), fake.log.end(), "pump");
        ASSERT_NE(url, fake.log.end());
        EXPECT_LT(url - fake.log.begin(), pump - fake.log.begin()) << "the URL comes first";
        EXPECT_EQ(fake.count("set_url"), 1) << "once";
    }
}

struct SignInPage : NetplayScreens {
    void draw() { draw_netplay_signin_page(&m, theme); }
};

// The retry button only after more than 10 s in state 1; pressing it calls
// the login again and restarts the wait.
TEST_F(SignInPage, RetryOnlyAfterTenSeconds) {
    m.view = LAUNCHER_VIEW_SIGN_IN;
    fake.account_state = 1;
    ImGui::GetIO().DeltaTime = 0.5f;
    frame([&] { draw(); });  // the wait starts
    for (int i = 0; i < 19; ++i) frame([&] { draw(); });
    std::string text = logged([&] { draw(); });  // exactly 10 s
    EXPECT_TRUE(has(text, "Waiting for Discord")) << text;
    EXPECT_FALSE(has(text, "Retry Discord Sign In")) << "not at 10.0 s";
    text = logged([&] { draw(); });  // 10.5 s
    EXPECT_TRUE(has(text, "Retry Discord Sign In")) << text;
    const Box retry = buttons_of(window_list).at(0);
    click(centre(retry).x, centre(retry).y, [&] { draw(); });
    EXPECT_EQ(fake.count("account_login_begin"), 1);
    text = logged([&] { draw(); });
    EXPECT_FALSE(has(text, "Retry Discord Sign In")) << "the wait starts over";
}

TEST_F(SignInPage, LeavesOnTheFrameTheStateBecomesTwo) {
    m.view = LAUNCHER_VIEW_SIGN_IN;
    fake.account_state = 1;
    frame([&] { draw(); });
    fake.account_state = 2;
    const std::string text = logged([&] { draw(); });
    EXPECT_EQ(m.view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_EQ(m.netplay_mode, 2);
    EXPECT_STREQ(m.netplay_status, kConnecting);
    EXPECT_FALSE(has(text, "Signing in with Discord")) << "nothing more is drawn";
}

TEST_F(SignInPage, SignInButtonAndFailureText) {
    m.view = LAUNCHER_VIEW_SIGN_IN;
    fake.account_state = 0;
    fake.account_error = "This lobby server does not know your account.";
    EXPECT_TRUE(has(logged([&] { draw(); }), "does not know your account")) << "signed out with a reason";
    fake.account_state = 3;
    fake.account_error = "The browser could not be opened.";
    const std::string text = logged([&] { draw(); });
    EXPECT_TRUE(has(text, "The browser could not be opened.")) << text;
    const Box sign_in = buttons_of(window_list).at(0);
    click(centre(sign_in).x, centre(sign_in).y, [&] { draw(); });
    EXPECT_EQ(fake.count("account_login_begin"), 1);
    const std::vector<Box> buttons = buttons_of(window_list);
    click(centre(buttons.back()).x, centre(buttons.back()).y, [&] { draw(); });
    EXPECT_EQ(m.view, LAUNCHER_VIEW_NETPLAY_MODE) << "Back";
}

struct PlayerModal : NetplayScreens {
    void draw() { draw_netplay_player_modal(&m, theme); }
    // Opens the modal and lets it settle; its buttons in draw order.
    std::vector<Box> open_buttons() {
        m.player_modal_open = 1;
        mouse(-FLT_MAX, -FLT_MAX);
        for (int i = 0; i < 3; ++i) frame([&] { draw(); });
        return buttons_of(window_list_of("Player Name"));
    }
    void press(const Box &b) { click(centre(b).x, centre(b).y, [&] { draw(); }); }
    bool shown() { return ImGui::FindWindowByName("Player Name") && window_list_of("Player Name"); }
};

// Save over the account states: a refused name keeps the modal; signed in
// the handle changes and the local name is kept; signed out a default room
// name follows the rename and a typed one stays.
TEST_F(PlayerModal, SaveOverAccountStates) {
    struct Row {
        const char *what;
        int state;          // account state (account sign-in offered)
        const char *room;   // room name before
        const char *reject; // a name the service refuses
        int handle_result;
        bool closes;
        const char *player_after, *room_after;
        const char *call;   // a call expected in the log ("" none)
    };
    const Row rows[] = {
        {"refused name", 0, "Old's Lobby", "Neo", 0, false, "Old", "Old's Lobby", ""},
        {"signed in", 2, "Old's Lobby", "", 0, true, "Old", "Old's Lobby", "account_set_handle Neo"},
        {"handle refused", 2, "Old's Lobby", "", 1, false, "Old", "Old's Lobby", "account_set_handle Neo"},
        {"default room follows", 0, "Old's Lobby", "", 0, true, "Neo", "Neo's Lobby", "set_player_name Neo"},
        {"empty room follows", 0, "", "", 0, true, "Neo", "Neo's Lobby", "set_player_name Neo"},
        {"typed room stays", 0, "Friday", "", 0, true, "Neo", "Friday", "set_player_name Neo"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        fake.log.clear();
        fake.account_state = r.state;
        fake.handle = r.state == 2 ? "OldHandle" : "";
        fake.rejected_names = {r.reject};
        fake.set_handle_result = r.handle_result;
        std::strcpy(m.settings.player_name, "Old");
        std::strcpy(m.room_name, r.room);
        std::strcpy(m.player_name_edit, "Neo");
        m.player_modal_error[0] = '\0';
        const std::vector<Box> buttons = open_buttons();
        ASSERT_GE(buttons.size(), 3u) << "sign-in or sign-out, Cancel, Save";
        press(buttons.back());
        EXPECT_EQ(m.player_modal_open == 0, r.closes);
        if (!r.closes) {
            EXPECT_STREQ(m.player_modal_error, "That name can't be used. Please pick another one.");
        }
        EXPECT_STREQ(m.settings.player_name, r.player_after);
        EXPECT_STREQ(m.room_name, r.room_after);
        if (*r.call) {
            EXPECT_EQ(fake.count(r.call), 1) << r.call;
        }
        EXPECT_EQ(fake.count("set_player_name"), r.closes ? 1 : 0);
        if (r.state == 2) {
            EXPECT_EQ(fake.count("set_player_name Neo"), r.closes ? 1 : 0);
        }
        m.player_modal_open = 0;
        for (int i = 0; i < 2; ++i) frame([&] {
                if (ImGui::BeginPopupModal("Player Name")) {
                    ImGui::CloseCurrentPopup();
                    ImGui::EndPopup();
                }
            });
    }
}

// Cancel without any name goes back to the dashboard and clears the
// automatic-open marker; with a name it restores the field and stays.
TEST_F(PlayerModal, CancelWithAndWithoutName) {
    fake.account_available = 0;
    m.view = LAUNCHER_VIEW_NETPLAY;
    m.settings.player_name[0] = '\0';
    m.player_modal_auto = 1;
    std::strcpy(m.player_name_edit, "typed");
    std::vector<Box> buttons = open_buttons();
    ASSERT_EQ(buttons.size(), 2u) << "Cancel and Save without the account block";
    press(buttons.front());
    EXPECT_EQ(m.view, LAUNCHER_VIEW_DASHBOARD);
    EXPECT_EQ(m.player_modal_auto, 0);
    EXPECT_EQ(m.player_modal_open, 0);
    EXPECT_STREQ(m.player_name_edit, "");
    frame([&] { draw(); });
    EXPECT_FALSE(ImGui::IsPopupOpen("Player Name", ImGuiPopupFlags_AnyPopupId));

    m.view = LAUNCHER_VIEW_NETPLAY;
    std::strcpy(m.settings.player_name, "Ana");
    std::strcpy(m.player_name_edit, "half-typed");
    buttons = open_buttons();
    press(buttons.front());
    EXPECT_EQ(m.view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_STREQ(m.player_name_edit, "Ana");
    EXPECT_EQ(fake.count("set_player_name"), 0);
}

// Signed out, the modal shows the service's reason when it gives one.
TEST_F(PlayerModal, SignedOutShowsTheServiceReason) {
    fake.account_state = 0;
    fake.account_error = "This lobby server does not know your account.";
    open_buttons();
    EXPECT_TRUE(has(logged([&] { draw(); }), "does not know your account"));
    fake.account_error = "";
    EXPECT_FALSE(has(logged([&] { draw(); }), "does not know your account"));
}

// A failed sign-in start puts the service's text, or a sentence of our own,
// into the modal's error line.
TEST_F(PlayerModal, SignInStartFailure) {
    for (const char *reason : {"Keyring locked", ""}) {
        fake.account_state = 0;
        fake.login_begin_result = -1;
        fake.account_error = reason;
        m.player_modal_error[0] = '\0';
        std::strcpy(m.player_name_edit, "Neo");
        const std::vector<Box> buttons = open_buttons();
        press(buttons.front());
        EXPECT_STREQ(m.player_modal_error, *reason ? reason : "Could not start the sign-in.");
    }
}

}  // namespace

namespace {

// "Your display" on the mode page, the lobby list and the room: shown only
// when the model lists two or more sizes; the preview is the chosen entry
// (an index past the list shows the last); picking an entry stores its
// index in the settings record; hovering shows the tooltip.
struct DisplayCombo : NetplayScreens {
    SettingsItemLog items{};
    const char *sizes[3] = {"Small", "Medium", "Large"};
    void SetUp() override {
        NetplayScreens::SetUp();
        g_settings_item_log = &items;
        m.netplay_mode = 1;              // the LAN list needs no sign-in
        m.lobby_list_requested = 1;
        std::strcpy(m.settings.player_name, "Ana");
        fake.in_lobby = 1;
        g_lobby.rom_dismissed = true;  // no "Game ROM needed" over the room
    }
    void TearDown() override {
        g_settings_item_log = nullptr;
        NetplayScreens::TearDown();
    }
};

TEST_F(DisplayCombo, ShownWithTwoOrMoreSizesOnAllThreeScreens) {
    const struct {
        const char *what;
        void (*draw)(LauncherModel *, const LauncherTheme &);
    } screens[] = {{"mode page", draw_netplay_mode_page}, {"lobby list", draw_netplay}, {"room", draw_lobby}};
    for (const auto &s : screens) {
        SCOPED_TRACE(s.what);
        auto body = [&] { s.draw(&m, theme); };
        for (int n = 0; n <= 3; ++n) {
            for (int i = 0; i < 3; ++i) m.netplay_views[i] = i < n ? sizes[i] : nullptr;
            m.netplay_view_count = n;
            m.settings.netplay_view_index = 7;
            const std::string text = logged(body);
            EXPECT_EQ(has(text, "Your display"), n >= 2) << n << ": " << text;
            if (n >= 2) {
                EXPECT_TRUE(has(text, sizes[n - 1])) << "an index past the list shows the last: " << text;
            }
        }
        m.settings.netplay_view_index = 0;
        frame(body);
        const SettingsItem *combo = settings_item_find(&items, "netplay/display");
        ASSERT_NE(combo, nullptr);
        EXPECT_FLOAT_EQ(combo->x1 - combo->x0,
                        200 + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize("Your display").x)
            << "a field of 200 and its label";
        const float cy = (combo->y0 + combo->y1) / 2;
        click(combo->x0 + 20, cy, body);  // opens the list below the field
        const ImGuiStyle &st = ImGui::GetStyle();
        const float item_y = combo->y1 + st.WindowPadding.y + 1.5f * ImGui::GetTextLineHeight() + st.ItemSpacing.y;
        click(combo->x0 + 20, item_y, body);
        EXPECT_EQ(m.settings.netplay_view_index, 1) << "Medium picked";
        mouse(combo->x0 + 20, cy);
        const ImDrawList *tip = nullptr;
        for (int i = 0; i < 4; ++i) {  // the tooltip sizes itself over its first frames
            frame(body);
            tip = nullptr;
            for (ImGuiWindow *w : GImGui->Windows)
                if (w->Active && std::strncmp(w->Name, "##Tooltip", 9) == 0) tip = w->DrawList;
        }
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(shows_text(tip, "Only changes your view. Other players can use a different size."))
            << drawn_glyphs(tip);
        mouse(-FLT_MAX, -FLT_MAX);
        frame(body);
    }
}

}  // namespace
