// The first netplay screens: the mode page (view 8) choosing LAN / Direct IP
// or online play, the sign-in page (view 9) that moves on by itself once the
// account is signed in, and the "Player Name" modal; with the name shown to
// others (np_effective_name) and the helpers the netplay screens share.
// Two file timers in ImGui seconds (0: stopped) time the quiet check of a
// saved sign-in and the wait for the browser.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/screens/netplay_screens.h"
#include "imgui_internal.h"

namespace qui {

namespace {

// Set on the first frame the sign-in page draws with account state 1 and cleared when it draws any
// other state. Once the difference to now passes 10 seconds, the page offers a retry.
double s_signin_waiting_since = 0;
// Holds when online_card first saw state 1 with sign-in available. For the first 5 seconds from
// then the online card stays disabled; after that it can be clicked even though the check still
// runs.
double quiet_signin_since = 0;

const char *tr(const char *text) { return launcher_i18n_text(text); }

// These sentences stay in their source form here, because the language is looked up at run time.
// Whoever draws one passes it through tr first.
constexpr const char *kOnlineText =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
constexpr const char *kNoSignInText = "Online play requires Discord sign-in. Sign-in is currently unavailable.";
constexpr const char *kNotAvailableText = "Online play is not available in this build.";
// The three escaped bytes are the UTF-8 ellipsis. A hex escape swallows any hex digit that follows
// it, so keep the bytes at the end of the literal or split the string after them.
constexpr const char *kChecking = "Checking your saved sign-in\xE2\x80\xA6";
constexpr const char *kConnecting = "Connecting to lobby server\xE2\x80\xA6";

// A missing slot and a null answer both become "", so callers can test the first character for
// "nothing to say". The caller must still know that the table itself is not null, since it reads
// the slot from it.
const char *slot_text(const char *(*slot)(void *), void *user) {
    const char *text = slot ? slot(user) : nullptr;
    return text ? text : "";
}

// Sign-in counts as available when it can be started and the service says so.
bool signin_available(const QarnLauncherCNetplayCallbacks *np) {
    // A table that cannot start a login counts as unavailable whatever account_available would
    // answer. The pointers are tested from left to right, so the call at the end is reached with
    // both slots present.
    return np && np->account_login_begin && np->account_available && np->account_available(np->user_data) != 0;
}

// Shared by the online card and the sign-in page, so both routes reach the netplay view in the
// same condition: mode 2, no list request recorded, and the connecting line in place of an older
// status.
void enter_online_list(LauncherModel *m) {
    m->netplay_mode = 2;
    m->lobby_list_requested = 0;
    safe_copy(m->netplay_status, tr(kConnecting));
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
}

void heading(const LauncherTheme &th, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, np_col(th.accent2));
    eyebrow_tracked(text);
    ImGui::PopStyleColor();
}

// The online card's text and whether it is disabled, from the account.
struct OnlineCard {
    // Kept untranslated; draw_netplay_mode_page runs it through tr when it draws the card.
    const char *text;
    bool disabled;
    // -1 keeps a table without account_state apart from a real state 0, which
    // signed_out_with_reason would otherwise take as signed out.
    int state;        // account state read this frame, -1 without the slot
    bool signin;      // sign-in available
    bool quiet;       // the quiet check runs
    bool quiet_late;  // ... for more than 5 seconds
};

// Decides in steps: no usable table, no account slot, the quiet check, any other account state,
// and last the missing connect slot. Each path except the quiet check sets quiet_signin_since back
// to 0, so a later check gets its full 5 seconds.
OnlineCard online_card(const QarnLauncherCNetplayCallbacks *np) {
    OnlineCard c{kNotAvailableText, true, -1, false, false, false};
    // A table with just one of the two slots goes on. With connect but no account_state the card
    // stays clickable, and the click leads to the sign-in page because no state 2 can be read.
    if (!np || (!np->account_state && !np->connect)) {
        quiet_signin_since = 0;
        return c;
    }
    if (!np->account_state) {
        quiet_signin_since = 0;
        c.text = kNoSignInText;
        c.disabled = false;
    } else {
        c.signin = signin_available(np);
        c.state = np->account_state(np->user_data);
        // State 1 here means a saved sign-in is being checked. If the check was first seen at
        // 12.0, the card is disabled with the checking text at 16.9, and at 17.0 it gets the
        // normal text and can be clicked.
        if (c.state == 1 && c.signin) {
            const double now = ImGui::GetTime();
            // 0 means stopped, so the start is stored once and later frames measure from the same
            // moment.
            if (quiet_signin_since == 0) quiet_signin_since = now;
            c.quiet = true;
            c.quiet_late = now - quiet_signin_since >= 5.0;
            c.text = c.quiet_late ? kOnlineText : kChecking;
            c.disabled = !c.quiet_late;
        } else {
            quiet_signin_since = 0;
            c.text = c.signin ? kOnlineText : kNoSignInText;
            c.disabled = false;
        }
    }
    // This comes last because it overrides whatever the account gave: without connect there is no
    // online play to enter. The state, signin and quiet fields keep their values, so the status
    // line below the cards still reflects the account.
    if (!np->connect) {
        c.text = kNotAvailableText;
        c.disabled = true;
    }
    return c;
}

// Whether a signed-out account has a sentence to show: a saved sign-in kept
// for another server says so in the error text while the state is 0.
bool signed_out_with_reason(int state, const QarnLauncherCNetplayCallbacks *np) {
    return state == 0 && np && *slot_text(np->account_error, np->user_data);
}

// Draws at most one line, tested in order: signed in, quiet check, then a failed or explained
// signed-out state. With nothing to report it draws nothing.
void mode_status_line(const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, const OnlineCard &c) {
    // signin is true only when online_card had a table, so this test also guards the read of
    // np->account_handle below.
    if (c.state == 2 && c.signin) {
        np_text(th.text_muted, tr("Signed in as"));
        ImGui::SameLine(0, 6);
        char shown[128];
        emoji_display(slot_text(np->account_handle, np->user_data), shown, sizeof shown);
        np_text(th.good, shown);
    } else if (c.quiet) {
        np_text(th.text_muted,
                c.quiet_late ? tr("Still checking your saved sign-in. Online play requires sign-in.") : tr(kChecking));
    } else if ((c.state == 3 || signed_out_with_reason(c.state, np)) && c.signin) {
        const char *error = slot_text(np->account_error, np->user_data);
        char line[400];
        std::snprintf(line, sizeof line, tr("Not signed in%s%s"), *error ? " \xE2\x80\x94 " : "", error);
        np_text(th.warn, line, 760);
    }
}

}  // namespace

