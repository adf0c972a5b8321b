// The saves panel's card widgets: a memory-card slot (narrow, or wide in a
// tabbed panel) with its art, switch, name, 15-block strip and Browse/New,
// and a host-card slot whose file the game itself inspects. The widgets keep
// no state: every frame reads the model, and every change goes through the
// model's operations (which refuse card changes while the game runs).
#include "launcher/screens/launcher_saves.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher_peripherals.h"
#include "launcher/core/launcher_services.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {
namespace {

// Width over height, so it turns a height into a width. memcard_art_height applies the inverse,
// 41/37, and the two have to change together.
constexpr float kArtAspect = 37.0f / 41.0f;
const char *tr(const char *text) { return launcher_i18n_text(text); }
ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
// GetColorU32 multiplies in the current style alpha, so shapes put straight on the draw list fade
// along with the widgets when a slot pushes a lower alpha.
ImU32 u32(const VizColor &c) { return ImGui::GetColorU32(v4(c)); }
float gap(const LauncherTheme &th) { return th.space_sm; }

void text_in(const VizColor &c, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// A wrap position of 0.0f wraps at the right edge of the content region, so long messages stay
// inside the panel.
void wrapped_in(const VizColor &c, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

bool game_running(const LauncherModel *m) { return m->cards_locked != 0; }

// The card art at `height`, at the texture's own aspect when loaded, else
// an empty box of the 37:41 aspect; returns the drawn width.
float draw_art(float height) {
    // The height test also keeps the division below from dividing by zero while no texture is
    // loaded.
    if (g_memcard.width > 0 && g_memcard.height > 0 && g_memcard.id != 0) {
        const float w = height / float(g_memcard.height) * float(g_memcard.width);
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_memcard.id)), ImVec2(w, height));
        return w;
    }
    const float w = height * kArtAspect;
    // The dummy takes the space the image would take, so text placed beside the art does not
    // depend on the texture being there.
    ImGui::Dummy(ImVec2(w, height));
    return w;
}

std::vector<std::string> card_patterns() { return {"*.mcd", "*.mcr", "*.mc"}; }

}  // namespace

// Bit i stands for block i; bit 15 is ignored, so 0x8007 counts as 3.
int memcard_used_count(uint16_t mask) {
    int n = 0;
    for (int i = 0; i < 15; ++i) n += (mask >> i) & 1;
    return n;
}

// Takes what follows the last slash or backslash. A null or empty path, or one ending in a
// separator, leaves no name and falls back to the numbered slot name.
void card_display_name(const char *path, int slot, char *out, size_t size, size_t cut) {
    if (!out || size == 0) return;
    const char *p = path ? path : "";
    const char *base = p;
    for (const char *c = p; *c; ++c)
        if (*c == '/' || *c == '\\') base = c + 1;
    if (!*base) {
        // The translated text is itself the format, so every translation must keep its single %d.
        // Slots count from zero: slot 0 reads "Memory Card 1".
        std::snprintf(out, size, tr("Memory Card %d"), slot + 1);
        return;
    }
    char cut_name[512];
    std::snprintf(cut_name, sizeof cut_name, "%s", base);
    // The cut counts bytes, and cut_name[n] is the first byte dropped. While that is a UTF-8
    // continuation byte, n steps back: with a cut of 39 and a two-byte character at bytes 38 and
    // 39, n becomes 38 and the whole character goes. A shorter name has its terminator there and
    // stays whole.
    size_t n = std::min(std::strlen(cut_name), cut);
    while (n > 0 && (static_cast<unsigned char>(cut_name[n]) & 0xC0) == 0x80) --n;  // whole characters
    cut_name[n] = '\0';
    std::snprintf(out, size, "%s", cut_name);
}

void memcard_block_strip(const LauncherTheme &th, uint16_t mask) {
    // Fifteen squares with 14 gaps of 4 need 15 * d + 56. A width of 266 gives squares of 14; from
    // 326 up they stay at 18.
    const float d = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56.0f) / 15.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 15; ++i) {
        const ImVec2 a(p.x + float(i) * (d + 4), p.y), b(a.x + d, p.y + d);
        dl->AddRectFilled(a, b, u32((mask >> i) & 1 ? th.accent : th.control), 3.0f);
        dl->AddRect(a, b, u32(th.border), 3.0f, 0, 1.0f);
    }
    // Draw list calls do not move the layout cursor, so this reserves the strip's area for
    // whatever follows.
    ImGui::Dummy(ImVec2(15 * d + 56, d));
}

