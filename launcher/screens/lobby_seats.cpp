// One row of a room's seat or spectator table: drag handle and drop target,
// label, flag and name (with P2's memory-card button in PS1 rooms), status,
// latency and the host's kick box. Moves,
// swaps and kicks are requests through the netplay table; a refusal is one
// line in the netplay status and the next snapshot shows the outcome. The
// host-only gates here are conveniences: the receiving side refuses the same
// requests from anyone else.
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_profiles.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_lobby.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

namespace {

// Height of a table row, shared by the drop target, the grip and the centring sums, so a change
// here moves them together.
constexpr float kRowHeight = 42;
constexpr float kBoxSize = 34;
const char *const kBoot = "\xF0\x9F\xA5\xBE";
const char *const kHostSpectating = "This room cannot run the match with the host in the spectator table.";

ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The view holding wire slot `slot` and the row in it; null when none.
const LobbySeatView *view_of(const LobbySeatView *views, int count, int slot, int *row) {
    // Each view covers a half-open range of slots: with first_slot 8 and rows 2 it holds slots 8
    // and 9, and slot 10 is outside. The row output is written only on a match, so the caller
    // gives it a starting value.
    for (int i = 0; i < count; ++i) {
        const LobbySeatView &v = views[i];
        if (slot >= v.first_slot && slot < v.first_slot + v.rows) {
            *row = slot - v.first_slot;
            return &v;
        }
    }
    return nullptr;
}

// Slot 83: whether the host may run the match from the spectator table.
// Null in this game's table, so the host never moves there.
bool host_may_spectate(const QarnLauncherCNetplayCallbacks *np) {
    // The stored pointer is cast to the signature it is called with. Nothing checks that cast, so
    // whatever fills this table entry must really take the user data and return an int32_t.
    if (!np->host_spectator_match) return false;
    auto fn = reinterpret_cast<int32_t (*)(void *)>(np->host_spectator_match);
    return fn(np->user_data) != 0;
}

// Besides other members' rows, this also carries the host's own row when the spectator table is
// involved. It calls move_member unchecked, so both call sites in lobby_seat_drop test the pointer
// first.
void move_other(const QarnLauncherCNetplayCallbacks *np, const QarnLauncherCNetplayMember &who,
                const LobbySeatView &target, int row, int from, int to) {
    // Zero means the request went through and leaves the status alone. Rows count from 0 but are
    // shown from 1, so row 2 under prefix P reads P3.
    if (np->move_member(np->user_data, from, to) != 0)
        std::snprintf(g_np.status, sizeof g_np.status, "Could not move %s to %s%d.", who.name, target.prefix, row + 1);
}

// Rule 2c: a swap request for a taken target, a seat move for a free one.
void move_self(const QarnLauncherCNetplayCallbacks *np, const LobbySeatView &target, int row, int to) {
    // A taken target ends here whatever the answer, so it can never fall through to the plain seat
    // move, which is meant for free seats.
    if (target.taken[row]) {
        if (!np->seat_swap_request)
            std::snprintf(g_np.status, sizeof g_np.status, "%s%d is taken.", target.prefix, row + 1);
        else if (np->seat_swap_request(np->user_data, to) != 0)
            std::snprintf(g_np.status, sizeof g_np.status, "Could not ask %s to swap seats.", target.members[row].name);
        return;
    }
    // A table without the callback and a refused request give the same line. The short-circuit
    // keeps the null pointer from being called.
    if (!np->seat_move_self || np->seat_move_self(np->user_data, to) != 0)
        std::snprintf(g_np.status, sizeof g_np.status, "Could not move to %s%d (seat refused by the host).",
                      target.prefix, row + 1);
}

// Another member's row moves only by the host through move_member. The local row needs just one of
// the three routes. This decides only whether a drag may start; lobby_seat_drop still checks the
// particular target.
bool row_draggable(const QarnLauncherCNetplayCallbacks *np, const QarnLauncherCNetplayMember &m, bool taken, bool host) {
    if (!taken) return false;
    if (!m.local) return host && np->move_member;
    return (host && np->move_member) || np->seat_move_self || np->seat_swap_request;
}

// Changes only the vertical position and keeps the x the table column has set. With a 42 pixel row
// and a line height of 20, text starts 11 below the row's top. A null colour keeps the current
// text colour, so push and pop are both skipped.
void text_centred(const char *text, float row_top, float line_h, const VizColor *color) {
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + (kRowHeight - line_h) / 2));
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, v4(*color));
    ImGui::TextUnformatted(text);
    if (color) ImGui::PopStyleColor();
}

