// The launcher frame without a window: the disabled-PLAY reasons (first
// match wins), hover while disabled and the wizard click, launch_play_now's
// paths with and without a preparation record, the header's buttons and
// where they sit, "< Back", the lobby follow-up and status line, the body's
// height and an unknown view, the dashboard's columns, the tab look, and
// Backspace moving the focus to PLAY.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/core/identification.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_preparation.h"
#include "launcher/screens/launcher_screens.h"
#include "tests/launcher/screens/imgui_headless.h"

namespace {

using namespace qui;

// A fresh model: no ROM chosen (whatever a sidecar beside the test program
// remembers), the NES profile.
struct ModelCase {
    LauncherModel m;
    LauncherSystemProfile profile{};
    ModelCase() {
        launcher_model_init(&m, nullptr, nullptr, nullptr);
        m.media_chosen = 0;
        m.rom_path[0] = '\0';
        std::strcpy(m.rom_identity, "--");
        profile = *m.system_profile;
        m.system_profile = &profile;
    }
    void choose_rom() {
        m.media_chosen = 1;
        std::strcpy(m.rom_path, "/games/demo.nes");
        std::strcpy(m.rom_identity, "40 KB");
    }
};

TEST(PlayTooltip, FirstMatchWins) {
    struct Row {
        const char *what;
        void (*set)(ModelCase &);
        const char *want;
        bool wrapped;
    };
    const Row rows[] = {
        {"no ROM", [](ModelCase &) {}, "Select a valid ROM first", false},
        {"BIOS named and missing",
         [](ModelCase &c) {
             c.m.bios_name = "SCPH-1001";
             c.m.bios_required = 1;
             c.m.bios_builtin_offered = 1;
         },
         "Select the SCPH-1001 first", false},
        {"bundled BIOS offered",
         [](ModelCase &c) {
             c.m.bios_required = 1;
             c.m.bios_builtin_offered = 1;
         },
         "Select a valid BIOS first (or Use OpenBIOS when this build allows it).", false},
        {"BIOS not ready", [](ModelCase &c) { c.m.bios_required = 1; }, "Select a valid BIOS first.", false},
        {"media noun", [](ModelCase &c) { c.m.media_noun = "disc"; }, "Select a valid disc first", false},
        {"size not read",
         [](ModelCase &c) {
             c.choose_rom();
             std::strcpy(c.m.rom_identity, "--");
             c.m.setup_job_running = 1;
         },
         "Select a valid ROM first", false},
        {"disc not verified",
         [](ModelCase &c) {
             c.choose_rom();
             c.profile.disc_identity = 1;
             c.m.verify_state = 3;
             c.m.setup_job_running = 1;
         },
         "Select a verified ROM first", false},
        {"setup job",
         [](ModelCase &c) {
             c.choose_rom();
             c.m.setup_job_running = 1;
             std::strcpy(c.m.rom_details, "ignored");
         },
         "Wait for the current setup job to finish", false},
        {"otherwise", [](ModelCase &c) { c.choose_rom(); }, "Select a valid ROM first", false},
    };
    for (const Row &r : rows) {
        ModelCase c;
        r.set(c);
        char out[1200];
        EXPECT_EQ(play_disabled_reason(&c.m, out, sizeof out), r.wrapped) << r.what;
        EXPECT_STREQ(out, r.want) << r.what;
    }
    ModelCase c;
    c.choose_rom();
    std::strcpy(c.m.rom_details, "Checksum mismatch");
    char headline[64];
    launcher_model_rom_headline(&c.m, headline, sizeof headline);
    char out[1200];
    EXPECT_TRUE(play_disabled_reason(&c.m, out, sizeof out));
    EXPECT_EQ(std::string(out), std::string(headline) + "\nChecksum mismatch");
}

// --- launch_play_now ---

struct Fake {
    int commit_answer = 1, prepare_answer = 1;
    const char *error = nullptr;
    int commits = 0, prepares = 0;
};
int fake_commit(void *u, const char *) {
    auto &f = *static_cast<Fake *>(u);
    ++f.commits;
    return f.commit_answer;
}
const char *fake_error(void *u) { return static_cast<Fake *>(u)->error; }
int fake_prepare(void *u, const char *, ...) {
    auto &f = *static_cast<Fake *>(u);
    ++f.prepares;
    return f.prepare_answer;
}
uint64_t fake_revision(void *) { return 3; }

int g_thread_starts = 0;
void counting_starter(LauncherModCommitJob &job) {
    ++g_thread_starts;
    job.thread = std::thread([&job] { job.done = true; });
}

TEST(LaunchPlayNow, Paths) {
    struct Row {
        const char *what;
        bool record, provider, commit_slot, error_slot, async, prepare_slots, host_managed;
        int commit_answer, prepare_answer;
        const char *error;
        bool want_result;
        int want_action, want_view;
        const char *want_mods_error;
        bool want_running;
        int want_commits, want_prepares;
    };
    const Row rows[] = {
        {"no record, no provider", false, false, false, false, false, false, false, 1, 1, nullptr, true, 1, 0, "old", false, 0, 0},
        {"no record, commit refused", false, true, true, true, false, false, false, 0, 1, "Locked", false, 0, 0, "Locked", false, 1, 0},
        {"no provider", true, false, false, false, false, false, false, 1, 1, nullptr, true, 1, 0, "", false, 0, 0},
        {"no commit slot", true, true, false, true, true, true, false, 1, 1, nullptr, true, 1, 0, "", false, 0, 0},
        {"direct commit", true, true, true, true, false, false, false, 1, 1, nullptr, true, 1, 0, "", false, 1, 0},
        {"direct commit, empty error", true, true, true, true, false, false, false, 0, 1, "", false, 0, 4,
         "The mod operation failed.", false, 1, 0},
        {"direct commit, null error", true, true, true, true, false, false, false, 0, 1, nullptr, false, 0, 4,
         "The mod operation failed.", false, 1, 0},
        {"direct commit, no error slot", true, true, true, false, false, false, false, 0, 1, "x", false, 0, 4,
         "The mod operation failed.", false, 1, 0},
        {"prepare: ready", true, true, true, true, true, true, false, 1, 1, nullptr, true, 1, 0, "", false, 0, 1},
        {"prepare: job started", true, true, true, true, true, true, false, 1, 0, nullptr, true, 0, 0, "", true, 0, 1},
        {"prepare: error", true, true, true, true, true, true, false, 1, 9, "Needs files", false, 0, 4, "Needs files",
         false, 0, 1},
        {"prepare announced, no slots: queued", true, true, true, true, true, false, false, 1, 1, nullptr, true, 0, 0,
         "", true, 0, 0},
        {"host managed commits directly", true, true, true, true, true, true, true, 1, 0, nullptr, true, 1, 0, "",
         false, 1, 0},
    };
    for (const Row &r : rows) {
        ModelCase c;
        c.choose_rom();
        Fake f;
        f.commit_answer = r.commit_answer;
        f.prepare_answer = r.prepare_answer;
        f.error = r.error;
        QarnLauncherCModProvider p{};
        p.user = &f;
        if (r.commit_slot) p.commit = fake_commit;
        if (r.error_slot) p.error = fake_error;
        p.async_commit = r.async;
        if (r.prepare_slots) {
            p.prepare = fake_prepare;
            p.revision = fake_revision;
        }
        if (r.provider) c.m.mod_provider = &p;
        c.m.host_managed = r.host_managed;
        std::strcpy(c.m.mods_error, "old");
        LauncherModPreparation prep;
        s_launch_commit = r.record ? &prep : nullptr;
        EXPECT_EQ(launch_play_now(&c.m), r.want_result) << r.what;
        s_launch_commit = nullptr;
        EXPECT_EQ(c.m.action, r.want_action) << r.what;
        EXPECT_EQ(c.m.view, r.want_view) << r.what;
        if (r.want_action == 1 || r.want_view == 4) {
            EXPECT_STREQ(c.m.mods_error, r.want_mods_error) << r.what;
        }
        EXPECT_EQ(prep.job.running, r.want_running) << r.what;
        EXPECT_EQ(f.commits, r.want_commits) << r.what;
        EXPECT_EQ(f.prepares, r.want_prepares) << r.what;
        if (r.want_running) {
            EXPECT_TRUE(prep.launch_after) << r.what;
            prep.job.running = false;  // never started here
        }
    }
}

TEST(LaunchPlayNow, ThisGamesProviderCommitsInTheForegroundWithoutAThread) {
    ModelCase c;
    c.choose_rom();
    Fake f;
    QarnLauncherCModProvider p{};
    p.user = &f;
    p.commit = fake_commit;
    p.error = fake_error;
    c.m.mod_provider = &p;
    auto *saved = g_commit_thread_starter;
    g_commit_thread_starter = counting_starter;
    g_thread_starts = 0;
    LauncherModPreparation prep;
    s_launch_commit = &prep;
    EXPECT_TRUE(launch_play_now(&c.m));
    s_launch_commit = nullptr;
    g_commit_thread_starter = saved;
    EXPECT_EQ(c.m.action, LAUNCHER_ACTION_PLAY);
    EXPECT_EQ(f.commits, 1);
    EXPECT_FALSE(prep.job.start_pending);
    EXPECT_EQ(g_thread_starts, 0);
}

TEST(LaunchPlayNow, APressWhileAJobRunsLeavesItAlone) {
    ModelCase c;
    c.choose_rom();
    Fake f;
    QarnLauncherCModProvider p{};
    p.user = &f;
    p.commit = fake_commit;
    p.async_commit = 1;
    c.m.mod_provider = &p;
    LauncherModPreparation prep;
    prep.job.running = true;
    std::strcpy(prep.error_text, "kept");
    s_launch_commit = &prep;
    EXPECT_TRUE(launch_play_now(&c.m)) << "the running job answers the press";
    s_launch_commit = nullptr;
    EXPECT_EQ(c.m.action, LAUNCHER_ACTION_NONE);
    EXPECT_EQ(f.commits, 0);
    EXPECT_STREQ(prep.error_text, "kept");
    prep.job.running = false;
}

TEST(LaunchPlayNow, APatchThatCannotBePreparedOpensTheModsView) {
    ModelCase c;
    c.choose_rom();
    c.m.rom_patch_supported = 1;
    c.m.settings.rom_patch_enabled = 1;  // the ROM is not verified: the patch is refused
    EXPECT_FALSE(launch_play_now(&c.m));
    EXPECT_EQ(c.m.action, LAUNCHER_ACTION_NONE);
    EXPECT_EQ(c.m.view, LAUNCHER_VIEW_MODS);
}

// --- Frame (headless) ---

struct Frame : HeadlessImGui {
    ModelCase c;
    void draw() {
        ImGui::NewFrame();
        draw_ui(&c.m, theme, ImGui::GetIO().DisplaySize.x);
        ImGui::Render();
    }
    // The child window whose name holds "/<id>_" (ImGui names children
    // "parent/id_hash"), or null.
    static ImGuiWindow *child(const char *id) {
        const std::string key = std::string("/") + id + "_";
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && std::string(w->Name).find(key) != std::string::npos) return w;
        return nullptr;
    }
    void click(float x, float y) {
        mouse(x, y);
        draw();
        mouse(x, y, true);
        draw();
        mouse(x, y, false);
        draw();
    }
};

