// Stand-in for the launcher's settings operations until they are built: the
// renderer, internal-resolution and texture-filter normalisations leave the
// values as they are, and the password row reloads as empty.
#include "launcher/core/launcher_model_internal.h"

void launcher_model_apply_internal_resolution_settings(LauncherModel *) {}
void launcher_model_normalize_texture_filter(LauncherModel *) {}
void launcher_model_apply_renderer_settings(LauncherModel *) {}

void launcher_model_password_reload(LauncherModel *m) {
    if (m) m->password_text[0] = '\0';
}