// Joins three conditions into one pointer: a model, netplay_available set, and a table. Callers
// test the result for null and then each slot they use, as slots may be missing one by one.
const QarnLauncherCNetplayCallbacks *np_table(const LauncherModel *m) {
    return m && m->netplay_available ? m->netplay : nullptr;
}

ImVec4 np_col(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// wrap is a width in pixels counted from the cursor; 0 or less leaves the text unwrapped. Null
// text draws as an empty line.
void np_text(const VizColor &c, const char *text, float wrap) {
    ImGui::PushStyleColor(ImGuiCol_Text, np_col(c));
    // ImGui wants a position inside the window, not a width, so the cursor is added: at x 20 a
    // wrap of 640 breaks lines at 660. The pop below must use the same test, or the wrap stack
    // goes out of balance.
    if (wrap > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(text ? text : "");
    if (wrap > 0) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

namespace {

// Getter that ImGui calls for the entries of the display combo. The index stays below the clamped
// count that np_display_combo passes, and an empty slot shows as a blank entry.
bool display_label(void *data, int index, const char **out) {
    const char *text = static_cast<const LauncherModel *>(data)->netplay_views[index];
    *out = text ? text : "";
    return true;
}

}  // namespace

void np_display_combo(LauncherModel *m) {
    // The count is limited to 16, which also bounds the index display_label uses. A negative count
    // becomes 0 and draws nothing.
    const int n = std::clamp<int32_t>(m->netplay_view_count, 0, 16);
    if (n <= 1) return;
    // Works on a copy, so a stored index that is out of range is shown clamped but not rewritten:
    // index 7 with 3 views shows the third entry, and the setting changes when the player picks
    // one.
    int current = std::clamp<int32_t>(m->settings.netplay_view_index, 0, n - 1);
    ImGui::SetNextItemWidth(200);
    // ImGui does not draw the part from ## on; it serves the widget's id. It belongs to the
    // translation key all the same.
    if (ImGui::Combo(tr("Your display##netplay_view"), &current, display_label, m, n))
        m->settings.netplay_view_index = current;
    settings_item_mark("netplay/display");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Only changes your view. Other players can use a different size."));
    ImGui::Spacing();
}

// Stops both waits together, so the next visit measures its 5 and 10 seconds from its own first
// frame rather than from an earlier one.
void np_entry_reset_timers() { s_signin_waiting_since = quiet_signin_since = 0; }

// Every value other than 1 reads as 2, and so does a null model: LAN has to be chosen explicitly,
// and an unset mode counts as online.
int np_mode(const LauncherModel *m) { return m && m->netplay_mode == 1 ? 1 : 2; }

// The account handle wins only while the state is 2 and the handle is not empty; otherwise the
// locally saved name is used. The result is a borrowed pointer into the service or the model, so
// copy it before changing either.
const char *np_effective_name(const LauncherModel *m) {
    if (!m) return "";
    const QarnLauncherCNetplayCallbacks *np = np_table(m);
    if (np && np->account_state && np->account_handle && np->account_state(np->user_data) == 2) {
        const char *handle = np->account_handle(np->user_data);
        if (handle && *handle) return handle;
    }
    return m->settings.player_name;
}

// Draws one clickable card. An invisible button takes mouse, keyboard and id handling, and the
// visible card is painted over its area, so the button has to come first for the hover and focus
// state to be known when colours are picked.
bool np_mode_card(const LauncherTheme &th, const char *id, const char *title, const char *text, float width,
                  bool online) {
    // Both cards use the inner label "##card"; the pushed id keeps them separate for ImGui.
    ImGui::PushID(id);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
    char mark[48];
    std::snprintf(mark, sizeof mark, "np_mode/%s", id);
    settings_item_mark(mark);
    const bool lit = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 bottom(top.x + width, top.y + 150);
    // GetColorU32 applies the current style alpha, which BeginDisabled lowers. That is how the
    // online card turns dim without any colours of its own for the disabled state.
    dl->AddRectFilled(top, bottom, ImGui::GetColorU32(np_col(lit ? th.panel_hovered : th.panel)), 10);
    const VizColor &edge = lit ? (online ? th.accent : th.focus_ring) : th.border;
    dl->AddRect(top, bottom, ImGui::GetColorU32(np_col(edge)), 10, 0, lit ? 2.0f : 1.0f);
    const ImVec2 title_at(top.x + 20, top.y + 18), text_at(top.x + 20, top.y + 50);
    dl->AddText(title_at, ImGui::GetColorU32(np_col(online ? th.accent2 : th.text)), title);
    // The text starts 20 pixels in and wraps at width - 48, leaving 28 on the right: a 420 wide
    // card wraps at 372, so lines end by 392.
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), text_at, ImGui::GetColorU32(np_col(th.text_muted)), text,
                nullptr, width - 48);
    // ImGui's text capture (LogToBuffer and the like) sees the card as it sees widgets.
    ImGui::LogRenderedText(&title_at, title);
    ImGui::LogRenderedText(&text_at, text);
    // The next item goes 14 pixels under the 150 high card. The mode page sets its own position
    // after each card, because it places the two side by side.
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 164));
    ImGui::PopID();
    return clicked;
}

