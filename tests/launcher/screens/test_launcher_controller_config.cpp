// The controller configuration view in a headless ImGui context: which
// sections show for which player and console, the rename modals, the gyro
// meter's figures, the generic binding table's layouts and its Auto Map over
// an SDL virtual pad, the ZAD tables, the keyboard profiles row over a temp
// profile folder and the shortcut editor with fast-forward. Controls are
// found through the screens' item log (names, rectangles, shown texts,
// disabled), texts through an observer on launcher_i18n_text; clicks are
// mouse presses at an item's centre.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_binds_kb.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_controller_config.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "tests/launcher/screens/fake_mod_provider.h"
#include "tests/launcher/screens/imgui_headless.h"
#include "tests/launcher/screens/item_rects.h"
#include "tests/scratch_dir.h"

namespace {

using namespace qui;

// Points at the running fixture's texts between SetUp and TearDown and is null otherwise. It has
// to be a global because the observer is a plain function with no context argument through which
// it could reach the fixture.
std::vector<std::string> *g_texts = nullptr;
// Receives each string as the screen code asks for it, before any formatting. A line drawn as
// "Auto Map 1/8 ..." is therefore recorded as "Auto Map %d/%d - press %s%s", and tests must look
// for the pattern rather than the finished text.
void watch_text(const char *text) {
    if (g_texts) g_texts->push_back(text);
}

// Fixture for the controller view. A test calls use() to choose a console, adjusts the model, and
// calls draw() before reading anything, since item(), shown() and child() describe frames already
// drawn. click() and hover() draw their own frames, so what a test reads after them is the state
// of their last frame.
struct ConfigView : HeadlessImGui {
    ScratchDir dir{"controller-config"};
    // Captured while the fixture is constructed, before SetUp moves into the scratch folder, so
    // that TearDown can return the process to where it started.
    std::filesystem::path old_cwd = std::filesystem::current_path();
    std::vector<std::string> texts;
    std::unique_ptr<SettingsItemLog> log = std::make_unique<SettingsItemLog>();
    std::unique_ptr<LauncherModel> owned = std::make_unique<LauncherModel>();
    // An alias of the object that owned holds. It stays valid through a test because use() assigns
    // a fresh value into that object and never replaces the pointer.
    LauncherModel &m = *owned;
    // Pads opened by attach(), closed in TearDown. The length also steers attach(): an empty list
    // makes it spend the spare instance first, and the count gives each pad its product id.
    std::vector<SDL_Joystick *> sticks;
    void SetUp() override {
        HeadlessImGui::SetUp();
        // Entering the scratch folder makes the relative names "config.ini" and "keybinds.ini" in
        // use() resolve there, so tests start without saved bindings and leave the caller's folder
        // alone.
        std::filesystem::current_path(dir.path);
        std::filesystem::create_directories(std::filesystem::path(dir.path) / "profiles");
        setenv("QARN_UI_KEYBOARD_PROFILES_DIR", (std::filesystem::path(dir.path) / "profiles").c_str(), 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        g_texts = &texts;
        launcher_i18n_set_observer(watch_text);
        g_settings_item_log = log.get();
        ImGui::GetIO().DisplaySize = ImVec2(1000, 2400);
        // With an identity map, ImGui::GetKeyIndex(ImGuiKey_A) returns ImGuiKey_A itself, so tests
        // can index KeysDown without a platform key table.
        for (int k = 0; k < ImGuiKey_COUNT; ++k) ImGui::GetIO().KeyMap[k] = k;  // keys by ImGui's own index
        // The pad count, the Auto Map position and the keyboard profile state are globals outside
        // the model. They outlive a fixture, so each test has to begin by putting them back; use()
        // does not do it.
        g_pad_count = 0;
        s_automap_i = s_automap_player = -1;
        kb_profile_reset_state();
        qui_kbp_invalidate();
    }
    // Undoes SetUp in an order that matters. The hooks into this fixture's members are cleared
    // first, then the pads are closed while SDL still runs, and the working directory is restored
    // before dir is destroyed. The rename modals and host controls are reset as well because they
    // are globals that would carry over into the next test.
    void TearDown() override {
        g_settings_item_log = nullptr;
        launcher_i18n_set_observer(nullptr);
        g_texts = nullptr;
        s_host_controls = nullptr;
        s_automap_i = s_automap_player = -1;
        s_snes_rename = s_n64_rename = s_zad_rename = RenameModal{};
        g_pad_count = 0;
        for (SDL_Joystick *j : sticks) SDL_JoystickClose(j);
        launcher_input_shutdown();
        SDL_Quit();
        unsetenv("QARN_UI_KEYBOARD_PROFILES_DIR");
        std::filesystem::current_path(old_cwd);
        HeadlessImGui::TearDown();
    }
    // Starts a clean model on the given profile. The model keeps only the profile's address, so
    // the profile must outlive the drawing that follows. Everything a test set earlier, such as
    // config_player or the offered flags, is lost and must be set again. The scratch folder's
    // files stay, so a second use() in one test loads whatever has been saved there.
    void use(const LauncherSystemProfile &profile, int players = 2) {
        *owned = LauncherModel{};
        launcher_model_init(&m, nullptr, nullptr, nullptr);
        m.system_profile = &profile;
        m.player_count = players;
        launcher_binds_load(&m, "config.ini", "keybinds.ini");
    }
    void draw() {
        // Without this, texts from earlier frames would remain and every check that something is
        // not shown would depend on the test's history.
        texts.clear();
        frame([&] { draw_controller_config_view(&m, theme); });
    }
    // Compares whole strings against the unformatted patterns that watch_text collected. For a
    // check on substituted values, use shown_by() or rendered().
    bool shown(const std::string &t) const { return std::find(texts.begin(), texts.end(), t) != texts.end(); }
    // The result points into the log that drawing refills. Read it or copy its figures before the
    // next draw, and fetch it again afterwards.
    const SettingsItem *item(const char *name) const { return settings_item_find(log.get(), name); }
    std::string shown_by(const char *name) const {
        const SettingsItem *it = item(name);
        return it ? it->shown : "<none>";
    }
    // The rendered text of one frame of the view (ImGui's text log).
    std::string rendered() {
        std::string out;
        texts.clear();
        frame([&] {
            ImGui::LogToBuffer();
            draw_controller_config_view(&m, theme);
            // The text is copied before LogFinish, which empties ImGui's log buffer.
            out = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return out;
    }
    // Leaves the mouse on the item, unlike click(), so that a tooltip is part of the last frame
    // drawn. The caller moves the mouse away when later checks need it. A missing item ends only
    // this helper with a failure; the calling test continues.
    void hover(const char *name) {
        draw();
        draw();
        const SettingsItem *it = item(name);
        ASSERT_NE(it, nullptr) << name;
        ImGui::GetIO().MousePos = ImVec2((it->x0 + it->x1) / 2, (it->y0 + it->y1) / 2);
        draw();
        draw();
    }
    // Presses and releases at a point of the item: button 0 is left and 1 is right, and fx is the
    // fraction of the width. An item from x 100 to 300 is hit at 200 by default and at 130 with fx
    // 0.15. The vertical position is always the middle.
    void click(const char *name, int button = 0, float fx = 0.5f) {
        draw();  // child heights follow the last frame's content: let them settle
        draw();
        const SettingsItem *it = item(name);
        ASSERT_NE(it, nullptr) << name;
        // The point is computed before any further draw, because the item pointer refers to the
        // log of the frame just drawn.
        const ImVec2 c(it->x0 + (it->x1 - it->x0) * fx, (it->y0 + it->y1) / 2);
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = c;
        draw();
        // Press and release need a frame each. ImGui compares the button state between frames, so
        // setting and clearing it with no frame in between would register nothing.
        io.MouseDown[button] = true;
        draw();
        io.MouseDown[button] = false;
        draw();
        // This is ImGui's position for "no mouse". Parking it here keeps the hover colour and
        // tooltip of the clicked item out of the frame drawn next.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        draw();  // what the click changed, drawn
    }
    // Clicks a field and types text into it (the field's old text selected
    // first when select_all).
    void type(const char *field, const char *text) {
        click(field);
        ImGuiIO &io = ImGui::GetIO();
        io.AddInputCharactersUTF8(text);
        draw();
    }
    // Holds the key for one frame and releases it in the next, so ImGui sees one press and a
    // following call with the same key counts as a new one.
    void press_key(int imgui_key_index) {
        ImGuiIO &io = ImGui::GetIO();
        io.KeysDown[imgui_key_index] = true;
        draw();
        io.KeysDown[imgui_key_index] = false;
        draw();
    }
    static ImGuiWindow *child(const char *id) {
        // ImGui names a child window "parent/id_" followed by a hash. Searching with the slash and
        // underscore keeps "cfg_binds" from matching "cfg_assist_binds".
        const std::string key = std::string("/") + id + "_";
        // ImGui keeps windows in this list after they are no longer submitted. The frame test
        // drops those, so a section that was hidden a frame ago is reported as absent.
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && w->LastFrameActive == ImGui::GetFrameCount() && std::string(w->Name).find(key) != std::string::npos)
                return w;
        return nullptr;
    }
    // Reports which sections exist in the last frame, in the fixed order of this list and not in
    // screen order. A comparison with an expected vector therefore says nothing about how the
    // sections are arranged.
    std::vector<std::string> sections() {
        std::vector<std::string> out;
        for (const char *id : {"host_controller", "cfg_src", "cfg_pak", "cfg_mouse", "cfg_motion", "cfg_camera",
                               "cfg_binds", "cfg_zapper", "cfg_assist_binds"})
            if (child(id)) out.push_back(id);
        return out;
    }
    // An attached virtual game controller (instance 0 spent first, which the
    // model reads as "no pad"); returns its opened joystick.
    SDL_Joystick *attach(const char *name) {
        if (sticks.empty()) {
            SDL_VirtualJoystickDesc spare{};
            spare.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            spare.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            spare.naxes = SDL_CONTROLLER_AXIS_MAX;
            spare.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            spare.vendor_id = 0x9999;
            spare.name = "spare";
            const int at = SDL_JoystickAttachVirtualEx(&spare);
            SDL_Joystick *j = SDL_JoystickOpen(at);
            SDL_JoystickClose(j);
            SDL_JoystickDetachVirtual(at);
        }
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.vendor_id = 0x1234;
        // Pads get different product ids: 0x10 for the first, 0x11 for the second. Pads attached
        // in one test thus differ in identity and not only in name.
        d.product_id = uint16_t(0x10 + sticks.size());
        d.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick *j = SDL_JoystickOpen(index);
        sticks.push_back(j);
        SDL_PumpEvents();
        // g_pads is a snapshot. It has to be polled again after each change to a pad, which is why
        // hold() ends with the same call.
        g_pad_count = launcher_input_poll(g_pads, 8, 0);
        return j;
    }
    // Changes a button and carries the change through to g_pads. Setting the virtual button only
    // alters the virtual device; SDL_JoystickUpdate moves it into the joystick's state, and the
    // poll then copies that for the screens. No event is handed to the capture code here, so a
    // test that wants a binding must also call try_capture.
    void hold(SDL_Joystick *j, int button, bool down) {
        SDL_JoystickSetVirtualButton(j, button, down ? SDL_PRESSED : SDL_RELEASED);
        SDL_JoystickUpdate();
        SDL_PumpEvents();
        g_pad_count = launcher_input_poll(g_pads, 8, 0);
    }
    // Player p on that pad as the controller screens set it.
    void seat(int p, SDL_Joystick *j) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(j);
        // The pad is looked up by instance id because its index in g_pads need not equal its place
        // in sticks. If the poll did not list it, the source is left as it was while the two
        // fields below are still written.
        for (int i = 0; i < g_pad_count; ++i)
            if (g_pads[i].instance_id == id) launcher_model_set_source(&m, p, LAUNCHER_SRC_GAMEPAD, i, g_pads[i].name, g_pads[i].guid);
        m.pad_instance[p] = id;
        // The slot is the instance id plus one, so a pad with instance 1 is stored as slot 2.
        m.settings.pad_slot[p] = id + 1;
    }
    // Moves ImGui's clock by drawing a single frame with a long DeltaTime, so timed notes can
    // expire without the test sleeping. The old value is put back so that later frames are short
    // again.
    void step_time(double seconds) {
        ImGuiIO &io = ImGui::GetIO();
        const float saved = io.DeltaTime;
        io.DeltaTime = float(seconds);
        draw();
        io.DeltaTime = saved;
    }
};

const LauncherSystemProfile kPs2Pads = [] {
    LauncherSystemProfile p = kSystemProfilePs2;
    p.pad_bindings = 1;
    return p;
}();

// --- Sections ---

TEST_F(ConfigView, HostControlsShowOnlyTheChooser) {
    struct Host {
        static void get(void *, LauncherHostInput *in) {
            *in = LauncherHostInput{};
            in->kind = 4;
            std::snprintf(in->guid, sizeof in->guid, "0300000034120000");
            std::snprintf(in->name, sizeof in->name, "Gone pad");
        }
        static int32_t set(void *, const LauncherHostInput *) { return 1; }
    };
    // Static because s_host_controls keeps its address after this block of code, until TearDown
    // clears it.
    static LauncherHostControls host{};
    host.get_input = Host::get;
    host.set_input = Host::set;
    host.input_note = "host note";
    s_host_controls = &host;
    for (int player : {0, 1}) {
        use(kSystemProfileNes);
        m.config_player = player;
        // The zapper is offered so that a further section would have a reason to appear; the
        // chooser must still be the only one. No pad is attached, so the pad the host remembers
        // cannot be found and the disconnected message is expected.
        m.zapper_offered = 1;
        draw();
        EXPECT_EQ(sections(), std::vector<std::string>{"host_controller"}) << player;
        EXPECT_TRUE(shown("Selected controller is disconnected. Another controller will not replace it."));
        EXPECT_TRUE(shown("Gameplay controller"));
    }
}

TEST_F(ConfigView, SnesKeyboardPlayerSeesThreeDisabledButtonsWithoutTooltips) {
    use(kSystemProfileSnes);
    launcher_model_set_source(&m, 0, LAUNCHER_SRC_KEYBOARD, -1, nullptr, nullptr);
    draw();
    for (const char *b : {"Save Profile", "Rename", "Delete Profile"}) {
        ASSERT_NE(item(b), nullptr) << b;
        EXPECT_TRUE(item(b)->disabled) << b;
    }
    click("Save Profile");  // hovered over three frames
    EXPECT_FALSE(shown("Store this controller's mapping, name and deadzone so it comes back next time it is selected"));
    // With a saved pad the same buttons work and explain themselves.
    launcher_model_set_source(&m, 0, LAUNCHER_SRC_GAMEPAD, 0, "Pad", "03000000aaaa0000bbbb000000000000");
    // A draw is needed after the source changes, since the disabled flags and rectangles in the
    // log still describe the keyboard player.
    draw();
    EXPECT_FALSE(item("Save Profile")->disabled);
    const SettingsItem *save = item("Save Profile");
    ImGui::GetIO().MousePos = ImVec2((save->x0 + save->x1) / 2, (save->y0 + save->y1) / 2);
    draw();
    draw();
    EXPECT_TRUE(shown("Store this controller's mapping, name and deadzone so it comes back next time it is selected"));
}

TEST_F(ConfigView, DeadzoneSliderRangeAndSections) {
    use(kSystemProfileNes);
    struct Case {
        int stored;
        const char *want;
    };
    // The text reads value/maximum. The slider ends at 50 while the stored deadzone fits, and at
    // 100 once it is larger: 50 shows "50/50" and 51 shows "51/100". A stored 70 is therefore
    // displayed as it is and not cut to 50.
    for (const Case &c : {Case{0, "0/50"}, Case{50, "50/50"}, Case{51, "51/100"}, Case{70, "70/100"}}) {
        m.settings.deadzone[0] = c.stored;
        draw();
        EXPECT_EQ(shown_by("##dz"), c.want) << c.stored;
    }
    // Mouse: only a keyboard player of a game offering keyboard and mouse.
    struct Mouse {
        bool offered;
        int source;
        bool want;
    };
    for (const Mouse &c : {Mouse{true, 1, true}, Mouse{true, 2, false}, Mouse{false, 1, false}}) {
        m.kb_mouse_offered = c.offered;
        m.settings.source[0] = c.source;
        m.settings.mouse_buttons[0] = 3;   // "Right"
        m.settings.mouse_buttons[1] = 8;   // past the eight buttons
        // Together with the 8 above, this covers both ends: an index outside 0 to 7 must read
        // "None" in the combo.
        m.settings.mouse_buttons[2] = -1;
        draw();
        EXPECT_EQ(child("cfg_mouse") != nullptr, c.want) << c.offered << " " << c.source;
        if (c.want) {
            EXPECT_EQ(shown_by("mbtn/0"), "Right");
            EXPECT_EQ(shown_by("mbtn/1"), "None");
            EXPECT_EQ(shown_by("mbtn/2"), "None");
        }
    }
}

TEST_F(ConfigView, MotionCameraBindingsAndZapperByPlayerAndFlags) {
    FakeModProvider mods;
    FakeModProvider::Feature &a = mods.add("voxel", "a");
    FakeModProvider::Feature &b = mods.add("voxel", "b");
    a.record.camera_controls = b.record.camera_controls = 1;
    a.record.enabled = b.record.enabled = 1;
    // The model holds a pointer to this table, so it has to live as long as the draws below. Later
    // edits to a.record and b.record are picked up by the next draw without building it again.
    const QarnLauncherCModProvider table = mods.table();
    use(kSystemProfileNes);
    m.gyro_offered = 1;
    m.zapper_offered = 1;
    m.mod_provider = &table;
    draw();
    EXPECT_EQ(sections(), (std::vector<std::string>{"cfg_src", "cfg_motion", "cfg_camera", "cfg_binds", "cfg_zapper"}));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "3D CAMERA"), 1) << "one section for two features";
    // Motion and camera belong to the first player only; bindings and zapper are per player.
    m.config_player = 1;
    draw();
    EXPECT_EQ(sections(), (std::vector<std::string>{"cfg_src", "cfg_binds", "cfg_zapper"}));
    m.config_player = 0;
    a.record.needs_attention = 1;  // resources missing
    // Now neither feature qualifies: a is enabled but needs attention, b is disabled. Enabling b
    // again below brings the camera section back, which shows that one usable feature is enough.
    b.record.enabled = 0;
    draw();
    EXPECT_EQ(child("cfg_camera"), nullptr);
    b.record.enabled = 1;
    // Hiding the bindings removes the zapper section too, although zapper_offered is still set.
    m.bindings_hidden = 1;
    draw();
    EXPECT_EQ(sections(), (std::vector<std::string>{"cfg_src", "cfg_motion", "cfg_camera"}));
    // ps2 without pad bindings: a pad player gets no binding section.
    use(kSystemProfilePs2);
    m.settings.source[0] = LAUNCHER_SRC_GAMEPAD;
    draw();
    EXPECT_EQ(child("cfg_binds"), nullptr);
    m.settings.source[0] = LAUNCHER_SRC_KEYBOARD;
    draw();
    EXPECT_NE(child("cfg_binds"), nullptr);
}

