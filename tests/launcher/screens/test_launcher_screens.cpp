// The launcher screens without a window: the panel registry and composed
// lists, asset paths, the event router (mod capture, logical mouse
// coordinates, dropped saves, pad navigation), Saturn pad labels, the smoke
// limit, per-frame input over SDL virtual pads (Saturn labels, the ZAD
// D-pad capture, the release wait of a pad capture), the capture's pad, and the font atlas with a double of the emoji renderer (density,
// fallback font, sprite sizes, the cap and byte budget, colour copies,
// style).
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/launcher_backend.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_widgets.h"
#include "tests/launcher/screens/emoji_double.h"
#include "tests/scratch_dir.h"
#include "tests/slurp.h"
#include "ui/qarn_font_files.h"
#include "ui/qarn_imgui_compat.h"

namespace {

using namespace qui;

// --- Registry ---

TEST(LauncherRegistry, RowsInOrderWithTheirPagesColumnsAndTests) {
    // The names, places and callbacks the registry must hold, in its own order. `tested` says
    // whether a panel carries an `available` callback, not whether that callback accepts the
    // current model.
    struct Row {
        const char *name;
        int page, column;
        bool tested;
    };
    const Row want[] = {{"game", 0, 0, false},   {"controller", 0, 1, false}, {"identity", 0, 1, true},
                        {"save", 0, 2, true},    {"tpak", 0, 1, true},        {"video", 1, 0, false},
                        {"audio", 1, 1, false},  {"input", 1, 1, true},       {"system", 1, 1, true},
                        {"solar", 1, 1, true},   {"hotkeys", 1, 2, false},    {"controller_config", 2, 2, false}};
    // The registry is walked by pointer beside the table, so a panel added, removed or moved shows
    // up at the first row that no longer lines up.
    const LauncherPanel *row = launcher_panels_all();
    for (const Row &w : want) {
        // Fatal on purpose: a registry that ends early puts `row` on its terminator, and the
        // `++row` below would then step beyond the array.
        ASSERT_NE(row->name, nullptr) << w.name;
        EXPECT_STREQ(row->name, w.name);
        EXPECT_EQ(row->page, w.page) << w.name;
        EXPECT_EQ(row->column, w.column) << w.name;
        EXPECT_EQ(row->available != nullptr, w.tested) << w.name;
        EXPECT_NE(row->draw, nullptr) << w.name;
        // The lookup must return the registry entry itself. The pointer arithmetic after the loop
        // relies on that.
        EXPECT_EQ(launcher_panel_find(w.name), row);
        // Without a model a tested row is unavailable; an untested one always is.
        EXPECT_EQ(launcher_panel_available(row, nullptr), w.tested ? 0 : 1) << w.name;
        ++row;
    }
    // After the last expected row the pointer must rest on the terminator, whose name is null. A
    // thirteenth panel would fail here.
    EXPECT_EQ(row->name, nullptr);
    EXPECT_EQ(launcher_panel_find("controller_config") + 1, row);
    // Lookup is case-sensitive, and a null name or a null panel is answered rather than
    // dereferenced.
    EXPECT_EQ(launcher_panel_find("Game"), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    EXPECT_EQ(launcher_panel_available(nullptr, nullptr), 0);
    EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
}

TEST(LauncherRegistry, FindComposedNeedsTheListTheRegistryAndTheTest) {
    LauncherModel m{};
    // Null for the other three arguments gives the default profile, which the rejection case below
    // depends on.
    launcher_model_init(&m, nullptr, nullptr, nullptr);
    // A composed list is an array of names closed by a null pointer. It may hold names the
    // registry does not know, such as "nonesuch".
    const char *const list[] = {"game", "save", "nonesuch", nullptr};
    // A precondition for the "save" lookup further down: if this model accepted the panel, that
    // lookup would return it and the rejection path would go untested.
    ASSERT_EQ(avail_save(&m), 0) << "the default profile offers no save panel without a save";
    EXPECT_EQ(find_composed(list, "game", &m), launcher_panel_find("game"));
    EXPECT_EQ(find_composed(nullptr, "game", &m), nullptr);
    EXPECT_EQ(find_composed(list, "video", &m), nullptr);     // registered, not listed
    EXPECT_EQ(find_composed(list, "nonesuch", &m), nullptr);  // listed, not registered
    EXPECT_EQ(find_composed(list, "save", &m), nullptr);      // listed, registered, rejected
    EXPECT_EQ(find_composed(list, nullptr, &m), nullptr);
}

TEST(LauncherRegistry, HostHooksAreStoredAndCleared) {
    // Static storage lets the lambda stay free of captures, which it must be to convert to the
    // plain function pointer the hook type needs.
    static int calls = 0;
    LauncherHostFrameFn hook = [](void *, LauncherModel *, LauncherPlatform *, int) { ++calls; };
    int context = 0;
    qarn_launcher_set_host_frame_hook(hook, &context);
    EXPECT_EQ(s_host_frame, hook);
    EXPECT_EQ(s_host_frame_context, &context);
    // The context is a local of this test while the stored pointers outlive it, so the hook is
    // cleared before the function returns. The same goes for `controls` below.
    qarn_launcher_set_host_frame_hook(nullptr, nullptr);
    EXPECT_EQ(s_host_frame, nullptr);
    LauncherHostControls controls{};
    qarn_launcher_set_host_controls(&controls);
    EXPECT_EQ(s_host_controls, &controls);
    qarn_launcher_set_host_controls(nullptr);
    EXPECT_EQ(s_host_controls, nullptr);
}

// --- Asset paths ---

std::string exe_dir() {
    // SDL returns a heap string that ends in a path separator and that the caller frees, or null
    // on failure. Failure becomes an empty string here, and `SDL_free` accepts null.
    char *b = SDL_GetBasePath();
    std::string s = b ? b : "";
    SDL_free(b);
    return s;
}

TEST(LauncherAsset, AbsoluteNamesPassWithForwardSlashes) {
    // A folder is set so that the cases prove something: none of the four absolute names may pick
    // it up.
    launcher_backend_set_assets_directory("/somewhere");
    // A drive letter in either case, a server share and a rooted path all count as absolute.
    // Backslashes come out as forward slashes, so "C:\fonts\a.ttf" becomes "C:/fonts/a.ttf".
    const struct {
        const char *name, *want;
    } cases[] = {{"C:\\fonts\\a.ttf", "C:/fonts/a.ttf"},
                 {"\\\\server\\share\\a.ttf", "//server/share/a.ttf"},
                 {"/usr/share/x.png", "/usr/share/x.png"},
                 {"z:/x", "z:/x"}};
    for (const auto &c : cases) EXPECT_EQ(asset(c.name), c.want) << c.name;
    // The folder is process-wide state, so it is cleared for the tests that follow.
    launcher_backend_set_assets_directory(nullptr);
}

TEST(LauncherAsset, WithoutAFolderNamesJoinTheExecutablesFolder) {
    launcher_backend_set_assets_directory(nullptr);
    const std::string exe = exe_dir();
    // With an empty folder the expectations below would compare bare names and prove nothing about
    // the joining.
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(asset("assets/img/boxart.tga"), exe + "assets/img/boxart.tga");
    EXPECT_EQ(asset("1:/x"), exe + "1:/x");  // not a drive letter: relative
    // An empty or null name yields the folder itself, with the trailing separator that SDL put
    // there.
    EXPECT_EQ(asset(""), exe);
    EXPECT_EQ(asset(nullptr), exe);
}

TEST(LauncherAsset, AFolderWithOrWithoutItsAssetsFolder) {
    ScratchDir with("asset-with"), without("asset-without");
    // Just the first of the two scratch folders gets an "assets" subfolder. That difference
    // decides how names are joined below.
    std::filesystem::create_directories(with / "assets");
    // The folder is passed with a trailing slash, and the results must still hold a single slash
    // between folder and name.
    launcher_backend_set_assets_directory((with.path + "/").c_str());
    EXPECT_EQ(asset("assets/fonts/LatoLatin-Regular.ttf"), with.path + "/assets/fonts/LatoLatin-Regular.ttf");
    EXPECT_EQ(asset("moderation.ini"), with.path + "/moderation.ini");
    EXPECT_EQ(asset(""), with.path + "/");
    EXPECT_EQ(asset("1:/x"), with.path + "/1:/x");
    launcher_backend_set_assets_directory(without.path.c_str());
    // A folder without an "assets" subfolder is itself taken as the assets folder, so the leading
    // "assets/" of the name is replaced: "assets/img/a.tga" becomes "<folder>/img/a.tga".
    EXPECT_EQ(asset("assets/img/a.tga"), without.path + "/img/a.tga");
    const std::string parent = std::filesystem::path(without.path).parent_path().string();
    // Names outside "assets/" then resolve beside that folder, in its parent, just as they would
    // lie beside a real "assets" folder.
    EXPECT_EQ(asset("y"), parent + "/y");
    // A folder the resolver refuses leaves the name as it is.
    launcher_backend_set_assets_directory(std::string(4096, 'd').c_str());
    EXPECT_EQ(asset("assets/img/a.tga"), "assets/img/a.tga");
    launcher_backend_set_assets_directory(nullptr);
    // Clearing the folder must also undo the refused one and bring back the executable's folder.
    EXPECT_EQ(asset("assets/img/a.tga"), exe_dir() + "assets/img/a.tga");
}

// --- Router ---

struct Seen {
    std::vector<SDL_Event> events;
};

// Runs the real `route_event` with a recording sink in place of the interface. The router holds
// pointers to `platform`, `model` and `seen`, so a test steers it by writing those members and
// reads what was passed on from `seen.events`.
struct RouterFixture : ::testing::Test {
    LauncherPlatform platform{};
    LauncherModel model{};
    Seen seen;
    LauncherRouter router{};
    void SetUp() override {
        launcher_model_init(&model, nullptr, nullptr, nullptr);
        // A value-initialised platform would leave the factor at 0. With 1, mouse coordinates pass
        // through unchanged unless a test sets another factor.
        platform.pointer_factor = 1.0f;
        router.platform = &platform;
        router.model = &model;
        // The sink is a plain function pointer, so the lambda captures nothing and gets its `Seen`
        // through the context argument.
        router.to_imgui = [](const SDL_Event &e, void *c) { static_cast<Seen *>(c)->events.push_back(e); };
        router.to_imgui_context = &seen;
        // This and the armed flag are globals shared by the tests. A capture left active by an
        // earlier test would swallow the events of the next one.
        s_mod_binding_capture = ModBindingCapture{};
        s_pad_nav_armed = false;
    }
    // True means that the router took the event for itself, false that the event went on to the
    // interface.
    bool route(SDL_Event e) { return route_event(router, e); }
    // Fields not set here are zero. A non-zero `repeat` marks the auto-repeat of a held key, which
    // the router treats differently from a fresh press.
    static SDL_Event key(uint32_t type, SDL_Scancode sc, int repeat = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = sc;
        e.key.repeat = static_cast<uint8_t>(repeat);
        return e;
    }
    static SDL_Event button(uint32_t type, int b) {
        SDL_Event e{};
        e.type = type;
        e.button.button = static_cast<uint8_t>(b);
        return e;
    }
    // SDL reports a flipped wheel with the sign of `y` reversed, so 1 with `flipped` set stands
    // for a turn downwards.
    static SDL_Event wheel(int y, bool flipped) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        return e;
    }
};

TEST_F(RouterFixture, ModCaptureTakesKeysButtonsAndTheWheel) {
    ModBindingCapture &c = s_mod_binding_capture;
    // The capture is switched on by writing its state directly. `owner_a` gets a non-zero value so
    // that the reset by Escape can be seen later.
    c.active = 1;
    c.owner_a = 3;
    EXPECT_TRUE(route(key(SDL_KEYDOWN, SDL_SCANCODE_A)));
    // The result names the scancode by its number, and `SDL_SCANCODE_A` is 4.
    EXPECT_EQ(c.result, "key:4");
    c.result.clear();
    EXPECT_FALSE(route(key(SDL_KEYDOWN, SDL_SCANCODE_A, 1)));  // a repeat passes on
    EXPECT_EQ(c.result, "");
    EXPECT_EQ(seen.events.size(), 1u);
    // SDL numbers the left, middle, right and two extra buttons from 1 to 5. The result is not
    // cleared between passes, so each press must overwrite the one before.
    for (int b = 1; b <= 5; ++b) {
        EXPECT_TRUE(route(button(SDL_MOUSEBUTTONDOWN, b)));
        EXPECT_EQ(c.result, "mouse:" + std::to_string(b));
    }
    c.result.clear();
    // A button past 5 and any release bring no result but are still swallowed. Otherwise the
    // interface would get the release of a press it had not seen.
    EXPECT_TRUE(route(button(SDL_MOUSEBUTTONDOWN, 6)));
    EXPECT_TRUE(route(button(SDL_MOUSEBUTTONUP, 1)));
    EXPECT_TRUE(route(key(SDL_KEYUP, SDL_SCANCODE_A)));
    EXPECT_EQ(c.result, "");
    // A wheel turn is taken even while it is not allowed as a binding, so the page behind the
    // capture does not scroll.
    EXPECT_TRUE(route(wheel(1, false)));
    EXPECT_EQ(c.result, "") << "the wheel is not allowed";
    c.wheel_allowed = 1;
    EXPECT_TRUE(route(wheel(1, false)));
    EXPECT_EQ(c.result, "wheel:up");
    EXPECT_TRUE(route(wheel(1, true)));
    EXPECT_EQ(c.result, "wheel:down");
    EXPECT_EQ(seen.events.size(), 1u) << "only the repeat reached the interface";
    // Escape ends the capture without becoming a binding and clears the owner, the wheel
    // permission and the last result, which was "wheel:down" until here.
    EXPECT_TRUE(route(key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE)));
    EXPECT_EQ(c.active, 0);
    EXPECT_EQ(c.owner_a, 0);
    EXPECT_EQ(c.wheel_allowed, 0);
    EXPECT_EQ(c.result, "");
    EXPECT_FALSE(route(key(SDL_KEYDOWN, SDL_SCANCODE_A)));  // inactive: to the interface
    EXPECT_EQ(seen.events.size(), 2u);
}

