// The pause menu over a real window, renderer, settings record and machine:
// its rows (sections, page orders, mod rows over the real mod provider,
// shortcut hints, disk rows, game rows, the row limit), its callbacks
// offline and during netplay, the views and the drawing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mods/runtime/nes_mod.h"
#include "mods/runtime/qarn_launcher_mod_provider.h"
#include "platform/qp_png.h"
#include "tests/mods/runtime/runtime_test_util.h"
#include "tests/ui/overlay_harness.h"
#include "ui/qarn_imgui_compat.h"

using namespace overlay_test;
using Ids = std::vector<std::string>;

namespace {

int32_t value_of(const char *id) {
    int32_t v = -999;
    const QarnRuntimeUiItem *it = item(id);
    if (!it || !qarn_runtime_ui_current_value(cyc_ui_runtime(), it, &v)) return -999;
    return v;
}
int set(const char *id, int32_t v) {
    const QarnRuntimeUiItem *it = item(id);
    return it ? cyc_ui_runtime()->config.set_value(nullptr, it, v) : -1;
}
int act(const char *id) {
    const QarnRuntimeUiItem *it = item(id);
    return it ? cyc_ui_runtime()->config.run_action(nullptr, it) : -1;
}
int enabled(const char *id) {
    const QarnRuntimeUiItem *it = item(id);
    return it ? qarn_runtime_ui_item_enabled(cyc_ui_runtime(), it) : -1;
}
std::string status() { return cyc_ui_runtime()->status; }

// A game contract with its own menu page, callbacks and online check.
struct Game {
    static inline int32_t speed = 3;
    static inline bool menu_open = false;
    static inline int actions = 0;
    static inline int draws = 0;
    static inline int view = 0;
    static inline std::vector<QarnRuntimeUiItem> rows;
    static int get(void *, const QarnRuntimeUiItem *it, int32_t *v) {
        if (std::strcmp(it->id, "game.speed") != 0) return 0;
        *v = speed;
        return 1;
    }
    static int set(void *, const QarnRuntimeUiItem *it, int32_t v) {
        if (std::strcmp(it->id, "game.speed") != 0) return 0;
        speed = v;
        return 1;
    }
    static int action(void *, const QarnRuntimeUiItem *) {
        ++actions;
        menu_open = true;
        return 1;
    }
    static int is_enabled(void *, const QarnRuntimeUiItem *it) { return std::strcmp(it->id, "game.locked") != 0; }
    static int open(void *) { return menu_open ? 1 : 0; }
    static void draw(void *) { ++draws; }
    static bool online_ok(void *, const QarnRuntimeUiItem *, int32_t v) { return v <= 4; }
    static int get_view(void *) { return view; }
    static bool set_view(void *, int v) {
        if (v == 2) return false;
        view = v;
        return true;
    }
    static inline cyc_host_menu_ops ops{nullptr, get, set, action, is_enabled};
    static cyc_host_extras_table table(size_t extra_rows = 0) {
        rows = {{"game.speed", "Game", "Speed", "", QARN_RUI_RANGE, 1, 9, 1, nullptr, 0, nullptr},
                {"game.menu", "Game", "Game menu", "", QARN_RUI_ACTION, 0, 0, 1, nullptr, 0, nullptr},
                {"game.locked", "Game", "Locked", "", QARN_RUI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}};
        for (size_t i = 0; i < extra_rows; ++i)
            rows.push_back({"game.filler", "Filler", "Filler", "", QARN_RUI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr});
        cyc_host_extras_table t{};
        t.view_count = 6;
        t.get_view = get_view;
        t.set_view = set_view;
        t.menu_page = rows.data();
        t.menu_state = rows.size();
        t.menu_ops = &ops;
        t.menu_open = open;
        t.window_hook = draw;
        t.window_record = online_ok;
        return t;
    }
};

}  // namespace