TEST_F(ConfigView, GyroFigures) {
    use(kSystemProfileNes);
    m.settings.source[0] = LAUNCHER_SRC_GAMEPAD;
    // Must equal the instance_id given to the pad below, since the reading is taken from the
    // player's own pad and not from whichever comes first.
    m.pad_instance[0] = 7;
    struct Case {
        float rate, sens;
        bool gyro;
        float want;
    };
    // The expected figures follow -128 x rate x sensitivity, limited to 1536 either way. A rate of
    // 0.5 gives -64, and -128 at sensitivity 2. A rate of 20 would give -2560 and stops at -1536,
    // while -20 gives +1536. The last case has a rate but no valid gyro, so the output stays 0.
    for (const Case &c : {Case{0.5f, 1, true, -64}, Case{20, 1, true, -1536}, Case{-20, 1, true, 1536},
                          Case{0.5f, 2, true, -128}, Case{3, 1, false, 0}}) {
        LauncherPadInfo pad{};
        pad.instance_id = 7;
        std::snprintf(pad.name, sizeof pad.name, "Motion pad");
        pad.gyro_valid = c.gyro;
        pad.gyro_rate = c.rate;
        m.settings.gyro_sensitivity = c.sens;
        const GyroReading g = gyro_reading(&m, &pad, 1);
        EXPECT_FLOAT_EQ(g.output, c.want) << c.rate;
        EXPECT_STREQ(g.caption, c.gyro ? "Motion pad" : "Selected controller has no gyro sensor");
    }
    m.settings.source[0] = LAUNCHER_SRC_KEYBOARD;
    EXPECT_STREQ(gyro_reading(&m, nullptr, 0).caption, "No gyro controller detected");
    // A virtual pad (SDL's have no sensor): caption, output 0, a warn needle.
    m.gyro_offered = 1;
    seat(0, attach("Plain pad"));
    draw();
    const GyroReading g = gyro_reading(&m, g_pads, g_pad_count);
    // Found and has_gyro are separate answers: the player's pad is present, yet it has no sensor,
    // and this is the combination that must produce a zero output and the warning colour.
    EXPECT_TRUE(g.found);
    EXPECT_FALSE(g.has_gyro);
    EXPECT_EQ(g.output, 0);
    // The needle has no entry in the item log, so it is recognised by its colour among the
    // vertices of the motion section's draw list.
    const ImU32 warn = u32c(theme.warn);
    bool needle = false;
    for (ImGuiWindow *w : GImGui->Windows)
        if (w->Active && std::string(w->Name).find("cfg_motion") != std::string::npos)
            needle = !vertices_of(w->DrawList, warn).empty();
    EXPECT_TRUE(needle) << "the needle is warn-coloured";
}

