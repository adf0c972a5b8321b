// The mods view's installed packages page and its ROM PATCH box. The page
// lists the provider's packages (searchable) beside the selected one's
// details: version rollback, removal and, for a provider without feature
// slots, the package's own switch and options. The box switches an IPS or
// BPS patch on and picks or clears its file; the model applies it before the
// game starts and keeps its note. Nothing is kept between frames but the
// model's fields (and the removal modal, an ImGui popup); every change goes
// through the provider or the model.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_rom_patch.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_widgets.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {
namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }
ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// All three callbacks are needed. A provider with only some of them is treated as having whole
// packages, with the switch and options in the details pane.
bool feature_layout(const QarnLauncherCModProvider *p) {
    return p->feature_count && p->feature_get && p->feature_enable;
}

// A package record from the provider, terminated; false when it cannot be
// read, is not listed or belongs to a settings group.
bool get_listed(const QarnLauncherCModProvider *p, int index, QarnLauncherCModPackage *out) {
    // The record is zeroed before the call, and the last byte of each text field is set after it,
    // so a field the provider filled to the end can still be printed as a string. A false result
    // may leave a filled record behind, so callers must not use it.
    std::memset(out, 0, sizeof *out);
    if (!p->package_get(p->user, index, out)) return false;
    out->id[sizeof out->id - 1] = out->version[sizeof out->version - 1] = '\0';
    out->name[sizeof out->name - 1] = out->author[sizeof out->author - 1] = '\0';
    out->description[sizeof out->description - 1] = out->license[sizeof out->license - 1] = '\0';
    out->source_label[sizeof out->source_label - 1] = out->source_url[sizeof out->source_url - 1] = '\0';
    out->status[sizeof out->status - 1] = '\0';
    return launcher_mod_package_listed(p, out->id) && !launcher_settings_group(out->id);
}

void draw_tool_row(LauncherModel *m, const LauncherTheme &th) {
    const QarnLauncherCModProvider *p = m->mod_provider;
    const char *ext = p->package_extension && *p->package_extension ? p->package_extension : ".rorova";
    const char *filter = p->package_filter && *p->package_filter ? p->package_filter : "RODArir mod package (.rorova)";
    if (!is_ps2_host(m) && p->install) {
        char label[128];
        std::snprintf(label, sizeof label, "%s %.96s", tr("Install"), ext);
        // The callback keeps the model pointer itself, so the model must still exist whenever the
        // picker reports its file.
        if (ImGui::Button(label))
            g_mod_pick_file(m, tr("Install Mod Package"), {std::string("*") + ext}, filter,
                            [m](const char *path) { mod_install_picked(m, path); });
        ImGui::SameLine();
    }
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), m->mod_search, sizeof m->mod_search);
    if (m->mods_error[0]) {
        ImGui::SameLine();
        ImGui::TextColored(v4(th.warn), "%s", m->mods_error);
    }
    ImGui::Spacing();
}

// Draws the packages that match the search and repairs the selection. The selection is an index
// into the provider's list and not a position among the visible rows, so skipped entries do not
// shift it.
void draw_list(LauncherModel *m, const LauncherTheme &th, bool features) {
    const QarnLauncherCModProvider *p = m->mod_provider;
    const int count = p->package_count(p->user);
    int first_listed = -1, shown = 0;
    bool selection_met = false;
    qarn_imgui_begin_child("##mod_list", ImVec2(300.0f, 0.0f), true);
    for (int i = 0; i < count; ++i) {
        QarnLauncherCModPackage pkg;
        if (!get_listed(p, i, &pkg)) continue;
        // Both this and the selection test come before the search filter. Typing a search that
        // hides the selected package therefore leaves it selected, with its details still open.
        if (first_listed < 0) first_listed = i;
        if (i == m->mod_package_selected) selection_met = true;
        if (!mod_text_matches(m->mod_search, pkg)) continue;
        ++shown;
        ImGui::PushID(i);
        char label[208];
        // The text is cut at 196 of the buffer's 208 bytes. That leaves 12 for the suffix added
        // below, which needs 11 with its terminator.
        if (features)
            std::snprintf(label, 196, "%s\n%s", pkg.name, pkg.version);
        else
            std::snprintf(label, 196, "%s\n%s  %s", pkg.name, pkg.version,
                          pkg.enabled ? tr("[enabled]") : tr("[disabled]"));
        // ImGui takes the ID only from the part starting at ###, so the row keeps its identity
        // when the version or the enabled mark in its text changes. PushID tells the rows apart.
        std::strcat(label, "###package");
        if (ImGui::Selectable(label, i == m->mod_package_selected, 0, ImVec2(0, 52.0f))) m->mod_package_selected = i;
        if (pkg.needs_attention) ImGui::TextColored(v4(th.warn), "%s", pkg.status);
        ImGui::PopID();
    }
    if (shown == 0) ImGui::TextColored(v4(th.text_muted), "%s", tr("No matching packages."));
    ImGui::EndChild();
    // Runs when the selected index is no longer listed, for example after a removal. If no package
    // is listed at all, the index stays as it was and the details pane shows its prompt.
    if (!selection_met && first_listed >= 0) m->mod_package_selected = first_listed;
}

