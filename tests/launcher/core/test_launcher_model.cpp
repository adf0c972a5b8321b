// LauncherModel: initialisation from descriptions of our own (the NES as the
// game's bridge describes it, a Super Nintendo and a disc console), with a
// netplay table double that records its calls; views, launch states,
// restore defaults, commit and the name tables.
#include "launcher/core/launcher_model.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_files.h"
#include "tests/child_process.h"

namespace {

// The netplay table double: answers set per test, calls recorded.
struct TableDouble {
    const char *name = "";
    const char *url = "wss://lobby.example/ws";
    int in_lobby = 0;
    int max_slots = -1;        // answer of slot 116
    int default_rollback = -2; // answer of slot 117
    int rollback = 0, delay = 0;
    // Each callback appends its own name, and the two that take a number append that too, so a
    // test can check the order of the calls as well as the values the model passed.
    std::vector<std::string> calls;
};
// The callbacks are lambdas without captures, since they must convert to plain function pointers,
// so they cannot hold a reference to the fixture's table. They reach it through this global
// instead. SetUp points it at the running test's table, and a callback run while it is still null
// would dereference null.
TableDouble *g_double = nullptr;

// The table is value-initialised first, so a slot that is not assigned here holds no callback. It
// is returned by value and the description takes its address, so a test keeps its copy in a local
// that lives as long as the models using it.
QarnLauncherCNetplayCallbacks table_of_double() {
    QarnLauncherCNetplayCallbacks t{};
    t.player_name = [](void *) -> const char * {
        g_double->calls.push_back("player_name");
        return g_double->name;
    };
    t.default_url = [](void *) -> const char * {
        g_double->calls.push_back("default_url");
        return g_double->url;
    };
    t.in_lobby = [](void *) {
        g_double->calls.push_back("in_lobby");
        return g_double->in_lobby;
    };
    t.create_max_slots = [](void *, int32_t lan) {
        // The argument follows a space, so a call with 0 is recorded as "create_max_slots 0".
        // NetplayStateFromTheTable compares that exact text, so a change of format here has to be
        // made there too.
        g_double->calls.push_back("create_max_slots " + std::to_string(lan));
        return g_double->max_slots;
    };
    t.create_default_rollback = [](void *, int32_t seats) {
        g_double->calls.push_back("create_default_rollback " + std::to_string(seats));
        return g_double->default_rollback;
    };
    t.rollback_get = [](void *) {
        g_double->calls.push_back("rollback_get");
        return g_double->rollback;
    };
    t.input_delay_get = [](void *) {
        g_double->calls.push_back("input_delay_get");
        return g_double->delay;
    };
    return t;
}

// Global for the same reason as g_double: the view hook is a plain function pointer without a
// context. It holds 1 for entering the netplay views and 0 for leaving them, and SetUp empties it
// so that calls from an earlier test do not count.
std::vector<int> g_hook_calls;
void record_hook(int entering) { g_hook_calls.push_back(entering); }

// The NES description as the game's launcher bridge fills it.
QarnLauncherCGameConfig nes_game() {
    // Starting from zero matters: the tests switch on one offer at a time and rely on the others,
    // such as deadzone, mouse, gyro, VRR and pad modes, being off here.
    QarnLauncherCGameConfig g{};
    g.title = "Vorlen 2";
    g.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    g.platform_id = "nes";
    g.config_path = "/games/vorlen2/config.ini";
    g.players = 2;
    g.game_holds_bindings = 1;
    g.integer_scale_offered = 1;
    g.hdpack_offered = 1;
    g.vsync_offered = 1;
    g.rewind_offered = 1;
    g.shader_presets_offered = 1;
    return g;
}

// Has the frame blend and run-ahead offers that nes_game lacks, so SettingsNormalisation can put a
// value through both the offered and the not offered case.
QarnLauncherCGameConfig snes_game() {
    QarnLauncherCGameConfig g{};
    g.title = "Super Game";
    g.console_name = "Super Nintendo";
    g.players = 8;
    g.msu1_offered = 1;
    g.frame_blend_offered = 1;
    g.run_ahead_offered = 1;
    return g;
}

// Nine rows, one more than the model counts, so that the clamp to 8 can be tested; disc_game uses
// the first three. The description takes only a pointer to the array, so it has static storage.
const QarnLauncherCDisc kDiscs[9] = {{1, "Disc 1", "d1.cue"}, {2, "Disc 2", "d2.cue"}, {3, "Disc 3", "d3.cue"},
                                     {4, "Disc 4", "d4.cue"}, {5, "Disc 5", "d5.cue"}, {6, "Disc 6", "d6.cue"},
                                     {7, "Disc 7", "d7.cue"}, {8, "Disc 8", "d8.cue"}, {9, "Disc 9", "d9.cue"}};

QarnLauncherCGameConfig disc_game() {
    QarnLauncherCGameConfig g{};
    g.title = "Disc Game";
    g.console_name = "PlayStation";
    g.players = 2;
    g.pad_modes_offered = 1;
    g.per_player_pad_modes = 1;
    g.discs = kDiscs;
    g.disc_count = 3;
    g.window_size_offered = 1;
    g.internal_res_offered = 1;
    g.fmv_filter_offered = 1;
    return g;
}

// Runs launcher_model_init on a new model and hands over ownership. In an expression such as
// init(&g)->disc_count the temporary pointer lives until the end of the full expression, so the
// model still exists while the value is compared. A pointer into the model must not be kept beyond
// that.
std::unique_ptr<LauncherModel> init(const QarnLauncherCGameConfig *g, const QarnLauncherCSettings *s = nullptr,
                                    const char *rom = nullptr) {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), s, g, rom);
    return m;
}

// googletest builds a new fixture object for each test, so the answers and the recorded calls in
// table start from their defaults every time. Only the two globals need a reset by hand.
class LauncherModelTest : public testing::Test {
  protected:
    void SetUp() override {
        g_double = &table;
        g_hook_calls.clear();
    }
    TableDouble table;
};

TEST_F(LauncherModelTest, ZeroedAndMissingDescriptions) {
    // A null description has to be accepted and has to give usable defaults, as the launcher reads
    // these fields without asking whether a description was there.
    auto m = init(nullptr);
    EXPECT_STREQ(m->game_title, "Unknown Game");
    EXPECT_STREQ(m->subtitle, "");
    EXPECT_STREQ(m->media_noun, "ROM");
    EXPECT_EQ(m->player_count, 2);
    EXPECT_EQ(m->assist_select_action, -1);
    EXPECT_STREQ(m->system_profile->profile_id, "snes");
    EXPECT_EQ(m->view, 0);
    // -1.0f is exactly representable, so a plain equality check is enough here; the sensitivities
    // further down use EXPECT_FLOAT_EQ.
    EXPECT_EQ(m->job_fraction, -1.0f);
    EXPECT_EQ(m->start_selected, -1);

    // An all-zero description must end in the same defaults as a null one: null texts fall back to
    // their stand-by wording, and 0 players means "not given" and becomes 2.
    QarnLauncherCGameConfig zero{};
    m = init(&zero);
    EXPECT_STREQ(m->game_title, "Unknown Game");
    EXPECT_EQ(m->player_count, 2);
    EXPECT_STREQ(m->media_noun, "ROM");
    EXPECT_STREQ(m->system_profile->profile_id, "snes");
    EXPECT_FALSE(m->integer_scale_offered || m->vsync_offered || m->rewind_offered || m->netplay_available);
}