TEST_F(ConfigView, RenameModals) {
    struct Case {
        const LauncherSystemProfile *profile;
        const char *open_button, *field;
    };
    for (const Case &c : {Case{&kSystemProfileSnes, "Rename", "##snes_rename_pad"},
                          Case{&kSystemProfileN64, "Rename Gamepad", "##n64_rename_pad"},
                          Case{&kSystemProfileZad, "Rename Gamepad", "##rename_pad"}}) {
        SCOPED_TRACE(c.profile->profile_id);
        // use() does not touch the rename modals' globals, so each case has to leave its modal
        // closed. One left open would carry into the next console's frames.
        use(*c.profile);
        launcher_model_set_source(&m, 0, LAUNCHER_SRC_GAMEPAD, 0, "Old", "03000000aaaa0000bbbb000000000000");
        draw();
        click(c.open_button);
        draw();
        ASSERT_NE(item(c.field), nullptr);
        EXPECT_EQ(shown_by(c.field), "Old");
        // Emptied: OK disabled.
        click(c.field);
        ImGuiIO &io = ImGui::GetIO();
        // Three presses, one for each letter of "Old". Each needs its own pair of frames, because
        // a key held down is not seen as a new press.
        for (int i = 0; i < 3; ++i) {
            io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_Backspace)] = true;
            draw();
            io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_Backspace)] = false;
            draw();
        }
        EXPECT_EQ(shown_by(c.field), "");
        EXPECT_TRUE(item("rename_ok")->disabled);
        io.AddInputCharactersUTF8("New");
        draw();
        press_key(ImGui::GetKeyIndex(ImGuiKey_Enter));
        draw();
        EXPECT_EQ(item(c.field), nullptr) << "Enter confirms and closes";
        // The new name went to the stored configuration; refreshing copies it back into the model,
        // where pad_name can be checked.
        launcher_binds_refresh(&m);
        if (c.profile != &kSystemProfileN64) {
            EXPECT_STREQ(m.pad_name[0], "New");
        }
        // The title-bar cross cancels.
        click(c.open_button);
        draw();
        ASSERT_NE(item(c.field), nullptr);
        // A modal that has just opened takes the focus, so ImGui's focused window is the modal
        // itself and no window name is needed to find it.
        const ImGuiWindow *modal = GImGui->NavWindow;
        ASSERT_NE(modal, nullptr);
        const ImRect title = modal->TitleBarRect();
        const float size = ImGui::GetFontSize();
        // The centre of ImGui's close button: in from the title bar's right edge by the frame
        // padding and half the font size. With a right edge at 500, padding 4 and a font of 13, x
        // is 500 - 4 - 6.5 = 489.5.
        const ImVec2 cross(title.Max.x - ImGui::GetStyle().FramePadding.x - size / 2, title.Min.y + title.GetHeight() / 2);
        io.MousePos = cross;
        draw();
        io.MouseDown[0] = true;
        draw();
        io.MouseDown[0] = false;
        draw();
        draw();
        EXPECT_EQ(item(c.field), nullptr) << "the cross closes";
        EXPECT_FALSE(s_snes_rename.open || s_n64_rename.open || s_zad_rename.open);
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
}

// --- Generic table ---

std::map<int, float> cell_columns(const SettingsItemLog *log, int buttons) {
    // Maps each button to the left edge of its first slot. A cell that was not drawn is left out,
    // so the map's size tells how many of the buttons appeared.
    std::map<int, float> x;
    for (int b = 0; b < buttons; ++b) {
        char name[32];
        std::snprintf(name, sizeof name, "bind/%d/0", b);
        if (const SettingsItem *it = settings_item_find(log, name)) x[b] = it->x0;
    }
    return x;
}
// Counts the different left edges, which is the number of columns. Exact float comparison is
// enough because cells of one column are expected to have the identical x, not a nearby one.
int distinct(const std::map<int, float> &x) {
    std::vector<float> v;
    for (auto &[b, at] : x)
        if (std::find(v.begin(), v.end(), at) == v.end()) v.push_back(at);
    return int(v.size());
}

TEST_F(ConfigView, GenericTableLayouts) {
    use(kSystemProfileN64);
    for (float width : {300.f, 800.f, 2400.f}) {
        // The N64 profile brings its own arrangement of three columns by six rows, which covers
        // its 18 buttons. It must hold from 300 to 2400 pixels, so the width has no say in it.
        ImGui::GetIO().DisplaySize = ImVec2(width, 900);
        draw();
        const std::map<int, float> x = cell_columns(log.get(), 18);
        ASSERT_EQ(x.size(), 18u) << width;
        EXPECT_EQ(distinct(x), 3) << width;
        // Each column is compared with its top button: 4, 2 and 10. The order is the profile's and
        // does not follow the button numbers, so column 1 runs 4, 5, 6, 7, 0, 1.
        for (int b : {5, 6, 7, 0, 1}) EXPECT_EQ(x.at(b), x.at(4)) << "column 1: " << b;
        for (int b : {3, 14, 15, 16, 17}) EXPECT_EQ(x.at(b), x.at(2)) << "column 2: " << b;
        for (int b : {11, 12, 13, 8, 9}) EXPECT_EQ(x.at(b), x.at(10)) << "column 3: " << b;
        EXPECT_LT(x.at(4), x.at(2));
        EXPECT_LT(x.at(2), x.at(10));
    }
    // A layout whose product is not the button count: columns by width.
    static const int32_t wrong[4] = {0, 1, 2, 3};
    // Two columns by two rows make 4, which does not match 18 buttons, so this layout has to be
    // ignored and the grid falls back to the available width.
    LauncherSystemProfile odd = kSystemProfileN64;
    odd.bind_layout = wrong;
    odd.bind_layout_columns = 2;
    odd.bind_layout_rows = 2;
    struct Width {
        float width;
        int columns;
    };
    // The results fit a needed column width of 300. A width of 200 holds none but still gives one
    // column, 700 holds two, and 2400 would hold eight but yields four, so the count runs from one
    // to four.
    for (const Width &w : {Width{200, 1}, Width{700, 2}, Width{2400, 4}}) {
        BindGrid g = bind_grid(&odd, 18, w.width, 300);
        EXPECT_FALSE(g.layout);
        EXPECT_EQ(g.columns, w.columns) << w.width;
        // Without a layout, cells take the buttons in plain numeric order, so cell 5 is button 5.
        EXPECT_EQ(bind_grid_button(&odd, g, 18, 5), 5);
    }
    use(odd);
    ImGui::GetIO().DisplaySize = ImVec2(150, 900);
    draw();
    EXPECT_EQ(distinct(cell_columns(log.get(), 18)), 1) << "narrower than a column: one column";
}

