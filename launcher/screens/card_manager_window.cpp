// The "Memory Card Manager" window: the two card drafts side by side in a
// horizontally scrolling canvas, each pane with its heading, file name,
// top buttons, block strip, save table (icons, drag source, right-click
// menu) and a wrapping action row; the backup section, the notice line and
// the four modal dialogs. Everything it does goes through card_manager_ui's
// operations; each dialog opens in the first frame that sees its request.
// Drawn inside the launcher's ImGui frame, main thread only.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imgui.h"
#include "launcher/screens/card_manager.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_screens.h"

namespace card_manager_ui {

namespace {

struct DragPayload {
    int32_t slot;
    uint64_t index;
    uint64_t revision;
};
constexpr const char *kPayload = "PS1_CARD_SAVE";

LauncherModel *g_model = nullptr;

float scale() { return ImGui::GetFontSize() / 16.0f; }

bool selection_valid(const cardview::View &v) {
    return v.selected >= 0 && v.selected < static_cast<int32_t>(v.card.saves.size());
}

bool editable(const cardview::View &v) { return v.loaded && v.card.structure_ok; }

std::string path_text(const Path &p) {
    try {
        return cardview::utf8_bytes(p);
    } catch (const std::exception &) {
        return "";
    }
}

void text_dim(const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void text_wrapped(const std::string &s) { ImGui::TextWrapped("%s", s.c_str()); }

bool button_if(const char *label, bool enabled, ImVec2 size = ImVec2(0, 0)) {
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(label, size);
    ImGui::EndDisabled();
    return pressed && enabled;
}

// Runs an action; an exception (such as a second pending pick) goes to
// the notice.
template <class F>
void act(F &&fn) {
    try {
        fn();
    } catch (const std::exception &e) {
        notice = e.what();
    }
}

float button_w(const char *label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

const char *copy_label(int slot) { return slot == 0 ? "Copy to Card 2" : "Copy to Card 1"; }

// Lines the bottom action row takes in a pane `width` wide.
int action_lines(int slot, float width) {
    const char *labels[] = {"Export", "Import", copy_label(slot), "Delete", "Details"};
    const float sp = ImGui::GetStyle().ItemSpacing.x;
    int lines = 1;
    float x = 0;
    for (int i = 0; i < 5; ++i) {
        const float w = button_w(labels[i]);
        if (i > 0 && x + sp + w > width) {
            ++lines;
            x = w;
        } else {
            x += (i > 0 ? sp : 0) + w;
        }
    }
    return lines;
}

// Puts the next item beside the previous one when it fits in `width`.
void flow(float &x, float w, float width, bool first) {
    const float sp = ImGui::GetStyle().ItemSpacing.x;
    if (!first && x + sp + w <= width) {
        ImGui::SameLine();
        x += sp + w;
    } else {
        x = w;
    }
}

void refresh_icon(ImVec2 button_min) {
    const ImGuiStyle &st = ImGui::GetStyle();
    const float r = 0.27f * ImGui::GetFontSize();
    const float x = button_min.x + st.FramePadding.x + r;
    const float y = button_min.y + ImGui::GetFrameHeight() * 0.5f;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    dl->PathArcTo(ImVec2(x, y), r, -2.1f, 2.5f, 16);
    dl->PathStroke(col, 0, 1.5f);
    dl->AddTriangleFilled(ImVec2(x + r, y - r), ImVec2(x + r + 2, y + 1), ImVec2(x - 1, y - r), col);
}

void top_buttons(int slot, float width) {
    cardview::View &v = cards[slot];
    float x = 0;
    const char *labels[] = {"Open Card", "   Refresh", "Save Card", "Save Card As"};
    for (int i = 0; i < 4; ++i) {
        float w = button_w(labels[i]);
        if (i != 1) w = std::min(w, width);
        flow(x, w, width, i == 0);
        switch (i) {
            case 0:
                if (ImGui::Button(labels[0], ImVec2(w, 0))) act([&] { request_open(slot, {}); });
                break;
            case 1: {
                const bool pressed = ImGui::Button(labels[1], ImVec2(w, 0));
                refresh_icon(ImGui::GetItemRectMin());
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("Read the card again. No backup is created.");
                if (pressed) act([&] { request_refresh(slot); });
                break;
            }
            case 2:
                if (button_if(labels[2], v.dirty && editable(v) && v.writable, ImVec2(w, 0)))
                    act([&] { request_save(slot, false); });
                break;
            case 3:
                if (button_if(labels[3], editable(v), ImVec2(w, 0))) act([&] { request_save(slot, true); });
                break;
        }
    }
}

void block_strip(const cardview::Card &card) {
    const float side = std::clamp((ImGui::GetContentRegionAvail().x - 42) / 15, 2.0f, 22.0f);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImU32 used = IM_COL32(60, 160, 130, 255);
    const ImU32 free = ImGui::GetColorU32(ImGuiCol_FrameBg);
    for (int j = 0; j < 15; ++j) {
        const ImVec2 a(at.x + j * (side + 3), at.y);
        const ImVec2 b(a.x + side, a.y + side);
        dl->AddRectFilled(a, b, card.block_used[j] ? used : free, 3);
        if (ImGui::IsMouseHoveringRect(a, b) && ImGui::IsWindowHovered())
            ImGui::SetTooltip("Block %d: %s", j + 1, card.block_used[j] ? "Used" : "Free / deleted");
    }
    ImGui::Dummy(ImVec2(15 * side + 14 * 3, side));
}

void icon_cell(const cardview::Save &s) {
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(at, ImVec2(at.x + 32, at.y + 32), ImGui::GetColorU32(ImGuiCol_FrameBg), 4);
    if (!s.icon_frames.empty()) {
        const uint8_t *px = s.icon_frames[icon_frame(s.icon_frames.size(), ImGui::GetTime())].data();
        for (int i = 0; i < 256; ++i) {
            const uint8_t *p = px + i * 4;
            if (p[3] == 0) continue;
            const float x = at.x + (i % 16) * 2.0f, y = at.y + (i / 16) * 2.0f;
            dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 2, y + 2), IM_COL32(p[0], p[1], p[2], p[3]));
        }
    }
    ImGui::Dummy(ImVec2(32, 32));
}

void row_menu(int slot, int i) {
    cardview::View &v = cards[slot];
    if (!ImGui::BeginPopupContextItem("save_actions")) return;
    v.selected = i;
    const bool ok = editable(v);
    if (ImGui::MenuItem(copy_label(slot), nullptr, false, ok)) act([&] { copy_selected(slot); });
    if (ImGui::MenuItem("Export", nullptr, false, ok)) act([&] { request_export(slot); });
    if (ImGui::MenuItem("Delete from draft", nullptr, false, ok)) request_delete(slot);
    if (ImGui::MenuItem("Details")) {
        details = true;
        details_slot = slot;
    }
    ImGui::EndPopup();
}

void save_table(int slot) {
    cardview::View &v = cards[slot];
    const float h = std::max(90.0f, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing());
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("saves", 3, flags, ImVec2(0, h))) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Icon", ImGuiTableColumnFlags_WidthFixed, 38);
    ImGui::TableSetupColumn("Save / PS1 file", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Blocks", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("Blocks").x);
    ImGui::TableHeadersRow();
    const float row_h = std::max(36.0f, 2 * ImGui::GetTextLineHeightWithSpacing());
    for (int i = 0; i < static_cast<int>(v.card.saves.size()); ++i) {
        const cardview::Save &s = v.card.saves[i];
        ImGui::PushID(i);
        ImGui::TableNextRow(0, row_h);
        ImGui::TableSetColumnIndex(0);
        icon_cell(s);
        ImGui::TableSetColumnIndex(1);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float cell_w = ImGui::GetContentRegionAvail().x;
        if (ImGui::Selectable("##save", v.selected == i, ImGuiSelectableFlags_SpanAllColumns,
                              ImVec2(0, row_h)))
            v.selected = i;
        if (editable(v) && ImGui::BeginDragDropSource()) {
            const DragPayload p{slot, static_cast<uint64_t>(i), v.revision};
            ImGui::SetDragDropPayload(kPayload, &p, sizeof p);
            text_wrapped(s.title);
            ImGui::Text("Copy %zu block(s)", s.blocks.size());
            ImGui::EndDragDropSource();
        }
        row_menu(slot, i);
        ImDrawList *dl = ImGui::GetWindowDrawList();
        dl->PushClipRect(at, ImVec2(at.x + cell_w, at.y + row_h), true);
        const std::string title = fit(s.title, cell_w), name = fit(s.name, cell_w);
        dl->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), title.c_str());
        dl->AddText(ImVec2(at.x, at.y + ImGui::GetTextLineHeight()), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                    name.c_str());
        dl->PopClipRect();
        ImGui::TableSetColumnIndex(2);
        ImGui::Text("%d", static_cast<int>(s.blocks.size()));
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void drop_target(int slot) {
    const cardview::View &v = cards[slot];
    if (!editable(v) || !ImGui::BeginDragDropTarget()) return;
    if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload(kPayload)) {
        if (p->DataSize == static_cast<int>(sizeof(DragPayload))) {
            DragPayload d;
            std::memcpy(&d, p->Data, sizeof d);
            drop_copy(d.slot, d.index, slot, d.revision);
        }
    }
    ImGui::EndDragDropTarget();
}

void body(int slot, float width) {
    cardview::View &v = cards[slot];
    ImGui::Text("Memory Card %d%s", slot + 1, v.dirty ? "  * Unsaved changes" : "");
    const std::string shown = path_text(v.path.filename());
    const std::string name = fit(shown.empty() ? "No card selected" : shown, ImGui::GetContentRegionAvail().x);
    ImGui::TextUnformatted(name.c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path_text(v.path).c_str());
    top_buttons(slot, width);
    if (!v.message.empty()) {
        ImGui::TextWrapped("Unavailable: %s", v.message.c_str());
        return;
    }
    if (!v.loaded) return;
    const bool good = v.card.valid;
    ImGui::TextColored(good ? ImVec4(0.35f, 0.85f, 0.55f, 1) : ImVec4(1.0f, 0.40f, 0.35f, 1), "%s",
                       good ? "Valid card" : "Damaged card");
    ImGui::SameLine(0, 0);
    ImGui::Text(" | %d / 15 blocks free", v.card.free_blocks);
    if (v.read_only) text_dim("Disk file is read-only: use Save Card As.");
    for (const std::string &e : v.card.errors) text_wrapped(e);
    block_strip(v.card);
    save_table(slot);
    if (v.card.valid && v.card.saves.empty()) text_dim("No saves. Drop a save from the other card here.");
}

void action_row(int slot, float width) {
    cardview::View &v = cards[slot];
    const bool sel = selection_valid(v), ok = editable(v);
    float x = 0;
    const char *labels[] = {"Export", "Import", copy_label(slot), "Delete", "Details"};
    const bool enabled[] = {sel && ok, ok, sel && ok, sel && ok, sel};
    for (int i = 0; i < 5; ++i) {
        flow(x, button_w(labels[i]), width, i == 0);
        if (!button_if(labels[i], enabled[i])) continue;
        switch (i) {
            case 0: act([&] { request_export(slot); }); break;
            case 1: act([&] { request_import(slot); }); break;
            case 2: act([&] { copy_selected(slot); }); break;
            case 3: request_delete(slot); break;
            case 4:
                details = true;
                details_slot = slot;
                break;
        }
    }
}

void backup_section() {
    if (!ImGui::CollapsingHeader("Backup locations (required before Save)")) return;
    ImGui::TextWrapped(
        "Choose two folders on distinct local NTFS volumes. Opening cards creates no backups. Existing backup "
        "versions are verified and reused.");
    const char *labels[] = {"Primary", "Secondary"};
    for (int i = 0; i < 2; ++i) {
        ImGui::PushID(i);
        const char *folder = api && service && api->get_backup_folder ? api->get_backup_folder(service, i) : nullptr;
        ImGui::TextWrapped("%s: %s", labels[i], folder && *folder ? folder : "Not configured");
        if (ImGui::Button("Choose backup folder"))
            qui::ui_pick_folder(g_model, "Memory card backup folder", [i](const char *path) {
                if (path && *path) set_backup_folder(i, Path(path));
            });
        ImGui::PopID();
    }
}

ImVec2 display_less(float d) {
    const ImVec2 ds = ImGui::GetIO().DisplaySize;
    return ImVec2(std::max(1.0f, ds.x - d), std::max(1.0f, ds.y - d));
}

// Opens the popup once per request; false while it is not open.
bool begin_dialog(const char *name, bool requested, bool &shown, bool *close_button, ImGuiWindowFlags flags) {
    if (!requested) return false;
    if (!shown) {
        ImGui::OpenPopup(name);
        shown = true;
    }
    return ImGui::BeginPopupModal(name, close_button, flags);
}

void details_dialog() {
    static bool shown = false;
    if (!details) shown = false;
    const ImVec2 ds = display_less(40);
    ImGui::SetNextWindowSize(ImVec2(std::min(ds.x, 700.0f), std::min(ds.y, 570.0f)), ImGuiCond_Appearing);
    if (!begin_dialog("Save details", details, shown, &details, 0)) return;
    const int slot = details_slot == 1 ? 1 : 0;
    const cardview::View &v = cards[slot];
    if (selection_valid(v)) {
        const cardview::Save &s = v.card.saves[v.selected];
        text_wrapped(s.title);
        ImGui::Separator();
        ImGui::Text("Memory Card: %d", slot + 1);
        ImGui::TextWrapped("Path: %s", path_text(v.path).c_str());
        ImGui::Text("PS1 file: %s", s.name.c_str());
        ImGui::Text("Game ID: %s", s.game_id.c_str());
        ImGui::Text("Region: %s", s.region.c_str());
        ImGui::Text("Size: %zu bytes | %zu blocks | %zu icon frames", static_cast<size_t>(s.size), s.blocks.size(),
                    s.icon_frames.size());
        ImGui::Text("Structure: %s",
                    v.card.structure_ok ? "Valid chain and directory" : "Card has errors / unsupported features");
        text_dim("PS1 cards do not store per-save modification dates.");
        if (ImGui::CollapsingHeader("Raw Shift-JIS title (unchanged)")) text_wrapped(s.raw_title);
    }
    if (ImGui::Button("Close")) details = false;
    if (!details) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void save_dialog() {
    const float w = std::min(display_less(32).x, 600.0f);
    ImGui::SetNextWindowSize(ImVec2(w, 0));
    if (!begin_dialog("Save Card confirmation", save_prompt.requested, save_prompt.popup_shown, nullptr, 0)) {
        if (!save_prompt.requested) save_prompt.popup_shown = false;
        return;
    }
    const int slot = save_prompt.card == 1 ? 1 : 0;
    ImGui::Text("Save Memory Card %d?", slot + 1);
    text_wrapped(path_text(save_prompt.path.empty() ? cards[slot].path : save_prompt.path));
    ImGui::TextWrapped(
        "Write this complete card draft after validation and verified backups? Existing Save As targets are never "
        "overwritten.");
    if (ImGui::Button("Cancel")) save_prompt.requested = false;
    ImGui::SameLine();
    if (ImGui::Button("Save")) confirm_save();
    if (!save_prompt.requested) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void delete_dialog() {
    if (!begin_dialog("Delete save from draft", delete_prompt.requested, delete_prompt.popup_shown, nullptr,
                      ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!delete_prompt.requested) delete_prompt.popup_shown = false;
        return;
    }
    ImGui::Text("Delete from Memory Card %d draft?", delete_prompt.card + 1);
    ImGui::TextWrapped("%s\n%s", delete_prompt.title.c_str(), delete_prompt.name.c_str());
    ImGui::TextUnformatted("The disk file stays unchanged until Save Card.");
    if (ImGui::Button("Cancel")) delete_prompt = DeletePrompt{};
    ImGui::SameLine();
    if (ImGui::Button("Delete")) confirm_delete();
    if (!delete_prompt.requested) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void guard_dialog() {
    // 650 wide, or as wide as the four buttons need, within the display.
    const ImGuiStyle &st = ImGui::GetStyle();
    float need = 2 * st.WindowPadding.x + 3 * st.ItemSpacing.x;
    for (const char *b : {"Keep Editing", "Discard Changes", "Save and Continue", "Save As and Continue"})
        need += button_w(b);
    const float w = std::min(display_less(32).x, std::max(650.0f, need));
    ImGui::SetNextWindowSize(ImVec2(w, 0));
    if (!begin_dialog("Unsaved card changes", guard.kind != 0, guard.popup_shown, nullptr, 0)) {
        if (guard.kind == 0) guard.popup_shown = false;
        return;
    }
    const int slot = guard.card == 1 ? 1 : 0;
    const cardview::View &v = cards[slot];
    ImGui::Text("Memory Card %d has unsaved changes.", slot + 1);
    text_wrapped(path_text(v.path));
    ImGui::TextUnformatted("Save the draft before closing or opening another card?");
    if (ImGui::Button("Keep Editing")) guard_keep();
    ImGui::SameLine();
    if (ImGui::Button("Discard Changes")) guard_discard();
    ImGui::SameLine();
    if (button_if("Save and Continue", editable(v) && v.writable)) guard_save();
    ImGui::SameLine();
    if (ImGui::Button("Save As and Continue")) act([] { guard_save_as(); });
    if (guard.kind == 0) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace

std::string fit(const std::string &text, float width) {
    if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
    std::string t = text;
    while (!t.empty()) {
        size_t cut = t.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
        t.erase(cut);
        if (ImGui::CalcTextSize((t + "...").c_str()).x <= width) return t + "...";
    }
    return "...";
}

size_t icon_frame(size_t frames, double seconds) {
    if (frames == 0) return 0;
    const double period = frames == 2 ? 0.32 : 0.22;
    return static_cast<size_t>(std::floor(seconds / period)) % frames;
}

void pane(int slot, float width, float height) {
    ImGui::PushID(slot);
    ImGui::BeginChild("card_pane", ImVec2(width, height), true, ImGuiWindowFlags_NoScrollbar);
    const float inner = ImGui::GetContentRegionAvail().x;
    const int k = action_lines(slot, inner);
    const ImGuiStyle &st = ImGui::GetStyle();
    const float body_h =
        std::max(1.0f, ImGui::GetContentRegionAvail().y - (k * ImGui::GetFrameHeightWithSpacing() + 2 * st.WindowPadding.y));
    ImGui::BeginChild("card_body", ImVec2(0, body_h), false);
    body(slot, ImGui::GetContentRegionAvail().x);
    ImGui::EndChild();
    drop_target(slot);
    action_row(slot, inner);
    ImGui::EndChild();
    ImGui::PopID();
}

void draw(LauncherModel *model) {
    g_model = model;
    if (!open) return;
    const float s = scale();
    const ImVec2 room = display_less(24);
    ImGui::SetNextWindowSize(ImVec2(std::min(room.x, 1280 * s), std::min(room.y, 840 * s)), ImGuiCond_Appearing);
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(room.x, 620 * s), std::min(room.y, 330 * s)), room);
    const char *name = "Memory Card Manager";
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    bool keep = true;
    // The close button closes the popup at once; the guard decides, and a
    // window that stays open is opened again next frame.
    if (!ImGui::BeginPopupModal(name, &keep, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings)) {
        if (!keep) request_close();
        return;
    }
    ImGui::TextWrapped("Drag or copy saves between card drafts. Disk files change only when you choose Save Card.");
    backup_section();
    const ImGuiStyle &st = ImGui::GetStyle();
    const float canvas_h =
        std::max(70.0f, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing() - st.ItemSpacing.y);
    ImGui::BeginChild("cards_canvas", ImVec2(ImGui::GetContentRegionAvail().x, canvas_h), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    const float avail = ImGui::GetContentRegionAvail().x;
    const float W = std::max(560 * s + st.ItemSpacing.x, avail);
    float ph = std::max(60.0f, ImGui::GetContentRegionAvail().y);
    if (W > avail) ph -= st.ScrollbarSize;
    const float pw = (W - st.ItemSpacing.x) / 2;
    pane(0, pw, ph);
    ImGui::SameLine(0, st.ItemSpacing.x);
    pane(1, pw, ph);
    ImGui::EndChild();
    if (!notice.empty()) {
        const std::string line = fit(notice, ImGui::GetContentRegionAvail().x);
        ImGui::TextUnformatted(line.c_str());
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", notice.c_str());
    }
    details_dialog();
    save_dialog();
    delete_dialog();
    guard_dialog();
    qui::card_embedded_pick_draw(model);
    if (!open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace card_manager_ui

namespace qui {

void card_embedded_pick_open(LauncherModel *model, PickRequest request) {
    request.embedded = true;
    open_builtin_picker(model, std::move(request));
}

// The browser in a modal of its own inside the manager's popup: a modal at
// the root would close the manager. Finishing closes that inner modal.
bool card_embedded_pick_draw(LauncherModel *model) {
    if (!g_picker.open || !g_picker.embedded) return false;
    const char *id = "##card_embedded_pick";
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowSize(ImVec2(std::min(720.0f, ImGui::GetIO().DisplaySize.x - 32), 0), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar)) return true;
    LauncherTheme fallback{};
    draw_builtin_rom_picker_contents(model, g_th ? *g_th : fallback, true);
    ImGui::EndPopup();
    return true;
}

void card_manager_button(LauncherModel *m, const LauncherTheme &th) {
    const QarnLauncherCCardApi *table = m && m->game ? m->game->card_api : nullptr;
    if (!table || table->version != 1) return;
    ImGui::BeginDisabled(m->cards_locked != 0);
    const bool pressed = ImGui::Button("Open Memory Card Manager");
    ImGui::EndDisabled();
    if (m->cards_locked && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Close the game before editing memory cards.");
    if (pressed && !m->cards_locked) card_manager_ui::open_manager(m);
    if (card_manager_ui::session_failed && !card_manager_ui::service) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(th.warn.r, th.warn.g, th.warn.b, th.warn.a));
        ImGui::TextUnformatted("Cannot create card service");
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();
}

void card_manager_draw(LauncherModel *model) { card_manager_ui::draw(model); }

void card_manager_shutdown() { card_manager_ui::shutdown(); }

void card_manager_after_present(LauncherModel *model) { card_manager_ui::run_pending_pick(model); }

bool card_manager_hold_close() {
    if (!card_manager_ui::any_dirty()) return false;
    card_manager_ui::arm_exit_guard();
    return true;
}

bool card_manager_exit_ready() { return card_manager_ui::exit_ready; }

}  // namespace qui
