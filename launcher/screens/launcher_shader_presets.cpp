// The "Shader" row: presets found under the shader assets folder (walked on
// every frame the row is drawn, and again while its list is open, so files
// added appear without a restart), a file chosen with Browse, the Folder
// button that creates and opens the presets folder, and Clear. A preset is
// stored as "assets/shaders/<relative>" where the game window looks for it
// (the NES and Super Nintendo members), else relative to the working
// folder; the stored text names a preset when either it or its asset
// resolution is the same file.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>

#include "launcher/core/launcher_picture.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

namespace fs = std::filesystem;

namespace {

// The result of SDL_OpenURL is dropped, so a folder that cannot be opened gives no message. The
// wrapper exists to fit the void signature of g_open_folder_url.
void sdl_open_url(const char *url) { (void)SDL_OpenURL(url); }

// Any part of the path can hide it: "_lib/blur.glsl" and "crt/.old.glsl" both do. The path must be
// relative to the shader root, or a dotted folder above the root would hide every preset.
bool hidden_component(const fs::path &relative) {
    for (const fs::path &part : relative) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '.' || s[0] == '_')) return true;
    }
    return false;
}

// Changes ASCII letters only and ignores the locale, so UTF-8 bytes in a name pass through
// unchanged.
std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Compares the files on disk, not the text, so two spellings of a path or a link and its target
// count as the same. An error, such as a missing file, counts as different.
bool same_file(const fs::path &a, const fs::path &b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

// A profile id, when there is one, settles the answer alone; the console name is read only without
// it.
bool assets_base(const LauncherModel *m) {
    if (m && m->system_profile && m->system_profile->profile_id)
        return std::strcmp(m->system_profile->profile_id, "nes") == 0;
    return m && m->console_name && std::strcmp(m->console_name, "SUPER NINTENDO") == 0;
}

void store_preset(LauncherModel *m, const ShaderPresetEntry &e) {
    launcher_model_set_shader_path(m, shader_stored_path(m, e.path).c_str());
}

}  // namespace

// Replaceable hook behind the Folder button; draw_shader_row checks it for null before the call.
void (*g_open_folder_url)(const char *url) = sdl_open_url;

// Separators become spaces first, then each letter at the start or after a space is raised:
// "crt/my-mask_v2" becomes "Crt My Mask V2". A leading digit ends the word start, so "4x" stays
// "4x".
std::string shader_preset_label(const std::string &relative) {
    std::string label = relative;
    for (char &c : label)
        if (c == '-' || c == '/' || c == '_') c = ' ';
    bool after_space = true;
    for (char &c : label) {
        if (c == ' ') {
            after_space = true;
            continue;
        }
        if (after_space && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        after_space = false;
    }
    return label;
}

// Rebuilds the shared list in place, so references and indexes into g_shader_presets do not
// survive a call. A missing folder leaves the list empty.
void refresh_shader_presets() {
    g_shader_presets.clear();
    // Resolved on the first call and kept for the life of the process.
    static const fs::path root = fs::u8path(asset("assets/shaders"));
    std::error_code ec;
    if (!fs::exists(fs::status(root, ec))) return;
    fs::recursive_directory_iterator it(root, ec), end;
    // The error_code overloads keep a folder that vanishes or cannot be read from throwing during
    // a frame. An error ends the walk, and the presets found so far are still sorted and shown.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry &entry = *it;
        std::error_code type_ec;
        const fs::file_type cached = entry.symlink_status(type_ec).type();
        bool regular;
        // The type from the directory entry is enough for plain files and folders. Links and
        // unknown types need a status call that follows them, so a link to a regular file is
        // accepted. Folders are skipped as entries, but the iterator still descends into them.
        if (cached == fs::file_type::unknown || cached == fs::file_type::symlink || cached == fs::file_type::none)
            regular = fs::is_regular_file(fs::status(entry.path(), type_ec));
        else
            regular = cached == fs::file_type::regular;
        if (!regular) continue;
        const std::string ext = lower(entry.path().extension().string());
        if (ext != ".glsl" && ext != ".glslp") continue;
        // Lexically: a linked preset keeps its place in the tree.
        const fs::path rel = entry.path().lexically_relative(root);
        if (rel.empty()) continue;
        if (hidden_component(rel)) continue;
        fs::path stem = rel;
        // Removes only the last extension, so "crt/scan.v2.glsl" is labelled from "crt/scan.v2".
        stem.replace_extension();
        g_shader_presets.push_back({shader_preset_label(stem.generic_string()), entry.path().generic_string()});
    }
    // Directory iteration has no defined order; sorting keeps the rows from moving between scans.
    std::sort(g_shader_presets.begin(), g_shader_presets.end(),
              [](const ShaderPresetEntry &a, const ShaderPresetEntry &b) { return a.label < b.label; });
}

// An empty or null stored value matches no preset, which leaves the row on "None".
bool shader_path_matches(const std::string &preset_path, const char *stored) {
    if (!stored || !*stored) return false;
    if (same_file(fs::u8path(preset_path), fs::u8path(stored))) return true;
    return same_file(fs::u8path(preset_path), fs::u8path(asset(stored)));
}