// A listening one-slot key button offers a click only when the game lets
// mouse buttons stand for keys.
TEST_F(ConfigView, ListeningKeyLabelFollowsClickBinding) {
    for (const bool clickable : {false, true}) {
        SCOPED_TRACE(clickable);
        use(kSystemProfileNes);
        m.mouse_bindable = clickable;
        draw();
        click("bind/0/0");
        ASSERT_TRUE(m.capture_active && !m.capture_pad && m.capture_index == 0);
        draw();
        EXPECT_EQ(shown_by("bind/0/0"), clickable ? "Press key or click" : "[ press a key... ]");
        // Ends the listening state so that the next round begins with no cell armed.
        launcher_model_cancel_capture(&m);
    }
}

// The whole launcher frame on the controller view in the launcher's own
// fonts, at the window sizes a person uses.
struct ConfigLayout : ConfigView {
    // A copy owned by the fixture, because use_profile() overrides a field of it and the model
    // keeps its address while frames are drawn.
    LauncherSystemProfile profile{};
    // A list ended by a null pointer, naming the one panel these tests want. It is a member
    // because the profile refers to it.
    const char *const panels[2] = {"controller_config", nullptr};
    void SetUp() override {
        ConfigView::SetUp();
        // The width checks depend on the real label sizes, so they are skipped when the launcher's
        // fonts cannot be loaded. A skip here prevents the test body from running, but TearDown
        // still does.
        if (!apply_launcher_fonts(theme)) GTEST_SKIP() << "fonts-lato is needed";
    }
    void use_profile(const LauncherSystemProfile &base) {
        profile = base;
        profile.controller_panels = panels;
        use(profile);
        m.view = LAUNCHER_VIEW_CONTROLLER;
        m.config_player = 0;
    }
    // Draws the complete launcher instead of the controller view alone, three times so that sizes
    // taken from the previous frame can settle. It does not clear texts, so shown() is not
    // meaningful after it; use the item log.
    void draw_frame(float w, float h) {
        ImGui::GetIO().DisplaySize = ImVec2(w, h);
        for (int i = 0; i < 3; ++i) {
            ImGui::NewFrame();
            draw_ui(&m, theme, w);
            ImGui::Render();
        }
    }
};

// The gamepad buttons beside the input source are as wide as their labels
// ("Rename Gamepad" and "Delete Gamepad" were cut at 130) and move below
// the combo where the row has no room; a binding table wider than the view
// (the third column was cut off) scrolls sideways with every row in sight;
// the keyboard profiles row wraps rather than run past the section.
TEST_F(ConfigLayout, ProfileButtonsAndBindingTablesAtEachSize) {
    struct Case {
        const LauncherSystemProfile *profile;
        bool pad;  // player 1 on a gamepad
        const char *table;
        const char *last;  // a binding of the table's last column
        std::vector<const char *> buttons;
    };
    const Case cases[] = {
        {&kSystemProfileZad, false, "zad_key_binds", "zkey/13/1", {"Rename Gamepad", "Delete Gamepad"}},
        {&kSystemProfileZad, true, "zad_pad_binds", "zpad/13", {"Rename Gamepad", "Delete Gamepad"}},
        {&kSystemProfileN64, false, "binds", "bind/13/0", {"Save Profile", "Rename Gamepad", "Delete Gamepad"}},
    };
    const ImVec2 sizes[] = {{1280, 800}, {520, 440}, {1100, 880}, {1920, 1080}};
    for (const Case &c : cases) {
        for (const ImVec2 size : sizes) {
            SCOPED_TRACE(testing::Message() << c.profile->profile_id << " " << c.table << " at " << size.x);
            use_profile(*c.profile);
            if (c.pad) launcher_model_set_source(&m, 0, LAUNCHER_SRC_GAMEPAD, 0, "Pad", "03000000aaaa0000bbbb000000000000");
            draw_frame(size.x, size.y);
            const float pad = ImGui::GetStyle().FramePadding.x;
            std::vector<const SettingsItem *> row = {item("##csrc")};
            ASSERT_NE(row[0], nullptr);
            for (const char *label : c.buttons) {
                const SettingsItem *b = item(label);
                ASSERT_NE(b, nullptr) << label;
                // The label plus the frame padding on both sides is the least width that shows it
                // whole. A label of 110 pixels with a padding of 8 needs 126.
                EXPECT_GE(b->x1 - b->x0, ImGui::CalcTextSize(label).x + 2 * pad) << item_rect_text(*b);
                row.push_back(b);
            }
            EXPECT_EQ(overlap(row), "");
            const ImGuiWindow *section = child("cfg_src");
            ASSERT_NE(section, nullptr);
            // Measured against the section's inner clip rectangle, since an item beyond it would
            // exist in the log but be cut off on screen.
            EXPECT_EQ(outside(row, section->InnerClipRect.Min.x, 0, section->InnerClipRect.Max.x, size.y), "");

            // The body scrolled to the bindings section, as a person would.
            for (int i = 0; i < 6; ++i) {  // the sections' heights settle over frames
                ImGuiWindow *body = child("body"), *binds = child("cfg_binds");
                ASSERT_NE(body, nullptr);
                ASSERT_NE(binds, nullptr);
                // Adds the distance from the body's top to the section's top to the current
                // scroll. At scroll 0 with the body at y 100 and the section at 900, the target is
                // 800. It is worked out anew in each round because the sections above may still
                // change height; once the section is at the top, the distance is 0 and the scroll
                // stays.
                ImGui::SetScrollY(body, body->Scroll.y + binds->Pos.y - body->Pos.y);
                draw_frame(size.x, size.y);
            }
            const SettingsItem *last = item(c.last);
            ASSERT_NE(last, nullptr) << c.last;
            const ImGuiWindow *view = child("body");
            ASSERT_NE(view, nullptr);
            const ImGuiWindow *table = child(c.table);
            const float visible = table ? table->InnerClipRect.Max.x : view->InnerClipRect.Max.x;
            // A table in its own scrolling region may extend past the visible edge by as much as
            // it can scroll. With the edge at 500 and 180 of scroll, the last cell may end at 680.
            // Without such a region nothing can be scrolled sideways, so the body's edge is the
            // limit.
            const float reach = table ? table->ScrollMax.x : 0;
            EXPECT_LE(last->x1, visible + reach + 0.5f) << item_rect_text(*last) << ": out of reach";
            // The keyboard profiles row wraps inside the section.
            std::vector<const SettingsItem *> kb;
            for (int i = 0; i < log->count; ++i)
                if (std::strncmp(log->items[i].name, "kbp_", 4) == 0 || std::strcmp(log->items[i].name, "##kb_profile") == 0)
                    kb.push_back(&log->items[i]);
            const ImGuiWindow *binds = child("cfg_binds");
            ASSERT_NE(binds, nullptr);
            // Both helpers return an empty string when they find nothing wrong and otherwise a
            // description, so a failure prints the offending items.
            EXPECT_EQ(overlap(kb), "");
            // The huge lower bound switches off the vertical check, as this section may continue
            // below the visible part of the body.
            EXPECT_EQ(outside(kb, binds->InnerClipRect.Min.x, 0, binds->InnerClipRect.Max.x + 0.5f, 1e9f), "");
            if (table) {
                EXPECT_EQ(table->ScrollMax.y, 0) << "every row shows";
                EXPECT_LE(table->OuterRectClipped.Max.x, view->InnerClipRect.Max.x + 0.5f);
            }
        }
    }
}

