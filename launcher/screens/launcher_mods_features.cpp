// The features page of the mods view: a tool row (install, Disable all,
// search), the grouped and sorted list of mod features on the left and the
// selected feature's details on the right, with the list order, the sibling
// lookup and the enable step. Nothing is kept between frames but the
// model's mods fields: the list is rebuilt from the provider every frame.
// Every action goes through the provider table; a missing slot hides its
// control. Main thread only.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_widgets.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }
ImVec4 col(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

constexpr const char *kAllDisabled = "All mod features disabled. Changes apply on PLAY.";
constexpr const char *kExpExplained =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
constexpr const char *kDevExplained =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

// The provider structs hold fixed-size char arrays, and a full one may carry no terminator.
// strnlen stops at N, so a 4-byte array filled with 4 characters gives a 4-character string
// instead of a read past its end.
template <size_t N>
std::string field(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

// The least the page needs: count, read and enable. Every other slot is optional and is tested
// where it is used, so a provider lacking install or feature_set_quick still gets a working page.
bool slots_ok(const QarnLauncherCModProvider *p) {
    return p && p->feature_count && p->feature_get && p->feature_enable;
}

bool has_sibling(const QarnLauncherCModProvider *p, const QarnLauncherCModFeature &f, const char *id,
                 QarnLauncherCModFeature *out) {
    return diagnostic_sibling(p, f, id, out);
}

// Success texts and failures share mods_error, so a new message replaces the one before it and the
// tool row shows whichever came last.
void note(LauncherModel *m, const char *text) { safe_copy(m->mods_error, text, 255); }

void draw_tool_row(LauncherModel *m, const LauncherTheme &th) {
    const QarnLauncherCModProvider *p = m->mod_provider;
    const bool ps2 = is_ps2_host(m);
    // A null and an empty string both count as not given, here and for the filter text below.
    const char *ext = p->package_extension && *p->package_extension ? p->package_extension : ".rorova";
    const char *filter = p->package_filter && *p->package_filter ? p->package_filter : "RODArir mod package (.rorova)";
    if (!ps2 && p->install) {
        char label[128];
        // The precision keeps a long extension inside the buffer: 8 characters of "Install ", at
        // most 96 of the extension and the terminator make 105 of 128 bytes.
        std::snprintf(label, sizeof label, "Install %.96s", ext);
        // The pattern is the extension behind a star, so ".rorova" becomes "*.rorova". The
        // callback captures the model pointer by value, so the model must still exist when the
        // picker answers.
        if (ImGui::Button(label))
            g_mod_pick_file(m, "Install Mod Package", {std::string("*") + ext}, filter,
                            [m](const char *path) { mod_install_picked(m, path); });
        ImGui::SameLine();
    }
    // The result can be ignored because disable_all_mod_features leaves its own message in
    // mods_error, which is drawn a few lines further down in the same frame.
    if (ImGui::Button(tr("Disable all"))) disable_all_mod_features(m);
    qarn_imgui_set_item_tooltip("%s",
                                ps2 ? tr("Disable every mod feature") : tr("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", ps2 ? tr("Search mods...") : tr("Search features, groups, packages..."),
                             m->mod_search, sizeof m->mod_search);
    if (m->mods_error[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(th.warn));
        ImGui::TextWrapped("%s", m->mods_error);
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();
}

// What the left pane shows. rows holds the features that pass the search, in display order; listed
// counts them before the search, which lets draw_list tell an empty installation from a search
// without matches.
struct FeatureList {
    std::vector<ModFeatureListItem> rows;
    int listed = 0;
};

// Walks the provider's features once, filters and sorts them, and repairs the model's selection on
// the way. The selection is a provider index, not a row position, so it must be settled here
// before the details pane reads it.
FeatureList build_list(LauncherModel *m, int count) {
    const QarnLauncherCModProvider *p = m->mod_provider;
    FeatureList out;
    if (count <= 0) {
        m->mod_feature_selected = 0;
        return out;
    }
    // Features may have gone since the last frame: with 3 left, a selection of 5 becomes 2. If
    // that one turns out not to be listed, the end of the function picks another.
    if (m->mod_feature_selected >= count) m->mod_feature_selected = count - 1;
    int first_listed = -1;
    bool selection_met = false;
    out.rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        ModFeatureListItem row;
        std::memset(&row, 0, sizeof row);
        // The provider index travels with the row, because sorting moves rows away from the order
        // in which they were read.
        row.index = i;
        if (!p->feature_get(p->user, i, &row.feature) || !launcher_mod_feature_listed(p, &row.feature)) continue;
        // When a package has both "osd" and "inputs", the first gets no row of its own;
        // draw_details offers it as the Input Display combo of the second. An "osd" without that
        // sibling stays in the list.
        if (std::strcmp(row.feature.id, "osd") == 0 && has_sibling(p, row.feature, "inputs", nullptr)) continue;
        if (launcher_settings_group(row.feature.package_id)) continue;
        // Counting and the selection check come before the search test, so typing a search that
        // hides the selected feature does not change the selection or the details shown.
        ++out.listed;
        if (first_listed < 0) first_listed = i;
        if (i == m->mod_feature_selected) selection_met = true;
        if (!mod_feature_matches(row.feature, m->mod_search)) continue;
        out.rows.push_back(row);
    }
    // A stable sort keeps features that compare equal in provider order, so rows do not swap
    // places from frame to frame.
    std::stable_sort(out.rows.begin(), out.rows.end(), mod_feature_less);
    // Only a selection that is no longer listed is replaced: by the top row as displayed, or, when
    // the search hides every row, by the first listed feature in provider order.
    if (!selection_met && out.listed > 0) m->mod_feature_selected = out.rows.empty() ? first_listed : out.rows[0].index;
    return out;
}

// Expects maturity 1 or 2, as draw_row checks before calling; any value other than 1 would be
// shown as DEV.
void maturity_badge(const QarnLauncherCModFeature &f, const LauncherTheme &th) {
    const bool exp = f.maturity == 1;
    ImGui::TextColored(col(exp ? th.warn : th.accent2), "%s", exp ? tr("EXP") : tr("DEV"));
    qarn_imgui_set_item_tooltip("%s\n%s", exp ? tr("EXPERIMENTAL") : tr("DEVELOPER"),
                                exp ? tr(kExpExplained) : tr(kDevExplained));
}

// Draws one row from this frame's copy of the feature. A change goes to the provider, not into the
// copy, so a refused switch shows its old state again once the list is rebuilt.
void draw_row(LauncherModel *m, const ModFeatureListItem &row, const LauncherTheme &th) {
    const QarnLauncherCModFeature &f = row.feature;
    // Every row uses the same widget names, "##enabled" and "###row", and two packages may use the
    // same feature id. Package and feature id together keep the ImGui IDs apart; both are popped
    // at the end.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, f, on);
    qarn_imgui_set_item_tooltip("%s %s\n%s%s%s", on ? tr("Disable") : tr("Enable"), f.name, f.description,
                                f.status[0] ? "\n" : "", f.status);
    ImGui::SameLine();
    if (f.needs_attention) {
        ImGui::TextColored(col(th.warn), "!");
        if (f.status[0]) qarn_imgui_set_item_tooltip("%s", f.status);
        ImGui::SameLine();
    }
    if (f.maturity == 1 || f.maturity == 2) {
        maturity_badge(f, th);
        ImGui::SameLine();
    }
    char label[340];
    // The package name gets a second line only when it adds something; a package named like its
    // feature shows one line.
    if (f.package_name[0] && std::strcmp(f.package_name, f.name) != 0)
        std::snprintf(label, 320, "%s\n%s", f.name, f.package_name);
    else
        std::snprintf(label, 320, "%s", f.name);
    // ImGui takes the ID from the part after "###" alone, so the row keeps its identity when the
    // name changes. The text above is cut to 319 characters, which leaves room in the 340 bytes
    // for this suffix.
    std::strcat(label, "###row");
    if (ImGui::Selectable(label, row.index == m->mod_feature_selected, 0, ImVec2(0, 44.0f)))
        m->mod_feature_selected = row.index;
    ImGui::PopID();
    ImGui::PopID();
}

// Draws one collapsible header per run of rows with the same group. This relies on the sort
// placing a group's rows next to each other; a split group would get two headers with the same ID.
void draw_list(LauncherModel *m, const FeatureList &list, const LauncherTheme &th) {
    const bool searching = m->mod_search[0] != '\0';
    size_t i = 0;
    while (i < list.rows.size()) {
        const char *group = list.rows[i].feature.group;
        size_t end = i;
        while (end < list.rows.size() && std::strcmp(list.rows[end].feature.group, group) == 0) ++end;
        ImGui::PushID(group[0] ? group : "##general");
        // While a search is active each header is forced open, so that no match stays hidden in a
        // collapsed group.
        if (searching) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
        const bool open = ImGui::CollapsingHeader(group[0] ? group : tr("General"), ImGuiTreeNodeFlags_DefaultOpen);
        if (open)
            for (size_t k = i; k < end; ++k) draw_row(m, list.rows[k], th);
        ImGui::PopID();
        i = end;
    }
    if (list.rows.empty())
        ImGui::TextColored(col(th.text_muted), "%s",
                           list.listed == 0 ? tr("No mod features installed.") : tr("No matching features."));
}

void draw_linkified_mod_author(const QarnLauncherCModFeature &f, const LauncherTheme &th) {
    // The qui:: is needed: inside this namespace the plain name finds the two-parameter overload
    // first and hides the public one. The temporary string lives until the call returns.
    qui::draw_linkified_mod_author(field(f.author).c_str(), f.author_links, f.author_link_count, th);
}

void draw_input_display(LauncherModel *m, const QarnLauncherCModFeature &osd) {
    ImGui::Spacing();
    ImGui::TextUnformatted(tr("Input Display"));
    ImGui::SetNextItemWidth(220.0f);
    if (ImGui::BeginCombo("##input_display", osd.enabled ? tr("On") : tr("Off"))) {
        if (ImGui::Selectable(tr("Off"), !osd.enabled)) change_mod_feature(m, osd, false);
        if (ImGui::Selectable(tr("On"), osd.enabled != 0)) change_mod_feature(m, osd, true);
        ImGui::EndCombo();
    }
    if (osd.description[0]) qarn_imgui_set_item_tooltip("%s", osd.description);
}

// Lists the provider's diagnostics for one feature. The heading is drawn only when the count is
// positive, and an entry that cannot be read is skipped without ending the list.
void draw_validation(const QarnLauncherCModProvider *p, const QarnLauncherCModFeature &f, const LauncherTheme &th) {
    if (!p->diagnostic_count || !p->diagnostic_get) return;
    const int n = p->diagnostic_count(p->user, f.package_id, f.id);
    if (n <= 0) return;
    ImGui::Spacing();
    ImGui::TextColored(col(th.accent), "%s", tr("Validation"));
    ImGui::Separator();
    for (int i = 0; i < n; ++i) {
        QarnLauncherCModDiagnostic d{};
        if (!p->diagnostic_get(p->user, f.package_id, f.id, i, &d)) continue;
        ImGui::PushID(i);
        ImGui::PushStyleColor(ImGuiCol_Text, col(d.severity == 2 ? th.warn : th.text_muted));
        ImGui::TextWrapped("%s", d.text);
        ImGui::PopStyleColor();
        if (d.scope[0]) ImGui::TextColored(col(th.text_muted), tr("Resource: %s"), d.scope);
        // The separator appears only with a package: "core" and "hud" give "core / hud", while an
        // empty package gives just "hud".
        if (d.related_feature[0])
            ImGui::TextColored(col(th.text_muted), tr("Also involved: %s%s%s"), d.related_package,
                               d.related_package[0] ? " / " : "", d.related_feature);
        ImGui::PopID();
    }
}

void draw_details(LauncherModel *m, const QarnLauncherCModFeature &f, const LauncherTheme &th) {
    const QarnLauncherCModProvider *p = m->mod_provider;
    ImGui::TextColored(col(th.accent2), "%s", f.name);
    if (m->quick_mods_offered && p->feature_set_quick) {
        bool quick = f.quick != 0;
        // The provider is called only in the frame the box is toggled, since && stops at an
        // untouched checkbox; a refusal goes to the message line.
        if (ImGui::Checkbox(tr("Show in Quick Mods"), &quick) &&
            !p->feature_set_quick(p->user, f.package_id, f.id, quick ? 1 : 0))
            mod_note_error(m);
    }
    const bool mature = f.maturity == 1 || f.maturity == 2;
    if (mature) {
        ImGui::SameLine();
        ImGui::TextColored(col(f.maturity == 1 ? th.warn : th.accent2), "%s",
                           f.maturity == 1 ? tr("EXPERIMENTAL") : tr("DEVELOPER"));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        ImGui::TextColored(col(th.text_muted), "%s", f.group);
    }
    ImGui::TextColored(col(th.text_muted), "%s %s%s%s", tr("From"), f.package_name[0] ? f.package_name : f.package_id,
                       f.package_version[0] ? " " : "", f.package_version);
    draw_linkified_mod_author(f, th);
    if (f.source_url[0]) {
        ImGui::TextColored(col(th.text_muted), "%s", tr("Source: "));
        ImGui::SameLine(0, 0);
        qarn_imgui_text_link_open_url(f.source_label[0] ? f.source_label : tr("Project page"), f.source_url);
    }
    if (mature) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(f.maturity == 1 ? th.warn : th.accent2));
        ImGui::TextWrapped("%s", f.maturity == 1 ? tr(kExpExplained) : tr(kDevExplained));
        ImGui::PopStyleColor();
        ImGui::Spacing();
    }
    if (f.description[0]) ImGui::TextWrapped("%s", f.description);
    ImGui::Spacing();
    if (f.camera_controls) {
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::TextColored(col(th.accent), "%s", tr("3D camera controls"));
        if (f.enabled) {
            ImGui::TextWrapped("%s", tr("This mod adds live camera input. Review the current right-stick and keyboard "
                                        "bindings before playing."));
            if (ImGui::Button(tr("Review Camera Bindings"))) launcher_model_open_config(m, 0);
        } else {
            ImGui::TextWrapped("%s", tr("Enable this feature to expose its camera bindings on the Controller page."));
        }
        ImGui::Spacing();
    }
    // Filled by the lookup on the next line with the sibling's current state, which the combo
    // needs to show On or Off.
    QarnLauncherCModFeature osd{};
    if (std::strcmp(f.id, "inputs") == 0 && has_sibling(p, f, "osd", &osd)) draw_input_display(m, osd);
    if (p->feature_option_get && p->feature_set_option && f.option_count > 0) draw_mod_feature_options(m, f);
    draw_mod_feature_resources(m, f);
    if (f.status[0]) {
        ImGui::Spacing();
        ImGui::TextColored(col(f.needs_attention ? th.warn : th.text_muted), "%s", f.status);
    }
    draw_validation(p, f, th);
}

}  // namespace

