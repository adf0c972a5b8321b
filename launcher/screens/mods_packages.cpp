// The mods view's ROM PATCH box: the player switches an IPS or BPS patch on
// and picks or clears its file; the model applies it before the game starts
// and keeps its note. No state of its own between frames.
#include <imgui.h>

#include "launcher/core/launcher_rom_patch.h"
#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {
namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }
ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

}  // namespace

void draw_rom_patch(LauncherModel *m, const LauncherTheme &th) {
    if (!m || !m->rom_patch_supported) return;
    ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true, 0);
    eyebrow_tracked(tr("ROM PATCH"));
    bool on = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(tr("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 95 - 70 - 8);
    if (ImGui::Button(tr("Browse..."), ImVec2(95, 28)))
        ui_pick_file(m, tr("Select ROM patch"), {"*.ips", "*.ips32", "*.bps"}, tr("ROM patches"),
                     [m](const char *path) {
                         if (path) launcher_model_set_rom_patch(m, path);
                     });
    ImGui::SameLine(0, 8);
    const char *path = m->settings.rom_patch_path;
    ImGui::BeginDisabled(!path[0]);
    if (ImGui::Button(tr("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    char shown[384];
    elide_left(path[0] ? path : tr("No patch selected"), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
    if (path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
    const char *hint = m->game ? m->game->rom_patch_description : nullptr;
    if (hint && *hint) ImGui::TextWrapped("%s", hint);
    if (m->rom_patch_status[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, v4(th.accent));
        ImGui::TextUnformatted(m->rom_patch_status);
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
}

}  // namespace qui