TEST_F(ConfigView, TwoKeySlotsAndTheGbaPadPair) {
    use(kSystemProfileGb);
    ImGui::GetIO().DisplaySize = ImVec2(1200, 900);
    draw();
    ASSERT_NE(item("bind/0/0"), nullptr);
    ASSERT_NE(item("bind/0/1"), nullptr);
    // Two slots share a row: each is 118 wide with a gap of 6, so the pair takes 118 + 6 + 118 =
    // 242 pixels.
    EXPECT_NEAR(item("bind/0/0")->x1 - item("bind/0/0")->x0, 118, 0.5f);
    EXPECT_NEAR(item("bind/0/1")->x0 - item("bind/0/0")->x1, 6, 0.5f);
    click("bind/0/1");
    // The second slot arms the same button, index 0, with capture_alt_slot telling the two apart.
    // Both the slot and the index have to be right for the key to land in the alternate.
    EXPECT_TRUE(m.capture_active && !m.capture_pad && m.capture_alt_slot == 1 && m.capture_index == 0);
    EXPECT_EQ(shown_by("bind/0/1"), "[ press a key... ]");
    launcher_model_cancel_capture(&m);
    use(kSystemProfileGba);
    launcher_model_set_source(&m, 0, LAUNCHER_SRC_GAMEPAD, 0, "Pad", "03000000aaaa0000bbbb000000000000");
    draw();
    ASSERT_NE(item("bind/2/1"), nullptr);
    const SettingsItem *alt = item("bind/2/1");
    ImGui::GetIO().MousePos = ImVec2((alt->x0 + alt->x1) / 2, (alt->y0 + alt->y1) / 2);
    draw();
    draw();
    EXPECT_TRUE(shown("%s binding. Both inputs can be used independently."));
    EXPECT_TRUE(shown("Alternate"));
    click("bind/2/1");
    // The same alternate slot exists for pad bindings on this console; only capture_pad
    // distinguishes this capture from the keyboard one above.
    EXPECT_TRUE(m.capture_active && m.capture_pad && m.capture_alt_slot == 1 && m.capture_index == 2);
}

TEST_F(ConfigView, AutoMapOverAVirtualPad) {
    use(kSystemProfileNes);
    SDL_Joystick *pad = attach("Map pad");
    // Seating is what ties player 1 to this particular pad, so the run can tell whether its
    // buttons are still held.
    seat(0, pad);
    draw();
    click("Auto Map All");
    EXPECT_EQ(s_automap_player, 0);
    EXPECT_TRUE(m.capture_active && m.capture_pad && m.capture_index == 0) << "the first cell armed";
    // s_automap_i names the cell to arm next, not the one being captured. It is therefore already
    // 1 while cell 0 listens, and stays one ahead through the run.
    EXPECT_EQ(s_automap_i, 1);
    EXPECT_TRUE(shown("Auto Map %d/%d - press %s%s"));
    // The pad's A goes down: try_capture binds it and the capture ends.
    hold(pad, SDL_CONTROLLER_BUTTON_A, true);
    // The event is built by hand because try_capture binds from events, while the wait for release
    // looks at the button state that hold() left behind. Both are needed to act out one physical
    // press.
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = SDL_JoystickInstanceID(pad);
    e.cbutton.button = SDL_CONTROLLER_BUTTON_A;
    try_capture(&m, e);
    frame_input(&m);
    EXPECT_FALSE(m.capture_active);
    draw();
    // Arming the next cell while A is still down could let a single press reach two cells, so the
    // run pauses and shows the release line instead.
    EXPECT_FALSE(m.capture_active) << "held: the next cell waits";
    EXPECT_TRUE(shown("Auto Map - release the controller to continue"));
    EXPECT_FALSE(shown("Auto Map %d/%d - press %s%s"));
    hold(pad, SDL_CONTROLLER_BUTTON_A, false);
    draw();
    EXPECT_TRUE(m.capture_active && m.capture_index == 1) << "released: the next cell";
    EXPECT_EQ(s_automap_i, 2);
    // Escape during a capture is the capture's: it skips that cell.
    SDL_Event esc{};
    esc.type = SDL_KEYDOWN;
    esc.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    esc.key.keysym.sym = SDLK_ESCAPE;
    // A true result means the capture has consumed the key. Cell 1 is passed over and the next
    // draw arms cell 2, while the run as a whole survives.
    EXPECT_TRUE(try_capture(&m, esc));
    EXPECT_FALSE(m.capture_active);
    draw();
    EXPECT_TRUE(m.capture_active && m.capture_index == 2) << "the run goes on";
    // Another player: "Auto Map All" for them, the run kept for player 1.
    m.config_player = 1;
    draw();
    EXPECT_NE(item("Auto Map All"), nullptr);
    EXPECT_EQ(item("Cancel Auto Map"), nullptr);
    EXPECT_EQ(s_automap_player, 0);
    // Drawing another player's page neither advances nor ends the run. It stays at cell 3 until
    // player 1 is shown again, where the cancel button returns.
    EXPECT_EQ(s_automap_i, 3);
    m.config_player = 0;
    draw();
    EXPECT_NE(item("Cancel Auto Map"), nullptr);
    // Escape between captures ends the run.
    launcher_model_cancel_capture(&m);
    ImGuiIO &io = ImGui::GetIO();
    // This Escape goes through ImGui's key state with no capture active, so it reaches the run
    // itself. Both globals return to -1, the value for "no run", and the following draw arms
    // nothing.
    io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_Escape)] = true;
    draw();
    io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_Escape)] = false;
    EXPECT_EQ(s_automap_i, -1);
    EXPECT_EQ(s_automap_player, -1);
    draw();
    EXPECT_FALSE(m.capture_active);
    // Cancel Auto Map stops a run.
    click("Auto Map All");
    ASSERT_EQ(s_automap_player, 0);
    launcher_model_cancel_capture(&m);
    click("Cancel Auto Map");
    EXPECT_EQ(s_automap_i, -1);
}

TEST_F(ConfigView, AutoMapStatusPrecedenceAndTheLastCell) {
    use(kSystemProfileNes);
    launcher_model_set_source(&m, 0, LAUNCHER_SRC_KEYBOARD, -1, nullptr, nullptr);
    draw();
    // A plain capture: "Listening...".
    click("bind/3/0");
    EXPECT_TRUE(shown("Listening... (Esc cancels, Backspace unbinds)"));
    launcher_model_cancel_capture(&m);
    // A keyboard run arms every cell in turn, then ends.
    click("Auto Map All");
    // Each round cancels the current capture and draws once, and that draw arms the next cell.
    // After cell 7 no cell is left, so the eighth draw ends the run.
    for (int cell = 0; cell < 8; ++cell) {
        ASSERT_TRUE(m.capture_active) << cell;
        EXPECT_EQ(m.capture_index, cell);
        EXPECT_TRUE(shown("Auto Map %d/%d - press %s%s"));
        EXPECT_FALSE(shown("Listening... (Esc cancels, Backspace unbinds)")) << "the run's line wins";
        launcher_model_cancel_capture(&m);
        draw();
    }
    EXPECT_EQ(s_automap_i, -1) << "past the last cell the run ends";
}

// --- ZAD tables ---

void put_key(LauncherModel &m, int p, int b, int slot, const char *text) {
    // Writes a label straight into the model, to the primary for slot 0 and to the alternate
    // otherwise, without changing a binding. Drawing refreshes labels from the bindings, so such
    // text is only good for calls made before the next draw.
    std::snprintf(slot ? m.key_labels_alt[p][b] : m.key_labels[p][b], kLauncherLabel, "%s", text);
}

TEST_F(ConfigView, ZadDuplicateLists) {
    use(kSystemProfileZad);
    // Gives every button a key of its own and no alternate, so the only duplicates are those
    // planted below. It also checks that 24 alternates reading "(unbound)" do not count as sharing
    // a key.
    for (int b = 0; b < 24; ++b) {
        char k[8];
        std::snprintf(k, sizeof k, "K%d", b);
        put_key(m, 0, b, 0, k);
        put_key(m, 0, b, 1, "(unbound)");
    }
    put_key(m, 0, 6, 0, "X");   // Cross
    put_key(m, 0, 5, 0, "X");   // Circle
    put_key(m, 0, 4, 1, "K4");  // Triangle's alternate equals its own primary
    struct Case {
        int button, slot;
        const char *want;
    };
    // A button is listed for the slot it shares with: Cross names Circle and the reverse. Triangle
    // names itself from both slots because its two keys are equal. Button 0 has a unique primary
    // and an unbound alternate, so both its lists are empty.
    for (const Case &c : {Case{6, 0, "Circle"}, Case{5, 0, "Cross"}, Case{4, 0, "Triangle"}, Case{4, 1, "Triangle"},
                          Case{0, 0, ""}, Case{0, 1, ""}}) {
        EXPECT_EQ(zad_also_bound(&m, 0, c.button, c.slot), c.want) << c.button << "/" << c.slot;
    }
    // Every button on one key: the list stops at the last name within 160 bytes.
    for (int b = 0; b < 24; ++b) put_key(m, 0, b, 0, "Q");
    // Button 0, Up, is left out of its own list, which therefore starts with Down. Names that no
    // longer fit are dropped whole, so the text must not end in a separator and the late "R-Stick
    // Right" is missing.
    const std::string all = zad_also_bound(&m, 0, 0, 0);
    EXPECT_LT(all.size(), 160u);
    EXPECT_EQ(all.rfind("Down, Left, Right, ", 0), 0u) << all;
    EXPECT_NE(all.back(), ' ');
    EXPECT_EQ(all.find("R-Stick Right"), std::string::npos) << all;
    // Drawn: both duplicates in warn with tooltips naming each other.
    use(kSystemProfileZad);
    // The binding calls count players from 1, while the model's arrays count from 0, so player 1
    // here is key_labels[0].
    launcher_binds_set_button_slot(&m, 1, 6, 0, SDL_SCANCODE_X);
    launcher_binds_set_button_slot(&m, 1, 5, 0, SDL_SCANCODE_X);
    draw();
    EXPECT_EQ(shown_by("zkey/6/0"), "X");
    hover("zkey/6/0");
    // Fetched after hover() has drawn its last frame. Nothing is drawn from here on, so this
    // pointer, the circle's and the draw lists all describe the same frame.
    const SettingsItem *cross = item("zkey/6/0");
    EXPECT_TRUE(shown("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear"));
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    const ImU32 warn = u32c(theme.warn);
    ImGuiWindow *binds = child("cfg_binds");
    ASSERT_NE(binds, nullptr);
    // Text glyphs in warn inside both cells (in the section, or in the
    // table's sideways-scrolling region when the table is wider than it).
    int in_cross = 0, in_circle = 0;
    const SettingsItem *circle = item("zkey/5/0");
    std::vector<ImVec2> glyphs = vertices_of(binds->DrawList, warn);
    // A scrolling child has its own draw list, separate from the parent section's. Which of the
    // two holds the cell text depends on whether the table fits, so the vertices of both are
    // gathered.
    if (ImGuiWindow *table = child("zad_key_binds")) {
        const std::vector<ImVec2> more = vertices_of(table->DrawList, warn);
        glyphs.insert(glyphs.end(), more.begin(), more.end());
    }
    // Counts warn-coloured vertices inside each cell's rectangle. One is enough to show that the
    // label was drawn as a duplicate; the exact number depends on the font.
    for (const ImVec2 &v : glyphs) {
        in_cross += v.x >= cross->x0 && v.x <= cross->x1 && v.y >= cross->y0 && v.y <= cross->y1;
        in_circle += v.x >= circle->x0 && v.x <= circle->x1 && v.y >= circle->y0 && v.y <= circle->y1;
    }
    EXPECT_GT(in_cross, 0);
    EXPECT_GT(in_circle, 0);
}

