// The game panel, the dashboard's "game" card: the cover, which file is
// loaded and whether it is the right one, its Browse button and the rows the
// file still needs (disc box, missing BIOS, last error, MSU-1 offer, saves).
// It identifies nothing itself: every verdict and text comes from the
// model, and a picked path goes back through launcher_model_set_rom.
//
// Invariants: the cover takes what the rows below leave of the dashboard's
// visible height (at most 368; none below 96); label buffers cut silently
// at 48, 64 and 192 bytes.
#include "launcher/screens/launcher_game_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/identification.h"
#include "launcher/core/launcher_discs.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_model_input.h"
#include "launcher/core/launcher_rom_patch.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }
ImVec4 col(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
// Null and the empty string both count as not set, so callers can test optional model texts with
// one call.
bool set(const char *s) { return s && *s; }

// Measures with the current font and keeps text after "##", as TextUnformatted draws it, so
// game_panel_reserved_height and wrapped agree on the number of lines.
float wrapped_height(const char *text, float width) { return ImGui::CalcTextSize(text, nullptr, false, width).y; }

void wrapped(const char *text, const VizColor &color, float width) {
    // The wrap position is an x coordinate in the window, not a width, so the cursor's x is added
    // to keep the block `width` wide wherever it starts.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, col(color));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

// True exactly when game_picker_note returns a text. The reserve uses it for the note and the
// second button of media_row, so the two conditions must change together.
bool picker_note_needed() { return g_native_picker_failed || !launcher_native_file_picker_available(); }

void meta_table(const LauncherModel *m, const LauncherTheme &th, bool with_region) {
    // EndTable may be called only after BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp, ImVec2(0, 0))) return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    auto row = [&](const char *key, const char *value) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextColored(col(th.text_muted), "%s", tr(key));
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(value);
    };
    // A model without a region gets no row at all rather than an empty value.
    if (with_region && set(m->region)) row("Region", m->region);
    row("File", m->media_label);
    ImGui::EndTable();
}

void rom_block(LauncherModel *m, const LauncherTheme &th, float U) {
    char head[64];
    launcher_model_rom_headline(m, head, sizeof head);
    const bool verified = launcher_model_rom_verified(m) != 0;
    // Counts the mark as one line height wide plus the gap of 6, which has to match the SameLine
    // below. With U 300, a line height of 16 and a text of 78, w is 100 and the row starts 100 px
    // in, centred.
    const float w = ImGui::GetTextLineHeight() + 6 + ImGui::CalcTextSize(head).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (U - w) * 0.5f);
    state_mark(verified, th, nullptr);
    ImGui::SameLine(0, 6);
    ImGui::TextColored(col(verified ? th.good : th.warn), "%s", head);
    if (m->rom_details[0]) {
        // This gap and the small button are what the reserve's extra 40 px stand for beside the
        // wrapped details.
        ImGui::Dummy(ImVec2(0, 4));
        wrapped(m->rom_details, th.text_muted, U);
        if (ImGui::SmallButton(tr("Copy details"))) {
            char report[2048];
            launcher_model_rom_report(m, report, sizeof report);
            ImGui::SetClipboardText(report);
        }
        qarn_imgui_set_item_tooltip("%s", tr("Copy this file's checksums and the required ROM"));
    }
    ImGui::Dummy(ImVec2(0, 10));
    meta_table(m, th, true);
}

void ps2_block(LauncherModel *m, const LauncherTheme &th, float U) {
    wrapped(m->game_title ? m->game_title : "", th.text, U);
    ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::BeginTable("ps2_game_facts", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(0, 0))) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 84);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        // One pixel wide, which leaves nearly all the remaining width to the stretching value
        // column.
        ImGui::TableSetupColumn("status", ImGuiTableColumnFlags_WidthFixed, 1);
        kv_row("Platform", m->console_name ? m->console_name : "PLAYSTATION 2", th, false, false, nullptr);
        if (set(m->region)) kv_row("Region", m->region, th, false, false, nullptr);
        if (m->media_chosen) kv_row("Game ID", m->media_label, th, false, false, nullptr);
        ImGui::EndTable();
    }
    // Offers the button only for the game's own pattern list. Unlike media_row it doesn't fall
    // back to the profile's defaults, and a host-managed game gets no button.
    if (!m->host_managed && m->pick_patterns && m->pick_pattern_count > 0) {
        ImGui::Dummy(ImVec2(0, 12));
        if (ImGui::Button(tr("Change Game..."), ImVec2(U, 34)))
            request_rom_picker(m, "Select game image", m->pick_patterns, m->pick_pattern_count, m->pick_label, false);
    }
}

