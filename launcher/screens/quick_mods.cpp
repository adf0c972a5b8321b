// Two compact ways of switching mod features outside the mods view: the
// "Quick Mods" list of the saves panel (the provider's quick features, each
// with its switch) and the groups of one settings package drawn inside the
// console's settings pages (each feature a collapsing header with its
// switch and options). Both rebuild their rows from the provider every
// frame and change features only through change_mod_feature; while the
// model refuses changes everything is drawn disabled. Main thread only.
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/screens/launcher_saves.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/screens/launcher_widgets.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

constexpr const char *kPgxpPackage = "zad.enhancement.pgxp";
constexpr const char *kPgxpTip =
    "The visual vertex and texture corrections work independently. This add-on also enables its saved CPU "
    "propagation and precise-culling options. Precise culling can change game math.";

// A feature record from the provider with every text terminated.
bool read_feature(const QarnLauncherCModProvider *p, int index, QarnLauncherCModFeature *out) {
    std::memset(out, 0, sizeof *out);
    if (!p->feature_get(p->user, index, out)) return false;
    out->id[sizeof out->id - 1] = out->package_id[sizeof out->package_id - 1] = '\0';
    out->name[sizeof out->name - 1] = out->status[sizeof out->status - 1] = '\0';
    return true;
}

// Collects the features flagged quick, minus those whose package has a settings group and those
// the mod list itself would not show. Each row keeps the provider's index beside a full copy of
// the record.
std::vector<ModFeatureListItem> quick_rows(const QarnLauncherCModProvider *p) {
    std::vector<ModFeatureListItem> rows;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; ++i) {
        ModFeatureListItem row;
        row.index = i;
        if (!read_feature(p, i, &row.feature) || !row.feature.quick) continue;
        if (launcher_settings_group(row.feature.package_id) || !launcher_mod_feature_listed(p, &row.feature)) continue;
        rows.push_back(row);
    }
    // A stable sort keeps the provider's order for rows that mod_feature_less ranks equal, so they
    // don't swap places between frames.
    std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
    return rows;
}

// Applies to the item submitted just before the call, which is why quick_row calls it after the
// checkbox and again after the name. A feature's own status wins over the model's general mods
// error.
void quick_tooltip(const LauncherModel *m, const QarnLauncherCModFeature &f) {
    if (!ImGui::IsItemHovered()) return;
    if (f.needs_attention)
        ImGui::SetTooltip("%s", f.status);
    else if (m->mods_error[0])
        ImGui::SetTooltip("%s", m->mods_error);
}

void quick_row(LauncherModel *m, const QarnLauncherCModFeature &f) {
    // Both ids go on the stack because a feature id need only be unique within its package, and
    // each row's checkbox has the same hidden label.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    bool toggled = ImGui::Checkbox("##enabled", &on);
    quick_tooltip(m, f);
    ImGui::SameLine();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(f.name);
    ImGui::PopTextWrapPos();
    // Makes the name act as part of the switch. Text is no button, so the flip is done by hand on
    // the local copy. ImGui reports no hover, and so no click, for disabled items, which keeps a
    // locked row from toggling this way.
    if (ImGui::IsItemClicked()) {
        on = !on;
        toggled = true;
    }
    quick_tooltip(m, f);
    if (toggled) change_mod_feature(m, f, on);
    ImGui::PopID();
    ImGui::PopID();
}

}  // namespace

void draw_quick_mods(LauncherModel *m, const LauncherTheme &) {
    eyebrow_tracked(tr("Quick Mods"));
    const QarnLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
    // The rows are copied before drawing, so a switch flipped in one row cannot reorder or drop
    // the rows after it during this frame.
    const std::vector<ModFeatureListItem> rows = quick_rows(p);
    const bool locked = !launcher_model_can_open_mods(m);
    ImGui::BeginDisabled(locked);
    // A child of size zero takes the remaining space of the caller's region and scrolls on its
    // own, so a long list stays inside the cell it was given.
    ImGui::BeginChild("##quick_mod_list", ImVec2(0.0f, 0.0f), false);
    for (const ModFeatureListItem &row : rows) quick_row(m, row.feature);
    ImGui::EndChild();
    ImGui::EndDisabled();
}

// Walks the provider's features in its own order and draws those of one package. Unlike the quick
// list it neither sorts nor filters by the quick flag, and a package without features draws
// nothing.
void zad_package_group(LauncherModel *m, const char *package_id) {
    const QarnLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!p || !package_id || !p->feature_count || !p->feature_get || !p->feature_option_get) return;
    // This one package gets a different switch label and an extra tooltip; the rest of its group
    // is drawn like any other.
    const bool pgxp = std::strcmp(package_id, kPgxpPackage) == 0;
    const bool locked = !launcher_model_can_open_mods(m);
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; ++i) {
        QarnLauncherCModFeature f;
        if (!read_feature(p, i, &f) || std::strcmp(f.package_id, package_id) != 0) continue;
        ImGui::PushID(package_id);
        ImGui::PushID(f.id);
        if (ImGui::CollapsingHeader(tr(f.name), ImGuiTreeNodeFlags_DefaultOpen)) {
            ImGui::BeginDisabled(locked);
            const char *label = pgxp ? tr("CPU/culling add-on") : tr("Enabled");
            // With no theme set the aligned row helper cannot be used, so the label is placed by
            // hand on the checkbox's line.
            if (g_th)
                row_label_right(label, *g_th, ImGui::GetFrameHeight());
            else {
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(label);
                ImGui::SameLine();
            }
            bool on = f.enabled != 0;
            if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, f, on);
            if (pgxp) qarn_imgui_set_item_tooltip("%s", tr(kPgxpTip));
            // Options follow the state read at the start of the frame, so after a flip they unlock
            // or lock on the next draw. Nesting cannot undo the outer block: ImGui keeps items
            // disabled while an enclosing BeginDisabled(true) is open.
            ImGui::BeginDisabled(!f.enabled);
            for (int k = 0; k < f.option_count; ++k) {
                // The option record starts zeroed, and an option the provider fails to return is
                // skipped without ending the loop.
                QarnLauncherCModOption o{};
                if (p->feature_option_get(p->user, f.package_id, f.id, k, &o)) draw_mod_feature_option(m, f, o);
            }
            ImGui::EndDisabled();
            ImGui::EndDisabled();
            if (f.status[0] && qarn_imgui_item_hovered_for_tooltip()) ImGui::SetTooltip("%s", f.status);
        }
        ImGui::PopID();
        ImGui::PopID();
    }
}

}  // namespace qui
