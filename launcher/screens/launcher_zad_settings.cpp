// The ZAD profile's settings pages (General, Display, PGXP): tables of
// cards that mix the launcher's own rows with the option rows of the mod
// runtime's settings package "zad.runtime.settings", one card per extra
// option group, and on the Display page the picture presets "Faithful" and
// "Best". Everything comes from the game's mod provider; a provider without
// the needed slots gives no rows, no headings and no presets. A refused
// write while applying a preset stops there and leaves earlier writes.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_picture.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/screens/launcher_shell_dialogs.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

namespace {

// A page is drawn as a table of named cards, and each card pulls in the package options whose
// heading or group matches it. Options are read afresh from the model's mod provider on every
// call, so nothing is cached between frames and a write shows up at the next read. The presets
// work from fixed tables: one pass finds the rows this provider really offers, and applying,
// naming and offering a preset all go through that same pass. Applying writes to the provider
// first and touches the launcher's own renderer and picture settings only when no write was
// refused.
constexpr const char *kZadSettingsPackage = "zad.runtime.settings";

const char *tr(const char *text) { return launcher_i18n_text(text); }
// A null on either side compares as unequal, even when both are null.
bool eq(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }
// Unlike eq, both arguments must be non-null.
bool starts(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The feature is an id inside the settings package. Card names are matched by text in
// zad_settings_card, so renaming one here means renaming it there; a null third card is left out.
struct Page {
    const char *feature;
    const char *cards[3];
};
// The index is the page number given to draw_zad_settings_page, where page 1 is also the one that
// gets the preset row, so the order matters.
const Page kPages[3] = {
    {"general", {"System", "Audio", "Input"}},
    {"display", {"Display", "Image", "Effects"}},
    {"pgxp", {"PGXP", "PGXP CPU", nullptr}},
};

// A null feature means that the option may sit in whichever feature of the package holds it. Both
// values are handed to the provider as text, exactly as written.
struct ZadPresetValue {
    const char *package, *feature, *option, *faithful, *best;
};
// Rows are written in this order. A row with the same value in both columns is still written, so
// either preset undoes a user's change there, but it cannot tell one preset from the other.
const ZadPresetValue kZadPreset[14] = {
    {"zad.enhancement.image-filtering", "image-filtering", "smoothing", "sharp", "smooth"},
    {"zad.enhancement.image-filtering", "image-filtering", "texture_filtering", "nearest", "bilinear"},
    {"zad.enhancement.image-filtering", "image-filtering", "fmv_filtering", "nearest", "bicubic"},
    {kZadSettingsPackage, nullptr, "video.geometry_correction", "false", "true"},
    {kZadSettingsPackage, nullptr, "video.perspective_texturing", "false", "true"},
    {kZadSettingsPackage, nullptr, "video.antialiasing_mode", "off", "fxaa_hq"},
    {kZadSettingsPackage, nullptr, "video.dithering", "on", "fine"},
    {kZadSettingsPackage, nullptr, "video.texture_lod", "off", "mipmap"},
    {kZadSettingsPackage, nullptr, "video.anisotropic_filtering", "1", "16"},
    {kZadSettingsPackage, nullptr, "video.fmv_chroma_smoothing", "false", "true"},
    {kZadSettingsPackage, nullptr, "video.accurate_blending", "true", "true"},
    {kZadSettingsPackage, nullptr, "video.bloom", "0", "0"},
    {kZadSettingsPackage, nullptr, "video.post_shader", "", ""},
    {kZadSettingsPackage, nullptr, "video.supersample", "1", "1"},
};
// Used only when the model has no internal-resolution list of its own; otherwise the resolution is
// set through the model.
const ZadPresetValue kZadPresetModResolution = {"zad.enhancement.internal-resolution", "internal-resolution",
                                                "resolution", "1x", "4x"};

// Both presets want the same state, so a switch in the wrong position rules out both names at
// once.
struct ZadPresetSwitch {
    const char *package, *feature;
    bool enabled;
};
const ZadPresetSwitch kZadPresetSwitches[3] = {
    {"zad.enhancement.image-filtering", "image-filtering", true},
    {"zad.enhancement.pgxp", "pgxp", false},
    {"zad.enhancement.crt-filter", "crt-filter", false},
};
const ZadPresetSwitch kZadPresetModResolutionSwitch = {"zad.enhancement.internal-resolution",
                                                       "internal-resolution", true};

const QarnLauncherCModProvider *provider(const LauncherModel *m) { return m ? m->mod_provider : nullptr; }

// Indices of 1 (native) and 1080 in the model's internal-resolution list.
bool model_resolutions(const LauncherModel *m, int *native, int *hd) {
    *native = *hd = -1;
    for (int i = 0; i < launcher_model_internal_resolution_count(m); ++i) {
        // The first match wins. The list 1, 720, 1080 gives native 0 and hd 2.
        if (m->internal_resolutions[i] == 1 && *native < 0) *native = i;
        if (m->internal_resolutions[i] == 1080 && *hd < 0) *hd = i;
    }
    // Both entries must exist. A list with 1 but no 1080 counts as having no preset resolutions,
    // and a preset then leaves the resolution as it is.
    return *native >= 0 && *hd >= 0;
}
// Tests for any list at all, a weaker test than model_resolutions: a list lacking 1 or 1080 still
// turns the mod's resolution row off.
bool has_model_list(const LauncherModel *m) { return launcher_model_internal_resolution_count(m) > 0; }

// The option of the row when the row applies (see zad_preset_entry).
bool preset_entry(const LauncherModel *m, const ZadPresetValue &row, QarnLauncherCModFeature *feature,
                  QarnLauncherCModOption *option) {
    const QarnLauncherCModProvider *p = provider(m);
    if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get) return false;
    const int count = p->feature_count(p->user);
    for (int i = 0; i < count; ++i) {
        // Cleared before each read so that fields the provider leaves unset do not keep values
        // from the previous entry. After a false result both outputs may hold leftovers and must
        // not be used.
        std::memset(feature, 0, sizeof *feature);
        if (!p->feature_get(p->user, i, feature) || !eq(feature->package_id, row.package)) continue;
        if (row.feature && !eq(feature->id, row.feature)) continue;
        if (feature->option_count <= 0) continue;
        for (int o = 0; o < feature->option_count; ++o) {
            std::memset(option, 0, sizeof *option);
            if (!p->feature_option_get(p->user, feature->package_id, feature->id, o, option)) continue;
            if (!eq(option->id, row.option)) continue;
            // Options of this provider carry no lock; every found option may be written.
            if (option->kind != QARN_MOD_OPTION_CHOICE) return true;
            // A choice option applies only if it offers the values of both presets. If it lists
            // "nearest" but not "bilinear", the row is skipped for Faithful too, so switching
            // between the presets can always change it back.
            if (!p->feature_choice_get || option->choice_count == 0) return false;
            bool faithful = false, best = false;
            for (uint32_t c = 0; c < option->choice_count; ++c) {
                QarnLauncherCModChoice choice;
                std::memset(&choice, 0, sizeof choice);
                if (!p->feature_choice_get(p->user, feature->package_id, feature->id, option->id,
                                           static_cast<int>(c), &choice))
                    continue;
                faithful = faithful || eq(choice.value, row.faithful);
                best = best || eq(choice.value, row.best);
            }
            // The search ends at the first option with the right id, whether or not its choices
            // suffice; later features are not tried.
            return faithful && best;
        }
    }
    return false;
}

template <typename Visit>
void preset_each(const LauncherModel *m, Visit visit) {
    // The same two records are refilled for every row, so a visitor must copy what it wants to
    // keep. There is no way to stop the walk early, which is why zad_apply_preset carries a flag
    // of its own.
    QarnLauncherCModFeature f;
    QarnLauncherCModOption o;
    for (const ZadPresetValue &row : kZadPreset)
        if (preset_entry(m, row, &f, &o)) visit(row, f, o);
}

bool set_option(LauncherModel *m, const QarnLauncherCModFeature &f, const ZadPresetValue &row, bool best) {
    // Neither the provider nor its slot is checked here; zad_preset_available has to have returned
    // true first. A zero from the provider means that the write was refused.
    const QarnLauncherCModProvider *p = provider(m);
    return p->feature_set_option(p->user, f.package_id, f.id, row.option, best ? row.best : row.faithful) != 0;
}

void text_upper(const char *text, char *out, size_t size) {
    size_t i = 0;
    // Works byte by byte and cuts the text at size - 1. The cast is needed because toupper is
    // undefined for negative char values. The size must be at least 1, as the terminator is
    // written in any case.
    for (; text[i] && i + 1 < size; ++i) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    out[i] = '\0';
}

// A bordered card of full width whose height follows its content.
void card_begin(const char *name) { qarn_imgui_begin_child_auto_y(name, 0, true); }
void card_end() { qarn_imgui_end_child_auto_y(); }
// Translates the text itself, so callers pass the source string; text that is already translated
// goes to eyebrow_tracked directly.
void eyebrow(const char *text) { eyebrow_tracked(tr(text)); }

}  // namespace