TEST_F(RouterFixture, MouseCoordinatesBecomeLogicalAtScaleTwo) {
    platform.pointer_factor = 2.0f;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    // Odd values make the rounding visible: 301 / 2 gives 150 and 99 / 2 gives 49, in motion and
    // button events alike.
    e.motion.x = 301;
    e.motion.y = 99;
    // A negative odd step tells truncation from flooring: -5 / 2 must give -2, where flooring
    // would give -3.
    e.motion.xrel = -5;
    e.motion.yrel = 3;
    route(e);
    SDL_Event b = button(SDL_MOUSEBUTTONDOWN, 1);
    b.button.x = 301;
    b.button.y = 99;
    route(b);
    // The wheel counts steps, not pixels, so its 3 must arrive unscaled.
    SDL_Event w = wheel(3, false);
    route(w);
    ASSERT_EQ(seen.events.size(), 3u);
    EXPECT_EQ(seen.events[0].motion.x, 150);
    EXPECT_EQ(seen.events[0].motion.y, 49);
    EXPECT_EQ(seen.events[0].motion.xrel, -2);  // truncated toward zero
    EXPECT_EQ(seen.events[0].motion.yrel, 1);
    EXPECT_EQ(seen.events[1].button.x, 150);
    EXPECT_EQ(seen.events[1].button.y, 49);
    EXPECT_EQ(seen.events[2].wheel.y, 3);
    // The router also remembers the last position in logical units. `apply_logical_display` reads
    // it when the window backend supplies no pointer.
    EXPECT_TRUE(router.have_mouse);
    EXPECT_EQ(router.mouse_x, 150.0f);
    EXPECT_EQ(router.mouse_y, 49.0f);
}

