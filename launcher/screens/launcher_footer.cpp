// The footer strip under every launcher view (its gradient bar, the
// dashboard's and settings' options, QUIT GAME / NETPLAY and PLAY with the
// reason it is disabled, the lobby list's row with Host Lobby and automatch) and launch_play_now, the PLAY action itself: the
// pak, host-card and ROM-patch checks, then the mod commit (foreground, or
// queued on the preparation record's worker), then ACTION play.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/identification.h"
#include "launcher/core/launcher_game_options.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_peripherals.h"
#include "launcher/core/launcher_rom_patch.h"
#include "launcher/core/launcher_runtime_options.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

namespace {

constexpr float kRowHeight = 46;
// Also fixes where the right group starts: draw_footer derives PLAY's left edge from it, and from
// that the NETPLAY or QUIT GAME button and the limit of the left options.
constexpr float kPlayWidth = 210;

// Scales the theme colour's own alpha; GetColorU32 then applies the style's global alpha as well,
// so the strip fades with the window.
ImU32 with_alpha(VizColor c, float scale) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * scale)); }

const char *tr(const char *text) { return launcher_i18n_text(text); }

// The slot's name for the card tooltip: its label, else "Card %d".
void card_name(const LauncherModel *m, int slot, char *out, size_t size) {
    // Each level may be absent, and a slot past the provider's count has no label; all of these
    // end at the numbered name. Slots count from 0, so slot 0 reads "Card 1".
    const QarnLauncherCHostCards *h = m->game ? m->game->host_cards : nullptr;
    const char *label = h && h->slots && slot < h->slot_count ? h->slots[slot].label : nullptr;
    if (label && *label) {
        safe_copy(out, size, label);
        return;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s %d", tr("Card"), slot + 1);
    safe_copy(out, size, buf);
}

// The commit of a launcher phase with its preparation record: ACTION play,
// a queued job, or the reason in the Mods view.
void commit_with_preparation(LauncherModel *m, LauncherModPreparation &prep) {
    // The provider gets an empty string, not null, when there is no ROM path.
    const char *rom = launcher_model_effective_rom_path(m);
    if (!rom) rom = "";
    LauncherModCommitJob &job = prep.job;
    const QarnLauncherCModProvider *p = m->mod_provider;
    // The record's own error wins over the job's, and the Mods view opens because that is where
    // mods_error belongs.
    auto fail = [&] {
        safe_copy(m->mods_error, prep.error_text[0] ? prep.error_text : job.error_text, 255);
        launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
    };
    auto play = [&] {
        m->mods_error[0] = '\0';
        m->action = LAUNCHER_ACTION_PLAY;
    };
    // Must come before the errors are cleared, so a second press leaves a running job and its
    // record untouched.
    if (job.running) return;
    prep.callback_failed = false;
    prep.error_text[0] = '\0';
    // Without a provider or a commit call there is nothing to apply, so the launch goes straight
    // on.
    if (!p || !p->commit) return play();
    // A host-managed session, or a provider that does not allow commits off this thread, commits
    // here and blocks until done. An exception from the provider counts as a failed commit and
    // does not reach the UI loop.
    if (m->host_managed || !p->async_commit) {
        bool ok = false;
        try {
            ok = p->commit(p->user, rom) != 0;
        } catch (...) {
            ok = false;
        }
        if (ok) return play();
        const char *why = p->error ? p->error(p->user) : nullptr;
        mod_error_set(prep.error_text, why && *why ? why : kModOperationFailed);
        return fail();
    }
    if (p->prepare && p->revision) {
        uint64_t revision = 0;
        // The order matters: the revision just read is what observe compares the record against,
        // and request then acts on that record. Either step failing ends in the Mods view.
        if (!prep.read_revision(p->user, p->revision, &revision) || !prep.observe(p, rom, revision)) return fail();
        // 1 plays at once and 2 returns with no action set, leaving the answer of launch_play_now
        // to whether the job runs. Any other value is a failure.
        switch (prep.request(p, rom, true)) {
        case 1: return play();
        case 2: return;
        default: return fail();
        }
    }
    // Set before queueing, so the job cannot be running while the flag is still unset.
    prep.launch_after = true;
    if (!job.queue(p->commit, p->error, p->user, rom, p->commit_with_progress)) fail();
}

}  // namespace