TEST_F(Frame, HeaderButtonsAndWhereSettingsSits) {
    const char *labels[4];
    int views[4];
    bool enabled[4];
    ASSERT_EQ(dashboard_header_buttons(&c.m, labels, views, enabled), 1);
    EXPECT_STREQ(labels[0], "Settings");
    QarnLauncherCModProvider p{};
    c.m.mod_provider = &p;
    ASSERT_EQ(dashboard_header_buttons(&c.m, labels, views, enabled), 2);
    EXPECT_STREQ(labels[1], "Mods");
    EXPECT_EQ(views[1], LAUNCHER_VIEW_MODS);
    EXPECT_EQ(enabled[1], launcher_model_can_open_mods(&c.m) != 0);
    c.m.mod_provider = nullptr;
    // The window's content edge is 8 in from the right (the style's padding):
    // "Settings" spans 110 to its left, 34 high from 6 below the top.
    const float right = 800 - ImGui::GetStyle().WindowPadding.x;
    const float top = ImGui::GetStyle().WindowPadding.y + 6;
    click(right - 115, top + 17);
    EXPECT_EQ(c.m.view, LAUNCHER_VIEW_DASHBOARD) << "left of the button";
    click(right - 105, top + 17);
    EXPECT_EQ(c.m.view, LAUNCHER_VIEW_SETTINGS);
}

