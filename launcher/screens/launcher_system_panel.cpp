// The "system" settings panel: the host's own system entries (folders kept
// in the host's buffers, committed with Enter or a folder pick, after which
// the host names the ROM to use), the named BIOS row of a game that names
// its BIOS, or the generic BIOS row with the extras of the GBA and PS1
// members. request_bios_picker is the one BIOS pick of every screen.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

namespace {

// Button height shared by the named and generic BIOS rows; the host's folder button keeps the
// default height instead.
constexpr float kH = 34;

ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Checks each pointer on the way to the id, so a missing model, profile or id gives false and the
// caller falls through to its generic branch.
bool profile_is(const LauncherModel *m, const char *id) {
    return m && m->system_profile && m->system_profile->profile_id && std::strcmp(m->system_profile->profile_id, id) == 0;
}

// Only the index reaches the host, so the entry's buffer must already hold the new folder when
// this runs. The hook is optional, and a null or empty answer leaves the model's ROM as it was.
void ask_rom_for_entry(LauncherModel *m, const LauncherHostControls *h, int i) {
    if (!h->system_rom_for_entry) return;
    const char *rom = h->system_rom_for_entry(h->user_data, i);
    if (rom && *rom) launcher_model_set_rom(m, rom);
}

// Edits go straight into the host's buffers; the model changes only through ask_rom_for_entry,
// after Enter or a folder pick. Title, note and caption are optional, and a null one takes no
// space.
void draw_host_system(LauncherModel *m, const LauncherHostControls *h) {
    if (h->system_title) ImGui::TextUnformatted(h->system_title);
    if (h->system_note) ImGui::TextWrapped("%s", h->system_note);
    for (int i = 0; i < h->system_entry_count; ++i) {
        LauncherHostSystemEntry &e = h->system_entries[i];
        // A skipped entry still uses up its index. If entry 0 is unusable, entry 1 is still drawn
        // as host_entry_1 and still asks the host about index 1.
        if (!host_entry_usable(e)) continue;
        ImGui::PushID(i);
        if (e.caption) ImGui::TextWrapped("%s", e.caption);
        ImGui::BeginDisabled(e.read_only != 0);
        char id[32];
        std::snprintf(id, sizeof id, "host_entry_%d", i);
        // capacity counts the terminator, as InputText expects, and the usable check has already
        // bounded it. The flag makes the call return true on Enter instead of on each edit, so the
        // ROM lookup does not run for every keystroke.
        if (ImGui::InputText("##entry", e.buffer, static_cast<size_t>(e.capacity), ImGuiInputTextFlags_EnterReturnsTrue))
            ask_rom_for_entry(m, h, i);
        settings_item_mark(id);
        ImGui::SameLine();
        if (ImGui::Button(settings_tr("Choose folder"))) {
            PickRequest r;
            r.kind = 2;
            r.title = e.label;
            r.start_path = e.buffer;
            // Captures the index and not the reference e, because the pick may finish in a later
            // frame; host_folder_chosen then checks the index and the entry again. Both m and h
            // must still be alive at that point.
            r.callback = [m, h, i](const char *path) { host_folder_chosen(m, h, i, path); };
            ui_pick(m, std::move(r));
        }
        std::snprintf(id, sizeof id, "host_folder_%d", i);
        settings_item_mark(id);
        ImGui::EndDisabled();
        ImGui::PopID();
    }
}

// Needs a non-null bios_name, which panel_system_draw tests before calling. A path set by the user
// is shown as it is; without one, bios_ready decides between "Found automatically" and "Not
// selected".
void draw_named_system_file(LauncherModel *m, const LauncherTheme &th) {
    const char *name = m->bios_name;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(th.text_muted), "%s", settings_tr("BIOS"));
    ImGui::SameLine(0, th.space_md);
    const bool have = m->settings.bios_path[0] != 0;
    const char *value = have ? m->settings.bios_path : settings_tr(m->bios_ready ? "Found automatically" : "Not selected");
    char shown[192];
    // Leaves room for the 120 wide button and a gap: with 400 available and a gap of 8 the value
    // gets 272. The floor of 50 keeps the width positive in a very narrow panel.
    elide_left(value, std::max(50.0f, ImGui::GetContentRegionAvail().x - 120 - th.space_sm), shown, sizeof shown);
    ImGui::TextColored(v4(have ? th.text : th.text_muted), "%s", shown);
    settings_item_mark("bios_value", shown);
    ImGui::SameLine();
    // Aligns the button to the right edge, but the max keeps it from moving left over the value
    // when the row is too narrow.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - 120));
    if (ImGui::Button(settings_tr("Select BIOS..."), ImVec2(120, kH))) {
        char title[160];
        // The translated text is itself the format string, so each translation has to keep exactly
        // one %s for the name. The same holds for the tooltip of the Clear button.
        std::snprintf(title, sizeof title, settings_tr("Select %s"), name);
        request_bios_picker(m, title, false);
    }
    settings_item_mark("Select BIOS...");
    char status[320];
    // The model's own status text takes precedence; otherwise the line is the BIOS name followed
    // by "OK" or "required".
    if (m->bios_status_text[0])
        std::snprintf(status, sizeof status, "%s", settings_tr(m->bios_status_text));
    else
        std::snprintf(status, sizeof status, "%s %s", name, settings_tr(m->bios_ready ? "OK" : "required"));
    // A BIOS that is ready but carries a warning still gets the warning colour.
    const bool warn = !m->bios_ready || m->bios_warning;
    ImGui::PushStyleColor(ImGuiCol_Text, v4(warn ? th.warn : th.good));
    ImGui::TextWrapped("%s", status);
    ImGui::PopStyleColor();
    settings_item_mark("bios_status", status);
    if (have) {
        if (ImGui::Button(settings_tr("Clear"), ImVec2(0, kH))) launcher_model_request_bios_path(m, "");
        settings_item_mark("Clear##bios");
        if (ImGui::IsItemHovered()) {
            char tip[256];
            std::snprintf(tip, sizeof tip,
                          settings_tr("Forget this file and look for %s automatically (beside the game, then in bios/)."),
                          name);
            ImGui::SetTooltip("%s", tip);
        }
    }
}