TEST(OverlayRows, SectionsAndPageOrders) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    EXPECT_EQ(sections(), (Ids{"Display", "Graphics", "Audio", "System", "Controls"}));
    EXPECT_EQ(section_ids("Display"), (Ids{"display.fullscreen", "display.window_scale"}));
    EXPECT_EQ(section_ids("Graphics"), (Ids{"graphics.integer_scale", "cyc.scaling_filter", "cyc.vsync"}));
    EXPECT_EQ(section_ids("Audio"), (Ids{"audio.enabled", "audio.volume", "audio.synthesis"}));
    EXPECT_EQ(section_ids("System"), (Ids{"system.resume", "cyc.quit", "cyc.states", "cyc.rewind"}));
    EXPECT_STREQ(cyc_ui_runtime()->config.subtitle, "NES");
    EXPECT_STREQ(cyc_ui_runtime()->config.title, "demo");
    EXPECT_EQ(item("cyc.mod.0"), nullptr);  // no provider: no Mods section
}

TEST(OverlayRows, ZapperRowsWhenOneIsAttached) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(cyc_zapper_attach(2));
    ASSERT_TRUE(h.start());
    EXPECT_EQ(sections(), (Ids{"Display", "Graphics", "Audio", "System", "Controls", "Zapper"}));
    EXPECT_EQ(section_ids("Zapper"), (Ids{"cyc.zapper.mouse", "cyc.zapper.crosshair"}));
    g_settings.zapper_mouse = 0;
    EXPECT_EQ(set("cyc.zapper.mouse", 5), 1);
    EXPECT_EQ(g_settings.zapper_mouse, 1);
    EXPECT_EQ(set("cyc.zapper.crosshair", 0), 1);
    EXPECT_EQ(value_of("cyc.zapper.crosshair"), 0);
}

TEST(OverlayRows, ShortcutRowsShowBindingsAndAreDisabled) {
    OVERLAY_HARNESS(h);
    g_settings.bindings.shortcut[1] = {SDL_SCANCODE_ESCAPE, 0};
    g_settings.bindings.shortcut[5] = {0, 0};
    ASSERT_TRUE(h.start());
    // Without a disk system, shortcut 0 is left out.
    EXPECT_EQ(section_ids("Controls"), (Ids{"cyc.shortcut.1", "cyc.shortcut.2", "cyc.shortcut.3", "cyc.shortcut.4",
                                            "cyc.shortcut.5", "cyc.shortcut.6"}));
    EXPECT_STREQ(item("cyc.shortcut.1")->label, "Menu: ESCAPE");
    EXPECT_STREQ(item("cyc.shortcut.5")->label, "Save-state menu: unbound");
    for (int i = 1; i < 7; ++i) {
        const std::string id = "cyc.shortcut." + std::to_string(i);
        EXPECT_EQ(enabled(id.c_str()), 0) << id;
        EXPECT_EQ(act(id.c_str()), 0) << id;
    }
    // Live texts follow the settings when the menu opens.
    g_settings.bindings.shortcut[5] = {SDL_SCANCODE_F7, 0};
    cyc_ui_toggle_menu();
    EXPECT_STREQ(item("cyc.shortcut.5")->label, "Save-state menu: F7");
}