// Each row changes one thing in the NES description and checks one result. Zero and negative are
// told apart for players: 0 counts as not given and yields 2, while -3 is clamped to 1. The assist
// button is counted from 1 and stored from 0: with 3 hotkeys, button 3 becomes action 2, while 0
// and 4 both become -1, meaning none.
TEST_F(LauncherModelTest, DescriptionClampsAndCounts) {
    struct Row {
        const char *what;
        void (*set)(QarnLauncherCGameConfig &);
        bool (*check)(const LauncherModel &);
    };
    const Row rows[] = {
        {"12 players on the NES profile give 4", [](auto &g) { g.players = 12; },
         [](const LauncherModel &m) { return m.player_count == 4; }},
        {"0 players give 2", [](auto &g) { g.players = 0; }, [](const LauncherModel &m) { return m.player_count == 2; }},
        {"negative players give 1", [](auto &g) { g.players = -3; },
         [](const LauncherModel &m) { return m.player_count == 1; }},
        {"assist count clamped to 16", [](auto &g) { g.hotkey_count = 40; },
         [](const LauncherModel &m) { return m.assist_count == 16; }},
        {"assist button within the count", [](auto &g) { g.hotkey_count = 3, g.assist_pad_button = 3; },
         [](const LauncherModel &m) { return m.assist_select_action == 2; }},
        {"assist button beyond the count", [](auto &g) { g.hotkey_count = 3, g.assist_pad_button = 4; },
         [](const LauncherModel &m) { return m.assist_select_action == -1; }},
        {"assist button 0", [](auto &g) { g.hotkey_count = 3; },
         [](const LauncherModel &m) { return m.assist_select_action == -1; }},
        {"fast-forward minimum 0 gives 2, maximum raised", [](auto &g) { g.ff_max = 1; },
         [](const LauncherModel &m) { return m.ff_min == 2 && m.ff_max == 2; }},
        {"fast-forward scale 0 gives 1", [](auto &g) { g.ff_scale = 0; },
         [](const LauncherModel &m) { return m.ff_scale == 1; }},
        {"fast-forward scale 1001 gives 1", [](auto &g) { g.ff_scale = 1001; },
         [](const LauncherModel &m) { return m.ff_scale == 1; }},
        {"fast-forward scale 1000 kept", [](auto &g) { g.ff_scale = 1000; },
         [](const LauncherModel &m) { return m.ff_scale == 1000; }},
        {"nine discs count as 8", [](auto &g) { g.discs = kDiscs, g.disc_count = 9; },
         [](const LauncherModel &m) { return m.disc_count == 8; }},
        {"media patterns with count 0 dropped",
         [](auto &g) {
             // Static, because the description stores only the pointer and the array has to
             // outlive this lambda. The pointer is valid, so it can only be the count of 0 that
             // makes the model drop the list.
             static const char *const pats[] = {"*.x"};
             g.media_patterns = pats, g.media_pattern_count = 0;
         },
         [](const LauncherModel &m) { return m.pick_patterns == nullptr && m.pick_pattern_count == 0; }},
        {"BIOS patterns with count -1 dropped",
         [](auto &g) {
             // The same with a negative count: a valid pointer must still be dropped, or a reader
             // of the list would hold a pointer without a usable length.
             static const char *const pats[] = {"*.bin"};
             g.bios_patterns = pats, g.bios_pattern_count = -1;
         },
         [](const LauncherModel &m) { return m.bios_patterns == nullptr; }},
        {"session variants without netplay count 0", [](auto &g) { g.session_variant_count = 3; },
         [](const LauncherModel &m) { return m.session_variant_count == 0; }},
        {"flags become 0/1", [](auto &g) { g.rewind_offered = 7; },
         [](const LauncherModel &m) { return m.rewind_offered == 1; }},
        {"no media noun gives ROM", [](auto &) {}, [](const LauncherModel &m) { return !std::strcmp(m.media_noun, "ROM"); }},
    };
    for (const Row &r : rows) {
        // A fresh description for each row keeps one row's change from leaking into the next.
        QarnLauncherCGameConfig g = nes_game();
        r.set(g);
        auto m = init(&g);
        // EXPECT rather than ASSERT, so one failing row does not hide the ones after it; the text
        // names the row.
        EXPECT_TRUE(r.check(*m)) << r.what;
    }

    // A disc row without a default path ends the count there.
    QarnLauncherCDisc gap[3] = {{1, "A", "a.cue"}, {2, "B", ""}, {3, "C", "c.cue"}};
    QarnLauncherCGameConfig g = disc_game();
    // disc_count stays at 3 from disc_game, so the result of 1 comes from the empty path alone.
    // The third row is complete but still not counted, because the counting stops at the first gap
    // instead of skipping it.
    g.discs = gap;
    EXPECT_EQ(init(&g)->disc_count, 1);
}

TEST_F(LauncherModelTest, InterpolationTargetsAtEveryRefreshBoundary) {
    // Each threshold is tested from both sides: 89 and 90, 119 and 120, 143 and 144, 164 and 165,
    // 239 and 240, 359 and 360. The count includes the target 0, so 120 Hz gives 3, for 0, 90 and
    // 120. An unknown rate, 0 or negative, is treated like 240 Hz and gives 6.
    const int rows[][2] = {{0, 6},   {-5, 6},  {1, 1},   {89, 1},  {90, 2},  {119, 2}, {120, 3}, {143, 3},
                           {144, 4}, {164, 4}, {165, 5}, {239, 5}, {240, 6}, {359, 6}, {360, 7}, {1000, 7}};
    for (const auto &r : rows) {
        QarnLauncherCGameConfig g = nes_game();
        g.display_refresh_hz = r[0];
        EXPECT_EQ(init(&g)->interp_target_count, r[1]) << r[0] << " Hz";
    }
}

// Names match without regard to case, and a longer name must win over a shorter one it contains.
// "Super Nintendo" must give snes although "nintendo" alone gives nes, and "PlayStation 2" and
// "PlayStation Vita" must not end at zad as "playstation" does. Whoever reorders or adds name
// checks should add a row here for each such overlap.
TEST_F(LauncherModelTest, ProfileChoiceByConsoleName) {
    const struct {
        const char *name;
        const char *id;
    } rows[] = {
        {"saturn", "saturn"}, {"Sega Saturn", "saturn"}, {"philips cd-i", "cdi"}, {"PlayStation Vita", "psvita"},
        {"psp", "psp"}, {"PlayStation 2", "ps2"}, {"Dreamcast BIOS", "dreamcast-bios"}, {"playstation", "zad"},
        {"Super Nintendo", "snes"}, {"Nintendo 64", "n64"}, {"sega genesis", "genesis"}, {"Genesis", "genesis"},
        {"Sega 32x", "genesis"}, {"Game Boy Advance", "gba"}, {"Nintendo Entertainment System", "nes"},
        {"nintendo", "nes"}, {"famicom", "nes"}, {"Famicom Disk System", "nes"}, {"Game Boy Color", "gbc"},
        {"game boy", "gb"}, {"Nintendo DS", "nds"}, {"Nintendo 3ds", "3ds"}, {"3do", "3do"},
        {"Master System", "smsgg"}, {"game gear", "smsgg"}, {"Sega Dreamcast", "dreamcast"},
        {"Virtual Boy", "vb"},
    };
    for (const auto &r : rows) {
        QarnLauncherCGameConfig g{};
        g.console_name = r.name;
        EXPECT_STREQ(init(&g)->system_profile->profile_id, r.id) << r.name;
    }
    // Unknown names: Zad when one of the disc consoles' offers is present.
    void (*offers[])(QarnLauncherCGameConfig &) = {
        [](auto &g) { g.pad_modes_offered = 1; }, [](auto &g) { g.window_size_offered = 1; },
        [](auto &g) { g.renderer_offered = 1; },  [](auto &g) { g.bios_used = 1; },
        [](auto &g) { g.internal_res_offered = 1; }};
    // Each offer is set alone on a fresh description, so every one of the five has to be enough by
    // itself.
    for (auto offer : offers) {
        QarnLauncherCGameConfig g{};
        g.console_name = "Atari Jaguar";
        offer(g);
        EXPECT_STREQ(init(&g)->system_profile->profile_id, "zad");
    }
    QarnLauncherCGameConfig g{};
    g.console_name = "Atari Jaguar";
    // The same unknown name without an offer falls back to snes, the profile that a missing
    // console name also gets.
    EXPECT_STREQ(init(&g)->system_profile->profile_id, "snes");
    // "playstation" leads to the Zad profile above, and it is that profile which counts as PS1;
    // the PlayStation 2 profile must not, since PS1-only rules such as the pad mode for NeGcon
    // depend on this answer.
    EXPECT_TRUE(launcher_profile_is_ps1(&kSystemProfileZad));
    EXPECT_FALSE(launcher_profile_is_ps1(&kSystemProfilePs2));
}

