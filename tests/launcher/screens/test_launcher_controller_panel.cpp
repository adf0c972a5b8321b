// The controller screens in a headless ImGui context: the input-source lists
// over SDL virtual pads (per console family, the pointer section, the host's
// variant, the ZAD pad file), the controller panel's layouts and player
// strip, the fixed-controller card, the hotkeys panel and the identity card.
// What the screens show is read from ImGui's own records (windows, tables,
// draw lists, its text log) and from an observer on launcher_i18n_text;
// picks are clicks at an entry's item rect or activations by ImGui id.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/core/launcher_binds.h"
#include "launcher/core/launcher_peripherals.h"
#include "launcher/core/pad_maps.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_frame.h"
#include "tests/launcher/screens/imgui_headless.h"
#include "tests/scratch_dir.h"

namespace {

using namespace qui;

// The text is copied, so an entry stays readable after the frame that produced it.
struct Shown {
    std::string text;
    ImVec2 at;  // the cursor when the text was asked for
};
// Set only between SetUp and TearDown. While it is null the observer records nothing.
std::vector<Shown> *g_shown = nullptr;
void watch_text(const char *text) {
    if (!g_shown) return;
    // (-1, -1) stands for a text asked for outside any window. ImGui::GetCursorScreenPos needs a
    // current window, so both checks come before it, the context first because the second one
    // reads through it.
    ImVec2 at(-1, -1);
    if (ImGui::GetCurrentContext() && GImGui->CurrentWindow) at = ImGui::GetCursorScreenPos();
    g_shown->push_back({text, at});
}

// One line of a source list as drawn. The centre is in screen coordinates, ready to be handed to
// click_at while the layout stays the same.
struct Entry {
    std::string label;
    bool selected, disabled;
    ImVec2 centre;
};
std::vector<Entry> *g_entries = nullptr;
// Reads the rect of ImGui's last submitted item, so it gives the entry's own centre only when
// called before another item is submitted. There is no null check on g_entries: whoever installs
// this observer must point g_entries at a live vector first, as list() does.
void watch_entry(const char *label, bool selected, bool disabled) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    g_entries->push_back({label, selected, disabled, ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2)});
}

struct ControllerScreens : HeadlessImGui {
    ScratchDir dir{"controller-screens"};
    // Read while the fixture is being constructed, which is before SetUp changes the folder;
    // TearDown goes back to it.
    std::filesystem::path old_cwd = std::filesystem::current_path();
    std::vector<Shown> shown;
    std::vector<int> virtual_pads;
    // Taken at construction for the same reason: HostVariant replaces the global lookup, and
    // TearDown puts this value back even when the test stopped at a failed ASSERT.
    const char *(*saved_lookup)(int32_t) = g_pad_path_lookup;
    void SetUp() override {
        HeadlessImGui::SetUp();
        std::filesystem::current_path(dir.path);  // binding files land here
        // A failure here skips the test body, but gtest still runs TearDown, so TearDown has to
        // cope with a SetUp that got only this far.
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        g_shown = &shown;
        launcher_i18n_set_observer(watch_text);
        g_pad_count = 0;
    }
    // The observers go first, since they write into members of this fixture. The input layer is
    // shut down before SDL_Quit ends the library under it, and the folder is left before the dir
    // member is destroyed, which happens after TearDown.
    void TearDown() override {
        launcher_i18n_set_observer(nullptr);
        g_shown = nullptr;
        g_source_entry_observer = nullptr;
        g_pad_path_lookup = saved_lookup;
        s_host_controls = nullptr;
        g_pad_count = 0;
        launcher_input_shutdown();
        SDL_Quit();
        std::filesystem::current_path(old_cwd);
        HeadlessImGui::TearDown();
    }
    // Attaches a virtual game controller; same name, vendor and product
    // give the same GUID.
    int attach(const char *name, uint16_t vendor = 0, uint16_t product = 0x0001) {
        // SDL keeps a mapping (and its name) per GUID: a vendor of the name's
        // own keeps pads of different names apart.
        for (const char *c = name; !vendor && *c; ++c) vendor = uint16_t(vendor * 31 + uint8_t(*c));
        // The casts wrap the hash modulo 65536, and it starts from whatever vendor holds by now,
        // so a vendor given by the caller is mixed with the name too. For "Pad" without a vendor
        // the line above stops at 80, the code of 'P'; this loop then gives 2560, 13921 and 38435.
        for (const char *c = name; *c; ++c) vendor = uint16_t(vendor * 31 + uint8_t(*c));
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.vendor_id = vendor;
        d.product_id = product;
        d.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&d);
        // EXPECT and not ASSERT: gtest's fatal assertions return without a value and so do not
        // compile in a function that returns an int.
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }
    // The pads as the frame loop sees them (instance 0, which the model
    // reads as "no pad", is spent on a pad detached at once).
    void pads(std::vector<const char *> names, bool same_model = true) {
        // Must be attached before the others to take the first instance number, and stays until
        // they are attached. Removing it then moves the others down to device index 0 onwards,
        // while their instance ids keep their values.
        const int spare = attach("spare", 0x9999, 0x9999);
        uint16_t product = 1;
        // With same_model every pad gets product 1, so equal names mean equal GUIDs and only the
        // instance id tells such pads apart. Otherwise the products count 1, 2, 3 and even equal
        // names differ.
        for (const char *n : names) attach(n, 0, same_model ? 1 : product++);
        SDL_JoystickDetachVirtual(spare);
        poll();
    }
    // Has to run after every attach or detach: g_pads and g_pad_count keep the old state until
    // then. The 8 caps how many pads are reported.
    void poll() {
        SDL_PumpEvents();
        g_pad_count = launcher_input_poll(g_pads, 8, 0);
    }
    // The model keeps a pointer to the profile, so a profile local to a test must live as long as
    // the model. The binds are read here, so a test that wants stored pads writes its input.ini
    // before calling this.
    static LauncherModel model(const LauncherSystemProfile &profile, int players = 2) {
        LauncherModel m{};
        launcher_model_init(&m, nullptr, nullptr, nullptr);
        m.system_profile = &profile;
        m.player_count = players;
        launcher_binds_load(&m, "config.ini", "keybinds.ini");  // this test's folder
        return m;
    }
    // Draws one real frame, so mouse input set beforehand acts on the list as well. The observer
    // is removed before returning, because g_entries is not reset and out belongs to the caller
    // from then on.
    std::vector<Entry> list(LauncherModel &m, int player) {
        std::vector<Entry> out;
        g_entries = &out;
        g_source_entry_observer = watch_entry;
        frame([&] { draw_source_selectables(&m, player); });
        g_source_entry_observer = nullptr;
        return out;
    }
    static std::vector<std::string> labels(const std::vector<Entry> &entries) {
        std::vector<std::string> out;
        for (const Entry &e : entries) out.push_back(e.label);
        return out;
    }
    // One frame each for hover, press and release, since ImGui reports a click only over several
    // frames. The body has to lay out the same items each time, as the point comes from an earlier
    // frame. Afterwards the mouse is parked at -FLT_MAX, ImGui's value for no mouse, so that later
    // frames hover nothing.
    void click_at(ImVec2 p, const std::function<void()> &body) {
        mouse(p.x, p.y);
        frame(body);
        mouse(p.x, p.y, true);
        frame(body);
        mouse(p.x, p.y, false);
        frame(body);
        mouse(-FLT_MAX, -FLT_MAX);
    }
    // Clicks the entry of that label; false when it is not listed.
    bool pick(LauncherModel &m, int player, const std::string &label) {
        // The first entry with the label is taken, so the second of two equal labels cannot be
        // reached this way; tests click it by index instead. True means only that the entry was
        // listed and clicked: a disabled entry also gives true and changes nothing.
        const std::vector<Entry> entries = list(m, player);
        auto e = std::find_if(entries.begin(), entries.end(), [&](const Entry &x) { return x.label == label; });
        if (e == entries.end()) return false;
        click_at(e->centre, [&] { draw_source_selectables(&m, player); });
        return true;
    }
    // What one frame of body rendered, through ImGui's text log.
    std::string rendered(const std::function<void()> &body) {
        std::string out;
        frame([&] {
            // Logging has to start and end within the frame. The buffer is copied before
            // LogFinish, which empties it.
            ImGui::LogToBuffer();
            body();
            out = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return out;
    }
    // The first observed position of a shown text, or (-1, -1).
    ImVec2 where(const std::string &text) const {
        // The list grows over frames until a test clears it, so without shown.clear() this may
        // return a position from an earlier layout. A text that was asked for outside a window
        // gives the same (-1, -1) as one never asked for.
        for (const Shown &s : shown)
            if (s.text == text) return s.at;
        return ImVec2(-1, -1);
    }
    static ImGuiWindow *child(const char *id) {
        // ImGui names a child window "parent/id_hash", so "pc" is searched for as "/pc_". The
        // slash and underscore keep an id from matching as part of a longer one.
        const std::string key = std::string("/") + id + "_";
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && std::string(w->Name).find(key) != std::string::npos) return w;
        return nullptr;
    }
};