// Writes the first reason that applies, from BIOS through media, Transfer Pak and memory card to
// the setup job. The result does not say whether there is a reason: true only means the text is
// long and the tooltip should wrap it.
bool play_disabled_reason(const LauncherModel *m, char *out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    const char *noun = m->media_noun ? m->media_noun : "ROM";
    const int pak = launcher_model_tpak_blocking_port(m);
    const int card = launcher_model_host_card_blocking_slot(m);
    const LauncherSystemProfile *prof = m->system_profile;
    if (m->bios_name && *m->bios_name && launcher_model_bios_missing(m)) {
        // The translated text is itself the format string, here and below, so a translation must
        // keep the same placeholders.
        std::snprintf(out, size, tr("Select the %s first"), m->bios_name);
    } else if (m->bios_required && !m->bios_ready && launcher_model_bundled_bios_offered(m)) {
        safe_copy(out, size, tr("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
    } else if (m->bios_required && !m->bios_ready) {
        safe_copy(out, size, tr("Select a valid BIOS first."));
    } else if (!m->media_chosen || std::strcmp(m->rom_identity, "--") == 0) {
        // An identity of "--" counts as no usable media, even when a file has been chosen.
        std::snprintf(out, size, tr("Select a valid %s first"), noun);
    } else if (prof && prof->disc_identity && (m->verify_state == 0 || m->verify_state == 3)) {
        std::snprintf(out, size, tr("Select a verified %s first"), noun);
    } else if (pak >= 0) {
        // Ports count from 0 and players from 1: port 0 is reported as Player 1.
        std::snprintf(out, size, tr("Select a cartridge and battery save for Player %d's Transfer Pak"), pak + 1);
    } else if (card >= 0) {
        char name[64];
        card_name(m, card, name, sizeof name);
        // The card's own message is preferred, giving for instance "Card 2: ..." for slot 1; an
        // empty one falls back to the general sentence.
        const char *note = m->host_card_info[card].message;
        std::snprintf(out, size, "%s: %s", name, *note ? note : tr("This memory card cannot be used."));
    } else if (m->setup_job_running) {
        safe_copy(out, size, tr("Wait for the current setup job to finish"));
    } else if (m->rom_details[0]) {
        // The one multi-line reason: a headline, then the details on the next line, which is why
        // it alone returns true.
        char headline[64];
        launcher_model_rom_headline(m, headline, sizeof headline);
        std::snprintf(out, size, "%s\n%s", headline, m->rom_details);
        return true;
    } else {
        std::snprintf(out, size, tr("Select a valid %s first"), noun);
    }
    return false;
}

// True with ACTION play or a commit job running (a press while one runs
// included); false when refused.
bool launch_play_now(LauncherModel *m) {
    if (!m) return false;
    // Each refresh comes right before its check, so the check judges the files as they are at the
    // press and not as they were when last looked at.
    launcher_model_refresh_tpak_files(m);
    if (launcher_model_tpak_blocking_port(m) >= 0) return false;
    launcher_model_refresh_host_cards(m);
    if (launcher_model_host_card_blocking_slot(m) >= 0) return false;
    if (!launcher_model_prepare_rom_patch(m)) {
        // The Mods view opens only if patching is supported and switched on; otherwise the refusal
        // leaves the view as it is.
        if (m->rom_patch_supported && m->settings.rom_patch_enabled) launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
        return false;
    }
    // With no preparation record the commit runs in the foreground through mod_commit_launch, and
    // the action alone tells the result.
    if (!s_launch_commit) {
        if (mod_commit_launch(m)) m->action = LAUNCHER_ACTION_PLAY;
        return m->action == LAUNCHER_ACTION_PLAY;
    }
    commit_with_preparation(m, *s_launch_commit);
    // A queued commit counts as success although the action is not set yet.
    return m->action == LAUNCHER_ACTION_PLAY || s_launch_commit->job.running;
}

// A snapshot for one frame. Without netplay everything is zero, and each missing callback leaves
// its own figure at zero. `supported` means the callback exists, `offered` that it says yes now.
NpAutomatch np_automatch_figures(const LauncherModel *m) {
    NpAutomatch a{};
    const QarnLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    if (!np) return a;
    void *u = np->user_data;
    a.supported = np->automatch_available != nullptr;
    a.offered = np->automatch_available && np->automatch_available(u) != 0;
    a.state = np->automatch_state ? np->automatch_state(u) : 0;
    a.pool = np->automatch_pool ? np->automatch_pool(u) : 0;
    a.secs = np->automatch_queued_secs ? np->automatch_queued_secs(u) : 0;
    return a;
}

void np_automatch_label(const NpAutomatch &a, char *out, size_t size) {
    char text[64];
    // While queued the label carries the waiting time: 125 seconds give 125 / 60 = 2 and 125 % 60
    // = 5, shown as "2:05".
    if (a.state == 1)
        std::snprintf(text, sizeof text, "\xE2\x9A\xA1 %s %d:%02d", tr("Queued"), a.secs / 60, a.secs % 60);
    else
        std::snprintf(text, sizeof text, "\xE2\x9A\xA1 %s", tr("Automatch"));
    safe_copy(out, size, text);
}

const char *np_automatch_tooltip(const NpAutomatch &a) {
    // Tested before `offered`, which is false in an unsupported build too and would blame the
    // server instead.
    if (!a.supported) return tr("This build has no automatch support yet");
    if (!a.offered) return tr("This lobby server does not offer automatch");
    if (a.state == 2 || a.state == 3) return tr("Answer the match offer to continue");
    if (a.state == 1)
        return a.pool < 1 ? tr("Nobody else is waiting yet - click to leave")
                          : tr("Others are waiting in this queue - click to leave");
    return tr("Queue for a match against anyone else waiting");
}

// Opens the host dialog, but only after two conditions hold: an accepted disc, else the reason
// goes to the netplay status, and a player name, else the name dialog opens in its place.
void np_footer_host_lobby(LauncherModel *m) {
    if (!launcher_model_netplay_disc_ok(m)) {
        safe_copy(m->netplay_status, m->disc_reveal_text[0] ? m->disc_reveal_text
                                                      : tr("Mount the supported .cue dump before hosting."));
        return;
    }
    const char *name = np_effective_name(m);
    if (!name || !*name) {
        safe_copy(m->player_name_edit, name);
        m->player_modal_error[0] = '\0';
        m->player_modal_open = 1;
        return;
    }
    // Mode 1 is LAN, which needs no lobby server; any other mode connects before the dialog opens.
    m->host_on_lan = np_mode(m) == 1;
    if (!m->host_on_lan) np_connect_and_list(m);
    np_refresh_host_ip(m);
    // A room name already there is kept and only an empty one gets the default, while the password
    // is cleared on every opening.
    if (!m->room_name[0]) std::snprintf(m->room_name, sizeof m->room_name, tr("%s's Lobby"), name);
    m->room_password[0] = '\0';
    m->host_modal_open = 1;
}

namespace {

void np_refresh(LauncherModel *m) {
    const QarnLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    if (np_mode(m) == 1) {
        // The scope is set before the list is requested, so that the request goes out with it.
        if (np && np->list_scope_set) np->list_scope_set(np->user_data, 1);
        if (np && np->request_list) np->request_list(np->user_data);
        m->lobby_list_requested = 1;
        m->netplay_status[0] = '\0';
    } else {
        np_connect_and_list(m);
    }
    // The selection is an index into the old list and could point at another lobby once the new
    // one arrives.
    m->lobby_selected = -1;
}

void np_automatch_press(LauncherModel *m, const NpAutomatch &a) {
    const QarnLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    if (!np) return;
    // The same button leaves the queue when already in it. Otherwise more than one ruleset opens
    // the chooser, and a single one, or a provider that cannot count them, queues at once with an
    // empty ruleset name.
    if (a.state == 1) {
        if (np->automatch_cancel) np->automatch_cancel(np->user_data);
    } else if (np->automatch_ruleset_count && np->automatch_ruleset_count(np->user_data) > 1) {
        m->automatch_open = 1;
    } else {
        np_automatch_queue(m, "");
    }
}

void open_network_settings(LauncherModel *m) {
    const QarnLauncherCNetplayCallbacks *np = m->netplay_available ? m->netplay : nullptr;
    // Every opening starts from the provider's default address, or from an empty box without one;
    // an edit left over from last time is replaced.
    safe_copy(g_np.network_url, np && np->default_url ? np->default_url(np->user_data) : "");
    g_np.network_modal_open = true;
}

void draw_lobby_list_row(LauncherModel *m, const LauncherTheme &th, float x0, float yb, float w) {
    // Read once, so that the label, the enabled state, the tooltip and the press all agree within
    // the frame.
    const NpAutomatch a = np_automatch_figures(m);
    char stored[64], label[80];
    np_automatch_label(a, stored, sizeof stored);
    emoji_display(stored, label, sizeof label);
    const bool lan = np_mode(m) == 1;
    // Stays on while queued, since the press then cancels. States 2 and 3 wait for an answer to a
    // match offer, so the button is off; np_automatch_press relies on that and does not test for
    // them.
    const bool automatch_on = a.offered && a.state != 2 && a.state != 3;
    const char *refresh_tip = tr("Reload server lobbies and rescan LAN/Direct IP");
    if (w >= kLobbyRowWide) {
        ImGui::SetCursorScreenPos(ImVec2(x0, yb));
        if (neon_cta("##np_host", tr("Host Lobby"), ImVec2(190, kRowHeight), true, false)) np_footer_host_lobby(m);
        settings_item_mark("footer/host_lobby");
        // Offsets are the previous widths plus a gap of 10: 190 + 10 = 200, then 200 + 170 + 10 =
        // 380. A changed width must be carried into the later ones.
        ImGui::SetCursorScreenPos(ImVec2(x0 + 200, yb));
        if (ImGui::Button(tr("Network Settings"), ImVec2(170, kRowHeight))) open_network_settings(m);
        ImGui::SetCursorScreenPos(ImVec2(x0 + 380, yb));
        if (ImGui::Button(tr("Refresh"), ImVec2(120, kRowHeight))) np_refresh(m);
        settings_item_mark("footer/refresh");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", refresh_tip);
        ImGui::SetCursorScreenPos(ImVec2(x0 + w - 190, yb));
        // On LAN, Join Direct takes automatch's place at the right edge, so the automatch part
        // below is skipped.
        if (lan) {
            if (ImGui::Button(tr("Join Direct"), ImVec2(190, kRowHeight))) g_np.direct_modal_open = true;
            settings_item_mark("footer/join_direct");
            return;
        }
        if (neon_cta("##np_automatch", label, ImVec2(190, kRowHeight), automatch_on, false)) np_automatch_press(m, a);
        if (qarn_imgui_item_hovered_for_tooltip()) ImGui::SetTooltip("%s", np_automatch_tooltip(a));
        if (a.state == 1) {
            // Drawn, not laid out: the line reaches past the strip's bottom,
            // and as an item it would give the window a scrollbar.
            char waiting[32];
            std::snprintf(waiting, sizeof waiting, tr("%d waiting"), a.pool);
            const float tw = ImGui::CalcTextSize(waiting).x;
            // The button is 190 wide and ends at x0 + w, so its middle is 95 left of that edge;
            // half the text width more centres the line. A 60 pixel text starts 125 left of the
            // edge.
            ImGui::GetWindowDrawList()->AddText(ImVec2(x0 + w - 95 - tw / 2, yb + kRowHeight + 2),
                                                with_alpha(th.text_muted, 1), waiting);
        }
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(x0, yb));
    if (ImGui::Button(tr("Actions##np_footer"), ImVec2(160, kRowHeight))) ImGui::OpenPopup("##netplay_footer_menu");
    // In a narrow row the same actions move into this popup. BeginPopup is false while it is
    // closed, and EndPopup may follow only a true return.
    if (!ImGui::BeginPopup("##netplay_footer_menu")) return;
    ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    if (ImGui::Selectable(tr("Host Lobby"))) np_footer_host_lobby(m);
    if (ImGui::Selectable(tr("Network Settings"))) open_network_settings(m);
    if (ImGui::Selectable(tr("Refresh"))) np_refresh(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", refresh_tip);
    if (lan) {
        if (ImGui::Selectable(tr("Join Direct"))) g_np.direct_modal_open = true;
    } else if (ImGui::Selectable(label, false, automatch_on ? 0 : ImGuiSelectableFlags_Disabled)) {
        np_automatch_press(m, a);
    }
    ImGui::EndChild();
    ImGui::EndPopup();
}

}  // namespace

namespace {

// The dashboard's and the settings view's options at the row's left.
// A checkbox with its label, or, where the label would reach past `limit`,
// the box alone with the label as its tooltip; true when toggled.
bool footer_checkbox(const char *label, const char *mark, bool *value, float limit) {
    const ImGuiStyle &st = ImGui::GetStyle();
    // The width the box would take with its label, since a checkbox is as wide as the frame is
    // high. At x 20 with a 30 box, 4 spacing and a 150 label it ends at 204, so a limit of 200
    // hides the label.
    const float full = ImGui::GetFrameHeight() + st.ItemInnerSpacing.x + ImGui::CalcTextSize(label).x;
    const bool fits = ImGui::GetCursorScreenPos().x + full <= limit;
    const std::string hidden = std::string("##") + label;
    const bool hit = ImGui::Checkbox(fits ? label : hidden.c_str(), value);
    settings_item_mark(mark, fits ? label : "");
    if (!fits && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", label);
    return hit;
}

// The footer's left options, kept left of `limit` (where the right group
// begins).
void draw_left_options(LauncherModel *m, float x0, float yb, float limit) {
    if (m->view == LAUNCHER_VIEW_DASHBOARD && !is_ps2_host(m)) {
        if (!(s_host_controls && s_host_controls->owns_skip_option)) {
            ImGui::SetCursorScreenPos(ImVec2(x0, yb + (kRowHeight - ImGui::GetFrameHeight()) / 2));
            // The checkbox edits a local copy and the model does the change, so the next frame
            // shows the model's setting again, whatever became of the request. The replay box
            // below works the same way.
            bool skip = m->settings.skip_launcher != 0;
            if (footer_checkbox(tr("Skip launcher on boot"), "footer/skip", &skip, limit))
                launcher_model_request_skip_toggle(m);
        }
        if (launcher_model_record_replay_available(m)) {
            ImGui::SameLine(0, 18);
            bool record = m->settings.record_replay != 0;
            if (footer_checkbox(tr("Record replay"), "footer/record", &record, limit))
                launcher_model_toggle_record_replay(m);
            const char *tip = launcher_model_record_replay_tooltip(m);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", tip ? tip : tr("Record this session's inputs to a replay file."));
        }
    } else if (m->view == LAUNCHER_VIEW_SETTINGS && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorScreenPos(ImVec2(x0, yb + 6));
        // The button shrinks with the room left but never below 34: 80 free pixels give 80, and a
        // limit left of x0 still gives 34.
        const float w = std::clamp(limit - x0, 34.0f, 150.0f);
        const char *label = tr("Restore Defaults");
        char shown[64];
        elide_right(label, w - 2 * ImGui::GetStyle().FramePadding.x, shown, sizeof shown);
        const bool cut = std::strcmp(shown, label) != 0;
        // ImGui takes the ID from "###" onwards, so the ID holds still while the shortened text
        // changes with the window width.
        const std::string text = cut ? std::string(shown) + "###restore_defaults" : std::string(label);
        const bool hit = ImGui::Button(text.c_str(), ImVec2(w, 34));
        settings_item_mark("footer/Restore Defaults", shown);
        if (cut && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", label);
        if (hit) launcher_model_request_restore_defaults(m);
    }
}

// Backspace, the pad's right face button or Start, with nothing typing,
// active or open. The pad's presses come from the frame's events: 1.86's
// navigation inputs have no Start, and its Menu input is the left face
// button.
bool focus_shortcut_pressed() {
    const ImGuiIO &io = ImGui::GetIO();
    if (io.WantTextInput || ImGui::IsAnyItemActive() ||
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return false;
    // A key without a mapping gives a negative index, which must not reach IsKeyPressed. The false
    // argument turns key repeat off, so holding Backspace counts once.
    const int backspace = ImGui::GetKeyIndex(ImGuiKey_Backspace);
    return (backspace >= 0 && ImGui::IsKeyPressed(backspace, false)) ||
           pad_pressed_this_frame(SDL_CONTROLLER_BUTTON_B) || pad_pressed_this_frame(SDL_CONTROLLER_BUTTON_START);
}

void draw_play(LauncherModel *m, float xr, float yb) {
    const bool can = launcher_model_can_launch(m);
    const bool bios = launcher_model_bios_blocks_play(m) != 0;
    const bool announced = launcher_model_launch_announced(m) != 0;
    const char *label = announced ? tr("Launching...") : m->host_managed ? tr("RESUME") : tr("PLAY");
    // A BIOS block keeps the button enabled, because the press then opens the BIOS prompt. An
    // announced launch disables it, so it cannot be requested twice.
    const bool enabled = !announced && (can || bios);
    ImGui::SetCursorScreenPos(ImVec2(xr, yb));
    const bool pressed = neon_cta("##play", label, ImVec2(kPlayWidth, kRowHeight), enabled, true);
    // Applies to the last item drawn, so nothing may come between this and the button.
    ImGui::SetItemDefaultFocus();
    if (pressed) {
        // The BIOS prompt comes first, as nothing can launch without it. A host-managed session
        // launches within this frame and hands the result on; otherwise the launch is only
        // requested here.
        if (bios)
            launcher_model_bios_play_prompt(m);
        else if (m->host_managed)
            launcher_model_launch_finish(m, launch_play_now(m));
        else
            launcher_model_launch_request(m);
    }
    if (enabled) return;
    if (qarn_imgui_item_hovered_for_tooltip()) {
        char why[1200];
        const bool wrapped = play_disabled_reason(m, why, sizeof why);
        ImGui::BeginTooltip();
        if (wrapped) ImGui::PushTextWrapPos(32 * ImGui::GetFontSize());
        ImGui::TextUnformatted(why);
        if (wrapped) ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    // A click on the disabled button opens the setup wizard where there is one. The button itself
    // reports no press then, so the mouse is tested directly, and IsItemHovered needs the flag to
    // see a disabled item.
    if (m->setup_wizard_enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
        ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        m->setup_wizard_open = 1;
}

}  // namespace

void draw_footer(LauncherModel *m, const LauncherTheme &theme, float height) {
    (void)height;
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 left = with_alpha(theme.border, 0.2f), right = with_alpha(theme.accent2, 0.7f);
    // Corners run clockwise from the top left, so this order fades from left to right with no
    // vertical change.
    dl->AddRectFilledMultiColor(o, ImVec2(o.x + w, o.y + 1.5f), left, right, right, left);
    const float yb = o.y + 1.5f + 22.25f;
    const float xr = o.x + w - kPlayWidth;
    // Whether a button stands left of PLAY. It must match the conditions that draw QUIT GAME and
    // NETPLAY below, and it relies on the order of the view values up to the controller view.
    const bool middle = m->host_managed || (m->netplay_available && m->view <= LAUNCHER_VIEW_CONTROLLER);
    // Drawn for each view; it picks its options by view itself. With o.x 0 and w 1000, PLAY starts
    // at 790 and the limit is 596 with a middle button, 778 without.
    draw_left_options(m, o.x, yb, (middle ? xr - 170 - 12 : xr) - 12);
    if (m->view == LAUNCHER_VIEW_NETPLAY) {
        draw_lobby_list_row(m, theme, o.x, yb, w);
        return;
    }
    if (m->view == LAUNCHER_VIEW_LOBBY) {
        draw_lobby_footer_row(m, theme, o.x, yb, w);
        return;
    }
    bool focus = focus_shortcut_pressed();
    // The first button drawn after the shortcut takes the focus and clears the flag, so PLAY gets
    // it only when there is no middle button. It works on the last item, so it must be called
    // right after the button.
    auto take_focus = [&focus] {
        if (focus) qarn_imgui_focus_last_item();
        focus = false;
    };
    ImGui::SetCursorScreenPos(ImVec2(xr - 170 - 12, yb));
    if (m->host_managed) {
        if (ImGui::Button(tr("QUIT GAME"), ImVec2(170, kRowHeight))) m->action = LAUNCHER_ACTION_CLOSE;
        take_focus();
    } else if (m->netplay_available && m->view <= LAUNCHER_VIEW_CONTROLLER) {
        if (ImGui::Button(tr("NETPLAY"), ImVec2(170, kRowHeight)))
            launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_MODE);
        settings_item_mark("footer/NETPLAY");
        take_focus();
    }
    // Choosing a netplay mode offers no PLAY, though QUIT GAME above still shows in a host-managed
    // session.
    if (m->view == LAUNCHER_VIEW_NETPLAY_MODE) return;
    draw_play(m, xr, yb);
    take_focus();
}

}  // namespace qui
