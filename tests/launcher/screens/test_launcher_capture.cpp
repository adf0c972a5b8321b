// Binding capture over synthesized SDL events, with the real model and a
// recording double of the binding stores: where each captured code goes,
// what Escape and Backspace do and in which order, the pad rules of the PS1
// and strict profiles, shortcut chords, mouse buttons; that an event a
// capture takes never reaches the interface; and the texts of every pad and
// key code.
#include <gtest/gtest.h>

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/launcher_model_input.h"
#include "launcher/screens/launcher_screens.h"

namespace {

using namespace qui;

// The recording lambdas capture nothing, so they write to a global. Each test case empties it
// first, and its order is the order in which the stores were called.
std::vector<std::string> g_calls;

template <typename... A>
void record(const char *name, A... args) {
    // Builds the text that the tables compare with, without spaces: player 1, button 4 and code 20
    // become "set_button(1,4,20)".
    std::string s = name;
    s += '(';
    // Everything is widened to long long so that 16-bit and 32-bit values all print as numbers.
    // The array takes its length from the arguments, so a call needs at least one.
    const long long values[] = {static_cast<long long>(args)...};
    for (size_t i = 0; i < sizeof...(A); ++i) s += (i ? "," : "") + std::to_string(values[i]);
    g_calls.push_back(s + ')');
}

// The entries fill CaptureBinds by position. set_camera and set_assist_key have lambdas with the
// same parameters, so exchanging them would still compile; only the recorded name would show it.
const CaptureBinds kRecorder = {
    [](LauncherModel *, int p, int b, int32_t c) { record("set_button", p, b, c); },
    [](LauncherModel *, int p, int b, int s, int32_t c) { record("set_button_slot", p, b, s, c); },
    [](LauncherModel *, int p, int i, int s, int32_t k, int32_t c) { record("set_field", p, i, s, k, c); },
    [](LauncherModel *, int p, int b, int s, int k, int i, int d) { record("set_pad_button_slot", p, b, s, k, i, d); },
    [](LauncherModel *, int i, int32_t c) { record("set_camera", i, c); },
    [](LauncherModel *, int i, int32_t k, uint16_t mod) { record("set_hotkey", i, k, mod); },
    [](LauncherModel *, int s, int32_t c) { record("set_assist_key", s, c); },
};

// The event is zeroed first, so fields a test does not set have a known value. Both sym and
// scancode are filled because hotkeys are recorded by key code while the other key captures store
// the scancode.
SDL_Event key(SDL_Keycode sym, SDL_Scancode sc, int repeat = 0, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    e.key.repeat = uint8_t(repeat);
    return e;
}
// Q has scancode 20, the number seen in most expected calls; Backspace is 42.
SDL_Event q_key(int repeat = 0) { return key(SDLK_q, SDL_SCANCODE_Q, repeat); }
SDL_Event backspace(int repeat = 0) { return key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, repeat); }
// A which of SDL_TOUCH_MOUSEID marks a mouse event that SDL made from a touch, which some captures
// treat differently.
SDL_Event mouse(uint32_t type, int button, uint32_t which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.button = uint8_t(button);
    e.button.which = which;
    return e;
}
// The default instance id 7 matters only where a model names the player's pad; elsewhere it stands
// for a pad the model does not know.
SDL_Event pad_button(int button, int32_t which = 7, uint32_t type = SDL_CONTROLLERBUTTONDOWN) {
    SDL_Event e{};
    e.type = type;
    e.cbutton.which = which;
    e.cbutton.button = uint8_t(button);
    return e;
}
SDL_Event pad_axis(int axis, int value, int32_t which = 7) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = uint8_t(axis);
    e.caxis.value = int16_t(value);
    return e;
}

// The PS1 profile under the older id.
const LauncherSystemProfile kPsx = [] {
    // Only the id differs from the zad profile, so any difference in behaviour between the two
    // would come from a comparison of ids.
    LauncherSystemProfile p = kSystemProfileZad;
    p.profile_id = "psx";
    return p;
}();