// --- Source lists ---

TEST_F(ControllerScreens, SourceListsByConsole) {
    // want and disabled run in parallel, one element for each expected entry.
    struct Case {
        const char *what;
        const LauncherSystemProfile *profile;
        std::vector<const char *> attached;
        std::vector<std::string> want;
        std::vector<bool> disabled;
    };
    // "(no gamepad connected)" is an entry of the list like the others, but disabled, which is why
    // the cases without pads end in true. The two "Pad" cases use the same attached pads and
    // differ only in the profile.
    const Case cases[] = {
        {"nes without pads", &kSystemProfileNes, {}, {"None", "Keyboard", "(no gamepad connected)"},
         {false, false, true}},
        {"nes lists identical pads as they are", &kSystemProfileNes, {"Pad", "Pad"},
         {"None", "Keyboard", "Pad", "Pad"}, {false, false, false, false}},
        {"ps2 likewise", &kSystemProfilePs2, {"Gamepad", "Pad"}, {"None", "Keyboard", "Gamepad", "Pad"},
         {false, false, false, false}},
        {"n64 numbers identical pads", &kSystemProfileN64, {"Pad", "Pad"}, {"None", "Keyboard", "Pad", "Pad (2)"},
         {false, false, false, false}},
        {"snes calls a \"Gamepad\" a Controller", &kSystemProfileSnes, {"Gamepad"},
         {"None", "Keyboard", "Controller"}, {false, false, false}},
        {"zad without pads", &kSystemProfileZad, {}, {"None", "Keyboard", "(no gamepad connected)"},
         {false, false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // There is no increment on purpose: detaching index 0 moves the remaining pads down, so
        // the loop ends when SDL_NumJoysticks reaches 0.
        for (int i = 0; i < SDL_NumJoysticks();) SDL_JoystickDetachVirtual(i);  // none left from the last case
        pads(c.attached);
        ASSERT_EQ(g_pad_count, int(c.attached.size()));
        LauncherModel m = model(*c.profile);
        const std::vector<Entry> got = list(m, 0);
        EXPECT_EQ(labels(got), c.want);
        // Bounded by both sizes because the label comparison above does not stop the test when the
        // lists differ in length.
        for (size_t k = 0; k < got.size() && k < c.disabled.size(); ++k)
            EXPECT_EQ(got[k].disabled, c.disabled[k]) << got[k].label;
    }
}

TEST_F(ControllerScreens, NesPlayersMayShareAPad) {
    // Both pads share one GUID, so everything below depends on the instance id being used to tell
    // them apart.
    pads({"Pad", "Pad"});
    LauncherModel m = model(kSystemProfileNes);
    ASSERT_TRUE(pick(m, 0, "Keyboard"));
    EXPECT_EQ(m.settings.source[0], LAUNCHER_SRC_KEYBOARD);
    // The second of two identical pads, by its ImGui id: picked by player 1
    // and then by player 2.
    std::vector<Entry> l = list(m, 0);
    // Must be fatal, since l[3] is read next. Indices 0 and 1 are None and Keyboard, so the pads
    // are 2 and 3.
    ASSERT_EQ(l.size(), 4u);
    click_at(l[3].centre, [&] { draw_source_selectables(&m, 0); });
    EXPECT_EQ(m.settings.source[0], LAUNCHER_SRC_GAMEPAD);
    // The slot holds the instance id plus one: a pad with instance 2 is stored as 3.
    EXPECT_EQ(m.settings.pad_slot[0], g_pads[1].instance_id + 1);
    l = list(m, 0);
    // The twin must not be marked as well, which a comparison by GUID would do.
    EXPECT_FALSE(l[2].selected);
    EXPECT_TRUE(l[3].selected);
    l = list(m, 1);
    EXPECT_FALSE(l[3].disabled) << "a pad another player holds stays pickable on nes";
    click_at(l[3].centre, [&] { draw_source_selectables(&m, 1); });
    EXPECT_EQ(m.settings.pad_slot[1], g_pads[1].instance_id + 1);
    // Player 1 keeps the pad after player 2 picked it, so on this console the pick shares the pad
    // and does not move it.
    EXPECT_EQ(m.settings.source[0], LAUNCHER_SRC_GAMEPAD);
    ASSERT_TRUE(pick(m, 1, "None"));
    EXPECT_EQ(m.settings.source[1], LAUNCHER_SRC_NONE);
}

TEST_F(ControllerScreens, Ps2PadOfTheOtherPlayerIsDisabled) {
    pads({"Pad A", "Pad B"}, false);
    LauncherModel m = model(kSystemProfilePs2);
    ASSERT_TRUE(pick(m, 1, "Pad A"));
    // Shows that the pick reached the model, without which the disabled check below would prove
    // nothing about who holds the pad.
    ASSERT_EQ(m.pad_instance[1], g_pads[0].instance_id);
    const std::vector<Entry> l = list(m, 0);
    EXPECT_TRUE(l[2].disabled);
    EXPECT_FALSE(l[3].disabled);
    // No such pad is attached; pick() must report that and not click somewhere else.
    EXPECT_FALSE(pick(m, 0, "Pad C"));
    click_at(l[2].centre, [&] { draw_source_selectables(&m, 0); });
    // Player 1 started without a source, so any effect of the click on the disabled entry would
    // show here.
    EXPECT_EQ(m.settings.source[0], LAUNCHER_SRC_NONE) << "the held pad cannot be picked";
}

TEST_F(ControllerScreens, SnesMovesAConnectedPadBetweenPlayers) {
    pads({"Pad", "Pad"});
    LauncherModel m = model(kSystemProfileSnes);
    // Works by label because this list numbers equal names, which makes the second pad's label
    // unique.
    ASSERT_TRUE(pick(m, 1, "Pad (2)"));
    ASSERT_EQ(m.settings.source[1], LAUNCHER_SRC_GAMEPAD);
    std::vector<Entry> l = list(m, 0);
    ASSERT_EQ(labels(l), (std::vector<std::string>{"None", "Keyboard", "Pad", "Pad (2)"}));
    EXPECT_FALSE(l[3].disabled) << "held but connected: movable";
    // Hovering it explains the move.
    for (int i = 0; i < 20; ++i) {
        // Repeated over twenty frames because ImGui works out the hovered window from the previous
        // frame's layout, and a tooltip may wait until the mouse has rested for a while.
        mouse(l[3].centre.x, l[3].centre.y);
        frame([&] { draw_source_selectables(&m, 0); });
    }
    bool tooltip = false;
    // ImGui numbers its tooltip windows after this prefix, so only the 9 characters of "##Tooltip"
    // are compared. Windows persist in the context after they stop being drawn, hence the Active
    // test.
    for (ImGuiWindow *w : GImGui->Windows) tooltip |= w->Active && std::strncmp(w->Name, "##Tooltip", 9) == 0;
    EXPECT_TRUE(tooltip);
    click_at(l[3].centre, [&] { draw_source_selectables(&m, 0); });
    EXPECT_EQ(m.settings.source[0], LAUNCHER_SRC_GAMEPAD);
    EXPECT_EQ(m.settings.pad_slot[0], g_pads[1].instance_id + 1);
    EXPECT_EQ(m.settings.source[1], LAUNCHER_SRC_NONE) << "player 2 is left without a source";
}

// The longest list a player gets: the 16 pads the store keeps of a file that
// names 40 (unplugged ones listed, not greyed out), the player's own
// unplugged pad, then the 8 attached pads the poll holds, of which one the
// file remembers and one the twin of another are already listed by GUID.
// 16 + 1 + 8 entries stay below the list's 32 whatever is attached.
TEST_F(ControllerScreens, ZadListsRememberedPads) {
    // Attached by hand because pads() cannot give each pad a product of its own choosing. As
    // there, the spare takes the first instance number and goes once the others exist.
    const int spare = attach("spare", 0x9999, 0x9999);
    attach("Known pad", 0, 2);
    attach("Twin", 0, 3);
    // Same name and product as the line above, hence the same GUID; the list is expected to show
    // the two as one entry.
    attach("Twin", 0, 3);
    for (const char *n : {"Live 1", "Live 2", "Live 3", "Live 4", "Live 5"}) attach(n, 0, 4);
    SDL_JoystickDetachVirtual(spare);
    poll();
    // The known pad, two twins and five live ones fill the poll exactly.
    ASSERT_EQ(g_pad_count, 8);
    ASSERT_STREQ(g_pads[1].guid, g_pads[2].guid);
    {
        // Written between poll() and model(): the first line needs the GUID that polling found,
        // and model() is where the file is read.
        std::ofstream ini(dir / "input.ini");
        ini << "[Gamepads]\n" << g_pads[0].guid << " = Stored name\n";
        // k = 0 gives the GUID ending in 1000 and k = 38 the one ending in 1038. With the known
        // pad that makes 40 names for a store that keeps 16, so the known pad and Old pad 0 to 14
        // remain.
        for (int k = 0; k < 39; ++k) ini << "0300000000000000000000000000" << 1000 + k << " = Old pad " << k << "\n";
    }
    LauncherModel m = model(kSystemProfileZad);
    ASSERT_EQ(launcher_binds_zad_known_count(), 16);
    m.settings.source[0] = LAUNCHER_SRC_GAMEPAD;
    // This GUID is neither in the file nor attached, so the entry can come only from the player's
    // own settings, with the name set on the next line.
    std::snprintf(m.settings.pad_guid[0], sizeof m.settings.pad_guid[0], "%s", "0300000000000000000000000000ffff");
    std::snprintf(m.pad_name[0], sizeof m.pad_name[0], "%s", "Own pad");
    std::vector<std::string> want = {"None", "Keyboard", "Known pad"};
    for (int k = 0; k < 15; ++k) want.push_back("Old pad " + std::to_string(k) + " (disconnected)");
    want.push_back("Own pad (disconnected)");
    // Six names for eight attached pads: the known pad already stands among the remembered ones,
    // and the second twin shares the first one's GUID.
    for (const char *n : {"Twin", "Live 1", "Live 2", "Live 3", "Live 4", "Live 5"}) want.push_back(n);
    std::vector<Entry> l = list(m, 0);
    EXPECT_EQ(labels(l), want);
    ASSERT_EQ(l.size(), want.size());
    // Index 18 follows from the order: None, Keyboard and Known pad are 0 to 2, Old pad 0 to 14
    // are 3 to 17, and the player's own pad comes next. The list has 25 entries in total.
    EXPECT_TRUE(l[18].selected) << "the player's own pad";
    for (const Entry &e : l) EXPECT_FALSE(e.disabled) << e.label;
    // A remembered pad that another player holds is greyed out.
    std::snprintf(m.settings.pad_guid[1], sizeof m.settings.pad_guid[1], "%s", "03000000000000000000000000001000");
    m.settings.source[1] = LAUNCHER_SRC_GAMEPAD;
    l = list(m, 0);
    // Index 3 is Old pad 0, whose GUID ends in 1000 and was just given to player 2. Its neighbour,
    // held by nobody, must stay pickable.
    EXPECT_TRUE(l[3].disabled);
    EXPECT_FALSE(l[4].disabled);
}

TEST_F(ControllerScreens, ZadPicksARememberedPadAndListsALiveOneOnce) {
    pads({"Live pad"});
    {
        // The file names the attached pad and one that is away, so the list has to merge the first
        // with its live entry and add the second.
        std::ofstream ini(dir / "input.ini");
        ini << "[Gamepads]\n" << g_pads[0].guid << " = Stored name\n0300000000000000000000000000aaaa = Away\n";
    }
    LauncherModel m = model(kSystemProfileZad);
    const std::vector<Entry> l = list(m, 0);
    EXPECT_EQ(labels(l), (std::vector<std::string>{"None", "Keyboard", "Live pad", "Away (disconnected)"}))
        << "a live pad's own name replaces a name the user did not set";
    ASSERT_TRUE(pick(m, 0, "Away (disconnected)"));
    EXPECT_EQ(m.settings.source[0], LAUNCHER_SRC_GAMEPAD);
    // An unplugged pad has no instance id, so the pick is remembered by GUID, and the list drawn
    // next finds its selected entry through it.
    EXPECT_STREQ(m.settings.pad_guid[0], "0300000000000000000000000000aaaa");
    EXPECT_TRUE(list(m, 0)[3].selected);
}

TEST_F(ControllerScreens, PointerSectionGreysOutWhileAnotherPlayerPoints) {
    LauncherModel m = model(kSystemProfileZad);
    // Adds the two pointer entries after Keyboard, which puts them at indices 2 and 3.
    m.ps1_mouse_offered = m.guncon_offered = 1;
    ASSERT_TRUE(pick(m, 0, "PS1 Mouse"));
    ASSERT_EQ(m.settings.source[0], LAUNCHER_SRC_MOUSE);
    ASSERT_GE(launcher_model_visible_player_count(&m), 2);
    std::vector<Entry> l = list(m, 1);
    ASSERT_EQ(labels(l), (std::vector<std::string>{"None", "Keyboard", "PS1 Mouse", "GunCon",
                                                   "(no gamepad connected)"}));
    // Both entries are disabled although player 1 holds only the mouse: one pointing player blocks
    // either device for the other.
    EXPECT_TRUE(l[2].disabled);
    EXPECT_TRUE(l[3].disabled);
    click_at(l[3].centre, [&] { draw_source_selectables(&m, 1); });
    EXPECT_EQ(m.settings.source[1], LAUNCHER_SRC_NONE);
    for (int i = 0; i < 20; ++i) {
        // ImGui does not count a disabled item as hovered unless asked to, so this hover tells
        // whether the list does ask.
        mouse(l[3].centre.x, l[3].centre.y);
        frame([&] { draw_source_selectables(&m, 1); });
    }
    bool tooltip = false;
    for (ImGuiWindow *w : GImGui->Windows) tooltip |= w->Active && std::strncmp(w->Name, "##Tooltip", 9) == 0;
    EXPECT_TRUE(tooltip) << "the disabled entry still explains itself";
    // Player 1 itself may switch to the GunCon.
    l = list(m, 0);
    // The block looks at other players only; a player's own mouse does not stand in the way of the
    // GunCon.
    EXPECT_FALSE(l[3].disabled);
}

// --- Host variant ---

struct Host {
    LauncherHostInput record{};
    bool accept = true;
    int sets = 0;
};
Host g_host;
// The callbacks capture nothing, so they convert to plain function pointers, and all state travels
// through user_data. That pointer refers to the global g_host, so a test resets the host by
// assigning to it and not by building another table.
const LauncherHostControls kHostControls = [] {
    LauncherHostControls c{};
    c.user_data = &g_host;
    c.get_input = [](void *u, LauncherHostInput *in) { *in = static_cast<Host *>(u)->record; };
    c.set_input = [](void *u, const LauncherHostInput *in) -> int32_t {
        Host *h = static_cast<Host *>(u);
        ++h->sets;
        // A refusal returns 0 and leaves the record alone, so the caller can tell from the result
        // that its change did not happen.
        if (h->accept) h->record = *in;
        return h->accept;
    };
    return c;
}();
const char *fake_path(int32_t instance) {
    // One buffer serves all calls, so a returned path is good only until the next call.
    static char path[64];
    std::snprintf(path, sizeof path, "/dev/input/event%d", instance);
    return path;
}

TEST_F(ControllerScreens, HostVariant) {
    pads({"Pad"});
    LauncherModel m = model(kSystemProfileNes);
    // From here on the first player's list reflects and changes the host's record; the fixture's
    // TearDown resets the pointer.
    s_host_controls = &kHostControls;
    // Kind 2 becomes keyboard when the host accepts it; a refusal changes
    // neither side.
    g_host = Host{};
    // The kinds that occur below are 1 for the keyboard, 3 for none and 4 for a pad.
    g_host.record.kind = 2;
    g_host.accept = false;
    // Asking for the label also tries to change the host's record. The label is Keyboard either
    // way; only the kind checked afterwards shows whether the host agreed.
    EXPECT_STREQ(host_source_label(), "Keyboard");
    EXPECT_EQ(g_host.record.kind, 2);
    g_host.accept = true;
    EXPECT_STREQ(host_source_label(), "Keyboard");
    EXPECT_EQ(g_host.record.kind, 1);
    // Virtual pads have no device path: SDL's lookup lists none.
    EXPECT_EQ(labels(list(m, 0)), (std::vector<std::string>{"None", "Keyboard", "(no gamepad connected)"}));
    // With a path for each instance the pad can be listed, since the host is told of a pad by its
    // device path.
    g_pad_path_lookup = fake_path;
    std::vector<Entry> l = list(m, 0);
    ASSERT_EQ(labels(l), (std::vector<std::string>{"None", "Keyboard", "Pad"}));
    // The mark follows the host's kind 1: the model's own source for this player is still none, as
    // the check after the refused click confirms.
    EXPECT_TRUE(l[1].selected);
    // A refused pick must leave both sides as they were, the host at keyboard and the model
    // without a source.
    g_host.accept = false;
    click_at(l[2].centre, [&] { draw_source_selectables(&m, 0); });
    EXPECT_EQ(g_host.record.kind, 1);
    EXPECT_EQ(m.settings.source[0], LAUNCHER_SRC_NONE);
    g_host.accept = true;
    click_at(l[2].centre, [&] { draw_source_selectables(&m, 0); });
    // An accepted pick is written twice: the host gets kind, path and GUID, and the model gets
    // source and instance.
    EXPECT_EQ(g_host.record.kind, 4);
    EXPECT_STREQ(g_host.record.path, fake_path(g_pads[0].instance_id));
    EXPECT_STREQ(g_host.record.guid, g_pads[0].guid);
    EXPECT_EQ(m.settings.source[0], LAUNCHER_SRC_GAMEPAD);
    EXPECT_EQ(m.pad_instance[0], g_pads[0].instance_id);
    EXPECT_STREQ(host_source_label(), "Pad");
    EXPECT_TRUE(host_selected_pad_live());
    EXPECT_TRUE(list(m, 0)[2].selected);
    // Unplugged: not live; "None" is never live.
    SDL_JoystickDetachVirtual(0);
    poll();
    // The host's record still names the pad; what has changed is g_pads after the poll, so being
    // live depends on the pads attached now.
    EXPECT_FALSE(host_selected_pad_live());
    ASSERT_TRUE(pick(m, 0, "None"));
    EXPECT_EQ(g_host.record.kind, 3);
    EXPECT_STREQ(host_source_label(), "None");
    EXPECT_FALSE(host_selected_pad_live());
    // Other players keep the ordinary list.
    EXPECT_EQ(labels(list(m, 1)), (std::vector<std::string>{"None", "Keyboard", "(no gamepad connected)"}));
}

// --- Controller panel ---

// A fake picture for the pad art: only its id and size matter here.
struct FakeArt {
    // Default member initialisers run before the constructor body, so this saves the real textures
    // before they are replaced. The destructor restores them even when an ASSERT leaves the test
    // early.
    LauncherTexture saved[3] = {g_pad, g_pad_analog, g_pad_digital};
    FakeArt() {
        g_pad = {1001, 96, 48};
        g_pad_analog = {1002, 96, 48};
        g_pad_digital = {1003, 96, 48};
    }
    ~FakeArt() { g_pad = saved[0], g_pad_analog = saved[1], g_pad_digital = saved[2]; }
};
// The pictures a window drew (texture ids of its image commands).
std::vector<uintptr_t> pictures(const ImGuiWindow *w) {
    std::vector<uintptr_t> out;
    // Lets a test pass the result of child() directly: a window that was not drawn gives an empty
    // list and a failed comparison, not a crash.
    if (!w) return out;
    // Counts draw commands and not images, as ImGui merges neighbouring draws of one texture. The
    // id range filters out other textures, such as the font's.
    for (const ImDrawCmd &c : w->DrawList->CmdBuffer)
        if (reinterpret_cast<uintptr_t>(c.TextureId) >= 1001 && reinterpret_cast<uintptr_t>(c.TextureId) <= 1004)
            out.push_back(reinterpret_cast<uintptr_t>(c.TextureId));
    return out;
}

TEST_F(ControllerScreens, CardIsNarrowAt479AndWideAt480) {
    FakeArt art;
    LauncherModel m = model(kSystemProfileNes);
    m.pad_modes_offered = m.per_player_pad_modes = 1;
    // Adding the margin on both sides makes the content exactly 479 or 480 wide, since the
    // threshold is measured on the inside of the card.
    const float pad = ImGui::GetStyle().WindowPadding.x;  // the bordered card's inner margin
    for (const float inner : {479.0f, 480.0f}) {
        SCOPED_TRACE(inner);
        shown.clear();
        frame([&] { draw_player_card(&m, theme, 0, inner + 2 * pad); });
        // The first frame only lets the new card settle; clearing here makes where() return
        // positions from the second one.
        shown.clear();
        frame([&] { draw_player_card(&m, theme, 0, inner + 2 * pad); });
        const ImGuiWindow *card = child("player0");
        ASSERT_NE(card, nullptr);
        const float x0 = card->DC.CursorStartPos.x;
        // Guards the premise: if the content were not exactly this wide, the checks below would
        // test the wrong side of the threshold.
        ASSERT_EQ(card->ContentRegionRect.GetWidth(), inner);
        const bool wide = inner >= 480;
        EXPECT_EQ(where("Type").x - x0, wide ? 150 : 0);
        EXPECT_EQ(where("Configure").x - x0, wide ? 150 : 0);
        // The type field is 150 wide in the wide layout and 40 per cent of what the gap leaves in
        // the narrow one. With a gap of 8 the narrow field would be (479 - 8) * 0.4 = 188.4, and
        // Input would start 196.4 after Type.
        const float gap = theme.space_sm, t = wide ? 150 : (inner - gap) * 0.4f;
        EXPECT_FLOAT_EQ(where("Input").x - where("Type").x, t + gap);
        EXPECT_EQ(where("Type").y, where("Input").y);
        EXPECT_EQ(pictures(card), std::vector<uintptr_t>{1001});
        EXPECT_GE(card->Size.y, 86) << "never shorter than its art";
    }
}

TEST_F(ControllerScreens, KeyboardPlayerPreviewsDPadAndCannotPickAnalog) {
    FakeArt art;
    LauncherModel m = model(kSystemProfileNes);
    m.pad_modes_offered = m.per_player_pad_modes = 1;
    m.settings.source[0] = LAUNCHER_SRC_KEYBOARD;
    m.settings.pad_mode[0] = 1;  // stored Analog
    const std::string text = rendered([&] { draw_player_card(&m, theme, 0, 600); });
    EXPECT_NE(text.find("D-Pad"), std::string::npos) << text;
    EXPECT_EQ(text.find("Analog"), std::string::npos) << text;
    EXPECT_NE(text.find("connected"), std::string::npos) << text;
    frame([&] { draw_player_card(&m, theme, 0, 600); });
    EXPECT_EQ(pictures(child("player0")), std::vector<uintptr_t>{1003}) << "a keyboard player shows the digital pad";
    // The panel's Analog button is disabled: a click there changes nothing,
    // the D-Pad button next to it picks D-Pad.
    m.settings.source[0] = LAUNCHER_SRC_GAMEPAD;
    // Mode 2 is D-Pad, so a successful activation of Analog shows as a change to 1.
    m.settings.pad_mode[0] = 2;
    frame([&] { draw_player_panel(&m, theme, 0, 400); });
    const ImGuiWindow *panel = child("player0");
    ASSERT_NE(panel, nullptr);
    // Rebuilds the button's ImGui id. Each id is a hash seeded with the one around it: the
    // window's id, then the integer 0 pushed twice, then the label. A change to the panel's PushID
    // nesting changes this id and has to be followed here.
    const ImGuiID analog = ImHashStr("Analog", 0, ImHashData(&(const int &)0, sizeof(int), ImHashData(&(const int &)0, sizeof(int), panel->ID)));
    // ActivateItem only queues a request for the next frame, so the panel must be drawn again
    // before the mode is read.
    ImGui::ActivateItem(analog);
    frame([&] { draw_player_panel(&m, theme, 0, 400); });
    frame([&] { draw_player_panel(&m, theme, 0, 400); });
    EXPECT_EQ(m.settings.pad_mode[0], 1) << "a pad player picks Analog";
    // The same id has just worked for a pad player, so a mode that stays at 2 below means that the
    // button is disabled, not that the id is wrong.
    m.settings.source[0] = LAUNCHER_SRC_KEYBOARD;
    m.settings.pad_mode[0] = 2;
    ImGui::ActivateItem(analog);
    frame([&] { draw_player_panel(&m, theme, 0, 400); });
    frame([&] { draw_player_panel(&m, theme, 0, 400); });
    EXPECT_EQ(m.settings.pad_mode[0], 2);
}

TEST_F(ControllerScreens, PadModeOptionsWithSevenAndEightRows) {
    LauncherPadModeRow rows[8];
    // The rows carry modes 10 to 17, which makes each one recognisable by its position.
    for (int k = 0; k < 8; ++k) rows[k] = {10 + k, "Mode", 12};
    LauncherSystemProfile profile = kSystemProfileZad;
    // The copied profile only points at the local rows, so rows must outlive every model made from
    // it.
    profile.pad_modes = rows;
    for (const int count : {7, 8}) {
        profile.pad_mode_count = count;
        LauncherModel m = model(profile);
        m.negcon_offered = 1;
        PadModeOpt out[8];
        // The output has room for 8 options. Seven rows plus NeGcon fill it; eight rows already do
        // so alone, and the extra option is dropped instead of being written past the end.
        ASSERT_EQ(pad_mode_options(&m, out), 8) << count;
        EXPECT_EQ(out[6].mode, 16);
        // Mode 3 is the added NeGcon option; 17 is the eighth row, 10 + 7.
        EXPECT_EQ(out[7].mode, count == 7 ? 3 : 17) << "NeGcon only fits beside seven";
        m.negcon_offered = 0;
        // Without the offer the result is just the profile's rows.
        EXPECT_EQ(pad_mode_options(&m, out), count);
    }
    LauncherModel nes = model(kSystemProfileNes);
    PadModeOpt out[8];
    // This profile gives two options, Analog as mode 1 ahead of D-Pad.
    ASSERT_EQ(pad_mode_options(&nes, out), 2);
    EXPECT_EQ(out[0].mode, 1);
    EXPECT_STREQ(out[0].label, "Analog");
    EXPECT_STREQ(out[1].label, "D-Pad");
}

TEST_F(ControllerScreens, UntabbedPanelHalvesFromSixHundredAndSpaceMd) {
    QarnLauncherCGameConfig game{};
    game.console_name = "NINTENDO 64";
    game.players = 2;
    game.pak_setting = 2;
    LauncherModel m{};
    launcher_model_init(&m, nullptr, &game, nullptr);
    // Two premises of the halving: there are pak ports to put beside the panel, and the dashboard
    // is not tabbed. Without them the widths below would say nothing about the threshold.
    ASSERT_GT(launcher_model_pak_ports(&m), 0);
    ASSERT_FALSE(launcher_model_dashboard_tabbed(&m));
    // The limit applies to the width without the gap. At 599 plus the gap the panel keeps the full
    // width; at 600 plus the gap it gets (w - gap) / 2 = 300.
    for (const float w : {599.0f + theme.space_md, 600.0f + theme.space_md}) {
        ImGui::GetIO().DisplaySize = ImVec2(w, 600);
        frame([&] { panel_controller_draw(&m, theme); });
        frame([&] { panel_controller_draw(&m, theme); });
        const ImGuiWindow *pc = child("pc");
        ASSERT_NE(pc, nullptr) << w;
        EXPECT_FLOAT_EQ(pc->Size.x, w < 600 + theme.space_md ? w : (w - theme.space_md) * 0.5f) << w;
    }
    // Without paks the panel takes the whole width.
    LauncherModel nes = model(kSystemProfileNes);
    frame([&] { panel_controller_draw(&nes, theme); });
    ASSERT_NE(child("pc"), nullptr);
    // The display still has the width of the last loop pass, the very width at which the model
    // with paks was halved.
    EXPECT_FLOAT_EQ(child("pc")->Size.x, 600 + theme.space_md);
}

TEST_F(ControllerScreens, PlayerStrip) {
    LauncherModel one = model(kSystemProfileNes, 1);
    shown.clear();
    // Called outside a frame, where ImGui widgets cannot be used: with one player the function has
    // to return before it draws anything.
    EXPECT_EQ(draw_player_strip(&one, theme), 0);
    frame([&] { EXPECT_EQ(draw_player_strip(&one, theme), 0); });
    EXPECT_EQ(where("Player").x, -1) << "no strip for one player";

    LauncherModel m = model(kSystemProfileNes, 2);
    frame([&] { EXPECT_EQ(draw_player_strip(&m, theme), 0); });
    EXPECT_NE(where("Player").x, -1);
    // R1 on the last tab wraps to the first; L1 steps back.
    ImGuiIO &io = ImGui::GetIO();
    // Holds one navigation input for a single frame, then releases it in a second one, so that
    // each call counts as a fresh press. It returns the port that the strip reported in the frame
    // of the press.
    auto with_pad = [&](ImGuiNavInput input, bool popup) {
        io.NavInputs[input] = 1.0f;
        int port = -1;
        frame([&] {
            if (popup) ImGui::OpenPopup("blocking");
            // ImGui wants EndPopup only after a BeginPopup that returned true.
            if (popup && ImGui::BeginPopup("blocking")) ImGui::EndPopup();
            port = draw_player_strip(&m, theme);
        });
        io.NavInputs[input] = 0.0f;
        frame([&] { draw_player_strip(&m, theme); });
        return port;
    };
    with_pad(ImGuiNavInput_FocusNext, false);
    EXPECT_EQ(launcher_model_player_tab(&m), 1);
    with_pad(ImGuiNavInput_FocusNext, false);
    EXPECT_EQ(launcher_model_player_tab(&m), 0) << "wrapped";
    with_pad(ImGuiNavInput_FocusPrev, false);
    // With two tabs a step back from the first one wraps round to the last.
    EXPECT_EQ(launcher_model_player_tab(&m), 1);
    with_pad(ImGuiNavInput_FocusNext, true);
    EXPECT_EQ(launcher_model_player_tab(&m), 1) << "nothing steps while a popup is open";
    // ImGui itself uses this button together with the shoulder buttons to switch windows, so the
    // strip must leave the press alone.
    io.NavInputs[ImGuiNavInput_Menu] = 1.0f;  // the left face button held
    with_pad(ImGuiNavInput_FocusNext, false);
    io.NavInputs[ImGuiNavInput_Menu] = 0.0f;
    EXPECT_EQ(launcher_model_player_tab(&m), 1);
}

TEST_F(ControllerScreens, PortZeroTitleWithNetplay) {
    LauncherModel m = model(kSystemProfileNes);
    frame([&] { draw_player_panel(&m, theme, 0, 400); });
    EXPECT_NE(where("PLAYER 1").x, -1);
    m.netplay_available = 1;
    shown.clear();
    frame([&] { draw_player_panel(&m, theme, 0, 400); });
    EXPECT_NE(where("PLAYER 1 / NETPLAY").x, -1);
    shown.clear();
    // Netplay is still available here, yet only port 0 carries it in its title.
    frame([&] { draw_player_panel(&m, theme, 1, 400); });
    EXPECT_NE(where("PLAYER 2").x, -1);
}

struct Mic {
    int polls = 0, starts = 0, stops = 0;
    bool active = false;
};
Mic g_mic;
// Ops 0, 1 and 2 are counted as poll, start and stop. Every call fills in active and level,
// whatever the op, so the caller can read the state after any of them.
void mic_test(void *, int32_t op, int32_t, void *status) {
    // Mirrors the caller's status record. It arrives as a void pointer, so order, types and array
    // sizes have to agree with the other side and the compiler cannot check it.
    struct Status {
        int32_t active;
        float level;
        char message[512];
        char note[128];
    } *s = static_cast<Status *>(status);
    if (op == 0) ++g_mic.polls;
    if (op == 1) ++g_mic.starts, g_mic.active = true;
    if (op == 2) ++g_mic.stops, g_mic.active = false;
    s->active = g_mic.active;
    s->level = 3.0f;
}

TEST_F(ControllerScreens, FixedControllerCard) {
    const char *const choices[] = {"Built-in", "Headset", "USB"};
    // Both start out of range: index 9 for three choices and a gain above the upper limit of 30.
    // The card gets pointers to them and writes the corrected values back.
    int32_t selected = 9, gain = 45;
    QarnLauncherCFixedController fc{};
    fc.port = 0;
    fc.title = "MICROPHONE";
    fc.choices = choices;
    fc.choice_count = 3;
    fc.selected = &selected;
    fc.gain = &gain;
    fc.test = mic_test;
    g_mic = Mic{};
    const std::string text = rendered([&] { draw_fixed_controller(fc, theme, 400); });
    EXPECT_EQ(selected, 2) << "clamped and stored back";
    EXPECT_EQ(gain, 30);
    EXPECT_NE(text.find("USB"), std::string::npos) << text;
    EXPECT_NE(text.find("Test microphone"), std::string::npos) << text;
    // The other end of the range: a negative gain is raised to 0.
    gain = -4;
    frame([&] { draw_fixed_controller(fc, theme, 400); });
    EXPECT_EQ(gain, 0);
    // Two frames have been drawn so far, one by rendered() and one after the gain was changed.
    EXPECT_EQ(g_mic.polls, 2) << "polled once a frame";
    const ImGuiWindow *card = child("fixed_controller");
    ASSERT_NE(card, nullptr);
    // The button sits directly in the child window, so its id is the label hashed with the
    // window's id alone. The label changes while a test runs, and the id with it, which is why
    // stopping needs its own hash below.
    ImGui::ActivateItem(ImHashStr("Test microphone", 0, card->ID));
    frame([&] { draw_fixed_controller(fc, theme, 400); });
    frame([&] { draw_fixed_controller(fc, theme, 400); });
    EXPECT_EQ(g_mic.starts, 1);
    EXPECT_NE(rendered([&] { draw_fixed_controller(fc, theme, 400); }).find("Stop microphone test"), std::string::npos);
    ImGui::ActivateItem(ImHashStr("Stop microphone test", 0, card->ID));
    frame([&] { draw_fixed_controller(fc, theme, 400); });
    frame([&] { draw_fixed_controller(fc, theme, 400); });
    EXPECT_EQ(g_mic.stops, 1);
    EXPECT_FALSE(g_mic.active);
    // The panel shows it on its port, and a tab is marked for it.
    QarnLauncherCGameConfig game{};
    game.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    game.players = 2;
    // The config points at fc, so the port is set before the model is built from it. Tab 1 is then
    // chosen to match.
    fc.port = 1;
    game.fixed_controller = &fc;
    LauncherModel m{};
    launcher_model_init(&m, nullptr, &game, nullptr);
    launcher_model_set_player_tab(&m, 1);
    frame([&] { panel_controller_draw(&m, theme); });
    EXPECT_NE(child("fixed_controller"), nullptr);
    // On its port the fixed card takes the place of the ordinary controller panel.
    EXPECT_EQ(child("pc"), nullptr);
}

// --- Hotkeys ---

TEST(Hotkeys, OfferedMask) {
    struct Case {
        const char *what;
        bool profile, solar, launcher, screenshot;
        uint32_t profile_mask, want;
    };
    // Bits 0 to 10 are the base set 0x7FF, used whole when there is no profile and replaced by the
    // profile's mask otherwise. The extras are added on top: solar sets bits 11 to 13 (7 << 11 =
    // 0x3800), the launcher bit 16 and the screenshot bit 20. All together they give 0x113FFF.
    const Case cases[] = {
        {"no profile", false, false, false, false, 0, 0x7FF},
        {"no profile, every extra", false, true, true, true, 0, 0x7FF | 0x3800 | 0x10000 | 0x100000},
        {"profile mask alone", true, false, false, false, 0x5, 0x5},
        {"solar", true, true, false, false, 0x1, 0x1 | (7u << 11)},
        {"open launcher", true, false, true, false, 0, 1u << 16},
        {"screenshot", true, false, false, true, 0, 1u << 20},
    };
    for (const Case &c : cases) {
        LauncherSystemProfile profile = kSystemProfileNes;
        profile.hotkey_mask = c.profile_mask;
        LauncherModel m{};
        launcher_model_init(&m, nullptr, nullptr, nullptr);
        // Set after the init call, so the rows without a profile really run with a null one.
        m.system_profile = c.profile ? &profile : nullptr;
        m.solar_offered = c.solar;
        m.hotkey_open_launcher = c.launcher;
        m.hotkey_screenshot = c.screenshot;
        EXPECT_EQ(hotkeys_offered(&m), c.want) << c.what;
    }
    EXPECT_EQ(hotkeys_offered(nullptr), 0u);
}

struct HotkeysPanel : ControllerScreens {
    // A member and not a local, because m keeps a pointer to it for the whole test.
    LauncherSystemProfile profile = kSystemProfileNes;
    LauncherModel m{};
    void SetUp() override {
        ControllerScreens::SetUp();
        profile.hotkey_mask = 0x7FF;
        m = model(profile);
        // Twenty-one different keys, F1 to F21, so no duplicate exists until a test makes one, and
        // the label of hotkey i is "F" followed by i + 1.
        for (int i = 0; i < 21; ++i) std::snprintf(m.hotkey_labels[i], kLauncherLabel, "F%d", i + 1);
    }
    const ImGuiTable *table() const {
        ImGuiWindow *w = child("hotkeys");
        // Null until the panel has been drawn. button() does not check for that, so a test has to
        // draw before it presses.
        return w ? ImGui::TableFindByID(w->GetID("hk")) : nullptr;
    }
    void draw() { frame([&] { panel_hotkeys_draw(&m, theme); }); }
    // The button of hotkey i: its label is its id inside the table's cell.
    ImGuiID button(int i, const char *label) const {
        const int id = i;
        // Seeds the label's hash with the row number, and that one with the table's id. The label
        // must be the text the button shows at the moment, since a different text means a
        // different id.
        return ImHashStr(label, 0, ImHashData(&id, sizeof id, table()->ID));
    }
    void press(int i, const char *label) {
        // The request is served in the next frame; the second draw shows the panel with the
        // result.
        ImGui::ActivateItem(button(i, label));
        draw();
        draw();
    }
};

TEST_F(HotkeysPanel, ColumnsByWidth) {
    const float pad = 2 * ImGui::GetStyle().WindowPadding.x;
    // The limits are multiples of 280: 559 gives one column, 560 two and 840 three. Three is also
    // the most, since 2000 would have room for seven.
    for (const auto &[avail, columns] : {std::pair{559.0f, 1}, {560.0f, 2}, {839.0f, 2}, {840.0f, 3}, {2000.0f, 3}}) {
        ImGui::GetIO().DisplaySize = ImVec2(avail + pad, 600);
        draw();
        draw();
        ASSERT_NE(table(), nullptr);
        EXPECT_EQ(table()->ColumnsCount, columns) << avail;
    }
}

// The rows (by top edge) holding text in the warning colour.
std::vector<float> warned_rows(const ImGuiWindow *w, ImU32 warn) {
    std::vector<float> ys;
    // Vertices less than 12 pixels apart in height count as one row, which joins the corners and
    // glyphs of a line of text. Rows side by side would merge too, so the caller uses a single
    // column.
    for (const ImVec2 &p : vertices_of(w->DrawList, warn))
        if (std::none_of(ys.begin(), ys.end(), [&](float y) { return std::abs(y - p.y) < 12; })) ys.push_back(p.y);
    return ys;
}

TEST_F(HotkeysPanel, DuplicatesWarnBothWaysAmongOfferedAndBoundOnly) {
    std::snprintf(m.hotkey_labels[2], kLauncherLabel, "F1");   // Pause shares Fullscreen's key
    std::snprintf(m.hotkey_labels[11], kLauncherLabel, "F2");  // Solar level up (not offered) shares Reset's
    std::snprintf(m.hotkey_labels[4], kLauncherLabel, "(unbound)");
    m.hotkey_labels[5][0] = '\0';  // two unbound hotkeys
    std::snprintf(m.hotkey_labels[6], kLauncherLabel, "(unbound)");
    ImGui::GetIO().DisplaySize = ImVec2(500, 600);  // one column
    draw();
    shown.clear();
    draw();
    const ImU32 warn = packed(theme.warn);
    ASSERT_NE(child("hotkeys"), nullptr);
    EXPECT_EQ(warned_rows(child("hotkeys"), warn).size(), 2u) << "Fullscreen and Pause; not Reset, not the unbound";
    // Each tooltip names the other.
    float name_w = 0;
    // Recomputes the width of the name column, the widest name among the offered hotkeys 0 to 10,
    // to find where the buttons start.
    for (int i = 0; i <= 10; ++i) name_w = std::max(name_w, ImGui::CalcTextSize(launcher_hotkey_name(i)).x);
    for (const auto &[name, other] : {std::pair{"Fullscreen", "Pause"}, {"Pause", "Fullscreen"}}) {
        ImVec2 at(-1, -1);
        for (const Shown &sh : shown)
            if (sh.text == name) at = sh.at;  // the last: the cell, not the width pass
        ASSERT_GE(at.x, 0) << name;
        // Steps from the name's left edge over the name column and a gap into the button, and down
        // by half a frame height. The 16 and 65 have to follow the panel's layout.
        const ImVec2 centre(at.x + name_w + 16 + 65, at.y + ImGui::GetFrameHeight() / 2);
        mouse(centre.x, centre.y);
        draw();
        // The first draw registers the hover; clearing now leaves only the second frame's texts,
        // in the order they were asked for.
        shown.clear();
        draw();
        // The tooltip's text asks for the other's name right after its own.
        auto tip = std::find_if(shown.begin(), shown.end(), [](const Shown &x) { return x.text == "Also assigned to %s"; });
        ASSERT_NE(tip, shown.end()) << name;
        // Keeps tip[1] within the list, should the tooltip's text be the last one recorded.
        ASSERT_NE(tip + 1, shown.end());
        EXPECT_EQ(tip[1].text, other) << name;
    }
    mouse(-FLT_MAX, -FLT_MAX);
    // With the solar sensor hotkey 11 is offered: Reset and it warn too.
    m.solar_offered = 1;
    draw();
    draw();
    // Fullscreen and Pause share F1 as before; Reset and hotkey 11 share F2 now that both are
    // offered.
    EXPECT_EQ(warned_rows(child("hotkeys"), warn).size(), 4u);
}

TEST_F(HotkeysPanel, AClickArmsAndAnotherMovesTheCapture) {
    // Drawn before the first press because button() needs the table's id.
    draw();
    draw();
    press(3, "F4");
    EXPECT_TRUE(m.hotkey_capture);
    EXPECT_EQ(m.hotkey_index, 3);
    shown.clear();
    draw();
    EXPECT_NE(where("[ press... ]").x, -1);
    // Pressed while hotkey 3 is still waiting for its key. Hotkey 7 still shows its own label, so
    // the id built from "F8" is valid.
    press(7, "F8");
    EXPECT_EQ(m.hotkey_index, 7) << "the capture moved";
    EXPECT_TRUE(m.hotkey_capture);
    // The key itself comes through try_capture.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_ESCAPE;
    // Escape is consumed by the capture, which ends with it.
    EXPECT_TRUE(try_capture(&m, e));
    EXPECT_FALSE(m.hotkey_capture);
}

// --- Identity ---

TEST_F(ControllerScreens, IdentityCard) {
    LauncherModel m = model(kSystemProfileNes);
    EXPECT_EQ(avail_identity(&m), 0);
    EXPECT_EQ(avail_identity(nullptr), 0);
    // A dashboard listing the card shows it only with the flag.
    LauncherSystemProfile profile = kSystemProfileNes;
    // The list of panel names ends with a null pointer. The profile only points at it, so both
    // locals have to last until the final draw.
    const char *const panels[] = {"game", "identity", nullptr};
    profile.dashboard_panels = panels;
    m.system_profile = &profile;
    frame([&] { draw_dashboard(&m, theme, 800); });
    EXPECT_EQ(where("ONLINE").x, -1);
    m.identity_offered = 1;
    m.identity_note = "Shown to everyone in the room.";
    ASSERT_EQ(avail_identity(&m), 1);
    frame([&] { draw_dashboard(&m, theme, 800); });
    EXPECT_NE(where("ONLINE").x, -1);
    EXPECT_NE(where("console default").x, -1);
    const std::string text = rendered([&] { panel_identity_draw(&m, theme); });
    EXPECT_NE(text.find("Shown to everyone in the room."), std::string::npos) << text;
    EXPECT_STREQ(m.settings.player_name, "") << "the hint is never stored";
    // Typing: the 64th character does not fit.
    ASSERT_NE(child("identity"), nullptr);
    // The dashboard frames recorded the hint at another place, and where() returns the first
    // match, so those records have to go.
    shown.clear();
    frame([&] { panel_identity_draw(&m, theme); });
    const ImVec2 field = where("console default");
    ASSERT_GE(field.x, 0);
    // The hint is asked for at the field's position, so a point a little right of and below it
    // lies inside the field.
    click_at(ImVec2(field.x + 20, field.y + 6), [&] { panel_identity_draw(&m, theme); });
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the field has the keyboard";
    // Typed characters go to the field that is active, which is what the check above makes sure
    // of. Of the 70 queued here 63 are kept and the other 7 dropped.
    for (int k = 0; k < 70; ++k) ImGui::GetIO().AddInputCharacter('a' + k % 26);
    frame([&] { panel_identity_draw(&m, theme); });
    frame([&] { panel_identity_draw(&m, theme); });
    EXPECT_EQ(std::strlen(m.settings.player_name), 63u);
}

}  // namespace