// The description's click-binding offer is what lets a key capture take a
// mouse press; this game's description does not make it.
TEST_F(LauncherModelTest, ClickBindingOfferMakesMouseButtonsBindable) {
    QarnLauncherCGameConfig g = nes_game();
    EXPECT_EQ(init(&g)->mouse_bindable, 0);
    g.click_binding_offered = 1;
    EXPECT_EQ(init(&g)->mouse_bindable, 1);
}

// Walks the table of profiles so that a newly added one is checked without a change here, then
// pins a few values of single profiles.
TEST_F(LauncherModelTest, EveryProfileIsComplete) {
    for (const LauncherSystemProfile *p : kSystemProfiles) {
        // ASSERT, because the lines below dereference p; a null entry has to end the test here
        // instead of crashing it.
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->profile_id && p->profile_id[0]);
        EXPECT_TRUE(p->display_name && p->display_name[0]) << p->profile_id;
        EXPECT_TRUE(p->media_noun && p->media_noun[0]) << p->profile_id;
        EXPECT_GT(p->button_count, 0) << p->profile_id;
        EXPECT_GT(p->max_players, 0) << p->profile_id;
        // List and count have to agree: either both are there or neither is. A null list with a
        // count would be read through null, and a list with count 0 would never be shown.
        EXPECT_EQ(p->screen_kinds == nullptr, p->screen_kind_count == 0) << p->profile_id;
    }
    const LauncherSystemProfile &nes = kSystemProfileNes;
    EXPECT_EQ(nes.button_count, 8);
    // Index 7 is the last of the 8 buttons, so this also pins the order of the table. The order
    // matters because labels are looked up by button index.
    EXPECT_STREQ(nes.buttons[7].label, "Select");
    EXPECT_STREQ(nes.pad_image, "pad_nes.tga");
    EXPECT_STREQ(nes.default_picker_label, "NES ROM (.nes)");
    EXPECT_STREQ(nes.renderer_labels[0], "Accelerated");
    EXPECT_STREQ(nes.brand_image, "brand_nes.tga");
    EXPECT_STREQ(nes.settings_panels[2], "system");
    // The entry behind the last panel is null, so a reader can stop there without a separate
    // count; the NES profile has three panels, at 0 to 2.
    EXPECT_EQ(nes.settings_panels[3], nullptr);
    EXPECT_STREQ(kSystemProfileGbc.screen_kinds[6], "Super Game Boy (No Border)");
    EXPECT_EQ(kSystemProfileGba.screen_kind_count, 5);
    EXPECT_EQ(kSystemProfileGenesis.widescreen_cells, 1);
}

// What happens to a value without its offer differs by field. The ROM patch, the replay flag and
// the adaptive view are reset, while FrameBlend keeps its 9 untouched. With the offer, values are
// brought into range, so FrameBlend 9 becomes 1 and RunAhead 9 becomes 4. For the disc, a stored 9
// with three discs becomes index 2, and with no discs the index is -1.
TEST_F(LauncherModelTest, SettingsNormalisation) {
    struct Row {
        const char *what;
        // A function pointer instead of a finished description, so each row names its console and
        // gets its own fresh copy when it runs.
        QarnLauncherCGameConfig (*game)();
        void (*set)(QarnLauncherCSettings &);
        bool (*check)(const LauncherModel &);
    };
    const Row rows[] = {
        {"rewind interval 30 kept", nes_game, [](auto &s) { s.rewind_interval = 30, s.rewind_depth = 200; },
         [](const LauncherModel &m) { return m.settings.rewind_interval == 30 && m.settings.rewind_depth == 200; }},
        // The runtime takes depths 4..240 and intervals 1..60: a value the
        // launcher's lists lack goes back untouched.
        {"rewind depth 240 and interval 2 kept", nes_game,
         [](auto &s) { s.rewind_interval = 2, s.rewind_depth = 240; },
         [](const LauncherModel &m) { return m.settings.rewind_interval == 2 && m.settings.rewind_depth == 240; }},
        {"rewind depth and interval 0 give 50 and 15", nes_game,
         [](auto &s) { s.rewind_interval = 0, s.rewind_depth = 0; },
         [](const LauncherModel &m) { return m.settings.rewind_interval == 15 && m.settings.rewind_depth == 50; }},
        {"session variant out of range", nes_game, [](auto &s) { s.session_variant = 2; },
         [](const LauncherModel &m) { return m.settings.session_variant == 0; }},
        {"selected disc clamped", disc_game, [](auto &s) { s.selected_disc = 9; },
         [](const LauncherModel &m) { return m.disc_index == 2; }},
        {"no discs: index -1", nes_game, [](auto &s) { s.selected_disc = 2; },
         [](const LauncherModel &m) { return m.disc_index == -1; }},
        {"patch cleared without the offer", nes_game,
         [](auto &s) { s.rom_patch_enabled = 1, std::strcpy(s.rom_patch_path, "p.ips"); },
         [](const LauncherModel &m) { return m.settings.rom_patch_enabled == 0 && !m.settings.rom_patch_path[0]; }},
        {"shortcut mode 0/1", nes_game, [](auto &s) { s.shortcut_toggle = 5; },
         [](const LauncherModel &m) { return m.settings.shortcut_toggle == 1; }},
        {"fast-forward below the minimum", nes_game, [](auto &s) { s.ff_speed = -4; },
         [](const LauncherModel &m) { return m.settings.ff_speed == m.ff_min; }},
        {"frame blend 0/1 when offered", snes_game, [](auto &s) { s.FrameBlend = 9; },
         [](const LauncherModel &m) { return m.settings.FrameBlend == 1; }},
        {"frame blend left when not offered", nes_game, [](auto &s) { s.FrameBlend = 9; },
         [](const LauncherModel &m) { return m.settings.FrameBlend == 9; }},
        {"run-ahead clamped when offered", snes_game, [](auto &s) { s.RunAhead = 9; },
         [](const LauncherModel &m) { return m.settings.RunAhead == 4; }},
        {"record replay dropped when not offered", nes_game, [](auto &s) { s.record_replay = 1; },
         [](const LauncherModel &m) { return m.settings.record_replay == 0; }},
        {"launch record zeroed", nes_game, [](auto &s) { s.launch.valid = 1, s.launch.session_id = 77; },
         [](const LauncherModel &m) { return m.settings.launch.valid == 0 && m.settings.launch.session_id == 0; }},
        {"adaptive view 0 without the offer", nes_game, [](auto &s) { s.adaptive_view = 1; },
         [](const LauncherModel &m) { return m.settings.adaptive_view == 0; }},
        {"host-card switches 0/1", nes_game, [](auto &s) { s.card_enabled[0] = -1, s.card_enabled[1] = 7; },
         [](const LauncherModel &m) { return m.settings.card_enabled[0] == 0 && m.settings.card_enabled[1] == 1; }},
        {"window width 1000 gives 960", disc_game, [](auto &s) { s.window_width = 1000; },
         [](const LauncherModel &m) { return m.settings.window_width == 960; }},
        {"window width 1600 kept", disc_game, [](auto &s) { s.window_width = 1600; },
         [](const LauncherModel &m) { return m.settings.window_width == 1600; }},
        {"supersampling clamped", disc_game, [](auto &s) { s.supersampling = 0; },
         [](const LauncherModel &m) { return m.settings.supersampling == 1; }},
        {"FMV filter 0 gives 4", disc_game, [](auto &s) { s.fmv_filter = 0; },
         [](const LauncherModel &m) { return m.settings.fmv_filter == 4; }},
        {"VSync 4 without VRR gives 1", nes_game, [](auto &s) { s.VSync = 4; },
         [](const LauncherModel &m) { return m.settings.VSync == 1; }},
        {"VSync 3 kept", nes_game, [](auto &s) { s.VSync = 3; },
         [](const LauncherModel &m) { return m.settings.VSync == 3; }},
        {"language clamped without a list", nes_game, [](auto &s) { s.language = 3; },
         [](const LauncherModel &m) { return m.settings.language == 0; }},
        {"display layout 0 without a list", nes_game, [](auto &s) { s.display_layout = 2; },
         [](const LauncherModel &m) { return m.settings.display_layout == 0; }},
    };
    for (const Row &r : rows) {
        QarnLauncherCGameConfig g = r.game();
        QarnLauncherCSettings s{};
        // Valid rewind values are set before the row's own change, because 0 would be replaced by
        // 50 and 15. The order matters: after r.set these two lines would overwrite what the
        // rewind rows test.
        s.rewind_depth = 100;
        s.rewind_interval = 4;
        r.set(s);
        // The settings are passed as input only; the normalised copy is in m->settings, and that
        // is what the checks read.
        auto m = init(&g, &s);
        EXPECT_TRUE(r.check(*m)) << r.what;
    }
}