TEST_F(ConfigView, ZadRightClickAndStatus) {
    use(kSystemProfileZad);
    draw();
    draw();
    // Three columns of eight in the ZAD order.
    const int columns[3][8] = {{0, 1, 2, 3, 16, 17, 18, 19}, {6, 5, 7, 4, 20, 21, 22, 23}, {8, 9, 10, 11, 14, 15, 12, 13}};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 8; ++r) {
            char name[32], first[32];
            std::snprintf(name, sizeof name, "zkey/%d/0", columns[c][r]);
            std::snprintf(first, sizeof first, "zkey/%d/0", columns[c][0]);
            ASSERT_NE(item(name), nullptr) << name;
            EXPECT_EQ(item(name)->x0, item(first)->x0) << name;
            if (r) {
                char above[32];
                std::snprintf(above, sizeof above, "zkey/%d/0", columns[c][r - 1]);
                EXPECT_GT(item(name)->y0, item(above)->y0) << name;
            }
            if (c) {
                char left[32];
                std::snprintf(left, sizeof left, "zkey/%d/0", columns[c - 1][r]);
                EXPECT_GT(item(name)->x0, item(left)->x0) << name;
            }
        }
    launcher_binds_set_button_slot(&m, 1, 6, 1, SDL_SCANCODE_J);
    // Scancode 0 removes a binding. An empty primary then reads "(unbound)", while an empty
    // alternate reads "-", as the three checks below show.
    launcher_binds_set_button_slot(&m, 1, 0, 0, 0);
    draw();
    EXPECT_EQ(shown_by("zkey/6/1"), "J");
    EXPECT_EQ(shown_by("zkey/0/0"), "(unbound)");
    EXPECT_EQ(shown_by("zkey/1/1"), "-");
    click("zkey/6/1", 1);
    EXPECT_EQ(shown_by("zkey/6/1"), "-") << "right-click clears a bound alternate";
    // Kept to compare after the next right-click: clearing a cell that is already empty must not
    // disturb the neighbouring button.
    const std::string before = m.key_labels[0][1];
    click("zkey/0/0", 1);
    EXPECT_EQ(shown_by("zkey/0/0"), "(unbound)");
    EXPECT_FALSE(m.capture_active) << "a right-click arms nothing";
    EXPECT_EQ(std::string(m.key_labels[0][1]), before);
    click("Map All Bindings");
    EXPECT_TRUE(m.capture_active && m.map_all_active);
    EXPECT_TRUE(shown("Map %s to %s (Esc cancels, Backspace unbinds)%s"));
}

TEST_F(ConfigView, ZadGamepadCellWaitsForTheHeldButton) {
    use(kSystemProfileZad);
    SDL_Joystick *pad = attach("ZAD pad");
    seat(0, pad);
    draw();
    ASSERT_NE(item("zpad/6"), nullptr);
    // The button goes down before the cell is clicked. The capture has to wait for its release
    // first, or the button already held would be bound at once.
    hold(pad, SDL_CONTROLLER_BUTTON_A, true);
    click("zpad/6");
    frame_input(&m);
    draw();
    EXPECT_EQ(shown_by("zpad/6"), "[ release button... ]");
    EXPECT_TRUE(shown("Release Button (Esc cancels, Backspace unbinds)%s"));
    hold(pad, SDL_CONTROLLER_BUTTON_A, false);
    // Lets the capture see that the button is up. Only then does the cell change from asking for a
    // release to asking for a press.
    frame_input(&m);
    draw();
    EXPECT_EQ(shown_by("zpad/6"), "[ press a button... ]");
    EXPECT_TRUE(shown("Map an input to %s (Esc cancels, Backspace unbinds)%s"));
    launcher_model_cancel_capture(&m);
    // Map All: the status ends " — Map All".
    click("Map All Bindings");
    ASSERT_TRUE(m.map_all_active);
    // Checked on the rendered text because the observer sees only the pattern, in which "Up" and
    // the ending are still placeholders. The three escaped bytes are the dash in UTF-8.
    EXPECT_NE(rendered().find("Map an input to Up (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All"),
              std::string::npos);
    launcher_model_cancel_capture(&m);
    // The Map All flag is dropped along with the capture, so the save below is tested with no
    // mapping run in progress.
    m.map_all_active = 0;
    // Save Profile: the note for 2.5 s of ImGui time.
    click("Save Profile");
    EXPECT_TRUE(shown("Input Profile Saved!"));
    step_time(2.0);
    EXPECT_TRUE(shown("Input Profile Saved!"));
    // Adds up to 2.6 s after the 2.0 s step, just past the 2.5 s the note lasts.
    step_time(0.6);
    draw();
    EXPECT_FALSE(shown("Input Profile Saved!"));
}

// View 2 on a file-backed profile (its labels refreshed from the binding
// file every frame, the profile row with its stamp and in-use check)
// against the dashboard, per frame.
TEST_F(ConfigView, FrameTimeAgainstTheDashboard) {
    use(kSystemProfileNes);
    launcher_model_set_source(&m, 0, LAUNCHER_SRC_KEYBOARD, -1, nullptr, nullptr);
    ImGui::GetIO().DisplaySize = ImVec2(1100, 880);
    // Returns microseconds per frame. Five frames are drawn untimed so that first-use work is not
    // measured, then the lowest average of the batches is kept, each timed over 200 frames.
    auto per_frame = [&](const std::function<void()> &body) {
        for (int i = 0; i < 5; ++i) frame(body);
        double best = 1e30;  // the quietest of five batches (the machine is shared)
        for (int batch = 0; batch < 5; ++batch) {
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 200; ++i) frame(body);
            best = std::min(best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / 200);
        }
        return best;
    };
    const double view = per_frame([&] { draw_controller_config_view(&m, theme); });
    // These checks must come before the dashboard is drawn, while the log still describes the
    // controller view. They make sure the time measured was for a full page and not for an empty
    // one.
    ASSERT_NE(item("bind/7/0"), nullptr) << "the table was drawn";
    ASSERT_NE(item("kbp_keys_in_use"), nullptr) << "with the profile row";
    const double dashboard = per_frame([&] { draw_dashboard(&m, theme, 1100); });
    // The figures are only printed. The test sets no limit, so a slow machine cannot fail it.
    std::printf("controller view %.1f us, dashboard %.1f us per frame (ratio %.2f)\n", view, dashboard,
                view / dashboard);
}

// --- Keyboard profiles ---

struct KbView : ConfigView {
    void SetUp() override {
        ConfigView::SetUp();
        use(kSystemProfileNes);
        launcher_model_set_source(&m, 0, LAUNCHER_SRC_KEYBOARD, -1, nullptr, nullptr);
        ImGui::GetIO().DisplaySize = ImVec2(1400, 900);
        ASSERT_EQ(launcher_binds_kb_profiles_supported(&m, 1), 1);
        // Moves one key away from the defaults. Otherwise the keys would match the built-in
        // Default, and a saved copy could not be recognised as the profile in use.
        launcher_binds_set_button(&m, 1, 4, SDL_SCANCODE_K);  // keys of their own, not the defaults
        draw();
    }
    // Gives the note only while it is still on screen by ImGui's clock, and an empty string once
    // it has run out, although the stored text may remain.
    std::string note() const { return g_kb_profiles.note_until > ImGui::GetTime() ? g_kb_profiles.note : ""; }
    // Opens the save box and replaces the suggested name with typed. It stops there without
    // confirming, so the caller decides with "kbp_save" or "kbp_cancel".
    void save_as(const char *typed) {
        click("kbp_save_as");
        draw();
        ImGuiIO &io = ImGui::GetIO();
        io.KeyCtrl = true;
        io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_A)] = true;
        draw();
        io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_A)] = false;
        // Ctrl must be up before the text is sent, because ImGui's text field ignores typed
        // characters while it is held. The select-all of the previous frame makes the new text
        // replace the old.
        io.KeyCtrl = false;
        io.AddInputCharactersUTF8(typed);
        draw();
    }
    // Compares with case, unlike the store's own matching of names, so a rename from "Beta" to
    // "BETA" can be told apart.
    bool listed(const char *name) const {
        for (int i = 0; i < g_kb_profiles.count; ++i)
            if (std::strcmp(g_kb_profiles.names[i], name) == 0) return true;
        return false;
    }
};

