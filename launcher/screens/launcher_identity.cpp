// The dashboard's identity card: the name other players see online, edited
// in place in the model's settings copy (it goes back with the other
// settings when the launcher closes). The card never checks or sends the
// name; it exists only for games that ask for it. Main thread, inside an
// ImGui frame.
#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/screens/launcher_widgets.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

int avail_identity(const LauncherModel *m) { return m && m->identity_offered ? 1 : 0; }

void panel_identity_draw(LauncherModel *m, const LauncherTheme &th) {
    if (!m) return;
    if (!qarn_imgui_begin_child_auto_y("identity", 0, true)) {
        qarn_imgui_end_child_auto_y();
        return;
    }
    eyebrow_tracked(launcher_i18n_text("ONLINE"));
    ImGui::TextUnformatted(launcher_i18n_text("Player name"));
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputTextWithHint("##identity_name", launcher_i18n_text("console default"), m->settings.player_name,
                             sizeof m->settings.player_name);
    settings_item_mark("##identity_name", m->settings.player_name);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "The name other players see online (the console nickname). Leave empty for the default.");
    if (m->identity_note && *m->identity_note) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(th.text_muted.r, th.text_muted.g, th.text_muted.b, th.text_muted.a));
        ImGui::TextWrapped("%s", m->identity_note);
        ImGui::PopStyleColor();
    }
    qarn_imgui_end_child_auto_y();
}

}  // namespace qui
