// BIOS evaluation: asks the game's BIOS verify callback (or, without it, its
// check function) about an empty path (the built-in BIOS) and about the
// chosen BIOS path, and keeps the answer in the model's BIOS fields.
#include <cstring>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_text.h"

// Folds the two kinds of callback into one three-way answer: 1 accepted, 0 refused, -1 when the
// game has neither. The record is zeroed before the call and its text terminated after it, so
// callers can read it whatever the answer. The refresh resets its fields, probes the empty path,
// and asks again only when a path is set. Both calls share one record, so the probe's findings
// must be used before the second call clears them.
int lm_check_bios(const LauncherModel *m, const char *path, QarnLauncherCBiosResult *r) {
    std::memset(r, 0, sizeof *r);
    const QarnLauncherCGameConfig *g = m->game;
    int answer;
    if (g->bios_verify)
        answer = g->bios_verify(g->bios_verify_user, path, m->media_chosen ? m->rom_path : "", r);
    else if (g->bios_check)
        answer = g->bios_check(path, r);
    else
        return -1;
    r->text[sizeof r->text - 1] = '\0';
    return answer ? 1 : 0;
}

void launcher_model_refresh_bios_status(LauncherModel *m) {
    if (!m) return;
    m->bios_status_text[0] = '\0';
    m->bios_ready = m->bios_warning = m->bios_needs_prepare = 0;
    m->bios_builtin_offered = 1;
    m->bios_not_needed = m->bios_rejected = 0;
    if (!m->game || !m->game->bios_used) {
        m->bios_ready = 1;
        return;
    }
    const char *path = m->settings.bios_path;
    QarnLauncherCBiosResult r;
    const int probe = lm_check_bios(m, "", &r);
    // Only an accepted probe can withdraw the built-in BIOS; answers 0 and -1 leave the 1 set
    // above.
    if (probe == 1) m->bios_builtin_offered = r.verdict || r.not_needed;
    if (!path[0]) {
        if (probe == 1) {
            m->bios_ready = r.verdict || r.not_needed;
            m->bios_not_needed = r.not_needed != 0;
            m->bios_warning = r.warning != 0;
            m->bios_needs_prepare = 0;
            // The callback's own text wins; the fallback needs a ready BIOS and no bios_name.
            if (r.text[0])
                safe_copy(m->bios_status_text, r.text);
            else if (m->bios_ready && !(m->bios_name && m->bios_name[0]))
                safe_copy(m->bios_status_text, "Using OpenBIOS.");
        } else if (probe == 0) {
            safe_copy(m->bios_status_text, "BIOS verification failed.");
        } else {
            // With no callback to object, an empty path counts as ready.
            m->bios_ready = 1;
            m->bios_needs_prepare = 0;
            safe_copy(m->bios_status_text, "Using OpenBIOS.");
        }
        return;
    }
    const int answer = lm_check_bios(m, path, &r);
    if (answer == 1) {
        m->bios_not_needed = r.not_needed != 0;
        m->bios_warning = r.warning != 0;
        m->bios_needs_prepare = r.needs_prepare != 0;
        m->bios_ready = r.verdict || r.not_needed;
        safe_copy(m->bios_status_text, r.text);
    } else if (answer == 0) {
        safe_copy(m->bios_status_text, "BIOS verification failed.");
    } else {
        // Without a callback, being able to open the file is the whole test.
        std::FILE *f = lm_fopen_utf8(path, "rb");
        if (f) {
            std::fclose(f);
            m->bios_ready = 1;
        } else {
            safe_copy(m->bios_status_text, "BIOS file not found.");
        }
    }
}