TEST(OverlayRows, DiskRowsWithDiskSystem) {
    OVERLAY_HARNESS(h);
    h.host.fds = true;
    ASSERT_TRUE(h.start());
    EXPECT_EQ(sections(), (Ids{"Display", "Graphics", "Audio", "System", "Disk Drive", "Controls"}));
    EXPECT_EQ(section_ids("Disk Drive"), (Ids{"cyc.disk.side", "cyc.disk.next", "cyc.disk.eject"}));
    EXPECT_EQ(section_ids("Controls").front(), "cyc.shortcut.0");
    EXPECT_STREQ(cyc_ui_runtime()->config.subtitle, "FAMICOM DISK SYSTEM");
    const QarnRuntimeUiItem *side = item("cyc.disk.side");
    ASSERT_EQ(side->choice_count, 1u);  // this system has no sides: "Empty" only
    EXPECT_STREQ(side->choices[0], "Empty");
    EXPECT_EQ(side->choice_values[0], -1);
    // The disk-less drive's record is all zeros: side 0 in, motor off.
    EXPECT_STREQ(side->help, "Motor off.");
    EXPECT_STREQ(item("cyc.disk.eject")->label, "Eject the disk");
    EXPECT_EQ(value_of("cyc.disk.side"), 0);
    g_online = true;
    EXPECT_EQ(enabled("cyc.disk.side"), 0);
    EXPECT_EQ(set("cyc.disk.side", 0), 0);
    g_online = false;
}

TEST(OverlayRows, GameRowsThroughTheContract) {
    OVERLAY_HARNESS(h);
    const cyc_host_extras_table t = Game::table();
    h.host.extras = &t;
    ASSERT_TRUE(h.start());
    EXPECT_EQ(sections(), (Ids{"Display", "Graphics", "Audio", "System", "Controls", "Game"}));
    // A view-mode mask and setter add the view row.
    EXPECT_EQ(section_ids("Display"), (Ids{"display.fullscreen", "display.window_scale", "display.view_mode"}));
    EXPECT_EQ(value_of("game.speed"), 3);
    EXPECT_EQ(set("game.speed", 5), 1);
    EXPECT_EQ(Game::speed, 5);
    EXPECT_EQ(enabled("game.locked"), 0);
    EXPECT_EQ(enabled("game.speed"), 1);
    // Netplay: a game row changes only where the online check allows.
    g_online = true;
    EXPECT_EQ(enabled("game.speed"), 0);  // current 5 is refused online
    EXPECT_EQ(set("game.speed", 6), 0);
    EXPECT_EQ(set("game.speed", 4), 1);
    EXPECT_EQ(enabled("game.speed"), 1);
    EXPECT_EQ(act("game.menu"), 0);
    EXPECT_EQ(set("display.view_mode", 1), 1);
    g_online = false;
    // View mode: the setter decides, ViewMode stores.
    EXPECT_EQ(set("display.view_mode", 2), 0);
    EXPECT_EQ(set("display.view_mode", 1), 1);
    EXPECT_EQ(g_settings.view_mode, 1);
    EXPECT_EQ(value_of("display.view_mode"), 1);
    // A game action that opens the game's menu closes the runtime menu.
    cyc_ui_toggle_menu();
    ASSERT_TRUE(qarn_runtime_ui_is_open(cyc_ui_runtime()));
    EXPECT_EQ(act("game.menu"), 1);
    EXPECT_FALSE(qarn_runtime_ui_is_open(cyc_ui_runtime()));
    EXPECT_TRUE(cyc_ui_menu_open());  // the game's menu is open
    // Navigation is ignored while the game's menu is open.
    cyc_ui_nav(QARN_RUI_NAV_TOGGLE, false);
    EXPECT_FALSE(qarn_runtime_ui_is_open(cyc_ui_runtime()));
    // The overlay draws the game's menu.
    const int draws = Game::draws;
    h.draw();
    EXPECT_EQ(Game::draws, draws + 1);
    Game::menu_open = false;
    EXPECT_FALSE(cyc_ui_menu_open());
}

TEST(OverlayRows, RowLimitLeavesLateRowsOut) {
    OVERLAY_HARNESS(h);
    const cyc_host_extras_table t = Game::table(200);
    h.host.extras = &t;
    ASSERT_TRUE(h.start());
    // 3 own rows + 6 shortcuts + 119 of the game's fill the table.
    EXPECT_EQ(section_ids("Filler").size(), 128u - 3 - 6 - 3);
    EXPECT_EQ(item("cyc.quit"), nullptr);
    EXPECT_EQ(item("cyc.states"), nullptr);
    EXPECT_EQ(item("cyc.rewind"), nullptr);
    EXPECT_NE(item("system.resume"), nullptr);  // the standard rows are the builder's
}