struct CaptureTable : ::testing::Test {
    // This initialiser runs when the fixture is built, before SetUp installs the recorder, so it
    // holds the real stores that TearDown puts back.
    CaptureBinds saved = g_capture_binds;
    void SetUp() override {
        g_capture_binds = kRecorder;
        g_calls.clear();
        // The pad count is global too and is reset so that one test cannot influence the next.
        g_pad_count = 0;
    }
    void TearDown() override { g_capture_binds = saved; }
    // Builds a fresh model for player 0. The profile is kept by address, so it has to outlive the
    // model; the profiles passed in here all have static lifetime.
    static LauncherModel model(const LauncherSystemProfile &profile, bool backed) {
        LauncherModel m{};
        launcher_model_init(&m, nullptr, nullptr, nullptr);
        m.system_profile = &profile;
        m.keybinds_backed = backed;
        // Four shortcuts make index 2, used by the shortcut rows, a valid one.
        m.assist_count = 4;
        // With -1 no shortcut is the select action, so the row that needs one sets it itself.
        m.assist_select_action = -1;
        m.config_player = 0;
        return m;
    }
};

using Arm = std::function<void(LauncherModel &)>;
using Check = std::function<void(const LauncherModel &)>;
const Arm kKeyOf4 = [](LauncherModel &m) { launcher_model_begin_capture(&m, 4); };
const Arm kAltKeyOf4 = [](LauncherModel &m) { launcher_model_begin_capture_slot(&m, 4, 1); };
const Arm kPadOf4 = [](LauncherModel &m) { launcher_model_begin_pad_capture(&m, 4); };
// The last argument chooses what the shortcut listens for: 0 a key, 1 a pad.
const Arm kShortcutKey2 = [](LauncherModel &m) { launcher_model_begin_assist_capture(&m, 2, 0); };
const Arm kShortcutPad2 = [](LauncherModel &m) { launcher_model_begin_assist_capture(&m, 2, 1); };
const Arm kHotkey5 = [](LauncherModel &m) { launcher_model_begin_hk_capture(&m, 5); };
const Arm kCamera3 = [](LauncherModel &m) { launcher_model_begin_camera_capture(&m, 3); };
// Starts two captures on the same model, which the Escape and Backspace rows need to show which
// one is served first. The arms are captured by value because the returned function outlives the
// parameters.
Arm both(Arm a, Arm b) {
    return [a, b](LauncherModel &m) { a(m), b(m); };
}
// Looks at button 4 of player 0, the slot the arms above listen for. A code of 0 means that the
// model was left unbound.
Check key_code(int32_t code) {
    return [code](const LauncherModel &m) { EXPECT_EQ(m.settings.key_binds[0][4], code); };
}
Check pad_code(int button, int32_t code) {
    return [button, code](const LauncherModel &m) { EXPECT_EQ(m.settings.pad_binds[0][button], code); };
}
Check assist_key(int32_t code) {
    return [code](const LauncherModel &m) { EXPECT_EQ(m.settings.assist_keys[2], code); };
}
Check assist_pad(int32_t code) {
    return [code](const LauncherModel &m) { EXPECT_EQ(m.settings.assist_pads[2], code); };
}
// For rows where the recorded calls and the listening state already say everything.
const Check kNothing = [](const LauncherModel &) {};

// One row is a complete scenario: build the model, arm a capture, feed the events, then compare.
// calls is the full ordered list of store calls, so an empty list states that no store was
// touched.
struct Row {
    const char *what;
    const LauncherSystemProfile *profile;
    bool backed;
    Arm arm;
    std::vector<SDL_Event> events;
    std::vector<std::string> calls;
    bool still_listening;  // any capture after the events
    Check check;
    bool mouse_bindable = false;  // the game lets mouse buttons stand for keys
};