void media_row(LauncherModel *m, const LauncherTheme &th, float U) {
    ImGui::Dummy(ImVec2(0, 12));
    // A disc fixed before the start gets an explanation in place of the buttons; the return also
    // skips the picker note and the built-in picker.
    if (m->media_preselected) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + U);
        ImGui::TextDisabled("%s", tr("This disc was chosen before the game started. To change it, quit and start again."));
        ImGui::PopTextWrapPos();
        return;
    }
    // The list may be null with a count of 0 when neither the game nor its profile has patterns;
    // both buttons below pass on the same result.
    const GamePickPatterns pp = game_pick_patterns(m);
    char label[48];
    game_browse_label(m, label, sizeof label);
    if (ImGui::Button(label, ImVec2(U, 34))) {
        char title[64];
        game_browse_title(m, title, sizeof title);
        request_rom_picker(m, title, pp.list, pp.count, pp.label, false);
    }
    const char *note = game_picker_note();
    // With a working desktop picker the row ends at the first button; the built-in one is a
    // fallback only.
    if (!note) return;
    wrapped(tr(note), th.text_muted, U);
    char builtin[64];
    std::snprintf(builtin, sizeof builtin, "%s %s", tr("Browse For"), tr(game_media_noun(m)));
    const size_t n = std::strlen(builtin);
    // Appended at the terminator, so a long translation loses the end of the suffix instead of
    // overrunning the buffer. The suffix also keeps this label, and with it the ImGui ID, apart
    // from the first button: "Browse For ROM" against "Browse For ROM (built-in)".
    std::snprintf(builtin + n, sizeof builtin - n, " (built-in)");
    if (ImGui::Button(builtin, ImVec2(U, 28))) {
        char title[64];
        std::snprintf(title, sizeof title, "Select %s", game_media_noun(m));
        // Opens the built-in picker directly instead of going through request_rom_picker, because
        // this button exists for the case where the desktop picker is missing or has failed.
        PickRequest r = rom_pick_request(m, title, pp.list, pp.count, pp.label, false);
        r.callback = [m](const char *path) {
            if (path) launcher_model_set_rom(m, path);
        };
        open_builtin_picker(m, std::move(r));
    }
}

void msu1_block(LauncherModel *m, const LauncherTheme &th, float U) {
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col(th.panel_hovered));
    ImGui::PushStyleColor(ImGuiCol_Border, col(th.warn));
    // Only the contents depend on the result. The end call and the pop of both colours run either
    // way, which keeps ImGui's stacks balanced.
    if (qarn_imgui_begin_child_auto_y("msu1_patch_block", U, true, ImGuiWindowFlags_NoScrollWithMouse)) {
        ImGui::TextColored(col(th.warn), "MSU-1 patch available");
        // A help text supplied by the model replaces the default one whole.
        const char *help = set(m->msu1_help) ? m->msu1_help
                                             : "An MSU-1 patch exists for this game. Patch a copy beside your ROM "
                                               "(the original is never modified)?";
        wrapped(help, th.text_muted, ImGui::GetContentRegionAvail().x);
        ImGui::Dummy(ImVec2(0, 8));
        // A width of -1 stretches the button to the right edge of the block.
        if (ImGui::Button(tr("Patch ROM"), ImVec2(-1, 32))) launcher_model_apply_msu1_patch(m);
        ImGui::Dummy(ImVec2(0, th.space_xs));
        if (ImGui::Button(tr("Skip (Play Unpatched)"), ImVec2(-1, 32))) launcher_model_skip_msu1_patch(m);
    }
    qarn_imgui_end_child_auto_y();
    ImGui::PopStyleColor(2);
}

