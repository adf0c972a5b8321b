// The launcher frame's parts: the views' header and body (launcher_frame),
// the dashboard columns (launcher_dashboard), the footer with PLAY
// (launcher_footer) and the preparation screen of the frame loop
// (launcher_preparation), with the later screens they call. Main thread
// only, inside an ImGui frame unless said otherwise.
#pragma once

#include <cstddef>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/screens/launcher_widgets.h"

namespace qui {

// --- Frame (launcher_frame) ---
extern bool g_lobby_settings_synced;
extern bool g_disc_note_reveal;
extern float g_disc_note_top, g_disc_note_bottom;
// The Mods view's footer reserve and the body's height for an available
// height: avail - 92, at least 80.
constexpr float kFooterHeight = 92;
float body_height(float avail);
// The lobby header's status line into out: "LOBBY" without a provider,
// "Mods: vanilla match", "Mods: %s" or "Mods: %s +%d more".
void lobby_mods_status(const LauncherModel *model, char *out, size_t size);
// The header's buttons of the dashboard, left to right (at most 4); their
// count. enabled[i] false for a disabled one.
int dashboard_header_buttons(const LauncherModel *model, const char *labels[4], int views[4], bool enabled[4]);
// The view "< Back" opens from `view`.
int back_target(int view);

// --- Dashboard (launcher_dashboard) ---
extern float g_game_visible_h;
extern bool g_game_fill_h, g_save_fill_h;
void draw_dashboard(LauncherModel *model, const LauncherTheme &theme, float width);
QuiPlayerTabsLook dash_tabs_look(const LauncherTheme &theme);

// --- Footer (launcher_footer) ---
void draw_footer(LauncherModel *model, const LauncherTheme &theme, float height);
// Why PLAY is disabled, first match wins, into out; true when the text is
// the ROM headline and details (shown wrapped).
bool play_disabled_reason(const LauncherModel *model, char *out, size_t size);

// The lobby-list row of the footer (view 3): the automatch control's label
// ("⚡ Queued m:ss" while queued, else "⚡ Automatch"; stored form) and its
// tooltip from the table's figures (supported, offered, state, pool).
struct NpAutomatch {
    bool supported, offered;
    int state, pool, secs;
};
NpAutomatch np_automatch_figures(const LauncherModel *model);
void np_automatch_label(const NpAutomatch &a, char *out, size_t size);
const char *np_automatch_tooltip(const NpAutomatch &a);
// The footer's Host Lobby handler: a status note when the disc is not fit
// for netplay, the name prompt without a name, else the Host Lobby modal
// with "%s's Lobby" in an empty room name.
void np_footer_host_lobby(LauncherModel *model);
// The lobby-list row is wide (all controls in a row) from 708 px.
constexpr float kLobbyRowWide = 708;

// --- The footer's lobby row (launcher_lobby_footer) ---
// What the row reads of the room: the lobby snapshot's figures.
struct LobbyFooterFacts {
    bool is_host;
    int seated;             // taken seats
    bool local_not_ready;   // this machine cannot launch (no verified game copy)
    int local_files_count;  // files this machine still has to select for the lobby's mods
    int waiting_count;      // other players the match waits for
    int files_count;        // other players who still have to select files
};
// Why the host's PLAY is disabled, the first that applies (a text for
// launcher_i18n_text), or null when the match can start.
const char *lobby_play_block_reason(const LobbyFooterFacts &facts);
// The row of view 7 (only with netplay and a table): Leave Lobby, the
// room's Settings / Room Info and Mods, then the host's PLAY or a guest's
// game-file button or wait line at the PLAY column.
void draw_lobby_footer_row(LauncherModel *model, const LauncherTheme &theme, float x0, float yb, float width);

// --- Preparation in the frame loop (launcher_preparation) ---
// The "Preparing game" window of a running commit job.
void draw_preparation(LauncherModel *model);

// --- Netplay screens (netplay_entry, netplay_lobby_list; netplay_screens.h) ---
void draw_netplay(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_mode_page(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_signin_page(LauncherModel *model, const LauncherTheme &theme);

// --- Screens of their own files that the frame calls ---
void draw_settings(LauncherModel *model, const LauncherTheme &theme);
void draw_lobby(LauncherModel *model, const LauncherTheme &theme);
void draw_rom_patch(LauncherModel *model, const LauncherTheme &theme);
void draw_mod_features(LauncherModel *model, const LauncherTheme &theme);
void draw_mod_packages(LauncherModel *model, const LauncherTheme &theme);
void draw_shell_dialogs(LauncherModel *model, const LauncherTheme &theme);
// State the lobby-list row shares with the shell dialogs (Network Settings,
// Join Direct): the netplay status line, the two dialogs' open flags, a
// pending list refresh and the Network Settings address field. The rest of
// the netplay screens' state lives in the model.
struct NpScreenState {
    char status[160];          // the netplay status line
    bool network_modal_open, direct_modal_open, refresh_pending;
    char network_url[256];
};
extern NpScreenState g_np;
void np_connect_and_list(LauncherModel *model);
void np_refresh_host_ip(LauncherModel *model);
void np_automatch_queue(LauncherModel *model, const char *ruleset_id);
// The netplay mode page's choice: 1 LAN / Direct IP, 2 online.
int np_mode(const LauncherModel *model);
// The player's name for netplay ("" when none).
const char *np_effective_name(const LauncherModel *model);
// The lobby room screens' state the shell reaches.
struct LobbyRoomState {
    bool in_lan_room;    // the joined room is a LAN / Direct IP room
    bool settings_open;  // the "Lobby Settings" popup
    bool mods_open;      // the "Lobby Mods" popup
    bool rom_dismissed;  // "Later" in "Game ROM needed"
};
extern LobbyRoomState g_lobby;
// The room's figures for the footer, from the lobby snapshot.
void np_lobby_footer_facts(LauncherModel *model, const QarnLauncherCNetplayCallbacks *np, LobbyFooterFacts *out);
// The host's start of the match: 1 when the start request was accepted.
int np_lobby_start(LauncherModel *model, const QarnLauncherCNetplayCallbacks *np);
// Asks for this machine's game file for the room.
void lobby_pick_game_rom(LauncherModel *model);

}  // namespace qui