TEST_F(LauncherModelTest, PictureAndInputOffers) {
    // VSync 4 is kept with VRR; interpolation targets beyond the offered count fall to 0.
    QarnLauncherCGameConfig g = nes_game();
    g.vrr_offered = 1;
    g.frame_interp_offered = 1;
    g.display_refresh_hz = 120;  // 0, 90, 120
    QarnLauncherCSettings s{};
    s.VSync = 4;
    // At 120 Hz three targets are offered, the last being 120, so 144 lies beyond them. It falls
    // to 0, which is interpolation off, and not to the nearest offered target.
    s.interp_target = 144;
    auto m = init(&g, &s);
    EXPECT_EQ(m->settings.VSync, 4);
    EXPECT_EQ(m->settings.interp_target, 0);
    s.interp_target = 120;
    EXPECT_EQ(init(&g, &s)->settings.interp_target, 120);

    // Sharp fractional only when the linear filter is off.
    g = nes_game();
    g.sharp_fractional_offered = 1;
    s = {};
    // The two rules build on each other: 3 is first reduced to 1, which means the filter is on,
    // and that in turn clears sharp_fractional although it is offered and was set.
    s.LinearFiltering = 3;
    s.sharp_fractional = 1;
    m = init(&g, &s);
    EXPECT_EQ(m->settings.LinearFiltering, 1);
    EXPECT_EQ(m->settings.sharp_fractional, 0);

    // Deadzone: player 1's value rounded down to a multiple of 5, max 50, on both players.
    g = nes_game();
    g.deadzone_offered = 1;
    s = {};
    // 23 is rounded down to 20 for player 1, and player 2 gets the same 20; the stored 90 plays no
    // part. If player 2 had been handled separately, the result would be 50.
    s.deadzone[0] = 23;
    s.deadzone[1] = 90;
    m = init(&g, &s);
    EXPECT_EQ(m->settings.deadzone[0], 20);
    EXPECT_EQ(m->settings.deadzone[1], 20);
    s.deadzone[0] = 99;
    // Checked on player 2 so that one line covers both the limit and the copy: 99 is cut to 50 for
    // player 1 and carried over.
    EXPECT_EQ(init(&g, &s)->settings.deadzone[1], 50);

    // Mouse: no sensitivity gives the defaults; others clamped.
    g.mouse_offered = 1;
    // A sensitivity of 0 marks the whole group of mouse settings as never stored, so the source,
    // the inverted axis and the buttons get their defaults along with it. With any other
    // sensitivity only the limits apply, as with 2.0 below, which becomes 0.5.
    s = {};
    m = init(&g, &s);
    EXPECT_EQ(m->settings.source[0], 1);
    EXPECT_EQ(m->settings.mouse_source, 1);
    EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.06f);
    EXPECT_EQ(m->settings.mouse_invert_y, 1);
    EXPECT_EQ(m->settings.mouse_buttons[1], 2);
    EXPECT_EQ(m->settings.mouse_buttons[2], -1);
    s.mouse_sensitivity = 2.0f;
    EXPECT_FLOAT_EQ(init(&g, &s)->settings.mouse_sensitivity, 0.5f);

    // Gyro: 0 gives 1.0, 9 gives 4.
    g.gyro_offered = 1;
    s = {};
    // 0 again means "not stored" and gives the default of 1.0 instead of the lower limit, so a new
    // player does not start with an almost dead gyro.
    EXPECT_FLOAT_EQ(init(&g, &s)->settings.gyro_sensitivity, 1.0f);
    s.gyro_sensitivity = 9.0f;
    EXPECT_FLOAT_EQ(init(&g, &s)->settings.gyro_sensitivity, 4.0f);

    // Widescreen cells only where the profile has them.
    g = {};
    g.console_name = "Sega Genesis";
    s = {};
    // 0 gives the default of 8 and 40 is cut to the maximum of 16, with no offer in the
    // description: here the profile decides.
    EXPECT_EQ(init(&g, &s)->settings.widescreen_cells, 8);
    s.widescreen_cells = 40;
    EXPECT_EQ(init(&g, &s)->settings.widescreen_cells, 16);
    g = nes_game();
    // s still holds 40 from the Genesis case. The NES profile has no widescreen cells, so the
    // value passes through unchanged.
    EXPECT_EQ(init(&g, &s)->settings.widescreen_cells, 40);

    // Screen kind within the profile's list when offered.
    g = {};
    g.console_name = "Game Boy Advance";
    g.screen_kind_offered = 1;
    s = {};
    s.screen_kind = 9;
    // The Game Boy Advance profile has 5 screen kinds, so the highest index is 4.
    EXPECT_EQ(init(&g, &s)->settings.screen_kind, 4);
}

