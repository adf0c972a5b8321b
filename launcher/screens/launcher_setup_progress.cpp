// The setup progress modal: what runs, the job's latest status in a block of
// exactly two lines (so the bar below never moves), a bar at the job's
// fraction or the poll's pulse, and the last error. It cannot be closed by
// the player; it goes away when the job ends. A status too long for two
// lines is cut, never inside a UTF-8 sequence, and ends in "…".
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_shell_dialogs.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }
ImVec4 col(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

float block_height() { return 2 * ImGui::GetTextLineHeight() + 1; }

}  // namespace

void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme &th) {
    const char *name = "Setup progress";
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
    if (!ImGui::BeginPopupModal(name, nullptr, flags)) return;
    // The job's title, else the game's generate button, else "Setup".
    const char *title = m->job_title[0]                           ? m->job_title
                        : m->generate_button && *m->generate_button ? tr(m->generate_button)
                                                                    : tr("Setup");
    ImGui::TextColored(col(th.accent), "%s", title);
    const char *game = m->game_title && m->game_title[0] ? m->game_title : tr("this game");
    char line[300];
    std::snprintf(line, sizeof line, tr("Please wait — %s is working. Do not close this window."), game);
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(col(th.text_muted), "%s", line);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 14));

    char status[260];
    std::snprintf(status, sizeof status, "%s", m->setup_status[0] ? m->setup_status : tr("Working…"));
    const bool warning = std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
                         std::strstr(status, "DO NOT");
    const float width = ImGui::GetContentRegionAvail().x;
    const std::string shown = setup_status_fit(status, width);
    const float top = ImGui::GetCursorPosY();
    ImGui::PushTextWrapPos(0);
    ImGui::PushStyleColor(ImGuiCol_Text, col(warning ? th.warn : th.accent));
    ImGui::TextUnformatted(shown.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::SetCursorPosY(top + block_height());

    ImGui::Dummy(ImVec2(0, 8));
    const float fraction = m->job_fraction >= 0 ? m->job_fraction : m->job_pulse;
    ImGui::ProgressBar(fraction, ImVec2(-1, 14), "");
    if (m->error_text[0]) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(col(th.warn), "%s", m->error_text);
        ImGui::PopTextWrapPos();
    }
    ImGui::EndPopup();
}

}  // namespace qui
