// The pak-kind picker, the Transfer Pak panel and body in a headless ImGui
// context over the model's real pak operations, a fake cartridge check
// (cartridge names by file name) and a fake catalog: the kinds offered per
// option mask, at most four cards, the one-column layout of a 600-wide
// panel, catalog matching by prefix, a located entry taken at once, the
// Locate answers, the art index clamped, the battery messages.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "launcher/core/launcher_peripherals.h"
#include "launcher/screens/launcher_paks.h"
#include "tests/launcher/screens/fake_pak_catalog.h"
#include "tests/launcher/screens/imgui_headless.h"
#include "tests/scratch_dir.h"

namespace {

using namespace qui;

// The fake cartridge check: the file's name decides what it is.
std::map<std::string, QarnLauncherCPakCartridgeInfo> g_carts;
int fake_check(const char *rom, const char *, QarnLauncherCPakCartridgeInfo *out) {
    const char *name = std::strrchr(rom, '/');
    auto it = g_carts.find(name ? name + 1 : rom);
    if (it == g_carts.end()) return 0;
    *out = it->second;
    return 1;
}

QarnLauncherCPakCartridgeInfo cart(const char *name, const char *title, const char *id, int art, int error = 0,
                                   int warning = 0, const char *message = "") {
    QarnLauncherCPakCartridgeInfo i{};
    std::snprintf(i.name, sizeof i.name, "%s", name);
    std::snprintf(i.title, sizeof i.title, "%s", title);
    std::snprintf(i.cartridge_id, sizeof i.cartridge_id, "%s", id);
    std::snprintf(i.message, sizeof i.message, "%s", message);
    i.art = art;
    i.error = error;
    i.warning = warning;
    return i;
}

using Catalog = FakePakCatalog;

struct Paks : HeadlessImGui {
    ScratchDir dir{"paks"};
    QarnLauncherCGameConfig game{};
    LauncherSystemProfile profile = kSystemProfileN64;
    LauncherModel model{};
    uint32_t choices[4] = {1, 1, 1, 1};

    void SetUp() override {
        HeadlessImGui::SetUp();
        g_carts.clear();
        game.title = "Paks";
        game.console_name = "NINTENDO 64";
        game.players = 4;
        game.pak_setting = 4;
        game.tpak_flag = 1;
        game.tpak_check = fake_check;
    }
    void TearDown() override {
        qarn_launcher_set_n64_pak_options(0, nullptr);
        HeadlessImGui::TearDown();
    }
    LauncherModel &init(uint32_t options, bool with_choices = true) {
        qarn_launcher_set_n64_pak_options(options, with_choices ? choices : nullptr);
        launcher_model_init(&model, nullptr, &game, nullptr);
        profile.flags |= LAUNCHER_PROFILE_PAKS;
        model.system_profile = &profile;
        model.controllers_hidden = 1;
        return model;
    }
    std::string file(const char *name, const char *bytes = "x") {
        const std::string p = dir / name;
        std::ofstream(p) << bytes;
        return p;
    }
    ImGuiWindow *window_named(const char *prefix) {
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && std::strncmp(w->Name, prefix, std::strlen(prefix)) == 0) return w;
        return nullptr;
    }
    ImGuiWindow *child_ending(const char *part) {
        for (ImGuiWindow *w : GImGui->Windows) {
            const char *last = std::strrchr(w->Name, '/');
            if (w->Active && last && std::strncmp(last + 1, part, std::strlen(part)) == 0) return w;
        }
        return nullptr;
    }
    void click(float x, float y, const std::function<void()> &body) {
        mouse(x, y);
        frame(body);
        mouse(x, y, true);
        frame(body);
        mouse(x, y, false);
        frame(body);
    }
};