// The picker's answer. A null path is a cancel and leaves the current message alone; a missing
// provider or install slot is reported the same way as a failed install.
void mod_install_picked(LauncherModel *m, const char *path) {
    if (!m || !path) return;
    const QarnLauncherCModProvider *p = m->mod_provider;
    if (p && p->install && p->install(p->user, path))
        note(m, tr("Package installed. Changes apply when you press PLAY."));
    else
        mod_note_error(m);
}

void draw_linkified_mod_author(const char *author, const QarnLauncherCModAuthorLink *author_links,
                               uint32_t link_count, const LauncherTheme &th) {
    if (!author || !*author) return;
    ImGui::TextColored(col(th.text_muted), "%s", tr("by: "));
    // Caps the provider's count, so at most eight links are used however large the number it
    // reports.
    const int links = static_cast<int>(std::min<uint32_t>(link_count, 8));
    // The author text comes back in pieces drawn without spacing, so they read as one line. A
    // negative link marks plain text; otherwise it is the index of the entry whose URL the piece
    // opens.
    for (const ModAuthorPiece &piece : mod_author_pieces(author, author_links, links)) {
        ImGui::SameLine(0, 0);
        if (piece.link < 0)
            ImGui::TextColored(col(th.text_muted), "%s", piece.text.c_str());
        else
            qarn_imgui_text_link_open_url(piece.text.c_str(), field(author_links[piece.link].url).c_str());
    }
}