TEST_F(CaptureTable, WhereEachEventGoes) {
    // The model is used as the store only where the row is backed and the profile allows it: the
    // same key goes into key_binds on a backed nes model, but to set_button when it is not backed.
    // The zad profile uses set_button_slot even when backed, and n64 sends its keys to set_field.
    const LauncherSystemProfile &nes = kSystemProfileNes, &zad = kSystemProfileZad, &n64 = kSystemProfileN64,
                                &snes = kSystemProfileSnes, &gba = kSystemProfileGba;
    // Codes kept in the model are packed. A pad button is its index plus 1, so button 2 becomes 3.
    // An axis is 100 + 2 * axis, plus 1 for the positive direction, so axis 2 pushed up gives 105.
    // A mouse button is 512 plus its number, so button 4 gives 516. The pad store gets the parts
    // separately: kind 1 with a button, kind 2 with an axis and its sign, kind 0 to clear.
    const Row rows[] = {
        // Stores by route.
        {"model-held key", &nes, true, kKeyOf4, {q_key()}, {}, false, key_code(SDL_SCANCODE_Q)},
        {"one key slot", &nes, false, kKeyOf4, {q_key()}, {"set_button(1,4,20)"}, false, key_code(0)},
        {"one key slot on snes", &snes, false, kKeyOf4, {q_key()}, {"set_button(1,4,20)"}, false, kNothing},
        {"two slots, zad keeps its files", &zad, true, kAltKeyOf4, {q_key()}, {"set_button_slot(1,4,1,20)"}, false,
         key_code(0)},
        {"two slots on n64", &n64, false, kAltKeyOf4, {q_key()}, {"set_field(1,4,1,1,20)"}, false, kNothing},
        {"shortcut key: model and assist key", &zad, false, kShortcutKey2, {q_key()}, {"set_assist_key(2,20)"},
         false, assist_key(20)},
        {"pad button into the model", &nes, true, kPadOf4, {pad_button(0)}, {}, false, pad_code(4, 1)},
        {"pad button to the store", &snes, false, kPadOf4, {pad_button(3)}, {"set_pad_button_slot(1,4,0,1,3,0)"},
         false, kNothing},
        {"player 2's capture", &nes, false,
         [](LauncherModel &m) {
             // The model counts players from 0 and the stores from 1, so player index 1 is
             // recorded as 2.
             m.config_player = 1;
             launcher_model_begin_capture(&m, 6);
         },
         {q_key()}, {"set_button(2,6,20)"}, false, kNothing},
        // Axes: 20000 either way binds, 19999 does not.
        {"axis 19999 and -19999", &nes, true, kPadOf4, {pad_axis(0, 19999), pad_axis(0, -19999)}, {}, true,
         pad_code(4, 0)},
        {"axis 0 at 20000", &nes, true, kPadOf4, {pad_axis(0, 20000)}, {}, false, pad_code(4, 101)},
        {"axis 0 at -20000", &nes, true, kPadOf4, {pad_axis(0, -20000)}, {}, false, pad_code(4, 100)},
        {"axis to the store", &snes, false, kPadOf4, {pad_axis(3, -30000)}, {"set_pad_button_slot(1,4,0,2,3,-1)"},
         false, kNothing},
        // Escape, Backspace and their order.
        {"escape ends camera and shortcut at once", &nes, true, both(kCamera3, kShortcutKey2),
         {key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)}, {}, false, assist_key(0)},
        {"escape ends a hotkey capture", &nes, true, kHotkey5, {key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)}, {}, false,
         kNothing},
        {"backspace clears the camera before the shortcut", &nes, true, both(kCamera3, kShortcutKey2), {backspace()},
         {"set_camera(3,0)"}, true,
         [](const LauncherModel &m) {
             // The first Backspace belongs to the camera alone. The shortcut capture stays armed,
             // which is why the row still expects listening and the next row needs a second press.
             EXPECT_FALSE(m.camera_capture);
             EXPECT_TRUE(m.capture_active && m.assist_capture);
         }},
        {"then the shortcut", &nes, true, both(kCamera3, kShortcutKey2), {backspace(), backspace()},
         {"set_camera(3,0)", "set_assist_key(2,0)"}, false, assist_key(0)},
        {"backspace unbinds a hotkey", &nes, true, kHotkey5, {backspace()}, {"set_hotkey(5,0,0)"}, false, kNothing},
        {"backspace, one slot", &nes, false, kKeyOf4, {backspace()}, {"set_button(1,4,0)"}, false, kNothing},
        {"backspace, two slots", &zad, false, kAltKeyOf4, {backspace()}, {"set_button_slot(1,4,1,0)"}, false,
         kNothing},
        {"backspace on n64", &n64, false, kAltKeyOf4, {backspace()}, {"set_field(1,4,1,0,-1)"}, false, kNothing},
        {"backspace, pad capture to the store", &zad, false, kPadOf4, {backspace()},
         {"set_pad_button_slot(1,4,0,0,0,0)"}, false, kNothing},
        {"backspace, pad capture in the model", &nes, true,
         [](LauncherModel &m) {
             // An existing binding is put in first, so the 0 found afterwards proves a clearing
             // and not just an untouched slot.
             m.settings.pad_binds[0][4] = 7;
             launcher_model_begin_pad_capture(&m, 4);
         },
         {backspace()}, {}, false, pad_code(4, 0)},
        {"a repeated backspace is a key", &nes, false, kKeyOf4, {backspace(1)}, {"set_button(1,4,42)"}, false,
         kNothing},
        {"a repeated backspace binds a camera key", &nes, false, kCamera3, {backspace(1)}, {"set_camera(3,42)"},
         false, kNothing},
        {"camera takes repeats", &nes, false, kCamera3, {q_key(1)}, {"set_camera(3,20)"}, false, kNothing},
        // Hotkeys keep their modifiers; key captures bind modifier keys.
        {"hotkey: shift alone keeps listening", &nes, false, kHotkey5,
         {key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0, KMOD_LSHIFT), key(SDLK_RGUI, SDL_SCANCODE_RGUI)}, {}, true,
         kNothing},
        {"hotkey: shift+F2", &nes, false, kHotkey5,
         {key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0, KMOD_LSHIFT), key(SDLK_F2, SDL_SCANCODE_F2, 0, KMOD_LSHIFT)},
         {"set_hotkey(5," + std::to_string(SDLK_F2) + ",1)"}, false, kNothing},
        {"key capture binds shift", &nes, false, kKeyOf4, {key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0, KMOD_LSHIFT)},
         {"set_button(1,4,225)"}, false, kNothing},
        {"other events during a hotkey capture", &nes, false, kHotkey5,
         {mouse(SDL_MOUSEBUTTONDOWN, 1), pad_button(0)}, {}, true, kNothing},
        {"other events during a camera capture", &nes, false, kCamera3, {mouse(SDL_MOUSEBUTTONDOWN, 1)}, {}, true,
         kNothing},
        // Map all ignores key repeats and moves on after a store.
        {"map all: a repeat binds nothing, a press binds and advances", &zad, false,
         [](LauncherModel &m) { launcher_model_begin_map_all(&m); }, {q_key(1), q_key()},
         {"set_button_slot(1,0,0,20)"}, true,
         [](const LauncherModel &m) { EXPECT_EQ(m.map_all_step, 1); }},
        {"pad capture drops keys", &nes, true, kPadOf4, {q_key()}, {}, true, pad_code(4, 0)},
        // Mouse buttons: taken with click binding or two key slots.
        {"mouse 4 into the model", &nes, true, kKeyOf4, {mouse(SDL_MOUSEBUTTONDOWN, 4)}, {}, false, key_code(516),
         true},
        {"mouse 1 to the one-slot store", &nes, false, kKeyOf4, {mouse(SDL_MOUSEBUTTONDOWN, 1)}, {"set_button(1,4,513)"},
         false, kNothing, true},
        {"mouse to the two-slot store", &n64, false, kAltKeyOf4, {mouse(SDL_MOUSEBUTTONDOWN, 5)},
         {"set_button_slot(1,4,1,517)"}, false, kNothing},
        {"two slots take a touch press", &n64, false, kAltKeyOf4, {mouse(SDL_MOUSEBUTTONDOWN, 1, SDL_TOUCH_MOUSEID)},
         {"set_button_slot(1,4,1,513)"}, false, kNothing},
        {"mouse 6, touch and button up bind nothing", &nes, true, kKeyOf4,
         {mouse(SDL_MOUSEBUTTONDOWN, 6), mouse(SDL_MOUSEBUTTONDOWN, 1, SDL_TOUCH_MOUSEID),
          mouse(SDL_MOUSEBUTTONUP, 1)},
         {}, true, key_code(0), true},
        {"shortcut mouse", &nes, true, kShortcutKey2, {mouse(SDL_MOUSEBUTTONDOWN, 2)}, {"set_assist_key(2,514)"},
         false, assist_key(514), true},
        {"a stray click without click binding, then a key", &nes, true, kKeyOf4,
         {mouse(SDL_MOUSEBUTTONDOWN, 4), mouse(SDL_MOUSEBUTTONUP, 4), q_key()}, {}, false,
         key_code(SDL_SCANCODE_Q)},
        {"a stray click to the one-slot store", &nes, false, kKeyOf4, {mouse(SDL_MOUSEBUTTONDOWN, 1)}, {}, true,
         kNothing},
        {"a stray click on a shortcut", &nes, true, kShortcutKey2, {mouse(SDL_MOUSEBUTTONDOWN, 2)}, {}, true,
         assist_key(0)},
        {"pad capture drops mouse buttons", &nes, true, kPadOf4, {mouse(SDL_MOUSEBUTTONDOWN, 1)}, {}, true,
         pad_code(4, 0)},
        // Pads: a profile that is not strict takes any pad; strict ones need
        // the player's pad.
        {"nes takes any pad", &nes, true, kPadOf4, {pad_button(2, 41)}, {}, false, pad_code(4, 3)},
        {"strict profile without a pad ignores pads", &n64, false, kPadOf4, {pad_button(0), pad_axis(4, 30000)}, {},
         true, kNothing},
        {"gba likewise", &gba, false, kPadOf4, {pad_button(0)}, {}, true, kNothing},
        {"strict profile with the player's pad", &n64, false,
         [](LauncherModel &m) {
             // The player's pad is instance 5. The press from pad 6 is swallowed without binding
             // anything and the capture goes on, so the second press is the one that reaches the
             // store.
             m.pad_instance[0] = 5;
             launcher_model_begin_pad_capture(&m, 4);
         },
         {pad_button(1, 6), pad_button(2, 5)}, {"set_pad_button_slot(1,4,0,1,2,0)"}, false, kNothing},
        {"pad button up is no binding", &nes, true, kPadOf4, {pad_button(0, 7, SDL_CONTROLLERBUTTONUP)}, {}, true,
         pad_code(4, 0)},
        // Shortcut pad captures.
        {"shortcut: one button", &nes, true, kShortcutPad2, {pad_button(1)}, {}, false, assist_pad(2)},
        {"shortcut: select alone is refused", &nes, true, kShortcutPad2, {pad_button(SDL_CONTROLLER_BUTTON_BACK)}, {},
         true, assist_pad(0)},
        {"shortcut: select on the select action is a chord", &nes, true,
         [](LauncherModel &m) {
             // Shortcut 2 is made the select action itself, so the button refused in the row above
             // is accepted, stored as a chord: 1000 + (1 << 4) = 1016.
             m.assist_select_action = 2;
             launcher_model_begin_assist_capture(&m, 2, 1);
         },
         {pad_button(SDL_CONTROLLER_BUTTON_BACK)}, {}, false, assist_pad(1000 + (1 << SDL_CONTROLLER_BUTTON_BACK))},
        {"shortcut: axis", &nes, true, kShortcutPad2, {pad_axis(2, 19999), pad_axis(2, 20000)}, {}, false,
         assist_pad(105)},
        {"shortcut: any pad on a strict profile", &n64, false, kShortcutPad2, {pad_button(0, 77)}, {}, false,
         assist_pad(1)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        g_calls.clear();
        // Every row gets a new model, so neither bindings nor armed captures carry over.
        LauncherModel m = model(*r.profile, r.backed);
        // Set before arming, so the capture runs from its start with the row's click setting.
        m.mouse_bindable = r.mouse_bindable;
        r.arm(m);
        // While a capture listens it takes every event, including those it refuses to bind;
        // otherwise a rejected click or key would operate the interface behind it.
        for (const SDL_Event &e : r.events) EXPECT_TRUE(try_capture(&m, e));
        EXPECT_EQ(g_calls, r.calls);
        // The three kinds of capture have separate flags, and only when all of them are off is
        // nothing listening.
        EXPECT_EQ(bool(m.capture_active || m.hotkey_capture || m.camera_capture), r.still_listening);
        r.check(m);
    }
}