// The saved server address is applied and the service pumped before online_card reads the account,
// so the card and the status line show what this frame's pump brought in.
void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme &th) {
    const QarnLauncherCNetplayCallbacks *np = np_table(m);
    np_display_combo(m);
    np_apply_saved_lobby_url(m);
    if (np && np->pump) np->pump(np->user_data);
    heading(th, tr("NETPLAY"));
    const float avail = ImGui::GetContentRegionAvail().x;
    np_text(th.text_muted, tr("How do you want to play? You can change this any time by coming back here."),
            avail < 760 ? avail : 760);
    ImGui::Dummy(ImVec2(0, 18));
    // On narrow windows the cards share the width: 800 gives (800 - 30) / 2 = 385 each, and two of
    // them with the 24 pixel gap take 794.
    const float card_w = avail > 900 ? 420 : (avail - 30) / 2;
    // Kept because each card moves the cursor below itself. The second card and the status line,
    // 190 pixels down, are both placed from this corner.
    const ImVec2 cards_top = ImGui::GetCursorScreenPos();
    if (np_mode_card(th, "lan", tr("LAN / Direct IP"),
                     tr("Play with someone on your network, or connect straight to an address they give you. No "
                        "account, no lobby server."),
                     card_w, false)) {
        // Clears what an earlier online visit may have left, so its list request and status text
        // do not carry over into LAN mode.
        m->lobby_list_requested = 0;
        m->netplay_status[0] = '\0';
        m->netplay_mode = 1;
        launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
    }
    const OnlineCard card = online_card(np);
    ImGui::SetCursorScreenPos(ImVec2(cards_top.x + card_w + 24, cards_top.y));
    ImGui::BeginDisabled(card.disabled);
    const bool online = np_mode_card(th, "online", tr("Online Netplay"), tr(card.text), card_w, true);
    ImGui::EndDisabled();
    if (online) {
        // The state is read again at the click. Signed in goes straight to the lobby list;
        // everything else goes to the sign-in page, which moves on by itself when it reads state
        // 2.
        if (np && np->account_state && np->account_state(np->user_data) == 2)
            enter_online_list(m);
        else
            launcher_model_set_view(m, LAUNCHER_VIEW_SIGN_IN);
    }
    ImGui::SetCursorScreenPos(ImVec2(cards_top.x, cards_top.y + 190));
    mode_status_line(th, np, card);
}

