// The launcher frame without a window: the disabled-PLAY reasons (first
// match wins), hover while disabled and the wizard click, PLAY's labels,
// launch_play_now's paths with and without a preparation record, the
// header's buttons and where they sit, "< Back", the lobby follow-up and
// status line, the body's height and an unknown view, the Mods page's
// packages that could not be loaded, the assist and credits pages, the
// dashboard's columns, the tab look, Backspace moving the focus to PLAY,
// the lobby list's and the lobby room's footer rows, the "Preparing game"
// window over a real worker, and the idle background check.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/identification.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_peripherals.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_preparation.h"
#include "launcher/screens/launcher_screens.h"
#include "tests/launcher/screens/imgui_headless.h"
#include "tests/launcher/screens/item_rects.h"
#include "tests/launcher/screens/fake_netplay.h"

namespace {

using namespace qui;

// A fresh model: no ROM chosen (whatever a sidecar beside the test program
// remembers), the NES profile.
struct ModelCase {
    LauncherModel m;
    // A copy of the profile the model picked. Tests change its flags, panels and card kind freely,
    // and the model reads the copy through its pointer, so the original stays as it was for later
    // tests.
    LauncherSystemProfile profile{};
    // Clears what the model may have picked up at init, so that a case begins without a ROM. The
    // model ends up pointing at this object's own profile, so a ModelCase must stay where it is;
    // copying one would leave the copy's model pointing at the first one's profile.
    ModelCase() {
        launcher_model_init(&m, nullptr, nullptr, nullptr);
        m.media_chosen = 0;
        m.rom_path[0] = '\0';
        std::strcpy(m.rom_identity, "--");
        profile = *m.system_profile;
        m.system_profile = &profile;
    }
    // Sets the three fields that together count as a chosen ROM here. The identity matters as much
    // as the path: while it is "--" the size counts as not read and PLAY stays disabled.
    void choose_rom() {
        m.media_chosen = 1;
        std::strcpy(m.rom_path, "/games/demo.nes");
        std::strcpy(m.rom_identity, "40 KB");
    }
    // A description with Transfer Paks whose port `port` is switched on
    // without its files (so it blocks), or with one host card slot that the
    // game's inspection refuses with `note`.
    QarnLauncherCGameConfig game{};
    // The slot, the card table and the note are members because the model and the callbacks reach
    // them through pointers after blocking_card has returned.
    QarnLauncherCHostCardSlot card_slot{};
    QarnLauncherCHostCards cards{};
    std::string card_note;
    // Ports count from 0, so port 1 is the one the texts call Player 2. Four players are set so
    // that each of the four ports is in use.
    void blocking_pak(int port) {
        game.tpak_flag = 1;
        game.pak_setting = 4;
        m.game = &game;
        m.player_count = 4;
        m.settings.pak_override[port] = 1;
    }
    // Makes slot 0 a card the game refuses. A null label or an empty note is allowed and brings
    // out the fallback texts, "Card 1" and "This memory card cannot be used."
    void blocking_card(const char *label, const char *note) {
        card_slot.label = label;
        card_note = note;
        cards.slots = &card_slot;
        cards.slot_count = 1;
        // The inspect callback casts this pointer back to read the note, so the ModelCase has to
        // outlive each refresh of the cards.
        cards.user = this;
        cards.select = [](void *, int32_t, const char *, char *, int32_t) { return 0; };
        cards.inspect = [](void *u, int32_t, const char *, QarnLauncherCHostCardInfo *info) {
            // The refusal travels in the info record: ok stays 0 and the message carries the note.
            info->ok = 0;
            std::snprintf(info->message, sizeof info->message, "%s", static_cast<ModelCase *>(u)->card_note.c_str());
            return 0;
        };
        game.host_cards = &cards;
        m.game = &game;
        std::strcpy(m.settings.memcard_path[0], "/cards/a.mcr");
        // The refresh runs the inspection now. Without it the model would not yet know of the
        // refusal when the test asks for PLAY's reason.
        launcher_model_refresh_host_cards(&m);
    }
};

// Walks the reasons PLAY gives while it is disabled. Many rows also set a condition that belongs
// to a later reason, mostly a running setup job, so a row passes only if its own reason is tested
// first. The bool that play_disabled_reason returns is compared with the wrapped column; it is
// true only in the last part, where the text has a second line of details.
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
             // With a BIOS name known the text uses it, even though the bundled BIOS is on offer
             // too. The next two rows drop the name and then the offer, each falling to the next
             // text.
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
             // Puts the identity back to "--" after choosing, so there is a path but no size. The
             // running job would give another text if it were asked first.
             std::strcpy(c.m.rom_identity, "--");
             c.m.setup_job_running = 1;
         },
         "Select a valid ROM first", false},
        {"disc not verified",
         [](ModelCase &c) {
             c.choose_rom();
             c.profile.disc_identity = 1;
             // State 3 stands for a disc that did not pass; the next row uses 1 as the state that
             // lets the check move on to the pak.
             c.m.verify_state = 3;
             c.m.setup_job_running = 1;
         },
         "Select a verified ROM first", false},
        {"Transfer Pak before the host card",
         [](ModelCase &c) {
             c.choose_rom();
             c.profile.disc_identity = 1;
             c.m.verify_state = 1;
             // Port 1 and card slot 0 both block here. The pak's text comes out, which fixes the
             // order of the two checks.
             c.blocking_pak(1);
             c.blocking_card("Slot A", "");
             c.m.setup_job_running = 1;
         },
         "Select a cartridge and battery save for Player 2's Transfer Pak", false},
        {"host card with its name and note",
         [](ModelCase &c) {
             c.choose_rom();
             c.blocking_card("Slot A", "Card is full.");
             c.m.setup_job_running = 1;
         },
         "Slot A: Card is full.", false},
        {"host card without a name or note",
         [](ModelCase &c) {
             c.choose_rom();
             c.blocking_card(nullptr, "");
         },
         "Card 1: This memory card cannot be used.", false},
        {"setup job",
         [](ModelCase &c) {
             c.choose_rom();
             c.m.setup_job_running = 1;
             // Details are set to show that the wait for the job comes before them. Without the
             // job they would be appended to the headline, as the end of this test shows.
             std::strcpy(c.m.rom_details, "ignored");
         },
         "Wait for the current setup job to finish", false},
        {"otherwise", [](ModelCase &c) { c.choose_rom(); }, "Select a valid ROM first", false},
    };
    // Each row gets a new ModelCase, since the rows switch conditions on and do not switch them
    // off again.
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
    // The expected headline is taken from the model itself, so this part fixes how headline and
    // details are joined by a line break, not the headline's wording.
    launcher_model_rom_headline(&c.m, headline, sizeof headline);
    char out[1200];
    EXPECT_TRUE(play_disabled_reason(&c.m, out, sizeof out));
    EXPECT_EQ(std::string(out), std::string(headline) + "\nChecksum mismatch");
}

// --- launch_play_now ---

struct Fake {
    // A commit answer of 0 means refused. For prepare, 1 means ready, 0 means that a job has to do
    // the work, and the 9 used below stands for an error.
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
// The signature is variadic because the provider's slot is; the arguments after the path are not
// read.
int fake_prepare(void *u, const char *, ...) {
    auto &f = *static_cast<Fake *>(u);
    ++f.prepares;
    return f.prepare_answer;
}
uint64_t fake_revision(void *) { return 3; }

// The starter is a plain function pointer without a context, so its count has to be a global. The
// test that installs the starter resets it first.
int g_thread_starts = 0;
void counting_starter(LauncherModCommitJob &job) {
    ++g_thread_starts;
    // The thread does nothing but mark the job done, so a start would be counted without a real
    // commit behind it.
    job.thread = std::thread([&job] { job.done = true; });
}

// One row for each way through launch_play_now. The flags say which slots the provider has and
// whether a preparation record is published; the wanted columns then say whether PLAY was
// announced, whether the Mods view opened with an error, and which callback ran. The commit and
// prepare counts tell the foreground, prepared and queued paths apart where the visible result is
// the same.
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
        // Slots stay null unless the row asks for them, since a null slot is how a provider says
        // it lacks an operation.
        if (r.commit_slot) p.commit = fake_commit;
        if (r.error_slot) p.error = fake_error;
        p.async_commit = r.async;
        if (r.prepare_slots) {
            p.prepare = fake_prepare;
            p.revision = fake_revision;
        }
        if (r.provider) c.m.mod_provider = &p;
        c.m.host_managed = r.host_managed;
        // The old text shows whether the press cleared it. With a record it becomes empty before
        // the launch goes on, while the row without record and provider keeps "old".
        std::strcpy(c.m.mods_error, "old");
        LauncherModPreparation prep;
        // The launch reaches the record through this global, and null means there is none. It is
        // set back right after the call because prep lives only for this row.
        s_launch_commit = r.record ? &prep : nullptr;
        EXPECT_EQ(launch_play_now(&c.m), r.want_result) << r.what;
        s_launch_commit = nullptr;
        EXPECT_EQ(c.m.action, r.want_action) << r.what;
        EXPECT_EQ(c.m.view, r.want_view) << r.what;
        // The error text is compared where the press launched or ended on the Mods view.
        if (r.want_action == 1 || r.want_view == 4) {
            EXPECT_STREQ(c.m.mods_error, r.want_mods_error) << r.what;
        }
        EXPECT_EQ(prep.job.running, r.want_running) << r.what;
        EXPECT_EQ(f.commits, r.want_commits) << r.what;
        EXPECT_EQ(f.prepares, r.want_prepares) << r.what;
        if (r.want_running) {
            // A queued job has to remember that PLAY asked for it, so that the launch follows once
            // it ends. The action is still 0 at this point, although the call returned true.
            EXPECT_TRUE(prep.launch_after) << r.what;
            // launch_play_now only queued the job and no worker exists that could finish it, so
            // the flag is taken back by hand before prep goes away.
            prep.job.running = false;  // never started here
        }
    }
}