TEST_F(Frame, BackLeadsOneStepTowardTheDashboard) {
    for (int view = 0; view <= 12; ++view)
        EXPECT_EQ(back_target(view), view == 3 || view == 9 ? 8 : 0) << view;
    const float right = 800 - ImGui::GetStyle().WindowPadding.x;
    const float top = ImGui::GetStyle().WindowPadding.y + 6;
    c.m.view = LAUNCHER_VIEW_SIGN_IN;
    click(right - 55, top + 17);
    EXPECT_EQ(c.m.view, LAUNCHER_VIEW_NETPLAY_MODE);
    c.m.view = LAUNCHER_VIEW_SETTINGS;
    click(right - 55, top + 17);
    EXPECT_EQ(c.m.view, LAUNCHER_VIEW_DASHBOARD);
}

TEST_F(Frame, BodyHeightAndAnUnknownView) {
    EXPECT_EQ(body_height(500), 408);
    EXPECT_EQ(body_height(150), 80);
    c.m.view = 12;
    draw();
    ImGuiWindow *body = child("body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->DrawList->VtxBuffer.Size, 0) << "view 12 draws nothing";
    ImGui::GetIO().DisplaySize = ImVec2(800, 200);
    draw();
    EXPECT_EQ(child("body")->Size.y, 80);
}

int g_in_lobby = 1;
int32_t in_lobby(void *) { return g_in_lobby; }

TEST_F(Frame, LeavingTheLobbyShowsTheLobbyListNextFrame) {
    QarnLauncherCNetplayCallbacks np{};
    np.in_lobby = in_lobby;
    c.m.netplay = &np;
    c.m.netplay_available = 1;
    c.m.netplay_mode = 1;  // a LAN room: the list needs no sign-in
    g_in_lobby = 1;
    draw();
    EXPECT_EQ(c.m.view, LAUNCHER_VIEW_LOBBY);
    g_in_lobby = 0;
    draw();
    EXPECT_EQ(c.m.view, LAUNCHER_VIEW_NETPLAY);
}

struct Features {
    std::vector<std::pair<const char *, bool>> rows;  // name, enabled
};
int feature_count(void *u) { return static_cast<int>(static_cast<Features *>(u)->rows.size()); }
int feature_get(void *u, int i, QarnLauncherCModFeature *f) {
    const auto &row = static_cast<Features *>(u)->rows[static_cast<size_t>(i)];
    std::strcpy(f->name, row.first);
    std::strcpy(f->package_id, "pack");
    f->enabled = row.second;
    return 1;
}

TEST(LobbyStatus, CountsTheListedEnabledFeatures) {
    ModelCase c;
    char out[192];
    lobby_mods_status(&c.m, out, sizeof out);
    EXPECT_STREQ(out, "LOBBY");
    Features fs;
    QarnLauncherCModProvider p{};
    p.user = &fs;
    c.m.mod_provider = &p;
    lobby_mods_status(&c.m, out, sizeof out);
    EXPECT_STREQ(out, "Mods: vanilla match") << "no feature_count";
    p.feature_count = feature_count;
    p.feature_get = feature_get;
    const struct {
        std::vector<std::pair<const char *, bool>> rows;
        const char *want;
    } cases[] = {
        {{{"Turbo", false}, {"Hard", false}}, "Mods: vanilla match"},
        {{{"Turbo", false}, {"Hard", true}}, "Mods: Hard"},
        {{{"Turbo", true}, {"Hard", true}, {"Off", false}, {"Map", true}}, "Mods: Turbo +2 more"},
    };
    for (const auto &k : cases) {
        fs.rows = k.rows;
        lobby_mods_status(&c.m, out, sizeof out);
        EXPECT_STREQ(out, k.want);
    }
}

// --- Dashboard ---

struct Dashboard : Frame {
    const char *list[5] = {};
    void panels(std::vector<const char *> names) {
        for (size_t i = 0; i < 5; ++i) list[i] = i < names.size() ? names[i] : nullptr;
        c.profile.dashboard_panels = list;
    }
};

TEST_F(Dashboard, ColumnsByWidthAndTheSavePanel) {
    panels({"game", "controller"});
    ImGui::GetIO().DisplaySize = ImVec2(819, 600);
    draw();
    EXPECT_EQ(child("dash_l"), nullptr) << "819 is one column";
    ImGui::GetIO().DisplaySize = ImVec2(820, 600);
    draw();
    ASSERT_NE(child("dash_l"), nullptr);
    EXPECT_EQ(child("dash_l")->Size.x, 400);
    ASSERT_NE(child("dash_r"), nullptr);
    EXPECT_EQ(child("dash_ctrl"), nullptr);
    // Without a save panel the tabbed flag changes nothing: dash_r fills the height.
    c.profile.flags |= LAUNCHER_PROFILE_CARDS_AS_TABS;
    draw();
    EXPECT_EQ(child("dash_r")->Size.y, child("dash_l")->Size.y);

    // Three players with a save panel: the controller panel scrolls in
    // dash_ctrl and leaves the save panel at least 300.
    c.profile.flags &= ~LAUNCHER_PROFILE_CARDS_AS_TABS;
    c.profile.card_kind = 2;
    panels({"game", "controller", "save"});
    c.m.player_count = 3;
    ASSERT_EQ(launcher_model_visible_player_count(&c.m), 3);
    draw();
    ImGuiWindow *r = child("dash_r"), *ctrl = child("dash_ctrl");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(ctrl, nullptr);
    EXPECT_GE(r->Pos.y + r->Size.y - (ctrl->Pos.y + ctrl->Size.y), 300);
}

TEST_F(Dashboard, UnknownNamesDrawNothing) {
    panels({"nothing", "else"});
    ImGui::GetIO().DisplaySize = ImVec2(1000, 600);
    draw();
    EXPECT_EQ(child("dash_l"), nullptr);
    EXPECT_EQ(child("dash_r"), nullptr);
    EXPECT_EQ(child("body")->DrawList->VtxBuffer.Size, 0);
}

TEST_F(Frame, TabLook) {
    ImGui::NewFrame();
    const QuiPlayerTabsLook look = dash_tabs_look(theme);
    ImGui::EndFrame();
    const struct {
        uint32_t got;
        VizColor want;
    } rows[] = {{look.idle_fill, theme.control},        {look.hovered_fill, theme.control_hovered},
                {look.selected_fill, theme.panel},      {look.selected_outline, theme.border},
                {look.label, theme.text_muted},         {look.selected_label, theme.text},
                {look.selection_mark, theme.accent},    {look.dot_filled, theme.good},
                {look.dot_hollow, theme.text_muted}};
    for (const auto &r : rows) EXPECT_EQ(r.got, packed(r.want));
    EXPECT_EQ(look.tab_height, 34);
    EXPECT_EQ(look.gap, 4);
    EXPECT_EQ(look.rounding, theme.radius);
}

// --- Footer ---

TEST_F(Frame, DisabledPlayExplainsOnHoverAndOpensTheWizard) {
    const ImVec2 play(800 - 8 - 105, 0);
    draw();
    ASSERT_FALSE(launcher_model_can_launch(&c.m));
    ImGuiWindow *body = child("body");
    ASSERT_NE(body, nullptr);
    const float yb = body->Pos.y + body->Size.y + ImGui::GetStyle().ItemSpacing.y + 1.5f + 22.25f;
    for (int i = 0; i < 30; ++i) {
        mouse(play.x, yb + 23);
        draw();
    }
    bool tooltip = false;
    for (ImGuiWindow *w : GImGui->Windows)
        tooltip |= w->Active && std::strncmp(w->Name, "##Tooltip", 9) == 0;
    EXPECT_TRUE(tooltip) << "hover counts while PLAY is disabled";
    c.m.setup_wizard_enabled = 1;
    click(play.x, yb + 23);
    EXPECT_EQ(c.m.setup_wizard_open, 1);
    EXPECT_EQ(c.m.launch_state, LAUNCH_IDLE);
}

TEST_F(Frame, BackspaceMovesTheFocusToPlay) {
    ImGuiIO &io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Backspace] = 42;
    io.KeyMap[ImGuiKey_Space] = 43;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    c.choose_rom();
    bool play_focused = false;
    auto frame_with = [&](bool focus_other) {
        ImGui::NewFrame();
        draw_ui(&c.m, theme, 800);
        ImGui::Begin("other");
        ImGui::Button("elsewhere");
        if (focus_other) qarn_imgui_focus_last_item();
        ImGui::End();
        play_focused = GImGui->NavId == ImHashStr("##play", 0, ImGui::FindWindowByName("##launcher")->ID);
        ImGui::Render();
    };
    frame_with(true);
    frame_with(false);
    EXPECT_FALSE(play_focused);
    io.KeysDown[42] = true;
    frame_with(false);
    io.KeysDown[42] = false;
    frame_with(false);
    EXPECT_TRUE(play_focused);
}