// Stands in for the save service and reaches the callbacks through the table's `user` pointer.
// `busy` is what the service will report, and `imported` keeps the paths in order of arrival.
struct SaveServiceDouble {
    std::vector<std::string> imported;
    int busy = 0;
};
// At namespace scope because the lobby callback below captures nothing and ignores its context
// argument.
int lobby_answer = 1;

TEST_F(RouterFixture, ASaveDroppedInALobbyReachesTheSaveService) {
    SaveServiceDouble svc;
    LauncherSaveService table{};
    table.user = &svc;
    // Records the path and reports success with 1, so a row that expects no import has to be
    // stopped by the router before this call.
    table.import_file = [](void *u, const char *p) {
        static_cast<SaveServiceDouble *>(u)->imported.push_back(p);
        return 1;
    };
    table.busy = [](void *u) { return static_cast<SaveServiceDouble *>(u)->busy; };
    QarnLauncherCNetplayCallbacks np{};
    np.in_lobby = [](void *) -> int32_t { return lobby_answer; };
    model.netplay = &np;
    model.save_service = &table;
    auto drop = [&](const char *name) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        // The name is copied into SDL's heap, terminator included, as SDL does for a real drop.
        // Code that releases it with `SDL_free` would fail on a literal or a local buffer.
        const size_t n = std::strlen(name) + 1;
        e.drop.file = static_cast<char *>(SDL_malloc(n));
        std::memcpy(e.drop.file, name, n);
        return route(e);
    };
    // A drop is taken when view is 7, the lobby callback says yes, the service is neither busy nor
    // blocked and the name ends in ".srm" or ".sav" in either case. The refused rows each change
    // one condition of the first row; ".sav" alone shows that no stem is needed.
    struct Case {
        const char *name;
        int view, in_lobby, busy;
        bool blocked, taken;
    } cases[] = {
        {"/tmp/X.SRM", 7, 1, 0, false, true},  {"/tmp/a.sav", 7, 1, 0, false, true},
        {"/tmp/X.SRM", 0, 1, 0, false, false}, {"/tmp/X.SRM", 7, 0, 0, false, false},
        {"/tmp/X.SRM", 7, 1, 1, false, false}, {"/tmp/X.SRM", 7, 1, 0, true, false},
        {"/tmp/x.srmx", 7, 1, 0, false, false}, {".sav", 7, 1, 0, false, true},
    };
    for (const Case &c : cases) {
        svc.imported.clear();
        seen.events.clear();
        model.view = c.view;
        lobby_answer = c.in_lobby;
        svc.busy = c.busy;
        // The test just needs a non-null pointer to mark the service as blocked, and the table's
        // own address serves.
        table.blocked = c.blocked ? &table : nullptr;
        EXPECT_EQ(drop(c.name), c.taken) << c.name << " view " << c.view;
        EXPECT_EQ(svc.imported.size(), c.taken ? 1u : 0u) << c.name;
        // Element 0 exists only for rows that import something, so the path is compared for those
        // alone.
        if (c.taken) {
            EXPECT_EQ(svc.imported[0], c.name);
        }
        EXPECT_EQ(seen.events.size(), c.taken ? 0u : 1u) << "otherwise the interface gets the drop";
    }
}

TEST_F(RouterFixture, ACloseSetsTheQuitRequestAndReachesTheInterface) {
    for (uint32_t type : {static_cast<uint32_t>(SDL_QUIT), 0x7FFFFFF0u}) {
        // Reset on each pass, so the second event type cannot succeed on the 1 left by the first.
        platform.quit_requested = 0;
        SDL_Event e{};
        e.type = type;
        EXPECT_FALSE(route(e));
        EXPECT_EQ(platform.quit_requested, 1);
    }
    EXPECT_EQ(seen.events.size(), 2u);
    // While the commit job runs a close only becomes pending.
    platform.quit_requested = 0;
    router.commit_job_running = true;
    SDL_Event e{};
    e.type = SDL_QUIT;
    route(e);
    // The request must stay at 0 while the job runs; the close is remembered in `close_pending`
    // instead of being lost.
    EXPECT_EQ(platform.quit_requested, 0);
    EXPECT_TRUE(router.close_pending);
}

TEST_F(RouterFixture, PadButtonsArmNavigationAndCapturesClearIt) {
    EXPECT_FALSE(gamepad_nav_wanted(&model, false));
    // A mouse press is no sign of a pad user, so it must leave navigation unarmed.
    route(button(SDL_MOUSEBUTTONDOWN, 1));
    EXPECT_FALSE(s_pad_nav_armed);
    for (uint32_t type : {static_cast<uint32_t>(SDL_CONTROLLERBUTTONDOWN), static_cast<uint32_t>(SDL_JOYBUTTONDOWN)}) {
        // Disarmed again so that either event type has to arm navigation by itself.
        s_pad_nav_armed = false;
        SDL_Event e{};
        e.type = type;
        route(e);
        EXPECT_TRUE(s_pad_nav_armed) << type;
    }
    EXPECT_TRUE(gamepad_nav_wanted(&model, false));
    // A true second argument switches navigation off even though a pad button has armed it.
    EXPECT_FALSE(gamepad_nav_wanted(&model, true));
    // Each kind of capture is tried alone, with the others cleared. While one runs, the pad press
    // that answers it must not also move the focus in the interface.
    model.capture_active = 1;
    EXPECT_FALSE(gamepad_nav_wanted(&model, false));
    model.capture_active = 0;
    model.hotkey_capture = 1;
    EXPECT_FALSE(gamepad_nav_wanted(&model, false));
    model.hotkey_capture = 0;
    model.camera_capture = 1;
    EXPECT_FALSE(gamepad_nav_wanted(&model, false));
    model.camera_capture = 0;
    // Here 0 is a running step and -1 means idle, so the check cannot be a plain test for
    // non-zero.
    s_automap_i = 0;
    EXPECT_FALSE(gamepad_nav_wanted(&model, false));
    // `SetUp` does not reset this global, so it has to go back to -1 before the test ends.
    s_automap_i = -1;
    EXPECT_TRUE(gamepad_nav_wanted(&model, false));
}