// Only the presence of the feature is tested, not whether it is enabled. The out record is
// overwritten on every step and holds the last entry tried when the result is false.
bool zad_feature(const LauncherModel *m, const char *package_id, const char *feature_id, QarnLauncherCModFeature *out) {
    const QarnLauncherCModProvider *p = provider(m);
    if (!p || !p->feature_count || !p->feature_get || !out) return false;
    const int count = p->feature_count(p->user);
    for (int i = 0; i < count; ++i) {
        std::memset(out, 0, sizeof *out);
        if (p->feature_get(p->user, i, out) && eq(out->package_id, package_id) && eq(out->id, feature_id)) return true;
    }
    return false;
}

bool zad_has_pgxp_page(const LauncherModel *m) {
    QarnLauncherCModFeature f;
    return zad_feature(m, kZadSettingsPackage, "pgxp", &f);
}

// The first matching rule wins, so the order is part of the result. An option "video.pgxp_x" of
// the display feature becomes "PGXP tuning" when the PGXP page exists and otherwise falls through
// to "Display"; the same id inside the pgxp feature is plain "PGXP".
const char *zad_option_heading(const LauncherModel *m, const char *feature_id, const char *id) {
    if (eq(feature_id, "pgxp")) return "PGXP";
    if (starts(id, "video.pgxp_") && zad_has_pgxp_page(m)) return "PGXP tuning";
    if (starts(id, "audio.")) return "Audio";
    if (starts(id, "controller.")) return "Input";
    if (eq(id, "video.geometry_correction") || eq(id, "video.perspective_texturing")) return "Picture";
    if (starts(id, "video.pgxp_")) return "Display";
    if (eq(id, "video.fast_boot") || eq(id, "video.bios_hle") || eq(id, "video.low_latency_input") ||
        starts(id, "runtime.") || starts(id, "memcard."))
        return "System";
    for (const char *image : {"video.fov_scale", "video.texture_lod", "video.anisotropic_filtering",
                              "video.fmv_chroma_smoothing", "video.accurate_blending", "video.dithering"})
        if (eq(id, image)) return "Image";
    // Every id not named above ends here, and only the display page's Effects card asks for this
    // heading. A new option of the general feature therefore needs one of the System, Audio or
    // Input rules to be shown there.
    return "Effects";
}