// --- Lobby-list row ---

TEST(LobbyListRow, AutomatchLabelsAndTooltips) {
    const struct {
        NpAutomatch a;
        const char *label, *tip;
    } rows[] = {
        {{false, false, 0, 0, 0}, "\xE2\x9A\xA1 Automatch", "This build has no automatch support yet"},
        {{true, false, 0, 0, 0}, "\xE2\x9A\xA1 Automatch", "This lobby server does not offer automatch"},
        {{true, true, 2, 0, 0}, "\xE2\x9A\xA1 Automatch", "Answer the match offer to continue"},
        {{true, true, 3, 4, 0}, "\xE2\x9A\xA1 Automatch", "Answer the match offer to continue"},
        {{true, true, 1, 0, 65}, "\xE2\x9A\xA1 Queued 1:05", "Nobody else is waiting yet - click to leave"},
        {{true, true, 1, 3, 7}, "\xE2\x9A\xA1 Queued 0:07", "Others are waiting in this queue - click to leave"},
        {{true, true, 0, 3, 0}, "\xE2\x9A\xA1 Automatch", "Queue for a match against anyone else waiting"},
    };
    for (const auto &r : rows) {
        char label[64];
        np_automatch_label(r.a, label, sizeof label);
        EXPECT_STREQ(label, r.label);
        EXPECT_STREQ(np_automatch_tooltip(r.a), r.tip);
    }
}