// The pak and host-card checks look at the files again at PLAY: a port
// whose files went away, or a card the game now refuses, stops the launch
// before any commit, although the last look had found nothing wrong.
TEST(LaunchPlayNow, TransferPakAndHostCardRefusals) {
    const struct {
        const char *what;
        void (*set)(ModelCase &);
    } rows[] = {
        {"Transfer Pak files gone",
         [](ModelCase &c) {
             c.blocking_pak(0);
             // The flags claim that both files were readable at the last look. No files exist, so
             // the fresh look at PLAY has to find out.
             c.m.tpak_rom_readable[0] = c.m.tpak_save_readable[0] = 1;
         }},
        {"host card refused",
         [](ModelCase &c) {
             c.blocking_card("Slot A", "Card is full.");
             // blocking_card has already run one inspection and stored the refusal. Clearing the
             // flag makes the model forget it, so only a new inspection at PLAY can stop the
             // launch.
             c.m.host_card_inspected[0] = 0;
         }},
    };
    for (const auto &r : rows) {
        ModelCase c;
        c.choose_rom();
        r.set(c);
        // Both stale answers must read as not blocking first. Otherwise the refusal below could
        // come from the old state and would not prove that PLAY looks again.
        ASSERT_EQ(launcher_model_tpak_blocking_port(&c.m), -1) << r.what;
        ASSERT_EQ(launcher_model_host_card_blocking_slot(&c.m), -1) << r.what;
        Fake f;
        QarnLauncherCModProvider p{};
        p.user = &f;
        p.commit = fake_commit;
        c.m.mod_provider = &p;
        LauncherModPreparation prep;
        s_launch_commit = &prep;
        EXPECT_FALSE(launch_play_now(&c.m)) << r.what;
        s_launch_commit = nullptr;
        EXPECT_EQ(c.m.action, LAUNCHER_ACTION_NONE) << r.what;
        EXPECT_EQ(c.m.view, LAUNCHER_VIEW_DASHBOARD) << r.what;
        EXPECT_EQ(f.commits, 0) << r.what;
        // After the press the model itself holds the new answer, so the disabled reason can name
        // the port or the slot from then on.
        EXPECT_TRUE(launcher_model_tpak_blocking_port(&c.m) >= 0 || launcher_model_host_card_blocking_slot(&c.m) >= 0)
            << r.what;
    }
}

// async_commit stays 0 here, so the commit has to run inside the call: one commit, the PLAY action
// set on return, and nothing left pending for a thread. The counting starter is there to catch a
// thread that would be started all the same.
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
    // The starter is global and is restored below. Nothing between the two lines leaves the test
    // early, because EXPECT checks go on after a failure.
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
    // Only the flag is set; no worker runs. That is enough for the press to see a job in progress,
    // and the flag is cleared at the end for the same reason.
    prep.job.running = true;
    std::strcpy(prep.error_text, "kept");
    s_launch_commit = &prep;
    EXPECT_TRUE(launch_play_now(&c.m)) << "the running job answers the press";
    s_launch_commit = nullptr;
    EXPECT_EQ(c.m.action, LAUNCHER_ACTION_NONE);
    EXPECT_EQ(f.commits, 0);
    // A new request would reset the error text, as the table above shows for the "old" text, so a
    // kept text means that the running job's record was not touched.
    EXPECT_STREQ(prep.error_text, "kept");
    prep.job.running = false;
}

TEST(LaunchPlayNow, APatchThatCannotBePreparedOpensTheModsView) {
    ModelCase c;
    c.choose_rom();
    // The patch is both supported and switched on, while the ROM was chosen without being
    // verified. The launch stops on the Mods view, where the patch can be dealt with.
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
        // The width is taken from the display size on each frame, so a test can change the size
        // between two draws.
        draw_ui(&c.m, theme, ImGui::GetIO().DisplaySize.x);
        ImGui::Render();
    }
    // The child window whose name holds "/<id>_" (ImGui names children
    // "parent/id_hash"), or null.
    static ImGuiWindow *child(const char *id) {
        // Looks for the id between "/" and "_", so that "body" does not match a longer name that
        // merely contains it. Only active windows count, because ImGui keeps windows of earlier
        // frames in its list.
        const std::string key = std::string("/") + id + "_";
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && std::string(w->Name).find(key) != std::string::npos) return w;
        return nullptr;
    }
    // Takes three frames: one to hover, one to press and one to release. ImGui finds the hovered
    // window from the frame before, and a button acts on the release, so a shorter sequence could
    // miss the item.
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
    // The arrays hold four entries, and the function returns how many of them it filled. Without a
    // provider, credits or assist tools only "Settings" is left.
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
    // The button begins 110 left of the content edge. A click at 115 is therefore 5 outside it and
    // one at 105 is 5 inside; 17 is half of its height of 34.
    click(right - 115, top + 17);
    EXPECT_EQ(c.m.view, LAUNCHER_VIEW_DASHBOARD) << "left of the button";
    click(right - 105, top + 17);
    EXPECT_EQ(c.m.view, LAUNCHER_VIEW_SETTINGS);
}

// The frame in the launcher's own fonts (the system's font packages), with
// the marked items' rectangles recorded.
struct FrameLayout : Frame {
    // Collects the marked items' rectangles as the screens are drawn; the tests look them up by
    // name, such as "header/title".
    ItemRects rects;
    // An empty provider is enough to bring "Mods" into the header; none of its slots is filled.
    QarnLauncherCModProvider provider{};
    void SetUp() override {
        Frame::SetUp();
        // The measured widths depend on the launcher's fonts, so the test is skipped where they
        // cannot be loaded.
        if (!apply_launcher_fonts(theme)) GTEST_SKIP() << "fonts-lato is needed";
        c.m.game_title = "Vorlen 2";
        c.m.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
        c.game.assist_tools_offered = 1;
        c.m.game = &c.game;
        c.m.assist_tools = 1;  // what the model takes from that offer
        c.m.mod_provider = &provider;
    }
    void draw_at(float w, float h) {
        ImGui::GetIO().DisplaySize = ImVec2(w, h);
        // ImGui lays windows out from sizes it measured in the frame before, so the rectangles are
        // read after three frames, when they have settled.
        for (int i = 0; i < 3; ++i) draw();
    }
};

// The header's buttons never lie over the title block: where the window is
// too narrow for both on one row (520 wide), the buttons move below it;
// wider windows keep them beside it. Every header item stays inside the
// window's content width.
TEST_F(FrameLayout, HeaderButtonsKeepClearOfTheTitleBlock) {
    const struct {
        float w, h;
        bool own_row;
    } sizes[] = {{520, 440, true}, {1100, 880, false}, {1920, 1080, false}};
    for (const auto &size : sizes) {
        for (const int view : {LAUNCHER_VIEW_DASHBOARD, LAUNCHER_VIEW_SETTINGS}) {
            c.m.view = view;
            draw_at(size.w, size.h);
            const std::vector<const SettingsItem *> header = rects.with_prefix("header/");
            const SettingsItem *title = rects.find("header/title");
            ASSERT_NE(title, nullptr);
            // On the dashboard the title, Settings, Assist Tools and Mods make at least four
            // items; in the settings the title and "< Back" make two. A lower count would let the
            // overlap check pass with little to compare.
            ASSERT_GE(header.size(), view == LAUNCHER_VIEW_DASHBOARD ? 4u : 2u) << size.w;
            EXPECT_EQ(overlap(header), "") << size.w << " view " << view;
            const float pad = ImGui::GetStyle().WindowPadding.x;
            EXPECT_EQ(outside(header, pad, 0, size.w - pad, size.h), "") << size.w << " view " << view;
            const SettingsItem *button = header.back();
            const bool own_row = size.own_row && view == LAUNCHER_VIEW_DASHBOARD;  // "< Back" fits beside it
            // A button whose top is at or below the title's bottom is on a row of its own. That is
            // wanted only for the dashboard at 520, where the buttons do not fit beside the title.
            EXPECT_EQ(button->y0 >= title->y1, own_row) << size.w << " view " << view << " "
                                                                << item_rect_text(*button);
        }
    }
}

// The footer's left option stays clear of NETPLAY: at 520 wide the skip
// checkbox keeps its box with the label as a tooltip and Restore Defaults
// narrows with its label cut; wider windows show them whole.
TEST_F(FrameLayout, FooterLeftOptionsKeepClearOfTheRightGroup) {
    c.m.netplay_available = 1;
    std::strcpy(c.m.settings.player_name, "Ana");
    const struct {
        int view;
        const char *mark, *whole;
    } views[] = {{LAUNCHER_VIEW_DASHBOARD, "footer/skip", "Skip launcher on boot"},
                 {LAUNCHER_VIEW_SETTINGS, "footer/Restore Defaults", "Restore Defaults"}};
    for (const auto &v : views) {
        for (const ImVec2 size : {ImVec2(520, 440), ImVec2(1100, 880), ImVec2(1920, 1080)}) {
            c.m.view = v.view;
            c.m.can_restore_defaults = 1;
            draw_at(size.x, size.y);
            const SettingsItem *left = rects.find(v.mark), *netplay = rects.find("footer/NETPLAY");
            ASSERT_NE(left, nullptr) << v.mark << " " << size.x;
            ASSERT_NE(netplay, nullptr) << size.x;
            // At least 12 px must stay free between the two items.
            EXPECT_LE(left->x1 + 12, netplay->x0) << size.x << " " << item_rect_text(*left);
            // The recorded text is compared with the whole label in both directions: at 520 it
            // must differ, and at the wider sizes it must be equal.
            EXPECT_EQ(std::string(left->shown) == v.whole, size.x > 520) << size.x << " [" << left->shown << "]";
        }
    }
}

