// Renderer and picture rows: the three renderer forms, VSync with and without
// VRR and the mod feature that forces it off, the picture cycles and lists,
// the init normalisations, and the label lister on its scratch copy.
#include "launcher/core/launcher_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/launcher/core/launcher_settings_fixture.h"

namespace {

// The model is given pointers to these tables, not copies. All three sit at namespace scope, so
// they outlive the models that use them.
const char *const kIds[] = {"gl", "vk", "sw"};
// Runs parallel to kIds. The empty middle entry makes index 1 fall back to its id, so its label
// reads "vk".
const char *const kIdLabels[] = {"OpenGL 3.3", "", "Software"};
// "Fast OpenGL" has the searched word in the middle and sits at index 1, so a match there differs
// both from a prefix test and from a plain fallback to index 0.
const char *const kLabels[] = {"Software", "Fast OpenGL", "Vulkan"};

// Probes one index below and one above the list, so the result has count + 2 entries. For a count
// of 3 it asks for -1 to 3 and returns five strings, of which the first and last show the
// out-of-range answer.
std::vector<std::string> renderer_labels(const LauncherModel *m) {
    std::vector<std::string> out;
    for (int i = -1; i <= launcher_model_renderer_count(m); ++i) out.push_back(launcher_model_renderer_label_at(m, i));
    return out;
}

TEST(LauncherPicture, RendererWithIds) {
    auto m = blank_model();
    m->renderer_ids = kIds;
    m->renderer_labels = kIdLabels;
    m->renderer_count = 3;
    EXPECT_FALSE(launcher_model_renderer_offered(m.get()));
    // Index 2 is valid in a list of three, so only the missing offer flag can hold the stored
    // index at 0.
    launcher_model_set_renderer(m.get(), 2);
    EXPECT_EQ(m->settings.renderer_index, 0);  // not offered: nothing
    m->renderer_offered = 1;
    EXPECT_TRUE(launcher_model_renderer_offered(m.get()));
    EXPECT_EQ(launcher_model_renderer_count(m.get()), 3);
    // A label when non-empty, else the id; empty outside the list.
    EXPECT_EQ(renderer_labels(m.get()), (std::vector<std::string>{"", "OpenGL 3.3", "vk", "Software", ""}));
    // Each pair is the argument and the index expected afterwards. With ids the setter clamps into
    // 0..count - 1: -4 becomes 0 and 9 becomes 2. The id has to follow the index each time.
    const int sets[][2] = {{1, 1}, {-4, 0}, {9, 2}};
    for (auto &c : sets) {
        launcher_model_set_renderer(m.get(), c[0]);
        EXPECT_EQ(m->settings.renderer_index, c[1]) << c[0];
        EXPECT_STREQ(launcher_model_renderer_id(m.get()), kIds[c[1]]);
    }
    launcher_model_set_renderer_id(m.get(), "vk");
    EXPECT_EQ(m->settings.renderer_index, 1);
    launcher_model_set_renderer_id(m.get(), "dx");  // unknown: unchanged
    launcher_model_set_renderer_id(m.get(), "");
    EXPECT_EQ(m->settings.renderer_index, 1);
    EXPECT_STREQ(launcher_model_renderer_label(m.get()), "vk");
    // Two steps from index 1 reach 0 by way of 2. A plain two-way swap would come back to 1, so
    // this shows that the toggle walks the whole list and wraps, and that the id moves with it.
    launcher_model_toggle_renderer(m.get());
    launcher_model_toggle_renderer(m.get());
    EXPECT_EQ(m->settings.renderer_index, 0);
    EXPECT_STREQ(m->settings.renderer_id, "gl");
    // Written directly because the setter would clamp it. With an id list, an index outside it
    // gives an empty label, whereas the labels-only form below clamps to the last label.
    m->settings.renderer_index = 5;
    EXPECT_STREQ(launcher_model_renderer_label(m.get()), "");
    // An empty id list is not offered and leaves set and toggle idle.
    m->renderer_count = 0;
    EXPECT_FALSE(launcher_model_renderer_offered(m.get()));
    EXPECT_EQ(launcher_model_renderer_count(m.get()), 0);
    // Start from 1 so that either a set to 0 or a toggle would be noticed if the empty list did
    // not stop it.
    m->settings.renderer_index = 1;
    launcher_model_set_renderer(m.get(), 0);
    launcher_model_toggle_renderer(m.get());
    EXPECT_EQ(m->settings.renderer_index, 1);
    // The toggles above had left "gl" as the id. With no ids to match it against, it must be empty
    // once the settings are applied.
    launcher_model_apply_renderer_settings(m.get());
    EXPECT_STREQ(m->settings.renderer_id, "");
}

TEST(LauncherPicture, RendererWithLabelsOnly) {
    auto m = blank_model();
    m->renderer_offered = 1;
    m->renderer_labels = kLabels;
    m->renderer_count = 3;
    // Plant an old id so the loop below can show that the setter clears it. A list that has only
    // labels has no id to store.
    std::strcpy(m->settings.renderer_id, "stale");
    EXPECT_EQ(renderer_labels(m.get()), (std::vector<std::string>{"", "Software", "Fast OpenGL", "Vulkan", ""}));
    const int sets[][2] = {{2, 2}, {-1, 0}, {7, 2}};
    for (auto &c : sets) {
        launcher_model_set_renderer(m.get(), c[0]);
        EXPECT_EQ(m->settings.renderer_index, c[1]) << c[0];
        EXPECT_STREQ(m->settings.renderer_id, "");
    }
    // The last row above left index 2, the end of the list, so this toggle wraps to 0.
    launcher_model_toggle_renderer(m.get());
    EXPECT_EQ(m->settings.renderer_index, 0);
    m->settings.renderer_index = 9;  // the current label clamps into the list
    EXPECT_STREQ(launcher_model_renderer_label(m.get()), "Vulkan");
    // From 9 the search passes "Software" and stops at "Fast OpenGL", which gives index 1. The
    // word may stand anywhere in the label.
    launcher_model_apply_renderer_settings(m.get());  // outside: the first "OpenGL" label
    EXPECT_EQ(m->settings.renderer_index, 1);
    // Neither label contains "OpenGL", so the search finds nothing and the index falls back to 0.
    // The -3 also covers an index below the list.
    const char *none_gl[] = {"A", "B"};
    m->renderer_labels = none_gl;
    m->renderer_count = 2;
    m->settings.renderer_index = -3;
    launcher_model_apply_renderer_settings(m.get());
    EXPECT_EQ(m->settings.renderer_index, 0);
    // A count of 0 counts as 2 and falls back to the profile's labels.
    m->renderer_count = 0;
    EXPECT_EQ(launcher_model_renderer_count(m.get()), 2);
    // The model still points at none_gl, whose entry 1 is "B", so "Software" can only come from
    // the profile.
    EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 1), "Software");
}