TEST(LobbyListRow, HostLobbyHandler) {
    ModelCase c;
    np_footer_host_lobby(&c.m);
    EXPECT_STREQ(c.m.netplay_status, "Mount the supported .cue dump before hosting.") << "no netplay: not fit to host";
    EXPECT_FALSE(c.m.player_modal_open);
    c.m.netplay_available = 1;
    np_footer_host_lobby(&c.m);
    EXPECT_TRUE(c.m.player_modal_open) << "no name: the prompt";
    EXPECT_FALSE(c.m.host_modal_open);
    std::strcpy(c.m.settings.player_name, "Ana");
    std::strcpy(c.m.room_password, "old");
    np_footer_host_lobby(&c.m);
    EXPECT_TRUE(c.m.host_modal_open);
    EXPECT_STREQ(c.m.room_name, "Ana's Lobby");
    EXPECT_STREQ(c.m.room_password, "");
    std::strcpy(c.m.room_name, "Friday");
    np_footer_host_lobby(&c.m);
    EXPECT_STREQ(c.m.room_name, "Friday") << "a room name is kept";
}

struct LobbyRowWidth : HeadlessImGui {};

// At 708 the row is wide: the click at its left edge is Host Lobby; below
// 708 the same spot is the Actions button that opens the menu.
TEST_F(LobbyRowWidth, WideFrom708) {
    for (const float width : {708.0f, 707.9f}) {
        ModelCase c;
        c.m.view = LAUNCHER_VIEW_NETPLAY;
        c.m.netplay_available = 1;
        std::strcpy(c.m.settings.player_name, "Ana");
        ImGui::GetIO().DisplaySize = ImVec2(width, 300);
        auto step = [&](bool down) {
            mouse(80, 30, down);
            frame([&] { draw_footer(&c.m, theme, 92); });
        };
        step(false);
        step(true);
        step(false);
        const bool menu = !GImGui->OpenPopupStack.empty();
        EXPECT_EQ(c.m.host_modal_open != 0, width >= 708) << width;
        EXPECT_EQ(menu, width < 708) << width;
    }
}