// Finds the feature with the given id in the same package as the given feature, by a linear pass
// over the provider. The first match wins and unreadable entries are skipped. out may be null when
// only existence matters, and is left untouched when nothing is found.
bool diagnostic_sibling(const QarnLauncherCModProvider *p, const QarnLauncherCModFeature &feature, const char *id,
                        QarnLauncherCModFeature *out) {
    if (!p || !p->feature_count || !p->feature_get || !id) return false;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; ++i) {
        QarnLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f)) continue;
        if (std::strcmp(f.package_id, feature.package_id) != 0 || std::strcmp(f.id, id) != 0) continue;
        if (out) *out = f;
        return true;
    }
    return false;
}

// The single enable step behind the row checkbox and the Input Display combo. The conditions run
// left to right, so the provider is asked to switch only once the model allows mods and the
// feature is listed; failing any of them is reported like a refusal.
bool change_mod_feature(LauncherModel *m, const QarnLauncherCModFeature &f, bool enable) {
    if (!m) return false;
    const QarnLauncherCModProvider *p = m->mod_provider;
    const bool ok = p && p->feature_enable && launcher_model_can_open_mods(m) && launcher_mod_feature_listed(p, &f) &&
                    p->feature_enable(p->user, f.package_id, f.id, enable ? 1 : 0);
    if (!ok)
        mod_note_error(m);
    else if (enable)
        prompt_missing_mod_resources(m, f.package_id, f.id, 0);
    mod_refresh_bios(m);
    return ok;
}