// Key events as the interface gets them over a few frames: "+A" a press,
// "-A" a release, "|" the end of a drawn frame. A release in its press's
// frame waits for that frame to be drawn (ImGui 1.86 would miss the tap);
// other releases, and keys a capture took, go on at once.
TEST_F(RouterFixture, AQuickTapReachesTheInterfaceOverTwoFrames) {
    const SDL_Event a = key(SDL_KEYDOWN, SDL_SCANCODE_A), a_up = key(SDL_KEYUP, SDL_SCANCODE_A),
                    a_repeat = key(SDL_KEYDOWN, SDL_SCANCODE_A, 1), b = key(SDL_KEYDOWN, SDL_SCANCODE_B),
                    b_up = key(SDL_KEYUP, SDL_SCANCODE_B);
    // `frames` holds the events of successive frames and `seen` the expected trace. The two flags
    // default to false, so plain rows leave them out.
    struct Case {
        const char *what;
        std::vector<std::vector<SDL_Event>> frames;
        const char *seen;
        bool committing = false, capturing = false;
    };
    // In the row with two keys, "+A+B" goes on at once and A's release is held. After the bar
    // comes "-A", then B's release, in a frame without its press, passes directly, giving
    // "+A+B|-A-B|".
    const Case cases[] = {
        {"a tap within one frame", {{a, a_up}}, "+A|-A"},
        {"press and release in two frames", {{a}, {a_up}}, "+A|-A|"},
        {"a repeat before the release", {{a, a_repeat, a_up}}, "+A+A|-A"},
        {"one key tapped, one held over", {{a, b, a_up}, {b_up}}, "+A+B|-A-B|"},
        {"the next frame starts clean", {{a, a_up}, {a_up}}, "+A|-A-A|"},
        {"a tap while the commit job runs", {{a, a_up}}, "+A|-A", true},
        {"a key a capture took", {{a, a_up}}, "-A|", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seen.events.clear();
        // A fresh deferral for each row: a press or a held release left over from the row before
        // would change the trace.
        router.keys = QarnKeyDefer{};
        router.commit_job_running = c.committing;
        model.keybinds_backed = 1;
        if (c.capturing) launcher_model_begin_capture(&model, 4);
        std::string got;
        // Appends the key events received since the last call and empties the list. It treats
        // every event that is not a press as a release, which holds because the rows contain key
        // events only.
        const auto note = [&] {
            for (const SDL_Event &e : seen.events)
                got += std::string(e.type == SDL_KEYDOWN ? "+" : "-") + SDL_GetScancodeName(e.key.keysym.scancode);
            seen.events.clear();
        };
        for (const auto &frame : c.frames) {
            for (const SDL_Event &e : frame) route(e);
            // Noted once before the bar and once after `route_frame_drawn`, so the trace shows on
            // which side of the drawn frame a release arrived.
            note();
            got += "|";
            route_frame_drawn(router);
            note();
        }
        EXPECT_EQ(got, c.seen);
        // Ends the capture begun for this row, so the next one starts with keys going to the
        // interface.
        launcher_model_cancel_capture(&model);
    }
}

// More releases in one frame than the deferral holds: the rest go on at once.
TEST_F(RouterFixture, TapsBeyondTheHeldPlacesPassAtOnce) {
    // Two more taps than there are places, all within one frame, so exactly two releases find no
    // room.
    const int taps = QarnKeyDefer::kMax + 2;
    for (int i = 0; i < taps; ++i) {
        // Consecutive scancodes make every tap a different key, so each release needs a place of
        // its own.
        route(key(SDL_KEYDOWN, SDL_Scancode(SDL_SCANCODE_A + i)));
        route(key(SDL_KEYUP, SDL_Scancode(SDL_SCANCODE_A + i)));
    }
    // With n places there are n + 2 presses and 2 releases that pass, which is n + 4 or taps + 2.
    // The n held ones follow after the frame, for 2n + 4 or twice the taps.
    EXPECT_EQ(seen.events.size(), size_t(taps + 2)) << "every press and the two releases past the places";
    route_frame_drawn(router);
    EXPECT_EQ(seen.events.size(), size_t(2 * taps));
}

TEST(LauncherPads, SaturnLabelsFollowThePadList) {
    QarnLauncherCGameConfig game{};
    game.console_name = "Sega Saturn";
    LauncherModel m{};
    launcher_model_init(&m, nullptr, &game, nullptr);
    // The labels are rewritten for this profile alone, so a different profile would make the
    // checks below meaningless.
    ASSERT_STREQ(m.system_profile->profile_id, "saturn");
    m.player_count = 2;
    // Source 2 is a gamepad. The slot stores the SDL instance plus one, which leaves 0 free for
    // "none chosen": slot 6 means instance 5.
    m.settings.source[0] = 2;
    m.settings.pad_slot[0] = 6;  // instance 5
    m.settings.source[1] = 1;    // keyboard: untouched
    std::snprintf(m.pad_name[1], sizeof m.pad_name[1], "keys");
    LauncherPadInfo pads[2]{};
    pads[0].instance_id = 3;
    pads[1].instance_id = 5;
    // The name is longer than a label can hold. The label must come out cut to 63 characters and
    // terminated.
    std::snprintf(pads[1].name, sizeof pads[1].name, "%s", std::string(70, 'P').c_str());
    // The pad is found by its instance, not by its place in the list: instance 5 is the second
    // entry.
    saturn_pad_labels(&m, pads, 2);
    EXPECT_EQ(m.pad_instance[0], 5);
    EXPECT_EQ(std::string(m.pad_name[0]), std::string(63, 'P'));
    // The array is unchanged and just the count shrinks, so the entry with instance 5 now lies
    // past the end and must not be found.
    saturn_pad_labels(&m, pads, 1);  // unplugged
    EXPECT_EQ(m.pad_instance[0], 0);
    EXPECT_STREQ(m.pad_name[0], "Gamepad disconnected");
    EXPECT_STREQ(m.pad_name[1], "keys");
    // Another profile keeps its labels.
    LauncherModel nes{};
    launcher_model_init(&nes, nullptr, nullptr, nullptr);
    nes.settings.source[0] = 2;
    nes.settings.pad_slot[0] = 6;
    saturn_pad_labels(&nes, pads, 1);
    EXPECT_STREQ(nes.pad_name[0], "");
}

// Virtual game controllers through SDL (no window): the per-frame input
// reads them as the launcher's pad list.
struct VirtualPads : ::testing::Test {
    // Destroyed after `TearDown` has gone back to the old working folder, so the scratch folder is
    // no longer the current one by then.
    ScratchDir dir{"virtual-pads"};
    std::filesystem::path old_cwd = std::filesystem::current_path();
    void SetUp() override {
        std::filesystem::current_path(dir.path);  // the binding files land here
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override {
        // The launcher's input holds SDL handles of its own, so it is shut down while SDL is still
        // running.
        launcher_input_shutdown();
        SDL_Quit();
        std::filesystem::current_path(old_cwd);
    }
    // Attaches a virtual pad; its device index, -1 on failure.
    static int attach(const char *name) {
        // The axis and button counts come from SDL's controller enums, so the tests can address
        // the virtual controls by the `SDL_CONTROLLER_*` constants.
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = name;
        // This is a device index, which can shift as pads come and go. The launcher works with
        // instance IDs, so tests convert it before storing it in the settings.
        return SDL_JoystickAttachVirtualEx(&d);
    }
    // Opens the pad as a game controller and returns the joystick beneath it, which the virtual
    // button and axis calls need. An index of -1 gives null. The controller stays open until
    // `SDL_Quit`.
    static SDL_Joystick *open(int index) {
        SDL_GameController *c = SDL_GameControllerOpen(index);
        return c ? SDL_GameControllerGetJoystick(c) : nullptr;
    }
};

TEST_F(VirtualPads, AnUnpluggedSaturnPadReadsDisconnected) {
    QarnLauncherCGameConfig game{};
    // Written in capitals here and in mixed case in the label test above; both must select the
    // Saturn profile.
    game.console_name = "SEGA SATURN";
    LauncherModel m{};
    launcher_model_init(&m, nullptr, &game, nullptr);
    const int index = attach("Saturn pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    m.settings.source[0] = 2;
    // The slot is the instance plus one, as the settings store it.
    m.settings.pad_slot[0] = id + 1;
    frame_input(&m);
    EXPECT_EQ(g_pad_count, 1);
    EXPECT_EQ(m.pad_instance[0], id);
    // The first pad may well have instance 0, the same value that stands for no pad, so the label
    // is what tells the connected state from the unplugged one.
    EXPECT_STREQ(m.pad_name[0], "Saturn pad");
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    // Lets SDL process the removal, so that the next frame builds its pad list without the pad.
    SDL_PumpEvents();
    frame_input(&m);
    EXPECT_EQ(g_pad_count, 0);
    EXPECT_EQ(m.pad_instance[0], 0);
    EXPECT_STREQ(m.pad_name[0], "Gamepad disconnected");
}

TEST_F(VirtualPads, AZadPadCaptureTakesTheHeldDpadButton) {
    QarnLauncherCGameConfig game{};
    game.console_name = "PLAYSTATION";
    LauncherModel m{};
    launcher_model_init(&m, nullptr, &game, nullptr);
    ASSERT_STREQ(m.system_profile->profile_id, "zad");
    attach("first");  // instance 0 stands for "no pad": use the second
    const int index = attach("ZAD pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick *j = open(index);
    ASSERT_NE(j, nullptr) << SDL_GetError();
    const SDL_JoystickID id = SDL_JoystickInstanceID(j);
    ASSERT_NE(id, 0);
    frame_input(&m);  // opens the launcher's own handles
    // This GUID need not match the virtual pad. The connected instance set on the next line takes
    // precedence when the capture picks its pad.
    std::snprintf(m.settings.pad_guid[0], sizeof m.settings.pad_guid[0], "03000000de2800000112000001000000");
    m.pad_instance[0] = id;
    m.config_player = 0;
    launcher_model_begin_pad_capture(&m, 0);
    ASSERT_TRUE(m.capture_active && m.capture_pad);
    // Copied into a string because the label buffer is rewritten when the capture binds a button.
    const std::string before = m.pad_labels[0][0];
    frame_input(&m);  // nothing held: the capture waits
    EXPECT_TRUE(m.capture_active);
    // A virtual button changes the state that `frame_input` reads after `SDL_JoystickUpdate` has
    // run, so the update has to come between the two.
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_PRESSED);
    SDL_JoystickUpdate();
    frame_input(&m);
    EXPECT_FALSE(m.capture_active) << "a single capture ends";
    EXPECT_NE(std::string(m.pad_labels[0][0]), before);
    // The binding is saved to the working folder, which the fixture has pointed at the scratch
    // folder. SDL's number for D-pad up is 11.
    const std::string ini = slurp(dir / "input.ini");
    EXPECT_NE(ini.find("11"), std::string::npos) << ini;
}

// A map-all run on a ZAD pad: each step after the first waits until the pad
// rests, so a button still held from the last step, or pressed while another
// is held, binds nothing; a stick off centre keeps the wait, another pad's
// buttons do not.
TEST_F(VirtualPads, APadCaptureWaitsUntilItsPadRests) {
    QarnLauncherCGameConfig game{};
    game.console_name = "PLAYSTATION";
    LauncherModel m{};
    launcher_model_init(&m, nullptr, &game, nullptr);
    ASSERT_STREQ(m.system_profile->profile_id, "zad");
    attach("first");  // instance 0 stands for "no pad": use the next two
    SDL_Joystick *pad = open(attach("ZAD pad"));
    SDL_Joystick *other = open(attach("Other pad"));
    // Both opens are checked here at once; a failed attach also arrives as a null joystick.
    ASSERT_TRUE(pad && other) << SDL_GetError();
    frame_input(&m);  // opens the launcher's own handles
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    // The launcher's own entry is looked up by instance, since its place in the list is not
    // assumed. It supplies the GUID in the form the launcher keeps.
    const LauncherPadInfo *info = std::find_if(g_pads, g_pads + g_pad_count,
                                               [id](const LauncherPadInfo &p) { return p.instance_id == id; });
    ASSERT_NE(info, g_pads + g_pad_count);
    // Here the pad is chosen through the settings, and the next `frame_input` has to turn that
    // choice into a connected instance.
    m.settings.source[0] = 2;  // player 1 chose the ZAD pad
    m.settings.pad_slot[0] = id + 1;
    std::snprintf(m.settings.pad_guid[0], sizeof m.settings.pad_guid[0], "%s", info->guid);
    m.config_player = 0;
    frame_input(&m);
    ASSERT_EQ(m.pad_instance[0], id);
    // Changes one button and updates SDL at once. The table below changes several controls first
    // and updates once, so a frame sees them together.
    const auto set = [](SDL_Joystick *j, int button, bool down) {
        SDL_JoystickSetVirtualButton(j, button, down ? SDL_PRESSED : SDL_RELEASED);
        SDL_JoystickUpdate();
    };
    launcher_model_begin_map_all(&m);
    ASSERT_TRUE(m.capture_active && m.capture_pad && m.map_all_active);
    EXPECT_EQ(m.capture_wait_release, 0) << "the first step takes the pad at once";
    set(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    // Up binds step 0 and moves the run to step 1. Up is still down at that moment, so the release
    // wait is raised for the new step.
    frame_input(&m);
    ASSERT_EQ(m.map_all_step, 1) << "Up bound step 0";
    EXPECT_EQ(m.capture_wait_release, 1);
    const std::string unbound = m.pad_labels[0][1];

    // The rows build on each other: controls keep their state until a later row changes them. The
    // actions are plain function pointers, hence the two pads as arguments.
    struct Frame {
        const char *what;
        void (*act)(SDL_Joystick *pad, SDL_Joystick *other);
        int waiting;
    } frames[] = {
        {"Up still held, Down pressed",
         [](SDL_Joystick *j, SDL_Joystick *) { SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1); },
         1},
        {"buttons up, stick at 8000",
         [](SDL_Joystick *j, SDL_Joystick *) {
             // Both buttons are let go, but 8000 on the stick is just past the largest offset that
             // still counts as rest, so the wait goes on.
             SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_UP, 0);
             SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0);
             SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 8000);
         },
         1},
        {"trigger half pulled",  // a trigger's raw range maps onto 0..32767
         [](SDL_Joystick *j, SDL_Joystick *) {
             // The stick now lies within the limit at 7999. The trigger's raw 0 is the middle of
             // its range and reads as about 16383, so it alone keeps the wait.
             SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 7999);
             SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
         },
         1},
        {"at rest within 7999 while another pad holds Down",
         [](SDL_Joystick *j, SDL_Joystick *o) {
             // The raw minimum is a released trigger and reads as 0. The left stick now sits at
             // 7999 and -7999, so the limit is seen to hold for both signs. The wait ends although
             // the other pad has a button down.
             SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
             SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -7999);
             SDL_JoystickSetVirtualButton(o, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
         },
         0},
    };
    for (const Frame &f : frames) {
        f.act(pad, other);
        SDL_JoystickUpdate();
        frame_input(&m);
        EXPECT_EQ(m.capture_wait_release, f.waiting) << f.what;
        // Checked for every row, including the last: the end of the wait must not itself bind
        // anything or move the run on.
        EXPECT_EQ(m.map_all_step, 1) << f.what;
        EXPECT_TRUE(m.capture_active) << f.what;
        EXPECT_EQ(std::string(m.pad_labels[0][1]), unbound) << f.what;
    }
    set(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    // The pad has rested, so this fresh press of Down is taken for step 1. The wait is raised
    // again because Down is still held.
    frame_input(&m);
    EXPECT_EQ(m.map_all_step, 2) << "the next press binds step 1";
    EXPECT_EQ(m.capture_wait_release, 1) << "step 2 waits again";
    EXPECT_NE(std::string(m.pad_labels[0][1]), unbound);
    frame_input(&m);  // Down still held: step 2 (Left) stays open
    EXPECT_EQ(m.map_all_step, 2);
    // Cancelling must clear the wait too, or the next capture would begin by waiting for a
    // release.
    launcher_model_cancel_capture(&m);
    EXPECT_EQ(m.capture_wait_release, 0);
}