namespace {

// A catalog on disk with one package: a feature with boolean, choice (17
// choices) and integer options, a choice option without choices, and enough
// further features to pass 48 rows.
struct Mods {
    rttest::OnDisk disk;
    const QarnLauncherCModProvider *provider = nullptr;
    Mods() {
        std::vector<std::string> choices;
        for (int i = 0; i < 17; ++i) choices.push_back("c" + std::to_string(i));
        std::string body = rttest::feature("look", "description = \"Changes the look.\"\n") +
                           rttest::bool_option("look", "glow") + rttest::choice_option("look", "tint", "c2", choices) +
                           rttest::int_option("look", "size", "7", "2", "20");
        for (int f = 0; f < 12; ++f) {
            const std::string id = "extra" + std::to_string(f);
            body += rttest::feature(id) + rttest::bool_option(id, "a") + rttest::bool_option(id, "b") +
                    rttest::int_option(id, "c", "1");
        }
        disk.place(disk.manifest("pkg", "1.0", body));
        std::string error;
        EXPECT_TRUE(disk.start(&error)) << error;
        provider = nes_mod_runtime_launcher_provider_c();
    }
};

}  // namespace

TEST(OverlayRows, ModRowsFromTheRealProvider) {
    OVERLAY_HARNESS(h);
    Mods mods;
    ASSERT_NE(mods.provider, nullptr);
    nes_mod_lock_feature("pkg", "extra0");
    h.host.mod_provider = mods.provider;
    const std::string image = mods.disk.image.string();
    h.host.image_path = image.c_str();
    ASSERT_TRUE(h.start());
    const Ids ids = section_ids("Mods");
    ASSERT_EQ(ids.size(), 48u);  // 4 rows of "look" + 11 x 4 of the others would be 52
    EXPECT_EQ(ids.front(), "cyc.mod.0");
    EXPECT_EQ(ids.back(), "cyc.mod.47");
    EXPECT_EQ(sections().back(), "Mods");
    const QarnRuntimeUiItem *feature = item("cyc.mod.0");
    EXPECT_EQ(feature->kind, QARN_RUI_TOGGLE);
    EXPECT_STREQ(feature->help, "Changes the look.");
    const QarnRuntimeUiItem *glow = item("cyc.mod.1");
    EXPECT_EQ(glow->kind, QARN_RUI_TOGGLE);
    EXPECT_STREQ(glow->label, "Option glow");
    const QarnRuntimeUiItem *tint = item("cyc.mod.2");
    ASSERT_EQ(tint->kind, QARN_RUI_CHOICE);
    EXPECT_EQ(tint->choice_count, 16u);  // the 17th is not listed
    EXPECT_STREQ(tint->choices[15], "Choice c15");
    const QarnRuntimeUiItem *size = item("cyc.mod.3");
    EXPECT_EQ(size->kind, QARN_RUI_RANGE);
    EXPECT_EQ(size->min, 2);
    EXPECT_EQ(size->max, 20);
    EXPECT_EQ(value_of("cyc.mod.2"), 2);
    EXPECT_EQ(value_of("cyc.mod.3"), 7);
    // A locked feature shows the restart help and is disabled.
    const QarnRuntimeUiItem *locked = item("cyc.mod.4");
    EXPECT_STREQ(locked->help, "Change this mod in the launcher, then restart the game.");
    EXPECT_EQ(enabled("cyc.mod.4"), 0);

    // Options of a disabled feature are disabled until it is enabled.
    const int before = g_mods_changed;
    const int applies = g_apply;
    EXPECT_EQ(value_of("cyc.mod.0"), 0);
    EXPECT_EQ(enabled("cyc.mod.1"), 0);
    EXPECT_EQ(set("cyc.mod.0", 1), 1);
    EXPECT_EQ(status(), "Mod setting applied");
    EXPECT_EQ(g_mods_changed, before + 1);
    EXPECT_EQ(g_apply, applies);  // a mod change does not apply settings
    EXPECT_EQ(value_of("cyc.mod.0"), 1);
    EXPECT_EQ(enabled("cyc.mod.1"), 1);
    EXPECT_EQ(set("cyc.mod.2", 5), 1);
    EXPECT_EQ(value_of("cyc.mod.2"), 5);
    EXPECT_EQ(set("cyc.mod.2", 16), 0);  // outside the listed choices: refused
    EXPECT_EQ(set("cyc.mod.3", 12), 1);
    EXPECT_EQ(value_of("cyc.mod.3"), 12);
    EXPECT_EQ(set("cyc.mod.1", 1), 1);
    EXPECT_EQ(value_of("cyc.mod.1"), 1);
    // A value the provider refuses reports its sentence.
    EXPECT_EQ(set("cyc.mod.3", 99), 0);
    const char *e = mods.provider->error(nullptr);
    EXPECT_EQ(status(), std::string(e && *e ? e : "The mod setting was not applied").substr(0, 47));
    EXPECT_EQ(g_mods_changed, before + 4);
    // During netplay mod rows are disabled and refused.
    g_online = true;
    EXPECT_EQ(enabled("cyc.mod.0"), 0);
    EXPECT_EQ(set("cyc.mod.0", 0), 0);
    g_online = false;
}