// A long lobby name is cut with "…" so that "[locked]" stays whole in the
// Lobby column (at 1000 wide, beside the online players, it was cut off),
// and no cell's text runs into the next; a window too narrow for the
// columns (520) scrolls the table sideways rather than squeezing the name
// away.
TEST_F(FrameLayout, LockedMarkOfALongLobbyNameStaysInItsColumn) {
    FakeNetplay fake;
    fake.account_state = 2;  // signed in: the list shows
    fake.online.push_back(fake_online("Bo", "bo", "SE"));
    // The name is longer than the Lobby column at the smaller sizes, and the lobby is locked, so
    // both the cut and the mark come into play.
    fake.lobbies.push_back(fake_lobby("l1", "Friday night speedrun practice with everyone from the forum", 1, 2, 1));
    c.m.netplay = &fake.table;
    c.m.netplay_available = 1;
    std::strcpy(c.m.settings.player_name, "Ana");
    c.m.view = LAUNCHER_VIEW_NETPLAY;
    for (const ImVec2 size : {ImVec2(1000, 700), ImVec2(520, 440), ImVec2(1100, 880), ImVec2(1920, 1080)}) {
        draw_at(size.x, size.y);
        const SettingsItem *name = rects.find("lobby_row/name"), *players = rects.find("lobby_row/players");
        ASSERT_NE(name, nullptr) << size.x;
        ASSERT_NE(players, nullptr) << size.x;
        const std::string shown = name->shown;
        EXPECT_EQ(shown.find("Friday"), 0u) << size.x << " [" << shown << "]";
        // Two spaces and "[locked]" make the 10 characters compared here. The check for "Friday"
        // at the start and this one at the end together show that the cut falls in the middle,
        // inside the name.
        EXPECT_EQ(shown.substr(shown.size() - 10), "  [locked]") << size.x << " [" << shown << "]";
        EXPECT_EQ(overlap({name, players}), "") << size.x;
        EXPECT_LE(name->x1, players->x0 - 14) << size.x << ": inside the Lobby column (its cell padding)";
        ImGuiWindow *table = nullptr;
        // A table that scrolls has a child window of its own, which is found by name. Its
        // horizontal scroll range is above 0 only at 520, the one size below 700 in the list.
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && std::string(w->Name).find("netplay_lobby_table") != std::string::npos) table = w;
        EXPECT_EQ(table != nullptr && table->ScrollMax.x > 0, size.x < 700) << size.x << ": scrolls sideways";
    }
    // Wide enough, the whole name shows.
    draw_at(1920, 1080);
    EXPECT_STREQ(rects.find("lobby_row/name")->shown,
                 "Friday night speedrun practice with everyone from the forum  [locked]");
}

// "Mods" is disabled while the model refuses the Mods view (a setup job
// runs): hovering it says why, a click changes nothing.
TEST_F(Frame, DisabledModsExplainsOnHover) {
    QarnLauncherCModProvider p{};
    c.m.mod_provider = &p;
    // A disc console without a verified disc (a running setup job would put
    // its progress modal over the header).
    c.profile.media_kind = 1;
    // The test rests on this refusal. If the model allowed the Mods view, the click below would
    // open it and there would be no reason to show.
    ASSERT_FALSE(launcher_model_can_open_mods(&c.m));
    const float right = 800 - ImGui::GetStyle().WindowPadding.x;
    const float top = ImGui::GetStyle().WindowPadding.y + 6;
    const ImDrawList *tip = nullptr;
    for (int i = 0; i < 3; ++i) {
        mouse(right - 55, top + 17);
        draw();
        // Reset on each frame, so that the tooltip found is the one of the last frame and not a
        // draw list from an earlier one.
        tip = nullptr;
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && std::strncmp(w->Name, "##Tooltip", 9) == 0) tip = w->DrawList;
    }
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(shows_text(tip, "Please select a valid game disc first."));
    click(right - 55, top + 17);
    EXPECT_EQ(c.m.view, LAUNCHER_VIEW_DASHBOARD);
}

// PLAY's label by launch state and host: "Launching..." once announced (and
// then a press does nothing), "RESUME" beside "QUIT GAME" over a running
// game, else "PLAY".
TEST_F(Frame, PlayLabels) {
    c.choose_rom();
    // Each case names a text that must be drawn and one that must not. The hosted idle state
    // appears twice to check both of its buttons.
    const struct {
        int state;
        bool host;
        const char *label, *absent;
    } cases[] = {{LAUNCH_IDLE, false, "PLAY", "QUIT GAME"},
                 {LAUNCH_ANNOUNCED, false, "Launching...", "PLAY"},
                 {LAUNCH_IDLE, true, "RESUME", "PLAY"},
                 {LAUNCH_IDLE, true, "QUIT GAME", "Launching..."}};
    ImGuiWindow *body = nullptr;
    for (const auto &k : cases) {
        c.m.launch_state = k.state;
        c.m.host_managed = k.host;
        draw();
        const ImDrawList *list = ImGui::FindWindowByName("##launcher")->DrawList;
        EXPECT_TRUE(shows_text(list, k.label)) << k.label << ": " << drawn_glyphs(list);
        EXPECT_FALSE(shows_text(list, k.absent)) << k.label;
        body = child("body");
    }
    ASSERT_NE(body, nullptr);
    // A BIOS that needs preparing keeps PLAY pressable (a press prompts),
    // except once the launch is announced.
    c.m.host_managed = 0;
    c.m.bios_required = 1;
    std::strcpy(c.m.settings.bios_path, "bios.bin");
    c.m.bios_needs_prepare = 1;
    c.m.bios_ready = 0;
    ASSERT_TRUE(launcher_model_bios_blocks_play(&c.m));
    // Works out the top of the footer's row: below the body come the item spacing, then 1.5 and
    // 22.25. The control is 46 high, so the clicks go 23 below that top, and 105 in from the
    // content edge lies inside the PLAY column.
    const float yb = body->Pos.y + body->Size.y + ImGui::GetStyle().ItemSpacing.y + 1.5f + 22.25f;
    // The announced state comes first and must leave the blocked flag at 0. The same press while
    // idle then sets it, which shows that the click did land on PLAY.
    for (const int state : {LAUNCH_ANNOUNCED, LAUNCH_IDLE}) {
        c.m.launch_state = state;
        c.m.bios_play_blocked = 0;
        click(800 - 8 - 105, yb + 23);
        EXPECT_EQ(c.m.bios_play_blocked, state == LAUNCH_IDLE ? 1 : 0) << state;
    }
}

// Two views, 3 and 9, lead back to 8, the netplay mode page; the other numbers up to 12 lead to
// the dashboard, 0. The two clicks then check that the drawn button follows this function.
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

// The name button on the lobby list and the mode page opens the name modal
// on the signed-in account's display name, else on the settings' player
// name, and clears an old error.
TEST_F(Frame, NameButtonOpensThePlayerNameModal) {
    const struct {
        int view, state;
        const char *handle, *edit;
    } rows[] = {{LAUNCHER_VIEW_NETPLAY_MODE, 2, "Ana#7", "Ana#7"},
                {LAUNCHER_VIEW_NETPLAY, 2, "Ana#7", "Ana#7"},
                {LAUNCHER_VIEW_NETPLAY_MODE, 2, "", "bob"},
                {LAUNCHER_VIEW_NETPLAY_MODE, 3, "Ana#7", "bob"}};
    const float right = 800 - ImGui::GetStyle().WindowPadding.x;
    const float top = ImGui::GetStyle().WindowPadding.y + 6;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.edit);
        FakeNetplay fake;
        fake.account_state = r.state;
        fake.handle = r.handle;
        // Replaces the whole model so that a modal opened in the row before is forgotten. The
        // copied profile pointer leads into this temporary object, so the next line points it back
        // at the fixture's own profile.
        ModelCase fresh;
        c.m = fresh.m;
        c.m.system_profile = &c.profile;
        c.m.netplay = &fake.table;
        c.m.netplay_available = 1;
        c.m.netplay_mode = 1;
        c.m.lobby_list_requested = 1;
        std::strcpy(c.m.settings.player_name, "bob");
        // A stale name and error are put in first, so the checks show that opening the modal
        // replaces the one and clears the other.
        std::strcpy(c.m.player_name_edit, "stale");
        std::strcpy(c.m.player_modal_error, "That name can't be used. Please pick another one.");
        c.m.view = r.view;
        click(right - 286 + 85, top + 17);
        EXPECT_TRUE(c.m.player_modal_open);
        // The handle is used only in state 2 and when it is not empty. An empty handle, or state 3
        // with a handle, falls back to the settings' name, "bob".
        EXPECT_STREQ(c.m.player_name_edit, r.edit);
        EXPECT_STREQ(c.m.player_modal_error, "");
        EXPECT_EQ(c.m.view, r.view) << "the view stays";
        // Closes ImGui's popup as well. The new model does not know about it, and an open modal
        // would take the next row's click.
        ImGui::ClosePopupsOverWindow(nullptr, false);
    }
}

