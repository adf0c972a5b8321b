// The shell's dialogs without a window: each dialog opens from its request
// flag, shows its texts, answers through its model operation and closes once
// the flag clears; the drawing order; none while the commit job runs; the BIOS
// prompts' first button by the game's callbacks; Join Direct's port rule,
// lobby id and join results over a fake netplay table, with every guest port
// held; Network Settings' Save and Enter; the moderation list's Remove.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_udp_port.h"
#include "launcher/core/qarn_moderation.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_shell_dialogs.h"
#include "tests/held_udp_ports.h"
#include "tests/launcher/screens/dialog_probe.h"
#include "tests/launcher/screens/imgui_headless.h"

namespace {

using namespace qui;

// The fake netplay table: one listed room, a join that answers `result`.
struct FakeNetplay {
    // Value-initialised, so the callbacks the constructor does not fill stay null.
    QarnLauncherCNetplayCallbacks table{};
    // What the next join returns: 0 counts as joined, and the failure test uses -2, -3 and -7.
    int result = 0;
    int joins = 0;
    std::string room, password, bind, url;
    // The "lan:" prefix decides the kind of room: with it the rest becomes the LAN address, while
    // "room-42" is joined as an online room.
    char row_id[40] = "lan:10.0.0.5:7790";
    int row_max = 4;
    // The table holds plain function pointers, so its lambdas cannot capture; each gets back to
    // its object through the user pointer.
    static FakeNetplay *self(void *u) { return static_cast<FakeNetplay *>(u); }
    FakeNetplay() {
        // The table points back at this object, so a copy would still report to the original. The
        // fixture keeps it as a member and passes only the table's address.
        table.user_data = this;
        // The arguments are copied into strings, so a test can still read them after the dialog
        // has closed or its buffers have changed.
        table.join = [](void *u, const char *room, const char *pw, const char *bind) -> int32_t {
            FakeNetplay *f = self(u);
            ++f->joins;
            f->room = room;
            f->password = pw;
            f->bind = bind;
            return f->result;
        };
        // The index is ignored: any selected row gives the same room, and only the id and the
        // player limit are written.
        table.list_get = [](void *u, int32_t, QarnLauncherCNetplayLobby *row) -> int32_t {
            std::strcpy(row->id, self(u)->row_id);
            row->max_players = self(u)->row_max;
            return 1;
        };
        // The Network Settings row of the dialog table expects this URL in the edit buffer after
        // Cancel.
        table.default_url = [](void *) -> const char * { return "wss://lobby.example/default"; };
        table.set_url = [](void *u, const char *url) { self(u)->url = url; };
    }
};

// Base of the tests that draw: a headless ImGui context, a fresh model and the fake table. Netplay
// stays unconnected until a test calls with_netplay().
struct ShellDialogs : HeadlessImGui {
    LauncherModel m{};
    QarnLauncherCGameConfig game{};
    FakeNetplay np;
    void SetUp() override {
        HeadlessImGui::SetUp();
        launcher_model_init(&m, nullptr, &game, nullptr);
        // Cleared after the init, so a test starts with no disc whatever the init left there.
        m.media_chosen = 0;
        m.rom_path[0] = '\0';
        // These screen states are globals that outlive the fixture; without the reset, a dialog
        // left open or an old error text would leak into the next test.
        g_join = ShellJoinState{};
        g_np = NpScreenState{};
        g_lobby = LobbyRoomState{};
    }
    void TearDown() override {
        g_join = ShellJoinState{};
        g_np = NpScreenState{};
        HeadlessImGui::TearDown();
    }
    void with_netplay() {
        m.netplay = &np.table;
        m.netplay_available = 1;
    }
    // Draws the dialogs alone, without the rest of the launcher. Tests pass 2 or 3 frames because
    // ImGui needs more than one to open a popup, measure it and show it, or to drop a closed one.
    void draw(int frames = 1) {
        for (int i = 0; i < frames; ++i) frame([&] { draw_shell_dialogs(&m, theme); });
    }
};

// Each dialog of the shell: its flag, a text it shows, the button pressed
// and what that button's answer leaves.
struct DialogRow {
    const char *popup;
    // Plain function pointers, so the lambdas reach the model through the fixture argument; the
    // rows for global state ignore it.
    void (*raise)(ShellDialogs &);
    bool (*raised)(ShellDialogs &);
    // A text from the dialog's body, which proves that the content was drawn and not just the
    // title.
    const char *text;
    const char *button;
    // Can ask for more than a cleared flag: the skip row also wants the setting stored, and the
    // restore row wants the default volume back.
    bool (*answered)(ShellDialogs &);
};

// One fixture serves all rows in turn, so what an answer changes stays for the rows after it. A
// row therefore sets up in its raise function whatever it depends on, as the last one does.
const DialogRow kDialogs[] = {
    {"Switch BIOS?", [](ShellDialogs &t) { t.m.bios_switch_confirm = 1; },
     [](ShellDialogs &t) { return t.m.bios_switch_confirm != 0; }, "Selected: OpenBIOS", "Cancel",
     [](ShellDialogs &t) { return t.m.bios_switch_confirm == 0; }},
    {"BIOS not ready to Play", [](ShellDialogs &t) { t.m.bios_play_blocked = 1; },
     [](ShellDialogs &t) { return t.m.bios_play_blocked != 0; }, "Current selection: OpenBIOS", "Cancel",
     [](ShellDialogs &t) { return t.m.bios_play_blocked == 0; }},
    {"Optimize FMV Playback?", [](ShellDialogs &t) { t.m.pgo_confirm_open = 1; },
     [](ShellDialogs &t) { return t.m.pgo_confirm_open != 0; }, "Each peer may run this independently", "Cancel",
     [](ShellDialogs &t) { return t.m.pgo_confirm_open == 0; }},
    {"Apply FMV Timing Opt?", [](ShellDialogs &t) { t.m.fmv_timing_confirm_open = 1; },
     [](ShellDialogs &t) { return t.m.fmv_timing_confirm_open != 0; }, "matching rollback digests", "Cancel",
     [](ShellDialogs &t) { return t.m.fmv_timing_confirm_open == 0; }},
    {"Skip the launcher on boot?", [](ShellDialogs &t) { t.m.skip_prompt = 1; },
     [](ShellDialogs &t) { return t.m.skip_prompt != 0; }, "\"--launcher\"", "Skip on Boot",
     [](ShellDialogs &t) { return t.m.skip_prompt == 0 && t.m.settings.skip_launcher == 1; }},
    {"Network Settings", [](ShellDialogs &) { g_np.network_modal_open = true; },
     [](ShellDialogs &) { return g_np.network_modal_open; }, "Lobby server URL", "Cancel",
     [](ShellDialogs &) { return !g_np.network_modal_open && std::string(g_np.network_url) == "wss://lobby.example/default"; }},
    {"Join Lobby", [](ShellDialogs &) { g_join.join_lobby_open = true; },
     [](ShellDialogs &) { return g_join.join_lobby_open; }, "Password", "Cancel",
     [](ShellDialogs &) { return !g_join.join_lobby_open; }},
    {"Join Direct", [](ShellDialogs &) { g_np.direct_modal_open = true; },
     [](ShellDialogs &) { return g_np.direct_modal_open; }, "Password (optional)", "Cancel",
     [](ShellDialogs &) { return !g_np.direct_modal_open; }},
    {"Ignored & Blocked", [](ShellDialogs &) { g_join.moderation_open = true; },
     [](ShellDialogs &) { return g_join.moderation_open; }, "Close", "Close",
     [](ShellDialogs &) { return !g_join.moderation_open; }},
    {"Restore default settings?",
     [](ShellDialogs &t) {
         t.m.can_restore_defaults = 1;
         // The two volumes differ so that the answer is visible: the setting goes from 90 to 33
         // only if the defaults were really copied.
         t.m.defaults.Volume = 33;
         t.m.settings.Volume = 90;
         t.m.restore_defaults_confirm = 1;
     },
     [](ShellDialogs &t) { return t.m.restore_defaults_confirm != 0; }, "are not changed", "Restore Defaults",
     [](ShellDialogs &t) { return t.m.restore_defaults_confirm == 0 && t.m.settings.Volume == 33; }},
};

TEST_F(ShellDialogs, EachDialogOpensFromItsFlagAnswersAndCloses) {
    with_netplay();
    // The moderation list is shared by the whole process; parsing an empty text clears what
    // another test may have left.
    qarn_moderation_parse("", 0);
    for (const DialogRow &row : kDialogs) {
        SCOPED_TRACE(row.popup);
        // Drawn with the flag down first, which also shows that the previous row left nothing
        // open.
        draw(2);
        EXPECT_FALSE(popup_shown(row.popup)) << "open without its flag";
        row.raise(*this);
        draw(3);
        ASSERT_TRUE(popup_shown(row.popup));
        EXPECT_TRUE(popup_shows(row.popup, row.text));
        EXPECT_TRUE(popup_shows(row.popup, row.button));
        // The lambda lets the probe draw frames itself, as ImGui notices a press and a release
        // only between frames.
        ASSERT_TRUE(click_text(row.popup, row.button, [&] { draw(); }));
        EXPECT_TRUE(row.answered(*this));
        EXPECT_FALSE(row.raised(*this));
        draw(2);
        EXPECT_FALSE(popup_shown(row.popup)) << "still open after its answer";
        // Raised again and cleared from outside: it closes by itself.
        row.raise(*this);
        draw(3);
        ASSERT_TRUE(popup_shown(row.popup));
        // All flags are cleared, not just this row's, so that one loop body fits every dialog.
        m.bios_switch_confirm = m.bios_play_blocked = m.pgo_confirm_open = m.fmv_timing_confirm_open = 0;
        m.skip_prompt = m.restore_defaults_confirm = 0;
        g_np.network_modal_open = g_np.direct_modal_open = false;
        g_join.join_lobby_open = g_join.moderation_open = false;
        draw(2);
        EXPECT_FALSE(popup_shown(row.popup));
    }
}

TEST_F(ShellDialogs, DrawnInTheirOrderWithTheNeighboursAtTheirPlaces) {
    // Static because the recorders are captureless lambdas and cannot reach a local variable.
    static std::vector<std::string> calls;
    ShellDialog saved[kShellDialogCount];
    std::copy(std::begin(g_shell_dialogs), std::end(g_shell_dialogs), saved);
    // Each recorder stands in for one entry; the entry's index is its name's place.
    static const ShellDialog *names = saved;
    void (*recorders[kShellDialogCount])(LauncherModel *, const LauncherTheme &);
// The index has to be a literal in each lambda, since a loop variable could not be captured; hence
// one macro use per entry.
#define REC(i) recorders[i] = [](LauncherModel *, const LauncherTheme &) { calls.push_back(names[i].name); };
    // One recorder for each place from 0 to 15. A new dialog needs another REC here and its name
    // in the expected list, or its slot would hold an unset pointer.
    REC(0) REC(1) REC(2) REC(3) REC(4) REC(5) REC(6) REC(7) REC(8) REC(9) REC(10) REC(11) REC(12) REC(13) REC(14)
    REC(15)
#undef REC
    for (int i = 0; i < kShellDialogCount; ++i) g_shell_dialogs[i].draw = recorders[i];
    // The static list survives if the test is run again in the same process.
    calls.clear();
    draw();
    // The real table goes back before any check, so a failing expectation cannot leave the
    // recorders in place for later tests.
    std::copy(std::begin(saved), std::end(saved), g_shell_dialogs);
    const std::vector<std::string> want = {"setup wizard", "Switch BIOS?", "BIOS not ready to Play",
                                           "Optimize FMV Playback?", "Apply FMV Timing Opt?", "built-in picker",
                                           "Skip the launcher on boot?", "player name", "Network Settings",
                                           "host lobby", "Join Lobby", "Join Direct", "automatch",
                                           "Ignored & Blocked", "report", "Restore default settings?"};
    EXPECT_EQ(calls, want);
    // The neighbours' entries are their real functions.
    EXPECT_EQ(saved[0].draw, &draw_setup_wizard_modal);
    // Counting from 0, places 7, 9, 12 and 14 of the expected list are "player name", "host
    // lobby", "automatch" and "report".
    EXPECT_EQ(saved[7].draw, &draw_netplay_player_modal);
    EXPECT_EQ(saved[9].draw, &draw_netplay_host_modal);
    EXPECT_EQ(saved[12].draw, &draw_netplay_automatch_modal);
    EXPECT_EQ(saved[14].draw, &draw_netplay_report_modal);
}

TEST_F(ShellDialogs, NoDialogWhileTheCommitJobRuns) {
    LauncherModPreparation prep;
    prep.job.running = true;
    // The global is pointed at a local object below, so the old value must be back before this
    // test returns.
    LauncherModPreparation *before = s_launch_commit;
    s_launch_commit = &prep;
    m.skip_prompt = 1;
    // Goes through the whole UI, because draw() calls the dialogs directly and would pass by the
    // check for a running job.
    for (int i = 0; i < 3; ++i) frame([&] { draw_ui(&m, theme, 800); });
    EXPECT_FALSE(popup_shown("Skip the launcher on boot?"));
    // The prompt flag is not raised again: the request waits while the job runs and is shown once
    // it ends.
    prep.job.running = false;
    for (int i = 0; i < 3; ++i) frame([&] { draw_ui(&m, theme, 800); });
    EXPECT_TRUE(popup_shown("Skip the launcher on boot?"));
    // Reached even when a check above fails, since EXPECT does not leave the test as ASSERT would.
    s_launch_commit = before;
}

// Only its being non-null matters; the BIOS test hovers the button and never presses it.
int fake_job(const char *, char *, int, char *, int, QarnLauncherCProgressFn, void *) { return 1; }
int fake_prepare(const char *, char *, int, char *, int) { return 1; }

// The BIOS prompts' first button: enabled with a callback and a chosen disc;
// disabled otherwise, its tooltip naming what is missing.
TEST_F(ShellDialogs, BiosPromptFirstButtonByCallbacks) {
    struct Row {
        bool prepare_cb, rebuild_cb, disc;
        bool enabled;
        const char *tip;
    };
    // Either callback is enough. With neither, the project message shows even though a disc is
    // chosen; with one but no disc, the disc message shows.
    const Row rows[] = {
        {false, false, true, false, "Generate is unavailable (project/SDK not found)."},
        {true, false, false, false, "Select a disc image first"},
        {false, true, false, false, "Select a disc image first"},
        {true, false, true, true, nullptr},
        {false, true, true, true, nullptr},
    };
    for (const char *popup : {"Switch BIOS?", "BIOS not ready to Play"}) {
        for (const Row &r : rows) {
            SCOPED_TRACE(std::string(popup) + " prepare " + std::to_string(r.prepare_cb) + " rebuild " +
                         std::to_string(r.rebuild_cb) + " disc " + std::to_string(r.disc));
            game.disc_prepare = r.prepare_cb ? fake_prepare : nullptr;
            game.rebuild = r.rebuild_cb ? fake_job : nullptr;
            // The chosen flag and the path change together, so the two never disagree about the
            // disc.
            m.media_chosen = r.disc;
            std::strcpy(m.rom_path, r.disc ? "/discs/game.cue" : "");
            // Exactly one of the two flags is set, so only the prompt under test is open.
            m.bios_switch_confirm = std::strcmp(popup, "Switch BIOS?") == 0;
            m.bios_play_blocked = !m.bios_switch_confirm;
            draw(3);
            ASSERT_TRUE(popup_shown(popup));
            EXPECT_TRUE(popup_shows(popup, "Generate & rebuild"));
            // The note names the button first; the button is the second showing.
            EXPECT_EQ(item_enabled(popup, "Generate & rebuild…", 1), r.enabled);
            if (r.tip) {
                // The 1 means the second showing, counting from 0, so the mouse lands on the
                // button and not on the note.
                hover_text(popup, "Generate &", [&] { draw(); }, 1);
                draw();
                EXPECT_TRUE(tooltip_shows(r.tip));
            }
            m.bios_switch_confirm = m.bios_play_blocked = 0;
            // ImGui takes this position as no mouse at all, so the hover and its tooltip do not
            // carry over into the next row.
            mouse(-FLT_MAX, -FLT_MAX);
            draw(2);
        }
    }
}

// A port is digits only, with a value from 1 to 65535. "1.5" is refused although it begins with a
// valid number, "00080" passes as 80, and an empty host fails even with a good port.
TEST(JoinDirect, PortRule) {
    const struct {
        const char *host, *port;
        bool ok;
    } rows[] = {{"127.0.0.1", "", false},     {"127.0.0.1", "0", false},    {"127.0.0.1", "1", true},
                {"127.0.0.1", "1.5", false},  {"127.0.0.1", "65535", true}, {"127.0.0.1", "65536", false},
                {"127.0.0.1", "70000", false}, {"", "7777", false},         {"127.0.0.1", "00080", true}};
    for (const auto &r : rows) EXPECT_EQ(join_direct_inputs_ok(r.host, r.port), r.ok) << r.host << ":" << r.port;
}

TEST_F(ShellDialogs, JoinDirectPrefilledJoinsLanRoom) {
    with_netplay();
    // The address and port come from the model's init; the test types nothing into the fields.
    EXPECT_STREQ(m.np_direct_host, "127.0.0.1");
    EXPECT_STREQ(m.np_direct_port, "7777");
    g_np.direct_modal_open = true;
    // Both join dialogs use this one password buffer.
    std::strcpy(g_join.join_password, "pw");
    draw(3);
    // The title carries the same words as the button, so the second showing is the one to click.
    ASSERT_TRUE(click_text("Join Direct", "JoinDirect", [&] { draw(); }, 1));
    EXPECT_EQ(np.joins, 1);
    // The room id is built as "lan:", host, ":" and port.
    EXPECT_EQ(np.room, "lan:127.0.0.1:7777");
    EXPECT_EQ(np.password, "pw");
    // Only the start is compared: the port after it depends on which guest port was free.
    EXPECT_EQ(np.bind.rfind("0.0.0.0:", 0), 0u) << np.bind;
    EXPECT_FALSE(g_np.direct_modal_open);
    EXPECT_TRUE(g_lobby.in_lan_room);
    EXPECT_STREQ(g_join.lan_room_addr, "127.0.0.1:7777");
    // The second argument is 1 for a LAN room and 0 for an online one; a direct join takes the LAN
    // limit.
    EXPECT_EQ(g_join.room_max_players, launcher_model_netplay_room_max_players(&m, 1));
    draw(2);
    EXPECT_FALSE(popup_shown("Join Direct"));
}

TEST_F(ShellDialogs, JoinDirectDisabledPortDoesNothing) {
    with_netplay();
    // Above 65535, so the port rule turns the button off.
    std::strcpy(m.np_direct_port, "70000");
    g_np.direct_modal_open = true;
    draw(3);
    EXPECT_FALSE(item_enabled("Join Direct", "Join Direct", 1));
    EXPECT_TRUE(popup_shows("Join Direct", "Join Direct"));
    // The result of the click is ignored on purpose; what counts is that no join was made and the
    // dialog stayed.
    click_text("Join Direct", "JoinDirect", [&] { draw(); }, 1);
    EXPECT_EQ(np.joins, 0);
    EXPECT_TRUE(g_np.direct_modal_open);
}

// The join results in each dialog's words; the dialog stays open.
TEST_F(ShellDialogs, JoinFailuresStayInTheDialog) {
    with_netplay();
    // Both dialogs get the same result code but word it themselves: -2 reads alike in both, -3 and
    // -7 do not.
    const struct {
        int result;
        const char *lobby, *direct;
    } rows[] = {
        {-2, "Incorrect password.", "Incorrect password."},
        {-3, "No LAN/Direct IP lobby at that address.",
         "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
         "firewall allows the game port."},
        {-7, "Could not join lobby.", "Could not join (lobby full, already started, or game/version mismatch)."},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.result);
        np.result = r.result;
        // The error buffer is shared too, so it is emptied before each dialog; otherwise an old
        // text could pass for a new one.
        g_join.join_error[0] = '\0';
        g_join.join_lobby_open = true;
        draw(3);
        ASSERT_TRUE(click_text("Join Lobby", "Join", [&] { draw(); }, 1));
        EXPECT_STREQ(g_join.join_error, r.lobby);
        EXPECT_TRUE(g_join.join_lobby_open);
        // The error is set while the click's frame is being drawn, so later frames are needed to
        // see it.
        draw(2);
        EXPECT_TRUE(popup_shows("Join Lobby", r.lobby));
        // Closed and drawn away before the other dialog opens, so each is tested alone.
        g_join.join_lobby_open = false;
        draw(2);

        g_join.join_error[0] = '\0';
        g_np.direct_modal_open = true;
        draw(3);
        ASSERT_TRUE(click_text("Join Direct", "JoinDirect", [&] { draw(); }, 1));
        EXPECT_STREQ(g_join.join_error, r.direct);
        EXPECT_TRUE(g_np.direct_modal_open);
        g_np.direct_modal_open = false;
        draw(2);
    }
}

