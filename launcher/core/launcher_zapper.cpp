// Zapper toggles over the model's flags, persisted through the settings
// record or the binding model's keybinds writer.
#include "launcher/core/launcher_zapper.h"

#include "launcher/core/launcher_binds.h"

namespace {

void store(LauncherModel *m, uint8_t on, int32_t &field) {
    if (m->keybinds_backed)
        field = on ? 1 : -1;
    else
        launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

}  // namespace

void launcher_model_toggle_zapper_mouse(LauncherModel *m) {
    if (!m || !m->zapper_offered) return;
    m->zapper_mouse = m->zapper_mouse ? 0 : 1;
    store(m, m->zapper_mouse, m->settings.zapper_mouse);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel *m) {
    if (!m || !m->zapper_offered) return;
    m->zapper_crosshair = m->zapper_crosshair ? 0 : 1;
    store(m, m->zapper_crosshair, m->settings.zapper_crosshair);
}