TEST_F(LauncherModelTest, ViewModeRules) {
    // Two names, so with the list the valid indices are 0 and 1: 5 becomes 1 and -1 becomes 0.
    static const char *const modes[] = {"Native", "Wide"};
    struct Row {
        // Without a list, choices is a bit mask in which bit n offers aspect n: 2 is 1 << 1 for
        // 16:9, 4 is 1 << 2 for 21:9, and 6 is both. An aspect that is not offered falls to a
        // narrower one that is, or to 0. With 2, a stored 2 becomes 1; with 4, a stored 1 becomes
        // 0, because going up to 21:9 would be wider than the player chose.
        int32_t choices;
        bool list;
        int32_t in, out;
    } rows[] = {
        {0, true, 5, 1},   {0, true, -1, 0},  // with a list: clamped
        {6, false, -2, 0}, {6, false, 2, 2},  {6, false, 9, 2},  // 16:9 and 21:9 offered
        {2, false, 2, 1},  {2, false, 1, 1},                      // only 16:9: 21:9 falls to 16:9
        {4, false, 1, 0},                                         // only 21:9: 16:9 wanted, not offered
        {0, false, 7, 7},                                         // nothing offered: left alone
    };
    for (const Row &r : rows) {
        QarnLauncherCGameConfig g = nes_game();
        g.aspect_choices = r.choices;
        if (r.list) g.view_modes = modes, g.view_mode_count = 2;
        QarnLauncherCSettings s{};
        s.DisplayAspect = r.in;
        EXPECT_EQ(init(&g, &s)->settings.DisplayAspect, r.out) << r.choices << " " << r.in;
    }
}

// A zero key counts as never set and takes the description's default; a key the player has chosen
// stays.
TEST_F(LauncherModelTest, HotkeyDefaultsFillZeroKeysOnly) {
    static const int32_t keys[3] = {65, 64, 43};
    static const int32_t pads[3] = {1, 2, 3};
    QarnLauncherCGameConfig g = nes_game();
    g.hotkey_count = 3;
    g.default_hotkey_keys = keys;
    g.default_hotkey_pads = pads;
    QarnLauncherCSettings s{};
    // The one key already set. It must survive as 99, while its neighbours at 0 and 2 are filled
    // with 65 and 43.
    s.assist_keys[1] = 99;
    auto m = init(&g, &s);
    EXPECT_EQ(m->settings.assist_keys[0], 65);
    EXPECT_EQ(m->settings.assist_keys[1], 99);
    EXPECT_EQ(m->settings.assist_keys[2], 43);
    // Index 3 lies beyond the hotkey_count of 3 and stays 0; the default arrays have only three
    // entries and must not be read there.
    EXPECT_EQ(m->settings.assist_keys[3], 0);
    EXPECT_EQ(m->settings.assist_pads[2], 3);
    // The defaults are kept apart from the settings: this is the description's 64 although the
    // setting is 99, so a later reset of that hotkey has the right value to go back to.
    EXPECT_EQ(m->assist_default_keys[1], 64);
    // Without the description's defaults the settings are the defaults.
    g.default_hotkey_pads = nullptr;
    m = init(&g, &s);
    EXPECT_EQ(m->assist_default_keys[1], 99);
    EXPECT_EQ(m->settings.assist_keys[0], 0);
}

TEST_F(LauncherModelTest, PadModesAtInitialisation) {
    QarnLauncherCGameConfig g = disc_game();  // the PS1 profile lists mode 1 "Auto"
    QarnLauncherCSettings s{};
    // Mode 2 is not in the PS1 profile's list, so player 1 falls to the listed mode 1; player 2
    // already has it and keeps it.
    s.pad_mode[0] = 2;
    s.pad_mode[1] = 1;
    auto m = init(&g, &s);
    EXPECT_EQ(m->settings.pad_mode[0], 1);
    EXPECT_EQ(m->settings.pad_mode[1], 1);
    // Without a list: a keyboard player takes 2, mode 3 only for NeGcon on the PS1 profile.
    g = nes_game();
    g.pad_modes_offered = g.per_player_pad_modes = 1;
    s = {};
    // Three players for three rules: the first is on the keyboard and loses mode 1, the second has
    // mode 3 on a profile that is not PS1, and the third has a mode out of range. All of them must
    // end at 2.
    s.source[0] = 1;
    s.pad_mode[0] = 1;
    s.source[1] = 2;
    s.pad_mode[1] = 3;
    s.source[2] = 2;
    s.pad_mode[2] = 9;
    m = init(&g, &s);
    EXPECT_EQ(m->settings.pad_mode[0], 2);
    EXPECT_EQ(m->settings.pad_mode[1], 2);
    EXPECT_EQ(m->settings.pad_mode[2], 2);
    // One mode for everybody without per-player modes.
    g.per_player_pad_modes = 0;
    // 7 is not a usable mode, so it must not reach the settings. All eight players get 2,
    // including those whose stored mode was 0 and who had no source.
    g.default_pad_mode = 7;
    m = init(&g, &s);
    for (int p = 0; p < 8; ++p) EXPECT_EQ(m->settings.pad_mode[p], 2);
}

TEST_F(LauncherModelTest, NetplayStateFromTheTable) {
    // 80 characters, so the name has to be cut. The length check below would also notice a missing
    // terminator, as strlen would then run past 63.
    table.name = "AVeryLongPlayerNameThatGoesOnAndOnAndOnPastTheSixtyThreeCharacterLimitOfTheField";
    // More than the 8 seats allowed, so the answer has to be clamped before it is used any
    // further.
    table.max_slots = 12;
    table.default_rollback = 0;
    // Has to outlive the models below, since the description holds its address.
    QarnLauncherCNetplayCallbacks t = table_of_double();
    QarnLauncherCGameConfig g = nes_game();
    g.netplay_enabled = 1;
    g.netplay = &t;
    auto m = init(&g);
    EXPECT_EQ(std::strlen(m->settings.player_name), 63u);
    EXPECT_EQ(std::string(m->settings.player_name), std::string(table.name).substr(0, 63));
    EXPECT_STREQ(m->player_name_edit, m->settings.player_name);
    EXPECT_STREQ(m->lobby_url, "wss://lobby.example/ws");
    // Only the beginning is compared, so the test does not depend on where the long name and its
    // suffix are cut.
    EXPECT_EQ(std::string(m->room_name).substr(0, 10), "AVeryLongP");
    EXPECT_STREQ(m->host_port, "7777");
    EXPECT_STREQ(m->np_direct_port, "7777");
    EXPECT_STREQ(m->public_ip, "Detecting...");
    EXPECT_STREQ(m->np_direct_host, "127.0.0.1");
    EXPECT_EQ(m->match_delay, 6);
    EXPECT_EQ(m->match_prediction, 10);
    EXPECT_EQ(m->room_max_players, 8);
    EXPECT_EQ(m->room_rollback, 0);
    // The whole list is compared, so an extra call or another order fails as well. The rollback
    // slot is asked with 8 and not with the 12 of the table, so the seats must be fetched and
    // clamped before the rollback default is asked for.
    const std::vector<std::string> expected = {"player_name", "default_url", "create_max_slots 0",
                                               "create_default_rollback 8"};
    EXPECT_EQ(table.calls, expected);

    // A stored name wins; the room name follows it; slot 116 below 2 falls to the players.
    table.calls.clear();
    table.max_slots = 1;
    // A negative answer means the table has no opinion and rollback is then on, while the 0 in the
    // first part was taken as a definite "off".
    table.default_rollback = -1;
    QarnLauncherCSettings s{};
    std::strcpy(s.player_name, "Mira");
    m = init(&g, &s);
    EXPECT_STREQ(m->room_name, "Mira's Lobby");
    EXPECT_EQ(m->room_max_players, 2);
    EXPECT_EQ(m->room_rollback, 1);
    // With a name in the settings the table is not asked for one first, so the recording starts
    // with the URL.
    EXPECT_EQ(table.calls.front(), "default_url");

    // Without netplay enabled the table is kept but slot 116 is not asked.
    table.calls.clear();
    g.netplay_enabled = 0;
    // One player only, so the 2 expected below shows that a room never has fewer than two seats.
    g.players = 1;
    m = init(&g);
    EXPECT_FALSE(m->netplay_available);
    EXPECT_EQ(m->room_max_players, 2);
    for (const std::string &c : table.calls) EXPECT_NE(c, "create_max_slots 0");
}

