// Stand-in for the pick requests and the built-in file browser until they
// are built: no picker is shown; every request is answered at once as a
// cancel (null), so callers see the player declining.
#include "launcher/screens/launcher_pick.h"

namespace qui {

bool g_native_picker_failed = false;

void ui_pick(LauncherModel *, PickRequest request) {
    if (request.callback) request.callback(nullptr);
}

void ui_pick_file(LauncherModel *model, const char *, std::vector<std::string>, const char *,
                  PickCallback callback) {
    PickRequest r;
    r.callback = std::move(callback);
    ui_pick(model, std::move(r));
}

void ui_pick_save_file(LauncherModel *model, const char *, std::vector<std::string>, const char *,
                       PickCallback callback) {
    PickRequest r;
    r.kind = 1;
    r.callback = std::move(callback);
    ui_pick(model, std::move(r));
}

void ui_pick_folder(LauncherModel *model, const char *, PickCallback callback) {
    PickRequest r;
    r.kind = 2;
    r.callback = std::move(callback);
    ui_pick(model, std::move(r));
}

PickRequest rom_pick_request(const LauncherModel *, const char *title, const char *const *, int, const char *,
                             bool embedded) {
    PickRequest r;
    r.title = title && *title ? title : "Select game file";
    r.embedded = embedded;
    return r;
}

}  // namespace qui
