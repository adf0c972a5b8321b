// Stand-in for the launcher's media area (ROM identification, media
// selection, sidecar files) until it is built: choosing a medium records the
// path and identifies nothing (state 0, no size), no sidecar names a cached
// ROM, and the commit writes no sidecar.
#include <cstring>

#include "launcher/core/launcher_model_internal.h"
#include "launcher/core/launcher_text.h"

void launcher_model_set_rom(LauncherModel *m, const char *path) {
    if (!m) return;
    m->error_text[0] = '\0';
    m->media_chosen = path && path[0];
    safe_copy(m->rom_path, m->media_chosen ? path : "", 511);
    m->rom_patch_cache[0] = '\0';
    const char *name = m->rom_path;
    for (const char *p = m->rom_path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    safe_copy(m->media_label, m->media_chosen ? name : "(none)", 127);
    safe_copy(m->rom_identity, "--");
    m->rom_state = 0;
}

int lm_try_cached_rom_name(const char *, char *out) {
    if (out) out[0] = '\0';
    return 0;
}

void lm_persist_cart_rom(LauncherModel *) {}
