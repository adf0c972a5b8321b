// Stand-in for the colour emoji services until they are built: no emoji
// renders (backend "none") and no flag sheet loads.
#include "launcher/screens/launcher_screens.h"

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
