// The files a mod feature needs: the "Files" block of its details, the
// picking step (by path through the provider, or as an import queued on the
// model's job), the prompt chain that asks for each missing required file
// right after a feature is switched on, and the "Open folder" helpers. No
// state of its own: resources are re-read every frame, and the chain lives
// in the pickers' completions, which hold copies of the ids (a picker may
// answer frames later, when the details show another feature).
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <system_error>

#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_setup.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_mod_commit.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/screens/launcher_screens.h"
#include "platform/plat_utf8.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

ModPickFileFn g_mod_pick_file = ui_pick_file;
ModPickFolderFn g_mod_pick_folder = ui_pick_folder;

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

ImVec4 col(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Wider than mod_resource_pickable: either storing function is enough here, so a provider that can
// just import passes. Each resource still gets its own test before it is drawn or picked.
bool can_store(const QarnLauncherCModProvider *p) {
    return p && (p->feature_resource_set_path || p->feature_resource_import);
}

// The format must hold exactly one %s, and so must its translation, since the label is the sole
// argument. Longer text is cut to the 255 characters that fit the buffer. Success and failure
// messages share this one line of the model.
void set_status(LauncherModel *m, const char *format, const char *label) {
    char text[256];
    std::snprintf(text, sizeof text, format, label);
    safe_copy(m->mods_error, text, 255);
}

// The opener reports success with 0. On failure SDL's error text is read at once, with a fixed
// sentence when it is empty, so a failed open and a failed URL end in the same status line.
void open_folder(LauncherModel *m, const QarnLauncherCModResource &r) {
    std::string url, error;
    if (launcher_directory_url(r.path, &url, &error)) {
        if (qarn_imgui_url_opener()(url.c_str()) == 0) {
            set_status(m, tr("%s opened."), r.label);
            return;
        }
        const char *why = SDL_GetError();
        error = why && *why ? why : "The system folder opener failed.";
    }
    set_status(m, tr("Could not open folder: %s"), error.c_str());
}

// Takes the text after the last separator of either kind: "C:\roms\a.zip" gives "a.zip", and a
// path that ends in a separator gives "". The result points into path, which must not be null.
const char *file_name_part(const char *path) {
    const char *name = path;
    for (const char *c = path; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

void draw_resource(LauncherModel *m, const QarnLauncherCModFeature &f, const QarnLauncherCModResource &r,
                   const LauncherTheme &th) {
    const QarnLauncherCModProvider *p = m->mod_provider;
    const bool folder = mod_resource_is_directory(r);
    // The id scope keeps the buttons of different resources apart, because labels such as "Select
    // file" can repeat in one frame.
    ImGui::PushID(r.id);
    if (r.required)
        ImGui::TextUnformatted(r.label);
    else
        ImGui::Text("%s %s", r.label, tr("(optional)"));
    if (r.description[0]) ImGui::TextWrapped("%s", r.description);
    if (!folder) ImGui::Text(tr("File types: %s"), mod_file_types_line(r.patterns).c_str());
    // The label must match this text exactly. It changes the verified colour and the words on the
    // pick button, not which picker opens.
    const bool hd_pack = std::strcmp(r.filter_label, "HD texture pack") == 0;
    ImVec4 status_col;
    // The order matters: verified wins, then a status that begins with one of the two
    // not-installed phrases stays muted even for a required resource. 13 and 25 are the lengths of
    // those phrases, so more text may follow them. Otherwise a resource that is required or holds
    // an unverified path gets the warning colour.
    if (r.verified)
        status_col = hd_pack ? ImVec4(0.25f, 0.80f, 0.35f, 1.0f) : col(th.accent2);
    else if (std::strncmp(r.status, "Not installed", 13) == 0 ||
             std::strncmp(r.status, "No texture pack installed", 25) == 0)
        status_col = col(th.text_muted);
    else
        status_col = r.required || r.path[0] ? col(th.warn) : col(th.text_muted);
    ImGui::PushStyleColor(ImGuiCol_Text, status_col);
    ImGui::TextWrapped("%s", r.status[0] ? r.status : tr("Not selected"));
    ImGui::PopStyleColor();
    if (r.path[0]) {
        ImGui::TextColored(col(th.text_muted), "%s", file_name_part(r.path));
        qarn_imgui_set_item_tooltip("%s", r.path);
    }
    const char *pick_label = hd_pack     ? tr("Select Texture Pack Folder")
                             : r.path[0] ? (folder ? tr("Change folder") : tr("Change file"))
                                         : (folder ? tr("Select folder") : tr("Select file"));
    if (ImGui::Button(pick_label)) pick_mod_feature_resource(m, f.package_id, f.id, r, nullptr);
    if (std::strcmp(r.kind, "file-or-directory") == 0) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Select folder"))) {
            // A copy with its kind changed sends the shared picking step to the folder picker.
            // "file-or-directory" itself does not count as a directory there, so the first button
            // opens the file picker.
            QarnLauncherCModResource as_folder = r;
            safe_copy(as_folder.kind, "directory");
            pick_mod_feature_resource(m, f.package_id, f.id, as_folder, nullptr);
        }
    }
    // A selection is cleared by storing an empty path, so this needs the path setter: a provider
    // that can just import gets no such button, nor does a required resource.
    if (!r.required && r.path[0] && p->feature_resource_set_path) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Clear selection"))) {
            if (p->feature_resource_set_path(p->user, f.package_id, f.id, r.id, ""))
                set_status(m, tr("%s selection cleared. Changes apply on PLAY."), r.label);
            else
                mod_note_error(m);
        }
    }
    if (folder && r.path[0]) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Open folder"))) open_folder(m, r);
    }
    ImGui::Spacing();
    ImGui::PopID();
}

}  // namespace