void draw_grip(ImVec2 pos, const VizColor &color) {
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float x0 = pos.x + (28 - 14) / 2.0f, y0 = pos.y + kRowHeight / 2 - 4;
    for (int i = 0; i < 3; ++i)
        dl->AddLine(ImVec2(x0, y0 + 4.0f * i), ImVec2(x0 + 14, y0 + 4.0f * i), ImGui::GetColorU32(v4(color)), 1.5f);
}

// Shows a real button only when lobby_kick_refusal returns null. Otherwise it paints a box of the
// same size whose tooltip gives the reason, so the column keeps its layout for each kind of row.
void draw_kick(const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, const LobbySeatView &v, int row,
               bool host, float top) {
    char boot[16];
    emoji_display(kBoot, boot, sizeof boot);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + (kRowHeight - kBoxSize) / 2));
    const char *why = lobby_kick_refusal(np, v, row, host);
    if (!why) {
        // The text after ## is not displayed but is part of the widget's ID. The same label recurs
        // in each row, and the PushID in draw_lobby_seat_row keeps the buttons apart.
        if (ImGui::Button((std::string(boot) + "##kick").c_str(), ImVec2(kBoxSize, kBoxSize)))
            np->kick_member(np->user_data, v.first_slot + row);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Kick player");
        return;
    }
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Drawing through the draw list creates no ImGui item. The Dummy reserves the space and is the
    // item that the hover test at the end of the function asks about.
    ImGui::Dummy(ImVec2(kBoxSize, kBoxSize));
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRect(p, ImVec2(p.x + kBoxSize, p.y + kBoxSize), ImGui::GetColorU32(v4(th.border)),
                ImGui::GetStyle().FrameRounding);
    const ImVec2 ts = ImGui::CalcTextSize(boot);
    dl->AddText(ImVec2(p.x + (kBoxSize - ts.x) / 2, p.y + (kBoxSize - ts.y) / 2),
                ImGui::GetColorU32(ImGuiCol_TextDisabled), boot);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", why);
}

// P2's memory-card button: a small card, lit while P2's card serves as
// everyone's slot 2; P2 (offer or withdraw) and the host (guest cards on or
// off) may click it.
void draw_memcard_button(const LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np,
                         const QarnLauncherCNetplayMember &p2, bool host, float top) {
    // Both the picture and the click handler take their state from lobby_seat_memcard, so the
    // button cannot offer one action and carry out another.
    const SeatMemcard c = lobby_seat_memcard(np, p2, host);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + (kRowHeight - 18) / 2));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // With action 0 the button takes no clicks. The hover test below allows disabled items, so the
    // tooltip can still explain the card's state to those who may only look.
    ImGui::BeginDisabled(c.action == 0);
    const bool pressed = ImGui::InvisibleButton("##p2_memcard", ImVec2(26, 18));
    ImGui::EndDisabled();
    settings_item_mark("lobby/p2_memcard", c.in ? "in" : "out");
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // The edge is green when the card is in, bright when the pointer is over a clickable button,
    // and the plain border colour otherwise.
    const ImU32 edge = ImGui::GetColorU32(v4(c.in ? th.good : hovered && c.action ? th.text : th.border));
    const ImVec2 q(p.x + 26, p.y + 18);
    dl->AddRectFilled(p, q, ImGui::GetColorU32(v4(c.in ? th.good : th.control)), 2);
    dl->AddRect(p, q, edge, 2, 0, 1.5f);
    // The four contacts start 5, 9.5, 14 and 18.5 from the left and are 2.5 wide. The last ends at
    // 21, leaving the same margin of 5 on both sides of the 26 wide card.
    for (int i = 0; i < 4; ++i) {  // the card's contacts
        const float x = p.x + 5 + 4.5f * static_cast<float>(i);
        dl->AddRectFilled(ImVec2(x, q.y - 6), ImVec2(x + 2.5f, q.y - 2),
                          ImGui::GetColorU32(v4(c.in ? th.panel : th.text_muted)));
    }
    if (hovered) ImGui::SetTooltip("%s", c.tooltip.c_str());
    if (pressed) lobby_seat_memcard_click(m, np, p2, host);
}

}  // namespace