// --- The idle background check ---

struct Observed {
    int prepares = 0, revisions = 0;
    uint64_t revision = 1;
    bool revision_throws = false, prepare_throws = false;
};
int observed_prepare(void *u, const char *, ...) {
    auto &o = *static_cast<Observed *>(u);
    ++o.prepares;
    if (o.prepare_throws) throw std::runtime_error("prepare broke");
    return 1;
}
uint64_t observed_revision(void *u) {
    auto &o = *static_cast<Observed *>(u);
    ++o.revisions;
    if (o.revision_throws) throw 3;
    return o.revision;
}

TEST(BackgroundCheck, AsksOncePerChangeAndNeverOnNetplayViews) {
    ModelCase c;
    c.choose_rom();
    Observed o;
    QarnLauncherCModProvider p{};
    p.user = &o;
    p.commit = fake_commit;
    p.async_commit = 1;
    p.prepare = observed_prepare;
    p.revision = observed_revision;
    c.m.mod_provider = &p;
    LauncherPlatform platform{};
    LauncherModPreparation prep;
    for (int i = 0; i < 5; ++i) preparation_observe(&c.m, &platform, prep);
    EXPECT_EQ(o.prepares, 1) << "idle frames ask once";
    o.revision = 2;
    preparation_observe(&c.m, &platform, prep);
    preparation_observe(&c.m, &platform, prep);
    EXPECT_EQ(o.prepares, 2) << "a new revision asks again";
    std::strcpy(c.m.rom_path, "/games/other.nes");
    preparation_observe(&c.m, &platform, prep);
    EXPECT_EQ(o.prepares, 3) << "a new ROM asks again";
    std::strcpy(c.m.rom_path, "/games/third.nes");
    for (int view : {3, 7, 8, 9}) {
        c.m.view = view;
        preparation_observe(&c.m, &platform, prep);
    }
    EXPECT_EQ(o.prepares, 3) << "never on the netplay views";
    c.m.view = 0;
    c.m.host_managed = 1;
    preparation_observe(&c.m, &platform, prep);
    EXPECT_EQ(o.prepares, 3) << "never for a running game";
}

