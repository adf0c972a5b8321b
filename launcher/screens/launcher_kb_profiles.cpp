// The keyboard profiles row under the keyboard binding tables: a cached list
// of the console's profiles, the combo with Load, Save as..., Rename and
// Delete, three modals with a name box, "Load from file" and the timed
// result notes. The list is read again after every operation, when the
// player or the player's keys change (stamp) and when the combo opens.
// Every typed name is trimmed and passed through qui_kbp_check_name before
// any profile operation (and so any path) sees it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher_binds_kb.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_controller_config.h"
#include "launcher/screens/launcher_settings_rows.h"

namespace qui {

// Keeps one shared state, g_kb_profiles, which the row, the modals and the notes work on.
// draw_kb_profile_row refreshes the cached list if it is stale, draws the combo and buttons, then
// runs the modals, each of which does nothing until its open flag is set. An operation's result
// code goes to kb_profile_note, which sets the message and marks the list dirty, so the next row
// draw reads it again. Players are counted from 0 here and passed on as player + 1. Loading from a
// file has its own result and timer.
KbProfiles g_kb_profiles{-1, 0, true, {}, 0, {}, {}, {}, false, false, false, {}, false, 0};
int s_kb_profile_load_ok = 0;
double s_kb_profile_loaded_until = 0;
KbPickFileFn g_kb_pick_file = ui_pick_file;
// The row and the modals run these four operations through the table; the list, in-use and stamp
// reads are called directly.
KbProfileOps g_kb_profile_ops = {launcher_binds_kb_profile_save_as, launcher_binds_kb_profile_load,
                                 launcher_binds_kb_profile_rename, launcher_binds_kb_profile_delete};

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool same_ci(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    // The loop stops at the first terminator, so this is true only when both strings end together:
    // "Arcade" and "Arcade 2" differ.
    return *a == *b;
}
void copy33(char (&out)[33], const char *text) { safe_copy(out, text ? text : ""); }

// The entry equal to name ignoring case, or -1.
int find_name(const char *name, const char *skip = nullptr) {
    // skip leaves one name out of the search, so a rename may change only the case: "arcade" to
    // "Arcade" does not collide with itself. The index refers to the cached list and holds only
    // until the next kb_profile_read.
    KbProfiles &k = g_kb_profiles;
    for (int i = 0; i < k.count; ++i)
        if (same_ci(k.names[i], name) && !(skip && same_ci(k.names[i], skip))) return i;
    return -1;
}

bool selected_is_default() { return same_ci(g_kb_profiles.selected, "Default"); }

// Runs on each frame while a modal's flag is set, and opens the popup only if it is not open yet.
// The position applies to the next window begun, so BeginPopupModal has to follow directly; the
// 0.5 pivot puts the modal's middle, not its corner, on the viewport's centre.
void begin_modal(const char *title) {
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
}

// The name box: whether out (the trimmed field) may be used.
bool kb_profile_name_box(const LauncherTheme &th, const char *id, char (&out)[33], const char *exists_text,
                         bool allow_replace, bool rename) {
    KbProfiles &k = g_kb_profiles;
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(320);
    ImGui::InputText(id, k.edit, sizeof k.edit);
    settings_item_mark(id, k.edit);
    // Trims blanks at both ends, but not tabs: "  Arcade " gives "Arcade". The edit buffer is as
    // large as out, so nothing is cut off, and a field of blanks alone counts as empty.
    const char *b = k.edit, *e = k.edit + std::strlen(k.edit);
    while (*b == ' ') ++b;
    while (e > b && e[-1] == ' ') --e;
    std::snprintf(out, sizeof out, "%.*s", int(e - b), b);
    const int check = out[0] ? qui_kbp_check_name(out) : 1;
    const bool collides = out[0] && find_name(out, rename ? k.selected : nullptr) >= 0;
    if (!out[0]) {
        // The single blank holds the message line open, so the self-sizing modal does not change
        // height when a message appears.
        text_in(th.warn, " ");
        return false;
    }
    if (check == 2) {
        text_in(th.warn, tr("Default is built in and cannot be replaced."));
        return false;
    }
    if (check != 0) {
        text_in(th.warn, tr("Use letters, digits, spaces and - _ . ( ) +  (32 at most)."));
        return false;
    }
    // Only a valid name gets this far. Saving accepts the collision and turns its button into
    // Replace; renaming refuses it.
    if (collides) {
        text_in(allow_replace ? th.text_muted : th.warn, tr(exists_text));
        return allow_replace;
    }
    text_in(th.text_muted, " ");
    return true;
}

void save_modal(LauncherModel *m, const LauncherTheme &th, int player) {
    KbProfiles &k = g_kb_profiles;
    const char *title = "Save keyboard profile";
    if (!k.save_open) return;
    begin_modal(title);
    // BeginPopupModal clears save_open itself when the title bar's close button is used. EndPopup
    // may be called only after it returned true, hence the plain return.
    if (!ImGui::BeginPopupModal(title, &k.save_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text(tr("Save Player %d's keys as a profile. Every game lists it."), player + 1);
    char name[33];
    const bool ok = kb_profile_name_box(th, "##kb_profile_save", name, "A profile of that name exists. Saving "
                                                                      "replaces its keys.",
                                        true, false);
    ImGui::Spacing();
    const bool cancel = ImGui::Button(tr("Cancel"), ImVec2(120, 0));
    settings_item_mark("kbp_cancel");
    if (cancel) {
        k.save_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // The match supplies the spelling to write: typing "arcade" when the list holds "Arcade" saves
    // as "Arcade", with the replace argument true.
    const int match = ok ? find_name(name) : -1;
    ImGui::BeginDisabled(!ok);
    const bool press = ImGui::Button(match >= 0 ? tr("Replace") : tr("Save"), ImVec2(120, 0));
    settings_item_mark("kbp_save", match >= 0 ? "Replace" : "Save");
    ImGui::EndDisabled();
    if (press && ok) {
        char stored[33];
        copy33(stored, match >= 0 ? k.names[match] : name);
        const int code = g_kb_profile_ops.save_as(m, player + 1, stored, match >= 0);
        // The selection moves only on success, but the modal closes either way and the note gives
        // the result.
        if (code == QUI_KBP_OK) copy33(k.selected, stored);
        kb_profile_note(code, "Profile saved", stored);
        k.save_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void rename_modal(LauncherModel *m, const LauncherTheme &th) {
    KbProfiles &k = g_kb_profiles;
    const char *title = "Rename keyboard profile";
    if (!k.rename_open) return;
    begin_modal(title);
    if (!ImGui::BeginPopupModal(title, &k.rename_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text(tr("New name for the profile \"%s\":"), k.selected);
    char name[33];
    const bool ok = kb_profile_name_box(th, "##kb_profile_rename", name, "A profile of that name exists.", false, true);
    ImGui::Spacing();
    const bool cancel = ImGui::Button(tr("Cancel"), ImVec2(120, 0));
    settings_item_mark("kbp_cancel");
    if (cancel) {
        k.rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!ok);
    const bool press = ImGui::Button(tr("Rename"), ImVec2(120, 0));
    settings_item_mark("kbp_rename");
    ImGui::EndDisabled();
    if (press && ok) {
        const int code = g_kb_profile_ops.rename(m, k.selected, name);
        // The selection has to follow the new name; otherwise the next kb_profile_read would not
        // find the old one and would fall back to the profile in use or Default.
        if (code == QUI_KBP_OK) copy33(k.selected, name);
        kb_profile_note(code, "Profile renamed", name);
        k.rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void delete_modal(LauncherModel *m, const LauncherTheme &th) {
    KbProfiles &k = g_kb_profiles;
    const char *title = "Delete keyboard profile?";
    if (!k.delete_open) return;
    begin_modal(title);
    if (!ImGui::BeginPopupModal(title, &k.delete_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text(tr("Delete the profile \"%s\"? Every game loses it."), k.selected);
    text_in(th.text_muted, tr("The keys in use do not change."));
    ImGui::Spacing();
    const bool cancel = ImGui::Button(tr("Cancel"), ImVec2(120, 0));
    settings_item_mark("kbp_cancel");
    if (cancel) {
        k.delete_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool press = ImGui::Button(tr("Delete"), ImVec2(120, 0));
    settings_item_mark("kbp_delete");
    if (press) {
        char name[33];
        copy33(name, k.selected);
        // The selection is not changed here: the note marks the list dirty, and once the name is
        // gone from it the next read falls back to the profile in use or Default.
        kb_profile_note(g_kb_profile_ops.remove(m, name), "Profile deleted", name);
        k.delete_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

float button_w(const char *label) { return ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x; }

}  // namespace

void kb_profile_reset_state() {
    // The same start values as at the definition. The file picker and the operations table are not
    // reset.
    g_kb_profiles = KbProfiles{-1, 0, true, {}, 0, {}, {}, {}, false, false, false, {}, false, 0};
    s_kb_profile_load_ok = 0;
    s_kb_profile_loaded_until = 0;
}

void kb_profile_read(LauncherModel *m, int player) {
    KbProfiles &k = g_kb_profiles;
    k.count = launcher_binds_kb_profile_list(m, k.names, 64);
    launcher_binds_kb_profile_in_use(m, player + 1, k.in_use, sizeof k.in_use);
    // The choice survives only for the same player and while its name is still listed, and then
    // takes the list's spelling. Otherwise the profile in use is selected, or Default if there is
    // none, so the selection is never left empty. Both the list and in_use must therefore be read
    // before this.
    const int at = find_name(k.selected);
    if (k.player == player && k.selected[0] && at >= 0)
        copy33(k.selected, k.names[at]);
    else
        copy33(k.selected, k.in_use[0] ? k.in_use : "Default");
    k.player = player;
    k.keys_stamp = launcher_binds_kb_keys_stamp(m, player + 1);
    k.dirty = false;
}

void kb_profile_note(int code, const char *action, const char *name) {
    KbProfiles &k = g_kb_profiles;
    switch (code) {
    case 0: std::snprintf(k.note, sizeof k.note, "%s: %s", tr(action), name); break;
    case 1: std::snprintf(k.note, sizeof k.note, "%s", tr("Not a profile name.")); break;
    case 2:
        std::snprintf(k.note, sizeof k.note, "%s", tr("Default is built in. It cannot be replaced, renamed or deleted."));
        break;
    case 3: std::snprintf(k.note, sizeof k.note, "%s", tr("A profile of that name exists.")); break;
    case 4: std::snprintf(k.note, sizeof k.note, "%s", tr("That profile is no longer in the folder.")); break;
    case 5: std::snprintf(k.note, sizeof k.note, "%s", tr("That file holds no keys; keys unchanged.")); break;
    default: std::snprintf(k.note, sizeof k.note, "%s", tr("The profile could not be read or written.")); break;
    }
    // Only code 0 is a success. The list is marked stale after a failure too, since code 4, for
    // one, means that it no longer matches the folder.
    k.note_is_error = code != 0;
    k.dirty = true;
    k.note_until = ImGui::GetTime() + 3.0;
}

void draw_kb_profile_row(LauncherModel *m, const LauncherTheme &th, int player) {
    KbProfiles &k = g_kb_profiles;
    if (k.dirty || k.player != player || launcher_binds_kb_keys_stamp(m, player + 1) != k.keys_stamp)
        kb_profile_read(m, player);
    const bool is_default = selected_is_default();
    const ImGuiStyle &st = ImGui::GetStyle();
    // Six items with five gaps between them: the label, the 220-wide combo and four buttons. If
    // they do not fit in the rest of the current line, the row starts on a new one.
    const float estimate = ImGui::CalcTextSize(tr("Profile")).x + 220 + 5 * st.ItemSpacing.x + button_w(tr("Load")) +
                           button_w(tr("Save as...")) + button_w(tr("Rename")) + button_w(tr("Delete"));
    ImGui::SameLine(0, 18);
    if (ImGui::GetContentRegionAvail().x < estimate) ImGui::NewLine();
    ImGui::AlignTextToFramePadding();
    text_in(th.text_muted, tr("Profile"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220);
    const bool open = ImGui::BeginCombo("##kb_profile", k.selected);
    settings_item_mark("##kb_profile", k.selected);
    if (open) {
        // True only on the popup's first frame, so this extra read happens once per opening and
        // not while the combo stays open.
        if (ImGui::IsWindowAppearing()) {
            qui_kbp_invalidate();
            kb_profile_read(m, player);
        }
        for (int i = 0; i < k.count; ++i) {
            const bool current = same_ci(k.names[i], k.selected);
            ImGui::PushID(i);
            if (ImGui::Selectable(k.names[i], current)) copy33(k.selected, k.names[i]);
            if (current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    same_line_or_wrap(button_w(tr("Load")));
    const bool load = ImGui::Button(tr("Load"));
    settings_item_mark("kbp_load");
    if (load) {
        char name[33];
        copy33(name, k.selected);
        kb_profile_note(g_kb_profile_ops.load(m, player + 1, name), "Profile loaded", name);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip(tr("Put the keys of \"%s\" on Player %d."), k.selected, player + 1);
    same_line_or_wrap(button_w(tr("Save as...")));
    const bool save = ImGui::Button(tr("Save as..."));
    settings_item_mark("kbp_save_as");
    if (save) {
        // Default cannot be saved over, so the box starts empty for it. With another listed
        // profile selected, its name is filled in and the modal opens offering Replace.
        copy33(k.edit, is_default ? "" : k.selected);
        k.save_open = true;
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(tr("Save Player %d's keys under a name. Every game lists it.\n%s"), player + 1,
                          launcher_binds_kb_profiles_dir(m));
    same_line_or_wrap(button_w(tr("Rename")));
    ImGui::BeginDisabled(is_default);
    const bool rename = ImGui::Button(tr("Rename"));
    settings_item_mark("kbp_rename_open");
    if (rename) {
        copy33(k.edit, k.selected);
        k.rename_open = true;
    }
    same_line_or_wrap(button_w(tr("Delete")));
    const bool remove = ImGui::Button(tr("Delete"));
    settings_item_mark("kbp_delete_open");
    if (remove) k.delete_open = true;
    ImGui::EndDisabled();
    // A disabled item does not count as hovered without this flag. The test asks about the last
    // item, so the tip belongs to Delete and not to Rename.
    if (is_default && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tr("Default is built in. It cannot be renamed or deleted."));
    char keys[96];
    if (k.in_use[0])
        std::snprintf(keys, sizeof keys, tr("Keys in use: %s"), k.in_use);
    else
        std::snprintf(keys, sizeof keys, "%s", tr("Keys in use: not saved as a profile"));
    ImGui::SameLine(0, 18);
    if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(keys).x) ImGui::NewLine();
    ImGui::AlignTextToFramePadding();
    text_in(th.text_muted, keys);
    settings_item_mark("kbp_keys_in_use", keys);
    // Drawn after the buttons and outside the disabled block, so a flag set above opens its modal
    // in the same frame.
    save_modal(m, th, player);
    rename_modal(m, th);
    delete_modal(m, th);
}

void draw_kb_load_file_button(LauncherModel *m, int player) {
    ImGui::SameLine();
    // Right-aligns the 140-wide button: with the content ending at 900 it goes to 760, unless the
    // line already reaches past that, in which case it starts a new line.
    const float right = ImGui::GetWindowContentRegionMax().x - 140;
    if (ImGui::GetCursorPosX() > right)
        ImGui::NewLine();
    else
        ImGui::SetCursorPosX(right);
    const bool pick = ImGui::Button(tr("Load from file"), ImVec2(140, 0));
    settings_item_mark("Load from file");
    // The callback keeps the player of the click by value, while m has to stay alive until the
    // picker answers. A null path leaves keys and notes as they were. The list is not marked dirty
    // here; changed keys are noticed through the stamp.
    if (pick)
        g_kb_pick_file(m, tr("Load keyboard profile"), {"*.ini"}, tr("Keybinds profile (*.ini)"),
                       [m, player](const char *path) {
                           if (!path) return;
                           s_kb_profile_load_ok = launcher_binds_load_keyboard_file(m, player + 1, path);
                           s_kb_profile_loaded_until = ImGui::GetTime() + 3.0;
                       });
}

void draw_kb_profile_notes(const LauncherTheme &th) {
    const KbProfiles &k = g_kb_profiles;
    const double now = ImGui::GetTime();
    // The profile note and the file note run on separate timers, so both can show at once.
    if (now < k.note_until) text_in(k.note_is_error ? th.warn : th.accent2, k.note);
    if (now < s_kb_profile_loaded_until) {
        if (s_kb_profile_load_ok)
            text_in(th.accent2, tr("Input Profile Loaded!"));
        else
            text_in(th.warn, tr("Not a keybinds profile; keys unchanged."));
    }
}

}  // namespace qui