void draw_netplay_signin_page(LauncherModel *m, const LauncherTheme &th) {
    const QarnLauncherCNetplayCallbacks *np = np_table(m);
    int state = 0;
    if (np) {
        np_apply_saved_lobby_url(m);
        if (np->pump) np->pump(np->user_data);
        state = np->account_state ? np->account_state(np->user_data) : 0;
        // Leaves before anything is drawn, since the view has already been switched. This one test
        // covers both a finished browser sign-in and an account that was signed in on arrival.
        if (state == 2) {
            enter_online_list(m);
            return;
        }
    }
    heading(th, tr("SIGN IN"));
    np_text(th.text,
            tr("Signing in with Discord gives you a name that is yours across sessions and devices, on this server "
               "and any other that uses it."),
            640);
    ImGui::Spacing();
    np_text(th.text_muted,
            tr("Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and pick "
               "those to play without signing in."),
            640);
    ImGui::Dummy(ImVec2(0, 16));
    // Used by the first button and by the retry. The return value is not looked at; the outcome
    // shows through account_state and account_error, which the page reads again each frame.
    auto begin_login = [&] {
        if (np && np->account_login_begin) np->account_login_begin(np->user_data);
    };
    if (state == 1) {
        const double now = ImGui::GetTime();
        if (s_signin_waiting_since == 0) s_signin_waiting_since = now;
        np_text(th.accent2, tr("Waiting for Discord\xE2\x80\xA6"));
        np_text(th.text_muted,
                tr("Finish signing in on the page that opened in your browser. This screen will move on by itself."),
                640);
        // With the wait started at 30.0, nothing is added at 40.0 and the retry appears just after
        // it.
        if (now - s_signin_waiting_since > 10.0) {
            np_text(th.text_muted,
                    tr("Still waiting. If the browser never opened, or you closed the page, start again:"));
            if (ImGui::Button(tr("Retry Discord Sign In"), ImVec2(240, 36))) {
                // Restarting the wait hides the button for another 10 seconds, so the new attempt
                // gets its time before a further retry is offered.
                s_signin_waiting_since = ImGui::GetTime();
                begin_login();
            }
        }
    } else {
        s_signin_waiting_since = 0;
        if (ImGui::Button(tr("Sign in with Discord"), ImVec2(240, 40))) begin_login();
        settings_item_mark("signin/discord");
        if ((state == 3 || signed_out_with_reason(state, np)) && np) {
            const char *error = slot_text(np->account_error, np->user_data);
            if (*error) np_text(th.warn, error, 640);
        }
    }
    ImGui::Dummy(ImVec2(0, 20));
    // Changes the view and nothing else: no call here stops a sign-in that is already running.
    if (ImGui::Button(tr("Back"), ImVec2(120, 34))) launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_MODE);
}

