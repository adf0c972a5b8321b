// Stand-in for the netplay entry pages' shared parts until they are built:
// the chat panel lists its lines as "name: text" over a plain input line
// with Send, the player menu and the country flag draw nothing, and the
// table's last error becomes "Lobby error: %s" with its tag.
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_lobby.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

void draw_chat_panel(LauncherModel *, const LauncherTheme &th, const ChatPanelIo &io, const char *id,
                     const char *heading, const char *empty_text, const char *hint, const char *failure_text,
                     char *input, int32_t *last_seen, uint8_t *) {
    ImGui::PushID(id);
    if (heading && *heading) ImGui::TextColored(ImVec4(th.accent2.r, th.accent2.g, th.accent2.b, 1), "%s", heading);
    const float log_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10));
    qarn_imgui_begin_child("##chat_log", ImVec2(0, log_h), true);
    const int n = io.count(io.user);
    int32_t last = 0;
    for (int i = 0; i < n; ++i) {
        QarnLauncherCNetplayChat row;
        std::memset(&row, 0, sizeof row);
        if (!io.get(io.user, i, &row)) continue;
        last = row.sequence;
        char name[128], text[640];
        emoji_display(row.name[0] ? row.name : "?", name, sizeof name);
        emoji_display(row.text, text, sizeof text);
        if (row.system)
            ImGui::TextDisabled("%s", text);
        else
            ImGui::TextWrapped("%s: %s", name, text);
    }
    if (n <= 0) ImGui::TextDisabled("%s", empty_text);
    if (last != *last_seen) {
        ImGui::SetScrollHereY(1);
        *last_seen = last;
    }
    ImGui::EndChild();
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80);
    bool send = ImGui::InputTextWithHint("##chat_edit", hint, input, 256, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0, 8);
    send |= ImGui::Button("Send", ImVec2(72, 0));
    if (send && input[0]) {
        char restored[kEmojiRestoreCap];
        emoji_restore(input, restored);
        if (io.send(io.user, restored) != 0)
            safe_copy(g_np.status, failure_text);
        else
            input[0] = 0;
    }
    ImGui::PopID();
}

void np_player_menu(LauncherModel *, const LauncherTheme &, const char *, const char *, const char *) {}
void np_draw_country_flag(const LauncherTheme &, const char *) {}

void np_ingest_last_error(LauncherModel *, const QarnLauncherCNetplayCallbacks *np) {
    const char *tag = np->last_error ? np->last_error(np->user_data) : nullptr;
    if (!tag || !*tag) return;
    std::snprintf(g_np.status, sizeof g_np.status, "Lobby error: %s", tag);
    if (np->clear_last_error) np->clear_last_error(np->user_data);
}

}  // namespace qui
