// Stand-in for the launcher script driver and the colour emoji services
// until they are built: no script is ever loaded or stepped, no emoji
// renders (backend "none"), and no flag sheet loads.
#include "launcher/screens/launcher_screens.h"

void launcher_debug_init() {}
void launcher_debug_set_netplay_handler(int (*)(LauncherModel *, const char *)) {}
void launcher_debug_step(LauncherPlatform *, LauncherModel *) {}
bool launcher_debug_step_pending(LauncherPlatform *) { return false; }

int qarn_emoji_render(const char *, int, int, QarnEmojiBitmap *out) {
    if (out) *out = QarnEmojiBitmap{};
    return 0;
}
void qarn_emoji_free(QarnEmojiBitmap *bitmap) {
    if (bitmap) *bitmap = QarnEmojiBitmap{};
}
const char *qarn_emoji_backend_name() { return "none"; }
int qarn_emoji_flags_available() { return 0; }
bool qarn_emoji_flags_load(const char *) { return false; }
