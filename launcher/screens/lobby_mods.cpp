// The room's mod set: "Lobby Mods", where the host picks the features
// everyone runs and a guest sees the host's set with what this machine
// lacks and can ask the netplay services to fetch it, and "Mod files
// needed", which opens by itself when the room's mods need files this
// machine has not selected. Downloads are only triggered here; the transfer
// checks, installs and refuses on its own, and its reasons are shown as it
// gives them. Peer-written texts (mod names, plan lines, status texts) are
// drawn as data, never as formats.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_frame.h"
#include "launcher/screens/launcher_lobby.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

namespace {

// Key of the missing files at the last draw, kept so that draw_lobby_mod_files_popup can tell a
// grown list from one the player has already put off.
std::string s_lobby_files_seen;
bool s_lobby_files_open = false;
// Title and popup id in one: the open, is-open and begin calls must all use this same string.
const char *const kFilesPopup = "Mod files needed";

ImVec4 v4(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// wrap_x is a position inside the window, not a width. The popups compute it once as the cursor
// plus 520 and pass it down.
void wrapped(const VizColor &c, const char *text, float wrap_x) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    ImGui::PushTextWrapPos(wrap_x);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void colored(const VizColor &c, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void host_feature_row(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np,
                      const QarnLauncherCModFeature &f) {
    const QarnLauncherCModProvider *p = m->mod_provider;
    // Every row's checkbox has the same "##en" label, so package and feature id together keep the
    // rows apart, even when two packages use the same feature id.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    // Taken from the provider's record on each draw, so a refused change does not stick: the box
    // shows the provider's state again on the next draw.
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##en", &on)) {
        // Nonzero means the provider took the change. Only then are the match caps pushed, and
        // missing files are asked for only when a feature is switched on. A missing callback is
        // handled like a refusal.
        if (p->feature_enable && p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
            if (np->push_match_caps) np->push_match_caps(np->user_data);
            if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
        } else {
            mod_note_error(m);
        }
    }
    if (f.needs_attention) {
        ImGui::SameLine();
        colored(th.warn, "!");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.status);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(f.name);
    if (f.package_name[0] || f.package_version[0] || f.package_id[0]) {
        char extra[200];
        // The package id stands in for a missing package name, and text beyond the buffer is cut.
        std::snprintf(extra, sizeof extra, "(%s %s)", f.package_name[0] ? f.package_name : f.package_id,
                      f.package_version);
        ImGui::SameLine();
        colored(th.text_muted, extra);
    }
    // f was read before the checkbox was drawn, so the options of a feature switched on just now
    // appear with the next draw.
    if (f.enabled && f.option_count > 0 && p->feature_option_get) {
        ImGui::Indent(24);
        for (int i = 0; i < f.option_count; ++i) {
            QarnLauncherCModOption o;
            // Cleared for each option, so nothing from the previous one shows through in fields
            // the provider leaves unset.
            std::memset(&o, 0, sizeof o);
            if (p->feature_option_get(p->user, f.package_id, f.id, i, &o)) draw_mod_feature_option(m, f, o);
        }
        ImGui::Unindent(24);
    }
    ImGui::Separator();
    ImGui::PopID();
    ImGui::PopID();
}

// Needs m->mod_provider to be set. The feature list is fetched anew on each draw, so a change made
// in one row shows up without any cached state to update.
void host_body(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, float wrap) {
    const QarnLauncherCModProvider *p = m->mod_provider;
    wrapped(th.text_muted, "Everyone in this lobby runs the mods you pick here.", wrap);
    qarn_imgui_begin_child("##lobby_mod_list", ImVec2(520, 300), true);
    int listed = 0;
    const int n = p->feature_count ? p->feature_count(p->user) : 0;
    for (int i = 0; i < n; ++i) {
        QarnLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        // Entries the provider cannot deliver or the launcher does not list are passed over and
        // not counted, so the empty-list text below can still appear.
        if (!p->feature_get || !p->feature_get(p->user, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
        ++listed;
        host_feature_row(m, th, np, f);
    }
    if (listed == 0)
        colored(th.text_muted, launcher_mod_listed_feature_count(p) > 0 ? "No mods enabled \xE2\x80\x94 vanilla match."
                                                                        : "No mod features installed.");
    ImGui::EndChild();
}

// Only paints and adds no item, so the caller must place a button or dummy of the same size for
// layout and hover. All parts scale with size: at 20 the shaft runs from 4 to 14, the tip ends at
// 15 and the base line sits at 17, measured down from pos.
void download_arrow(ImVec2 pos, float size, ImU32 color) {
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float cx = pos.x + size / 2, t = pos.y + size * 0.2f, b = pos.y + size * 0.7f;
    dl->AddLine(ImVec2(cx, t), ImVec2(cx, b), color, 2);
    dl->AddTriangleFilled(ImVec2(cx - size * 0.22f, b - size * 0.18f), ImVec2(cx + size * 0.22f, b - size * 0.18f),
                          ImVec2(cx, b + size * 0.05f), color);
    dl->AddLine(ImVec2(pos.x + size * 0.2f, pos.y + size * 0.85f), ImVec2(pos.x + size * 0.8f, pos.y + size * 0.85f),
                color, 2);
}

// index is the services' own index of the mod, not the row's position on screen, because the
// progress and download calls use it.
void guest_row(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, int index,
               const QarnLauncherCNetplayLobbyMod &mod, bool can_download) {
    void *u = np->user_data;
    ImGui::PushID(index);
    // 0 to 99 means a transfer is running, -2 that it failed; other values, such as the -1 used
    // without the callback, show the download arrow with no progress.
    const int progress = np->lobby_mods_progress_one ? np->lobby_mods_progress_one(u, index) : -1;
    if (mod.installed)
        colored(th.good, "OK");
    else
        colored(th.text_muted, "--");
    ImGui::SameLine();
    char name[128];
    emoji_display(mod.name, name, sizeof name);
    ImGui::TextUnformatted(name);
    // A failed download outranks the services' status text, which outranks the plain installed
    // state. An installed mod without a status yields an empty text, and the dash is then left
    // out.
    const char *state = progress == -2 ? "download failed" : mod.status[0] ? mod.status : mod.installed ? "" : "not installed";
    char tail[256];
    // A missing mod of version 1.2 without a status reads "1.2 — not installed"; an installed
    // built-in one reads "1.2 [built-in]".
    std::snprintf(tail, sizeof tail, "%s%s%s%s", mod.version, state[0] ? "  \xE2\x80\x94 " : "", state,
                  mod.builtin ? "  [built-in]" : "");
    ImGui::SameLine();
    colored(th.text_muted, tail);
    const float sq = ImGui::GetTextLineHeight() + 4;
    // Places a square at the right edge of the content area, whatever the length of the text
    // before it.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - sq);
    if (progress >= 0 && progress <= 99) {
        qarn_imgui_progress_bar(progress / 100.0f, ImVec2(sq, sq), "");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Downloading\xE2\x80\xA6 %d%%", progress);
    } else {
        // Saved before the button is placed, since placing it moves the cursor and the arrow has
        // to be painted over the button.
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        char tip[256];
        if (can_download) {
            const bool pressed = ImGui::InvisibleButton("##get", ImVec2(sq, sq));
            const bool hovered = ImGui::IsItemHovered();
            download_arrow(pos, sq, ImGui::GetColorU32(v4(hovered ? th.accent : th.text)));
            if (mod.installed)
                std::snprintf(tip, sizeof tip,
                              "Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is "
                              "not working)", mod.name, mod.version);
            else
                std::snprintf(tip, sizeof tip, "Download %s %s from the host", mod.name, mod.version);
            if (hovered) ImGui::SetTooltip("%s", tip);
            if (pressed) {
                // 0 means started and clears the old error, -2 means another transfer is busy, and
                // anything else, including a missing callback, is a failure. The message goes to
                // m->mods_error, which draw_lobby_mods_popup shows under the list.
                const int r = np->lobby_mods_download_one ? np->lobby_mods_download_one(u, index) : -1;
                if (r == -2)
                    std::snprintf(m->mods_error, sizeof m->mods_error,
                                  "Already downloading \xE2\x80\x94 let it finish, then get %s.", mod.name);
                else if (r != 0)
                    std::snprintf(m->mods_error, sizeof m->mods_error, "Could not start the download for %s.", mod.name);
                else
                    m->mods_error[0] = 0;
            }
        } else {
            // Takes the button's place, so the row keeps its layout and there is an item to hover
            // for the explanation.
            ImGui::Dummy(ImVec2(sq, sq));
            download_arrow(pos, sq, ImGui::GetColorU32(v4(th.border)));
            std::snprintf(tip, sizeof tip, "%s %s cannot be downloaded from the host in this build", mod.name,
                          mod.version);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
        }
    }
    if (mod.plan_lines[0]) {
        ImGui::Indent(24);
        const char *line = mod.plan_lines;
        // Draws one row per newline-separated piece. The pieces are not terminated, so the length
        // limits the print. "a\nb" gives two rows; the last piece moves line onto the terminator,
        // which ends the loop, and a trailing newline adds no empty row.
        while (*line) {
            const char *end = std::strchr(line, '\n');
            const int len = end ? static_cast<int>(end - line) : static_cast<int>(std::strlen(line));
            char text[256];
            std::snprintf(text, sizeof text, "host runs: %.*s", len, line);
            wrapped(th.text_muted, text, ImGui::GetCursorPosX() + 460);
            line = end ? end + 1 : line + len;
        }
        ImGui::Unindent(24);
    }
    ImGui::Separator();
    ImGui::PopID();
}

// Everything is asked from the services on each draw, so the counts, rows and progress follow a
// change of the host's set without any state kept here.
void guest_body(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np, float wrap) {
    void *u = np->user_data;
    const QarnLauncherCModProvider *p = m->mod_provider;
    wrapped(th.text_muted, "The host picks this lobby's mods. You will run this set when the match starts.", wrap);
    const int count = np->lobby_mods_count ? np->lobby_mods_count(u) : 0;
    const int missing = np->lobby_mods_missing ? np->lobby_mods_missing(u) : 0;
    const int progress = np->mod_xfer_progress ? np->mod_xfer_progress(u) : -1;
    // Without this callback downloading is assumed possible, and a failed start is reported once a
    // button is pressed.
    const bool can_download = np->lobby_mods_can_download ? np->lobby_mods_can_download(u) != 0 : true;
    bool any_image = false;
    qarn_imgui_begin_child("##lobby_plan_list", ImVec2(520, 260), true);
    for (int i = 0; np->lobby_mods_get && i < count; ++i) {
        QarnLauncherCNetplayLobbyMod mod;
        std::memset(&mod, 0, sizeof mod);
        if (!np->lobby_mods_get(u, i, &mod)) continue;
        // Recognised by the word "image" in the services' status text, so this hint depends on
        // their wording.
        if (!mod.installed && std::strstr(mod.status, "image")) any_image = true;
        // Only installed mods can be hidden by the listing rule. One that is lacking is always
        // shown, because it blocks the match and the guest needs its row to fetch it.
        if (mod.installed && !launcher_mod_package_listed(p, mod.package_id)) continue;
        guest_row(m, th, np, i, mod, can_download);
    }
    if (count == 0) colored(th.text_muted, "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
    ImGui::EndChild();
    if (count > 0 && missing == 0) wrapped(th.good, "You have every mod this lobby needs.", wrap);
    // Everything below concerns missing mods, so a transfer's failure reason is not shown once the
    // set is complete.
    if (missing <= 0) return;
    char line[320];
    std::snprintf(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.", missing);
    wrapped(th.warn, line, wrap);
    if (any_image)
        wrapped(th.warn, "One or more mods target a different dump of this game than yours. Downloading will not help "
                         "\xE2\x80\x94 the host and you need the same disc image.", wrap);
    if (can_download) {
        std::snprintf(line, sizeof line,
                      "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches "
                      "just that one. Downloading runs the host's code on your machine \xE2\x80\x94 only accept mods "
                      "from a host you trust.", missing);
        wrapped(th.text_muted, line, wrap);
        // The bar and Cancel replace the download button during a transfer, so a second full
        // download cannot be started from here meanwhile.
        if (progress >= 0 && progress <= 99) {
            qarn_imgui_progress_bar(progress / 100.0f, ImVec2(320, 0));
            ImGui::SameLine();
            // The button is tested first so that it is drawn even without a cancel callback.
            if (ImGui::Button("Cancel", ImVec2(100, 0)) && np->mod_xfer_cancel) np->mod_xfer_cancel(u);
        } else if (ImGui::Button(missing == 1 ? "Download" : "Download All", ImVec2(200, 0))) {
            if (!np->lobby_mods_download || np->lobby_mods_download(u) != 0)
                safe_copy(m->mods_error, "The download did not start. Leave and re-join to be offered these mods, or "
                                         "install them yourself.");
            else
                m->mods_error[0] = 0;
        }
    } else {
        wrapped(th.text_muted, "This build cannot download mods from the host yet. Install them yourself to play. You "
                               "can stay in the lobby \xE2\x80\x94 the match simply will not start until every player "
                               "has them.", wrap);
    }
    // Starts empty and the text alone decides: if the callback writes nothing, no failure line
    // appears.
    char reason[256] = {};
    if (np->mod_xfer_failed) np->mod_xfer_failed(u, reason, sizeof reason);
    if (reason[0]) {
        std::snprintf(line, sizeof line, "Transfer failed: %s", reason);
        wrapped(th.warn, line, wrap);
    }
}

// Joins the ids as "package/feature/resource;" for each file. An empty list gives an empty key,
// and the same files in another order give a different one.
std::string files_key(const std::vector<LobbyMissingFile> &files) {
    std::string key;
    for (const LobbyMissingFile &f : files) key += f.package_id + "/" + f.feature_id + "/" + f.resource.id + ";";
    return key;
}

}  // namespace

// After this, the next non-empty list counts as new and opens the popup again, even if the player
// had put off the same files before.
void lobby_mod_files_reset() {
    s_lobby_files_seen.clear();
    s_lobby_files_open = false;
}

bool lobby_mod_files_open() { return s_lobby_files_open; }

void draw_lobby_mods_popup(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np,
                           bool host) {
    const char *id = "Lobby Mods";
    // Opens itself on any draw where it is not already open, but holds back while the file picker
    // is up.
    if (!ImGui::IsPopupOpen(id) && !g_picker.open) ImGui::OpenPopup(id);
    // The title bar's close button clears mods_open through the pointer. EndPopup belongs only to
    // a begin that returned true, hence the plain return.
    if (!ImGui::BeginPopupModal(id, &g_lobby.mods_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const float wrap = ImGui::GetCursorPosX() + 520;
    if (host)
        host_body(m, th, np, wrap);
    else
        guest_body(m, th, np, wrap);
    if (m->mods_error[0]) wrapped(th.warn, m->mods_error, wrap);
    if (ImGui::Button("Close", ImVec2(120, 0))) g_lobby.mods_open = false;
    if (!g_lobby.mods_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Must be called while the popup is closed too, because the comparison that opens it happens here.
// files is a local list, so starting a pick inside the loop does not disturb the walk.
void draw_lobby_mod_files_popup(LauncherModel *m, const LauncherTheme &th, const QarnLauncherCNetplayCallbacks *np,
                                bool host) {
    const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m, np);
    const std::string key = files_key(files);
    if (key != s_lobby_files_seen) {
        // Opens when the key has grown or nothing was seen before. With "a/b/c;" seen,
        // "a/b/c;a/b/d;" opens the popup; going back to one file is shorter and leaves the
        // player's choice alone.
        if (key.size() > s_lobby_files_seen.size() || s_lobby_files_seen.empty()) s_lobby_files_open = true;
        s_lobby_files_seen = key;
    }
    // Nothing is missing any more: the popup closes and the key is forgotten, so a later need
    // opens it again.
    if (files.empty()) {
        s_lobby_files_open = false;
        s_lobby_files_seen.clear();
    }
    // The flag stays set while the picker is up, so the popup can return afterwards if files are
    // still missing.
    if (s_lobby_files_open && !g_picker.open && !ImGui::IsPopupOpen(kFilesPopup)) ImGui::OpenPopup(kFilesPopup);
    if (!ImGui::BeginPopupModal(kFilesPopup, &s_lobby_files_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const float wrap = ImGui::GetCursorPosX() + 520;
    wrapped(th.text,
            host ? "Mods enabled for this lobby use files from your own copy of other games. Select them before you "
                   "start the match."
                 : "The host enabled mods that use files from your own copy of other games. Select them so the match "
                   "can start.",
            wrap);
    for (const LobbyMissingFile &f : files) {
        // Keeps the equally labelled file buttons of different rows apart.
        const std::string id = f.package_id + "/" + f.feature_id + "/" + f.resource.id;
        ImGui::PushID(id.c_str());
        ImGui::Separator();
        ImGui::TextUnformatted(f.resource.label);
        ImGui::SameLine();
        char mod[160];
        std::snprintf(mod, sizeof mod, "(%s)", f.mod_name.c_str());
        colored(th.text_muted, mod);
        if (f.resource.description[0]) wrapped(th.text_muted, f.resource.description, wrap);
        wrapped(th.warn, f.resource.status[0] ? f.resource.status : "Not selected", wrap);
        if (ImGui::Button(f.resource.path[0] ? "Change file" : "Select file"))
            pick_mod_feature_resource(m, f.package_id.c_str(), f.feature_id.c_str(), f.resource, nullptr);
        ImGui::PopID();
    }
    ImGui::Separator();
    // Hides the popup but keeps the seen key, so it stays away until the list grows or is emptied
    // and filled again.
    if (ImGui::Button("Later", ImVec2(120, 0))) s_lobby_files_open = false;
    if (!s_lobby_files_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace qui