// set_value, run_action and is_enabled of the menu's own rows, offline and
// during netplay.
TEST(OverlayCallbacks, SettingsQuitAndStatesTable) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    struct Case {
        const char *id;
        int32_t value;
        int result;
        int32_t stored;
    };
    const Case cases[] = {
        {"display.fullscreen", 5, 1, 2},    {"display.fullscreen", -1, 1, 0}, {"display.window_scale", 0, 1, 1},
        {"display.window_scale", 9, 1, 8}, {"audio.volume", 150, 1, 100},     {"audio.volume", -3, 1, 0},
        {"audio.synthesis", 1, 1, 1},      {"audio.synthesis", 2, 0, 1},      {"audio.synthesis", -1, 0, 1},
        {"cyc.scaling_filter", 2, 1, 2},   {"cyc.scaling_filter", 1, 1, 1},   {"cyc.vsync", 7, 1, 1},
        {"graphics.integer_scale", 3, 1, 1}, {"audio.enabled", 0, 1, 0},
    };
    for (bool online : {false, true}) {
        g_online = online;
        for (const Case &c : cases) {
            const int applies = g_apply;
            EXPECT_EQ(set(c.id, c.value), c.result) << c.id << " " << c.value << " online " << online;
            EXPECT_EQ(value_of(c.id), c.stored) << c.id;
            EXPECT_EQ(g_apply, applies + c.result) << c.id;
        }
    }
    EXPECT_EQ(g_settings.linear_filter, 1);
    EXPECT_EQ(g_settings.sharp_filter, 0);
    g_online = false;
    // Window scale is enabled only while windowed.
    set("display.fullscreen", 1);
    EXPECT_EQ(enabled("display.window_scale"), 0);
    set("display.fullscreen", 0);
    EXPECT_EQ(enabled("display.window_scale"), 1);

    // Changes through the menu save the settings file at once.
    set("audio.volume", 50);
    ASSERT_TRUE(qarn_runtime_ui_open_section(cyc_ui_runtime(), "Audio"));
    const int saves = g_save;
    cyc_ui_nav(QARN_RUI_NAV_DOWN, false);  // Volume
    cyc_ui_nav(QARN_RUI_NAV_LEFT, false);
    EXPECT_EQ(g_save, saves + 1);
    cyc_settings reread;
    cyc_settings_default(&reread);
    ASSERT_TRUE(cyc_settings_load(&reread, g_settings_path.c_str(), nullptr, nullptr));
    EXPECT_EQ(reread.volume, g_settings.volume);
    EXPECT_LT(reread.volume, 50);
    cyc_ui_toggle_menu();

    // Quit: arms, quits inside 2999 ms, re-arms after it; online wording.
    for (bool online : {false, true}) {
        g_online = online;
        const int quits = g_quit;
        g_now = 10000;
        EXPECT_EQ(act("cyc.quit"), 0);
        EXPECT_EQ(status(), online ? "Press again to leave the match" : "Press again to quit");
        g_now = 13000;  // 3000 ms: only re-arms
        EXPECT_EQ(act("cyc.quit"), 0);
        g_now = 15999;
        EXPECT_EQ(act("cyc.quit"), 1);
        EXPECT_EQ(g_quit, quits + 1);
        // Opening the menu disarms.
        g_now = 20000;
        EXPECT_EQ(act("cyc.quit"), 0);
        cyc_ui_toggle_menu();
        cyc_ui_toggle_menu();
        EXPECT_EQ(act("cyc.quit"), 0);
        EXPECT_EQ(g_quit, quits + 1);
    }
    // States and rewind: enabled only while states are usable.
    g_online = true;
    EXPECT_EQ(enabled("cyc.states"), 0);
    EXPECT_EQ(enabled("cyc.rewind"), 0);
    EXPECT_EQ(act("cyc.states"), 0);
    g_online = false;
    EXPECT_EQ(enabled("cyc.states"), 1);
    cyc_ui_toggle_menu();
    EXPECT_EQ(act("cyc.rewind"), 1);
    EXPECT_FALSE(qarn_runtime_ui_is_open(cyc_ui_runtime()));
    EXPECT_TRUE(cyc_state_ui_is_open());
    cyc_state_ui_close();
    cyc_ui_toggle_menu();
    EXPECT_EQ(act("system.resume"), 1);
    EXPECT_FALSE(cyc_ui_menu_open());
}