TEST(LauncherPicture, RendererWithoutList) {
    auto m = blank_model();
    m->renderer_offered = 1;
    EXPECT_EQ(launcher_model_renderer_count(m.get()), 2);
    // The entries are for indices -1, 0, 1 and 2. Without a list, index 0 has its own name and the
    // other probes read "Software", so an out-of-range index is not empty here as it is in the
    // list forms.
    EXPECT_EQ(renderer_labels(m.get()), (std::vector<std::string>{"Software", "Accelerated", "Software", "Software"}));
    // Work on a copy, so that clearing the labels does not alter the profile other tests use.
    LauncherSystemProfile bare = kSystemProfileNes;
    bare.renderer_labels[0] = bare.renderer_labels[1] = nullptr;
    m->system_profile = &bare;
    // With null profile labels the built-in names take over, and their order is the reverse of the
    // NES profile's: "Software" is at 0 and "OpenGL" answers for index 3.
    EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 0), "Software");
    EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 3), "OpenGL");
    // The setter clamps into 0..1. The last row leaves the index at 1, which the two toggles below
    // rely on.
    const int sets[][2] = {{5, 1}, {-2, 0}, {0, 0}, {1, 1}};
    for (auto &c : sets) {
        launcher_model_set_renderer(m.get(), c[0]);
        EXPECT_EQ(m->settings.renderer_index, c[1]) << c[0];
    }
    launcher_model_toggle_renderer(m.get());
    EXPECT_EQ(m->settings.renderer_index, 0);
    launcher_model_toggle_renderer(m.get());
    EXPECT_EQ(m->settings.renderer_index, 1);
    // In the two-entry form an index above the range is applied as 1, not reset to 0.
    m->settings.renderer_index = 4;
    launcher_model_apply_renderer_settings(m.get());
    EXPECT_EQ(m->settings.renderer_index, 1);
    EXPECT_STREQ(launcher_model_renderer_label_at(nullptr, 0), "");
    // A missing note is a null pointer while a missing label is an empty string, so callers have
    // to test the note before using it.
    EXPECT_EQ(launcher_model_renderer_note(m.get()), nullptr);
}