TEST_F(Frame, BodyHeightAndAnUnknownView) {
    // The body gets the height less 92 for the footer: 500 - 92 = 408. For 150 only 58 would be
    // left, so the lower limit of 80 applies.
    EXPECT_EQ(body_height(500), 408);
    EXPECT_EQ(body_height(150), 80);
    c.m.view = 12;
    draw();
    ImGuiWindow *body = child("body");
    ASSERT_NE(body, nullptr);
    // The body child is still made for a view number that no page answers to, but nothing is drawn
    // into it.
    EXPECT_EQ(body->DrawList->VtxBuffer.Size, 0) << "view 12 draws nothing";
    ImGui::GetIO().DisplaySize = ImVec2(800, 200);
    draw();
    EXPECT_EQ(child("body")->Size.y, 80);
}

// The assist page: the fallback hint, and the speed slider only for a range
// at scale 1, written to the settings copy from either end of its track.
TEST_F(Frame, AssistPageSpeedSliderAndHint) {
    c.m.view = LAUNCHER_VIEW_ASSIST;
    const char *const hint =
        "This optional host mode enables game-specific convenience features. The game window should disclose when it "
        "is active.";
    // The first case shows the slider. The second has a range of one value and the third a scale
    // other than 1, and either is enough to hide it.
    const struct {
        int ff_min, ff_max, ff_scale;
        bool slider;
    } cases[] = {{2, 8, 1, true}, {2, 2, 1, false}, {2, 8, 4, false}};
    for (const auto &k : cases) {
        c.m.ff_min = k.ff_min;
        c.m.ff_max = k.ff_max;
        c.m.ff_scale = k.ff_scale;
        c.m.settings.ff_speed = 3;
        draw();
        draw();
        ImGuiWindow *page = child("assist_tools_page");
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(shows_text(page->DrawList, hint)) << drawn_glyphs(page->DrawList);
        EXPECT_EQ(shows_text(page->DrawList, "FAST-FORWARD SPEED"), k.slider);
        EXPECT_EQ(shows_text(page->DrawList, "3x"), k.slider);
        if (!k.slider) continue;
        // The lowest frame is the slider's track (the switch's box sits above).
        std::vector<ImVec2> frames =
            vertices_of(page->DrawList, ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_FrameBg]));
        ASSERT_FALSE(frames.empty());
        const float bottom = box_of(frames).max.y;
        // Keeps only the vertices within one frame height of the lowest one, with half a pixel to
        // spare for rounding. What is left is the track alone, without the switch's box, which has
        // the same colour.
        std::erase_if(frames, [&](const ImVec2 &v) { return v.y < bottom - ImGui::GetFrameHeight() - 0.5f; });
        const Box track = box_of(frames);
        ASSERT_FALSE(track.empty());
        EXPECT_NEAR(track.width(), 360, 1);
        const float y = (track.min.y + track.max.y) / 2;
        // Two pixels in from either end select the ends of the range, 8 on the right and 2 on the
        // left. The value starts at 3, so both clicks have to change it.
        click(track.max.x - 2, y);
        EXPECT_EQ(c.m.settings.ff_speed, 8);
        click(track.min.x + 2, y);
        EXPECT_EQ(c.m.settings.ff_speed, 2);
    }
}

// Without a credits text the page says none was supplied; no "Credits"
// button leads there from the dashboard.
TEST_F(Frame, CreditsPageFallback) {
    c.m.view = LAUNCHER_VIEW_CREDITS;
    draw();
    draw();
    ImGuiWindow *page = child("credits_page");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(shows_text(page->DrawList, "Credits have not been supplied for this title."));
    const char *labels[4];
    int views[4];
    bool enabled[4];
    const int n = dashboard_header_buttons(&c.m, labels, views, enabled);
    // With a null credits text the header must not offer the page, although the view itself can
    // still be drawn when it is set directly.
    for (int i = 0; i < n; ++i) EXPECT_NE(views[i], LAUNCHER_VIEW_CREDITS);
}

// What a description fills: "Assist Tools" and "Credits" join the header
// (in that order, after Settings), lead to their pages, and the pages show
// the game's hint and credits; the assist switch writes the settings copy.
TEST_F(Frame, AssistToolsAndCreditsFromTheModel) {
    // An empty credits text counts as none, as the second case shows: it has assist tools but no
    // "Credits" button. The header column also fixes the order of the buttons.
    const struct {
        uint8_t assist;
        const char *credits, *hint;
        std::vector<std::string> header;
    } cases[] = {
        {0, nullptr, nullptr, {"Settings"}},
        {1, "", nullptr, {"Settings", "Assist Tools"}},
        {0, "Made by the Vorlen team.", nullptr, {"Settings", "Credits"}},
        {1, "Made by the Vorlen team.", "Infinite lives and a level select.", {"Settings", "Assist Tools", "Credits"}},
    };
    const float right = 800 - ImGui::GetStyle().WindowPadding.x;
    const float top = ImGui::GetStyle().WindowPadding.y + 6;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.header.size());
        c.m.assist_tools = k.assist;
        c.m.credits_text = k.credits;
        c.m.assist_hint = k.hint;
        const char *labels[4];
        int views[4];
        bool enabled[4];
        const int n = dashboard_header_buttons(&c.m, labels, views, enabled);
        ASSERT_EQ(n, static_cast<int>(k.header.size()));
        for (int i = 0; i < n; ++i) EXPECT_EQ(labels[i], k.header[i]);
        // Each button leads to its view; the rightmost ends at the content edge.
        for (int i = 1; i < n; ++i) {
            c.m.view = LAUNCHER_VIEW_DASHBOARD;
            // The buttons are 110 wide with gaps of 6, so they repeat every 116 from the right
            // edge. For the last one, n - i is 1 and x is right - 116 + 6 + 55 = right - 55, its
            // middle. Settings at index 0 is left out because another test clicks it.
            const float x = right - static_cast<float>(n - i) * 116 + 6 + 55;
            click(x, top + 17);
            EXPECT_EQ(c.m.view, views[i]) << labels[i];
            EXPECT_EQ(views[i], k.header[i] == "Credits" ? LAUNCHER_VIEW_CREDITS : LAUNCHER_VIEW_ASSIST);
        }
        if (k.credits && *k.credits) {
            c.m.view = LAUNCHER_VIEW_CREDITS;
            draw();
            draw();
            ImGuiWindow *page = child("credits_page");
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(shows_text(page->DrawList, k.credits)) << drawn_glyphs(page->DrawList);
            EXPECT_FALSE(shows_text(page->DrawList, "Credits have not been supplied"));
        }
        if (k.hint) {
            c.m.view = LAUNCHER_VIEW_ASSIST;
            c.m.settings.assist_enabled = 0;
            draw();
            draw();
            ImGuiWindow *page = child("assist_tools_page");
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(shows_text(page->DrawList, k.hint)) << drawn_glyphs(page->DrawList);
            EXPECT_TRUE(shows_text(page->DrawList, "Enable Assist Tools / Cheats"));
            const Box box = box_of(
                vertices_of(page->DrawList, ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_FrameBg])));
            ASSERT_FALSE(box.empty());
            // The checkbox is a square of one frame height at the top left of the coloured area,
            // so half of that height on both axes hits its middle.
            const float h = ImGui::GetFrameHeight();
            click(box.min.x + h / 2, box.min.y + h / 2);
            EXPECT_EQ(c.m.settings.assist_enabled, 1);
            // The second click shows that the switch writes both ways into the settings copy.
            click(box.min.x + h / 2, box.min.y + h / 2);
            EXPECT_EQ(c.m.settings.assist_enabled, 0);
        }
    }
}

// Stands in for the server's answer. It is a global so that the test can change it between two
// frames while the callback keeps its plain signature.
int g_in_lobby = 1;
int32_t in_lobby(void *) { return g_in_lobby; }

// Online the table's in-lobby answer decides; a table without that query
// (LAN / Direct IP) has the joined-room flag, which leaving clears along
// with the room's popups.
TEST_F(Frame, LeavingTheLobbyShowsTheLobbyListNextFrame) {
    for (const bool lan : {false, true}) {
        QarnLauncherCNetplayCallbacks np{};
        // The LAN pass leaves the query null, which makes the joined-room flag decide instead.
        if (!lan) np.in_lobby = in_lobby;
        c.m.netplay = &np;
        c.m.netplay_available = 1;
        c.m.netplay_mode = 1;  // the list needs no sign-in
        c.m.view = LAUNCHER_VIEW_DASHBOARD;
        g_lobby = LobbyRoomState{};
        g_in_lobby = 1;
        // Only the LAN pass sets the flag. Online it stays false, so there the lobby view can only
        // come from the table's answer.
        g_lobby.in_lan_room = lan;
        draw();
        EXPECT_EQ(c.m.view, LAUNCHER_VIEW_LOBBY) << lan;
        // An open popup is planted before the room ends. If it outlived the room, it would show
        // again in the next one.
        g_lobby.settings_open = true;
        g_in_lobby = 0;
        if (lan) g_lobby.in_lan_room = false;  // the room screens saw the room end
        draw();
        EXPECT_EQ(c.m.view, LAUNCHER_VIEW_NETPLAY) << lan;
        EXPECT_FALSE(g_lobby.settings_open) << lan;
    }
}

