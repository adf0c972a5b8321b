// The shell's top-level dialogs, drawn after every launcher frame while no
// PLAY-time commit job runs, and the setup screens (first-run wizard, its
// progress modal), the loading screen and the ZAD settings pages. Each
// dialog is a modal popup opened from a request flag and closed once the
// flag is cleared; buttons answer through model operations. Join passwords
// live only in memory here, never written or logged. Main thread only,
// inside an ImGui frame unless said otherwise.
#pragma once

#include <imgui.h>


#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/core/qarn_launcher_c.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/screens/launcher_settings.h"
#include "launcher/screens/netplay_screens.h"

namespace qui {

// --- Shell dialogs (launcher_shell_dialogs) ---
// The join and moderation dialogs' state beside the netplay screens' own
// (g_np: network settings and Join Direct flags, the URL field; g_lobby:
// the LAN room flag; the model: the Join Direct host and port fields).
struct ShellJoinState {
    bool join_lobby_open;       // "Join Lobby" requested for lobby_selected
    bool moderation_open;       // "Ignored & Blocked" requested
    char join_password[64];     // both join dialogs' password field
    char join_error[160];       // the last join failure, shown in warn
    char lan_room_addr[96];     // the joined LAN room's "host:port"
    int32_t room_max_players;   // the joined room's player limit
};
extern ShellJoinState g_join;

// The dialogs in drawing order; draw_shell_dialogs calls each in turn.
struct ShellDialog {
    const char *name;
    void (*draw)(LauncherModel *model, const LauncherTheme &theme);
};
constexpr int kShellDialogCount = 16;
extern ShellDialog g_shell_dialogs[kShellDialogCount];

// True while one of the shell's own dialogs is requested. Two modals cannot
// share the top level, so the wizard steps aside (and comes back) meanwhile.
bool shell_dialog_requested(const LauncherModel *model);
// A button that may be disabled (the dialogs' and the wizard's); a disabled
// one shows `tip` on hover. True when pressed while enabled.
bool gated_button(const char *label, ImVec2 size, bool enabled, const char *tip);
// True when the host is not empty and the port is a decimal number 1..65535.
bool join_direct_inputs_ok(const char *host, const char *port);
// Joins the room `lobby_id` through the netplay table with the password of
// g_join and a prepared guest bind address. Returns 0 on success, the
// table's non-zero answer, 1 when no free bind port was found (join_error
// set) or 2 when the table cannot join (nothing changed).
int shell_join_room(LauncherModel *model, const char *lobby_id, int32_t player_limit, bool direct);

// --- Setup progress modal (launcher_setup_progress) ---
void draw_setup_progress_modal(LauncherModel *model, const LauncherTheme &theme);
// Shortens `text` for a block of two lines `width` wide: the longest prefix
// (never cut inside a UTF-8 sequence) whose "%.*s…" wraps within two lines
// of the current font. The text itself when it fits already.
std::string setup_status_fit(const char *text, float width);

// --- First-run wizard (launcher_setup_wizard) ---
// True when the needle occurs in the text, ASCII letters compared without
// case; false for a null or empty text.
bool setup_plat_contains_ci(const char *text, const char *needle);
// 1 PlayStation, 2 Game Boy Advance, 3 Super Nintendo, 0 other (or null).
int setup_console_kind(const char *console_name);
// The disabled "Continue to launcher" button's tooltip, first that applies
// (null when finishing is possible or nothing is named).
const char *setup_finish_blocker(const LauncherModel *model);
// The two pick completions: a toolchain zip (copied, the error cleared) and
// a raw dump to prepare; a null path changes nothing.
void setup_toolchain_zip_chosen(LauncherModel *model, const char *path);
void setup_raw_dump_chosen(LauncherModel *model, const char *path);

// --- ZAD settings pages (launcher_zad_settings; their package groups come
// from launcher_settings_group of launcher_mod_options.h) ---
bool zad_feature(const LauncherModel *model, const char *package_id, const char *feature_id,
                 QarnLauncherCModFeature *out);
bool zad_has_pgxp_page(const LauncherModel *model);
std::vector<std::string> zad_page_headings(const LauncherModel *model, const char *feature_id);
// The heading an option of the runtime feature falls under (see the table
// in launcher_zad_settings.cpp).
const char *zad_option_heading(const LauncherModel *model, const char *feature_id, const char *option_id);
int zad_runtime_rows(LauncherModel *model, const char *feature_id, const char *heading, const char *group,
                     bool draw);
void draw_zad_settings_page(LauncherModel *model, const LauncherTheme &theme, int page);
bool zad_preset_available(const LauncherModel *model);
void zad_apply_preset(LauncherModel *model, bool best);
const char *zad_current_preset(const LauncherModel *model);
// Column count for an available width: 3 from 1500, 2 from 840, else 1.
int zad_column_count(float width);

}  // namespace qui