// Initialisation through a description of our own runs the normalisations.
struct InitCase {
    // The stored values go into the settings before init. The last three fields are what the model
    // must hold after it.
    const char *stored_id;
    int32_t stored_res;
    int32_t index;
    const char *id;
    int32_t res;
};

TEST(LauncherPicture, InitNormalises) {
    const char *const ids[] = {"gl", "vk"};
    const char *const res_labels[] = {"1x", "2x", "4x"};
    const int32_t res_values[] = {1, 2, 4};
    // The id and the resolution are normalised separately. In the first row both are listed and
    // kept. In the second "dx" and 3 are both unknown, so each takes the first entry of its list,
    // "gl" and 1. In the third the id falls back but 4 is listed and stays.
    const InitCase cases[] = {
        {"vk", 2, 1, "vk", 2},
        {"dx", 3, 0, "gl", 1},
        {"", 4, 0, "gl", 4},
    };
    for (const InitCase &c : cases) {
        QarnLauncherCGameConfig game{};
        game.title = "Picture test";
        game.renderer_offered = 1;
        game.renderer_ids = ids;
        game.renderer_count = 2;
        game.internal_res_offered = 1;
        game.internal_res_labels = res_labels;
        game.internal_res_values = res_values;
        game.internal_res_count = 3;
        game.rom_locked = 1;
        // The settings start out zeroed and no row writes renderer_index, so the index 1 of the
        // first row has to come from looking up "vk" in the ids.
        auto settings = std::make_unique<QarnLauncherCSettings>();
        std::strcpy(settings->renderer_id, c.stored_id);
        settings->internal_res = c.stored_res;
        auto m = blank_model();
        launcher_model_init(m.get(), settings.get(), &game, "");
        EXPECT_EQ(m->settings.renderer_index, c.index) << c.stored_id;
        EXPECT_STREQ(m->settings.renderer_id, c.id);
        EXPECT_EQ(m->settings.internal_res, c.res);
    }
}

TEST(LauncherPicture, Vsync) {
    auto m = blank_model();
    // Each of the three calls below would move the value away from 1 if VSync were offered, so one
    // check after them covers cycle, set and toggle.
    m->settings.VSync = 1;
    launcher_model_cycle_vsync(m.get());
    launcher_model_set_vsync(m.get(), 3);
    launcher_model_toggle_vsync(m.get());
    EXPECT_EQ(m->settings.VSync, 1);  // not offered
    m->vsync_offered = 1;
    struct Row {
        bool vrr;
        std::vector<int32_t> cycle;  // from 1
    };
    // Offering VRR adds state 4 just before the wrap. The plain row must stay first, because later
    // checks run with the VRR flag this loop leaves on.
    for (const Row &r : {Row{false, {2, 3, 1}}, Row{true, {2, 3, 4, 1}}}) {
        m->vrr_offered = r.vrr;
        m->settings.VSync = 1;
        std::vector<int32_t> seen;
        for (size_t i = 0; i < r.cycle.size(); ++i) {
            launcher_model_cycle_vsync(m.get());
            seen.push_back(m->settings.VSync);
        }
        EXPECT_EQ(seen, r.cycle) << r.vrr;
        // A stored value outside the states cycles as if it were 1, so 9 goes to 2.
        m->settings.VSync = 9;
        launcher_model_cycle_vsync(m.get());
        EXPECT_EQ(m->settings.VSync, 2);
        // State 4 is accepted only with VRR. Otherwise the setter ignores it and the 2 from the
        // cycle above remains.
        launcher_model_set_vsync(m.get(), 4);
        EXPECT_EQ(m->settings.VSync, r.vrr ? 4 : 2);
        // The VSync setter ignores an invalid value, unlike the renderer setter, which clamps it.
        launcher_model_set_vsync(m.get(), 0);
        EXPECT_EQ(m->settings.VSync, r.vrr ? 4 : 2);
    }
    const std::pair<int32_t, const char *> labels[] = {{1, "On"}, {2, "Off"}, {3, "Adaptive"}, {4, "VRR"}, {0, "On"}};
    for (auto &[v, text] : labels) {
        m->settings.VSync = v;
        EXPECT_STREQ(launcher_model_vsync_label(m.get()), text);
    }
    // The toggle swaps only 1 and 2. From 2 the cycle would have moved on to 3.
    m->settings.VSync = 2;
    launcher_model_toggle_vsync(m.get());
    EXPECT_EQ(m->settings.VSync, 1);
    launcher_model_toggle_vsync(m.get());
    EXPECT_EQ(m->settings.VSync, 2);
    EXPECT_STREQ(launcher_model_vsync_label(nullptr), "On");
}