// A change the settings file cannot take says so in the status line instead
// of "Saved", for every kind of row (range, toggle, choice); once the file
// can be written again, "Saved" returns.
TEST(OverlayCallbacks, AChangeThatCannotBeWrittenIsNotSaved) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    const std::string writable = g_settings_path;
    std::ofstream(h.dir / "not-a-folder") << "x";
    const std::string unwritable = h.dir / "not-a-folder/config.ini";
    struct Case {
        int down;      // rows below the first of the Audio page
        int nav;       // the key that changes the row
    };
    const Case rows[] = {{1, QARN_RUI_NAV_LEFT}, {0, QARN_RUI_NAV_ACCEPT}, {2, QARN_RUI_NAV_RIGHT}};
    for (const Case &c : rows) {
        for (const std::string &path : {unwritable, writable}) {
            g_settings_path = path;
            const bool can_write = path == writable;
            ASSERT_TRUE(qarn_runtime_ui_open_section(cyc_ui_runtime(), "Audio"));
            for (int i = 0; i < c.down; ++i) cyc_ui_nav(QARN_RUI_NAV_DOWN, false);
            const int saves = g_save;
            cyc_ui_nav(c.nav, false);
            EXPECT_EQ(g_save, saves + 1) << "row " << c.down;
            EXPECT_EQ(status(), can_write ? "Saved" : "Not saved: cannot write config.ini") << "row " << c.down;
            cyc_ui_toggle_menu();
        }
    }
}

TEST(OverlayCallbacks, StatesNeedBothHostCalls) {
    OVERLAY_HARNESS(h);
    h.host.restore_state_blob = nullptr;
    h.host.states_available = nullptr;
    ASSERT_TRUE(h.start());
    EXPECT_EQ(enabled("cyc.states"), 0);
    EXPECT_FALSE(cyc_ui_open_states(0));
}