void trailing_rows(LauncherModel *m, const LauncherTheme &th, float U, GamePanelMode mode) {
    // In a tabbed dashboard the disc selector stands here, framed. Otherwise draw_game_panel asks
    // draw_verdict_block to include it, so it is requested in one place only.
    if (mode == GamePanelMode::Disc && launcher_model_dashboard_tabbed(m)) draw_disc_selector(m, th, U, true);
    // The same test adds 110 px in game_panel_reserved_height. A game that names no BIOS gets no
    // row, whatever the check would say.
    if (set(m->bios_name) && launcher_model_bios_missing(m)) {
        ImGui::Dummy(ImVec2(0, 10));
        char text[192];
        std::snprintf(text, sizeof text, "%s %s", m->bios_name, tr("required"));
        wrapped(text, th.warn, U);
        if (m->bios_status_text[0]) wrapped(m->bios_status_text, th.text_muted, U);
        wrapped(tr("Select it in Settings > System."), th.text_muted, U);
    }
    if (m->error_text[0]) {
        // A wrap position of 0 wraps at the right edge of the content region.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(col(th.warn), "%s", m->error_text);
        ImGui::PopTextWrapPos();
    }
    if (m->msu1_offered) msu1_block(m, th, U);
    // One separator and one draw_save_row call serve both kinds of save, though the reserve counts
    // 96 px for each kind.
    if (game_has_battery_save(m) || game_has_password(m)) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushStyleColor(ImGuiCol_Separator, col(th.border));
        ImGui::Separator();
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 6));
        draw_save_row(m, th);
    }
}

}  // namespace

GamePanelMode game_panel_mode(const LauncherModel *m) {
    const LauncherSystemProfile *p = m ? m->system_profile : nullptr;
    // Tested before the disc identity, so a "ps2" profile stays Ps2 even when its disc_identity is
    // 1.
    if (p && p->profile_id && std::strcmp(p->profile_id, "ps2") == 0) return GamePanelMode::Ps2;
    if (p && p->disc_identity == 1) return GamePanelMode::Disc;
    return GamePanelMode::Rom;
}

const char *game_media_noun(const LauncherModel *m) { return m && set(m->media_noun) ? m->media_noun : "ROM"; }

bool game_has_battery_save(const LauncherModel *m) {
    const QarnLauncherCGameConfig *g = m ? m->game : nullptr;
    // Either a fixed path or a path function is enough; a null model or a model without a game
    // gives false.
    return g && (g->native_save_path || g->native_save_path_fn);
}

bool game_has_password(const LauncherModel *m) {
    const QarnLauncherCGameConfig *g = m ? m->game : nullptr;
    return g && (g->password_file || g->password_save_file);
}

const char *game_picker_note() {
    // A failed picker is reported ahead of a missing one, since both can hold at once. The texts
    // are returned untranslated and media_row translates them.
    if (g_native_picker_failed) return "The desktop file picker could not run.";
    if (!launcher_native_file_picker_available()) return "No desktop file picker (zenity/kdialog) found.";
    return nullptr;
}

// Adds up fixed estimates for the rows drawn under the cover; a row added or resized there needs
// its figure changed here, or the cover takes too much or too little height. A single disc with a
// battery save and nothing else gives 372 + 96 = 468.
float game_panel_reserved_height(const LauncherModel *m, float U) {
    const GamePanelMode mode = game_panel_mode(m);
    const int discs = launcher_model_disc_count(m);
    float r;
    if (mode == GamePanelMode::Disc)
        r = discs > 1 ? (launcher_model_dashboard_tabbed(m) ? 464.0f : 434.0f) : 372.0f;
    else
        r = discs > 1 ? 260.0f : 198.0f;
    if (game_has_battery_save(m)) r += 96;
    if (game_has_password(m)) r += 96;
    if (set(m->bios_name) && launcher_model_bios_missing(m)) r += 110;
    if (m->msu1_offered) r += 198;
    if (picker_note_needed()) r += 84;
    // The message has no fixed length, so its height is measured at the panel's width, plus the
    // item spacing after it.
    if (m->error_text[0]) r += wrapped_height(m->error_text, U) + ImGui::GetStyle().ItemSpacing.y;
    if (mode != GamePanelMode::Disc && m->rom_details[0]) r += wrapped_height(m->rom_details, U) + 40;
    return r;
}

float game_panel_cover_height(float visible_h, float reserved) {
    // With 700 visible, a vertical padding of 8 and 372 reserved the cover gets 700 - 16 - 372 =
    // 312; with 198 reserved, 486 is capped to 368. The result can be negative in a small window,
    // which the caller's minimum of 96 filters out.
    return std::min(368.0f, visible_h - 2 * ImGui::GetStyle().WindowPadding.y - reserved);
}