// A mod provider double with a list of features.
std::vector<QarnLauncherCModFeature> g_features;

QarnLauncherCModFeature feature(const char *id, const char *name, uint32_t enabled) {
    QarnLauncherCModFeature f;
    // Zeroing first leaves the quick, hidden and forces_vsync_off flags clear, so each test sets
    // only those it needs.
    std::memset(&f, 0, sizeof f);
    std::strcpy(f.id, id);
    std::strcpy(f.name, name);
    f.enabled = enabled;
    return f;
}

TEST(LauncherPicture, VsyncForcedOffByModFeature) {
    QarnLauncherCModProvider provider{};
    auto m = blank_model();
    m->mod_provider = &provider;
    // The provider is zeroed, so both callbacks are null and the query has to cope with that
    // before it asks for a feature.
    EXPECT_EQ(launcher_model_vsync_forced_off_by(m.get()), nullptr);  // no feature slots
    // Both callbacks are plain function pointers, so these lambdas cannot capture. They read
    // g_features instead, which each row replaces before the query.
    provider.feature_count = [](void *) { return (int)g_features.size(); };
    // There is no bounds check here. The index must stay below the value feature_count returns.
    provider.feature_get = [](void *, int i, QarnLauncherCModFeature *out) {
        *out = g_features[i];
        return 1;
    };
    // These two are enabled but do not force VSync off, so they must never be reported.
    QarnLauncherCModFeature quick = feature("quick.one", "Quick", 1), hidden = feature("hidden.one", "Hidden", 1);
    quick.quick = 1;
    hidden.hidden = 1;
    QarnLauncherCModFeature off = feature("off.one", "Disabled", 0), named = feature("fps.unlock", "Frame unlock", 1),
                            unnamed = feature("tearing.test", "", 1);
    off.forces_vsync_off = named.forces_vsync_off = unnamed.forces_vsync_off = 1;
    struct Row {
        std::vector<QarnLauncherCModFeature> features;
        const char *reported;
    };
    // A feature counts only if it is enabled and forces VSync off, and the first such one in list
    // order is reported. In the third row "off" is skipped because it is disabled, and "named"
    // comes before "unnamed". In the fourth "unnamed" comes first, and its empty name is replaced
    // by its id.
    const Row rows[] = {
        {{quick, hidden}, nullptr},
        {{quick, off}, nullptr},
        {{off, named, unnamed}, "Frame unlock"},
        {{hidden, unnamed, named}, "tearing.test"},
    };
    for (const Row &r : rows) {
        g_features = r.features;
        const char *got = launcher_model_vsync_forced_off_by(m.get());
        if (r.reported)
            EXPECT_STREQ(got, r.reported);
        else
            EXPECT_EQ(got, nullptr);
    }
    EXPECT_EQ(launcher_model_vsync_forced_off_by(nullptr), nullptr);
}

TEST(LauncherPicture, SupersamplingAndAntiAliasing) {
    auto m = blank_model();
    // Values below 1 act as 1 before the step, so 0 and -1 both go to 2. From 4 or above the cycle
    // wraps to 1.
    const int ss[][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {0, 2}, {-1, 2}, {5, 1}};
    for (auto &c : ss) {
        m->settings.supersampling = c[0];
        launcher_model_cycle_supersampling(m.get());
        EXPECT_EQ(m->settings.supersampling, c[1]) << c[0];
    }
    // The label clamps into 1..4 and leaves the stored value alone: 0 reads "1x" and 9 reads "4x".
    const std::pair<int32_t, const char *> ss_labels[] = {{0, "1x"}, {1, "1x"}, {3, "3x"}, {9, "4x"}};
    for (auto &[v, text] : ss_labels) {
        m->settings.supersampling = v;
        EXPECT_STREQ(launcher_model_supersampling_label(m.get()), text);
    }
    // The steps are 0, 2, 4, 8 and back to 0. A value that is not one of them, such as 3, restarts
    // at 0.
    const int aa[][2] = {{0, 2}, {2, 4}, {4, 8}, {8, 0}, {3, 0}};
    for (auto &c : aa) {
        m->settings.antialiasing = c[0];
        EXPECT_EQ(launcher_model_cycle_aa(m.get()), c[1]) << c[0];
    }
    // 6 is not a step of the cycle but is not zero either, so it reads as a plain "On".
    const std::pair<int32_t, const char *> aa_labels[] = {{0, "Off"}, {2, "2x"}, {4, "4x"}, {8, "8x"}, {6, "On"}};
    for (auto &[v, text] : aa_labels) {
        m->settings.antialiasing = v;
        EXPECT_STREQ(launcher_model_aa_label(m.get()), text);
    }
}

