// The built-in file browser: chooses a file, a save target or a folder with
// nothing but the launcher's drawing and std::filesystem, for a request the
// desktop picker could not serve. Its state is g_picker (launcher_pick); the
// folder is read, filtered and sorted again every frame, so a change on disk
// shows on the next frame.
//
// Invariants: every filesystem query uses the error_code overloads (a failed
// query counts as a missing file); a path is written into the folder or file
// box only when it fits whole, since a cut path names another file; the
// pick ends only through builtin_picker_finish.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_text.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/screens/launcher_settings_rows.h"
#include "ui/qarn_imgui_compat.h"

namespace fs = std::filesystem;

namespace qui {

namespace {

// Shared by every step that refuses a path because fits_into could not place it whole.
const char *const kTooLong = "That path is too long.";

// Compares the type after following links, so a link to a folder passes as a folder. An empty
// path, a failed query and any other type (a device or pipe asked for as a file) all give false.
bool exists_as(const fs::path &p, fs::file_type type) {
    std::error_code ec;
    return !p.empty() && fs::status(p, ec).type() == type && !ec;
}
bool is_folder(const fs::path &p) { return exists_as(p, fs::file_type::directory); }
bool is_file(const fs::path &p) { return exists_as(p, fs::file_type::regular); }

// Copies text into the box when it fits whole; false (box unchanged) else.
template <size_t N>
bool fits_into(char (&box)[N], const std::string &text) {
    // N counts the terminator too: a box of 8 takes 7 bytes and refuses 8. The size + 1 in the
    // copy below brings the terminator along.
    if (text.size() >= N) return false;
    std::memcpy(box, text.c_str(), text.size() + 1);
    return true;
}

fs::path working_folder() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? fs::path() : p;
}

// The pattern list of the browser's "Showing:" line (at most 511 bytes):
// the desktop pickers' list, where nothing listed reads "Any file".
std::string pattern_list(const std::vector<std::string> &patterns) {
    // The pointers borrow from `patterns`, which must stay unchanged until the call below has
    // filled `text`.
    std::vector<const char *> list;
    for (const std::string &p : patterns) list.push_back(p.c_str());
    char text[512];
    launcher_picker_extension_list(list.data(), static_cast<int>(list.size()), text, sizeof text);
    if (std::strncmp(text, "Any file", 8) == 0) return "Any file";
    return text;
}

// The first place to start that holds (see open_builtin_picker).
fs::path start_place(const LauncherModel *model, const std::string &start) {
    // A start path may be a file or a folder; the caller splits a file into its folder and the
    // file box. Candidates that fail their check fall through to the next, but HOME is returned
    // unchecked, because open_builtin_picker tests the result again.
    if (!start.empty() && (is_file(start) || is_folder(start))) return start;
    if (model && model->rom_path[0] && is_file(model->rom_path)) return model->rom_path;
    if (const char *app = std::getenv("QARN_APPIMAGE_PATH")) {
        const fs::path folder = fs::path(app).parent_path();
        if (is_folder(folder)) return folder;
    }
    if (const char *home = std::getenv("HOME")) return home;
    return working_folder();
}

void finish(const char *path, bool in_popup) {
    // ImGui closes the popup being drawn, so in_popup may be true only between BeginPopupModal and
    // EndPopup. A null path reports a cancelled pick.
    if (in_popup) ImGui::CloseCurrentPopup();
    builtin_picker_finish(path);
}

// The folder text without trailing separators (the root kept).
fs::path folder_path(const char *text) {
    // "/roms//" becomes "/roms", while "/" and an empty text stay as they are. Without this, the
    // parent of "/roms/" would be "/roms" and Up would need a second press.
    std::string s = text;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

ImVec4 col(const VizColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

}  // namespace

void open_builtin_picker(LauncherModel *model, PickRequest request) {
    // Starts from a blank state, so no message, file text or armed overwrite of an earlier pick
    // carries over.
    g_picker = BuiltinPickerState{};
    BuiltinPickerState &s = g_picker;
    s.open = true;
    s.kind = request.kind;
    s.embedded = request.embedded;
    s.patterns = std::move(request.patterns);
    // Reads s.patterns, since the request's own list was moved away on the line above.
    const std::string list = pattern_list(s.patterns);
    s.filter_text = request.filter_label.empty() ? list : request.filter_label + " (" + list + ")";
    if (s.filter_text.size() > 767) s.filter_text.resize(767);
    s.callback = std::move(request.callback);
    // The title may point into `request`, which ends with this function, so it is copied into the
    // state at once.
    const char *title = !request.title.empty() ? request.title.c_str()
                        : s.kind == 2          ? "Select folder"
                        : s.kind == 1          ? "Save file"
                                               : "Select file";
    safe_copy(s.title, title);
    fs::path place = start_place(model, request.start_path);
    // A start file such as /games/a.z64 fills the file box with its whole path and opens /games. A
    // folder pick (kind 2) keeps the box empty, and a path that does not fit leaves it empty
    // instead of cut.
    if (is_file(place)) {
        if (s.kind != 2 && !fits_into(s.file_text, place.string())) s.file_text[0] = '\0';
        place = place.parent_path();
    }
    // Catches what start_place left unchecked: a HOME that is no folder, and a bare file name like
    // a.z64, whose parent path is empty.
    if (place.empty() || !is_folder(place)) place = working_folder();
    if (!fits_into(s.directory, place.string())) s.directory[0] = '\0';
    s.focus_file_box = true;
}

namespace {
// The lower-cased name against lower-cased patterns.
bool name_matches(const std::string &name, const std::vector<std::string> &patterns) {
    // Only a leading star is a wildcard: "*.z64" compares the last 4 characters of the name with
    // ".z64". Any other pattern must equal the whole name. An empty list matches nothing here, so
    // callers treat "no patterns" as "accept" before calling.
    for (const std::string &p : patterns) {
        if (p.empty() || p == "*" || p == "*.*") return true;
        if (p[0] == '*') {
            const size_t n = p.size() - 1;
            if (name.size() >= n && name.compare(name.size() - n, n, p, 1, n) == 0) return true;
        } else if (name == p) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> lowered_patterns() {
    std::vector<std::string> out;
    for (const std::string &p : g_picker.patterns) out.push_back(ascii_lower(p));
    return out;
}
}  // namespace

// The test for a typed path, by its last component only; it applies the same patterns as the
// listing, so the file box cannot get round the filter.
bool builtin_picker_matches(const fs::path &path) {
    if (g_picker.patterns.empty()) return true;
    return name_matches(ascii_lower(path.filename().string()), lowered_patterns());
}

// Returns the rows for one folder: folders first, then files that pass the patterns, or folders
// alone for kind 2. A null or empty directory fails to open and gives no rows.
std::vector<PickerEntry> builtin_picker_list(const char *directory, int kind, bool *unreadable) {
    std::vector<PickerEntry> out;
    if (unreadable) *unreadable = false;
    std::error_code ec;
    fs::directory_iterator it(fs::path(directory ? directory : ""), ec);
    if (ec) {
        // Permission denied leaves the flag false, so such a folder shows as an empty list without
        // the "Unable to open" message.
        if (unreadable) *unreadable = ec != std::errc::permission_denied;
        return out;
    }
    // Lowered once per listing, because the loop below tests every file name against them.
    const std::vector<std::string> patterns = lowered_patterns();
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::directory_entry &e = *it;
        // The listing's own kind where it reports one (no system call); a
        // link, or an entry of unknown kind, as what it points to.
        std::error_code kec;
        const bool link = e.is_symlink(kec);
        if (kec) continue;
        // Whatever is neither a link nor a folder is listed as a file, special files included; for
        // an open request builtin_picker_act still insists on a regular file.
        fs::file_type type = fs::file_type::regular;
        if (link) {
            type = e.status(kec).type();
        } else if (e.is_directory(kec)) {
            type = fs::file_type::directory;
        }
        if (kec) continue;
        const bool folder = type == fs::file_type::directory;
        if (!folder && kind == 2) continue;
        const std::string &full = e.path().native();
        // The last component, lowered, serves both the pattern test and the sort. With no slash,
        // npos + 1 wraps to 0 and the whole string is taken.
        std::string key = ascii_lower(full.substr(full.find_last_of('/') + 1));
        if (!folder && !patterns.empty() && !name_matches(key, patterns)) continue;
        out.push_back(PickerEntry{e.path(), folder, std::move(key)});
    }
    // An error while reading ends the listing with the rows read so far.
    std::sort(out.begin(), out.end(), [](const PickerEntry &a, const PickerEntry &b) {
        if (a.is_folder != b.is_folder) return a.is_folder;
        return a.key < b.key;
    });
    return out;
}

// Only sets or clears the message: the listing reads the folder box itself on every draw.
void builtin_picker_folder_entered() {
    if (is_folder(g_picker.directory))
        g_picker.message[0] = '\0';
    else
        safe_copy(g_picker.message, "That folder does not exist or cannot be opened.");
}

void builtin_picker_up() {
    // The root is its own parent, so Up stays there. An empty box or a single relative name has an
    // empty parent and is left alone.
    const fs::path parent = folder_path(g_picker.directory).parent_path();
    if (parent.empty()) return;
    if (!fits_into(g_picker.directory, parent.string())) {
        safe_copy(g_picker.message, kTooLong);
        return;
    }
    g_picker.file_text[0] = '\0';
    g_picker.message[0] = '\0';
}

void builtin_picker_home() {
    const char *home = std::getenv("HOME");
    if (!home) return;
    // HOME is not checked for being a folder; if it cannot be opened, the listing of the same
    // frame reports it.
    if (!fits_into(g_picker.directory, home)) {
        safe_copy(g_picker.message, kTooLong);
        return;
    }
    g_picker.file_text[0] = '\0';
    g_picker.message[0] = '\0';
}

// A folder row moves the browser into it and empties the file box, whose path belonged to the
// folder left behind. A file row only fills the box; the pick ends with the action button.
void builtin_picker_row_clicked(const PickerEntry &entry) {
    const std::string path = entry.path.string();
    if (entry.is_folder) {
        if (!fits_into(g_picker.directory, path)) {
            safe_copy(g_picker.message, kTooLong);
            return;
        }
        g_picker.file_text[0] = '\0';
    } else if (!fits_into(g_picker.file_text, path)) {
        safe_copy(g_picker.message, kTooLong);
        return;
    }
    g_picker.message[0] = '\0';
}

// Returns true once the pick has ended, and the caller must then stop drawing it. On false the
// pick stays open with the reason in s.message.
bool builtin_picker_act(bool in_popup) {
    BuiltinPickerState &s = g_picker;
    if (s.kind == 2) {
        if (!is_folder(s.directory)) {
            safe_copy(s.message, "Open an existing folder first.");
            return false;
        }
        // The path is copied out of the state first, so the pointer handed to finish does not
        // depend on g_picker while the pick is being closed.
        const std::string folder = s.directory;
        finish(folder.c_str(), in_popup);
        return true;
    }
    fs::path target = s.file_text;
    if (s.kind == 1) {
        // A text ending in a slash, like "/saves/", names a folder and has no file name, so it is
        // refused.
        if (target.empty() || !target.has_filename()) {
            safe_copy(s.message, "Type a file name to save as.");
            return false;
        }
        // A relative name is taken from the folder shown: "a.sav" with /home/u open becomes
        // /home/u/a.sav. An absolute path stands as typed, whatever folder is open.
        if (!(target.has_root_name() && target.has_root_directory()) && !target.is_absolute())
            target = fs::path(s.directory) / target;
        const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(s.directory);
        if (!is_folder(parent)) {
            safe_copy(s.message, "That folder does not exist.");
            return false;
        }
        std::error_code ec;
        // The link itself is queried, not its target, so a link whose target is gone still counts
        // as an existing file and asks before overwriting.
        const bool there = fs::exists(fs::symlink_status(target, ec)) && !ec;
        // The first press on an existing target only arms the overwrite and changes the button's
        // label; a further press goes through.
        if (there && !s.overwrite_armed) {
            s.overwrite_armed = true;
            safe_copy(s.message, "That file already exists. Press Overwrite to replace it.");
            return false;
        }
        const std::string chosen = target.string();
        finish(chosen.c_str(), in_popup);
        return true;
    }
    if (!is_file(target) || !builtin_picker_matches(target)) {
        std::snprintf(s.message, sizeof s.message, "Select an existing file matching: %s", s.filter_text.c_str());
        return false;
    }
    const std::string chosen = target.string();
    finish(chosen.c_str(), in_popup);
    return true;
}

void draw_builtin_rom_picker_contents(LauncherModel *, const LauncherTheme &th, bool in_popup) {
    BuiltinPickerState &s = g_picker;
    ImGui::TextColored(col(th.accent), "%s", s.title);
    ImGui::TextColored(col(th.text_muted), "%s",
                       launcher_i18n_text("Built-in browser (no desktop file-picker service required)"));
    ImGui::TextColored(col(th.text_muted), "Showing: %s", s.filter_text.c_str());
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    if (ImGui::InputText("##builtin_picker_directory", s.directory, sizeof s.directory,
                         ImGuiInputTextFlags_EnterReturnsTrue))
        builtin_picker_folder_entered();
    if (ImGui::Button("Up", ImVec2(82, 30))) builtin_picker_up();
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(82, 30))) builtin_picker_home();

    bool unreadable = false;
    // Listed after the folder box, Up and Home, so their change shows in the same frame; a row
    // click below shows in the next.
    const std::vector<PickerEntry> rows = builtin_picker_list(s.directory, s.kind, &unreadable);
    if (unreadable && !s.message[0]) safe_copy(s.message, "Unable to open this folder.");
    // The click is applied after the loop, because it rewrites the file and folder texts the rows
    // are being compared with. The pointer stays valid as `rows` is not changed.
    const PickerEntry *clicked = nullptr;
    if (qarn_imgui_begin_child("##builtin_picker_entries", ImVec2(0, 300), true)) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows.size()));
        std::string label;
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const PickerEntry &e = rows[static_cast<size_t>(i)];
                const std::string path = e.path.string();
                label.assign(e.is_folder ? "[Folder] " : "");
                label += e.path.filename().string();
                // ImGui hides what follows "##" but hashes it into the ID, so each row's path
                // keeps its ID apart from others.
                label += "##";
                label += path;
                const bool selected = !e.is_folder && path == s.file_text;
                if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) clicked = &e;
            }
    }
    ImGui::EndChild();
    if (clicked) builtin_picker_row_clicked(*clicked);

    if (s.kind != 2) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(launcher_i18n_text(s.kind == 1 ? "Save as" : "File"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        // Done once per pick. The focus call applies to the next item, so it must come directly
        // before the input box.
        if (s.focus_file_box) {
            // A fresh box: the focus selects the start path whole.
            qarn_imgui_forget_input_text("##builtin_picker_selected");
            ImGui::SetKeyboardFocusHere();
            s.focus_file_box = false;
        }
        // Typing another name withdraws the armed overwrite, and the button reads "Save here"
        // again.
        if (ImGui::InputText("##builtin_picker_selected", s.file_text, sizeof s.file_text)) s.overwrite_armed = false;
        settings_item_mark("##builtin_picker_selected", s.file_text);
    }
    if (s.message[0]) ImGui::TextColored(col(th.warn), "%s", s.message);
    ImGui::Dummy(ImVec2(0, 6));

    const char *action = s.kind == 2 ? "Use this folder"
                         : s.kind == 1 ? (s.overwrite_armed ? "Overwrite" : "Save here")
                                       : "Use selected file";
    // Nothing of the state is drawn after a finished pick; the modal's EndPopup still runs in the
    // caller.
    if (ImGui::Button(launcher_i18n_text(action), ImVec2(180, 34)) && builtin_picker_act(in_popup)) return;
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 34))) finish(nullptr, in_popup);
}

void draw_builtin_picker_modal(LauncherModel *model, const LauncherTheme &theme) {
    if (!g_picker.open || g_picker.embedded) return;
    const char *id = "##builtin_picker_modal";
    // Opened only when closed. If ImGui closes the popup while the pick is still open, it comes
    // back on the next frame; only finish ends the pick.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_Always);
    // EndPopup belongs to a true return only, hence the plain return here.
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar)) return;
    draw_builtin_rom_picker_contents(model, theme, true);
    ImGui::EndPopup();
}

}  // namespace qui