// The PS1 rules, under both of the profile's ids: the D-pad steps take only
// their own D-pad button, other steps refuse the D-pad; the sticks bind only
// the stick steps, the triggers bind anywhere.
TEST_F(CaptureTable, Ps1StepRulesUnderBothIds) {
    // Steps 0 and 2 stand for the D-pad, 8 for an ordinary button, and 16 and 23 for the sticks;
    // each is tried with input it takes, and the first two kinds also with input they refuse.
    struct Case {
        int step;
        SDL_Event event;
        bool binds;
    };
    const Case cases[] = {
        {2, pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP), false},
        {2, pad_button(SDL_CONTROLLER_BUTTON_A), false},
        {2, pad_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT), true},
        {0, pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP), true},
        {8, pad_button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), false},
        {8, pad_button(SDL_CONTROLLER_BUTTON_A), true},
        {16, pad_axis(SDL_CONTROLLER_AXIS_LEFTY, -25000), true},
        {23, pad_axis(SDL_CONTROLLER_AXIS_RIGHTX, 25000), true},
        {8, pad_axis(SDL_CONTROLLER_AXIS_LEFTX, 25000), false},
        {8, pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 25000), true},
        {2, pad_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 25000), true},
    };
    // The rules must hold for both ids, so every case runs once with each profile.
    for (const LauncherSystemProfile *profile : {&kSystemProfileZad, &kPsx}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(profile->profile_id) + " step " + std::to_string(c.step));
            g_calls.clear();
            LauncherModel m = model(*profile, false);
            // The id matches the default of pad_button and pad_axis, so a refusal below comes from
            // the step rule and not from a wrong pad.
            m.pad_instance[0] = 7;  // the player's pad: strict
            launcher_model_begin_pad_capture(&m, c.step);
            // If arming had failed, the cases that expect no store call would pass for the wrong
            // reason.
            ASSERT_TRUE(m.capture_active && m.capture_pad);
            EXPECT_TRUE(try_capture(&m, c.event));
            EXPECT_EQ(g_calls.size(), c.binds ? 1u : 0u);
            // A refused input leaves the capture open, so the player can simply try again.
            EXPECT_EQ(bool(m.capture_active), !c.binds);
        }
    }
    // Another profile binds the D-pad on any step.
    LauncherModel snes = model(kSystemProfileSnes, false);
    // This is the same step and button that the PS1 profiles refused above.
    launcher_model_begin_pad_capture(&snes, 8);
    try_capture(&snes, pad_button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
    EXPECT_FALSE(snes.capture_active);
}