TEST(LauncherPicture, InternalResolution) {
    const char *const labels[] = {"Native", "2x", "4x"};
    const int32_t values[] = {1, 2, 4};
    // Declared before the model, which keeps a pointer to it, so it is still alive when the model
    // is destroyed.
    QarnLauncherCGameConfig game{};
    game.internal_res_note = "Higher costs more.";
    auto m = blank_model();
    m->game = &game;
    m->internal_resolution_labels = labels;
    m->internal_resolutions = values;
    m->internal_resolution_count = 3;
    // The setting stores a value from the list, not its position. 2 is at index 1, so mixing the
    // two up would fail the checks below.
    m->settings.internal_res = 2;
    // The list is already complete, so it is the flag alone that makes the index -1, the note null
    // and the setter idle.
    EXPECT_FALSE(launcher_model_internal_resolution_offered(m.get()));
    EXPECT_EQ(launcher_model_internal_resolution_index(m.get()), -1);
    EXPECT_EQ(launcher_model_internal_resolution_note(m.get()), nullptr);
    launcher_model_set_internal_resolution(m.get(), 2);
    EXPECT_EQ(m->settings.internal_res, 2);
    m->internal_res_offered = 1;
    EXPECT_EQ(launcher_model_internal_resolution_count(m.get()), 3);
    EXPECT_EQ(launcher_model_internal_resolution_index(m.get()), 1);
    EXPECT_STREQ(launcher_model_internal_resolution_label(m.get()), "2x");
    EXPECT_STREQ(launcher_model_internal_resolution_label_at(m.get(), 3), "");
    EXPECT_STREQ(launcher_model_internal_resolution_label_at(m.get(), -1), "");
    EXPECT_STREQ(launcher_model_internal_resolution_note(m.get()), "Higher costs more.");
    // The setter takes an index: 2 selects the third entry, whose value is 4. Index 3 is past the
    // end and is ignored, not clamped.
    launcher_model_set_internal_resolution(m.get(), 2);
    EXPECT_EQ(m->settings.internal_res, 4);
    launcher_model_set_internal_resolution(m.get(), 3);
    EXPECT_EQ(m->settings.internal_res, 4);
    // 3 is not among the values, so its label is empty until the settings are applied, which
    // replaces it with the first value, 1.
    m->settings.internal_res = 3;
    EXPECT_STREQ(launcher_model_internal_resolution_label(m.get()), "");
    launcher_model_apply_internal_resolution_settings(m.get());
    EXPECT_EQ(m->settings.internal_res, 1);
    m->internal_resolutions = nullptr;  // a list without values is not offered
    EXPECT_EQ(launcher_model_internal_resolution_count(m.get()), 0);
}

TEST(LauncherPicture, TextureFilter) {
    const char *const labels[] = {"Point", "Smooth", "xBR"};
    // The values have gaps, so a result that was an index instead of a value would stand out.
    const int32_t values[] = {0, 3, 7};
    auto m = blank_model();
    struct Norm {
        bool list;
        int32_t in, out;
    };
    // Without a list a non-zero value becomes 1, so 5 gives 1. With a list a known value is kept
    // and an unknown one takes the first entry, so 5 gives 0. The last row must use the list,
    // because the toggles below still need its values and count.
    for (const Norm &n : {Norm{false, 5, 1}, Norm{false, 0, 0}, Norm{true, 3, 3}, Norm{true, 5, 0}}) {
        m->texture_filter_values = n.list ? values : nullptr;
        m->texture_filter_count = n.list ? 3 : 0;
        EXPECT_EQ(launcher_model_normalize_texture_filter(m.get(), n.in), n.out) << n.list << " " << n.in;
    }
    // A null model is treated like one without a list, so -2 becomes 1.
    EXPECT_EQ(launcher_model_normalize_texture_filter(nullptr, -2), 1);
    // Listed: the next value wrapping; unlisted: the first.
    m->texture_filter_labels = labels;
    const int toggles[][2] = {{0, 3}, {3, 7}, {7, 0}, {5, 0}};
    for (auto &c : toggles) {
        m->settings.texture_filter = c[0];
        EXPECT_EQ(launcher_model_toggle_texture_filter(m.get()), c[1]) << c[0];
    }
    m->settings.texture_filter = 7;
    EXPECT_STREQ(launcher_model_texture_filter_label(m.get()), "xBR");
    m->settings.texture_filter = 9;
    EXPECT_STREQ(launcher_model_texture_filter_label(m.get()), "Point");
    // No list: 0/1 swap and the two built-in names.
    m->texture_filter_labels = nullptr;
    m->texture_filter_values = nullptr;
    m->texture_filter_count = 0;
    m->settings.texture_filter = 0;
    EXPECT_EQ(launcher_model_toggle_texture_filter(m.get()), 1);
    EXPECT_STREQ(launcher_model_texture_filter_label(m.get()), "Bilinear");
    EXPECT_EQ(launcher_model_toggle_texture_filter(m.get()), 0);
    EXPECT_STREQ(launcher_model_texture_filter_label(m.get()), "Nearest");
}