// Switches off every enabled feature that is neither concealed nor in a settings group, as one
// step: when one refuses, those already switched are turned on again. With nothing enabled it
// still succeeds and says so.
bool disable_all_mod_features(LauncherModel *m) {
    const QarnLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!slots_ok(p)) return false;
    const int count = p->feature_count(p->user);
    // Only features this call switched off are recorded, so undoing cannot enable one that was off
    // before.
    std::vector<QarnLauncherCModFeature> switched;
    for (int i = 0; i < count; ++i) {
        QarnLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f)) continue;
        if (launcher_settings_group(f.package_id) || launcher_mod_feature_concealed(p, &f) || !f.enabled) continue;
        if (p->feature_enable(p->user, f.package_id, f.id, 0)) {
            switched.push_back(f);
            continue;
        }
        const char *why = p->error ? p->error(p->user) : nullptr;
        // Copied before the undo, because the enable calls below may change the provider's error
        // text.
        const std::string kept = why ? why : "";
        // Undone in reverse: if a and b were switched off and c refuses, b comes back first, then
        // a.
        for (auto it = switched.rbegin(); it != switched.rend(); ++it)
            p->feature_enable(p->user, it->package_id, it->id, 1);
        if (!kept.empty())
            note(m, kept.c_str());
        else
            mod_note_error(m);
        return false;
    }
    mod_refresh_bios(m);
    note(m, kAllDisabled);
    return true;
}