// ImGui reports no hover on a disabled item without this flag, and a disabled button is where the
// reason matters most. It reads the last submitted item, so call it right after the button.
void tip_disabled_ok(const char *text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", settings_tr(text));
}

// The profile changes the wording and the extras below the common row. A profile that is neither
// of the two tested here gets the same Clear button as the GBA, with the other tooltip.
void draw_system_controls(LauncherModel *m, const LauncherTheme &th) {
    const bool gba = profile_is(m, "gba"), psx = profile_is(m, "zad");
    row_label("BIOS", th);
    const float w = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - th.space_sm);
    const bool have = m->settings.bios_path[0] != 0;
    // First match wins: the chosen path, then the GBA requirement, then the bundled BIOS if the
    // model offers it, then the "none" text.
    const char *value = have ? m->settings.bios_path
                             : settings_tr(gba ? "Retail GBA BIOS required"
                                               : launcher_model_bundled_bios_offered(m) ? "OpenBIOS" : "(none selected)");
    char shown[192];
    elide_left(value, w, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(have ? th.text : th.text_muted), "%s", shown);
    settings_item_mark("bios_value", shown);
    // The row may show a shortened path, so the tooltip gives the full value.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", value);
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - 96));
    if (ImGui::Button(settings_tr("Browse"), ImVec2(96, kH)))
        request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
    settings_item_mark("Browse##bios");
    // Indent for the extra buttons, measured from the translated label so that it follows the
    // language.
    const float column = ImGui::CalcTextSize(settings_tr("BIOS")).x + th.space_md;
    if (psx) {
        if (launcher_model_bundled_bios_offered(m)) {
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + column);
            // Without a path there is nothing to switch back from, so the button is disabled and
            // its tooltip says so. Pressing it requests an empty path, which is also how Clear
            // drops the selection.
            ImGui::BeginDisabled(!have);
            if (ImGui::Button(settings_tr("Use OpenBIOS"), ImVec2(0, kH))) launcher_model_request_bios_path(m, "");
            settings_item_mark("Use OpenBIOS");
            ImGui::EndDisabled();
            tip_disabled_ok(have ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
        }
        if (m->game && m->game->fmv_optimize) {
            ImGui::Dummy(ImVec2(0, 14));
            ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
            ImGui::TextWrapped("%s", settings_tr("Train this PC on the intro FMV, then rebuild with profile-guided "
                                                 "optimization. Safe for rollback netplay \xE2\x80\x94 each peer may "
                                                 "optimize independently."));
            ImGui::PopStyleColor();
            ImGui::Dummy(ImVec2(0, 8));
            // Needs a chosen disc with a path and an identity other than "--", and no running job.
            // When both kinds of reason apply, the tooltip names the running job first.
            const bool blocked = !m->media_chosen || !m->rom_path[0] || std::strcmp(m->rom_identity, "--") == 0 ||
                                 m->setup_job_running;
            ImGui::BeginDisabled(blocked);
            if (ImGui::Button(settings_tr("Optimize FMV Playback"), ImVec2(0, kH)))
                launcher_model_request_pgo_optimize(m);
            settings_item_mark("Optimize FMV Playback");
            ImGui::EndDisabled();
            tip_disabled_ok(!blocked ? "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. "
                                       "Uses existing generated C (no setup wizard)."
                            : m->setup_job_running ? "A build job is already running."
                                                   : "Select a disc image first.");
        }
    } else if (have) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + column);
        if (ImGui::Button(settings_tr("Clear"), ImVec2(0, kH))) launcher_model_request_bios_path(m, "");
        settings_item_mark("Clear##bios");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", settings_tr(gba ? "Remove this selection. A retail GBA BIOS is required before the "
                                                      "game can launch."
                                                    : "Stop using this BIOS and go back to the one included with "
                                                      "this build."));
    }
}

}  // namespace

