// The session's side of the mod package runtime: opening the catalog,
// committing the selection at each start and activating its plugins.
#include <cstdio>
#include <string>

#include "cyc/cyc_diagnostics.h"
#include "cyc/cyc_native.h"
#include "cyc/cyc_replay.h"
#include "cyc/cyc_session.h"
#include "mods/runtime/nes_mod.h"
#include "mods/runtime/nes_mod_runtime.h"
#include "mods/runtime/qarn_launcher_mod_provider.h"

// Opens the mod catalog, commits the selected mods when a session starts and activates their
// plugins. Until cyc_session_mods_init has opened a catalog, s_mods_active stays false: the
// getters then return empty results, and a start succeeds without touching any plugin. A start
// with a catalog, and each reapply, ends by telling the replay code and raising this revision, so
// a reader can compare it with an earlier value to notice a change.
u32 cyc_session_mods_revision = 0;

namespace {
bool s_mods_active = false;
std::string s_mods_root;

// The result is false so a caller can report and leave in one statement. `format` takes two
// strings, so a message with one passes "" for the other.
bool fail(char *error, size_t size, const char *format, const char *a, const char *b) {
    if (error && size) std::snprintf(error, size, format, a, b);
    return false;
}
}  // namespace

bool cyc_session_mods_init(const char *mods_root, char *error, size_t size) {
    if (error && size) error[0] = '\0';
    if (!mods_root || !*mods_root) return true;
    if (!cyc_native_mods_target) {
        cyc_diagnostics_note("mod catalog %s not opened: this build has no mods target identity", mods_root);
        return true;
    }
    if (!nes_mod_runtime_initialize_c(mods_root, CYC_SESSION_GAME_ID, cyc_native_mods_target))
        return fail(error, size, "cannot read the mod catalog %s: %s", mods_root, nes_mod_runtime_last_error_c());
    // Set only once the runtime has opened the catalog, since the getters and the start rely on
    // it.
    s_mods_active = true;
    s_mods_root = mods_root;
    cyc_diagnostics_sync();
    cyc_diagnostics_mod_load_failures(nes_mod_runtime_launcher_provider_c());
    cyc_diagnostics_note("mod catalog ready game=%s target_crc32=%s", CYC_SESSION_GAME_ID, cyc_native_mods_target);
    return true;
}

bool cyc_session_mods_enabled() { return s_mods_active; }

const char *cyc_session_mods_root() { return s_mods_active ? s_mods_root.c_str() : ""; }

const QarnLauncherCModProvider *cyc_session_mods_provider() {
    return s_mods_active ? nes_mod_runtime_launcher_provider_c() : nullptr;
}

bool cyc_session_mods_start(const char *rom_path, bool online, char *error, size_t size) {
    if (error && size) error[0] = '\0';
    cyc_diagnostics_sync();
    cyc_diagnostics_note("starting selected mod plugins");
    if (!s_mods_active) return true;
    // Both commits share one signature; if the chosen one fails, the start returns before any
    // plugin is activated.
    int (*commit)(const char *) = online ? nes_mod_runtime_commit_netplay_c : nes_mod_runtime_commit_c;
    if (!commit(rom_path)) return fail(error, size, "mods: %s%s", nes_mod_runtime_last_error_c(), "");
    nes_mod_runtime_activate_plugins_c();
    cyc_replay_mods_applied();
    ++cyc_session_mods_revision;
    return true;
}

bool cyc_session_mods_reapply() {
    cyc_diagnostics_sync();
    if (s_mods_active) nes_mod_runtime_activate_plugins_c();
    const int allows = cyc_replay_mods_applied();
    ++cyc_session_mods_revision;
    return allows != 0;
}