// With no capture armed, try_capture has to return false and touch no store, or ordinary input
// would be lost. Escape and Backspace are included because they have special meaning only during a
// capture.
TEST_F(CaptureTable, NothingListeningLetsEveryEventThrough) {
    LauncherModel m = model(kSystemProfileNes, true);
    for (const SDL_Event &e : {q_key(), backspace(), key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE),
                               mouse(SDL_MOUSEBUTTONDOWN, 1), pad_button(0), pad_axis(0, 30000)})
        EXPECT_FALSE(try_capture(&m, e));
    // A null model counts as nothing listening.
    EXPECT_FALSE(try_capture(nullptr, q_key()));
    EXPECT_TRUE(g_calls.empty());
}

// Through the router: the click that binds a mouse button is not passed on
// to the interface; with no capture the same click is.
TEST_F(CaptureTable, AConsumedEventNeverReachesTheInterface) {
    LauncherModel m = model(kSystemProfileNes, true);
    m.mouse_bindable = 1;
    std::vector<uint32_t> seen;
    LauncherRouter router{};
    router.model = &m;
    // The router hands the context pointer back with each event, so the lambda can fill the local
    // vector without capturing it. The vector has to live as long as the router is used.
    router.to_imgui = [](const SDL_Event &e, void *c) { static_cast<std::vector<uint32_t> *>(c)->push_back(e.type); };
    router.to_imgui_context = &seen;
    launcher_model_begin_capture(&m, 4);
    SDL_Event down = mouse(SDL_MOUSEBUTTONDOWN, 1);
    // True means the capture took the event and the router stopped there.
    EXPECT_TRUE(route_event(router, down));
    EXPECT_TRUE(seen.empty()) << "the binding click pressed nothing";
    // Mouse button 1 is stored as 512 + 1.
    EXPECT_EQ(m.settings.key_binds[0][4], 513);
    EXPECT_FALSE(m.capture_active);
    SDL_Event again = mouse(SDL_MOUSEBUTTONDOWN, 1);
    // The first click ended the capture, so an identical one now passes through. This shows that
    // the empty list above was due to the capture and not to a router that forwards nothing.
    EXPECT_FALSE(route_event(router, again));
    EXPECT_EQ(seen, std::vector<uint32_t>{SDL_MOUSEBUTTONDOWN});
}

