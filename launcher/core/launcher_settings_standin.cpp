// Stand-in for the password row until it is built: it reloads as empty.
#include "launcher/core/launcher_model_internal.h"

void launcher_model_password_reload(LauncherModel *m) {
    if (m) m->password_text[0] = '\0';
}