TEST(LauncherPicture, FmvFilter) {
    auto m = blank_model();
    m->settings.fmv_filter = 2;
    launcher_model_cycle_fmv_filter(m.get());
    EXPECT_EQ(m->settings.fmv_filter, 2);
    m->fmv_filter_offered = 1;
    // Values outside 1..4 go to 1, not to 2 as with VSync. 0 behaves like 4 throughout: it cycles
    // to 1 and carries the label "Bicubic".
    const int cycle[][2] = {{1, 2}, {3, 4}, {4, 1}, {0, 1}, {5, 1}};
    for (auto &c : cycle) {
        m->settings.fmv_filter = c[0];
        launcher_model_cycle_fmv_filter(m.get());
        EXPECT_EQ(m->settings.fmv_filter, c[1]) << c[0];
    }
    const std::pair<int32_t, const char *> labels[] = {
        {1, "Nearest"}, {2, "Bilinear"}, {3, "Sharp"}, {4, "Bicubic"}, {0, "Bicubic"}};
    for (auto &[v, text] : labels) {
        m->settings.fmv_filter = v;
        EXPECT_STREQ(launcher_model_fmv_filter_label(m.get()), text);
    }
    EXPECT_STREQ(launcher_model_fmv_filter_label(nullptr), "Bicubic");
}

TEST(LauncherPicture, ShaderPathByIdListLength) {
    const char *const ids[] = {"gl", "vk"};
    // Each list length gets a new model. Setting a shader path selects renderer index 1 in all
    // three cases, but only the list of two has an id there, "vk". With none or one, the planted
    // "old" must be cleared instead of kept.
    for (int count : {0, 1, 2}) {
        auto m = blank_model();
        launcher_model_set_shader_path(m.get(), "/shaders/crt.glslp");
        EXPECT_STREQ(m->settings.Shader, "");  // not offered
        m->shader_offered = 1;
        m->renderer_ids = count ? ids : nullptr;
        m->renderer_count = count;
        std::strcpy(m->settings.renderer_id, "old");
        launcher_model_set_shader_path(m.get(), "/shaders/crt.glslp");
        EXPECT_STREQ(m->settings.Shader, "/shaders/crt.glslp");
        EXPECT_EQ(m->settings.OutputMethod, 2);
        EXPECT_EQ(m->settings.renderer_index, 1);
        EXPECT_STREQ(m->settings.renderer_id, count == 2 ? "vk" : "") << count;
        launcher_model_clear_shader_path(m.get());
        EXPECT_STREQ(m->settings.Shader, "");
        // An empty path stores nothing else.
        m->settings.OutputMethod = 0;
        // A null path counts as empty. OutputMethod stays at 0, where a real path would have made
        // it 2.
        launcher_model_set_shader_path(m.get(), nullptr);
        EXPECT_EQ(m->settings.OutputMethod, 0);
    }
    auto m = blank_model();
    m->shader_offered = 1;
    // 600 characters are more than the field holds. The path is cut to 511, which leaves room for
    // the terminator in 512 bytes.
    const std::string longer(600, 'p');
    launcher_model_set_shader_path(m.get(), longer.c_str());
    EXPECT_EQ(std::strlen(m->settings.Shader), 511u);
}