TEST_F(LauncherModelTest, NetplayAtStart) {
    // 120 characters against the 95 that the model keeps. The description holds a pointer into
    // this string, so it has to stay unchanged while init reads it.
    std::string banner(120, 'b');
    table.in_lobby = 1;
    table.rollback = 0;
    // Too small a delay is ignored, not raised to 2: the match delay stays at its default of 6.
    // The rollback of 0, in contrast, is a valid answer and is taken over.
    table.delay = 1;
    QarnLauncherCNetplayCallbacks t = table_of_double();
    QarnLauncherCGameConfig g = nes_game();
    g.netplay_enabled = 1;
    g.netplay = &t;
    // Makes the initialisation itself open the netplay view, so the hook is already called once
    // before init returns.
    g.netplay_auto_connect = 1;
    g.netplay_banner = banner.c_str();
    g.netplay_view_hook = record_hook;
    auto m = init(&g);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_TRUE(m->lobby_list_requested);
    // Compared as a whole list, so being told twice during initialisation would fail too.
    EXPECT_EQ(g_hook_calls, std::vector<int>{1});
    EXPECT_EQ(std::strlen(m->netplay_banner), 95u);
    EXPECT_TRUE(m->netplay_banner_set);
    EXPECT_EQ(m->room_rollback, 0);
    EXPECT_EQ(m->match_delay, 6);  // 1 is below 2
    // The netplay view is open already: the lobby view does not tell the hook again.
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_LOBBY);
    EXPECT_EQ(g_hook_calls, std::vector<int>{1});

    // Not in a lobby: view 3 without the banner and the slots 39 and 32.
    table.calls.clear();
    table.in_lobby = 0;
    // Auto-connect still opens the view when there is no lobby to return to, but the state of a
    // running lobby must then not be asked for.
    m = init(&g);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_FALSE(m->netplay_banner_set);
    for (const std::string &c : table.calls) EXPECT_TRUE(c != "rollback_get" && c != "input_delay_get") << c;
}

// Follows one model through several views. The order of the steps matters, as each check of
// g_hook_calls includes the calls of the steps before it.
TEST_F(LauncherModelTest, SetViewAndOpenConfig) {
    QarnLauncherCNetplayCallbacks t = table_of_double();
    QarnLauncherCGameServices services{};
    services.enabled = 1;
    QarnLauncherCGameConfig g = nes_game();
    g.netplay_enabled = 1;
    g.netplay = &t;
    g.netplay_view_hook = record_hook;
    g.game_services = &services;
    auto m = init(&g);
    // 10 is out of range even with netplay and game services both enabled; the call is ignored and
    // is not clamped to the nearest view.
    launcher_model_set_view(m.get(), 10);
    EXPECT_EQ(m->view, 0);
    launcher_model_set_view(m.get(), 3);
    EXPECT_EQ(g_hook_calls, std::vector<int>{1});
    // Set by hand as if the player had browsed the lobby list, to show that leaving the netplay
    // view drops both the request and the selection.
    m->lobby_list_requested = 1;
    m->lobby_selected = 4;
    launcher_model_set_view(m.get(), 1);
    EXPECT_FALSE(m->lobby_list_requested);
    EXPECT_EQ(m->lobby_selected, -1);  // not in a lobby: the selection is cleared
    EXPECT_EQ(m->view, 1);
    launcher_model_set_view(m.get(), 0);
    // The hook is told only when the border between the netplay views and the others is crossed:
    // over the views 3, 1 and 0 that is one entry and one exit.
    EXPECT_EQ(g_hook_calls, (std::vector<int>{1, 0}));
    launcher_model_set_view(m.get(), 0);
    // Setting the view that is already open must not report a second exit.
    EXPECT_EQ(g_hook_calls.size(), 2u);

    // Player tabs run from 0 to 7 and are clamped, unlike the views: 12 opens tab 7 and -2 opens
    // tab 0, and the controller view opens in both cases.
    launcher_model_open_config(m.get(), 12);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_CONTROLLER);
    EXPECT_EQ(m->player_tab, 7);
    launcher_model_open_config(m.get(), -2);
    EXPECT_EQ(m->player_tab, 0);

    // Without netplay no hook is told.
    g_hook_calls.clear();
    g.netplay_enabled = 0;
    m = init(&g);
    // The hook is still in the description, so it is the missing netplay alone that keeps it
    // silent.
    launcher_model_set_view(m.get(), 9);
    EXPECT_TRUE(g_hook_calls.empty());
}

// The launch goes from idle to announced to launched. launcher_model_launch_due is meant to be
// asked once per frame: the first call after a request returns 0 so that the announcement gets
// drawn, and a later one returns 1 and moves the state on. It returns 1 for a single call, so a
// caller has to act on it at once.
TEST_F(LauncherModelTest, LaunchStates) {
    QarnLauncherCGameConfig g = nes_game();
    auto m = init(&g);
    EXPECT_FALSE(launcher_model_launch_announced(m.get()));
    // Asking while idle is harmless: it returns 0 and leaves the state as it is.
    EXPECT_EQ(launcher_model_launch_due(m.get()), 0);
    launcher_model_launch_request(m.get());
    EXPECT_TRUE(launcher_model_launch_announced(m.get()));
    EXPECT_EQ(launcher_model_launch_due(m.get()), 0);  // the frame of PLAY
    EXPECT_EQ(m->launch_state, LAUNCH_ANNOUNCED);
    // A pending action delays the launch without cancelling it. The state stays announced, and the
    // first call after the action is cleared returns 1.
    m->action = LAUNCHER_ACTION_CLOSE;
    EXPECT_EQ(launcher_model_launch_due(m.get()), 0);  // a non-zero ACTION holds it
    EXPECT_EQ(m->launch_state, LAUNCH_ANNOUNCED);
    m->action = LAUNCHER_ACTION_NONE;
    EXPECT_EQ(launcher_model_launch_due(m.get()), 1);
    EXPECT_EQ(m->launch_state, LAUNCH_LAUNCHED);
    // 0 returns the model to idle, while 1 leaves it launched, and does so even when the state was
    // idle before, as the second call shows.
    launcher_model_launch_finish(m.get(), 0);
    EXPECT_EQ(m->launch_state, LAUNCH_IDLE);
    launcher_model_launch_finish(m.get(), 1);
    EXPECT_EQ(m->launch_state, LAUNCH_LAUNCHED);
}

