// The launcher's small services: the assets folder lookup, the launch
// options of the command line, the game version text, the registry of mod
// text options that hold file paths, the translation hook, the listing rules
// of mod features and packages, and the boot-timing marks. Each keeps its
// state in a few process-wide values; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mods/runtime/qarn_launcher_mod_provider.h"

// --- Assets folder (launcher_assets_dir) ---
// Writes base + "/assets" when that folder exists, else the base itself
// (trailing '/' and '\' removed, one character kept). Returns the length
// written; 0 with an empty output for a null or empty base, a base of more
// than 4095 bytes, or a result that does not fit out_size. The last base and
// result are cached.
size_t launcher_assets_dir_resolve(const char *base, char *out, size_t out_size);

// --- Launch options (launcher_launch_options) ---
enum { QARN_LAUNCHER_CLI_NONE = 0, QARN_LAUNCHER_CLI_FORCE = 1, QARN_LAUNCHER_CLI_SKIP = 2 };
// Removes "--launcher", "--no-launcher" and "--skip-launcher" before a "--"
// and returns the last one's choice; changes nothing and returns 0 for a
// null argc or argv, argc <= 0 or a null argument.
int qarn_launcher_parse_cli_args(int *argc, char **argv);
// True when the choice skips the launcher, or the setting does and the
// choice does not force it.
bool qarn_launcher_cli_should_skip(int choice, int skip_setting);
// Keeps at most 127 bytes (null: empty). The getter never returns null.
void qarn_launcher_set_game_version(const char *text);
const char *qarn_launcher_get_game_version();

// --- Mod text-option paths (launcher_mod_text_path) ---
struct QarnLauncherCModTextPath {
    char label[128];
    int32_t pattern_count;  // 0..8
    char patterns[8][64];
};
// Registers (description given) or removes (null) the entry of provider and
// ids. Returns 1 accepted, 0 refused (null provider, empty package or option
// id, an id of 96 characters or more, a malformed description, a full list).
int qarn_launcher_register_mod_text_path_v1(const QarnLauncherCModProvider *provider, const char *package_id,
                                            const char *feature_id, const char *option_id,
                                            const QarnLauncherCModTextPath *path);
// 1 and the description (out cleared first) when registered, else 0.
int qarn_launcher_get_mod_text_path_v1(const QarnLauncherCModProvider *provider, const char *package_id,
                                       const char *feature_id, const char *option_id, QarnLauncherCModTextPath *out);
void qarn_launcher_unregister_mod_text_paths(const QarnLauncherCModProvider *provider);
// Stores the value through the provider's feature_set_option (feature id
// given) or set_option. 1 when the provider answered non-zero; 0 for null
// arguments, a missing slot or a value of 128 characters or more.
int launcher_mod_text_path_set(const QarnLauncherCModProvider *provider, const char *package_id,
                               const char *feature_id, const char *option_id, const char *value);

// --- Translation hook (launcher_i18n) ---
const char *launcher_i18n_language();
// The text itself; "" for null.
const char *launcher_i18n_text(const char *text);
// Calls observer with every text passed through launcher_i18n_text (null:
// none). For tests that watch what the screens show.
void launcher_i18n_set_observer(void (*observer)(const char *text));

// --- Mod visibility (launcher_mod_visibility) ---
bool launcher_mod_feature_concealed(const QarnLauncherCModProvider *provider, const QarnLauncherCModFeature *feature);
bool launcher_mod_feature_listed(const QarnLauncherCModProvider *provider, const QarnLauncherCModFeature *feature);
int launcher_mod_listed_feature_count(const QarnLauncherCModProvider *provider);
bool launcher_mod_package_listed(const QarnLauncherCModProvider *provider, const char *package_id);

// --- Boot timing (launcher_boot_timing) ---
// Prints "[boot-timing] +%7.1f ms  total %7.1f ms  %s" on stderr when
// ZAD_LAUNCHER_BOOT_TIMING (else VIZ_BOOT_TIMING) is set, non-empty and not
// starting with "0", decided at the first call of the process.
void launcher_boot_timing_mark(const char *label);
