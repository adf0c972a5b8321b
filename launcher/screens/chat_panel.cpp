// One chat log with its input line, for the server chat of the lobby list
// and the room chat: lines come from the panel's slots, ignored senders are
// left out while the log still follows the newest sequence, and typed text
// goes out trimmed and back in stored form. Line texts and names are drawn
// as data, never as formats.
#include <algorithm>
#include <cstring>

#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_text.h"
#include "launcher/core/qarn_moderation.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/netplay_screens.h"

namespace qui {

// Only spaces are stripped, so tabs and inner spaces survive: "  hi there " becomes "hi there".
// Null or blank input returns false with out already emptied, and nothing should be sent then.
bool chat_outgoing_text(const char *input, char *out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    if (!input) return false;
    const char *begin = input;
    while (*begin == ' ') ++begin;
    const char *end = begin + std::strlen(begin);
    while (end > begin && end[-1] == ' ') --end;
    if (end == begin) return false;
    char trimmed[256];
    safe_copy(trimmed, sizeof trimmed, begin, static_cast<size_t>(end - begin));
    char restored[kEmojiRestoreCap];
    emoji_restore(trimmed, restored);
    // The limit of 639 leaves room for the terminator in the 640-byte buffer that draw_chat_panel
    // passes.
    safe_copy(out, size, restored, 639);
    return true;
}

namespace {

void chat_log(LauncherModel *m, const LauncherTheme &th, const ChatPanelIo &io, const char *empty_text,
              int32_t *last_seen) {
    // Keeps one frame height plus 10 pixels free below the log for the input line, though the log
    // never gets lower than 80 pixels.
    const float height = std::max(80.0f, ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10));
    qarn_imgui_begin_child("##chat_log", ImVec2(0, height), true);
    ImGui::PushTextWrapPos(0);
    const int count = io.count ? io.count(io.user) : 0;
    int32_t newest = 0;
    if (count <= 0) np_text(th.text_muted, empty_text);
    for (int i = 0; i < count; ++i) {
        QarnLauncherCNetplayChat line{};
        if (!io.get || !io.get(io.user, i, &line)) continue;
        // The last delivered line decides, not the largest number, so the slots are expected in
        // sequence order.
        newest = line.sequence;
        // The line index keeps ids apart when one sender has several lines, each with its own
        // player menu.
        ImGui::PushID(i);
        if (line.system) {
            char shown[640];
            emoji_display(line.text, shown, sizeof shown);
            np_text(th.text_muted, shown);
        } else if (line.own || !qarn_moderation_is_ignored(line.account)) {
            char name[128], text[640];
            emoji_display(line.name[0] ? line.name : "?", name, sizeof name);
            np_text(line.own ? th.good : th.accent, name);
            if (!line.own) np_player_menu(m, th, line.account, line.name, line.message_id);
            ImGui::SameLine(0, 6);
            emoji_display(line.text, text, sizeof text);
            ImGui::TextUnformatted(text);
        }
        ImGui::PopID();
    }
    // Tested for inequality, so a log that restarts at lower numbers or empties to 0 scrolls too.
    // It has to run after the lines and inside the child, because SetScrollHereY aims at the
    // current cursor position there.
    if (newest != *last_seen) {
        ImGui::SetScrollHereY(1.0f);
        *last_seen = newest;
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
}

}  // namespace

void draw_chat_panel(LauncherModel *m, const LauncherTheme &th, const ChatPanelIo &io, const char *id,
                     const char *heading, const char *empty_text, const char *hint, const char *failure_text,
                     char *input, int32_t *last_seen, uint8_t *focus) {
    ImGui::PushID(id);
    if (heading && *heading) {
        np_text(th.accent2, heading);
        ImGui::Spacing();
    }
    chat_log(m, th, io, empty_text, last_seen);
    // The focus call applies to the next widget, so no other widget may come between it and the
    // edit field.
    if (*focus) {
        ImGui::SetKeyboardFocusHere();
        *focus = 0;
    }
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80);
    bool send = ImGui::InputTextWithHint("##chat_edit", hint, input, 256,
                                         ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                         emoji_input_callback);
    // Enter ends editing, so focus is requested again for the next frame; a click on Send does not
    // do this.
    if (send) *focus = 1;
    ImGui::SameLine(0, 8);
    if (ImGui::Button(launcher_i18n_text("Send"), ImVec2(72, 0))) send = true;
    char out[640];
    if (send && chat_outgoing_text(input, out, sizeof out) && io.send) {
        // A nonzero result means failure and leaves the typed text in place for another try; only
        // success empties the field.
        if (io.send(io.user, out) != 0)
            safe_copy(m->netplay_status, failure_text);
        else
            input[0] = '\0';
    }
    ImGui::PopID();
}

}  // namespace qui