// Every failure returns preset_path unchanged, so the caller gets a usable path instead of an
// empty one. With a working folder of /games, "/games/assets/shaders/crt/a.glsl" is stored as
// "assets/shaders/crt/a.glsl".
std::string shader_stored_path(const LauncherModel *m, const std::string &preset_path) {
    const bool on_assets = assets_base(m);
    std::error_code ec;
    const fs::path base = on_assets ? fs::u8path(asset("assets/shaders")) : fs::current_path(ec);
    if (ec) return preset_path;
    const fs::path from = fs::absolute(fs::u8path(preset_path), ec).lexically_normal();
    if (ec) return preset_path;
    // lexically_relative compares components as text, so both sides are made absolute and
    // normalised first; a stray "." or ".." would otherwise spoil the match.
    const fs::path rel = from.lexically_relative(fs::absolute(base, ec).lexically_normal());
    // The result is empty when the two paths have no common root, for example on different Windows
    // drives.
    if (ec || rel.empty()) return preset_path;
    return on_assets ? (fs::path("assets/shaders") / rel).generic_string() : rel.generic_string();
}

// Leaves the callback unset; the caller must fill it in before passing the request on.
PickRequest shader_pick_request() {
    PickRequest r;
    r.kind = 0;
    r.title = "Select GLSL shader";
    r.patterns = {"*.glsl", "*.glslp"};
    r.filter_label = "GLSL shader (.glsl .glslp)";
    return r;
}

void draw_shader_row(LauncherModel *m, const LauncherTheme &th) {
    if (!m || !m->shader_offered) return;
    row_label("Shader", th);
    const float gap = th.space_sm;
    refresh_shader_presets();
    const char *stored = m->settings.Shader;
    const bool have = stored[0] != 0;
    // The preview is settled before the combo is drawn, so a preset chosen in the list shows up
    // here on the next frame.
    std::string preview = settings_tr(have ? "Custom" : "None");
    bool matched = false;
    for (const ShaderPresetEntry &e : g_shader_presets)
        if (shader_path_matches(e.path, stored)) {
            preview = e.label;
            matched = true;
            break;
        }
    // Leaves room for the three buttons (78, 72 and 64 wide) and the gaps before them. With 500
    // available and a gap of 8 the combo gets 500 - 214 - 24 = 262; below 120 it stops shrinking.
    // A changed button width must be changed here too.
    const float w = std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * gap);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
        refresh_shader_presets();
        if (ImGui::Selectable(settings_tr("None"), !have)) launcher_model_clear_shader_path(m);
        settings_item_mark("##shader_preset/None");
        for (size_t i = 0; i < g_shader_presets.size(); ++i) {
            const ShaderPresetEntry &e = g_shader_presets[i];
            // Different files can share a label, as "a-b.glsl" and "a_b.glsl" do, so the index
            // keeps their ImGui ids apart.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(e.label.c_str(), shader_path_matches(e.path, stored))) store_preset(m, e);
            ImGui::PopID();
            settings_item_mark(("##shader_preset/" + e.label).c_str());
            qarn_imgui_set_item_tooltip("%s", e.path.c_str());
        }
        // A stored path outside the preset list gets a disabled, selected row, so the open list
        // still shows what is in force.
        if (have && !matched) {
            ImGui::BeginDisabled();
            ImGui::Selectable(settings_tr("Custom"), true);
            settings_item_mark("##shader_preset/Custom");
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    settings_item_mark("##shader_preset", preview.c_str());
    // Reads the setting again because a click in the list above may have just changed it.
    if (m->settings.Shader[0]) qarn_imgui_set_item_tooltip("%s", m->settings.Shader);
    ImGui::SameLine(0, gap);
    if (ImGui::Button(settings_tr("Browse"), ImVec2(78, 30))) {
        PickRequest r = shader_pick_request();
        // The callback keeps the model pointer, so the model must outlive the pick. A null path
        // leaves the setting as it was.
        r.callback = [m](const char *path) {
            if (path) launcher_model_set_shader_path(m, path);
        };
        ui_pick(m, std::move(r));
    }
    settings_item_mark("Browse##shader");
    ImGui::SameLine(0, gap);
    if (ImGui::Button(settings_tr("Folder"), ImVec2(72, 30))) {
        const fs::path folder = fs::u8path(asset("assets/shaders"));
        std::error_code ec;
        // An existing folder is not an error here, and the error_code keeps a failure from
        // throwing.
        fs::create_directories(folder, ec);
        if (g_open_folder_url) g_open_folder_url(launcher_directory_path_url(folder).c_str());
    }
    settings_item_mark("Folder##shader");
    qarn_imgui_set_item_tooltip("%s", settings_tr("Open assets/shaders to add presets."));
    ImGui::SameLine(0, gap);
    // Tested once for the whole block; EndDisabled below runs unconditionally, so the pair stays
    // balanced even when the click clears the setting.
    ImGui::BeginDisabled(!m->settings.Shader[0]);
    if (ImGui::Button(settings_tr("Clear"), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
    settings_item_mark("Clear##shader");
    ImGui::EndDisabled();
}

}  // namespace qui
