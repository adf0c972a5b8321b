// The netplay screens: the mode and sign-in pages, the "Player Name" modal,
// the lobby list with online players and server chat, the chat panel, the
// player menu, the report modal, the country flag, and the Host Lobby and
// Automatch modals with the network settings file. They reach netplay only
// through the model's QarnLauncherCNetplayCallbacks table; every slot is
// tested before its call and a null slot hides or disables what needs it.
// Text written by other players is data: drawn after emoji_display, never
// used as a format. Main thread only, inside an ImGui frame unless said.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "ui/qarn_imgui_compat.h"

namespace qui {

// --- Shared helpers (netplay_entry) ---
// The table when netplay is available and the table present, else null.
const QarnLauncherCNetplayCallbacks *np_table(const LauncherModel *model);
ImVec4 np_col(const VizColor &c);
// Text in a colour, drawn as data; wrap > 0 wraps at that many pixels from
// the cursor.
void np_text(const VizColor &c, const char *text, float wrap = 0);

// "Your display##netplay_view" (200 wide, with its tooltip and a spacing
// line) over the settings' netplay_view_index, shown only when the model
// lists more than one display size; the lobby list and the room draw it too.
void np_display_combo(LauncherModel *model);

// --- Entry pages and name (netplay_entry) ---
// The card of the mode page: true on the frame it is clicked (never inside
// a disabled block). Leaves the cursor 164 px below the card's top.
bool np_mode_card(const LauncherTheme &theme, const char *id, const char *title, const char *text, float width,
                  bool online);
void draw_netplay_player_modal(LauncherModel *model, const LauncherTheme &theme);
// The mode page's file timers, for tests that start over: both stopped.
void np_entry_reset_timers();

// --- Lobby list (netplay_lobby_list) ---
void np_push_blocks(LauncherModel *model);
void np_join_selected(LauncherModel *model);
// Turns the table's last error into its sentence or modal and clears it;
// nothing for an empty or absent error.
void np_ingest_last_error(LauncherModel *model, const QarnLauncherCNetplayCallbacks *table);
// The right-click player menu on the last drawn item (online mode only);
// message_id null or empty: no report entry.
void np_player_menu(LauncherModel *model, const LauncherTheme &theme, const char *player_id, const char *name,
                    const char *message_id);
// The menu's "Report Message...": the report modal for that line, reason 0,
// an empty note and no error.
void np_report_open(LauncherModel *model, const char *message_id, const char *name);
void draw_netplay_report_modal(LauncherModel *model, const LauncherTheme &theme);
// How a country code is shown: 0 nothing (not two letters A-Z), 1 the flag
// emoji, 2 the "[XX]" text. backend_ok: an emoji backend other than
// "directwrite" is up; sheet_has answers for the upper-case pair.
int np_flag_kind(const char *code, bool backend_ok, int (*sheet_has)(char, char));
void np_draw_country_flag(const LauncherTheme &theme, const char *code);
// The report reasons: sent code and shown label of index 0..6.
struct NpReportReason {
    const char *code, *label;
};
extern const NpReportReason kReasons[7];
// Forgets the process's one-time settings read and the block-list memory
// (tests start over with it).
void np_lobby_list_reset();

// --- Chat panel (chat_panel) ---
struct ChatPanelIo {
    void *user;
    int32_t (*send)(void *user, const char *text);
    int32_t (*count)(void *user);
    int32_t (*get)(void *user, int32_t index, QarnLauncherCNetplayChat *line);
};
// One chat log with its input line (a 256-byte buffer, kept on a failed
// send); last_seen follows the newest line's sequence and scrolls the log.
void draw_chat_panel(LauncherModel *model, const LauncherTheme &theme, const ChatPanelIo &io, const char *id,
                     const char *heading, const char *empty_text, const char *hint, const char *failure_text,
                     char *input, int32_t *last_seen, uint8_t *focus);
// The text a chat send passes on: input without surrounding spaces, back in
// stored form; false (nothing to send) when only spaces remain.
bool chat_outgoing_text(const char *input, char *out, size_t size);

// --- Host Lobby, Automatch, network settings (netplay_host_modal) ---
void draw_netplay_host_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_automatch_modal(LauncherModel *model, const LauncherTheme &theme);
// Whether "Create Lobby" may be pressed for these texts (the media check
// aside): the port is 1..65535 in digits, the address known.
bool np_host_inputs_ok(const char *port, const char *address);
// Creates the room as the modal's button does; true when it was created.
// An online create the server has not yet answered gives false with the
// modal's line "Creating the lobby…": the modal closes on the answer.
bool np_host_create(LauncherModel *model);
// The server's answer to a waiting create, as a sentence for the modal's
// line (null: none): true when a create was waiting (it waits no longer),
// false (nothing done) otherwise.
bool np_host_create_take_answer(const char *sentence);
// The network settings file "saves/netplay/network settings" (relative to
// the working directory): written whole, failures unreported.
void np_save_network_settings(const LauncherModel *model);
// Reads the file into the model; false when it could not be opened.
bool np_load_network_settings(LauncherModel *model);
// Once per process (and netplay table): reads the file into the model and
// hands its lobby URL to the glue, so the saved sign-in is first proven to
// the server the player chose, not the default one. Pages call it before
// their first pump.
void np_apply_saved_lobby_url(LauncherModel *model);
// Applies the file's text to the model (the reader's parser, fuzzed).
void np_parse_network_settings(LauncherModel *model, const char *text, size_t size);
// The host modal's own error line (the function static of the modal).
const char *np_host_create_status();

// --- Seams to the lobby room (np_try_launch and siblings) ---
// Takes a pending lobby launch when the local game is ready.
void np_try_launch(LauncherModel *model);

}  // namespace qui