TEST_F(ShellDialogs, JoinLobbyFillsTheRoomFromTheListedRow) {
    with_netplay();
    g_join.join_lobby_open = true;
    m.lobby_selected = 0;
    draw(3);
    ASSERT_TRUE(click_text("Join Lobby", "Join", [&] { draw(); }, 1));
    // The listed id is passed on unchanged, while the address kept for the room loses its "lan:"
    // prefix.
    EXPECT_EQ(np.room, "lan:10.0.0.5:7790");
    EXPECT_TRUE(g_lobby.in_lan_room);
    EXPECT_STREQ(g_join.lan_room_addr, "10.0.0.5:7790");
    EXPECT_EQ(g_join.room_max_players, 4);
    EXPECT_FALSE(g_join.join_lobby_open);
    // An online room with no limit of its own takes the game's.
    std::strcpy(np.row_id, "room-42");
    // A limit of 1 counts as none, so the expected number is the game's online limit and not the 4
    // of the first join.
    np.row_max = 1;
    g_join.join_lobby_open = true;
    draw(3);
    ASSERT_TRUE(click_text("Join Lobby", "Join", [&] { draw(); }, 1));
    EXPECT_FALSE(g_lobby.in_lan_room);
    // The address from the earlier LAN join must be gone, or the online room would still carry it.
    EXPECT_STREQ(g_join.lan_room_addr, "");
    EXPECT_EQ(g_join.room_max_players, launcher_model_netplay_room_max_players(&m, 0));
}