TEST(LauncherPicture, ScreenKinds) {
    auto m = blank_model();  // the NES profile has no list: the four defaults
    EXPECT_EQ(launcher_model_screen_kind_count(m.get()), 4);
    // Each row is the start value, the value stored afterwards and the return value, which is 1
    // when the cycle wraps to the first kind. The start is clamped before the step: -2 acts as 0
    // and goes to 1, while 9 acts as 3 and wraps to 0. The cycle works even though the choice is
    // not offered yet.
    const int cycle[][3] = {{0, 1, 0}, {3, 0, 1}, {-2, 1, 0}, {9, 0, 1}};
    for (auto &c : cycle) {
        m->settings.screen_kind = c[0];
        EXPECT_EQ(launcher_model_cycle_screen_kind(m.get()), c[2]) << c[0];
        EXPECT_EQ(m->settings.screen_kind, c[1]);
    }
    EXPECT_STREQ(launcher_model_screen_kind_name(m.get(), 9), "Trinitron");
    EXPECT_STREQ(launcher_model_screen_kind_name(m.get(), -1), "Raw");
    // The last row above left 0 stored. Unlike the cycle, the setter does nothing until the choice
    // is offered.
    launcher_model_set_screen_kind(m.get(), 2);
    EXPECT_EQ(m->settings.screen_kind, 0);  // not offered
    m->screen_kind_offered = 1;
    launcher_model_set_screen_kind(m.get(), 7);
    EXPECT_EQ(m->settings.screen_kind, 3);
    EXPECT_STREQ(launcher_model_screen_kind_label(m.get()), "Trinitron");
    const char *const kinds[] = {"Flat", "Curved"};
    LauncherSystemProfile profile = kSystemProfileNes;
    profile.screen_kinds = kinds;
    profile.screen_kind_count = 2;
    m->system_profile = &profile;
    EXPECT_EQ(launcher_model_screen_kind_count(m.get()), 2);
    // The clamp follows the profile's own count, so with two kinds 5 becomes 1. The cycle from
    // there wraps to "Flat" and returns 1.
    launcher_model_set_screen_kind(m.get(), 5);
    EXPECT_EQ(m->settings.screen_kind, 1);
    EXPECT_STREQ(launcher_model_screen_kind_label(m.get()), "Curved");
    EXPECT_EQ(launcher_model_cycle_screen_kind(m.get()), 1);
    EXPECT_STREQ(launcher_model_screen_kind_label(m.get()), "Flat");
}

TEST(LauncherPicture, Scanlines) {
    auto m = blank_model();
    launcher_model_toggle_scanlines(m.get());
    launcher_model_set_scanline_strength_pct(m.get(), 30);
    EXPECT_EQ(m->settings.scanlines, 0);
    EXPECT_EQ(m->settings.scanline_strength, 0);
    m->scanlines_offered = 1;
    // The stored strength of 0 is outside 1..100, so switching scanlines on also fills in 50.
    launcher_model_toggle_scanlines(m.get());
    EXPECT_EQ(m->settings.scanlines, 1);
    EXPECT_EQ(m->settings.scanline_strength, 50);
    launcher_model_toggle_scanlines(m.get());
    // Set while scanlines are off. Switching them on again must keep a valid strength and not
    // restore 50.
    m->settings.scanline_strength = 20;
    launcher_model_toggle_scanlines(m.get());
    EXPECT_EQ(m->settings.scanline_strength, 20);
    const int sets[][2] = {{0, 1}, {-5, 1}, {150, 100}, {42, 42}};
    for (auto &c : sets) {
        launcher_model_set_scanline_strength_pct(m.get(), c[0]);
        EXPECT_EQ(m->settings.scanline_strength, c[1]) << c[0];
    }
    // The getter answers 50 for a value out of range, where the setter would have clamped 101 to
    // 100.
    m->settings.scanline_strength = 101;
    EXPECT_EQ(launcher_model_scanline_strength_pct(m.get()), 50);
    EXPECT_EQ(launcher_model_scanline_strength_pct(nullptr), 50);
}