// Turns a drop into one request at most. The dragged slot is looked up in the views to learn who
// is moving, then the choice depends on whether that member is local, whether this machine hosts,
// and whether a spectator place is involved.
void lobby_seat_drop(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np, const LobbySeatView &target, int row,
                     const LobbySeatView *views, int view_count, bool host, int from) {
    (void)m;
    const int to = target.first_slot + row;
    int from_row = 0;
    // A slot outside the given views, or an empty view list, gives a null source. The next test
    // must come before the members are read, and it also ignores a row dropped on itself.
    const LobbySeatView *source = view_count > 0 ? view_of(views, view_count, from, &from_row) : nullptr;
    if (!source || from == to) return;
    const QarnLauncherCNetplayMember &who = source->members[from_row];
    // For someone else's row only the host has a route. On other machines the drop ends here
    // without a status line.
    if (!who.local) {
        if (host && np->move_member) move_other(np, who, target, row, from, to);
        return;
    }
    const bool may_spectate = host_may_spectate(np);
    // For the host's own row, any move touching the spectator table goes through move_member if
    // spectating is allowed. If it is not, a spectator target is refused with a status line, while
    // a move from the spectator table to a player seat goes on to move_self.
    if (host && (source->spectator || target.spectator)) {
        if (may_spectate && np->move_member) {
            move_other(np, who, target, row, from, to);
            return;
        }
        if (target.spectator && !may_spectate) {
            safe_copy(g_np.status, kHostSpectating);
            return;
        }
    } else if (!host && source->spectator && target.taken[row] && target.members[row].host && !may_spectate) {
        // Here a spectator has dropped their own row on the host's seat. A swap would put the host
        // among the spectators, so it is stopped before any request is sent.
        safe_copy(g_np.status, kHostSpectating);
        return;
    }
    move_self(np, target, row, to);
}

// The first matching case wins, so the order sets the priority: host, spectator, missing packages,
// missing files, ready. A ready member with packages_missing 0 and files_missing 2 therefore shows
// "Needs files". Tone 0 is drawn in the good colour, 1 as a warning and 2 muted.
SeatStatus lobby_seat_status(const LauncherModel *m, const QarnLauncherCNetplayMember &r, bool spectator) {
    SeatStatus s{"Not ready", 1, {}};
    if (r.host)
        s = {"Host", 0, {}};
    else if (spectator)
        s = {"Watching", 2, {}};
    else if (r.mods_known && r.packages_missing > 0)
        s = {"Needs mods", 1, {}};
    else if (r.mods_known && r.files_missing > 0)
        s = {"Needs files", 1, {}};
    else if (r.ready)
        s = {"Connected", 0, {}};
    // The tooltip has its own order, separate from the text. A host in the spectator table reads
    // "Host" but gets the spectator tooltip, and a member who lacks packages gets only the BIOS
    // line, if there is one.
    if (spectator)
        s.tooltip = "Runs the match in sync. Its controllers do not reach the game.";
    else if (!r.host && !r.ready && !(r.mods_known && (r.packages_missing > 0 || r.files_missing > 0)))
        s.tooltip = "Has not selected their copy of the game yet.";
    else if (!r.host && r.mods_known && r.packages_missing == 0 && r.files_missing > 0)
        s.tooltip = "Has to select: " + lobby_files_labels(m, r.missing_text);
    else if (r.has_bios_info)  // only PS1 games' members report it
        s.tooltip = std::string("BIOS: ") + (r.uses_free_bios ? "OpenBIOS" : "SCPH-1001") +
                    (r.has_bios_dump ? "" : " (no SCPH dump)");
    return s;
}

// Index 0 is the slot-1 card. It counts as in use only when it is switched on and has a path.
bool lobby_local_memcard(const LauncherModel *m) {
    return m->settings.card_enabled[0] > 0 && m->settings.memcard_path[0][0] != 0;
}