// An option belongs to the feature's own rows when its group is empty or the
// feature's group or name; otherwise to the card of its group.
static bool own_group(const QarnLauncherCModFeature &f, const QarnLauncherCModOption &o) {
    return !o.group[0] || eq(o.group, f.group) || eq(o.group, f.name);
}

// Gives the groups that need a card of their own, in the order in which they first appear. Options
// grouped "A", "B", "A" yield A and B, and options of the feature's own group yield nothing.
std::vector<std::string> zad_page_headings(const LauncherModel *m, const char *feature_id) {
    std::vector<std::string> out;
    QarnLauncherCModFeature f;
    const QarnLauncherCModProvider *p = provider(m);
    if (!p || !p->feature_option_get || !zad_feature(m, kZadSettingsPackage, feature_id, &f)) return out;
    for (int i = 0; i < f.option_count; ++i) {
        QarnLauncherCModOption o;
        std::memset(&o, 0, sizeof o);
        if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o) || own_group(f, o)) continue;
        bool seen = false;
        for (const std::string &h : out) seen = seen || h == o.group;
        // The text is copied into the vector, because o lives only for this pass of the loop.
        if (!seen) out.emplace_back(o.group);
    }
    return out;
}

// A non-null group selects the options of that extra card and ignores heading; a null group
// selects the feature's own options under heading. The result is the number of matches, and with
// draw false nothing is sent to ImGui, so it can serve as a plain count.
int zad_runtime_rows(LauncherModel *m, const char *feature_id, const char *heading, const char *group, bool draw) {
    QarnLauncherCModFeature f;
    const QarnLauncherCModProvider *p = provider(m);
    if (!p || !p->feature_option_get || !zad_feature(m, kZadSettingsPackage, feature_id, &f)) return 0;
    if (draw) {
        // Package and feature ids go on the ID stack so that equal option ids in different
        // features stay separate widgets. Both are popped after the loop, together with the
        // disabled scope.
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        // When the mods cannot be opened the rows stay visible but cannot be edited.
        ImGui::BeginDisabled(!launcher_model_can_open_mods(m));
    }
    int count = 0;
    for (int i = 0; i < f.option_count; ++i) {
        QarnLauncherCModOption o;
        std::memset(&o, 0, sizeof o);
        if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o)) continue;
        // The two branches exclude each other through own_group, so an option shown in a group
        // card is not repeated under a heading.
        const bool match = group ? (!own_group(f, o) && eq(o.group, group))
                                 : (own_group(f, o) && eq(zad_option_heading(m, f.id, o.id), heading));
        if (!match) continue;
        ++count;
        if (draw) draw_mod_feature_option(m, f, o);
    }
    if (draw) {
        ImGui::EndDisabled();
        ImGui::PopID();
        ImGui::PopID();
    }
    return count;
}