// Packages a provider could not load, as its two slots hand them out; a
// row whose title is null is an index the get slot refuses.
struct Failures {
    std::vector<std::pair<const char *, const char *>> rows;  // title, detail
};
// The count includes the rows that the get slot refuses, so the header's number can be larger than
// the list of titles below it.
int failure_count(void *u) { return static_cast<int>(static_cast<Failures *>(u)->rows.size()); }
int failure_get(void *u, int i, QarnLauncherCModLoadFailure *f) {
    const auto &row = static_cast<Failures *>(u)->rows[static_cast<size_t>(i)];
    // Returning 0 leaves the record unwritten, and the view has to skip that index and go on with
    // the next.
    if (!row.first) return 0;
    std::snprintf(f->title, sizeof f->title, "%s", row.first);
    std::snprintf(f->detail, sizeof f->detail, "%s", row.second);
    return 1;
}

TEST_F(Frame, ModsViewListsThePackagesThatCouldNotBeLoaded) {
    Failures fs;
    QarnLauncherCModProvider p{};
    p.user = &fs;
    c.m.mod_provider = &p;
    c.m.view = LAUNCHER_VIEW_MODS;
    const char *const explain = "These are not installed. Fix the manifest and restart, or run: gantry validate <path>";
    const struct {
        std::vector<std::pair<const char *, const char *>> rows;
        const char *header;  // null: no header
        std::vector<const char *> shown, hidden;
    } cases[] = {
        {{}, nullptr, {}, {"could not be loaded"}},
        {{{"retro-pack: manifest.toml line 3", "expected '=' after the key"}},
         "1 mod package could not be loaded",
         {"retro-pack: manifest.toml line 3", "expected '=' after the key"},
         {}},
        {{{"a-pack: no id", ""}, {nullptr, nullptr}, {"c-pack: bad version", "version \"x\" is not a number"}},
         "3 mod packages could not be loaded",
         {"a-pack: no id", "c-pack: bad version", "version \"x\" is not a number"},
         {}},
    };
    for (const auto &k : cases) {
        fs.rows = k.rows;
        // Each case runs without the slots and then with them. Without them neither the header nor
        // the titles may show, even though the failures are there.
        for (const bool slots : {false, true}) {
            p.load_failure_count = slots ? failure_count : nullptr;
            p.load_failure_get = slots ? failure_get : nullptr;
            draw();
            draw();
            const ImDrawList *list = child("body")->DrawList;
            const bool header = slots && k.header;
            if (k.header) {
                EXPECT_EQ(shows_text(list, k.header), header) << k.header;
            }
            EXPECT_EQ(shows_text(list, explain), header) << "open at first";
            for (const char *t : k.shown) EXPECT_EQ(shows_text(list, t), header) << t;
            for (const char *t : k.hidden) EXPECT_FALSE(shows_text(list, t)) << t;
            // The colour is looked for in the vertices, so its absence without a header also shows
            // that nothing else on the page is drawn in it.
            EXPECT_EQ(!vertices_of(list, packed(theme.warn)).empty(), header) << "titles in the warn colour";
        }
    }
}