// The pad a capture listens to: the player's connected pad, its chosen pad
// when attached, the first attached pad with its GUID, else none.
TEST(CapturePad, SelectedInstanceFallsBackFromConnectedToChosenToGuid) {
    LauncherModel m{};
    launcher_model_init(&m, nullptr, nullptr, nullptr);
    // The answer is an instance plus one, with 0 for none. A null model counts as none.
    EXPECT_EQ(selected_capture_pad_instance(nullptr), 0);
    // The launcher's pad list is filled by hand, so this test needs no SDL device. The entries are
    // reset first because an earlier test may have used them.
    g_pad_count = 2;
    g_pads[0] = LauncherPadInfo{};
    g_pads[0].instance_id = 3;
    std::snprintf(g_pads[0].guid, sizeof g_pads[0].guid, "aaaa");
    g_pads[1] = LauncherPadInfo{};
    g_pads[1].instance_id = 7;
    std::snprintf(g_pads[1].guid, sizeof g_pads[1].guid, "bbbb");
    // A connected instance wins unchecked: 9 gives 10 though no listed pad has it. Slot 4 means
    // instance 3, which is attached, so the answer is 4. Slot 5 means instance 4, which is not, so
    // GUID "bbbb" leads to instance 7 and the answer 8.
    const struct {
        const char *what;
        int32_t instance, source, slot;
        const char *guid;
        int want;
    } cases[] = {
        {"connected pad, any source", 9, 1, 4, "bbbb", 10},
        {"not a gamepad", 0, 1, 4, "bbbb", 0},
        {"chosen pad attached", 0, 2, 4, "bbbb", 4},
        {"chosen pad gone: by GUID", 0, 2, 5, "bbbb", 8},
        {"no chosen pad: by GUID", 0, 2, 0, "aaaa", 4},
        {"GUID not attached", 0, 2, 5, "cccc", 0},
        {"no GUID", 0, 2, 5, "", 0},
    };
    for (const auto &c : cases) {
        m.config_player = 1;
        m.pad_instance[1] = c.instance;
        m.settings.source[1] = c.source;
        m.settings.pad_slot[1] = c.slot;
        std::snprintf(m.settings.pad_guid[1], sizeof m.settings.pad_guid[1], "%s", c.guid);
        EXPECT_EQ(selected_capture_pad_instance(&m), c.want) << c.what;
        // The same model asked for the other player must give none, which shows that the pad is
        // taken from the player being configured.
        m.config_player = 0;  // player 1 has nothing
        EXPECT_EQ(selected_capture_pad_instance(&m), 0) << c.what;
    }
    // The entries stay in the array; the count alone says that no pad is attached. This also
    // leaves an empty list for later tests.
    g_pad_count = 0;
    m.config_player = 1;
    m.pad_instance[1] = 0;
    EXPECT_EQ(selected_capture_pad_instance(&m), 0) << "no pad attached";
}