TEST_F(ShellDialogs, NoFreeGuestPortKeepsTheDialog) {
    with_netplay();
    // Holds the ports until the test ends, so the dialog's own search for one fails as well.
    const HeldUdpPorts held(7778, 7809);
    char probe[64];
    // A return of 0 means a bind address was found after all; the case cannot be set up here, so
    // the test is skipped and not failed.
    if (launcher_udp_prepare_guest_bind(probe, sizeof probe) == 0) GTEST_SKIP() << "a guest port stayed free";
    g_np.direct_modal_open = true;
    draw(3);
    ASSERT_TRUE(click_text("Join Direct", "JoinDirect", [&] { draw(); }, 1));
    // The port is looked for before the join callback is called, so the fake table never hears of
    // the attempt.
    EXPECT_EQ(np.joins, 0);
    EXPECT_STREQ(g_join.join_error, "No free UDP port near 7778. Try again.");
    EXPECT_TRUE(g_np.direct_modal_open);
    draw(2);
    EXPECT_TRUE(popup_shows("Join Direct", "No free UDP port near 7778"));
}

// Network Settings in a scratch working folder.
struct NetworkSettings : ShellDialogs {
    std::filesystem::path old_dir, dir;
    void SetUp() override {
        ShellDialogs::SetUp();
        old_dir = std::filesystem::current_path();
        // The process id keeps test programs running at the same time out of each other's folder.
        dir = std::filesystem::temp_directory_path() / ("i71-net-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // The settings file is reached by a relative path, so changing the working folder keeps
        // the test away from real saves.
        std::filesystem::current_path(dir);
        // Ties ImGui's Enter to slot 13 of KeysDown, the slot that press_enter_in_url() sets.
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 13;
    }
    void TearDown() override {
        // The process steps out first, so it is never left standing in a deleted folder.
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
        ShellDialogs::TearDown();
    }
    void press_enter_in_url() {
        // The field sits one line under its label.
        DrawnGlyph label;
        // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
        ASSERT_TRUE(find_text("Network Settings", "Lobby server URL", 0, &label));
        const ImGuiStyle &st = ImGui::GetStyle();
        // Aims at the middle of the field. With a text height of 13, a spacing of 4 and a field
        // height of 19, that is 13 + 4 + 9.5 = 26.5 below the label's top.
        const float y = label.min.y + ImGui::GetTextLineHeight() + st.ItemSpacing.y + ImGui::GetFrameHeight() / 2;
        // Hover, press and release in a frame each: the click that gives the field the keyboard
        // focus.
        for (bool down : {false, true, false}) {
            mouse(label.min.x + 20, y, down);
            draw();
        }
        // Down for one frame and then up, so ImGui sees a single press and a later call makes a
        // new one.
        ImGui::GetIO().KeysDown[13] = true;
        draw();
        ImGui::GetIO().KeysDown[13] = false;
        draw();
    }
    // Gives an empty string when the file does not exist.
    std::string file() {
        std::ifstream in("saves/netplay/network settings");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(NetworkSettings, EmptyUrlSavesNothingNotEvenByEnter) {
    with_netplay();
    g_np.network_modal_open = true;
    draw(3);
    EXPECT_FALSE(item_enabled("Network Settings", "Save"));
    // The button is disabled, so the click's result is not checked; the checks below show that
    // nothing came of it.
    click_text("Network Settings", "Save", [&] { draw(); });
    press_enter_in_url();
    EXPECT_TRUE(g_np.network_modal_open);
    EXPECT_FALSE(std::filesystem::exists("saves/netplay/network settings"));
    EXPECT_EQ(np.url, "");
}

TEST_F(NetworkSettings, SaveAndEnterWriteTheFileAndReconnect) {
    with_netplay();
    for (bool by_enter : {false, true}) {
        SCOPED_TRACE(by_enter ? "Enter" : "Save");
        // The file of the first pass is removed and the URLs differ, so the Enter pass cannot
        // succeed on what Save left behind.
        std::filesystem::remove_all("saves");
        const std::string url = by_enter ? "wss://b.example/lobby" : "wss://a.example/lobby";
        std::strcpy(g_np.network_url, url.c_str());
        g_np.network_modal_open = true;
        draw(3);
        if (by_enter)
            press_enter_in_url();
        else
            ASSERT_TRUE(click_text("Network Settings", "Save", [&] { draw(); }));
        EXPECT_FALSE(g_np.network_modal_open);
        EXPECT_EQ(np.url, url);
        // The line break belongs to the search, so a longer URL that merely begins with this one
        // would not match.
        EXPECT_NE(file().find("lobby_url=" + url + "\n"), std::string::npos) << file();
        draw(2);
        EXPECT_FALSE(popup_shown("Network Settings"));
    }
}

TEST_F(ShellDialogs, ModerationRemoveOnlyEntryAndUnknownLabel) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("i71-mod-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The label after "=" is empty, which is why the dialog shows "(unknown)". The stream is a
    // temporary, so the file is written and closed before the load on the next line.
    std::ofstream(dir / "moderation.ini") << "[blocked]\nacct-77=\n";
    qarn_moderation_load(dir.c_str());
    ASSERT_EQ(qarn_moderation_count(), 1);
    g_join.moderation_open = true;
    draw(3);
    EXPECT_TRUE(popup_shows("Ignored & Blocked", "(unknown)"));
    EXPECT_TRUE(popup_shows("Ignored & Blocked", "Blocked"));
    EXPECT_FALSE(popup_shows("Ignored & Blocked", "Nobody is ignored or blocked."));
    ASSERT_TRUE(click_text("Ignored & Blocked", "Remove", [&] { draw(); }));
    // The entry goes while its row is being drawn, so the text for an empty list needs a further
    // frame.
    draw();
    EXPECT_TRUE(popup_shows("Ignored & Blocked", "Nobody is ignored or blocked."));
    // The file is read back to show that Remove also changed it on disk, not just the list in
    // memory.
    std::ifstream in(dir / "moderation.ini");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str().find("acct-77"), std::string::npos) << s.str();
    std::filesystem::remove_all(dir);
    // Leaves the shared list empty for later tests, even if the removal above did not work.
    qarn_moderation_parse("", 0);
}

}  // namespace
