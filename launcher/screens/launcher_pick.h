// Pick requests: every launcher screen that needs a file or a folder from
// the player fills a PickRequest and hands it to ui_pick, which serves it
// with the desktop's picker when there is one and otherwise with the
// launcher's own file browser. The request's callback is called at most
// once, with the chosen path (valid only during the call) or null for a
// cancel. Everything here runs on the launcher's UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

namespace qui {

using PickCallback = std::function<void(const char *path)>;

struct PickRequest {
    int32_t kind = 0;                   // 0 open a file, 1 save a file, 2 choose a folder
    std::string title;                  // empty: the serving dialog's default
    std::vector<std::string> patterns;  // such as "*.nes"; empty: any file
    std::string filter_label;           // words shown before the patterns
    std::string start_path;             // file or folder to start in
    bool embedded = false;              // browser drawn inside the setup window
    PickCallback callback;              // may be empty: the answer is dropped
};

// Set once a desktop picker reported an error; never cleared.
extern bool g_native_picker_failed;

// The one pending built-in pick of the process. Text buffers are cut to fit
// and always terminated.
struct BuiltinPickerState {
    bool open = false;
    bool embedded = false;
    bool focus_file_box = false;   // focus the File / Save as box next frame
    int32_t kind = 0;
    char title[96] = "Select file";
    char directory[1024] = {};     // the folder listed
    char file_text[1024] = {};     // the selected file's full path, or a typed name
    char message[256] = {};        // one status or error line
    bool overwrite_armed = false;  // save: the next press replaces the file
    std::vector<std::string> patterns;
    std::string filter_text;       // the patterns in words
    PickCallback callback;
};
extern BuiltinPickerState g_picker;

// The desktop picker's answer. A path that fills it (4095 bytes or more) may
// have been cut and is never delivered.
constexpr size_t kPickBufSize = 4096;
extern char g_pick_buf[kPickBufSize];

// Closes the built-in pick (state back to its defaults, before the call, so
// the callback may start a pick of its own) and calls its callback, if any,
// with path (null: cancel).
void builtin_picker_finish(const char *path);

// --- The built-in browser (launcher_file_browser) ---
// Fills g_picker from the request, discarding an older pending pick without
// calling it; chooses where to start (the request's start, the model's ROM,
// the AppImage folder, HOME, the working folder).
void open_builtin_picker(LauncherModel *model, PickRequest request);
// True when the path's file name fits g_picker's patterns (ASCII case
// ignored; no patterns fits everything).
bool builtin_picker_matches(const std::filesystem::path &path);
// One frame of the browser in the current window; confirms or cancels
// through builtin_picker_finish (closing the current popup first when
// in_popup).
void draw_builtin_rom_picker_contents(LauncherModel *model, const LauncherTheme &theme, bool in_popup);
// The shell's host of a browser that is open and not embedded: the modal
// "##builtin_picker_modal", 720 wide, centred, fitted to its contents.
void draw_builtin_picker_modal(LauncherModel *model, const LauncherTheme &theme);

// One row of the browser's listing.
struct PickerEntry {
    std::filesystem::path path;
    bool is_folder = false;
    std::string key;  // the file name lower-cased byte by byte (the sort key)
};
// The folder's rows as the browser shows them for a pick of `kind`: folders
// (links as what they point to), then the files that match, each group by
// key. A denied folder lists as empty with *unreadable false; any other
// failure to open it sets *unreadable.
std::vector<PickerEntry> builtin_picker_list(const char *directory, int kind, bool *unreadable);
// The browser's buttons, as the drawing presses them.
void builtin_picker_folder_entered();
void builtin_picker_up();
void builtin_picker_home();
void builtin_picker_row_clicked(const PickerEntry &entry);
// The action button; true when it finished the pick.
bool builtin_picker_act(bool in_popup);

// Serves the request (see above); the model may be null.
void ui_pick(LauncherModel *model, PickRequest request);
// Kind 0 / 1 / 2 requests with no start path, not embedded. Null texts
// mean empty (the save and folder titles must not be null).
void ui_pick_file(LauncherModel *model, const char *title, std::vector<std::string> patterns,
                  const char *filter_label, PickCallback callback);
void ui_pick_save_file(LauncherModel *model, const char *title, std::vector<std::string> patterns,
                       const char *filter_label, PickCallback callback);
void ui_pick_folder(LauncherModel *model, const char *title, PickCallback callback);
// A kind-0 request for the game file without a callback: the title
// ("" means "Select game file"), the non-null patterns in order, the label,
// and the model's ROM path (else QARN_DISC_HINT) as the start when it names
// an existing regular file.
PickRequest rom_pick_request(const LauncherModel *model, const char *title, const char *const *patterns,
                             int count, const char *filter_label, bool embedded);

// Whether a built-in pick is open, and whether it is drawn inside the setup
// window.
bool builtin_picker_is_open();
bool builtin_picker_is_embedded();

}  // namespace qui