TEST(OverlayViews, MenuBrowserAndNavigation) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    EXPECT_FALSE(cyc_ui_menu_open());
    cyc_ui_nav(QARN_RUI_NAV_TOGGLE, false);  // the model's own toggle
    EXPECT_TRUE(cyc_ui_menu_open());
    cyc_ui_toggle_menu();
    EXPECT_FALSE(cyc_ui_menu_open());
    cyc_ui_toggle_menu();
    // Opening the browser closes the menu; toggling closes only the browser.
    EXPECT_TRUE(cyc_ui_open_states(0));
    EXPECT_FALSE(qarn_runtime_ui_is_open(cyc_ui_runtime()));
    EXPECT_TRUE(cyc_ui_menu_open());
    cyc_ui_nav(QARN_RUI_NAV_TOGGLE, false);  // ignored while the browser is open
    EXPECT_FALSE(qarn_runtime_ui_is_open(cyc_ui_runtime()));
    cyc_ui_toggle_menu();
    EXPECT_FALSE(cyc_ui_menu_open());
    // Opening the same view again closes it; the other view switches.
    EXPECT_TRUE(cyc_ui_open_states(1));
    EXPECT_TRUE(cyc_ui_open_states(0));
    cyc_state_ui_view v;
    cyc_state_ui_inspect(&v);
    EXPECT_EQ(v.mode, 1);
    EXPECT_TRUE(cyc_ui_open_states(0));
    EXPECT_FALSE(cyc_ui_menu_open());
    g_online = true;
    EXPECT_FALSE(cyc_ui_open_states(1));
    g_online = false;
}

namespace {
// The game menu's view of Return, frame by frame.
struct Seen {
    static inline int pressed = 0, down = 0;
    static void hook(void *) {
        if (ImGui::IsKeyPressed(SDL_SCANCODE_RETURN, false)) ++pressed;
        if (ImGui::IsKeyDown(SDL_SCANCODE_RETURN)) ++down;
    }
};
}  // namespace

// A key tapped within one frame through real key events (XTEST into the
// harness window): the game's menu, drawn by the overlay's ImGui frame,
// sees Return pressed on exactly one frame, and held on that frame.
TEST(OverlayViews, KeyTapWithinOneFrameReachesTheMenuLibraryOnce) {
    OVERLAY_HARNESS(h);
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    cyc_host_extras_table t = Game::table();
    t.window_hook = Seen::hook;
    h.host.extras = &t;
    ASSERT_TRUE(h.start());
    Game::menu_open = true;
    ASSERT_EQ(std::system("xdotool search --sync --name '^overlay$' windowfocus --sync >/dev/null 2>&1"), 0);
    // One frame's events: pump until the release is in, as the window's loop would.
    auto frame_events = [](bool *released) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            cyc_ui_process_event(&ev);
            if (ev.type == SDL_KEYUP && ev.key.keysym.scancode == SDL_SCANCODE_RETURN) *released = true;
        }
    };
    bool released = false;
    for (int i = 0; i < 5; ++i) {  // settle the focus events
        frame_events(&released);
        h.draw();
    }
    Seen::pressed = Seen::down = 0;
    ASSERT_EQ(std::system("xdotool key Return"), 0);
    for (int i = 0; i < 200 && !released; ++i) {
        SDL_Delay(10);
        SDL_PumpEvents();
        SDL_Event peek;
        if (SDL_PeepEvents(&peek, 1, SDL_PEEKEVENT, SDL_KEYUP, SDL_KEYUP) > 0) frame_events(&released);
    }
    ASSERT_TRUE(released) << "no key events reached the window";
    h.draw();
    EXPECT_EQ(Seen::pressed, 1);
    EXPECT_EQ(Seen::down, 1);
    for (int i = 0; i < 3; ++i) {
        frame_events(&released);
        h.draw();
    }
    EXPECT_EQ(Seen::pressed, 1);
    EXPECT_EQ(Seen::down, 1);
    Game::menu_open = false;
}