TEST(LauncherSmoke, LimitIsTheLeadingPositiveNumber) {
    // Digits at the start count and what follows is ignored, so "3x" gives 3. Text without a
    // leading positive number, an empty string and null all give 0.
    const struct {
        const char *text;
        int want;
    } cases[] = {{"3", 3}, {"3x", 3}, {"abc", 0}, {"-1", 0}, {"0", 0}, {"", 0}, {nullptr, 0}};
    for (const auto &c : cases) EXPECT_EQ(smoke_frame_limit(c.text), c.want) << (c.text ? c.text : "(null)");
}

TEST(LauncherBrand, FallbackNameByProfile) {
    LauncherSystemProfile p{};
    EXPECT_STREQ(brand_image_name(nullptr), "brand_mark.tga");
    EXPECT_STREQ(brand_image_name(&p), "brand_mark.tga");
    p.brand_image = "brand_nes.tga";
    EXPECT_STREQ(brand_image_name(&p), "brand_nes.tga");
    // An empty name differs from a null one: null falls back to the default image, while empty
    // asks for no image.
    p.brand_image = "";
    EXPECT_EQ(brand_image_name(&p), nullptr);
}

TEST(LauncherMouse, LogicalDisplayWithoutAWindowTakesTheRoutersPointer) {
    // The display settings are written into ImGui's IO, which needs a context. There is no fixture
    // here, so the test also destroys it.
    ImGui::CreateContext();
    LauncherPlatform p{};
    p.logical_w = 550;
    p.logical_h = 440;
    p.ui_scale = 2.0f;
    p.pointer_factor = 2.0f;
    LauncherRouter router{};
    // No model is set; routing a mouse motion has to work without one.
    router.platform = &p;
    router.to_imgui = [](const SDL_Event &, void *) {};
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);  // what 1.86's backend leaves without focus
    // Before the first motion the router has no position to offer, so ImGui's "no mouse" value
    // must stay and not turn into the corner at 0, 0.
    apply_logical_display(p, router);
    EXPECT_EQ(ImGui::GetIO().MousePos.x, -FLT_MAX) << "no motion seen yet";
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 301;
    e.motion.y = 99;
    route_event(router, e);
    apply_logical_display(p, router);
    const ImGuiIO &io = ImGui::GetIO();
    EXPECT_EQ(io.DisplaySize.x, 550.0f);
    EXPECT_EQ(io.DisplaySize.y, 440.0f);
    EXPECT_EQ(io.DisplayFramebufferScale.x, 2.0f);
    // The router has already halved 301 to 150. The position is stored as it is; dividing by the
    // scale again would give 75.
    EXPECT_EQ(io.MousePos.x, 150.0f);
    EXPECT_EQ(io.MousePos.y, 49.0f);
    ImGui::DestroyContext();
}

TEST(LauncherMouse, GlobalMouseDrivers) {
    // The driver is matched by the start of its name, so "x11-extra" passes, and with regard to
    // case, so "X11" in the next line does not.
    for (const char *d : {"windows", "cocoa", "x11", "DIVE", "VMAN", "x11-extra"}) EXPECT_TRUE(sdl_has_global_mouse(d));
    for (const char *d : {"wayland", "dummy", "offscreen", "X11", ""}) EXPECT_FALSE(sdl_has_global_mouse(d));
    EXPECT_FALSE(sdl_has_global_mouse(nullptr));
}

// --- Atlas ---

struct Atlas : ::testing::Test {
    // The `emoji` and `extra_symbol` paths stay empty unless a test sets them, so most cases run
    // with neither font.
    LauncherTheme theme{};
    LauncherFontPaths fonts;
    void SetUp() override {
        ImGui::CreateContext();
        // Keeps ImGui from reading or writing its settings file during the tests.
        ImGui::GetIO().IniFilename = nullptr;
        launcher_theme_for_game(&theme, "nes");
        fonts.text = qarn_font_file_for_family("Lato");
        fonts.cjk = qarn_font_file_for_family("IPAGothic");
        fonts.symbol = qarn_font_file_for_family("Noto Sans Symbols2");
        // A machine without these fonts skips the test rather than failing it. The context exists
        // by now, so `TearDown`, which still runs after a skip, has one to destroy.
        if (fonts.text.empty() || fonts.cjk.empty() || fonts.symbol.empty())
            GTEST_SKIP() << "fonts-lato, fonts-ipafont-gothic and fonts-noto-core are needed";
        g_emoji_double = EmojiDouble{};
        // The sprite store is the process's: each case starts from an empty one.
        g_emoji_sprites.clear();
        // Cleared together with the sprites because the lookup holds indices into that list and
        // the byte total counts its pixels.
        g_emoji_lookup.clear();
        g_emoji_px = 0;
        g_emoji_sprite_bytes = 0;
        g_emoji_atlas_dirty = false;
    }
    void TearDown() override { ImGui::DestroyContext(); }
    // With fonts.emoji and fonts.extra_symbol as a test sets them (empty: none).
    void apply(float scale, const char *text = nullptr) {
        apply_scale(theme, scale, text ? text : fonts.text.c_str(), fonts.cjk.c_str(), fonts.symbol.c_str(),
                    fonts.emoji.c_str(), fonts.extra_symbol.c_str());
    }
    // Ask again after every `apply`: the rebuild replaces the atlas contents, and an earlier font
    // or glyph pointer must not be used afterwards.
    ImFont *font() { return ImGui::GetIO().Fonts->Fonts[0]; }
};

TEST_F(Atlas, DensityRaisesTheRasterNotTheLogicalSizes) {
    // A scale of zero or below is treated as 1. Running all four in a row also shows that repeated
    // calls do not multiply sizes or pile up fonts.
    for (float scale : {1.0f, 2.0f, 0.0f, -3.0f}) {
        apply(scale);
        const float density = scale > 0 ? scale : 1.0f;
        ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
        // At scale 2 the glyphs are rastered at twice the size and the font's own scale becomes
        // one half, so the product stays the logical size.
        EXPECT_FLOAT_EQ(font()->FontSize, theme.font_size * density) << scale;
        EXPECT_FLOAT_EQ(font()->FontSize * font()->Scale, theme.font_size) << scale;
        const ImGuiStyle &s = ImGui::GetStyle();
        EXPECT_EQ(s.WindowPadding.x, theme.space_lg);
        EXPECT_EQ(s.FramePadding.y, theme.space_sm);
    }
}