// Draws the page for one frame. The order matters: the tool row comes first so that Disable all
// already shows in the list, build_list then settles the selection, and the list is drawn before
// the details so that a click on a row takes effect at once.
void draw_mod_features(LauncherModel *m, const LauncherTheme &th) {
    if (!m || m->setup_wizard_open || !slots_ok(m->mod_provider)) return;
    const QarnLauncherCModProvider *p = m->mod_provider;
    const int count = p->feature_count(p->user);
    draw_tool_row(m, th);
    const FeatureList list = build_list(m, count);
    qarn_imgui_begin_child("##mod_feature_list", ImVec2(330.0f, 0.0f), true);
    draw_list(m, list, th);
    ImGui::EndChild();
    ImGui::SameLine();
    qarn_imgui_begin_child("##mod_feature_detail", ImVec2(0.0f, 0.0f), true);
    QarnLauncherCModFeature f{};
    // The feature is read again instead of taken from the list, since a click in the list may have
    // changed the selection or the enabled state, and the selected one may have no row under the
    // current search.
    if (list.listed > 0 && p->feature_get(p->user, m->mod_feature_selected, &f) && launcher_mod_feature_listed(p, &f))
        draw_details(m, f, th);
    else
        ImGui::TextColored(col(th.text_muted), "%s", tr("Install or select a feature to configure it."));
    ImGui::EndChild();
}

}  // namespace qui