TEST(OverlayDrawing, DrawsInOutputPixelsAndRestoresTheRenderer) {
    OVERLAY_HARNESS(h);
    ASSERT_TRUE(h.start());
    // Nothing open: nothing drawn.
    SDL_RenderSetLogicalSize(h.renderer, 256, 240);
    int w = 0, hh = 0;
    std::vector<uint32_t> closed = h.draw(&w, &hh);
    for (uint32_t p : closed) ASSERT_EQ(p & 0xFFFFFF, 0x3C3C3Cu);
    cyc_ui_toggle_menu();
    SDL_RenderSetLogicalSize(h.renderer, 256, 240);
    SDL_Rect vp{10, 20, 200, 100};
    SDL_RenderSetViewport(h.renderer, &vp);
    SDL_Rect before;
    SDL_RenderGetViewport(h.renderer, &before);
    const std::vector<uint32_t> px = h.draw(&w, &hh);
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(h.renderer, &lw, &lh);
    EXPECT_EQ(lw, 256);
    EXPECT_EQ(lh, 240);
    SDL_Rect after;
    SDL_RenderGetViewport(h.renderer, &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    SDL_BlendMode mode;
    SDL_GetRenderDrawBlendMode(h.renderer, &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_NONE);
    // The menu covers the output, far outside the 256 x 240 logical area's
    // first scale: its pixels differ from the grey near the right and bottom.
    int changed_right = 0;
    for (int y = 0; y < hh; ++y)
        for (int x = w * 3 / 4; x < w; ++x) changed_right += (px[size_t(y) * w + x] & 0xFFFFFF) != 0x3C3C3Cu;
    EXPECT_GT(changed_right, 1000);
    if (const char *out = std::getenv("OVERLAY_SHOTS"))
        qp_png_write_file((std::string(out) + "/menu.png").c_str(), px.data(), w, hh, w);
}

TEST(OverlayStart, ForcedBackendFailuresPrintTheirLine) {
    OVERLAY_HARNESS(h);  // one display per process: SDL stays bound to it
    for (int which : {1, 2}) {
        cyc_ui_force_start_failure(which);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(h.start());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, which == 1 ? "cyc ui: ImGui SDL2 platform initialization failed\n"
                                  : "cyc ui: ImGui SDL_Renderer2 initialization failed\n");
        cyc_ui_force_start_failure(0);
        // The menu answers without drawing.
        EXPECT_FALSE(cyc_ui_menu_open());
        cyc_ui_toggle_menu();
        EXPECT_TRUE(cyc_ui_menu_open());
        cyc_ui_nav(QARN_RUI_NAV_BACK, false);
        EXPECT_FALSE(cyc_ui_menu_open());
        cyc_ui_toggle_menu();
        std::vector<uint32_t> px = h.draw();
        for (uint32_t p : px) ASSERT_EQ(p & 0xFFFFFF, 0x3C3C3Cu);
        cyc_ui_shutdown();
        EXPECT_EQ(cyc_ui_runtime(), nullptr);
    }
    // After the failures a start succeeds and draws.
    ASSERT_TRUE(h.start());
    cyc_ui_toggle_menu();
    int changed = 0;
    for (uint32_t p : h.draw()) changed += (p & 0xFFFFFF) != 0x3C3C3Cu;
    EXPECT_GT(changed, 1000);
    cyc_ui_shutdown();
    // A missing record member: no menu, its own line.
    h.host.now_ms = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.start());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cyc ui: the runtime menu could not be created\n");
}

TEST(OverlayStart, ShutdownAndRestart) {
    OVERLAY_HARNESS(h);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(h.start());
        cyc_ui_toggle_menu();
        h.picture();
        ASSERT_TRUE(cyc_ui_open_states(0));
        h.draw();
        cyc_ui_shutdown();
        EXPECT_FALSE(cyc_ui_menu_open());
    }
}
