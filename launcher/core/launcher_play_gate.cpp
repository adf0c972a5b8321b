// The PLAY gate: media, patch, verification, BIOS and job, then the media
// slot's lobby check or the Transfer Pak ports, then the host cards, tested
// in order.
#include <cstring>

#include "launcher/core/identification.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/launcher_media_internal.h"
#include "launcher/core/launcher_peripherals.h"

bool launcher_model_can_launch(const LauncherModel *m) {
    if (!m) return false;
    if (!m->media_chosen || std::strcmp(m->rom_identity, "--") == 0) return false;
    if (m->rom_patch_supported && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return false;
    if (m->system_profile && m->system_profile->media_kind == 1) {
        const int verdict = lm_disc_verdict(m);
        if (verdict == 0 || verdict == 3) return false;
    } else if (launcher_model_rom_has_fingerprint(m) && m->rom_state != ROM_STATE_VERIFIED) {
        return false;
    }
    if (m->bios_required && !m->bios_ready) return false;
    if (m->setup_job_running) return false;
    const QarnLauncherCGameServices *slot = m->game ? m->game->game_services : nullptr;
    const QarnLauncherCNetplayCallbacks *t = m->netplay;
    if (slot && t && t->in_lobby && t->in_lobby(t->user_data)) {
        if (slot->launch_check && !slot->launch_check(slot->user)) return false;
    } else if (launcher_model_tpak_blocking_port(m) >= 0) {
        return false;
    }
    return launcher_model_host_card_blocking_slot(m) < 0;
}