bool zad_preset_available(const LauncherModel *m) {
    const QarnLauncherCModProvider *p = provider(m);
    // The set and enable slots are tested here because applying a preset calls them without
    // checking again.
    if (!p || !p->feature_option_get || !p->feature_set_option || !p->feature_enable) return false;
    // A provider was found above, so m is not null from here on.
    if (!launcher_model_can_open_mods(m) || !m->renderer_offered || !m->frame_interp_offered) return false;
    int native, hd;
    // A model list with both resolutions is enough by itself, even if the provider offers none of
    // the preset's options.
    if (model_resolutions(m, &native, &hd)) return true;
    bool any = false;
    preset_each(m, [&](const ZadPresetValue &, const QarnLauncherCModFeature &, const QarnLauncherCModOption &) {
        any = true;
    });
    QarnLauncherCModFeature f;
    QarnLauncherCModOption o;
    // Without a model list, the mod's resolution option alone also makes the presets worth
    // offering.
    return any || (!has_model_list(m) && preset_entry(m, kZadPresetModResolution, &f, &o));
}

void zad_apply_preset(LauncherModel *m, bool best) {
    if (!zad_preset_available(m)) return;
    const QarnLauncherCModProvider *p = provider(m);
    bool refused = false;
    // The walk goes on to the end after a refusal, but the flag keeps any further row from being
    // written.
    preset_each(m, [&](const ZadPresetValue &row, const QarnLauncherCModFeature &f, const QarnLauncherCModOption &) {
        if (!refused && !set_option(m, f, row, best)) refused = true;
    });
    QarnLauncherCModFeature f;
    QarnLauncherCModOption o;
    if (!refused && !has_model_list(m) && preset_entry(m, kZadPresetModResolution, &f, &o))
        refused = !set_option(m, f, kZadPresetModResolution, best);
    for (const ZadPresetSwitch &s : kZadPresetSwitches) {
        if (refused) break;
        // A feature the provider does not have is passed over and does not count as a refusal.
        if (zad_feature(m, s.package, s.feature, &f))
            refused = p->feature_enable(p->user, s.package, s.feature, s.enabled ? 1 : 0) == 0;
    }
    int native, hd;
    // Resolution has two routes that exclude each other: without a model list the mod's resolution
    // feature is switched on, its value having been written above; with a list the model's own
    // entry is chosen instead.
    if (!refused && !has_model_list(m)) {
        const ZadPresetSwitch &s = kZadPresetModResolutionSwitch;
        if (zad_feature(m, s.package, s.feature, &f))
            refused = p->feature_enable(p->user, s.package, s.feature, s.enabled ? 1 : 0) == 0;
    } else if (!refused && model_resolutions(m, &native, &hd)) {
        launcher_model_set_internal_resolution(m, best ? hd : native);
    }
    // Leaving here keeps the renderer, aspect and frame settings untouched, so after a refusal
    // only provider writes may have been made.
    if (refused) {
        mod_note_error(m);
        return;
    }
    // The renderer index and the zeroed settings below are what zad_current_preset tests for; a
    // change here must be made there too, or a freshly applied preset would read as "Custom".
    launcher_model_set_renderer(m, 1);
    // The settings record has no frame-generation field; the other four are reset.
    m->settings.DisplayAspect = m->settings.widescreen = m->settings.frame_interp = m->settings.frame_generation = 0;
    if (m->bios_required && m->game && m->game->bios_verify) launcher_model_refresh_bios_status(m);
}