TEST_F(Paks, PickerOffersTheKindsOfTheOptionMask) {
    struct Row {
        uint32_t options;
        std::vector<int> kinds;  // kinds reachable by clicking the rows in order
    } rows[] = {{0, {0}}, {1, {0, 1}}, {2, {0, 2}}, {3, {0, 1, 2}}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.options);
        choices[0] = 1;
        init(r.options);
        const auto body = [&] { pak_kind_picker(&model, 0, 200); };
        for (size_t i = 0; i < r.kinds.size() + 1; ++i) {
            click(20, 8, body);  // open the combo
            frame(body);
            ImGuiWindow *popup = window_named("##Combo_");
            ASSERT_NE(popup, nullptr);
            const float row_h = ImGui::GetTextLineHeightWithSpacing();
            const int shown = int((popup->ContentSize.y + ImGui::GetStyle().ItemSpacing.y) / row_h + 0.5f);
            EXPECT_EQ(shown, int(r.kinds.size()));
            if (i == r.kinds.size()) {
                click(790, 590, body);  // close it
                break;
            }
            const float y = popup->Pos.y + popup->WindowPadding.y + row_h * float(i) + row_h / 2 - 2;
            click(popup->Pos.x + 20, y, body);
            EXPECT_EQ(launcher_model_n64_pak_kind(&model, 0), r.kinds[i]);
        }
    }
}

TEST_F(Paks, PanelCardsAndLayout) {
    init(3);
    int ports[4];
    EXPECT_EQ(tpak_card_ports(&model, ports), 4);
    choices[1] = 2;
    choices[3] = 0;
    ASSERT_EQ(tpak_card_ports(&model, ports), 2);
    EXPECT_EQ(ports[1], 2);
    EXPECT_EQ(avail_tpak(&model), 1);
    model.controllers_hidden = 0;
    EXPECT_EQ(avail_tpak(&model), 0);
    model.controllers_hidden = 1;
    struct Row {
        float w;
        int cards, columns;
        float width;
    } rows[] = {{600, 2, 1, 600}, {616, 2, 2, 300}, {1000, 4, 3, (1000 - 32) / 3.0f}, {200, 1, 1, 200},
                {0.5f, 2, 1, 0.5f}};
    for (const Row &r : rows) {
        const PakCards c = pak_cards_layout(r.w, 16, r.cards);
        EXPECT_EQ(c.columns, r.columns) << r.w;
        EXPECT_FLOAT_EQ(c.width, r.width) << r.w;
    }
    // A 600-wide panel at scale 1: the second card on a new row, 16 below the first.
    ImGui::GetIO().DisplaySize = ImVec2(600, 900);
    frame([&] { panel_tpak_draw(&model, theme); });
    frame([&] { panel_tpak_draw(&model, theme); });
    ImGuiWindow *a = child_ending("pk0_"), *b = child_ending("pk2_");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Pos.x, b->Pos.x);
    EXPECT_FLOAT_EQ(a->Size.x, 600);
    EXPECT_GE(b->Pos.y, a->Pos.y + a->Size.y + 16);
}

TEST_F(Paks, CatalogMatchingAndLocate) {
    Catalog cat;
    const std::string red = file("red.gb"), blue = file("blue.gb"), other = file("other.gb");
    cat.rows = {{"Pocket Critters Red (USA)", red, 1}, {"Pocket Critters Blue (USA)", blue, 0}};
    cat.sync();
    game.tpak_catalog = &cat.table;
    g_carts["red.gb"] = cart("Pocket Critters Red", "CRITTERS RED", "APAE", 2);
    g_carts["blue.gb"] = cart("Pocket Critters Blue", "CRITTERS BLUE", "APEE", 3);
    g_carts["other.gb"] = cart("Some Other Game", "OTHER", "ZZZZ", 1);
    init(1);
    const auto body = [&] { pak_body_transfer(&model, theme, 0); };
    // A ROM whose inspected name starts an entry stays; one that matches none resets the port.
    launcher_model_set_tpak_rom(&model, 0, red.c_str());
    frame(body);
    EXPECT_EQ(std::string(model.settings.tpak_rom[0]), red);
    launcher_model_set_tpak_rom(&model, 1, other.c_str());
    frame([&] { pak_body_transfer(&model, theme, 1); });
    EXPECT_STREQ(model.settings.tpak_rom[1], "");
    EXPECT_EQ(launcher_model_n64_pak_kind(&model, 1), 1) << "the port keeps its Transfer Pak";
    // Matched, but the image is gone: reset too.
    launcher_model_set_tpak_rom(&model, 2, blue.c_str());
    model.tpak_rom_readable[2] = 0;
    frame([&] { pak_body_transfer(&model, theme, 2); });
    EXPECT_STREQ(model.settings.tpak_rom[2], "");
    // Choosing the located entry takes its path at once, without a picker.
    launcher_model_clear_tpak(&model, 0);
    click(20, 8, body);
    frame(body);
    ImGuiWindow *popup = window_named("##Combo_");
    ASSERT_NE(popup, nullptr);
    const float row_h = ImGui::GetTextLineHeightWithSpacing();
    click(popup->Pos.x + 20, popup->Pos.y + popup->WindowPadding.y + row_h * 1.5f - 2, body);
    EXPECT_EQ(std::string(model.settings.tpak_rom[0]), red);
    EXPECT_TRUE(cat.calls.empty());
    // The Locate answers for entry 1: the right file, a wrong one with and without the catalog's text, a cancel.
    struct Row {
        const char *path;
        const char *refusal;
        std::string rom, message;
    } rows[] = {
        {blue.c_str(), "", blue, ""},
        {other.c_str(), "Not Blue.", "", "Not Blue."},
        {other.c_str(), "", "", "That file is not this cartridge."},
        {nullptr, "", "", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path ? r.path : "cancel");
        launcher_model_set_tpak_rom(&model, 3, red.c_str());
        cat.refusal = r.refusal;
        pak_locate_chosen(&model, 3, 1, r.path);
        EXPECT_EQ(std::string(model.settings.tpak_rom[3]), r.rom);
        EXPECT_EQ(std::string(model.tpak_refusal[3]), r.message);
        EXPECT_EQ(launcher_model_n64_pak_kind(&model, 3), 1);
    }
}