namespace {

// The modal's account block; true when signed in (state 2 shown).
bool player_account_block(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np) {
    // Without a working account service the block draws nothing and the modal is a plain editor
    // for the local name.
    if (!np || !np->account_state || !np->account_available || !np->account_available(np->user_data)) return false;
    void *u = np->user_data;
    const int state = np->account_state(u);
    if (state == 2) {
        np_text(th.text_muted, tr("Signed in as"));
        ImGui::SameLine(0, 6);
        const char *handle = slot_text(np->account_handle, u);
        char shown[128];
        emoji_display(*handle ? handle : tr("Signed in"), shown, sizeof shown);
        np_text(th.good, shown);
        const char *user = slot_text(np->account_username, u);
        if (*user) {
            char at[96];
            std::snprintf(at, sizeof at, "@%s", user);
            emoji_display(at, shown, sizeof shown);
            ImGui::SameLine(0, 6);
            np_text(th.text_muted, shown);
        }
        // The block still returns true in the frame of the click, because it was drawn as signed
        // in. The next frame reads the new state.
        if (ImGui::Button(tr("Sign out"), ImVec2(120, 0))) {
            if (np->account_sign_out) np->account_sign_out(u);
            m->player_modal_error[0] = '\0';
        }
        ImGui::Separator();
        return true;
    }
    if (state == 1) {
        np_text(th.accent2, tr("Waiting for Discord\xE2\x80\xA6"));
        np_text(th.text_muted,
                tr("Finish signing in on the page that opened in your browser, then come back here."), 360);
        return false;
    }
    np_text(th.text_muted,
            tr("Sign in with Discord so your name is yours across sessions. Online play requires sign-in; LAN does "
               "not."),
            360);
    if (ImGui::Button(tr("Sign in with Discord"), ImVec2(200, 0)) && np->account_login_begin) {
        // 0 means the login was started. A failure goes to player_modal_error, which the modal
        // draws under the name field, with a general sentence when the service gives none.
        if (np->account_login_begin(u) != 0) {
            const char *error = slot_text(np->account_error, u);
            safe_copy(m->player_modal_error, *error ? error : tr("Could not start the sign-in."));
        } else {
            m->player_modal_error[0] = '\0';
        }
    }
    // state was read before the buttons, so a click shows its effect here one frame later. For
    // state 0 the reason is held back while player_modal_error has text, which keeps the same
    // sentence from appearing twice.
    if (state == 3 || (signed_out_with_reason(state, np) && !m->player_modal_error[0])) {
        const char *error = slot_text(np->account_error, u);
        if (*error) np_text(th.warn, error, 360);
    }
    return false;
}

// Saves the edited name; false when it was refused (the modal stays).
bool save_player_name(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np, bool signed_in) {
    char name[64];
    safe_copy(name, m->player_name_edit);
    const char *refused = tr("That name can't be used. Please pick another one.");
    if (np && np->name_rejected && np->name_rejected(np->user_data, name) != 0) {
        safe_copy(m->player_modal_error, refused);
        return false;
    }
    if (signed_in) {
        if (np->account_set_handle && np->account_set_handle(np->user_data, name) != 0) {
            safe_copy(m->player_modal_error, refused);
            return false;
        }
        if (np->set_player_name) np->set_player_name(np->user_data, name);
        return true;
    }
    // The old default must be built before player_name is overwritten. With player "Fox" and room
    // "Fox's Lobby", renaming to "Owl" gives "Owl's Lobby"; a room the player called "Friday"
    // stays, and an empty one is filled.
    char old_default[96];
    std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.player_name);
    const bool default_room = !m->room_name[0] || std::strcmp(m->room_name, old_default) == 0;
    safe_copy(m->settings.player_name, name);
    if (default_room) std::snprintf(m->room_name, sizeof m->room_name, "%s's Lobby", np_effective_name(m));
    // Reads the model's table directly rather than through np_table, so the service hears of the
    // new local name even while netplay_available is 0.
    const QarnLauncherCNetplayCallbacks *t = m->netplay;
    if (t && t->set_player_name) t->set_player_name(t->user_data, m->settings.player_name);
    return true;
}

}  // namespace

