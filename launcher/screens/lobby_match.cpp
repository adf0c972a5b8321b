// The room's match settings (connection type, input delay, prediction), the
// host's start with the delay and prediction chosen from the worst peer
// latency unless set by hand, and the hand-off that takes an announced
// launch: the local game must be ready, the lobby's mod set must apply, then
// the launch record goes into the settings record and the launcher ends with
// PLAY. A launch is cleared on success and on the not-ready refusal, but left
// pending while the mod set cannot be applied.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_debug.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_peripherals.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_lobby.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_settings_rows.h"

namespace qui {

namespace {

ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Unformatted drawing shows a percent sign in the text as it is, so callers may pass text that was
// not written as a format string.
void muted(const LauncherTheme &th, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// Works on the item drawn just before the call, so it must follow its widget directly. Items
// inside a BeginDisabled block get no tip, so a guest, whose whole settings block is disabled,
// sees none. A wrap of 0 leaves the text on its own line breaks; a positive wrap is a width in
// pixels.
void tooltip_enabled(const char *text, float wrap = 0) {
    if (!qarn_imgui_item_hovered_for_tooltip() || GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) return;
    ImGui::BeginTooltip();
    if (wrap > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + wrap);
    ImGui::TextUnformatted(text);
    if (wrap > 0) ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// A null or empty noun falls back to "ROM", so the refusal messages in np_try_launch never print a
// blank.
const char *media_noun(const LauncherModel *m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

// Copies the service table's values into the model and g_room. Each getter is optional, and
// without one the delay, prediction or rollback value simply stays as it was. The clamps match the
// limits of the two frames fields, so a field never starts outside its own range.
void read_table(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np) {
    void *u = np->user_data;
    if (np->input_delay_get) m->match_delay = std::clamp(np->input_delay_get(u), 2, 20);
    if (np->input_prediction_get) m->match_prediction = std::clamp(np->input_prediction_get(u), 2, 16);
    if (np->rollback_get) m->room_rollback = np->rollback_get(u) != 0;
    // In a LAN room both relay switches are forced off without asking the table; elsewhere a
    // missing getter counts as off.
    if (g_lobby.in_lan_room) {
        g_room.force_input_relay = g_room.force_turn = 0;
    } else {
        g_room.force_input_relay = np->force_input_relay_get && np->force_input_relay_get(u);
        g_room.force_turn = np->force_turn_get && np->force_turn_get(u);
    }
}

// Needs the count, label and current-id callbacks together; if one is absent, or no variant
// exists, the row is not drawn at all.
void connection_type(const QarnLauncherCNetplayCallbacks *np) {
    void *u = np->user_data;
    if (!np->session_variant_count || !np->session_variant_label || !np->session_variant_get) return;
    const int n = np->session_variant_count(u);
    if (n <= 0) return;
    const char *title = np->session_variant_title ? np->session_variant_title(u) : nullptr;
    if (!title || !*title) title = "Connection type";
    const int current = np->session_variant_get(u);
    // Stays as the preview when no labelled variant carries the current id.
    const char *preview = "Unsupported connection type";
    for (int i = 0; i < n; ++i) {
        // Reset before each label call, so an id the callback leaves unwritten cannot carry over
        // from the previous entry.
        int32_t id = -1;
        const char *label = np->session_variant_label(u, i, &id);
        if (label && id == current) preview = label;
    }
    ImGui::TextUnformatted(title);
    if (ImGui::BeginCombo("##session_variant", preview)) {
        for (int i = 0; i < n; ++i) {
            int32_t id = -1;
            const char *label = np->session_variant_label(u, i, &id);
            // The variant's id is sent, not its place in the list, and entries without a label are
            // skipped.
            if (label && ImGui::Selectable(label, id == current) && np->session_variant_set)
                np->session_variant_set(u, id);
        }
        ImGui::EndCombo();
    }
}

// One "Manual ..." row: the checkbox, the frames field (only while manual),
// and the "?" help button.
void frames_row(const LauncherTheme &th, const char *title, const char *check_id, bool *manual, const char *check_tip,
                const char *field_id, int32_t *value, int lo, int hi, const char *help_id, const char *help,
                int32_t (*send)(void *, int32_t), void *u) {
    ImGui::TextUnformatted(title);
    ImGui::SameLine();
    muted(th, "(frames)");
    ImGui::Checkbox(check_id, manual);
    tooltip_enabled(check_tip);
    ImGui::SameLine();
    ImGui::BeginDisabled(!*manual);
    ImGui::SetNextItemWidth(140);
    // The field edits a copy, so an out-of-range number never reaches the stored value unclamped.
    int v = *value;
    const bool changed = ImGui::InputInt(field_id, &v, 1);
    // Stores and sends on a change, and also when the field is left after an edit. With limits 2
    // to 20, entering 50 stores and sends 20, and entering 1 gives 2.
    if (changed || ImGui::IsItemDeactivatedAfterEdit()) {
        *value = std::clamp(v, lo, hi);
        if (send) send(u, *value);
    }
    // Ends before the help button, so the help stays usable while the value is automatic.
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::Button(help_id);
    tooltip_enabled(help, 360);
}

// PS1 games with a multitap: the host's analog-sticks switch for the match,
// from the table (or the settings record without its getter).
void multitap_analog_row(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np) {
    if (!launcher_model_multitap_analog_available(m)) return;
    void *u = np->user_data;
    bool on = np->multitap_analog_get ? np->multitap_analog_get(u) != 0 : m->settings.multitap_analog != 0;
    const bool changed = ImGui::Checkbox("Multitap analog (hack)", &on);
    settings_item_mark("lobby/multitap_analog", on ? "on" : "off");
    if (changed) {
        // The settings record is written even when the table has its own setter, because
        // np_lobby_start hands this record to request_start.
        m->settings.multitap_analog = on ? 1 : 0;
        if (np->multitap_analog_set) np->multitap_analog_set(u, m->settings.multitap_analog);
    }
    tooltip_enabled("Host-enforced DualShock sticks on multitap tap seats for this match "
                    "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host setting at "
                    "launch.");
}

}  // namespace

// Turns the worst round trip in milliseconds into delay frames. With rollback it is a step table
// whose upper bounds are exclusive: 49 gives 4, 50 gives 5, 200 gives 10. Zero or a negative value
// lands on 4 in both modes.
int lobby_auto_delay(int rtt, bool rollback) {
    if (rollback) {
        if (rtt < 50) return 4;
        if (rtt < 80) return 5;
        if (rtt < 120) return 7;
        if (rtt < 160) return 8;
        if (rtt < 200) return 9;
        return 10;
    }
    if (rtt <= 0) return 4;
    // The cap keeps the multiplication small and cannot change the result, since such values end
    // at 20 anyway.
    const long long r = std::min(rtt, 60000);
    // Adding 999 makes the integer division round up. An rtt of 100 gives 6999 / 1000 = 6, plus 3
    // is 9; an rtt of 1 gives 1 + 3 = 4. The limit of 20 starts to cut at 284, where the sum is
    // 21.
    const long long d = (r * 60 + 999) / 1000 + 3;
    return d > 20 ? 20 : static_cast<int>(d);
}

// Results lie between 6 and 16: delay 4 gives 8, delay 9 gives 13, and from delay 12 upward it
// stays at 16.
int lobby_auto_prediction(int delay) { return std::min(std::max(delay, 2) + 4, 16); }

void draw_lobby_match_settings(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np,
                               bool host) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(th.accent2));
    ImGui::TextUnformatted("MATCH SETTINGS");
    ImGui::PopStyleColor();
    if (!host) {
        ImGui::SameLine(0, 0);
        muted(th, " (set by the host)");
    }
    // A guest rereads the table on each draw to follow the host. The host reads it only while the
    // synced flag is false; rereading on each draw would overwrite model values with whatever the
    // table reports.
    if (!host || !g_lobby_settings_synced) {
        read_table(m, np);
        g_lobby_settings_synced = true;
    }
    void *u = np->user_data;
    // Disabled blocks nest and an inner one cannot re-enable items, so guests see every row greyed
    // whatever the rows decide for themselves.
    ImGui::BeginDisabled(!host);
    connection_type(np);
    frames_row(th, "Manual Input Delay", "##manual_input_delay", &g_room.delay_manual,
               "Off (default): at match start the host sets input delay from the highest peer latency in the "
               "lobby.\n\nOn: use the frame value to the right for every player.",
               "##lobby_input_delay", &m->match_delay, 2, 20, "?##input_delay_help",
               "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max "
               "peer RTT (\xC2\xA7" "59/\xC2\xA7" "60 WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93" "80 \xE2\x86\x92 5, "
               "80\xE2\x80\x93" "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 8, 160\xE2\x80\x93" "200 \xE2\x86\x92 9, "
               "200+ \xE2\x86\x92 10.\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith "
               "delay-sync (Disable Rollback on), auto D covers the input/confirmation round trip plus a 3-frame "
               "jitter pad:\n  D = ceil(RTT_ms * 60 / 1000) + 3  (min 4, max 20)\n\nToo low stalls when packets "
               "arrive late. Too high adds input lag for everyone.",
               np->input_delay_set, u);
    // Prediction has no use without rollback, so the whole row is greyed then, its help button
    // included.
    ImGui::BeginDisabled(!m->room_rollback);
    frames_row(th, "Manual Input Prediction", "##manual_input_prediction", &g_room.prediction_manual,
               "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame "
               "value to the right.\n\nLocked when Disable Rollback is on (delay-sync).",
               "##lobby_input_prediction", &m->match_prediction, 2, 16, "?##input_prediction_help",
               "How far ahead of the remote tip a peer may invent hold-last inputs before stalling "
               "(phase_lock).\n\nTip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped "
               "6..16).\nManual: keep the same relationship unless you are deliberately tuning.\n\nOutside this "
               "window the fast peer freezes until the buffer refills; sustained freezes raise delay.",
               np->input_prediction_set, u);
    ImGui::EndDisabled();
    multitap_analog_row(m, np);
    ImGui::EndDisabled();
}

// The order matters: rollback picks the delay formula, the delay feeds the prediction, and all of
// them must reach the services before the start request. For example, rollback with a worst
// latency of 130 ms sends delay 8 and prediction 12.
int np_lobby_start(LauncherModel *m, const QarnLauncherCNetplayCallbacks *np) {
    void *u = np->user_data;
    if (np->rollback_set) np->rollback_set(u, m->room_rollback);
    // Read back because the services may hold a different value than the one just set, and the
    // choices below must follow theirs.
    if (np->rollback_get) m->room_rollback = np->rollback_get(u) != 0;
    const bool rollback = m->room_rollback != 0;
    const int rtt = np_lobby_max_peer_rtt_ms(np);
    if (!g_room.delay_manual && np->input_delay_set) {
        m->match_delay = lobby_auto_delay(rtt, rollback);
        np->input_delay_set(u, m->match_delay);
    }
    // Based on the delay now in the model, automatic or manual: a manual delay of 10 gives
    // prediction 14.
    if (rollback && !g_room.prediction_manual && np->input_prediction_set) {
        m->match_prediction = lobby_auto_prediction(m->match_delay);
        np->input_prediction_set(u, m->match_prediction);
    }
    // The host counts as ready only when no lobby mod is missing here. The start request goes out
    // either way and its result decides.
    if (np->set_ready) {
        const bool missing = np->lobby_mods_missing && np->lobby_mods_missing(u) > 0;
        np->set_ready(u, missing ? 0 : 1);
    }
    if (!np->request_start || np->request_start(u, &m->settings) != 0) {
        safe_copy(g_np.status, "Could not start lobby (need at least two players, or server rejected start).");
        return 0;
    }
    g_np.status[0] = 0;
    // The launch may already be announced when the request returns, so it is taken at once. The
    // return value 1 says only that the request was accepted; np_try_launch can still refuse and
    // leave its own status line.
    if (np->launch_pending && np->launch_pending(u))
        np_try_launch(m);
    else
        safe_copy(g_np.status, "Starting match\xE2\x80\xA6");
    return 1;
}

// With no launch announced it returns before touching the status or the action, and a null model
// is accepted.
void np_try_launch(LauncherModel *m) {
    const QarnLauncherCNetplayCallbacks *np = m && m->netplay_available ? m->netplay : nullptr;
    if (!np || !np->fill_launch) return;
    void *u = np->user_data;
    QarnLauncherCNetplayLaunch launch;
    // Zeroed first, so valid reads as 0 unless fill_launch sets it.
    std::memset(&launch, 0, sizeof launch);
    if (!np->fill_launch(u, &launch) || !launch.valid) return;
    if (!launcher_model_can_launch(m)) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", media_noun(m));
        std::snprintf(g_np.status, sizeof g_np.status, "Cannot start: select your %s first.", media_noun(m));
        // Dropping the launch keeps this refusal from repeating on a later call; the player has to
        // pick the game file first.
        if (np->clear_launch_pending) np->clear_launch_pending(u);
        return;
    }
    const QarnLauncherCModProvider *p = m->mod_provider;
    // Runs before the record is stored, so a failed commit leaves settings.launch untouched.
    // Having no provider or no commit callback counts as success, and 0 means failure. The launch
    // stays pending here, so a later call can try the commit again.
    if (p && p->commit_netplay && p->commit_netplay(p->user, launcher_model_rom_path(m)) == 0) {
        mod_note_error(m);
        // The reason is cut at 145 bytes; with the 14-byte prefix the line needs at most 160
        // bytes, terminator included.
        std::snprintf(g_np.status, sizeof g_np.status, "Cannot start: %.145s",
                      m->mods_error[0] ? m->mods_error : "this lobby's mods could not be applied on this machine.");
        return;
    }
    m->settings.launch = launch;
    if (launcher_debug_active())
        std::fprintf(stderr, "[dbg] netplay-launch delay=%d slot=%d enabled=%d\n", launch.input_delay,
                     launch.local_slot, launch.valid);
    if (np->clear_launch_pending) np->clear_launch_pending(u);
    // The start's lines have served: the status outlives the launcher phase,
    // and the room shown again after the match must not say "Starting match…".
    g_np.status[0] = 0;
    m->action = LAUNCHER_ACTION_PLAY;
}

}  // namespace qui
