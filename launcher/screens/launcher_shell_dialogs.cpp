// draw_shell_dialogs: the launcher's top-level modal dialogs in their fixed
// drawing order (g_shell_dialogs): the setup wizard, the two BIOS prompts,
// the two FMV rebuild prompts, the built-in picker's modal, skip on boot,
// the netplay modals, Network Settings, the two join dialogs, the moderation
// list and Restore Defaults. A dialog is open exactly while its request
// flag is set: it is opened every frame the flag holds and closes itself
// once the flag is cleared. Join failures stay inside the dialog.
#include "launcher/screens/launcher_shell_dialogs.h"

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_game_options.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"
#include "launcher/core/launcher_udp_port.h"
#include "launcher/core/qarn_moderation.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

// The Network Settings and Join Direct dialogs' state, which the footer's
// lobby-list row opens.
NpScreenState g_np{};


// Shared by Join Lobby, Join Direct and the moderation list: their open flags, one password buffer
// and one error text for both join dialogs, and the address and size of the room once a join
// succeeds.
ShellJoinState g_join{};

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }
ImVec4 col(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The text is drawn unformatted, so a percent sign in a path or a translation is shown as it is.
void text_in(const VizColor &c, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}
// The wrap position is counted from the cursor, not from the window edge, so the width also holds
// after SameLine: with the cursor at 80 and a wrap of 420, lines break at 520 less the 20 that a
// cursor of 60 would save, that is at 500.
void wrapped_in(const VizColor &c, const char *text, float wrap) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    text_in(c, text);
    ImGui::PopTextWrapPos();
}
void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

// Opens the popup while requested, centred as it appears; false when it is
// not open this frame (also on the frame its flag was found cleared).
bool begin_dialog(const char *name, bool requested, float width = 0) {
    // The name is both title and popup id, so it must be the same on every frame. Asking
    // IsPopupOpen first keeps OpenPopup from restarting a popup that is already up.
    if (requested && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // A fixed width goes with a height of 0, which fits the content, and drops the auto-resize
    // flag below, which would override the width.
    if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal(name, nullptr, width > 0 ? 0 : ImGuiWindowFlags_AlwaysAutoResize)) return false;
    // The flag was cleared elsewhere while the popup was still up. BeginPopupModal has returned
    // true, so EndPopup is due here; callers call it only when this function returns true.
    if (!requested) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}


// Any one of the three hooks is enough. The game config may be null, which counts as having none.
bool has_generate(const LauncherModel *m) {
    const QarnLauncherCGameConfig *g = m->game;
    return g && (g->disc_prepare || g->disc_prepare_progress || g->rebuild);
}

// The BIOS prompts' common body: the note, the selection, the buttons.
struct BiosPrompt {
    // Passed to begin_dialog untranslated, as the popup's id and title.
    const char *name;
    // A pointer to member, so that one drawing function can watch either prompt's request flag in
    // the model.
    uint8_t LauncherModel::*flag;
    float wrap;
    // The bundled text is used when the model offers OpenBIOS, the plain one when it does not.
    // Both are translated at draw time, as are the labels below.
    const char *note_bundled, *note_plain;
    const char *selected_label, *selected_openbios;
    // Runs for the leading button, whether that is the model's own prepare button or "Generate &
    // rebuild…".
    void (*first)(LauncherModel *);
    void (*use_openbios)(LauncherModel *);
    void (*cancel)(LauncherModel *);
    bool play;  // the selection is the settings' BIOS, not the staged one
};