TEST_F(Atlas, AnEmptyTextFontFallsBackWithTheMergedFontsInside) {
    apply(1.0f, "");
    ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
    // The variant without fallback returns null for a glyph the font lacks. `FindGlyph` would
    // return the substitute and these checks could not fail.
    EXPECT_NE(font()->FindGlyphNoFallback(u'A'), nullptr);
    EXPECT_NE(font()->FindGlyphNoFallback(0x3042), nullptr) << "hiragana a from the Japanese font";
    EXPECT_NE(font()->FindGlyphNoFallback(0x65E5), nullptr) << "a kanji";
    EXPECT_NE(font()->FindGlyphNoFallback(0x2714), nullptr) << "a dingbat from the symbol font";
    EXPECT_FLOAT_EQ(font()->FontSize, theme.font_size);
    // A path that cannot be opened must behave like an empty one and keep the merged fonts.
    apply(1.0f, "/nonexistent/font.ttf");
    EXPECT_NE(font()->FindGlyphNoFallback(0x3042), nullptr);
}

TEST_F(Atlas, SpritesRenderOncePerPixelSizeAndSitCentred) {
    // Adding returns the sprite's index, and adding the same key again returns that index without
    // a second entry. An empty key is refused with -1.
    const int a = emoji_sprite_add("\xF0\x9F\x98\x80");
    ASSERT_EQ(a, emoji_sprite_add("\xF0\x9F\x98\x80"));
    EXPECT_EQ(emoji_sprite_add(""), -1);
    // The renderer double returns 20 x 20 pixels although 18 are asked for, so the centring has an
    // offset that can be measured.
    g_emoji_double.height = 20;
    g_emoji_double.width = 20;
    apply(1.0f);
    EXPECT_EQ(g_emoji_double.renders, 1);
    EXPECT_EQ(g_emoji_double.last_px, 18);
    // This reference stays valid to the end of the test because no further sprite is added, which
    // could move the list's storage.
    const EmojiSprite &s = g_emoji_sprites[a];
    EXPECT_EQ(s.codepoint, kQarnSpriteCodepointBase + static_cast<unsigned>(a));
    const ImFontGlyph *g = font()->FindGlyphNoFallback(static_cast<ImWchar>(s.codepoint));
    ASSERT_NE(g, nullptr);
    EXPECT_FLOAT_EQ(g->Y0, -1.0f);  // (18 - 20) / 2
    EXPECT_FLOAT_EQ(g->Y1 - g->Y0, 20.0f);
    // The advance is the sprite's width of 20 plus one pixel.
    EXPECT_FLOAT_EQ(g->AdvanceX, 21.0f);
    apply(1.0f);  // same scale: the atlas is rebuilt, the sprite not re-rendered
    EXPECT_EQ(g_emoji_double.renders, 1);
    EXPECT_NE(font()->FindGlyphNoFallback(static_cast<ImWchar>(s.codepoint)), nullptr);
    // At scale 2 the glyph keeps its logical size in a font drawn at half size.
    apply(2.0f);
    // The sprite size follows the logical font size, not the density, so doubling the scale must
    // not cause another render.
    EXPECT_EQ(g_emoji_double.renders, 1);
    g = font()->FindGlyphNoFallback(static_cast<ImWchar>(s.codepoint));
    ASSERT_NE(g, nullptr);
    // The glyph is stored 40 high in the atlas font, and the font scale of one half brings it back
    // to 20.
    EXPECT_FLOAT_EQ((g->Y1 - g->Y0) * font()->Scale, 20.0f);
    EXPECT_FLOAT_EQ(g->Y0 * font()->Scale, -1.0f);
    // A new logical size does need new pixels: 18.5 is rounded to 19, and the sprite is rendered a
    // second time.
    theme.font_size = 18.5f;
    apply(1.0f);
    EXPECT_EQ(g_emoji_double.renders, 2);
    EXPECT_EQ(g_emoji_double.last_px, 19);
}

TEST_F(Atlas, EachPackedGlyphCarriesItsSpritesColours) {
    for (const char *k : {"\xE2\x9D\xA4", "\xF0\x9F\x8E\xAE", "\xF0\x9F\x9A\x80"}) emoji_sprite_add(k);
    apply(2.0f);
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    // The buffer belongs to the atlas and is not freed here. It holds four bytes per pixel in rows
    // of `w` pixels.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ASSERT_NE(px, nullptr);
    for (const EmojiSprite &s : g_emoji_sprites) {
        ASSERT_TRUE(s.rendered);
        ASSERT_GE(s.rect, 0);
        const ImFontAtlasCustomRect *r = ImGui::GetIO().Fonts->GetCustomRectByIndex(s.rect);
        ASSERT_TRUE(r->IsPacked());
        // Compared row by row because the atlas is wider than a sprite. Sprite row y begins at
        // pixel (Y + y) * w + X, times four bytes. The match at scale 2 also shows that the pixels
        // are copied unscaled.
        for (int y = 0; y < s.height; ++y)
            ASSERT_EQ(std::memcmp(px + (static_cast<size_t>(r->Y + y) * w + r->X) * 4,
                                  s.pixels.data() + static_cast<size_t>(y) * s.width * 4, s.width * 4u), 0)
                << s.key << " row " << y;
    }
}

