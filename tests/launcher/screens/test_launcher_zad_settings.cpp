// The ZAD settings pages over a table-driven mod provider (tests only): the
// settings group of a package, the option headings and extra groups, which
// preset rows apply, the order in which a preset is written and a refusal
// halfway, the preset label, the column count and where the cards sit.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_picture.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/screens/launcher_shell_dialogs.h"
#include "mods/runtime/qarn_launcher_mod_provider.h"
#include "tests/launcher/screens/imgui_headless.h"
#include "tests/launcher/screens/zad_fake_provider.h"

namespace {

using namespace qui;

// Fills a fake mod provider with hand-written features, points a launcher model at it, and checks
// what the settings helpers return, write or draw. The model reaches the provider through a table
// of function pointers; the provider answers from its feature list and logs writes as text. A test
// can therefore compare the log for order and the list for the values left behind. Some tests null
// a table slot or request a refusal to reach the failure paths. The layout test draws real ImGui
// frames and reads card positions back from ImGui's window list.
const char *kRuntime = "zad.runtime.settings";

// Model and provider live in the same fixture object, and GoogleTest builds a new one per test, so
// a nulled slot or a pushed feature cannot leak into the next test.
struct ZadPages : HeadlessImGui {
    LauncherModel m{};
    FakeProvider fake;
    void SetUp() override {
        HeadlessImGui::SetUp();
        launcher_model_init(&m, nullptr, nullptr, nullptr);
        // The model holds a pointer into the fake, so a slot changed later in a test takes effect
        // on the next call without setting the model up again.
        m.mod_provider = &fake.table;
        // Without an offered renderer the preset counts as unavailable, so the preset tests need
        // this flag.
        m.renderer_offered = 1;
        m.frame_interp_offered = 1;
        // With no resolution list in the model, the preset falls back to the mod's own resolution
        // row.
        m.internal_resolutions = nullptr;
        m.internal_resolution_count = 0;
    }
    // The image-filtering package and the runtime's display feature with the
    // preset's options, at their Faithful values, and the three switches.
    void preset_fixture() {
        // A feature lists package, id, title, group name, enabled flag and options; an option
        // lists key, group and value, then type and choices where they matter. Tests index options
        // by position, so keep smoothing first.
        fake.features.push_back({"zad.enhancement.image-filtering", "image-filtering", "Image filtering", "", true,
                                 {{"smoothing", "", "sharp", QARN_MOD_OPTION_CHOICE, {"sharp", "smooth"}},
                                  {"texture_filtering", "", "nearest", QARN_MOD_OPTION_CHOICE, {"nearest", "bilinear"}},
                                  {"fmv_filtering", "", "nearest", QARN_MOD_OPTION_CHOICE, {"nearest"}}}});
        // Here geometry_correction must stay at index 0, because the refusal test reads it by
        // position.
        fake.features.push_back({kRuntime, "display", "Display", "", false,
                                 {{"video.geometry_correction", "", "false"},
                                  {"video.dithering", "", "on", QARN_MOD_OPTION_CHOICE, {"on", "fine"}},
                                  {"video.accurate_blending", "", "true"},
                                  {"video.bloom", "", "0", QARN_MOD_OPTION_INTEGER}}});
        // Starts disabled and has no options, so the preset can only touch it through the enable
        // call.
        fake.features.push_back({"zad.enhancement.pgxp", "pgxp", "PGXP", "", false, {}});
        fake.features.push_back({"zad.enhancement.internal-resolution", "internal-resolution", "Resolution", "", true,
                                 {{"resolution", "", "1x", QARN_MOD_OPTION_CHOICE, {"1x", "2x", "4x"}}}});
    }
};

// The lookup needs the exact package name: a different case or one extra character, as in pgxp2,
// gives null, and so do an empty and a null name.
TEST(ZadSettingsGroup, PackagesByTab) {
    const struct {
        const char *package, *group;
    } rows[] = {{"zad.enhancement.crt-filter", "Display"},    {"zad.enhancement.image-filtering", "Display"},
                {"zad.enhancement.internal-resolution", "Display"}, {"zad.enhancement.pgxp", "Display"},
                {"zad.enhancement.enhanced-audio", "General"}, {"zad.feature.rewind", "General"},
                {"zad.runtime.settings", "Runtime"},          {"ZAD.ENHANCEMENT.PGXP", nullptr},
                {"zad.enhancement.pgxp2", nullptr},           {"", nullptr},
                {nullptr, nullptr}};
    for (const auto &r : rows) {
        const char *got = launcher_settings_group(r.package);
        if (r.group)
            EXPECT_STREQ(got, r.group) << r.package;
        else
            EXPECT_EQ(got, nullptr) << (r.package ? r.package : "(null)");
    }
}

// Each row is checked twice, before and after the runtime package gains a pgxp feature. Only
// video.pgxp_culling changes, from "Display" to "PGXP tuning"; a feature called pgxp gets "PGXP"
// whatever its option is called.
TEST_F(ZadPages, OptionHeadings) {
    fake.features.push_back({kRuntime, "display", "Display", "", false, {}});
    const struct {
        const char *feature, *option, *without_pgxp, *with_pgxp;
    } rows[] = {
        {"pgxp", "anything", "PGXP", "PGXP"},
        {"display", "video.pgxp_culling", "Display", "PGXP tuning"},
        {"general", "audio.reverb", "Audio", "Audio"},
        {"general", "controller.rumble", "Input", "Input"},
        {"display", "video.geometry_correction", "Picture", "Picture"},
        {"general", "video.fast_boot", "System", "System"},
        {"general", "runtime.threads", "System", "System"},
        {"general", "memcard.slots", "System", "System"},
        {"display", "video.texture_lod", "Image", "Image"},
        {"display", "video.dithering", "Image", "Image"},
        {"display", "video.scanline_glow", "Effects", "Effects"},
    };
    for (const auto &r : rows) EXPECT_STREQ(zad_option_heading(&m, r.feature, r.option), r.without_pgxp) << r.option;
    EXPECT_FALSE(zad_has_pgxp_page(&m));
    // Must come after the first round of checks, since the presence of this feature is what
    // switches the heading.
    fake.features.push_back({kRuntime, "pgxp", "PGXP", "", false, {}});
    EXPECT_TRUE(zad_has_pgxp_page(&m));
    for (const auto &r : rows) EXPECT_STREQ(zad_option_heading(&m, r.feature, r.option), r.with_pgxp) << r.option;
}

// An option grouped under the feature's own name counts by heading; one with
// a group of its own only in that group's card, each group once in order.
TEST_F(ZadPages, RowsByHeadingAndExtraGroups) {
    // "Display" is the feature's title and "Video" its group name; both count as its own name, as
    // does an empty group. That leaves texture_lod, dithering and fov_scale for the Image heading,
    // which makes 3.
    fake.features.push_back({kRuntime, "display", "Display", "Video", false,
                             {{"video.texture_lod", "", "off"},
                              {"video.dithering", "Display", "on"},
                              {"video.fov_scale", "Video", "1"},
                              {"video.hud_scale", "HUD", "1"},
                              {"video.accurate_blending", "HUD", "true"},
                              {"video.bloom", "Lighting", "0"},
                              {"video.glow", "HUD", "0"}}});
    EXPECT_EQ(zad_runtime_rows(&m, "display", "Image", nullptr, false), 3);
    EXPECT_EQ(zad_runtime_rows(&m, "display", nullptr, "HUD", false), 3);
    EXPECT_EQ(zad_runtime_rows(&m, "display", nullptr, "Lighting", false), 1);
    // The glow and bloom options carry groups of their own, so they are not counted a second time
    // under a heading.
    EXPECT_EQ(zad_runtime_rows(&m, "display", "Effects", nullptr, false), 0);
    // HUD is first met at the fourth option and Lighting at the sixth; the HUD on the seventh adds
    // no second entry.
    EXPECT_EQ(zad_page_headings(&m, "display"), (std::vector<std::string>{"HUD", "Lighting"}));
    EXPECT_EQ(zad_runtime_rows(&m, "general", "System", nullptr, false), 0);  // no such feature
    // A provider without this slot must read as having no options: zero rows and no headings.
    fake.table.feature_option_get = nullptr;
    EXPECT_EQ(zad_runtime_rows(&m, "display", "Image", nullptr, false), 0);
    EXPECT_TRUE(zad_page_headings(&m, "display").empty());
}

TEST_F(ZadPages, PresetRowsThatApplyAndAvailability) {
    EXPECT_FALSE(zad_preset_available(&m)) << "no rows at all";
    preset_fixture();
    EXPECT_TRUE(zad_preset_available(&m));
    // Set beforehand so that the clearing shows; the check after the preset would otherwise pass
    // on a zero that was already there.
    m.settings.frame_generation = 1;
    zad_apply_preset(&m, true);
    EXPECT_EQ(m.settings.frame_generation, 0) << "a preset clears smooth motion";
    // fmv_filtering lacks "bicubic" and the missing rows are not written.
    const std::vector<std::string> want = {
        "set zad.enhancement.image-filtering/image-filtering/smoothing=smooth",
        "set zad.enhancement.image-filtering/image-filtering/texture_filtering=bilinear",
        "set zad.runtime.settings/display/video.geometry_correction=true",
        "set zad.runtime.settings/display/video.dithering=fine",
        "set zad.runtime.settings/display/video.accurate_blending=true",
        "set zad.runtime.settings/display/video.bloom=0",
        "set zad.enhancement.internal-resolution/internal-resolution/resolution=4x",
        "enable zad.enhancement.image-filtering/image-filtering=1",
        "enable zad.enhancement.pgxp/pgxp=0",
        "enable zad.enhancement.internal-resolution/internal-resolution=1",
    };
    // The exact comparison fixes the order: option values first, then the enable calls. It also
    // shows that values already in place are written again, such as accurate_blending=true and
    // pgxp=0.
    EXPECT_EQ(fake.calls, want);
    EXPECT_EQ(m.settings.renderer_index, 1);
    // The label is worked out from the stored values, and fmv_filtering still at "nearest" does
    // not spoil the match, because that row does not apply.
    EXPECT_STREQ(zad_current_preset(&m), "Best");
    m.renderer_offered = 0;
    EXPECT_FALSE(zad_preset_available(&m));
    m.renderer_offered = 1;
    // The preset also switches features on and off, so being able to set options is not enough to
    // offer it.
    fake.table.feature_enable = nullptr;
    EXPECT_FALSE(zad_preset_available(&m));
}

// With the model's own resolution list the mod's resolution row is not used.
TEST_F(ZadPages, ModelResolutionListReplacesTheModRow) {
    preset_fixture();
    // Best must pick index 2, the entry 1080, and Faithful index 0, the entry 1.
    static const int32_t kRes[] = {1, 2, 1080};
    static const char *const kLabels[] = {"Native", "2x", "1080p"};
    m.internal_resolution_labels = kLabels;
    m.internal_resolutions = kRes;
    m.internal_resolution_count = 3;
    m.internal_res_offered = 1;
    zad_apply_preset(&m, true);
    // Searching for the bare name covers both the option write and the enable call.
    for (const std::string &c : fake.calls) EXPECT_EQ(c.find("internal-resolution"), std::string::npos) << c;
    EXPECT_EQ(launcher_model_internal_resolution_index(&m), 2);
    zad_apply_preset(&m, false);
    EXPECT_EQ(launcher_model_internal_resolution_index(&m), 0);
    EXPECT_STREQ(zad_current_preset(&m), "Faithful");
}

// Nothing is rolled back. Calls one and two set smoothing and texture_filtering and stay; call
// three, geometry_correction, is refused and keeps "false".
TEST_F(ZadPages, RefusalHalfwayKeepsEarlierWrites) {
    preset_fixture();
    m.settings.renderer_index = 0;
    m.settings.widescreen = 1;
    fake.refuse_at = 3;
    zad_apply_preset(&m, true);
    // Exactly three calls means the refusal also stops the later option writes and all the enable
    // calls.
    ASSERT_EQ(fake.calls.size(), 3u);
    EXPECT_EQ(fake.find("zad.enhancement.image-filtering", "image-filtering")->options[0].value, "smooth");
    EXPECT_EQ(fake.find(kRuntime, "display")->options[0].value, "false");
    EXPECT_STREQ(m.mods_error, "The runtime refused that value.");
    // The launcher's own settings are still as they were, so a refused preset must not have
    // touched them by then.
    EXPECT_EQ(m.settings.renderer_index, 0);
    EXPECT_EQ(m.settings.widescreen, 1);
}

// Rows whose two values are equal never separate the presets; the five
// launcher settings make any match "Custom".
TEST_F(ZadPages, CurrentPresetLabel) {
    fake.features.push_back({kRuntime, "display", "Display", "", false,
                             {{"video.accurate_blending", "", "true"}, {"video.bloom", "", "0"},
                              {"video.post_shader", "", ""}, {"video.supersample", "", "1"}}});
    fake.features.push_back({"zad.enhancement.image-filtering", "image-filtering", "Image filtering", "", true, {}});
    m.settings.renderer_index = 1;
    m.settings.DisplayAspect = m.settings.widescreen = m.settings.frame_interp = 0;
    EXPECT_STREQ(zad_current_preset(&m), "Faithful");
    // Index 1 is video.bloom, whose value does count towards the match.
    fake.find(kRuntime, "display")->options[1].value = "2";
    EXPECT_STREQ(zad_current_preset(&m), "Custom");
    fake.find(kRuntime, "display")->options[1].value = "0";
    fake.find("zad.enhancement.image-filtering", "image-filtering")->enabled = false;
    EXPECT_STREQ(zad_current_preset(&m), "Custom");
    fake.find("zad.enhancement.image-filtering", "image-filtering")->enabled = true;
    // Member pointers let one loop change a single setting at a time. Each is put back before the
    // next, so every "Custom" comes from that row alone, and the final "Faithful" confirms the
    // restoring.
    const struct {
        const char *name;
        int32_t QarnLauncherCSettings::*field;
        int32_t value;
    } custom[] = {{"renderer", &QarnLauncherCSettings::renderer_index, 0},
                  {"DisplayAspect", &QarnLauncherCSettings::DisplayAspect, 1},
                  {"widescreen", &QarnLauncherCSettings::widescreen, 1},
                  {"frame_interp", &QarnLauncherCSettings::frame_interp, 1},
                  {"frame_generation", &QarnLauncherCSettings::frame_generation, 1}};
    for (const auto &c : custom) {
        const int32_t before = m.settings.*c.field;
        m.settings.*c.field = c.value;
        EXPECT_STREQ(zad_current_preset(&m), "Custom") << c.name;
        m.settings.*c.field = before;
    }
    EXPECT_STREQ(zad_current_preset(&m), "Faithful");
}

// Both limits are inclusive: 839 gives one column and 840 two, 1499 gives two and 1500 three.
TEST(ZadColumns, ByAvailableWidth) {
    const struct {
        float width;
        int columns;
    } rows[] = {{600, 1}, {839, 1}, {840, 2}, {1499, 2}, {1500, 3}, {2400, 3}};
    for (const auto &r : rows) EXPECT_EQ(zad_column_count(r.width), r.columns) << r.width;
}

// The child window of a card drawn inside the test sheet.
ImGuiWindow *card_window(const std::string &card) {
    // ImGui names a child window parent/name_id, so the slash and underscore stop a card from
    // matching part of a longer name. Windows stay in the list after they are no longer drawn,
    // hence the Active test.
    for (ImGuiWindow *w : GImGui->Windows)
        if (w->Active && std::string(w->Name).find("/" + card + "_") != std::string::npos) return w;
    return nullptr;
}

TEST_F(ZadPages, TwoColumnsPutEffectsUnderImageAndGroupsAfter) {
    ImGui::GetIO().DisplaySize = ImVec2(1000, 900);
    // Neither option belongs under Display or Image, so those two cards have to appear without
    // help from the provider.
    fake.features.push_back({kRuntime, "display", "Display", "", false,
                             {{"video.scanline_glow", "", "0"}, {"video.hud_scale", "HUD", "1"}}});
    // ImGui measures content in one frame and uses the result in the next, so positions are read
    // only after several frames.
    for (int i = 0; i < 3; ++i) frame([&] { draw_zad_settings_page(&m, theme, 1); });
    ImGuiWindow *display = card_window("Display"), *image = card_window("Image"), *effects = card_window("Effects"),
                *hud = card_window("HUD");
    // The lookup returns null for a card that was not drawn; this has to stop the test before the
    // pointers are used.
    ASSERT_TRUE(display && image && effects && hud);
    EXPECT_LT(display->Pos.x, image->Pos.x);
    EXPECT_EQ(image->Pos.x, effects->Pos.x);
    // Allows one pixel of overlap: an image card at y 100 and 50 high needs effects below 149.
    EXPECT_GT(effects->Pos.y, image->Pos.y + image->Size.y - 1);
    EXPECT_EQ(hud->Pos.x, display->Pos.x);  // the next cell: the second row's first column
    EXPECT_GT(hud->Pos.y, display->Pos.y + display->Size.y - 1);
    EXPECT_FALSE(g_zad_compact_settings);
    // One column: all four in one column, in order.
    ImGui::GetIO().DisplaySize = ImVec2(800, 900);
    for (int i = 0; i < 3; ++i) frame([&] { draw_zad_settings_page(&m, theme, 1); });
    display = card_window("Display"), image = card_window("Image"), effects = card_window("Effects"),
    hud = card_window("HUD");
    ASSERT_TRUE(display && image && effects && hud);
    EXPECT_EQ(display->Pos.x, image->Pos.x);
    EXPECT_LT(display->Pos.y, image->Pos.y);
    EXPECT_LT(image->Pos.y, effects->Pos.y);
    EXPECT_LT(effects->Pos.y, hud->Pos.y);
}

}  // namespace