const char *zad_current_preset(const LauncherModel *m) {
    // Both names start out as possible and each mismatch strikes one off. With every option at its
    // Best value but dithering still "on", smoothing rules out Faithful and dithering rules out
    // Best, so the answer is "Custom". Options the provider does not offer have no say.
    bool faithful = true, best = true;
    preset_each(m, [&](const ZadPresetValue &row, const QarnLauncherCModFeature &, const QarnLauncherCModOption &o) {
        faithful = faithful && eq(o.value, row.faithful);
        best = best && eq(o.value, row.best);
    });
    QarnLauncherCModFeature f;
    QarnLauncherCModOption o;
    if (!has_model_list(m) && preset_entry(m, kZadPresetModResolution, &f, &o)) {
        // These two texts repeat the values in kZadPresetModResolution and must change with them.
        faithful = faithful && eq(o.value, "1x");
        best = best && eq(o.value, "4x");
    }
    int native, hd;
    if (model_resolutions(m, &native, &hd)) {
        // Compares positions in the list, not the resolutions themselves.
        const int at = launcher_model_internal_resolution_index(m);
        faithful = faithful && at == native;
        best = best && at == hd;
    }
    auto check = [&](const ZadPresetSwitch &s) {
        // An absent feature is ignored, in line with zad_apply_preset, which passes over it as
        // well.
        if (!zad_feature(m, s.package, s.feature, &f)) return;
        const bool on = f.enabled != 0;
        faithful = faithful && on == s.enabled;
        best = best && on == s.enabled;
    };
    for (const ZadPresetSwitch &s : kZadPresetSwitches) check(s);
    if (!has_model_list(m)) check(kZadPresetModResolutionSwitch);
    const QarnLauncherCSettings &st = m->settings;
    if (st.renderer_index != 1 || st.DisplayAspect || st.widescreen || st.frame_interp || st.frame_generation)
        return "Custom";
    // Faithful is tested first, so it wins when nothing offered tells the two presets apart.
    return faithful ? "Faithful" : best ? "Best" : "Custom";
}

// The limits belong to the wider layout: 840 gives two columns and 1500 gives three, while 839
// gives one.
int zad_column_count(float width) { return width >= 1500 ? 3 : width >= 840 ? 2 : 1; }

