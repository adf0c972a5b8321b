// Pick requests: ui_pick serves a request with the desktop picker when the
// platform layer has one and hands it to the built-in browser otherwise, or
// when the desktop picker fails to run (remembered in
// g_native_picker_failed, which is never cleared). The built-in browser's
// state g_picker lives here with its two end points, the reset and
// builtin_picker_finish.
//
// Invariants: a request's callback runs at most once; the desktop answer is
// delivered only when it did not fill g_pick_buf (a cut path would name
// another file); the state is reset before a finishing callback runs.
#include "launcher/screens/launcher_pick.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"

namespace qui {

bool g_native_picker_failed = false;
BuiltinPickerState g_picker;
char g_pick_buf[kPickBufSize];

namespace {

const char *or_null(const std::string &s) { return s.empty() ? nullptr : s.c_str(); }

bool regular_file(const char *path) {
    if (!path || !*path) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

// Delivers the desktop answer r to the callback; false when the browser must
// serve the request instead.
bool deliver_native(int r, const PickCallback &callback) {
    if (r == 1 && std::strlen(g_pick_buf) >= kPickBufSize - 1) {
        std::fprintf(stderr, "[qui] the picked path is %zu bytes or longer; not used\n", kPickBufSize - 1);
        if (callback) callback(nullptr);
        return true;
    }
    if (r == 1) {
        if (callback) callback(g_pick_buf);
        return true;
    }
    if (r == 0) {
        if (callback) callback(nullptr);
        return true;
    }
    return false;
}

}  // namespace

void builtin_picker_finish(const char *path) {
    PickCallback callback = std::move(g_picker.callback);
    g_picker = BuiltinPickerState{};
    if (callback) callback(path);
}

void ui_pick(LauncherModel *model, PickRequest request) {
    if (launcher_native_file_picker_available()) {
        std::vector<const char *> patterns;
        for (const std::string &p : request.patterns) patterns.push_back(p.c_str());
        const char *const *list = patterns.empty() ? nullptr : patterns.data();
        const int count = static_cast<int>(patterns.size());
        const char *title = or_null(request.title), *label = or_null(request.filter_label);
        g_pick_buf[0] = '\0';
        int r = -1;
        if (request.kind == 1)
            r = launcher_try_pick_save_file(title, list, count, label, g_pick_buf, kPickBufSize);
        else if (request.kind == 2)
            r = launcher_try_pick_folder_in(title, or_null(request.start_path), g_pick_buf, kPickBufSize);
        else
            r = launcher_try_pick_file(title, list, count, label, g_pick_buf, kPickBufSize);
        if (deliver_native(r, request.callback)) return;
        g_native_picker_failed = true;
    }
    open_builtin_picker(model, std::move(request));
}

void ui_pick_file(LauncherModel *model, const char *title, std::vector<std::string> patterns,
                  const char *filter_label, PickCallback callback) {
    PickRequest r;
    r.title = title ? title : "";
    r.patterns = std::move(patterns);
    r.filter_label = filter_label ? filter_label : "";
    r.callback = std::move(callback);
    ui_pick(model, std::move(r));
}

void ui_pick_save_file(LauncherModel *model, const char *title, std::vector<std::string> patterns,
                       const char *filter_label, PickCallback callback) {
    PickRequest r;
    r.kind = 1;
    r.title = title ? title : "";
    r.patterns = std::move(patterns);
    r.filter_label = filter_label ? filter_label : "";
    r.callback = std::move(callback);
    ui_pick(model, std::move(r));
}

void ui_pick_folder(LauncherModel *model, const char *title, PickCallback callback) {
    PickRequest r;
    r.kind = 2;
    r.title = title ? title : "";
    r.callback = std::move(callback);
    ui_pick(model, std::move(r));
}

PickRequest rom_pick_request(const LauncherModel *model, const char *title, const char *const *patterns, int count,
                             const char *filter_label, bool embedded) {
    PickRequest r;
    r.title = title && *title ? title : "Select game file";
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i]) r.patterns.emplace_back(patterns[i]);
    if (filter_label) r.filter_label = filter_label;
    const char *hint = std::getenv("QARN_DISC_HINT");
    if (model && regular_file(model->rom_path))
        r.start_path = model->rom_path;
    else if (regular_file(hint))
        r.start_path = hint;
    r.embedded = embedded;
    return r;
}

bool builtin_picker_is_open() { return g_picker.open; }
bool builtin_picker_is_embedded() { return g_picker.open && g_picker.embedded; }

}  // namespace qui