TEST_F(KbView, SaveTrimsAndReplaceKeepsTheStoredCase) {
    save_as(" My Keys ");
    EXPECT_EQ(shown_by("kbp_save"), "Save");
    click("kbp_save");
    EXPECT_EQ(note(), "Profile saved: My Keys");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir.path) / "profiles" / "nes" / "My Keys.ini"));
    draw();
    EXPECT_STREQ(g_kb_profiles.selected, "My Keys");
    EXPECT_EQ(shown_by("kbp_keys_in_use"), "Keys in use: My Keys");
    save_as("my keys");
    // "my keys" differs from the stored "My Keys" only in case and is treated as the same profile,
    // so the button offers to replace it. The file then keeps its first spelling.
    EXPECT_EQ(shown_by("kbp_save"), "Replace");
    EXPECT_FALSE(item("kbp_save")->disabled);
    EXPECT_TRUE(shown("A profile of that name exists. Saving replaces its keys."));
    click("kbp_save");
    EXPECT_EQ(note(), "Profile saved: My Keys");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir.path) / "profiles" / "nes" / "My Keys.ini"));
    // This holds on a case-sensitive file system, where the two spellings would be two separate
    // files.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path) / "profiles" / "nes" / "my keys.ini"));
}

TEST_F(KbView, NameBoxRules) {
    struct Case {
        const char *typed;
        bool usable;
        const char *hint;
    };
    const std::string thirty_three(33, 'a');
    for (const Case &c : {Case{"a/b", false, "Use letters, digits, spaces and - _ . ( ) +  (32 at most)."},
                          Case{"DEFAULT", false, "Default is built in and cannot be replaced."},
                          Case{"   ", false, nullptr}, Case{"Fine (2)", true, nullptr}}) {
        save_as(c.typed);
        EXPECT_EQ(item("kbp_save")->disabled, !c.usable) << c.typed;
        if (c.hint) {
            EXPECT_TRUE(shown(c.hint)) << c.typed;
        }
        // Closes the box so that the next name starts from a newly opened one.
        click("kbp_cancel");
    }
    // The field stops taking characters at 32, so a 33rd is never part of the name and no error
    // has to be shown for it.
    save_as(thirty_three.c_str());
    EXPECT_EQ(shown_by("##kb_profile_save").size(), 32u) << "32 characters at most";
    click("kbp_cancel");
}

TEST_F(KbView, RenameDeleteAndDefault) {
    save_as("Alpha");
    click("kbp_save");
    save_as("Beta");
    click("kbp_save");
    draw();
    EXPECT_STREQ(g_kb_profiles.selected, "Beta");
    EXPECT_FALSE(item("kbp_rename_open")->disabled);
    click("kbp_rename_open");
    draw();
    EXPECT_EQ(shown_by("##kb_profile_rename"), "Beta");
    ImGuiIO &io = ImGui::GetIO();
    click("##kb_profile_rename");
    io.KeyCtrl = true;
    io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_A)] = true;
    draw();
    io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_A)] = false;
    io.KeyCtrl = false;
    io.AddInputCharactersUTF8("alpha");
    draw();
    // "alpha" collides with the stored "Alpha" because case is ignored. The profile's own name is
    // exempt from that rule, which is why "BETA" is accepted for "Beta" further down.
    EXPECT_TRUE(item("kbp_rename")->disabled) << "another profile's name";
    EXPECT_TRUE(shown("A profile of that name exists."));
    io.KeyCtrl = true;
    io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_A)] = true;
    draw();
    io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_A)] = false;
    io.KeyCtrl = false;
    io.AddInputCharactersUTF8("BETA");
    draw();
    EXPECT_FALSE(item("kbp_rename")->disabled) << "its own name in capitals";
    click("kbp_rename");
    EXPECT_EQ(note(), "Profile renamed: BETA");
    draw();
    EXPECT_STREQ(g_kb_profiles.selected, "BETA");
    EXPECT_TRUE(listed("BETA"));
    // Delete: the combo moves to the profile in use or Default next frame.
    click("kbp_delete_open");
    draw();
    click("kbp_delete");
    EXPECT_EQ(note(), "Profile deleted: BETA");
    draw();
    EXPECT_FALSE(listed("BETA"));
    // Alpha and Beta were saved from the same keys. With Beta's file gone, Alpha still matches the
    // current keys, so the selection falls to it and not to Default.
    EXPECT_STREQ(g_kb_profiles.selected, "Alpha") << "the profile whose keys are in use";
    // "default" in any case: Rename and Delete disabled, with the tooltip.
    std::snprintf(g_kb_profiles.selected, sizeof g_kb_profiles.selected, "dEfAuLt");
    draw();
    EXPECT_TRUE(item("kbp_rename_open")->disabled);
    EXPECT_TRUE(item("kbp_delete_open")->disabled);
    const SettingsItem *del = item("kbp_delete_open");
    io.MousePos = ImVec2((del->x0 + del->x1) / 2, (del->y0 + del->y1) / 2);
    draw();
    draw();
    EXPECT_TRUE(shown("Default is built in. It cannot be renamed or deleted."));
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    click("kbp_save_as");
    EXPECT_EQ(shown_by("##kb_profile_save"), "") << "Save as... opens empty on Default";
}

// A recording double of the profile store: every operation answers `code`.
struct Rec {
    // The result is shared by the four operations, so a test sets it once and triggers any of
    // them. The members are static because the operations table stores plain functions.
    static inline int code = 0;
    static int save(const LauncherModel *, int, const char *, int) { return code; }
    static int load(LauncherModel *, int, const char *) { return code; }
    static int rename(const LauncherModel *, const char *, const char *) { return code; }
    static int remove(const LauncherModel *, const char *) { return code; }
};

TEST_F(KbView, ResultNotes) {
    // Real failures where the store gives them.
    std::filesystem::remove_all(std::filesystem::path(dir.path) / "profiles" / "nes");
    click("kbp_load");
    // The console's profile folder has just been removed, so this also shows that Default needs no
    // file.
    EXPECT_EQ(note(), "Profile loaded: Default") << "Default loads the defaults";
    std::snprintf(g_kb_profiles.selected, sizeof g_kb_profiles.selected, "Gone");
    click("kbp_load");
    EXPECT_EQ(note(), "That profile is no longer in the folder.");
    // A profile file that holds no keys.
    std::filesystem::create_directories(std::filesystem::path(dir.path) / "profiles" / "nes");
    { std::ofstream(std::filesystem::path(dir.path) / "profiles" / "nes" / "Empty.ini") << "; no keys\n"; }
    // The file was written behind the profile list's back. Invalidating makes the row read the
    // folder again before the new name is selected.
    qui_kbp_invalidate();
    std::snprintf(g_kb_profiles.selected, sizeof g_kb_profiles.selected, "Empty");
    click("kbp_load");
    EXPECT_EQ(note(), "That file holds no keys; keys unchanged.");
    // Each code's note, from a recording double.
    const KbProfileOps saved = g_kb_profile_ops;
    g_kb_profile_ops = {Rec::save, Rec::load, Rec::rename, Rec::remove};
    const std::pair<int, const char *> notes[] = {
        {1, "Not a profile name."},
        {2, "Default is built in. It cannot be replaced, renamed or deleted."},
        {3, "A profile of that name exists."},
        {4, "That profile is no longer in the folder."},
        {5, "That file holds no keys; keys unchanged."},
        {6, "The profile could not be read or written."},
        {-1, "The profile could not be read or written."},
    };
    for (auto [code, text] : notes) {
        Rec::code = code;
        // Selected anew for each code, because drawing may move the selection away from a name
        // that is not in the folder.
        std::snprintf(g_kb_profiles.selected, sizeof g_kb_profiles.selected, "Some");
        click("kbp_load");
        EXPECT_EQ(note(), text) << code;
        EXPECT_TRUE(g_kb_profiles.note_is_error);
    }
    // The table is a global that TearDown does not reset, so leaving the double in place would
    // affect the tests that follow.
    g_kb_profile_ops = saved;
    step_time(3.1);
    EXPECT_EQ(note(), "");
}

TEST_F(KbView, KeysInUseFollowsACapture) {
    save_as("Mine");
    click("kbp_save");
    draw();
    EXPECT_EQ(shown_by("kbp_keys_in_use"), "Keys in use: Mine");
    // Button 4 was given K in SetUp and is part of the saved profile. Rebinding it to P makes the
    // current keys differ from "Mine", and the row must notice this by itself on the next draw.
    launcher_model_begin_capture(&m, 4);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_P;
    e.key.keysym.sym = SDLK_p;
    ASSERT_TRUE(try_capture(&m, e));
    draw();
    EXPECT_EQ(shown_by("kbp_keys_in_use"), "Keys in use: not saved as a profile");
}