GamePickPatterns game_pick_patterns(const LauncherModel *m) {
    // The filter label always comes from the same source as the list, so the two can't describe
    // different files.
    if (m->pick_patterns && m->pick_pattern_count > 0) return {m->pick_patterns, m->pick_pattern_count, m->pick_label};
    const LauncherSystemProfile *p = m->system_profile;
    if (p && p->default_patterns && p->default_pattern_count > 0)
        return {p->default_patterns, p->default_pattern_count, p->default_picker_label};
    return {nullptr, 0, nullptr};
}

namespace {
// The selected disc's number when the set has more than one disc, else 0.
int shown_disc_number(const LauncherModel *m) {
    if (launcher_model_disc_count(m) <= 1) return 0;
    const int n = launcher_model_disc_number(m, launcher_model_disc_selected(m));
    // A disc without a positive number is treated like a single disc, and the label and title then
    // leave the number out.
    return n > 0 ? n : 0;
}
}  // namespace

void game_browse_label(LauncherModel *m, char *out, size_t size) {
    const int n = shown_disc_number(m);
    if (n > 0)
        std::snprintf(out, size, "%s %s %d", tr("Browse For"), tr(game_media_noun(m)), n);
    else
        std::snprintf(out, size, "%s %s", tr("Browse For"), tr(game_media_noun(m)));
    if (m->game && m->game->sbi_pair) {
        const size_t len = std::strlen(out);
        // The suffix goes after whatever fitted. For the noun "Disc", disc 2 and an SBI pair the
        // untranslated label reads "Browse For Disc 2 / SBI"; the length test keeps size - len
        // from wrapping around.
        if (len < size) std::snprintf(out + len, size - len, " / SBI");
    }
}

void game_browse_title(const LauncherModel *m, char *out, size_t size) {
    // Unlike the button's label, the title names SBI only when there is no disc number, and it is
    // built from untranslated words.
    const int n = shown_disc_number(m);
    if (n > 0)
        std::snprintf(out, size, "Select %s %d", game_media_noun(m), n);
    else
        std::snprintf(out, size, "Select %s%s", game_media_noun(m), m->game && m->game->sbi_pair ? " / SBI" : "");
}

void request_rom_picker(LauncherModel *m, const char *title, const char *const *patterns, int count,
                        const char *filter_label, bool embedded) {
    PickRequest r = rom_pick_request(m, title ? title : "", patterns, count, filter_label, embedded);
    // Holds the bare model pointer and may run on a later frame, so the model has to outlive the
    // pick. A null path means nothing was chosen and leaves the loaded file as it is.
    r.callback = [m](const char *path) {
        if (path) launcher_model_set_rom(m, path);
    };
    ui_pick(m, std::move(r));
}

void draw_game_panel(LauncherModel *m, const LauncherTheme &th, bool fill) {
    // With `fill` the child takes all the space left in its parent; otherwise its height follows
    // its contents. The matching end call at the bottom depends on the same flag.
    const bool visible = fill ? qarn_imgui_begin_child("game", ImVec2(0, 0), true)
                              : qarn_imgui_begin_child_auto_y("game", 0, true);
    if (visible) {
        // Measured inside the child, so padding and border are already taken off; the reserve and
        // every row below use this same width.
        const float U = ImGui::GetContentRegionAvail().x;
        const GamePanelMode mode = game_panel_mode(m);
        // Worked out from the dashboard's visible height, not from this child's own, which in the
        // automatic case depends on the cover itself.
        const float H = game_panel_cover_height(g_game_visible_h, game_panel_reserved_height(m, U));
        if (H >= 96) {
            draw_cover_area(m, th, H, U);
            ImGui::Dummy(ImVec2(0, 10));
        }
        if (mode == GamePanelMode::Ps2) {
            ps2_block(m, th, U);
        } else {
            if (mode == GamePanelMode::Disc) {
                // The selector is included here only without tabs, the counterpart of the test in
                // trailing_rows.
                draw_verdict_block(m, th, U, !launcher_model_dashboard_tabbed(m), true);
                ImGui::Dummy(ImVec2(0, 10));
                meta_table(m, th, false);
            } else {
                rom_block(m, th, U);
            }
            media_row(m, th, U);
            trailing_rows(m, th, U, mode);
        }
    }
    // Runs even when the child isn't visible, because ImGui requires an end for each begun child.
    if (fill)
        ImGui::EndChild();
    else
        qarn_imgui_end_child_auto_y();
}

void panel_game_draw(LauncherModel *m, const LauncherTheme &th) { draw_game_panel(m, th, g_game_fill_h); }

}  // namespace qui