bool mod_resource_is_directory(const QarnLauncherCModResource &r) {
    return std::strcmp(r.kind, "directory") == 0 || std::strcmp(r.kind, "folder") == 0;
}

bool mod_resource_pickable(const QarnLauncherCModProvider *p, const QarnLauncherCModResource &r) {
    if (!p || std::strcmp(r.kind, "managed") == 0) return false;
    return p->feature_resource_set_path || (r.import && p->feature_resource_import);
}

void pick_mod_feature_resource(LauncherModel *model, const char *package_id, const char *feature_id,
                               const QarnLauncherCModResource &resource, ModResourceDone done) {
    const QarnLauncherCModProvider *p = model ? model->mod_provider : nullptr;
    if (!mod_resource_pickable(p, resource)) return;
    // Import wins when both ways exist. When this is false, the pickable test above has proved
    // that feature_resource_set_path is set, which is why the answer calls it without a check.
    const bool import = resource.import && p->feature_resource_import;
    const std::string pkg = package_id ? package_id : "", feat = feature_id ? feature_id : "";
    const std::string id = resource.id, label = resource.label;
    // The ids are captured as string copies, but model and p as plain pointers, so both must
    // outlive the open picker.
    PickCallback answer = [model, p, pkg, feat, id, label, import, done](const char *path) {
        if (!path) {
            if (done) done(nullptr, false);
            return;
        }
        // The import is queued, so its result is unknown here and done hears the path with
        // accepted false. The prompt chain reads that as neither accepted nor cancelled, and stops
        // without a message of its own.
        if (import) {
            launcher_model_import_mod_resource(model, pkg.c_str(), feat.c_str(), id.c_str(), path);
            if (done) done(path, false);
            return;
        }
        const bool ok = p->feature_resource_set_path(p->user, pkg.c_str(), feat.c_str(), id.c_str(), path) != 0;
        if (ok)
            set_status(model, tr("%s verified. Changes apply on PLAY."), label.c_str());
        else
            mod_note_error(model);
        if (done) done(path, ok);
    };
    if (mod_resource_is_directory(resource)) {
        g_mod_pick_folder(model, resource.label, std::move(answer));
        return;
    }
    g_mod_pick_file(model, resource.label, mod_split_patterns(resource.patterns),
                    resource.filter_label[0] ? resource.filter_label : nullptr, std::move(answer));
}