// A recorder of the file request that answers with a chosen path.
struct Pick {
    static inline std::string title, label, answer;
    static inline std::vector<std::string> patterns;
    static void fn(LauncherModel *, const char *t, std::vector<std::string> p, const char *l, PickCallback cb) {
        title = t;
        label = l;
        patterns = p;
        // Answers at once, inside the request. The load has therefore finished by the time the
        // click returns, and the test can put the real picker back right after it.
        cb(answer.c_str());
    }
};

TEST_F(KbView, LoadFromFileAsksAndNotesAnEmptyFile) {
    { std::ofstream(std::filesystem::path(dir.path) / "nokeys.ini") << "; nothing here\n[other]\nx = 1\n"; }
    Pick::answer = (std::filesystem::path(dir.path) / "nokeys.ini").string();
    const KbPickFileFn saved = g_kb_pick_file;
    g_kb_pick_file = Pick::fn;
    click("Load from file");
    g_kb_pick_file = saved;
    EXPECT_EQ(Pick::title, "Load keyboard profile");
    EXPECT_EQ(Pick::label, "Keybinds profile (*.ini)");
    EXPECT_EQ(Pick::patterns, std::vector<std::string>{"*.ini"});
    EXPECT_EQ(s_kb_profile_load_ok, 0);
    draw();
    EXPECT_TRUE(shown("Not a keybinds profile; keys unchanged."));
    step_time(2.9);
    EXPECT_TRUE(shown("Not a keybinds profile; keys unchanged."));
    // The two steps together make 3.1 s. The message is still there at 2.9 s and gone here, which
    // places its limit at about 3 s.
    step_time(0.2);
    draw();
    EXPECT_FALSE(shown("Not a keybinds profile; keys unchanged."));
}

// --- Shortcuts ---

const char *const kNames[3] = {"Fast forward", "Menu", "Save state"};

struct ShortcutView : ConfigView {
    void SetUp() override {
        ConfigView::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(1000, 1400);
    }
    // Chooses the console first, since use() clears the model, and then fills in three actions and
    // the fast-forward range. Speeds are whole numbers in tenths: with a scale of 10, the minimum
    // 10 is 1x, the maximum 50 is 5x and the stored 20 is 2x.
    void with_actions(const LauncherSystemProfile &profile) {
        use(profile);
        m.assist_count = 3;
        m.assist_names = kNames;
        m.ff_min = 10;
        m.ff_max = 50;
        m.ff_scale = 10;
        m.settings.ff_speed = 20;
    }
};

TEST_F(ShortcutView, FastForwardValues) {
    with_actions(kSystemProfileNes);
    struct Case {
        float typed;
        int max;
        int want;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // The typed factor is multiplied by 10, rounded and held within the range. 7 becomes 70 and
    // stops at 50, 0.2 becomes 2 and rises to 10, and 2.25 becomes 22.5 and rounds to 23. Infinity
    // and NaN are refused, so the earlier 20 remains.
    for (const Case &c : {Case{7, 50, 50}, Case{2.3f, 50, 23}, Case{0.2f, 50, 10}, Case{2.25f, 50, 23},
                          Case{inf, 50, 20}, Case{nan, 50, 20}}) {
        m.ff_max = c.max;
        m.settings.ff_speed = 20;
        ff_store_value(&m, c.typed);
        EXPECT_EQ(m.settings.ff_speed, c.want) << c.typed;
    }
    // Typed into the field in a frame.
    m.ff_max = 50;
    draw();
    ASSERT_NE(item("ff_speed"), nullptr);
    click("ff_speed", 0, 0.15f);
    ImGuiIO &io = ImGui::GetIO();
    io.KeyCtrl = true;
    io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_A)] = true;
    draw();
    io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_A)] = false;
    io.KeyCtrl = false;
    io.AddInputCharactersUTF8("7");
    draw();
    press_key(ImGui::GetKeyIndex(ImGuiKey_Enter));
    EXPECT_EQ(m.settings.ff_speed, 50);
    // Presets are not clamped.
    m.ff_max = 40;
    draw();
    click("5x");
    EXPECT_EQ(m.settings.ff_speed, 50);
    click("2x");
    EXPECT_EQ(m.settings.ff_speed, 20);
    // A scale of 1 leaves no steps between whole speeds, and the fast-forward block is hidden. The
    // shortcut rows below it do not depend on the scale and stay.
    m.ff_scale = 1;
    draw();
    EXPECT_EQ(item("5x"), nullptr) << "scale 1 hides the block";
    EXPECT_NE(item("sc_key/0"), nullptr);
}

TEST_F(ShortcutView, ZadControllerColumn) {
    with_actions(kSystemProfileZad);
    launcher_model_set_source(&m, 0, LAUNCHER_SRC_KEYBOARD, -1, nullptr, nullptr);
    draw();
    EXPECT_EQ(item("sc_pad/0"), nullptr);
    EXPECT_TRUE(shown("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
    launcher_model_set_source(&m, 0, LAUNCHER_SRC_GAMEPAD, 0, "Gone", "03000000ffff0000eeee000000000000");
    // Instance 0 is read as "no pad". The player's source is a gamepad but none is connected,
    // which must give a different explanation from the keyboard case above.
    m.pad_instance[0] = 0;
    draw();
    EXPECT_EQ(item("sc_pad/0"), nullptr);
    EXPECT_TRUE(shown("Controller shortcuts hidden: Player 1's gamepad is not connected."));
    SDL_Joystick *pad = attach("Shortcut pad");
    seat(0, pad);
    m.settings.assist_pads[0] = SDL_CONTROLLER_BUTTON_A + 1;
    // A single button is stored as its number plus one, and a chord as 1000 plus a bit for each
    // button. A is button 0 and B is button 1, so A alone is 1 and the pair is 1000 + 1 + 2 =
    // 1003.
    m.settings.assist_pads[1] = 1000 + (1 << SDL_CONTROLLER_BUTTON_A) + (1 << SDL_CONTROLLER_BUTTON_B);
    m.settings.assist_pads[2] = 0;
    draw();
    char a[96];
    settings_pad_label(SDL_CONTROLLER_BUTTON_A + 1, a, sizeof a);
    EXPECT_EQ(shown_by("sc_pad/0"), std::string("select + ") + a);
    // A chord fires without Select, so its label must not carry the prefix that the single button
    // has.
    EXPECT_EQ(shown_by("sc_pad/1").find("select + "), std::string::npos) << shown_by("sc_pad/1");
    EXPECT_TRUE(shown("Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                      "without Select."));
    // The same pad codes on nes carry no prefix.
    with_actions(kSystemProfileNes);
    m.settings.assist_pads[0] = SDL_CONTROLLER_BUTTON_A + 1;
    draw();
    EXPECT_EQ(shown_by("sc_pad/0"), a);
}

TEST_F(ShortcutView, HotkeyActionsAndReset) {
    with_actions(kSystemProfileNes);
    // Bit 1 stands for action 1, which is handled as a hotkey elsewhere and gets a pointer to that
    // page in place of a capture button. Actions 0 and 2 stay editable here.
    m.assist_hotkey_mask = 1u << 1;
    m.assist_default_keys[0] = SDL_SCANCODE_F1;
    m.assist_default_keys[1] = SDL_SCANCODE_F2;
    m.assist_default_keys[2] = SDL_SCANCODE_F3;
    m.settings.assist_keys[0] = SDL_SCANCODE_Q;
    draw();
    EXPECT_EQ(item("sc_key/1"), nullptr) << "no capture button";
    EXPECT_TRUE(shown("See Hotkeys"));
    EXPECT_NE(item("sc_key/0"), nullptr);
    click("shortcuts_reset");
    EXPECT_EQ(m.settings.assist_keys[0], SDL_SCANCODE_F1);
    EXPECT_EQ(m.settings.assist_keys[2], SDL_SCANCODE_F3);
    // On zad the restored keys are written back to the configuration.
    with_actions(kSystemProfileZad);
    // Set again because with_actions() starts from a new model and the mask and defaults of the
    // nes part are gone.
    m.assist_hotkey_mask = 1u << 1;
    for (int i = 0; i < 3; ++i) m.assist_default_keys[i] = SDL_SCANCODE_F1 + i;
    draw();
    click("shortcuts_reset");
    const std::string ini = [&] {
        std::ifstream in(std::filesystem::path(dir.path) / "config.ini");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The names in the file belong to the action's position, not to the labels in kNames: action 0
    // is written as Rewind and action 2 as Turbo.
    EXPECT_NE(ini.find("Rewind = F1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Turbo = F3"), std::string::npos) << ini;
    // With the file removed, its absence after the next reset proves that nothing was written.
    std::filesystem::remove(std::filesystem::path(dir.path) / "config.ini");
    m.assist_pad_only = 1;
    draw();
    click("shortcuts_reset");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path) / "config.ini")) << "pad-only: no key written";
    // Pad-only: no keyboard column.
    m.assist_hotkey_mask = 0;
    draw();
    EXPECT_TRUE(shown("CONTROLLER SHORTCUTS"));
    EXPECT_EQ(item("sc_key/0"), nullptr);
}

}  // namespace
