// Which pad a binding capture listens to. A capture of the configured
// player follows that player's connected pad, else the pad chosen by
// instance, else the first attached pad with the player's remembered GUID;
// a player whose source is not a gamepad names none. Reads the pad list of
// the last per-frame poll (g_pads, g_pad_count).
#include <cstring>

#include "launcher/core/launcher_model_input.h"
#include "launcher/screens/launcher_screens.h"

namespace qui {

int selected_capture_pad_instance(const LauncherModel *m) {
    if (!m) return 0;
    const int p = m->config_player;
    if (p < 0 || p > 7) return 0;
    if (m->pad_instance[p] != 0) return m->pad_instance[p] + 1;
    if (m->settings.source[p] != LAUNCHER_SRC_GAMEPAD) return 0;
    const int count = g_pad_count < 0 ? 0 : (g_pad_count > 8 ? 8 : g_pad_count);
    const int32_t slot = m->settings.pad_slot[p];
    for (int i = 0; slot != 0 && i < count; ++i)
        if (g_pads[i].instance_id + 1 == slot) return slot;
    const char *guid = m->settings.pad_guid[p];
    if (!guid[0]) return 0;
    for (int i = 0; i < count; ++i)
        if (std::strncmp(g_pads[i].guid, guid, sizeof g_pads[i].guid) == 0) return g_pads[i].instance_id + 1;
    return 0;
}

}  // namespace qui