struct Features {
    std::vector<std::pair<const char *, bool>> rows;  // name, enabled
};
int feature_count(void *u) { return static_cast<int>(static_cast<Features *>(u)->rows.size()); }
int feature_get(void *u, int i, QarnLauncherCModFeature *f) {
    const auto &row = static_cast<Features *>(u)->rows[static_cast<size_t>(i)];
    // The names in these tests are short, so they are copied without a length check; a longer test
    // name must still fit the record's field.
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
    // A provider that cannot count its features is treated like one with nothing switched on.
    // Without a provider at all the status is just "LOBBY".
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

// The Mods view's page is the model's: it starts on Features, the radio
// writes it, and a provider without the feature operations holds it on
// Installed packages.
TEST_F(Frame, ModsPageLivesInTheModel) {
    Features fs;
    fs.rows = {{"Turbo shots", true}};
    QarnLauncherCModProvider p{};
    p.user = &fs;
    c.m.mod_provider = &p;
    c.m.view = LAUNCHER_VIEW_MODS;
    EXPECT_EQ(c.m.mods_tab, 0) << "a fresh model starts on Features";
    draw();
    // Drawing wrote the model here: the page moved from 0 to 1 because the provider has none of
    // the feature slots yet.
    EXPECT_EQ(c.m.mods_tab, 1) << "no feature operations: the packages page";
    p.feature_count = feature_count;
    p.feature_get = feature_get;
    // The feature operations are the count, get and enable slots together. Once all three are
    // filled, the Features page is kept when it is chosen.
    p.feature_enable = [](void *, const char *, const char *, int) { return 1; };
    for (const uint8_t tab : {uint8_t{0}, uint8_t{1}}) {
        c.m.mods_tab = tab;
        draw();
        draw();
        EXPECT_EQ(c.m.mods_tab, tab) << "kept while the view is drawn";
        // The rows may be drawn into a child window of the page, so each active window is searched
        // for the feature's name.
        bool features = false;
        for (const ImGuiWindow *w : GImGui->Windows)
            features = features || (w->Active && shows_text(w->DrawList, "Turbo shots"));
        EXPECT_EQ(features, tab == 0) << int(tab);
    }
}

// --- Dashboard ---
// --- Dashboard ---

struct Dashboard : Frame {
    // The profile keeps a pointer to this array, so it is a member and lives as long as the
    // fixture.
    const char *list[5] = {};
    void panels(std::vector<const char *> names) {
        // Entries past the given names are set to null, which ends the list and also removes names
        // left over from an earlier call. With up to four names the last entry is null.
        for (size_t i = 0; i < 5; ++i) list[i] = i < names.size() ? names[i] : nullptr;
        c.profile.dashboard_panels = list;
    }
};

TEST_F(Dashboard, ColumnsByWidthAndTheSavePanel) {
    panels({"game", "controller"});
    // One pixel decides: at 819 there is one column and no dash_l, and at 820 the left column
    // appears with a width of 400.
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
    // The save panel needs both its name in the list and a card kind in the profile; the third
    // player then makes the controller panel tall enough to need its own scrolling child.
    c.profile.card_kind = 2;
    panels({"game", "controller", "save"});
    c.m.player_count = 3;
    // The layout goes by the visible players, which the model works out itself, so this is checked
    // before the drawing depends on it.
    ASSERT_EQ(launcher_model_visible_player_count(&c.m), 3);
    draw();
    ImGuiWindow *r = child("dash_r"), *ctrl = child("dash_ctrl");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(ctrl, nullptr);
    EXPECT_GE(r->Pos.y + r->Size.y - (ctrl->Pos.y + ctrl->Size.y), 300);
}

// On a tabbed dashboard a controller panel the model hides is skipped with
// its gap: the save panel sits where it sits without the controller panel.
TEST_F(Dashboard, TabbedSkipsHiddenControllersWithTheirGap) {
    c.profile.flags |= LAUNCHER_PROFILE_CARDS_AS_TABS;
    c.profile.card_kind = 2;
    c.m.controllers_hidden = 1;
    ImGui::GetIO().DisplaySize = ImVec2(1100, 880);
    // Where the save panel's card strip starts below the column's top.
    const auto save_offset = [&](std::vector<const char *> names) {
        panels(names);
        for (int i = 0; i < 3; ++i) draw();
        ImGuiWindow *r = child("dash_r"), *cards = child("mc_tab");
        // Gives -1 when either window is absent. The assertion on the first result stops the test
        // then, so two failures cannot pass as equal offsets.
        return r && cards ? cards->Pos.y - r->Pos.y : -1.0f;
    };
    ASSERT_TRUE(launcher_model_dashboard_tabbed(&c.m));
    const float without = save_offset({"game", "save"});
    ASSERT_GE(without, 0);
    // A gap left behind by the hidden panel would push the strip down and make the second offset
    // larger.
    EXPECT_EQ(save_offset({"game", "controller", "save"}), without);
}

TEST_F(Dashboard, UnknownNamesDrawNothing) {
    panels({"nothing", "else"});
    ImGui::GetIO().DisplaySize = ImVec2(1000, 600);
    draw();
    EXPECT_EQ(child("dash_l"), nullptr);
    EXPECT_EQ(child("dash_r"), nullptr);
    // Unknown names are passed over without an empty column or a frame in their place, which is
    // why the body has no vertices at all.
    EXPECT_EQ(child("body")->DrawList->VtxBuffer.Size, 0);
}

TEST_F(Frame, TabLook) {
    ImGui::NewFrame();
    // The look is asked for inside a frame and then compared with the theme as packed colours, so
    // a tab that is drawn from another theme entry fails here.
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
    // Many frames pass with the pointer at rest, so that a tooltip with a delay has the time to
    // appear.
    for (int i = 0; i < 30; ++i) {
        mouse(play.x, yb + 23);
        draw();
    }
    bool tooltip = false;
    for (ImGuiWindow *w : GImGui->Windows)
        tooltip |= w->Active && std::strncmp(w->Name, "##Tooltip", 9) == 0;
    EXPECT_TRUE(tooltip) << "hover counts while PLAY is disabled";
    c.m.setup_wizard_enabled = 1;
    // The same disabled button takes the click now that the wizard is enabled. It opens the wizard
    // and must not start a launch.
    click(play.x, yb + 23);
    EXPECT_EQ(c.m.setup_wizard_open, 1);
    EXPECT_EQ(c.m.launch_state, LAUNCH_IDLE);
}

TEST_F(Frame, BackspaceMovesTheFocusToPlay) {
    ImGuiIO &io = ImGui::GetIO();
    // This ImGui interface maps its named keys to indices in KeysDown. 42 and 43 are arbitrary
    // free indices, and the test presses Backspace by setting entry 42.
    io.KeyMap[ImGuiKey_Backspace] = 42;
    io.KeyMap[ImGuiKey_Space] = 43;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    c.choose_rom();
    bool play_focused = false;
    // Draws the launcher together with a second window whose button can take the focus, so that
    // Backspace has a focus to move away from.
    auto frame_with = [&](bool focus_other) {
        ImGui::NewFrame();
        draw_ui(&c.m, theme, 800);
        ImGui::Begin("other");
        ImGui::Button("elsewhere");
        if (focus_other) qarn_imgui_focus_last_item();
        ImGui::End();
        // ImGui builds an item's id from its label and the id of its window, so the same hash
        // tells whether PLAY has the focus. It is read before Render, while the frame's state is
        // current.
        play_focused = GImGui->NavId == ImHashStr("##play", 0, ImGui::FindWindowByName("##launcher")->ID);
        ImGui::Render();
    };
    // The focus request is made in one frame and settles in the next, so the check for "not on
    // PLAY" comes after two frames.
    frame_with(true);
    frame_with(false);
    EXPECT_FALSE(play_focused);
    // The key is held for one frame only. The focus moves after the press, so it is checked in the
    // frame that follows.
    io.KeysDown[42] = true;
    frame_with(false);
    io.KeysDown[42] = false;
    frame_with(false);
    EXPECT_TRUE(play_focused);
}

// --- Lobby-list row ---

TEST(LobbyListRow, AutomatchLabelsAndTooltips) {
    // Read from the rows, the first two values say whether the build and the server have
    // automatch, then come the state, the number waiting and the seconds queued. State 1 is
    // queued, while 2 and 3 both ask for an answer to an offer. 65 seconds show as 1:05 and 7 as
    // 0:07, with the seconds padded to two digits.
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

// The checks of the handler follow one after another on the same model, each step mending what
// stopped the one before: first netplay, then the player's name. Only then does the host window
// open.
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
    // The room name starts empty, so it is made from the player's name. The old password is
    // cleared at the same time, so that a new room does not take it over unseen.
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
    // Two widths on either side of the limit, a tenth of a pixel apart, show that 708 itself still
    // belongs to the wide row.
    for (const float width : {708.0f, 707.9f}) {
        ModelCase c;
        c.m.view = LAUNCHER_VIEW_NETPLAY;
        c.m.netplay_available = 1;
        std::strcpy(c.m.settings.player_name, "Ana");
        ImGui::GetIO().DisplaySize = ImVec2(width, 300);
        auto step = [&](bool down) {
            // The same point is clicked in both layouts. That it opens the host window in one and
            // a menu in the other proves which control lies there.
            mouse(80, 30, down);
            frame([&] { draw_footer(&c.m, theme, 92); });
        };
        step(false);
        step(true);
        step(false);
        // The narrow row's menu is an ImGui popup, so it shows up on the popup stack, while the
        // host window is only a flag in the model at this point.
        const bool menu = !GImGui->OpenPopupStack.empty();
        EXPECT_EQ(shows_text(window_list, "Actions"), width < 708) << width;
        EXPECT_EQ(shows_text(window_list, "Network Settings"), width >= 708) << width;
        EXPECT_EQ(c.m.host_modal_open != 0, width >= 708) << width;
        EXPECT_EQ(menu, width < 708) << width;
    }
}

// Queued with nobody else waiting, through the table's automatch slots:
// the label counts the time, "0 waiting" sits centred 2 below the control
// (the row's last 190 px) in the muted colour, and the tooltip says so.
// Not queued, no count is drawn.
TEST_F(LobbyRowWidth, QueuedWithAnEmptyPoolSaysZeroWaiting) {
    // The state is reached through user_data, so it can change from queued to idle between the
    // passes without building the table again.
    struct Queue {
        int state = 1;
    } q;
    QarnLauncherCNetplayCallbacks np{};
    np.user_data = &q;
    np.automatch_available = [](void *) -> int32_t { return 1; };
    np.automatch_state = [](void *u) -> int32_t { return static_cast<Queue *>(u)->state; };
    np.automatch_queued_secs = [](void *) -> int32_t { return 65; };
    np.automatch_pool = [](void *) -> int32_t { return 0; };
    ModelCase c;
    c.m.view = LAUNCHER_VIEW_NETPLAY;
    c.m.netplay_available = 1;
    c.m.netplay = &np;
    // The footer is drawn alone at the top of the window, so its row begins at 1.5 + 22.25 = 23.75
    // with no body height to add.
    const float yb = 1.5f + 22.25f;
    for (const int state : {1, 0}) {
        q.state = state;
        const ImDrawList *tip = nullptr;
        for (int i = 0; i < 30; ++i) {
            // The control takes the last 190 px of the 800, so 95 from the right is its middle.
            mouse(800 - 95, yb + 23);
            frame([&] { draw_footer(&c.m, theme, 92); });
            for (ImGuiWindow *w : GImGui->Windows)
                if (w->Active && std::strncmp(w->Name, "##Tooltip", 9) == 0) tip = w->DrawList;
        }
        // All vertices in the muted colour are boxed together. While queued the box has to be
        // centred under the control, so any other muted text in the footer would shift it and fail
        // the check.
        const Box muted = box_of(vertices_of(window_list, packed(theme.text_muted)));
        if (state == 0) {
            // Muted text may still be drawn within the row itself, but nothing in that colour may
            // reach below the control's 46 px.
            EXPECT_TRUE(muted.empty() || muted.max.y <= yb + 46) << "no count below the control";
            EXPECT_FALSE(shows_text(window_list, "waiting"));
            continue;
        }
        EXPECT_TRUE(shows_text(window_list, "Queued 1:05")) << drawn_glyphs(window_list);
        EXPECT_TRUE(shows_text(window_list, "0 waiting")) << drawn_glyphs(window_list);
        ASSERT_FALSE(muted.empty());
        EXPECT_NEAR((muted.min.x + muted.max.x) / 2, 800 - 95, 4) << "centred under the control";
        EXPECT_GE(muted.min.y, yb + 46 + 2);
        // The count's top must lie within one line of text below the 2 px gap, since a glyph
        // starts somewhat lower than its line.
        EXPECT_LE(muted.min.y, yb + 46 + 2 + ImGui::GetTextLineHeight());
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(shows_text(tip, "Nobody else is waiting yet - click to leave")) << drawn_glyphs(tip);
    }
}

// The count under the queued automatch control takes no room of its own:
// the launcher window keeps its size and grows no scrollbar (which would
// move the header's buttons in from the edge).
TEST_F(Frame, QueuedCountLeavesTheWindowWithoutAScrollbar) {
    QarnLauncherCNetplayCallbacks np{};
    np.automatch_available = [](void *) -> int32_t { return 1; };
    np.automatch_state = [](void *) -> int32_t { return 1; };
    np.account_state = [](void *) -> int32_t { return 2; };  // signed in: the list stays
    c.m.netplay = &np;
    c.m.netplay_available = 1;
    c.m.view = LAUNCHER_VIEW_NETPLAY;
    // The text height decides whether the count would reach past the window's end, so the built-in
    // font of 13 is scaled up to 18.
    ImGui::GetIO().FontGlobalScale = 18.0f / 13.0f;  // the launcher's text size over the built-in font
    // A scrollbar depends on the content size measured one frame earlier, so a single frame would
    // not yet show one.
    for (int i = 0; i < 3; ++i) draw();
    ImGuiWindow *w = ImGui::FindWindowByName("##launcher");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->ScrollbarY);
    // The scroll range is checked as well as the bar: a range above 0 would mean that the content
    // still counts as taller than the window.
    EXPECT_EQ(w->ScrollMax.y, 0);
    EXPECT_TRUE(shows_text(w->DrawList, "0 waiting"));
}

// --- The lobby row (view 7) ---

TEST(LobbyRoomRow, HostStartReasonsInTheirOrder) {
    // Each row mends the reason the row before it gave.
    const struct {
        // The first row has all five obstacles at once, so its answer shows that waiting for a
        // player comes before the other four. Down the rows the player count rises from 1, the
        // missing game copy goes, then the mod files, then the two checks on the other players,
        // until null says that PLAY is free.
        LobbyFooterFacts f;
        const char *want;
    } rows[] = {
        {{true, 1, true, 2, 1, 1}, "Waiting for another player to join"},
        {{true, 2, true, 2, 1, 1}, "Select your copy of the game first"},
        {{true, 2, false, 2, 1, 1}, "Select the files this lobby's mods need first"},
        {{true, 3, false, 0, 1, 1}, "Waiting for every player to be ready (their copy of the game, or this lobby's mods)"},
        {{true, 3, false, 0, 0, 1}, "Waiting for every player to select the files this lobby's mods need"},
        {{true, 2, false, 0, 0, 0}, nullptr},
    };
    for (const auto &r : rows) {
        const char *got = lobby_play_block_reason(r.f);
        if (!r.want) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr) << r.want;
            EXPECT_STREQ(got, r.want);
        }
    }
}