// Both callbacks copy the model pointer and the slot, so they do not depend on this call's locals,
// but the model must still exist when they run. A null path leaves the slot as it was.
void memcard_browse_new(LauncherModel *m, const LauncherTheme &th, int slot, float width) {
    if (ImGui::Button(tr("Browse"), ImVec2(width, 32)))
        ui_pick_file(m, tr("Select memory card image"), card_patterns(), tr("PS1 memory card (.mcd .mcr .mc)"),
                     [m, slot](const char *path) {
                         if (path) launcher_model_set_memcard_path(m, slot, path);
                     });
    ImGui::SameLine(0, gap(th));
    if (ImGui::Button(tr("New"), ImVec2(width, 32)))
        ui_pick_save_file(m, tr("Create new memory card"), card_patterns(), tr("PS1 memory card (.mcd)"),
                          [m, slot](const char *path) {
                              if (path) launcher_model_new_memcard(m, slot, path);
                          });
}

float memcard_art_height(float avail_w, float avail_h) {
    if (!g_save_fill_h) return 108.0f;
    // The art may use half the width, converted to a height, and must leave 110 below it for the
    // strip and buttons. With 296 by 400 available, 148 * 41 / 37 = 164 beats 290, so the art is
    // 164 high.
    const float l = std::min(avail_w / 2.0f * 41.0f / 37.0f, avail_h - 110.0f);
    if (l < 92.0f) return 92.0f;
    return std::min(l, 200.0f);
}

void draw_memcard_slot(LauncherModel *m, const LauncherTheme &th, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    // Both slots use the same button and checkbox labels; the pushed ID keeps their ImGui
    // identities apart.
    ImGui::PushID(slot);
    const ImVec2 p0 = ImGui::GetCursorPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const bool on = m->settings.card_enabled[slot] != 0;
    const uint16_t mask = launcher_model_memcard_blocks_used(m, slot);
    const float art_h = memcard_art_height(avail.x, avail.y);
    const float drawn = draw_art(art_h);
    const float tx = p0.x + drawn + 14.0f;
    ImGui::SetCursorPos(ImVec2(tx, p0.y));
    // The checkbox edits a throwaway copy. The model does the switching, and the next frame reads
    // back whatever state it really holds.
    bool check = on;
    if (ImGui::Checkbox(tr("Enabled"), &check)) launcher_model_toggle_memcard(m, slot);
    const float name_y = p0.y + ImGui::GetFrameHeight() + 10.0f;
    ImGui::SetCursorPos(ImVec2(tx, name_y));
    char name[64];
    card_display_name(m->settings.memcard_path[slot], slot, name, sizeof name, 39);
    text_in(on ? th.accent : th.text_muted, name);
    ImGui::SetCursorPos(ImVec2(tx, name_y + ImGui::GetTextLineHeight() + 6.0f));
    char count[32];
    std::snprintf(count, sizeof count, "%d / 15", memcard_used_count(mask));
    text_in(th.text_muted, count);
    // Returns to the left edge below the art, since the cursor was last beside it.
    ImGui::SetCursorPos(ImVec2(p0.x, p0.y + art_h + 14.0f));
    // Multiplying keeps any fade already in force. This only dims: Browse and New still respond
    // for a switched-off card.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (on ? 1.0f : 0.4f));
    memcard_block_strip(th, mask);
    // In fill mode the spacer takes all remaining height except the 32 of the buttons, pushing
    // them to the bottom: 200 left gives 168.
    const float spacer = g_save_fill_h ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f) : 16.0f;
    ImGui::Dummy(ImVec2(0, spacer));
    memcard_browse_new(m, th, slot, (ImGui::GetContentRegionAvail().x - gap(th)) / 2.0f);
    ImGui::PopStyleVar();
    ImGui::PopID();
}

void draw_memcard_wide(LauncherModel *m, const LauncherTheme &th, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    const ImVec2 p0 = ImGui::GetCursorPos();
    const bool on = m->settings.card_enabled[slot] != 0;
    const uint16_t mask = launcher_model_memcard_blocks_used(m, slot);
    const float drawn = draw_art(108.0f);
    ImGui::SetCursorPos(ImVec2(p0.x + drawn + 18.0f, p0.y));
    // Inside the group, new lines start at the group's left edge, so the strip and buttons stay
    // right of the art.
    ImGui::BeginGroup();
    bool check = on;
    if (ImGui::Checkbox(tr("Enabled"), &check)) launcher_model_toggle_memcard(m, slot);
    ImGui::SameLine(0, 16);
    char name[64];
    card_display_name(m->settings.memcard_path[slot], slot, name, sizeof name, 39);
    text_in(on ? th.accent : th.text_muted, name);
    ImGui::SameLine(0, 12);
    char count[32];
    std::snprintf(count, sizeof count, "%d / 15", memcard_used_count(mask));
    text_in(th.text_muted, count);
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (on ? 1.0f : 0.4f));
    memcard_block_strip(th, mask);
    ImGui::Dummy(ImVec2(0, 6));
    memcard_browse_new(m, th, slot, 150.0f);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    // When the group is shorter than the art, the cursor moves down to the art's lower edge so
    // later widgets do not overlap it. The 108 must match the height given to draw_art.
    if (ImGui::GetCursorPosY() < p0.y + 108.0f) ImGui::SetCursorPosY(p0.y + 108.0f);
}

