// Stand-in for the settings view's panels until they are built: the display,
// audio and input rows draw nothing and the BIOS pick goes through the pick
// requests with the chosen file handed to the model.
#include "launcher/core/launcher_setup.h"
#include "launcher/screens/launcher_pick.h"
#include "launcher/screens/launcher_shell_dialogs.h"

namespace qui {

void draw_display_controls(LauncherModel *, const LauncherTheme &) {}
void draw_audio_controls(LauncherModel *, const LauncherTheme &) {}
void draw_input_controls(LauncherModel *, const LauncherTheme &) {}

void request_bios_picker(LauncherModel *m, const char *title, bool embedded) {
    PickRequest r;
    r.title = title && *title ? title : "Select BIOS file";
    r.embedded = embedded;
    r.callback = [m](const char *path) {
        if (path) launcher_model_request_bios_path(m, path);
    };
    ui_pick(m, std::move(r));
}

}  // namespace qui