TEST_F(Paks, WithoutCatalogUnreadableRomAndBatteryMessages) {
    const std::string rom = file("game.gb"), empty = file("gone.gb", "");
    g_carts["game.gb"] = cart("Game", "GAME", "AAAA", 9);
    init(1);
    const auto body = [&] { pak_body_transfer(&model, theme, 0); };
    // The cartridge's name is drawn in `text` only while its file is readable
    // (checks on); an unreadable one is muted.
    const ImU32 text = ImGui::ColorConvertFloat4ToU32(ImVec4(theme.text.r, theme.text.g, theme.text.b, theme.text.a));
    ASSERT_NE(text, ImGui::GetColorU32(ImGuiCol_Text)) << "the fixture needs the two colours apart";
    launcher_model_set_tpak_rom(&model, 0, rom.c_str());
    frame(body);
    EXPECT_FALSE(vertices_of(window_list, text).empty());
    std::snprintf(model.settings.tpak_rom[0], 512, "%s", empty.c_str());
    launcher_model_refresh_tpak_files(&model);
    ASSERT_EQ(model.tpak_rom_readable[0], 0);
    frame(body);
    EXPECT_TRUE(vertices_of(window_list, text).empty());
    launcher_model_set_tpak_rom(&model, 0, rom.c_str());
    EXPECT_EQ(model.tpak_info[0].art, 9);
    frame(body);  // art clamped: drawing index 9 would read past the five pictures
    // The battery part's message: the refusal first, else the inspection's message when it refused.
    struct Row {
        const char *refusal;
        QarnLauncherCPakCartridgeInfo info;
        bool inspected;
        const char *shown;
    } rows[] = {
        {"Refused save.", cart("G", "", "", 0, 0, 1, "Bad save"), true, "Refused save."},
        {"", cart("G", "", "", 0, 0, 1, "Bad save"), true, "Bad save"},
        {"", cart("G", "", "", 0, 1, 0, "Bad cart"), true, "Bad cart"},
        {"", cart("G", "", "", 0, 0, 0, "Fine"), true, nullptr},
        {"", cart("G", "", "", 0, 1, 0, ""), true, nullptr},
        {"", cart("G", "", "", 0, 1, 0, "Bad cart"), false, nullptr},
    };
    for (const Row &r : rows) {
        std::snprintf(model.tpak_refusal[0], 192, "%s", r.refusal);
        model.tpak_info[0] = r.info;
        model.tpak_inspected[0] = r.inspected;
        const char *got = pak_battery_message(&model, 0);
        if (r.shown)
            EXPECT_STREQ(got, r.shown);
        else
            EXPECT_EQ(got, nullptr);
    }
}

}  // namespace
