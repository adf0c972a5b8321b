// Pick requests: every launcher screen that needs a file or a folder from
// the player fills a PickRequest and hands it to ui_pick, which serves it
// with the desktop's picker when there is one and otherwise with the
// launcher's own file browser. The request's callback is called at most
// once, with the chosen path (valid only during the call) or null for a
// cancel. Everything here runs on the launcher's UI thread.
#pragma once

#include <cstdint>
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

// The built-in browser as other screens host it: whether a pick is open,
// whether it is drawn inside the setup window, one frame of its contents in
// the current window (in_popup: it closes the current popup when it ends),
// and the shell's modal for a browser that is not embedded.
bool builtin_picker_is_open();
bool builtin_picker_is_embedded();
void draw_builtin_rom_picker_contents(LauncherModel *model, const LauncherTheme &theme, bool in_popup);
void draw_builtin_picker_modal(LauncherModel *model, const LauncherTheme &theme);

}  // namespace qui