// An empty label counts as missing. Only the upper bound of slot is checked here, so callers pass
// a slot of zero or more.
void host_card_label(const LauncherModel *m, int slot, char *out, size_t size) {
    const QarnLauncherCHostCards *hc = m && m->game ? m->game->host_cards : nullptr;
    const char *label = hc && hc->slots && slot < hc->slot_count ? hc->slots[slot].label : nullptr;
    if (label && *label)
        std::snprintf(out, size, "%s", label);
    else
        std::snprintf(out, size, tr("Card %d"), slot + 1);
}

void draw_host_card_slot(LauncherModel *m, const LauncherTheme &th, int slot) {
    const QarnLauncherCHostCards *hc = m && m->game ? m->game->host_cards : nullptr;
    // The slot must fit both the two slots handled here and the number the game declares.
    if (!hc || !hc->slots || slot < 0 || slot > 1 || slot >= hc->slot_count) return;
    const QarnLauncherCHostCardSlot &d = hc->slots[slot];
    ImGui::PushID(slot);
    char label[128];
    host_card_label(m, slot, label, sizeof label);
    const bool inspected = m->host_card_inspected[slot] != 0;
    const QarnLauncherCHostCardInfo &info = m->host_card_info[slot];
    const bool running = game_running(m);
    char blocks[48] = "";
    // A total of zero leaves the text empty, which hides the counter further down.
    if (inspected && info.total > 0) std::snprintf(blocks, sizeof blocks, "%d / %d", info.used, info.total);
    const bool has_switch = launcher_model_host_card_has_switch(m);
    // Without a switch the card counts as on, so it is drawn at full strength with a plain label.
    bool on = true;
    if (has_switch) {
        on = launcher_model_host_card_enabled(m, slot);
        bool check = on;
        ImGui::BeginDisabled(running);
        if (ImGui::Checkbox(tr("Enabled"), &check)) launcher_model_toggle_host_card(m, slot);
        ImGui::EndDisabled();
        ImGui::SameLine(0, 16);
        text_in(on ? th.accent : th.text_muted, label);
    } else {
        ImGui::TextUnformatted(label);
    }
    if (blocks[0]) {
        ImGui::SameLine(0, 12);
        text_in(th.text_muted, blocks);
    }
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (on ? 1.0f : 0.4f));
    const char *path = m->settings.memcard_path[slot];
    if (path[0]) {
        char name[512];
        // The cut is 511 bytes here instead of 39, because this name wraps over several lines.
        card_display_name(path, slot, name, sizeof name, sizeof name - 1);
        ImGui::TextWrapped("%s", name);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
    } else {
        ImGui::TextWrapped("%s", d.empty_text && *d.empty_text ? d.empty_text : tr("No card"));
    }
    if (inspected) {
        // The test also guards the division for the bar. The empty overlay string suppresses
        // ImGui's own percentage text.
        if (info.total > 0) {
            ImGui::PushStyleColor(ImGuiCol_PlotHistogram, v4(th.accent));
            ImGui::ProgressBar(float(info.used) / float(info.total), ImVec2(-1, 18), "");
            ImGui::PopStyleColor();
        }
        if (info.message[0]) wrapped_in(info.ok ? th.text_muted : th.warn, info.message);
    }
    std::vector<std::string> patterns;
    // A null table or null entries are skipped; the strings are copied, so the request does not
    // point into the game's table.
    for (int i = 0; d.patterns && i < d.pattern_count; ++i)
        if (d.patterns[i]) patterns.emplace_back(d.patterns[i]);
    const char *filter = d.filter_label ? d.filter_label : "";
    ImGui::BeginDisabled(running);
    if (ImGui::Button(tr("Browse")))
        ui_pick_file(m, label, patterns, filter, [m, slot](const char *picked) {
            // The last argument separates the two buttons: 0 takes an existing file, 1 comes from
            // New.
            if (picked) launcher_model_select_card_path(m, slot, picked, 0);
        });
    if (hc->create) {
        ImGui::SameLine(0, gap(th));
        if (ImGui::Button(tr("New")))
            ui_pick_save_file(m, label, patterns, filter, [m, slot](const char *picked) {
                if (picked) launcher_model_select_card_path(m, slot, picked, 1);
            });
    }
    ImGui::SameLine(0, gap(th));
    // Disabled scopes add up, so Eject is blocked by a running game or by an empty path.
    ImGui::BeginDisabled(!path[0]);
    if (ImGui::Button(tr("Eject"))) launcher_model_select_card_path(m, slot, "", 0);
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    if (running) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(tr("Close the game before changing memory cards."));
        ImGui::PopTextWrapPos();
    }
    if (m->card_message[slot][0]) wrapped_in(th.warn, m->card_message[slot]);
    ImGui::PopStyleVar();
    ImGui::PopID();
}

}  // namespace qui