namespace {

void collapsing_rows(LauncherModel *m, const char *feature, const char *heading) {
    // Counts first without drawing, so that no header appears above an empty list. The rows are
    // then drawn only while the header is open.
    if (zad_runtime_rows(m, feature, heading, nullptr, false) <= 0) return;
    if (ImGui::CollapsingHeader(tr("PGXP tuning"), ImGuiTreeNodeFlags_DefaultOpen))
        zad_runtime_rows(m, feature, heading, nullptr, true);
}

// The name serves as the child's id as well as the selector. All branches run between card_begin
// and card_end, so a branch must not return early; a name that no branch knows gives an empty
// card.
void zad_settings_card(LauncherModel *m, const LauncherTheme &th, const char *card) {
    card_begin(card);
    if (eq(card, "Display")) {
        draw_display_controls(m, th);
        // The "Display" heading is given only to "video.pgxp_" options when there is no PGXP page,
        // which is why they appear here under the PGXP tuning header.
        collapsing_rows(m, "display", "Display");
    } else if (eq(card, "Image")) {
        eyebrow("IMAGE QUALITY");
        zad_package_group(m, "zad.enhancement.image-filtering");
        zad_runtime_rows(m, "display", "Image", nullptr, true);
    } else if (eq(card, "Effects")) {
        eyebrow("EFFECTS AND PRESENTATION");
        zad_runtime_rows(m, "display", "Effects", nullptr, true);
        zad_package_group(m, "zad.enhancement.crt-filter");
    } else if (eq(card, "PGXP")) {
        eyebrow("PGXP");
        zad_runtime_rows(m, "pgxp", "PGXP", nullptr, true);
        // These options belong to the display feature, although they are shown on the PGXP page.
        // They take this heading only while that page exists, so they do not turn up in both
        // places.
        collapsing_rows(m, "display", "PGXP tuning");
    } else if (eq(card, "PGXP CPU")) {
        eyebrow("PGXP CPU AND CULLING");
        zad_package_group(m, "zad.enhancement.pgxp");
    } else if (eq(card, "System")) {
        // The system panel draws the host's entries or the BIOS rows itself.
        panel_system_draw(m, th);
        zad_runtime_rows(m, "general", "System", nullptr, true);
        zad_package_group(m, "zad.feature.rewind");
    } else if (eq(card, "Audio")) {
        draw_audio_controls(m, th);
        zad_runtime_rows(m, "general", "Audio", nullptr, true);
        zad_package_group(m, "zad.enhancement.enhanced-audio");
    } else if (eq(card, "Input")) {
        draw_input_controls(m, th);
        zad_runtime_rows(m, "general", "Input", nullptr, true);
    }
    card_end();
}

constexpr const char *kPresetTip =
    "Faithful: native resolution, 4:3, original geometry, nearest filtering and PS1 dithering.\nBest: high "
    "resolution, corrected geometry/textures and higher-quality filtering. More GPU work; hardware may limit "
    "resolution.\nBoth use 4:3 and keep original game timing and motion. A preset sets only the settings this game "
    "offers. Audio, bindings, cards and game-specific tuning are retained. Applies next launch; explicit "
    "command-line and environment overrides still win.";

void preset_row(LauncherModel *m) {
    const bool available = zad_preset_available(m);
    ImGui::TextUnformatted(tr("Picture preset"));
    ImGui::SameLine();
    // The preset's name is worked out only when presets are available, since zad_current_preset
    // reads the model without checking it for null.
    ImGui::TextDisabled("%s", tr(available ? zad_current_preset(m) : "Custom"));
    ImGui::BeginDisabled(!available);
    if (ImGui::Button(tr("Faithful"))) zad_apply_preset(m, false);
    ImGui::SameLine();
    if (ImGui::Button(tr("Best"))) zad_apply_preset(m, true);
    // Refers to the last item, so only the Best button brings up the tip, and it does so even
    // while disabled. It must stay directly after that button.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::EndDisabled();
    // The tip is drawn after the disabled scope has ended, so it is not dimmed along with the
    // buttons.
    if (hovered) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
        ImGui::TextUnformatted(kPresetTip);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::Spacing();
}

}  // namespace

void draw_zad_settings_page(LauncherModel *m, const LauncherTheme &th, int page) {
    // The range check guards the index into kPages; an unknown page draws nothing.
    if (!m || page < 0 || page > 2) return;
    const Page &pg = kPages[page];
    if (page == 1) preset_row(m);
    // Measured before the table opens, because inside it the available width would be that of a
    // single cell.
    const int columns = zad_column_count(ImGui::GetContentRegionAvail().x);
    const std::vector<std::string> headings = zad_page_headings(m, pg.feature);
    // Shared flag that holds only while the cards are drawn. Nothing may return between here and
    // the reset at the end, or the flag would stay set for whatever is drawn next.
    g_zad_compact_settings = true;
    if (ImGui::BeginTable("zad_settings_groups", columns, ImGuiTableFlags_SizingStretchSame)) {
        ImGui::TableNextColumn();
        zad_settings_card(m, th, pg.cards[0]);
        // With one column the second card goes into the same cell, below the first.
        if (columns > 1) ImGui::TableNextColumn();
        zad_settings_card(m, th, pg.cards[1]);
        if (pg.cards[2]) {
            // With two columns the third card stacks under the second one; with three it gets a
            // column of its own, and with one it starts a new row.
            if (columns % 2 == 1) ImGui::TableNextColumn();
            zad_settings_card(m, th, pg.cards[2]);
        }
        for (const std::string &h : headings) {
            // Extra cards go on from the last cell used, wrapping to a new row when the columns
            // are full. On a three-column PGXP page the first of them lands beside the two fixed
            // cards.
            ImGui::TableNextColumn();
            ImGui::PushID(pg.feature);
            card_begin(h.c_str());
            char upper[128];
            // The title is translated before it is put in capitals and is cut at 127 bytes. The
            // row lookup below uses the untranslated group name, since that is what the options
            // carry.
            text_upper(tr(h.c_str()), upper, sizeof upper);
            eyebrow_tracked(upper);
            zad_runtime_rows(m, pg.feature, nullptr, h.c_str(), true);
            card_end();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    g_zad_compact_settings = false;
}

}  // namespace qui