// The label is required because it becomes the picker's title. A capacity of 2 is the least that
// holds one character and the terminator.
bool host_entry_usable(const LauncherHostSystemEntry &e) {
    return e.label && e.buffer && e.capacity >= 2 && e.capacity <= 65536;
}

// Strictly less, to leave room for the terminator: a capacity of 8 takes at most 7 characters.
bool host_folder_fits(const char *folder, uint64_t capacity) {
    return folder && std::strlen(folder) < capacity;
}

// Returns false with the buffer untouched on a bad index, an unusable entry or a folder that is
// null or too long; a path is never cut to fit.
bool host_folder_chosen(LauncherModel *m, const LauncherHostControls *h, int index, const char *folder) {
    if (!h || index < 0 || index >= h->system_entry_count || !h->system_entries) return false;
    LauncherHostSystemEntry &e = h->system_entries[index];
    if (!host_entry_usable(e) || !host_folder_fits(folder, e.capacity)) return false;
    // The extra byte copies the terminator. The copy must come before the ROM lookup, which passes
    // the host nothing but the index.
    std::memcpy(e.buffer, folder, std::strlen(folder) + 1);
    ask_rom_for_entry(m, h, index);
    return true;
}

// Host entries make the panel available even when the model says no BIOS applies.
int avail_system(const LauncherModel *m) {
    if (s_host_controls && s_host_controls->system_entry_count > 0) return 1;
    return launcher_model_bios_applies(m) ? 1 : 0;
}

// Only builds the request; request_bios_picker opens it. A null or empty title falls back to the
// generic one.
PickRequest bios_pick_request(LauncherModel *m, const char *title, bool embedded) {
    PickRequest r;
    r.kind = 0;
    r.title = title && *title ? title : "Select BIOS file";
    r.embedded = embedded;
    if (m && m->bios_patterns && m->bios_pattern_count > 0) {
        // Null patterns in the game's list are skipped.
        for (int i = 0; i < m->bios_pattern_count; ++i)
            if (m->bios_patterns[i]) r.patterns.push_back(m->bios_patterns[i]);
        const char *label = m->game ? m->game->bios_picker_label : nullptr;
        r.filter_label = label ? label : "BIOS image";
    } else {
        r.patterns = {"*.bin", "*.rom"};
        r.filter_label = "BIOS image (.bin .rom)";
    }
    if (m && m->settings.bios_path[0]) r.start_path = m->settings.bios_path;
    r.callback = [m](const char *path) {
        // A null path requests nothing, so the current BIOS stays selected.
        if (path) launcher_model_request_bios_path(m, path);
    };
    return r;
}

void request_bios_picker(LauncherModel *m, const char *title, bool embedded) {
    ui_pick(m, bios_pick_request(m, title, embedded));
}

// Host entries replace the BIOS rows entirely; otherwise a non-null bios_name selects the named
// row. The null check comes before the child begins, so begin and end stay paired on every path.
void panel_system_draw(LauncherModel *m, const LauncherTheme &th) {
    if (!m) return;
    qarn_imgui_begin_child_auto_y("system", 0, true);
    if (s_host_controls && s_host_controls->system_entry_count > 0 && s_host_controls->system_entries) {
        draw_host_system(m, s_host_controls);
    } else {
        eyebrow_tracked(settings_tr("SYSTEM"));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
        if (m->bios_name)
            draw_named_system_file(m, th);
        else
            draw_system_controls(m, th);
        ImGui::PopStyleVar();
    }
    qarn_imgui_end_child_auto_y();
}

}  // namespace qui