// Works out the state, the permitted action and the tooltip without drawing or changing anything,
// so the button and its click handler can both call it.
SeatMemcard lobby_seat_memcard(const QarnLauncherCNetplayCallbacks *np, const QarnLauncherCNetplayMember &p2,
                               bool host) {
    // A table that has no callback for the guest policy counts as allowing guest cards.
    const bool guests = !np->memcard_guest_allowed || np->memcard_guest_allowed(np->user_data) != 0;
    SeatMemcard c{};
    c.in = guests && p2.memcard_capable && p2.has_memcard && p2.memcard_offered;
    // Action 1 is P2's own offer, 2 is the host's guest switch, and 0 only shows the state. The
    // host never gets action 1, even if the P2 row is local.
    c.action = p2.local && !host ? 1 : host && np->memcard_guest_set ? 2 : 0;
    const char *hint = "";
    if (c.action == 1)
        hint = p2.memcard_offered ? "\n\nClick to keep your card to yourself."
                                  : "\n\nClick to bring your card as slot 2.";
    else if (c.action == 2)
        hint = guests ? "\n\nClick to turn guest memory cards off." : "\n\nClick to allow guest memory cards.";
    char name[128];
    // The button is also drawn beside an open second seat, where the name may be empty, so "P2" is
    // put into the sentence instead.
    emoji_display(p2.name[0] ? p2.name : "P2", name, sizeof name);
    char text[512];
    // The cases run from the widest reason to the narrowest: host policy, then capability, then a
    // card in use. Once those have passed and the card is still out, the only condition left is
    // that P2 has not offered it.
    if (c.in)
        std::snprintf(text, sizeof text,
                      "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                      "match. The host's slot-2 card is not used.%s",
                      name, hint);
    else if (!guests)
        std::snprintf(text, sizeof text,
                      "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot "
                      "choices only.%s",
                      hint);
    else if (!p2.memcard_capable)
        std::snprintf(text, sizeof text,
                      "P2's memory card stays out: %s cannot bring a card to this match;\nslot 2 comes from the "
                      "host's choice.%s",
                      name, hint);
    else if (!p2.has_memcard)
        std::snprintf(text, sizeof text,
                      "P2's memory card stays out: %s has no slot-1 card in use;\nslot 2 comes from the host's "
                      "choice.%s",
                      name, hint);
    else
        std::snprintf(text, sizeof text,
                      "P2's memory card is out: %s keeps their slot-1 card to themselves;\nslot 2 comes from the "
                      "host's choice.%s",
                      name, hint);
    c.tooltip = text;
    return c;
}

void lobby_seat_memcard_click(const LauncherModel *m, const QarnLauncherCNetplayCallbacks *np,
                              const QarnLauncherCNetplayMember &p2, bool host) {
    void *u = np->user_data;
    // The action is worked out again from the current callbacks. For action 1 the offer flag is
    // inverted, so an offered card sends 0, and the local card's presence goes along with it.
    // memcard_policy_set is called unchecked because draw_lobby_seat_row draws the button only
    // when it exists. For action 2 a missing guest policy counts as allowed, so the click sends 0.
    const SeatMemcard c = lobby_seat_memcard(np, p2, host);
    if (c.action == 1)
        np->memcard_policy_set(u, lobby_local_memcard(m) ? 1 : 0, p2.memcard_offered ? 0 : 1);
    else if (c.action == 2)
        np->memcard_guest_set(u, np->memcard_guest_allowed && !np->memcard_guest_allowed(u) ? 1 : 0);
}

// Null means the kick may go ahead, and draw_kick relies on that before calling kick_member. Any
// other result is a fixed string for the tooltip.
const char *lobby_kick_refusal(const QarnLauncherCNetplayCallbacks *np, const LobbySeatView &v, int row, bool host) {
    const bool taken = v.taken[row];
    if (taken && host && !v.members[row].host && np->kick_member) return nullptr;
    if (!host) return "Only the host can kick";
    if (!taken) return v.spectator ? "Open seat" : "Open slot";
    if (v.members[row].host) return "Cannot kick the host";
    // Reached only by a host looking at a taken row that is not the host's own, so the one cause
    // left is a table without kick_member.
    return "Kick unavailable";
}