TEST_F(LauncherModelTest, RestoreDefaultsAndCommit) {
    QarnLauncherCSettings defaults{};
    defaults.window_scale = 3;
    defaults.Volume = 80;
    // Differs from the general default of 50, so the check below can tell whether the game's own
    // record was used. 77 is inside the accepted range of 4 to 240 and so passes the normalisation
    // unchanged.
    defaults.rewind_depth = 77;
    // Out of range on purpose: restored values go through limits as well, and 9 is expected as 4
    // although nes_game makes no run-ahead offer.
    defaults.RunAhead = 9;
    defaults.record_replay = 0;
    QarnLauncherCGameConfig g = nes_game();
    // Without this offer the replay flag would already be cleared at initialisation, and the check
    // that a restore keeps it could not show anything.
    g.record_replay_offered = 1;
    g.defaults = &defaults;
    QarnLauncherCSettings s{};
    s.window_scale = 5;
    s.record_replay = 1;
    s.rewind_depth = 100;
    s.rewind_interval = 4;
    auto m = init(&g, &s, "/roms/vorlen2.nes");
    ASSERT_TRUE(launcher_model_can_restore_defaults(m.get()));
    // Leaves the dashboard first, so that the last check can show that a restore does not move the
    // player to another view.
    launcher_model_set_view(m.get(), 1);
    // Restoring takes two steps: the request only raises the confirmation flag and leaves the
    // settings alone, and the second call replaces the settings and lowers the flag.
    launcher_model_request_restore_defaults(m.get());
    EXPECT_TRUE(m->restore_defaults_confirm);
    launcher_model_restore_defaults(m.get());
    EXPECT_FALSE(m->restore_defaults_confirm);
    EXPECT_EQ(m->settings.window_scale, 3);
    EXPECT_EQ(m->settings.Volume, 80);
    EXPECT_EQ(m->settings.record_replay, 1);  // kept
    EXPECT_EQ(m->settings.rewind_depth, 77);  // the game's own default, as at initialisation
    EXPECT_EQ(m->settings.RunAhead, 4);
    EXPECT_STREQ(launcher_model_rom_path(m.get()), "/roms/vorlen2.nes");
    EXPECT_EQ(m->view, 1);

    QarnLauncherCSettings out{};
    launcher_model_commit(m.get(), &out);
    // Compares the raw bytes of the whole record, so a field added to the settings is covered
    // without a change here.
    EXPECT_EQ(std::memcmp(&out, &m->settings, sizeof out), 0);
    launcher_model_commit(m.get(), nullptr);  // no destination: nothing to copy

    // Without a defaults record nothing restores.
    g.defaults = nullptr;
    m = init(&g, &s);
    EXPECT_FALSE(launcher_model_can_restore_defaults(m.get()));
    // Both steps must be harmless without a record: no confirmation is raised, and the restore
    // leaves window_scale at the 5 from s.
    launcher_model_request_restore_defaults(m.get());
    EXPECT_FALSE(m->restore_defaults_confirm);
    launcher_model_restore_defaults(m.get());
    EXPECT_EQ(m->settings.window_scale, 5);
}

TEST_F(LauncherModelTest, RomAndUserFolder) {
    QarnLauncherCGameConfig g = nes_game();
    auto m = init(&g, nullptr, "/roms/vorlen2.nes");
    EXPECT_TRUE(m->media_chosen);
    EXPECT_STREQ(m->media_label, "vorlen2.nes");
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), "/roms/vorlen2.nes");
    // A path given at the start counts as chosen but not as verified; the two states are separate.
    EXPECT_FALSE(launcher_model_rom_verified(m.get()));
    EXPECT_STREQ(launcher_model_user_dir(m.get()), "/games/vorlen2/");
    // A bare file name has no folder of its own, so the working directory is used. That depends on
    // where the test runs, so only the slash at each end is checked: the result is absolute and a
    // file name can be appended to it directly.
    g.config_path = "config.ini";
    m = init(&g);
    const std::string dir = launcher_model_user_dir(m.get());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(dir.front(), '/');
    // Longer than the folder buffer holds. The answer has to be empty and not a shortened path,
    // which could name a different folder.
    std::string long_path(600, 'd');
    long_path += "/config.ini";
    g.config_path = long_path.c_str();
    EXPECT_STREQ(launcher_model_user_dir(init(&g).get()), "");
    // The getters accept a null model and return an empty string, never null, so the result can be
    // printed or compared without a check.
    EXPECT_STREQ(launcher_model_rom_path(nullptr), "");
    EXPECT_STREQ(launcher_model_user_dir(nullptr), "");
}

// An empty label and "(unbound)" mean different things: empty is a button or hotkey the system
// does not have, "(unbound)" is one that exists but has no key.
TEST_F(LauncherModelTest, LabelsAtInitialisation) {
    QarnLauncherCGameConfig g = nes_game();
    auto m = init(&g);
    EXPECT_STREQ(m->key_labels[0][0], "Up");
    EXPECT_STREQ(m->key_labels[0][7], "A");
    EXPECT_STREQ(m->key_labels[0][8], "");  // beyond the NES profile's 8 buttons
    EXPECT_STREQ(m->key_labels_alt[0][3], "(unbound)");
    EXPECT_STREQ(m->pad_labels[0][3], "(unbound)");
    // nes_game declares no hotkeys, so even the first label is empty.
    EXPECT_STREQ(m->hotkey_labels[0], "");
    g.console_name = "PlayStation";
    m = init(&g);
    // The PlayStation profile has more buttons than there are default keys: index 11 is the last
    // with a key, and 12 to 23 exist but start unbound.
    EXPECT_STREQ(m->key_labels[0][11], "RShift");
    EXPECT_STREQ(m->key_labels[0][12], "(unbound)");
    EXPECT_STREQ(m->key_labels[0][23], "(unbound)");
}

// For each table the last valid index and the first one beyond it are tested, so adding a name
// means moving both lines. An index out of range gives "?" and never null.
TEST(LauncherNames, TablesAndCaseFolding) {
    EXPECT_STREQ(launcher_view_name(0), "Dashboard");
    EXPECT_STREQ(launcher_view_name(7), "Lobby");
    EXPECT_STREQ(launcher_view_name(8), "?");
    EXPECT_STREQ(launcher_view_name(-1), "?");
    EXPECT_STREQ(launcher_hotkey_name(20), "Screenshot");
    EXPECT_STREQ(launcher_hotkey_name(21), "?");
    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_button_name(12), "?");
    EXPECT_TRUE(lps_streq_ci("FamiCom", "famicom"));
    EXPECT_FALSE(lps_streq_ci("famicom", "famico"));
    // The two strings are the UTF-8 bytes of a capital and a small e with an acute accent. They
    // must stay different, as the comparison works byte by byte and does not depend on the locale.
    EXPECT_FALSE(lps_streq_ci("\xc3\x89", "\xc3\xa9"));  // only A-Z fold
    // These two differ by 0x20, just as "A" and "a" do, so folding by flipping that bit without a
    // range check would take them for equal.
    EXPECT_FALSE(lps_streq_ci("[", "{"));
    EXPECT_FALSE(lps_streq_ci(nullptr, "a"));
}

}  // namespace