void prompt_missing_mod_resources(LauncherModel *model, const char *package_id, const char *feature_id,
                                  int first_index) {
    const QarnLauncherCModProvider *p = model ? model->mod_provider : nullptr;
    if (!p || !p->feature_resource_count || !p->feature_resource_get || !can_store(p)) return;
    const std::string pkg = package_id ? package_id : "", feat = feature_id ? feature_id : "";
    const int count = p->feature_resource_count(p->user, pkg.c_str(), feat.c_str());
    for (int i = first_index < 0 ? 0 : first_index; i < count; ++i) {
        QarnLauncherCModResource r{};
        if (!p->feature_resource_get(p->user, pkg.c_str(), feat.c_str(), i, &r)) continue;
        if (!r.required || r.path[0] || std::strcmp(r.kind, "managed") == 0) continue;
        const std::string label = r.label;
        // Each call starts at most one pick and returns. With resource 0 filled and 1 and 2
        // missing, it asks for 1; once that is accepted, the answer calls again from 2. Going on
        // from i + 1 means an index already asked for is not asked again in the same chain.
        pick_mod_feature_resource(model, pkg.c_str(), feat.c_str(), r,
                                  [model, pkg, feat, i, label](const char *path, bool accepted) {
                                      if (accepted)
                                          prompt_missing_mod_resources(model, pkg.c_str(), feat.c_str(), i + 1);
                                      else if (!path)
                                          set_status(model, tr("%s not selected. Select it under Files before PLAY."),
                                                     label.c_str());
                                  });
        return;
    }
}

void draw_mod_feature_resources(LauncherModel *model, const QarnLauncherCModFeature &feature) {
    const QarnLauncherCModProvider *p = model ? model->mod_provider : nullptr;
    if (!p || !p->feature_resource_count || !p->feature_resource_get || !can_store(p) || !g_th) return;
    const int count = p->feature_resource_count(p->user, feature.package_id, feature.id);
    if (count <= 0) return;
    const LauncherTheme &th = *g_th;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(col(th.accent), "%s", tr("Files"));
    for (int i = 0; i < count; ++i) {
        QarnLauncherCModResource r{};
        if (!p->feature_resource_get(p->user, feature.package_id, feature.id, i, &r)) continue;
        if (!mod_resource_pickable(p, r)) continue;
        draw_resource(model, feature, r, th);
    }
}

bool launcher_directory_url(const char *folder, std::string *url, std::string *error) {
    std::string url_text, error_text;
    // Every exit goes through here: url is emptied on failure and error on success, so neither
    // keeps an old value. Either pointer may be null.
    auto finish = [&](bool ok) {
        if (url) *url = ok ? url_text : std::string();
        if (error) *error = error_text;
        return ok;
    };
    if (!folder || !*folder) {
        error_text = "No folder selected.";
        return finish(false);
    }
    if (!plat_utf8_valid(folder, std::strlen(folder))) {
        error_text = "Invalid folder path: the path is not valid UTF-8";
        return finish(false);
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(folder), ec);
    if (ec) {
        error_text = ec.message();
        return finish(false);
    }
    const std::filesystem::file_status st = std::filesystem::status(absolute, ec);
    // A missing path is let through: its status is not a directory, so the next test answers with
    // the plain sentence instead of the system's message. A regular file is refused there too.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        error_text = ec.message();
        return finish(false);
    }
    if (!std::filesystem::is_directory(st)) {
        error_text = "The selected folder does not exist.";
        return finish(false);
    }
    url_text = launcher_directory_path_url(absolute);
    return finish(true);
}

}  // namespace qui
