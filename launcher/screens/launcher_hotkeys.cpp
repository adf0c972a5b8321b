// The settings view's hotkeys panel: the hotkeys the running game answers
// to, each with its key (and modifiers) on a button that arms a hotkey
// capture; the capture itself is completed by try_capture. A key that two
// offered hotkeys share is drawn in the warning colour on both. Each button
// is marked for the settings item log as "hotkey_<index>" with its text.
// Main thread, inside an ImGui frame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_controller_config.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_widgets.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

namespace {

constexpr int kHotkeys = 21;

bool bound(const char *label) { return label[0] && std::strcmp(label, "(unbound)") != 0; }

// The first other offered hotkey with the same key text, or -1.
int duplicate_of(const LauncherModel *m, uint32_t offered, int i) {
    const char *label = m->hotkey_labels[i];
    if (!bound(label)) return -1;
    for (int j = 0; j < kHotkeys; ++j)
        if (j != i && (offered >> j & 1u) && std::strncmp(m->hotkey_labels[j], label, kLauncherLabel) == 0) return j;
    return -1;
}

}  // namespace

uint32_t hotkeys_offered(const LauncherModel *m) {
    if (!m) return 0;
    uint32_t mask = m->system_profile ? m->system_profile->hotkey_mask : 0x7FFu;
    if (m->solar_offered) mask |= 7u << 11;
    if (m->hotkey_open_launcher) mask |= 1u << 16;
    if (m->hotkey_screenshot) mask |= 1u << 20;
    return mask & 0x1FFFFFu;
}

void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme &th) {
    if (!m) return;
    if (!qarn_imgui_begin_child_auto_y("hotkeys", 0, true)) {
        qarn_imgui_end_child_auto_y();
        return;
    }
    eyebrow_tracked(launcher_i18n_text("HOTKEYS"));
    const uint32_t offered = hotkeys_offered(m);
    float name_w = 0;
    for (int i = 0; i < kHotkeys; ++i)
        if (offered >> i & 1u)
            name_w = std::max(name_w, ImGui::CalcTextSize(launcher_i18n_text(launcher_hotkey_name(i))).x);
    const int columns = std::clamp(int(std::floor(ImGui::GetContentRegionAvail().x / 280)), 1, 3);
    if (ImGui::BeginTable("hk", columns)) {
        for (int i = 0; i < kHotkeys; ++i) {
            if (!(offered >> i & 1u)) continue;
            ImGui::TableNextColumn();
            ImGui::PushID(i);
            const char *name = launcher_i18n_text(launcher_hotkey_name(i));
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(v4(th.text_muted), "%s", name);
            ImGui::SameLine(0, name_w + 16 - ImGui::CalcTextSize(name).x);
            const bool listening = m->hotkey_capture && m->hotkey_index == i;
            const int dup = listening ? -1 : duplicate_of(m, offered, i);
            const char *label = m->hotkey_labels[i][0] ? m->hotkey_labels[i] : launcher_i18n_text("(unbound)");
            int colours = 0;
            if (listening) {
                ImGui::PushStyleColor(ImGuiCol_Button, v4(th.accent));
                label = launcher_i18n_text("[ press... ]");
                ++colours;
            } else if (dup >= 0) {
                ImGui::PushStyleColor(ImGuiCol_Text, v4(th.warn));
                ++colours;
            }
            if (ImGui::Button(label, ImVec2(130, 0))) launcher_model_begin_hk_capture(m, i);
            item_markf("hotkey_%d", i, 0, label);
            ImGui::PopStyleColor(colours);
            if (dup >= 0 && ImGui::IsItemHovered()) {
                const char *format = launcher_i18n_text("Also assigned to %s");
                ImGui::SetTooltip(format, launcher_i18n_text(launcher_hotkey_name(dup)));
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    qarn_imgui_end_child_auto_y();
}

}  // namespace qui