// Every code from -2 to 1,200 and the extremes: at most 95 characters, never
// empty, SDL's names renamed where the launcher shows its own.
TEST(CaptureLabels, EveryPadAndKeyCode) {
    // The range covers both edges of each group of codes: buttons, axes from 100, mouse buttons
    // from 513 and chords from 1000.
    std::vector<int> codes;
    for (int c = -2; c <= 1200; ++c) codes.push_back(c);
    // These would expose overflow in the arithmetic on a code, and chords with many bits or with a
    // bit beyond SDL's named buttons.
    for (int c : {INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, 1000 + 0x1FFFFF, 1000 + (1 << 29)}) codes.push_back(c);
    for (int c : codes) {
        SCOPED_TRACE(c);
        char buf[128];
        // The buffer is filled with x so that a label left without its terminator cannot pass by
        // landing on an old zero.
        std::memset(buf, 'x', sizeof buf);
        settings_pad_label(c, buf, sizeof buf);
        const std::string pad = buf;
        EXPECT_FALSE(pad.empty());
        EXPECT_LE(pad.size(), 95u);
        for (const char *sdl_only : {"back", "leftstick", "rightstick", "leftshoulder", "rightshoulder"})
            for (size_t at = pad.find(sdl_only); at != std::string::npos; at = pad.find(sdl_only, at + 1)) {
                const size_t end = at + std::strlen(sdl_only);
                // A hit counts only as a whole word, bounded by a space or an end of the text,
                // because chord labels put spaces around each name. Every occurrence is looked at,
                // not just the first.
                EXPECT_FALSE((at == 0 || pad[at - 1] == ' ') && (end == pad.size() || pad[end] == ' ')) << pad;
            }
        const char *k = settings_key_label(c);
        ASSERT_NE(k, nullptr);
        EXPECT_GT(std::strlen(k), 0u);
        EXPECT_LE(std::strlen(k), 95u);
    }
    // Expected texts at the borders of each group. Code 5 is button 4, which SDL calls back and
    // the launcher select. Code 103 is axis (103 - 100) / 2 = 1 and odd, so "lefty+". Codes
    // without an SDL name fall back to "button" or "axis", and 1000 is a chord without buttons,
    // hence unbound. For keys, only 513 to 517 are mouse buttons, with 512 and 518 unbound on
    // either side.
    const struct {
        int code;
        const char *text;
    } pads[] = {
        {INT_MIN, "(unbound)"},
        {-1, "(unbound)"},
        {0, "(unbound)"},
        {1, "a"},
        {5, "select"},
        {6, "guide"},
        {8, "l3"},
        {9, "r3"},
        {10, "l1"},
        {11, "r1"},
        {12, "dpup"},
        {21, "touchpad"},
        {22, "button"},
        {99, "button"},
        {100, "leftx-"},
        {103, "lefty+"},
        {111, "righttrigger+"},
        {112, "axis-"},
        {999, "axis+"},
        {1000, "(unbound)"},
        {1000 + 0b101, "a + x"},
        {1000 + (1 << 4) + (1 << 9) + (1 << 10), "select + l1 + r1"},
        {1000 + (1 << 30), "button"},
    }, keys[] = {
        {INT_MIN, "(unbound)"}, {-1, "(unbound)"},   {0, "(unbound)"}, {4, "A"},
        {40, "Return"},         {42, "Backspace"},   {225, "Left Shift"}, {512, "(unbound)"},
        {513, "Mouse1"},        {517, "Mouse5"},     {518, "(unbound)"}, {1200, "(unbound)"},
        {INT_MAX, "(unbound)"},
    };
    for (const auto &t : pads) {
        // The buffer is 96 bytes, just enough for the longest label of 95 characters and its
        // terminator.
        char buf[96];
        settings_pad_label(t.code, buf, sizeof buf);
        EXPECT_STREQ(buf, t.text) << t.code;
    }
    for (const auto &t : keys) EXPECT_STREQ(settings_key_label(t.code), t.text) << t.code;
    // A long chord is cut at 95 characters; a small buffer cuts further.
    char buf[128];
    // INT_MAX - 1000 leaves bits 0, 1, 2 and 4 set at the low end and nearly all the higher ones,
    // so the full list of names is far longer than the limit. The cut falls at the end, so the
    // first names remain.
    settings_pad_label(INT_MAX, buf, sizeof buf);
    EXPECT_EQ(std::strlen(buf), 95u);
    EXPECT_EQ(std::string(buf).rfind("a + b + ", 0), 0u) << buf;
    // Four bytes hold three characters and the terminator, so "a + x" is cut to "a +".
    settings_pad_label(1000 + 0b101, buf, 4);
    EXPECT_STREQ(buf, "a +");
    settings_pad_label(1, buf, 0);  // nothing written, no crash
}

}  // namespace