TEST(LauncherPicture, FrameInterpolation) {
    auto m = blank_model();
    launcher_model_toggle_frame_interp(m.get());
    EXPECT_EQ(m->settings.frame_interp, 1);
    m->interp_target_count = 1;
    launcher_model_cycle_interp_fps(m.get());
    EXPECT_EQ(m->settings.interp_target, 0);  // one target: idle
    m->interp_target_count = 3;
    std::vector<int32_t> seen;
    for (int i = 0; i < 3; ++i) {
        launcher_model_cycle_interp_fps(m.get());
        seen.push_back(m->settings.interp_target);
    }
    // The cycle starts from 0, goes through the two other targets and then returns to 0.
    EXPECT_EQ(seen, (std::vector<int32_t>{90, 120, 0}));
    // 144 is not one of the targets, so the next step goes to 90, the same as from 0.
    m->settings.interp_target = 144;
    launcher_model_cycle_interp_fps(m.get());
    EXPECT_EQ(m->settings.interp_target, 90);
    EXPECT_STREQ(launcher_model_interp_fps_label(m.get()), "90 fps");
    m->settings.interp_target = 0;
    EXPECT_STREQ(launcher_model_interp_fps_label(m.get()), "Display refresh");
}

TEST(LauncherPicture, AutomaticQualityAndPipeline) {
    auto m = blank_model();
    launcher_model_toggle_automatic_quality(m.get());
    EXPECT_EQ(m->settings.automatic_quality, 0);
    m->automatic_quality_offered = 1;
    launcher_model_toggle_automatic_quality(m.get());
    EXPECT_EQ(m->settings.automatic_quality, 1);
    struct Row {
        uint8_t offered;
        int32_t index, children;
        bool pipeline, enabled;
    };
    // The pipeline needs both the offer flag and renderer index 1, and the first two rows each
    // lack one of these. The children also need their own setting, so the third row offers the
    // pipeline but leaves them disabled.
    const Row rows[] = {{0, 1, 1, false, false}, {1, 0, 1, false, false}, {1, 1, 0, true, false}, {1, 1, 1, true, true}};
    for (const Row &r : rows) {
        m->render_pipeline_offered = r.offered;
        m->settings.renderer_index = r.index;
        m->settings.render_pipeline_children = r.children;
        EXPECT_EQ(launcher_model_render_pipeline_offered(m.get()), r.pipeline);
        EXPECT_EQ(launcher_model_render_pipeline_children_enabled(m.get()), r.enabled);
    }
}

// Pushing the label makes a std::string copy. This matters below, where one static buffer is
// reused for each label.
void collect(const char *label, void *user) { static_cast<std::vector<std::string> *>(user)->push_back(label); }

TEST(LauncherPicture, EachCycleLabelLeavesTheModel) {
    auto m = blank_model();
    m->vsync_offered = 1;
    m->settings.VSync = 1;
    // A full snapshot, so that the byte comparison below notices a change to any field and not
    // just to VSync.
    auto before = std::make_unique<LauncherModel>(*m);
    std::vector<std::string> labels;
    // VRR is not offered, so the fourth label would be "On" again. The repeat ends the listing at
    // three.
    EXPECT_EQ(launcher_model_each_cycle_label(m.get(), launcher_model_cycle_vsync, launcher_model_vsync_label, collect,
                                              &labels),
              3);
    EXPECT_EQ(labels, (std::vector<std::string>{"On", "Off", "Adaptive"}));
    EXPECT_EQ(std::memcmp(before.get(), m.get(), sizeof *m), 0);
    // A counter whose labels never repeat stops at the 64-label cap.
    labels.clear();
    m->settings.scanline_strength = 1;
    auto count_up = [](LauncherModel *p) { ++p->settings.scanline_strength; };
    // The buffer is static because its pointer is used after the lambda returns. Each call
    // overwrites the previous text.
    auto show = [](const LauncherModel *p) -> const char * {
        static char text[80];
        // The number comes first, so labels still differ once they are cut. For 64 the text is 2 +
        // 1 + 70 = 73 characters, which fits the buffer but exceeds the 63 that are kept.
        std::snprintf(text, sizeof text, "%d %070d", p->settings.scanline_strength, 0);
        return text;
    };
    EXPECT_EQ(launcher_model_each_cycle_label(m.get(), count_up, show, collect, &labels), 64);
    ASSERT_EQ(labels.size(), 64u);
    EXPECT_EQ(labels[63].size(), 63u);  // cut to 63 characters
    // The first label shows the starting value 1, so the 64th shows 64. The model itself still
    // holds 1, as the counting ran on the copy.
    EXPECT_EQ(labels[63].substr(0, 3), "64 ");
    EXPECT_EQ(m->settings.scanline_strength, 1);
    // A null model or a null step function lists nothing and returns 0.
    EXPECT_EQ(launcher_model_each_cycle_label(nullptr, count_up, show, collect, &labels), 0);
    EXPECT_EQ(launcher_model_each_cycle_label(m.get(), nullptr, show, collect, &labels), 0);
}

}  // namespace