struct LobbyRoomFooter : HeadlessImGui {
    ModelCase c;
    FakeNetplay room;
    QarnLauncherCNetplayCallbacks np{};
    QarnLauncherCModProvider provider{};
    const ImDrawList *tooltip = nullptr;
    void SetUp() override {
        HeadlessImGui::SetUp();
        room.in_lobby = 1;  // in a room; no seat count or spectator base from the table
        room.room_slots = 0;
        room.spectator_base = 0;
        // The table is a copy taken after the room's fields are set. Its callbacks still reach the
        // room object, so later changes to the members or the host flag are seen.
        np = room.room_table();
        c.m.netplay = &np;
        c.m.netplay_available = 1;
        c.m.view = LAUNCHER_VIEW_LOBBY;
        c.m.mod_provider = &provider;
        // The room and list screens keep their state in globals, so both are reset here; an open
        // popup left by another test would change what the footer does.
        g_lobby = LobbyRoomState{};
        g_np = NpScreenState{};
    }
    // Frames of the footer alone at the window's top: its row from y 23.75,
    // the PLAY column from x 590 of 800.
    void draw(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            frame([&] { draw_footer(&c.m, theme, 92); });
            // Cleared on each frame, so after several frames it tells whether a tooltip shows in
            // the last one.
            tooltip = nullptr;
            for (ImGuiWindow *w : GImGui->Windows)
                if (w->Active && std::strncmp(w->Name, "##Tooltip", 9) == 0) tooltip = w->DrawList;
        }
    }
    void click(float x, float y) {
        // Moves there, presses and releases, with a frame after each step, because the button acts
        // on the release over an item that was hovered before.
        for (const bool down : {false, true, false}) {
            mouse(x, y, down);
            draw();
        }
    }
};

TEST_F(LobbyRoomFooter, HostAloneWaitsAndGuestsSeeTheirOwnTexts) {
    const struct {
        const char *what;
        bool host, rom, guest_joined;
        std::vector<const char *> shown, hidden;
        const char *tip;  // the PLAY column's tooltip, null for none
    } cases[] = {
        {"host alone", true, true, false, {"Leave Lobby", "Settings", "Mods", "PLAY"}, {"Room Info"},
         "Waiting for another player to join"},
        {"host with a ready guest", true, true, true, {"PLAY"}, {}, nullptr},
        {"host without a game copy", true, false, true, {"PLAY"}, {}, "Select your copy of the game first"},
        {"guest without a game copy", false, false, true, {"Leave Lobby", "Room Info", "View Mods", "Select ROM"},
         {"PLAY", "Waiting for the host"}, "The match cannot start until you select your copy of the game."},
        {"guest ready", false, true, true, {"Waiting for the host to start"}, {"PLAY", "Select ROM"}, nullptr},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        c.m.media_chosen = 0;
        // Takes back what choose_rom set in the row before, so that a row without a game copy
        // really starts without one.
        std::strcpy(c.m.rom_identity, "--");
        if (k.rom) c.choose_rom();
        room.is_host = k.host;
        room.members.clear();
        room.member("Ana", true, true, k.host);
        if (k.guest_joined) room.member("Bo", false, true, !k.host);
        // The pointer rests on the PLAY column for 30 frames, long enough for the tooltip. Where
        // no tip is wanted, the same wait shows that none appears.
        mouse(700, 46);
        draw(30);
        for (const char *t : k.shown) EXPECT_TRUE(shows_text(window_list, t)) << t << ": " << drawn_glyphs(window_list);
        for (const char *t : k.hidden) EXPECT_FALSE(shows_text(window_list, t)) << t;
        if (k.tip) {
            ASSERT_NE(tooltip, nullptr);
            EXPECT_TRUE(shows_text(tooltip, k.tip)) << drawn_glyphs(tooltip);
        } else {
            EXPECT_EQ(tooltip, nullptr);
        }
    }
}

TEST_F(LobbyRoomFooter, LeaveForgetsTheRoomAndSettingsOpensItsPopup) {
    room.member("Ana", true, true, true);
    c.m.room_max_players = 4;
    // Marked as synced beforehand, so the check shows that opening the popup clears the mark and
    // the settings are taken from the room again.
    g_lobby_settings_synced = true;
    click(200, 46);
    EXPECT_TRUE(g_lobby.settings_open);
    EXPECT_FALSE(g_lobby_settings_synced);
    click(350, 46);
    EXPECT_TRUE(g_lobby.mods_open);
    // Sets the remaining flags by hand, beside the two popups opened by the clicks, so that
    // leaving has each of them to clear.
    g_lobby.in_lan_room = g_lobby.rom_dismissed = true;
    g_np.refresh_pending = true;
    click(75, 46);
    EXPECT_EQ(room.calls("leave"), 1);
    EXPECT_EQ(c.m.view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_EQ(c.m.room_max_players, 0);
    // One check covers all four flags: any one of them still set would carry over into the next
    // room.
    EXPECT_FALSE(g_lobby.in_lan_room || g_lobby.rom_dismissed || g_lobby.settings_open || g_lobby.mods_open);
    EXPECT_FALSE(g_np.refresh_pending);
}

// --- The "Preparing game" window over a real worker ---

// A progress commit that reports g_prep_fraction (none while it is below 0)
// until it is told to stop.
std::atomic<float> g_prep_fraction{-1};
std::atomic<bool> g_prep_release{false};
// Runs on the worker thread and ends only when the report function answers 0, which is how a
// cancel reaches it. A test that starts it has to set the job's cancel flag before it joins, or
// the join would wait forever.
int reporting_commit(void *, const char *, QarnLauncherCModProgressFn report, void *context) {
    while (report(context, g_prep_fraction.load(), "Copying sprites") != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}
// The negative fraction the job reports when it has none: the queue's own.
int silent_commit(void *, const char *, QarnLauncherCModProgressFn report, void *context) {
    while (report(context, -1, "") != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

struct PreparingWindow : HeadlessImGui {
    ModelCase c;
    LauncherModPreparation prep;
    LauncherPlatform platform{};
    ImGuiWindow *window = nullptr;
    void SetUp() override {
        HeadlessImGui::SetUp();
        // The window finds its job through this global. It is cleared again in TearDown, because
        // the record is a member and goes away with the fixture.
        s_launch_commit = &prep;
    }
    void TearDown() override {
        s_launch_commit = nullptr;
        HeadlessImGui::TearDown();
    }
    void start(ModCommitProgressFn commit) {
        // The plain commit is given a null user, which fake_commit would dereference, so these
        // tests count on the job running the progress commit passed last.
        ASSERT_TRUE(prep.job.queue(fake_commit, nullptr, nullptr, "/games/demo.nes", commit));
        ASSERT_TRUE(prep.job.start());
    }
    void draw() {
        ImGui::NewFrame();
        draw_preparation(&c.m);
        ImGui::Render();
        // ImGui looks a window up by its full name, including the part after "##" that is not
        // drawn. The result is null until the window has been drawn once.
        window = ImGui::FindWindowByName("Preparing game##launch_commit");
    }
    // The bar's frame and its fill in the window's list.
    Box bar() const { return box_of(vertices_of(window->DrawList, colour(ImGuiCol_FrameBg))); }
    // The bar's filled part has a colour of its own, so its box gives the width of the segment or
    // the progress without knowing the layout.
    Box fill() const { return box_of(vertices_of(window->DrawList, colour(ImGuiCol_PlotHistogram))); }
    static ImU32 colour(ImGuiCol which) { return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[which]); }
    // Frames until the worker's latest report is drawn.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            // The worker reports about once a millisecond, so 10 ms leave time for a new report
            // before the next frame reads it.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            draw();
        }
    }
};

TEST_F(PreparingWindow, WithoutAFractionTheBarMovesAndAtHalfItIsHalfFull) {
    // Both kinds of commit begin without a fraction, one by always reporting -1 and the other
    // because the shared value is still below 0.
    for (const ModCommitProgressFn commit : {silent_commit, reporting_commit}) {
        g_prep_fraction = -1;
        start(commit);
        settle();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(shows_text(window->DrawList, "Preparing game"));
        EXPECT_FALSE(shows_text(window->DrawList, "Preparing game##launch_commit"));
        EXPECT_TRUE(shows_text(window->DrawList, "Preparing your game..."));
        EXPECT_TRUE(shows_text(window->DrawList, "Checking and preparing your selected content. Please wait."));
        const Box frame = bar();
        ASSERT_FALSE(frame.empty());
        std::vector<float> lefts;
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 8; ++k) draw();  // 8 frames: 0.13 s of ImGui time
            const Box f = fill();
            ASSERT_FALSE(f.empty()) << "a segment shows while the job works";
            // A moving segment takes about a fifth of the bar, so its width must stay under 0.21
            // of the whole. This also tells it apart from a filled bar.
            EXPECT_LT(f.width(), frame.width() * 0.21f);
            lefts.push_back(f.min.x);
        }
        EXPECT_NE(lefts[0], lefts[1]) << "the segment moves";
        EXPECT_NE(lefts[1], lefts[2]) << "the segment moves";
        g_prep_fraction = 0.5f;
        settle();
        // The silent commit ignores the shared fraction, so the half-full bar is checked for the
        // reporting one only. There the fill begins at the bar's left edge, unlike the moving
        // segment.
        if (commit == reporting_commit) {
            EXPECT_NEAR(fill().width(), frame.width() / 2, 1.0f);
            EXPECT_EQ(fill().min.x, frame.min.x);
            EXPECT_TRUE(shows_text(window->DrawList, "Copying sprites"));
        }
        // The order matters: the commit loops until it is told to stop, so the flag comes before
        // the join. The running flag is then cleared by hand, because no poll ran to do it, and
        // the next pass can queue its job.
        prep.job.cancel = true;
        prep.job.join();
        prep.job.running = false;
    }
}