// The buttons only call into the model. The popup goes away on the first frame on which
// begin_dialog finds the flag at zero, so an action that should end the prompt has to clear it.
void draw_bios_prompt(LauncherModel *m, const LauncherTheme &th, const BiosPrompt &p) {
    if (!begin_dialog(p.name, m->*p.flag != 0)) return;
    const bool prepare = launcher_model_bios_prepare_available(m) != 0;
    const bool bundled = launcher_model_bundled_bios_offered(m) != 0;
    // When the model offers a prepare step, its own note replaces both texts of the prompt and is
    // shown without translation.
    const char *note = prepare ? launcher_model_bios_prepare_note(m) : tr(bundled ? p.note_bundled : p.note_plain);
    wrapped_in(th.text, note, p.wrap);
    gap(8);
    const char *chosen = p.play ? m->settings.bios_path : m->bios_switch_choice;
    // An empty path stands for OpenBIOS in both prompts.
    if (chosen[0]) {
        text_in(th.text_muted, tr(p.selected_label));
        ImGui::SameLine();
        wrapped_in(th.text, chosen, p.wrap);
    } else {
        text_in(th.text_muted, tr(p.selected_openbios));
    }
    if (m->bios_status_text[0]) {
        gap(6);
        wrapped_in(th.warn, m->bios_status_text, p.wrap);
    }
    gap(12);
    // Needs both the chosen flag and a path that is not empty. It gates the generate button only;
    // the prepare button is offered without a disc.
    const bool media = m->media_chosen && m->rom_path[0];
    if (prepare) {
        if (ImGui::Button(launcher_model_bios_prepare_button(m), ImVec2(200, 32))) p.first(m);
    } else {
        // The tip appears only while the button is disabled. If generating is possible, the
        // missing disc is the one reason left; otherwise the missing hooks are named, even when
        // there is no disc either.
        const char *tip = has_generate(m) ? tr("Select a disc image first")
                                          : tr("Generate is unavailable (project/SDK not found).\nLaunch from "
                                               "Pelta Launcher, or run the game from its source tree (src/current).");
        if (gated_button(tr("Generate & rebuild…"), ImVec2(200, 32), media && has_generate(m), tip)) p.first(m);
    }
    // The same condition selects the note that mentions OpenBIOS, so text and button agree.
    if (bundled) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130, 32))) p.use_openbios(m);
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) p.cancel(m);
    ImGui::EndPopup();
}

void dialog_switch_bios(LauncherModel *m, const LauncherTheme &th) {
    // Built once, on the first draw. It holds only constants, member pointers and functions
    // without captures, so nothing in it depends on which model is passed later.
    static const BiosPrompt p{
        "Switch BIOS?", &LauncherModel::bios_switch_confirm, 420,
        "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and "
        "rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this — use "
        "Use OpenBIOS instead.",
        "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and "
        "rebuild the game binary with your current disc and toolchain.",
        "Selected:", "Selected: OpenBIOS", launcher_model_bios_confirm_accept,
        [](LauncherModel *mm) {
            // The pending switch is cancelled before the empty path, meaning OpenBIOS, is
            // requested. In the other order the cancel would run on top of the new request.
            launcher_model_bios_confirm_cancel(mm);
            launcher_model_request_bios_path(mm, "");
        },
        launcher_model_bios_confirm_cancel, false};
    draw_bios_prompt(m, th, p);
}

// Unlike the switch prompt, this one shows the BIOS already in the settings, and its three actions
// are model functions used directly.
void dialog_bios_play(LauncherModel *m, const LauncherTheme &th) {
    static const BiosPrompt p{
        "BIOS not ready to Play", &LauncherModel::bios_play_blocked, 440,
        "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
        "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.",
        "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
        "toolchain), or cancel and keep the current selection.",
        "Current selection:", "Current selection: OpenBIOS", launcher_model_bios_play_generate,
        launcher_model_bios_play_use_openbios, launcher_model_bios_play_cancel, true};
    draw_bios_prompt(m, th, p);
}

// The two FMV rebuild prompts: note, warning, peer note, two buttons.
void fmv_prompt(LauncherModel *m, const LauncherTheme &th, const char *name, bool open, const char *note,
                const char *warn, const char *muted, const char *go, float go_w, void (*accept)(LauncherModel *),
                void (*cancel)(LauncherModel *)) {
    // The name goes in as it is because it is the popup id; the other texts are translation keys
    // and pass through tr.
    if (!begin_dialog(name, open)) return;
    wrapped_in(th.text, tr(note), 460);
    gap(8);
    wrapped_in(th.warn, tr(warn), 460);
    gap(6);
    wrapped_in(th.text_muted, tr(muted), 460);
    gap(12);
    // Neither button closes the popup here; as with the BIOS prompts, it closes once the open flag
    // is found cleared.
    if (ImGui::Button(tr(go), ImVec2(go_w, 32))) accept(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) cancel(m);
    ImGui::EndPopup();
}