// The extra symbol font fills the symbols the symbol font lacks (the smiley
// and the left arrow of the glyph sheet) and changes none it supplies.
TEST_F(Atlas, TheExtraSymbolFontOnlyFillsGaps) {
    const std::string extra = qarn_font_file_for_family("Symbola");
    if (extra.empty()) GTEST_SKIP() << "fonts-symbola is needed";
    const ImWchar own[] = {0x2714, 0x2605, 0x2B50, 0x2744};  // in the symbol font
    const ImWchar gaps[] = {0x263A, 0x2190};
    apply(1.0f);
    // Glyphs are kept by value because the second `apply` rebuilds the font and makes the old
    // pointers invalid.
    std::vector<ImFontGlyph> before;
    for (ImWchar c : own) {
        const ImFontGlyph *g = font()->FindGlyphNoFallback(c);
        ASSERT_NE(g, nullptr) << std::hex << c;
        before.push_back(*g);
    }
    // The gaps must really be gaps before the extra font is added, or finding them later would
    // prove nothing.
    for (ImWchar c : gaps) EXPECT_EQ(font()->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    fonts.extra_symbol = extra;
    apply(1.0f);
    for (ImWchar c : gaps) EXPECT_NE(font()->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    // Equal advance, width and vertical extent show that the glyph still comes from the symbol
    // font.
    for (size_t i = 0; i < std::size(own); ++i) {
        const ImFontGlyph *g = font()->FindGlyphNoFallback(own[i]);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->AdvanceX, before[i].AdvanceX) << std::hex << own[i];
        EXPECT_EQ(g->X1 - g->X0, before[i].X1 - before[i].X0) << std::hex << own[i];
        EXPECT_EQ(g->Y0, before[i].Y0) << std::hex << own[i];
        EXPECT_EQ(g->Y1, before[i].Y1) << std::hex << own[i];
    }
}

// An emoji the colour renderer cannot draw gets its outline glyph (white
// coverage from the outline font) in its sprite, whether the atlas build or
// the display form meets it first; without an outline font it stays text.
TEST_F(Atlas, AnEmojiWithoutAColourSpriteGetsItsOutline) {
    const std::string outline = qarn_font_file_for_family("Symbola");
    if (outline.empty()) GTEST_SKIP() << "fonts-symbola is needed";
    // The renderer table is global, so it is saved here and put back on the last line. Just its
    // outline function is replaced with the real one; colour rendering stays with the double.
    const EmojiRenderer saved = g_emoji_renderer;
    g_emoji_renderer.outline = qarn_emoji_render_outline;
    const std::string smile = "\xF0\x9F\x98\x80", pad = "\xF0\x9F\x8E\xAE";
    // The double refuses this one key and still draws the game pad, which serves as the control
    // that keeps its colours.
    g_emoji_double.fail_key = smile;
    const struct {
        const char *name;
        bool font;
        bool before_build;  // the sprite exists when the atlas is built
        std::string key;
    } rows[] = {{"atlas build", true, true, smile},
                {"display form", true, false, smile},
                {"no outline font", false, true, smile}};
    for (const auto &r : rows) {
        // Each row starts from an empty store again, as `SetUp` leaves it, or the second row would
        // find the sprite made by the first.
        g_emoji_sprites.clear();
        g_emoji_lookup.clear();
        g_emoji_px = 0;
        g_emoji_sprite_bytes = 0;
        fonts.emoji = r.font ? outline : "";
        if (r.before_build) emoji_sprite_add(r.key);
        emoji_sprite_add(pad);
        apply(1.0f);
        char shown[64];
        emoji_display(r.key.c_str(), shown, sizeof shown);
        // When the display form makes a new sprite, the atlas does not hold it yet. The dirty flag
        // asks for this rebuild, after which its glyph can be found.
        if (g_emoji_atlas_dirty) apply(1.0f);
        const EmojiSprite &s = g_emoji_sprites[static_cast<size_t>(g_emoji_lookup.at(r.key))];
        const EmojiSprite &colour = g_emoji_sprites[static_cast<size_t>(g_emoji_lookup.at(pad))];
        EXPECT_TRUE(colour.rendered) << r.name;
        EXPECT_EQ(colour.pixels[0], 0xF0) << r.name << ": the colour sprite stays the colour renderer's";
        // Without an outline font the sprite stays without pixels and the text comes back
        // unchanged, so the pixel checks below do not apply.
        if (!r.font) {
            EXPECT_FALSE(s.rendered) << r.name;
            EXPECT_EQ(std::string(shown), r.key) << r.name;
            continue;
        }
        ASSERT_TRUE(s.rendered) << r.name;
        EXPECT_EQ(s.height, 18) << r.name;
        // Counts the pixels with any coverage and, among them, the pure white ones. Equal counts
        // mean that the shape lies in the alpha channel alone; the lower bound rules out a blank
        // or nearly blank glyph.
        int ink = 0, white = 0;
        for (size_t i = 0; i < s.pixels.size(); i += 4) {
            ink += s.pixels[i + 3] > 0;
            white += s.pixels[i + 3] > 0 && s.pixels[i] == 255 && s.pixels[i + 1] == 255 && s.pixels[i + 2] == 255;
        }
        EXPECT_GT(ink, 60) << r.name;
        EXPECT_EQ(white, ink) << r.name;
        // A private-use character in this range takes three bytes in UTF-8, where the emoji itself
        // takes four.
        EXPECT_EQ(std::strlen(shown), 3u) << r.name << ": one private-use character";
        EXPECT_NE(font()->FindGlyphNoFallback(static_cast<ImWchar>(s.codepoint)), nullptr) << r.name;
    }
    // A sequence neither renderer has keeps its text form.
    g_emoji_double.fail = true;
    char shown[64];
    const size_t before = g_emoji_sprites.size();
    emoji_display("\xF0\x9F\xAB\xA8", shown, sizeof shown);  // newer than the outline font
    EXPECT_STREQ(shown, "\xF0\x9F\xAB\xA8");
    EXPECT_EQ(g_emoji_sprites.size(), before + 1) << "recorded, without pixels";
    EXPECT_FALSE(g_emoji_sprites.back().rendered);
    g_emoji_renderer = saved;
}

TEST_F(Atlas, CapAndByteBudgetBoundTheStore) {
    // Distinct keys get consecutive indices until the store is full. After that a new key is
    // refused with -1, while a known one is still found.
    for (int i = 0; i < kEmojiSpriteCap; ++i) ASSERT_EQ(emoji_sprite_add("k" + std::to_string(i)), i);
    EXPECT_EQ(emoji_sprite_add("one more"), -1);
    EXPECT_EQ(emoji_sprite_add("k5"), 5);
    // 64 x 64 sprites: 16,384 bytes each; the budget stops rendering once
    // more than 8,388,607 bytes are held (from the 513th sprite on).
    g_emoji_double.width = g_emoji_double.height = 64;
    apply(1.0f);
    int rendered = 0;
    uint64_t bytes = 0;
    for (const EmojiSprite &s : g_emoji_sprites) {
        rendered += s.rendered;
        bytes += s.pixels.size();
        if (!s.rendered) {
            // A sprite refused by the budget holds no pixels, so the sum over the list can be
            // compared with the running byte total.
            EXPECT_TRUE(s.pixels.empty());
        }
    }
    // With 511 sprites 8,372,224 bytes are held, so one more is still rendered. With 512 it is
    // 8,388,608, one past the limit, and the rest are left out.
    EXPECT_EQ(rendered, 512);
    EXPECT_EQ(bytes, g_emoji_sprite_bytes);
    // The double was not called for the remaining sprites, so the budget is checked before
    // rendering and not after it.
    EXPECT_EQ(g_emoji_double.renders, 512);
}

TEST_F(Atlas, StyleColoursComeFromTheTheme) {
    apply(1.0f);
    const ImVec4 *c = ImGui::GetStyle().Colors;
    // Exact float comparison is right here, because the theme's values must arrive unchanged and
    // not converted or blended.
    auto eq = [](const ImVec4 &a, const VizColor &b) { return a.x == b.r && a.y == b.g && a.z == b.b && a.w == b.a; };
    // Pairs each ImGui colour slot with the theme member that must fill it. Several slots share a
    // member, so one theme colour reaches all the widgets that use it.
    const struct {
        ImGuiCol col;
        VizColor LauncherTheme::*field;
    } rows[] = {{ImGuiCol_Text, &LauncherTheme::text},
                {ImGuiCol_TextDisabled, &LauncherTheme::text_muted},
                {ImGuiCol_WindowBg, &LauncherTheme::background},
                {ImGuiCol_ChildBg, &LauncherTheme::panel},
                {ImGuiCol_PopupBg, &LauncherTheme::panel},
                {ImGuiCol_ScrollbarBg, &LauncherTheme::panel},
                {ImGuiCol_Border, &LauncherTheme::border},
                {ImGuiCol_ScrollbarGrab, &LauncherTheme::border},
                {ImGuiCol_Separator, &LauncherTheme::border},
                {ImGuiCol_FrameBg, &LauncherTheme::control},
                {ImGuiCol_Button, &LauncherTheme::control},
                {ImGuiCol_FrameBgHovered, &LauncherTheme::control_hovered},
                {ImGuiCol_FrameBgActive, &LauncherTheme::control_hovered},
                {ImGuiCol_ButtonHovered, &LauncherTheme::control_hovered},
                {ImGuiCol_Header, &LauncherTheme::control_hovered},
                {ImGuiCol_HeaderHovered, &LauncherTheme::control_hovered},
                {ImGuiCol_ScrollbarGrabHovered, &LauncherTheme::control_hovered},
                {ImGuiCol_CheckMark, &LauncherTheme::accent},
                {ImGuiCol_ButtonActive, &LauncherTheme::accent},
                {ImGuiCol_HeaderActive, &LauncherTheme::accent},
                {kQarnColNavCursor, &LauncherTheme::focus_ring}};
    for (const auto &r : rows) EXPECT_TRUE(eq(c[r.col], theme.*r.field)) << ImGui::GetStyleColorName(r.col);
    // The link colour is read through the compatibility header rather than from the slot table
    // above.
    EXPECT_TRUE(eq(qarn_imgui_text_link_color(), theme.accent2));
    // ImGui's dark style is the base beneath the theme. The tab colour stands for the slots that
    // the table does not list and must equal that base.
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    EXPECT_EQ(std::memcmp(&c[ImGuiCol_Tab], &dark.Colors[ImGuiCol_Tab], sizeof(ImVec4)), 0) << "others stay dark";
    const ImGuiStyle &s = ImGui::GetStyle();
    EXPECT_EQ(s.WindowRounding, theme.radius_large);
    EXPECT_EQ(s.ChildRounding, theme.radius_large);
    EXPECT_EQ(s.FrameRounding, theme.radius);
    EXPECT_EQ(s.GrabRounding, theme.radius);
    EXPECT_EQ(s.ChildBorderSize, 1.0f);
    EXPECT_EQ(s.FrameBorderSize, 1.0f);
    EXPECT_EQ(s.ItemSpacing.x, theme.space_md);
    EXPECT_EQ(s.ItemSpacing.y, theme.space_sm);
}

}  // namespace