// The description's records for the screens reach the model field by
// field; without them (this game's description) every field stays null or 0.
TEST_F(LauncherModelTest, ScreenRecordsOfTheDescription) {
    // These records are filled by position, so a field inserted in the middle of one of the
    // structs would shift the values after it. The texts all differ, which lets the checks below
    // notice a swap.
    static const QarnLauncherCAssistTools assist = {"Infinite lives."};
    static const QarnLauncherCGamePanel panel = {"/art/box.png", "Needs the MSU-1 pack.", "https://covers.example/{serial}.jpg",
                                                 "/art", "/patches/msu1.ips", 1, 1};
    static const QarnLauncherCScreenOffers offers = {1, 1, 1, 1, 1, 1, "View", "Wider views", 0x5u, 1, 1, "Shown online."};
    QarnLauncherCGameConfig g{};
    g.title = "Filled";
    g.credits_text = "Made by us.";
    g.game_text1 = "USA";
    g.assist_tools_offered = 1;
    g.assist_tools = &assist;
    g.game_panel = &panel;
    g.screen_offers = &offers;
    g.setup_wizard_offered = 1;
    g.generate_title = "Build it";
    g.generate_note = "From your disc.";
    g.generate_button = "Build";
    // Three models side by side: one with all records, one without a description, and one with an
    // empty description. The last two take different paths through the initialisation but must
    // agree.
    auto m = init(&g);
    auto none = init(nullptr);
    QarnLauncherCGameConfig zero{};
    auto bare = init(&zero);
    struct Text {
        // field is a pointer to a member of type const char *, so one loop can check any text of
        // the model. It is applied as (*m).*t.field because unique_ptr has no ->* operator.
        const char *what, *LauncherModel::*field, *expected;
    };
    const Text texts[] = {
        {"credits", &LauncherModel::credits_text, "Made by us."},
        {"region", &LauncherModel::region, "USA"},
        {"hint", &LauncherModel::assist_hint, "Infinite lives."},
        {"box art", &LauncherModel::boxart_path, "/art/box.png"},
        {"msu1 help", &LauncherModel::msu1_help, "Needs the MSU-1 pack."},
        {"cover", &LauncherModel::cover_url_template, "https://covers.example/{serial}.jpg"},
        {"artwork", &LauncherModel::artwork_dir, "/art"},
        {"msu1 patch", &LauncherModel::msu1_patch_path, "/patches/msu1.ips"},
        {"aspect label", &LauncherModel::aspect_row_label, "View"},
        {"aspect tip", &LauncherModel::aspect_row_tooltip, "Wider views"},
        {"identity", &LauncherModel::identity_note, "Shown online."},
        {"generate title", &LauncherModel::generate_title, "Build it"},
        {"generate note", &LauncherModel::generate_note, "From your disc."},
        {"generate button", &LauncherModel::generate_button, "Build"},
    };
    for (const Text &t : texts) {
        SCOPED_TRACE(t.what);
        // ASSERT, so that a field which was never copied is reported as null instead of as a text
        // mismatch.
        ASSERT_NE((*m).*t.field, nullptr);
        EXPECT_STREQ((*m).*t.field, t.expected);
        EXPECT_EQ((*none).*t.field, nullptr);
        EXPECT_EQ((*bare).*t.field, nullptr);
    }
    struct Flag {
        const char *what;
        uint8_t LauncherModel::*field;
    };
    const Flag flags[] = {
        {"assist tools", &LauncherModel::assist_tools},
        {"msu1 patch", &LauncherModel::msu1_patch_offered},
        {"preselected", &LauncherModel::media_preselected},
        {"start from", &LauncherModel::start_from_offered},
        {"antialiasing", &LauncherModel::offers_antialiasing},
        {"skip fmv", &LauncherModel::offers_skip_fmv},
        {"spu hq", &LauncherModel::offers_spu_hq},
        {"linear hidden", &LauncherModel::hide_linear_filter},
        {"smooth hidden", &LauncherModel::hide_smooth_motion},
        {"experimental", &LauncherModel::aspect_experimental},
        {"tabs hidden", &LauncherModel::hide_player_tabs},
        {"identity", &LauncherModel::identity_offered},
    };
    for (const Flag &f : flags) {
        SCOPED_TRACE(f.what);
        // Exactly 1, not merely non-zero, as the model stores offers as 0 or 1.
        EXPECT_EQ((*m).*f.field, 1);
        EXPECT_EQ((*none).*f.field, 0);
        EXPECT_EQ((*bare).*f.field, 0);
    }
    // 0x5 has bits 0 and 2 set. The mask is checked apart from the flags because it must arrive as
    // a whole and not be reduced to 1.
    EXPECT_EQ(m->player_mask, 0x5u);
    EXPECT_EQ(bare->player_mask, 0u);
    // The setup wording counts only with the setup wizard offered.
    g.setup_wizard_offered = 0;
    EXPECT_EQ(init(&g)->generate_title, nullptr);
}

// Run by the test below in a fresh process of this program (the warning
// is once per process): the charset, then two models.
TEST(LauncherTextEncodingChild, DISABLED_TwoModels) {
    // The DISABLED_ prefix keeps this out of a normal run, where earlier models would already have
    // used up the one warning. The parent test starts it by name, so renaming it means changing
    // the filter there.
    char charset[64];
    lm_environment_charset(charset, sizeof charset);
    // Written to stderr, the same stream as the warning, so the parent reads both in their order:
    // the charset first, then at most one warning.
    std::fprintf(stderr, "charset %s\n", charset);
    // Two models, because one could not show that the second initialisation stays silent.
    auto a = std::make_unique<LauncherModel>(), b = std::make_unique<LauncherModel>();
    launcher_model_init(a.get(), nullptr, nullptr, nullptr);
    launcher_model_init(b.get(), nullptr, nullptr, nullptr);
}

// The locale variables as setlocale(LC_CTYPE, "") weighs them: a set LC_ALL
// wins, then LC_CTYPE, then LANG; empty ones do not count; a locale that is
// not installed leaves "C". The warning comes at most once per process.
TEST(LauncherTextEncoding, CharsetOfTheEnvironmentAndTheWarningOnce) {
    struct Case {
        // A null pointer means the variable is not set, an empty string that it is set but empty.
        // The two have to give the same result but reach it by different ways.
        const char *lc_all, *lc_ctype, *lang;
        const char *charset;
    };
    // ANSI_X3.4-1968 is the name glibc gives the character set of the "C" locale, so these rows
    // expect a Linux system with glibc and its C.UTF-8 locale.
    const Case cases[] = {
        {"C", nullptr, nullptr, "ANSI_X3.4-1968"},
        {"C.UTF-8", nullptr, nullptr, "UTF-8"},
        {nullptr, "C.UTF-8", "C", "UTF-8"},
        {"", "", "C.UTF-8", "UTF-8"},
        {"C", "C.UTF-8", "C.UTF-8", "ANSI_X3.4-1968"},
        {nullptr, nullptr, "xx_NOWHERE.UTF-8", "ANSI_X3.4-1968"},
        {nullptr, nullptr, nullptr, "ANSI_X3.4-1968"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " " + (c.lc_ctype ? c.lc_ctype : "-") + " " +
                     (c.lang ? c.lang : "-"));
        const std::string err = child_stream(2, [&] {
            const char *names[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
            const char *values[3] = {c.lc_all, c.lc_ctype, c.lang};
            // Variables without a value are removed, not just skipped, as the child would
            // otherwise inherit the locale of whoever runs the tests.
            for (int i = 0; i < 3; ++i) values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
            const int null_out = open("/dev/null", O_WRONLY);
            // Sends the child's own googletest report to /dev/null. stderr is left alone, since
            // its text is what gets compared.
            dup2(null_out, 1);
            // Replaces the child by a new run of this same program, so its once-per-process state
            // starts afresh, which a mere fork would not give. The last argument needs the cast
            // because a variadic call does not convert nullptr to the char pointer that execl
            // looks for as the end of the list.
            execl("/proc/self/exe", "test_launcher_core", "--gtest_also_run_disabled_tests",
                  "--gtest_filter=LauncherTextEncodingChild.DISABLED_TwoModels", static_cast<char *>(nullptr));
            // Reached only when execl fails. _exit leaves without running exit handlers or
            // flushing buffers copied from the parent, and the missing charset line then makes the
            // comparison fail.
            _exit(127);
        });
        std::string expected = std::string("charset ") + c.charset + "\n";
        if (std::strcmp(c.charset, "UTF-8") != 0)
            expected += std::string("[launcher] text encoding is ") + c.charset +
                        ", not UTF-8; paths with non-ASCII characters may not open\n";
        // Exact equality covers the count as well: a second warning, or one under UTF-8, would
        // make the text longer than expected.
        EXPECT_EQ(err, expected);
    }
}