void draw_netplay_player_modal(LauncherModel *m, const LauncherTheme &th) {
    const char *popup = "Player Name";
    // player_modal_open is the request and ImGui holds the actual popup. The second test keeps
    // OpenPopup from being called again on every frame while it is up.
    if (m->player_modal_open && !ImGui::IsPopupOpen(popup)) ImGui::OpenPopup(popup);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const QarnLauncherCNetplayCallbacks *np = np_table(m);
    const bool signed_in = player_account_block(m, th, np);
    np_text(th.text_muted, signed_in ? tr("Display name (other players see this)") : tr("Player name"));
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText("##player_name", m->player_name_edit, sizeof m->player_name_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    settings_item_mark("player/name", m->player_name_edit);
    // With EnterReturnsTrue the field's return value reports Enter, not typing, so edits are found
    // this way. The first edit removes the old refusal, which no longer fits the text.
    if (ImGui::IsItemEdited())
        m->player_modal_error[0] = '\0';
    else if (m->player_modal_error[0])
        np_text(th.warn, m->player_modal_error, 320);
    bool close = false;
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        const char *name = np_effective_name(m);
        m->player_modal_error[0] = '\0';
        m->player_modal_open = 0;
        // With a name in effect, Cancel puts it back in the edit field. Without one the player is
        // sent to the dashboard rather than left in the netplay screens unnamed.
        if (*name) {
            safe_copy(m->player_name_edit, name);
        } else {
            m->player_name_edit[0] = '\0';
            m->player_modal_auto = 0;
            launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
        }
        close = true;
    }
    ImGui::SameLine();
    // Disabling the button does not stop Enter in the text field, so the same flag is tested again
    // before saving.
    const bool empty = !m->player_name_edit[0];
    ImGui::BeginDisabled(empty);
    const bool save = ImGui::Button(tr("Save"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // Cancel wins over Save and Enter. save_player_name comes last because it has effects; when it
    // refuses, the popup stays open and its message is drawn on the next frame.
    if (!close && (save || enter) && !empty && save_player_name(m, np, signed_in)) {
        m->player_modal_open = 0;
        m->player_modal_error[0] = '\0';
        close = true;
    }
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace qui