// Appears only when the provider can count, read and select versions and has more than one of this
// package.
void draw_versions(LauncherModel *m, const QarnLauncherCModPackage &pkg) {
    const QarnLauncherCModProvider *p = m->mod_provider;
    if (!p->version_count || !p->version_get || !p->select || p->version_count(p->user, pkg.id) <= 1) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170.0f);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
        const int n = p->version_count(p->user, pkg.id);
        for (int i = 0; i < n; ++i) {
            QarnLauncherCModVersion v{};
            if (!p->version_get(p->user, pkg.id, i, &v)) continue;
            v.version[sizeof v.version - 1] = '\0';
            ImGui::PushID(i);
            // The second half runs only on a click, so select is called once per choice. A refusal
            // is passed to mod_note_error.
            if (ImGui::Selectable(v.version, v.selected != 0) && !p->select(p->user, pkg.id, v.version))
                mod_note_error(m);
            if (v.selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    qarn_imgui_set_item_tooltip("%s", tr("Select an installed version (rollback)"));
}

// The first button only opens the question; the package is removed by the second one inside the
// modal. The modal is drawn by this same function, so it stays up only while the details of a
// listed package are being drawn.
void draw_remove(LauncherModel *m, const QarnLauncherCModPackage &pkg) {
    const QarnLauncherCModProvider *p = m->mod_provider;
    ImGui::SameLine();
    // The popup is found by its title, so this string and the one given to BeginPopupModal must be
    // the same. Neither is translated, which keeps them equal in any language.
    if (ImGui::Button(tr("Remove"))) ImGui::OpenPopup("Remove mod package?");
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text(tr("Remove %s %s from this installation?"), pkg.name, pkg.version);
    if (ImGui::Button(tr("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button(tr("Remove"), ImVec2(110, 0))) {
        if (p->remove && p->remove(p->user, pkg.id, pkg.version)) {
            // Steps back one entry so the index does not point past the end when the last package
            // goes: removing index 3 selects 2, while 0 stays. If the new index is not listed,
            // draw_list corrects it on the next pass.
            if (m->mod_package_selected > 0) --m->mod_package_selected;
        } else {
            mod_note_error(m);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Used only for providers without feature slots. An option that cannot be read is skipped, and the
// rest are still shown.
void draw_package_options(LauncherModel *m, const QarnLauncherCModPackage &pkg, const LauncherTheme &th) {
    const QarnLauncherCModProvider *p = m->mod_provider;
    if (!p->option_get || pkg.option_count == 0) return;
    std::string group;
    for (uint32_t i = 0; i < pkg.option_count; ++i) {
        QarnLauncherCModOption o{};
        if (!p->option_get(p->user, pkg.id, static_cast<int>(i), &o)) continue;
        o.label[sizeof o.label - 1] = o.description[sizeof o.description - 1] = o.group[sizeof o.group - 1] = '\0';
        if (m->mod_search[0]) {
            // The search function takes a package, so a copy of this one carries the option's
            // label as its name and the option's description and group as its description. The
            // copy's other fields remain the package's own, and the real record is not touched.
            QarnLauncherCModPackage probe = pkg;
            safe_copy(probe.name, o.label);
            safe_copy(probe.description, (std::string(o.description) + " " + o.group).c_str());
            if (!mod_text_matches(m->mod_search, probe)) continue;
        }
        // A heading is drawn whenever the group differs from that of the last option shown.
        // Options of one group must be adjacent to share a heading: the order A, A, B gives two
        // headings, but A, B, A gives three.
        if (group != o.group) {
            group = o.group;
            ImGui::Spacing();
            ImGui::TextColored(v4(th.accent), "%s", o.group[0] ? o.group : tr("General"));
            ImGui::Separator();
        }
        draw_mod_package_option(m, pkg, o);
    }
}

// The features flag removes the package's own switch and options. Version choice and removal
// remain for both kinds of provider.
void draw_details(LauncherModel *m, const QarnLauncherCModPackage &pkg, const LauncherTheme &th, bool features) {
    const QarnLauncherCModProvider *p = m->mod_provider;
    ImGui::TextColored(v4(th.accent2), "%s", pkg.name);
    ImGui::SameLine();
    ImGui::TextColored(v4(th.text_muted), "%s", pkg.version);
    draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, th);
    if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
    if (pkg.source_url[0]) {
        ImGui::TextColored(v4(th.text_muted), "%s", tr("Source: "));
        ImGui::SameLine(0, 0);
        qarn_imgui_text_link_open_url(pkg.source_label[0] ? pkg.source_label : tr("Project page"), pkg.source_url);
    }
    if (pkg.license[0]) ImGui::TextColored(v4(th.text_muted), tr("License: %s"), pkg.license);
    ImGui::Spacing();
    if (!features) {
        // The checkbox changes only this local copy. The record is read again from the provider on
        // each frame, so a refused change goes back to the old state by itself. The BIOS refresh
        // runs after either outcome.
        bool on = pkg.enabled != 0;
        if (ImGui::Checkbox(tr("Enabled"), &on)) {
            if (!p->enable || !p->enable(p->user, pkg.id, on ? 1 : 0)) mod_note_error(m);
            mod_refresh_bios(m);
        }
    }
    draw_versions(m, pkg);
    if (pkg.listed) draw_remove(m, pkg);
    ImGui::Separator();
    if (!features) draw_package_options(m, pkg, th);
}

}  // namespace

// The checks here cover the helpers, which call package_count and package_get without testing
// them. Nothing is drawn while the setup wizard is open.
void draw_mod_packages(LauncherModel *m, const LauncherTheme &th) {
    if (!m || m->setup_wizard_open) return;
    const QarnLauncherCModProvider *p = m->mod_provider;
    if (!p || !p->package_count || !p->package_get) return;
    const bool features = feature_layout(p);
    draw_tool_row(m, th);
    // The list must come before the details, since it may replace a stale selection that
    // get_listed then reads in the same frame.
    draw_list(m, th, features);
    ImGui::SameLine();
    qarn_imgui_begin_child("##mod_detail", ImVec2(0.0f, 0.0f), true);
    QarnLauncherCModPackage pkg;
    if (get_listed(p, m->mod_package_selected, &pkg))
        draw_details(m, pkg, th, features);
    else
        ImGui::TextColored(v4(th.text_muted), "%s", tr("Install or select a package to configure it."));
    ImGui::EndChild();
}

// Shows the patch settings and hands each change to the model; this function writes none of the
// settings itself. It draws nothing when the model does not support ROM patches.
void draw_rom_patch(LauncherModel *m, const LauncherTheme &th) {
    if (!m || !m->rom_patch_supported) return;
    ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true, 0);
    eyebrow_tracked(tr("ROM PATCH"));
    bool on = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(tr("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
    ImGui::SameLine();
    // Moves the two buttons to the right edge: 95 and 70 are their widths and 8 the gap between
    // them. With 400 available the cursor moves 227 to the right. A change to either button's size
    // or to the gap must be repeated here.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 95 - 70 - 8);
    if (ImGui::Button(tr("Browse..."), ImVec2(95, 28)))
        g_mod_pick_file(m, tr("Select ROM patch"), {"*.ips", "*.ips32", "*.bps"}, tr("ROM patches"),
                        [m](const char *path) {
                            // A null path means no file was chosen, and the current patch is kept.
                            if (path) launcher_model_set_rom_patch(m, path);
                        });
    ImGui::SameLine(0, 8);
    // This points into the model's settings and is not a copy, so the later tests in this frame
    // read whatever the field holds by then, including after a click on Clear.
    const char *path = m->settings.rom_patch_path;
    ImGui::BeginDisabled(!path[0]);
    if (ImGui::Button(tr("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    char shown[384];
    // The path is shortened on the left to fit the remaining width, which keeps the file name in
    // view. The tooltip below shows it in full.
    elide_left(path[0] ? path : tr("No patch selected"), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::PushStyleColor(ImGuiCol_Text, v4(th.text_muted));
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
    if (path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
    const char *hint = m->game ? m->game->rom_patch_description : nullptr;
    if (hint && *hint) ImGui::TextWrapped("%s", hint);
    if (m->rom_patch_status[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, v4(th.accent));
        ImGui::TextUnformatted(m->rom_patch_status);
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
}

}  // namespace qui