// Cancel shows "Canceling preparation..." in the frame of the press, and
// once the worker stopped the poll opens the Mods view with "Preparation
// canceled." and the launch state idle.
TEST_F(PreparingWindow, CancelSaysSoAtOnceThenTheModsViewTellsWhy) {
    start(reporting_commit);
    // Starts from a launched state, so the idle state at the end can only come from the
    // cancellation.
    c.m.launch_state = LAUNCH_LAUNCHED;
    settle();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(shows_text(window->DrawList, "Canceling preparation..."));
    const ImGuiStyle &st = ImGui::GetStyle();
    // Aims at the button at the lower left of the window: 20 px in from the left padding, and half
    // a frame height above the bottom padding.
    const ImVec2 cancel(window->Pos.x + st.WindowPadding.x + 20,
                        window->Pos.y + window->Size.y - st.WindowPadding.y - ImGui::GetFrameHeight() / 2);
    mouse(cancel.x, cancel.y);
    draw();
    mouse(cancel.x, cancel.y, true);
    draw();
    // Pressing alone must not cancel; the flag is set on the release. The text is then looked for
    // in that same frame, before the worker has had to react.
    EXPECT_FALSE(prep.job.cancel.load());
    mouse(cancel.x, cancel.y, false);
    draw();
    EXPECT_TRUE(prep.job.cancel.load());
    EXPECT_TRUE(shows_text(window->DrawList, "Canceling preparation...")) << drawn_glyphs(window->DrawList);
    // Polls for about a second at most, with 2 ms between tries, and stops as soon as the job has
    // ended. The limit keeps a worker that does not stop from holding the loop forever.
    for (int i = 0; i < 500 && !preparation_poll(&c.m, &platform, prep) && prep.job.running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(prep.job.running);
    EXPECT_EQ(c.m.view, LAUNCHER_VIEW_MODS);
    EXPECT_STREQ(c.m.mods_error, "Preparation canceled.");
    EXPECT_EQ(c.m.launch_state, LAUNCH_IDLE);
    EXPECT_EQ(c.m.action, LAUNCHER_ACTION_NONE);
}

// A close asked for while a job without progress runs: the window says the
// launcher closes afterwards and offers no Cancel.
int plain_commit(void *, const char *) {
    while (!g_prep_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}
TEST_F(PreparingWindow, ACloseDuringAJobThatCannotBeCancelled) {
    g_prep_release = false;
    // The last argument is null, so the job has no way to report and therefore no point at which
    // it could be stopped. That is what removes the Cancel button.
    ASSERT_TRUE(prep.job.queue(plain_commit, nullptr, nullptr, "/games/demo.nes", nullptr));
    ASSERT_TRUE(prep.job.start());
    settle();
    EXPECT_TRUE(shows_text(window->DrawList, "Checking and preparing your selected content. Please wait."));
    prep.close_requested = true;
    platform.quit_requested = 1;
    // Asking for a cancel changes the text but must leave the job's cancel flag alone, since this
    // commit would not look at it.
    preparation_request_cancel(&platform, prep);
    settle();
    EXPECT_TRUE(shows_text(window->DrawList, "Closing when preparation finishes."));
    EXPECT_FALSE(shows_text(window->DrawList, "Cancel"));
    EXPECT_FALSE(prep.job.cancel.load());
    EXPECT_FALSE(preparation_poll(&c.m, &platform, prep)) << "the job still runs";
    // Lets the worker return. From here on the poll may see the job end, so the loop waits for
    // that within about a second.
    g_prep_release = true;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = preparation_poll(&c.m, &platform, prep);
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The poll answers true because a close was asked for. No PLAY action is set, so the finished
    // job closes the launcher and does not start the game.
    EXPECT_TRUE(ended) << "the loop ends once the job is done";
    EXPECT_FALSE(prep.job.running);
    EXPECT_EQ(c.m.action, LAUNCHER_ACTION_NONE);
}

// --- The idle background check ---

struct Observed {
    // The two calls are counted apart, because the check asks for the revision first and may stop
    // there without calling prepare.
    int prepares = 0, revisions = 0;
    uint64_t revision = 1;
    bool revision_throws = false, prepare_throws = false;
};
int observed_prepare(void *u, const char *, ...) {
    auto &o = *static_cast<Observed *>(u);
    ++o.prepares;
    if (o.prepare_throws) throw std::runtime_error("prepare broke");
    // Answers 1, ready, so no job is started and the counts come from the check alone.
    return 1;
}
uint64_t observed_revision(void *u) {
    auto &o = *static_cast<Observed *>(u);
    ++o.revisions;
    // Throws an int, which is not a std::exception and has no text to show. The prepare callback
    // throws a runtime_error instead, so both kinds are covered.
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
    // The ROM and the revision stay the same over the five calls, so the second and later ones
    // must find the answer already known.
    for (int i = 0; i < 5; ++i) preparation_observe(&c.m, &platform, prep);
    EXPECT_EQ(o.prepares, 1) << "idle frames ask once";
    o.revision = 2;
    preparation_observe(&c.m, &platform, prep);
    preparation_observe(&c.m, &platform, prep);
    EXPECT_EQ(o.prepares, 2) << "a new revision asks again";
    std::strcpy(c.m.rom_path, "/games/other.nes");
    preparation_observe(&c.m, &platform, prep);
    EXPECT_EQ(o.prepares, 3) << "a new ROM asks again";
    // Changes the ROM once more before the views are tried, so that a new question is due. Without
    // that, an unchanged count would prove nothing.
    std::strcpy(c.m.rom_path, "/games/third.nes");
    for (int view : {3, 7, 8, 9}) {
        c.m.view = view;
        preparation_observe(&c.m, &platform, prep);
    }
    EXPECT_EQ(o.prepares, 3) << "never on the netplay views";
    // Back on the dashboard the question for the third ROM is still open, so only the hosted game
    // can be what holds it back here.
    c.m.view = 0;
    c.m.host_managed = 1;
    preparation_observe(&c.m, &platform, prep);
    EXPECT_EQ(o.prepares, 3) << "never for a running game";
}

// With a popup open or an item held, the check waits; it asks once both end.
struct BackgroundCheckInFrames : HeadlessImGui {};
TEST_F(BackgroundCheckInFrames, WaitsForPopupsAndActiveItems) {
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
    bool open = true;
    auto body = [&] {
        // Opened from inside the frame and only while it is not open already, so repeated frames
        // do not restart the popup.
        if (open && !ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
        if (ImGui::BeginPopup("menu")) {
            if (!open) ImGui::CloseCurrentPopup();
            ImGui::TextUnformatted("item");
            ImGui::EndPopup();
        }
        // The button is placed far from the popup, from 600, 500 to 700, 540. The pointer at 650,
        // 520 is in its middle.
        ImGui::SetCursorScreenPos(ImVec2(600, 500));
        ImGui::Button("held", ImVec2(100, 40));
    };
    frame(body);
    frame(body);
    preparation_observe(&c.m, &platform, prep);
    EXPECT_EQ(o.prepares, 0) << "a popup is open";
    open = false;
    // Closing the popup and pressing the button overlap, so there is no idle moment between the
    // two reasons to wait. The assertions below confirm that the popup is gone and the button is
    // held before the check is asked again.
    mouse(650, 520, true);
    frame(body);
    frame(body);
    ASSERT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    ASSERT_TRUE(ImGui::IsAnyItemActive());
    preparation_observe(&c.m, &platform, prep);
    EXPECT_EQ(o.prepares, 0) << "an item is held";
    // After the release ImGui needs a frame to let go of the item. The check then asks once, with
    // the question kept from the start of the test.
    mouse(650, 520, false);
    frame(body);
    frame(body);
    preparation_observe(&c.m, &platform, prep);
    EXPECT_EQ(o.prepares, 1);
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
        // After the first throw the other three calls must stay quiet. Otherwise a broken provider
        // would be asked on each idle frame and would open the Mods view again and again.
        for (int i = 0; i < 4; ++i) preparation_observe(&c.m, &platform, prep);
        EXPECT_EQ(o.revisions, 1) << revision_throws;
        // When the revision throws, prepare is not reached. When prepare throws, its own text goes
        // into the error, while the int can only give the general message.
        EXPECT_EQ(o.prepares, revision_throws ? 0 : 1);
        EXPECT_EQ(c.m.view, LAUNCHER_VIEW_MODS);
        EXPECT_STREQ(c.m.mods_error,
                     revision_throws ? "The mod preparation callback raised an exception." : "prepare broke");
        // The failure moved the model to the Mods view, so the test returns to the dashboard
        // before it changes the ROM.
        c.m.view = 0;
        std::strcpy(c.m.rom_path, "/games/other.nes");
        preparation_observe(&c.m, &platform, prep);
        preparation_observe(&c.m, &platform, prep);
        // Two further calls with the new ROM add one question only, so the second failure is
        // remembered in the same way as the first.
        EXPECT_EQ(o.revisions, 2) << "asked again after the ROM changed";
    }
}

}  // namespace