void dialog_pgo(LauncherModel *m, const LauncherTheme &th) {
    fmv_prompt(m, th, "Optimize FMV Playback?", m->pgo_confirm_open,
               "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
               "— do not close or interact with it), then rebuild the game with those profiles. Existing generated "
               "C is reused; the setup wizard is not run.",
               "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
               "relaunches.",
               "Each peer may run this independently for rollback netplay. Digests must still match.",
               "Start training", 160, launcher_model_pgo_confirm_accept, launcher_model_pgo_confirm_cancel);
}

void dialog_fmv_timing(LauncherModel *m, const LauncherTheme &th) {
    fmv_prompt(m, th, "Apply FMV Timing Opt?", m->fmv_timing_confirm_open,
               "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. "
               "It does not disable load-delay and does not run PGO training.",
               "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
               "Both peers need the same load_charge_batch setting for matching rollback digests.",
               "Generate & rebuild", 180, launcher_model_fmv_timing_confirm_accept,
               launcher_model_fmv_timing_confirm_cancel);
}

// The buttons close the popup at once instead of waiting for the next frame. The model call must
// still clear skip_prompt, since begin_dialog reopens any popup whose flag is set.
void dialog_skip(LauncherModel *m, const LauncherTheme &th) {
    if (!begin_dialog("Skip the launcher on boot?", m->skip_prompt)) return;
    wrapped_in(th.text,
               tr("The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" to bring "
                  "it back."),
               420);
    ImGui::Spacing();
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        launcher_model_skip_cancel(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Skip on Boot"), ImVec2(140, 0))) {
        launcher_model_skip_confirm(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Gives null when netplay is unavailable, even if a table is set, so callers test this pointer and
// then the single callback they need.
const QarnLauncherCNetplayCallbacks *table_of(const LauncherModel *m) {
    return m->netplay_available ? m->netplay : nullptr;
}

// Must run inside the open dialog, because it closes the current popup. The new URL reaches the
// netplay service and the model before the settings are saved and before the reconnect, so both
// steps see it.
void save_network_settings(LauncherModel *m) {
    const QarnLauncherCNetplayCallbacks *np = table_of(m);
    if (np && np->set_url) np->set_url(np->user_data, g_np.network_url);
    safe_copy(m->lobby_url, g_np.network_url);  // the settings file writes the model's URL
    np_save_network_settings(m);
    np_connect_and_list(m);
    g_np.network_modal_open = false;
    ImGui::CloseCurrentPopup();
}

void dialog_network(LauncherModel *m, const LauncherTheme &th) {
    if (!begin_dialog("Network Settings", g_np.network_modal_open, 520)) return;
    text_in(th.text_muted, tr("Lobby server URL"));
    ImGui::SetNextItemWidth(440);
    // With this flag the call returns true only on the frame Enter is pressed, not on each edit.
    const bool entered = ImGui::InputText("##lobby_server_url", g_np.network_url, sizeof g_np.network_url,
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        const QarnLauncherCNetplayCallbacks *np = table_of(m);
        // Cancel discards the typed text: the field takes what default_url returns, or becomes
        // empty when there is no such callback or it returns null.
        const char *url = np && np->default_url ? np->default_url(np->user_data) : nullptr;
        safe_copy(g_np.network_url, url ? url : "");
        g_np.network_modal_open = false;
        ImGui::CloseCurrentPopup();
        // Leaves early with its own EndPopup, so an Enter or Save on the same frame cannot save
        // after a cancel.
        ImGui::EndPopup();
        return;
    }
    ImGui::SameLine();
    const bool filled = g_np.network_url[0] != '\0';
    // Enter does not go through the button, so the check for an empty field is repeated for it.
    if (gated_button(tr("Save"), ImVec2(120, 0), filled, nullptr) || (entered && filled)) save_network_settings(m);
    ImGui::EndPopup();
}

void dialog_join_lobby(LauncherModel *m, const LauncherTheme &th) {
    if (!begin_dialog("Join Lobby", g_join.join_lobby_open)) return;
    ImGui::SetNextItemWidth(320);
    ImGui::InputText(tr("Password"), g_join.join_password, sizeof g_join.join_password,
                     ImGuiInputTextFlags_Password);
    // Holds the text left by the last failed shell_join_room; the dialog stays open so the
    // password can be corrected.
    if (g_join.join_error[0]) text_in(th.warn, g_join.join_error);
    ImGui::Spacing();
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        g_join.join_lobby_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const QarnLauncherCNetplayCallbacks *np = table_of(m);
    // The button comes first in the condition so that it is drawn even when the callbacks are
    // missing; a press then does nothing.
    if (ImGui::Button(tr("Join"), ImVec2(120, 0)) && np && np->list_get && np->join) {
        QarnLauncherCNetplayLobby row;
        // Starts from zero so that a field list_get leaves alone reads as 0; a max_players of 0
        // makes shell_join_room ask the model for the room size.
        std::memset(&row, 0, sizeof row);
        // The row is fetched at the moment of the press, by the selected index. If there is no
        // such row, nothing is joined and the dialog stays.
        if (np->list_get(np->user_data, m->lobby_selected, &row)) {
            // Ends the id within its array whatever the callback wrote, since it is used as a C
            // string from here on.
            row.id[sizeof row.id - 1] = '\0';
            // On success shell_join_room has already cleared the dialog's flag, so only the popup
            // is left to close. On failure it has set the error text.
            if (shell_join_room(m, row.id, row.max_players, false) == 0) ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

// Host and port are edited straight in the model and so outlast the dialog; the password uses the
// buffer shared with Join Lobby.
void dialog_join_direct(LauncherModel *m, const LauncherTheme &th) {
    if (!begin_dialog("Join Direct", g_np.direct_modal_open)) return;
    wrapped_in(th.text,
               tr("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts "
                  "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the "
                  "waiting room open. Use their LAN IP on the same network, or their Public IP with UDP "
                  "port-forwarded to the host PC. Online (Tolm) lobbies: join from the server list instead."),
               460);
    ImGui::Spacing();
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(tr("Host IP"), m->np_direct_host, sizeof m->np_direct_host);
    settings_item_mark("direct/host", m->np_direct_host);
    ImGui::SetNextItemWidth(160);
    // The decimal filter still lets through characters such as "." and "-", which is why
    // join_direct_inputs_ok checks for digits again.
    ImGui::InputText(tr("Port"), m->np_direct_port, sizeof m->np_direct_port, ImGuiInputTextFlags_CharsDecimal);
    settings_item_mark("direct/port", m->np_direct_port);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(tr("Password (optional)"), g_join.join_password, sizeof g_join.join_password,
                     ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    if (g_join.join_error[0]) wrapped_in(th.warn, g_join.join_error, 460);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        g_np.direct_modal_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool ok = join_direct_inputs_ok(m->np_direct_host, m->np_direct_port);
    const QarnLauncherCNetplayCallbacks *np = table_of(m);
    // The press is kept in a variable so that the item mark can follow the button directly, before
    // the join runs.
    const bool join = gated_button(tr("Join Direct"), ImVec2(140, 0), ok, nullptr);
    settings_item_mark("direct/join");
    if (join && np && np->join) {
        char id[96];
        // The "lan:" prefix is what shell_join_room looks for to treat the room as a LAN one; it
        // cuts the four characters off again to get "host:port". The result is shortened to 95
        // characters if the host is too long.
        std::snprintf(id, sizeof id, "lan:%s:%s", m->np_direct_host, m->np_direct_port);
        // The limit of 0 means unknown: no lobby row exists for a typed address, so the room size
        // comes from the model.
        if (shell_join_room(m, id, 0, true) == 0) ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void dialog_moderation(LauncherModel *, const LauncherTheme &th) {
    if (!begin_dialog("Ignored & Blocked", g_join.moderation_open, 520)) return;
    // Asked again on every frame, so a removal shows on the next one without further bookkeeping.
    const int count = qarn_moderation_count();
    if (count < 1) {
        ImGui::TextUnformatted(tr("Nobody is ignored or blocked."));
        text_in(th.text_muted, tr("Right-click a player's name to add one."));
    } else {
        wrapped_in(th.text_muted, tr("Names are only labels -- the list follows the account, so renaming does not escape it."), 480);
        ImGui::Spacing();
        if (ImGui::BeginTable("##mod_list", 3)) {
            ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(tr("State"), ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            for (int i = 0; i < count; ++i) {
                char id[40], label[64], shown[96];
                int level = 0;
                // An entry that cannot be read is skipped before PushID and before a table row is
                // begun, so neither is left half done.
                if (!qarn_moderation_get(i, id, sizeof id, label, sizeof label, &level)) continue;
                // All the Remove buttons have the same label; the index gives each its own id.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                // Only the displayed copy is converted. The unchanged id and label are what Remove
                // passes back below.
                emoji_display(label[0] ? label : tr("(unknown)"), shown, sizeof shown);
                ImGui::TextUnformatted(shown);
                ImGui::TableNextColumn();
                // Level 2 is blocked; any other level is listed as ignored.
                if (level == 2)
                    text_in(th.warn, tr("Blocked"));
                else
                    text_in(th.text_muted, tr("Ignored"));
                ImGui::TableNextColumn();
                const bool removed = ImGui::Button(tr("Remove"), ImVec2(84, 0));
                // Popped before the removal is handled, so the break below leaves the id stack
                // balanced and goes straight to EndTable.
                ImGui::PopID();
                if (removed) {
                    // Level 0 takes the entry off the list.
                    qarn_moderation_set(id, label, 0);
                    break;  // the list changed under the loop; the rest waits for the next frame
                }
            }
            ImGui::EndTable();
        }
    }
    ImGui::Spacing();
    if (ImGui::Button(tr("Close"), ImVec2(120, 0))) {
        g_join.moderation_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Both buttons go through the model, which owns the restore_defaults_confirm flag, and then close
// the popup on the same frame.
void dialog_restore(LauncherModel *m, const LauncherTheme &th) {
    if (!begin_dialog("Restore default settings?", m->restore_defaults_confirm)) return;
    wrapped_in(th.text,
               tr("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save "
                  "states are not changed."),
               420);
    ImGui::Spacing();
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        launcher_model_cancel_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 0))) {
        launcher_model_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The picker keeps its own open state instead of a request flag. An embedded one is left out here.
void dialog_builtin_picker(LauncherModel *m, const LauncherTheme &th) {
    if (builtin_picker_is_open() && !builtin_picker_is_embedded()) draw_builtin_picker_modal(m, th);
}

}  // namespace

// The draw order is the order of the rows. Each row needs a draw function, because
// draw_shell_dialogs calls it unchecked; if kShellDialogCount exceeds the rows given, the
// remainder are null. The text names the row only; each popup's id comes from its own function.
ShellDialog g_shell_dialogs[kShellDialogCount] = {
    {"setup wizard", draw_setup_wizard_modal},
    {"Switch BIOS?", dialog_switch_bios},
    {"BIOS not ready to Play", dialog_bios_play},
    {"Optimize FMV Playback?", dialog_pgo},
    {"Apply FMV Timing Opt?", dialog_fmv_timing},
    {"built-in picker", dialog_builtin_picker},
    {"Skip the launcher on boot?", dialog_skip},
    {"player name", draw_netplay_player_modal},
    {"Network Settings", dialog_network},
    {"host lobby", draw_netplay_host_modal},
    {"Join Lobby", dialog_join_lobby},
    {"Join Direct", dialog_join_direct},
    {"automatch", draw_netplay_automatch_modal},
    {"Ignored & Blocked", dialog_moderation},
    {"report", draw_netplay_report_modal},
    {"Restore default settings?", dialog_restore},
};

// A button that explains why it is disabled. The tip may be null for no tooltip, and it is never
// shown while the button is enabled.
bool gated_button(const char *label, ImVec2 size, bool enabled, const char *tip) {
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(label, size);
    // Must directly follow the button, as it asks about the last item. ImGui reports no hover on
    // disabled items unless this flag is given.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::EndDisabled();
    // Drawn after EndDisabled so that the tooltip is not dimmed along with the button.
    if (!enabled && hovered && tip) ImGui::SetTooltip("%s", tip);
    return pressed && enabled;
}

// The netplay screens ask for the password prompt and the moderation list
// through the model; the dialogs keep their own state from then on.
static void take_netplay_requests(LauncherModel *m) {
    // The request is cleared as it is taken; left set, it would reopen the dialog on the frame
    // after a cancel.
    if (m->password_prompt_open) {
        m->password_prompt_open = 0;
        // The dialog starts with the password held by the model and without the error of an
        // earlier attempt.
        safe_copy(g_join.join_password, m->join_password);
        g_join.join_error[0] = '\0';
        g_join.join_lobby_open = true;
    }
    if (m->moderation_list_open) {
        m->moderation_list_open = 0;
        g_join.moderation_open = true;
    }
}

// Requests are taken before the loop, so a dialog asked for by a screen opens on this same draw.
// The null check here stands for all the dialogs, which use the model without testing it.
void draw_shell_dialogs(LauncherModel *m, const LauncherTheme &th) {
    if (!m) return;
    take_netplay_requests(m);
    for (const ShellDialog &d : g_shell_dialogs) d.draw(m, th);
}

// Looks at the request flags and not at the popups, so it is true before a dialog is first drawn.
// The last two are requests that take_netplay_requests has not yet picked up. The model must not
// be null.
bool shell_dialog_requested(const LauncherModel *m) {
    return m->bios_switch_confirm || m->bios_play_blocked || m->pgo_confirm_open || m->fmv_timing_confirm_open ||
           m->skip_prompt || m->restore_defaults_confirm || g_np.network_modal_open || g_np.direct_modal_open ||
           g_join.join_lobby_open || g_join.moderation_open || m->password_prompt_open || m->moderation_list_open;
}

// The host only has to be non-empty; the port must be all digits and between 1 and 65535. "0"
// passes the loop but fails the final test, and leading zeros are accepted.
bool join_direct_inputs_ok(const char *host, const char *port) {
    if (!host || !host[0] || !port || !port[0]) return false;
    long value = 0;
    for (const char *p = port; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        // Checked after each digit so that a long input cannot overflow: the value never exceeds
        // 65535 before the next step, hence 655359 after it. "65536" is refused at its last digit.
        if (value > 65535) return false;
    }
    return value >= 1;
}

// Returns 0 once joined, 2 without a join callback, 1 when no UDP port could be prepared, else the
// callback's own result. Room state changes only on success; failures other than 2 leave a text in
// join_error for the dialog.
int shell_join_room(LauncherModel *m, const char *lobby_id, int32_t player_limit, bool direct) {
    const QarnLauncherCNetplayCallbacks *np = table_of(m);
    if (!np || !np->join) return 2;
    char bind[64];
    // The local address has to be ready before the join, which receives it as its last argument.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        safe_copy(g_join.join_error, tr("No free UDP port near 7778. Try again."));
        return 1;
    }
    const int result = np->join(np->user_data, lobby_id, g_join.join_password, bind);
    if (result != 0) {
        // -2 and -3 have their own meaning and any other value gets the general text. The wording
        // also depends on the dialog, since only Join Direct has an address the user typed.
        const char *text = result == -2 ? "Incorrect password."
                           : result == -3
                               ? (direct ? "No response from that IP:port. Check the host is in the LAN waiting room, "
                                           "UDP is forwarded, and the firewall allows the game port."
                                         : "No LAN/Direct IP lobby at that address.")
                               : (direct ? "Could not join (lobby full, already started, or game/version mismatch)."
                                         : "Could not join lobby.");
        safe_copy(g_join.join_error, tr(text));
        return result;
    }
    // Decided by the id and not by the direct argument, so a row from the lobby list whose id
    // begins with "lan:" is also handled as a LAN room.
    const bool lan = std::strncmp(lobby_id, "lan:", 4) == 0;
    g_lobby.in_lan_room = lan;
    // "lan:myhost:7778" leaves "myhost:7778". For other rooms the address is emptied, so that one
    // from an earlier LAN room does not linger.
    safe_copy(g_join.lan_room_addr, lan ? lobby_id + 4 : "");
    m->lan_room = lan ? 1 : 0;  // the room screens read the joined room from the model
    safe_copy(m->direct_endpoint, lan ? lobby_id + 4 : "");
    // A limit of 8 from a lobby row is used as it is; a direct join, or a limit of 1 or less,
    // falls back to the model's figure for that kind of room.
    g_join.room_max_players =
        (direct || player_limit <= 1) ? launcher_model_netplay_room_max_players(m, lan ? 1 : 0) : player_limit;
    g_join.join_error[0] = '\0';
    // Clears only the flag of the dialog that made the call. Without this, begin_dialog would open
    // it again on the next frame.
    if (direct)
        g_np.direct_modal_open = false;
    else
        g_join.join_lobby_open = false;
    return 0;
}

}  // namespace qui