// Must be called inside a started table with at least six columns, as it fills columns 0 to 5 of a
// new row. A drop, a kick or a card click sends its request right away, in the middle of drawing.
void draw_lobby_seat_row(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np,
                         const LobbySeatView &v, int row, const LobbySeatView *views, int view_count, bool host,
                         float line_h) {
    const QarnLauncherCNetplayMember &r = v.members[row];
    const bool taken = v.taken[row];
    const int slot = v.first_slot + row;
    char label[16];
    std::snprintf(label, sizeof label, "%s%d", v.prefix, row + 1);
    // The offset of 100 keeps a spectator row's ID apart from a player row's, even if both tables
    // were to give the same slot number.
    ImGui::PushID(slot + (v.spectator ? 100 : 0));
    ImGui::TableNextRow(0, kRowHeight);
    ImGui::TableSetColumnIndex(0);
    // The row's top is saved before any widget moves the cursor. Each later cell centres its
    // content from this value and not from where the last widget ended.
    const float top = ImGui::GetCursorScreenPos().y;
    // An invisible selectable across all columns makes the whole row a drop target. Overlap has to
    // be allowed, or it would take the mouse from the handle, the card and the kick button drawn
    // over it.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | kQarnSelectableAllowOverlap, ImVec2(0, kRowHeight));
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload(kSeatPayload)) {
            int from = -1;
            // The payload is the dragged row's wire slot, stored by the drag source below. It is
            // copied out because ImGui hands it over as untyped bytes.
            std::memcpy(&from, p->Data, sizeof from);
            lobby_seat_drop(m, np, v, row, views, view_count, host, from);
        }
        ImGui::EndDragDropTarget();
    }
    // The selectable has moved the cursor below itself. Going back to its top left puts the handle
    // over the row and not under it.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMin().x, top));
    const bool drag = row_draggable(np, r, taken, host);
    const ImVec2 grip = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, kRowHeight));
    draw_grip(grip, drag ? th.text_muted : th.border);
    if (drag) {
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // What is drawn before EndDragDropSource appears in the preview that follows the pointer:
        // the label, the name and a short status.
        if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
            const int32_t payload = slot;
            ImGui::SetDragDropPayload(kSeatPayload, &payload, sizeof payload);
            char name[128];
            emoji_display(r.name, name, sizeof name);
            ImGui::TextUnformatted(label);
            ImGui::SameLine(0, 28);
            ImGui::TextUnformatted(name);
            ImGui::SameLine(0, 28);
            ImGui::PushStyleColor(ImGuiCol_Text, v4(th.good));
            ImGui::TextUnformatted(r.host ? "Host" : v.spectator ? "Watching" : "Connected");
            ImGui::PopStyleColor();
            ImGui::EndDragDropSource();
        }
    }
    ImGui::TableSetColumnIndex(1);
    text_centred(label, top, line_h, nullptr);
    ImGui::TableSetColumnIndex(2);
    if (taken) {
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + (kRowHeight - line_h) / 2));
        if (r.country[0]) {
            np_draw_country_flag(th, r.country);
            ImGui::SameLine();
        }
        char name[128];
        emoji_display(r.name, name, sizeof name);
        ImGui::TextUnformatted(name);
        if (!r.local) np_player_menu(m, th, r.reserved_id, r.name, nullptr);
    } else {
        text_centred(v.spectator ? "Open seat" : "Open slot", top, line_h, &th.text_muted);
    }
    char mark[32];
    std::snprintf(mark, sizeof mark, "room/%s/name", label);
    settings_item_mark(mark, taken ? r.name : "");
    // Row 1 of the player table is P2's seat. The test does not ask whether it is taken, so the
    // button is there for an open seat as well.
    if (!v.spectator && row == 1 && np->memcard_policy_set && launcher_profile_is_ps1(m->system_profile)) {
        ImGui::SameLine(0, 10);
        draw_memcard_button(m, th, np, r, host, top);
    }
    std::snprintf(mark, sizeof mark, "room/%s/status", label);
    ImGui::TableSetColumnIndex(3);
    if (taken) {
        const SeatStatus st = lobby_seat_status(m, r, v.spectator);
        text_centred(st.text, top, line_h, st.tone == 0 ? &th.good : st.tone == 1 ? &th.warn : &th.text_muted);
        settings_item_mark(mark, st.text);
        if (!st.tooltip.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", st.tooltip.c_str());
    } else {
        text_centred("Waiting", top, line_h, &th.text_muted);
        settings_item_mark(mark, "Waiting");
    }
    ImGui::TableSetColumnIndex(4);
    char latency[24] = "\xE2\x80\x94";
    // Open seats, the local player and a negative latency show a muted dash. A latency of 0 is a
    // real value and reads "0 ms".
    const bool dash = !taken || r.local || r.latency_ms < 0;
    if (!dash) std::snprintf(latency, sizeof latency, "%d ms", r.latency_ms);
    text_centred(latency, top, line_h, dash ? &th.text_muted : nullptr);
    ImGui::TableSetColumnIndex(5);
    draw_kick(th, np, v, row, host, top);
    ImGui::PopID();
}

}  // namespace qui