TEST(BackgroundCheck, AThrowingProviderIsAskedOncePerRom) {
    for (const bool revision_throws : {true, false}) {
        ModelCase c;
        c.choose_rom();
        Observed o;
        o.revision_throws = revision_throws;
        o.prepare_throws = !revision_throws;
        QarnLauncherCModProvider p{};
        p.user = &o;
        p.commit = fake_commit;
        p.async_commit = 1;
        p.prepare = observed_prepare;
        p.revision = observed_revision;
        c.m.mod_provider = &p;
        LauncherPlatform platform{};
        LauncherModPreparation prep;
        for (int i = 0; i < 4; ++i) preparation_observe(&c.m, &platform, prep);
        EXPECT_EQ(o.revisions, 1) << revision_throws;
        EXPECT_EQ(o.prepares, revision_throws ? 0 : 1);
        EXPECT_EQ(c.m.view, LAUNCHER_VIEW_MODS);
        EXPECT_STREQ(c.m.mods_error,
                     revision_throws ? "The mod preparation callback raised an exception." : "prepare broke");
        c.m.view = 0;
        std::strcpy(c.m.rom_path, "/games/other.nes");
        preparation_observe(&c.m, &platform, prep);
        preparation_observe(&c.m, &platform, prep);
        EXPECT_EQ(o.revisions, 2) << "asked again after the ROM changed";
    }
}

}  // namespace
