// The lobby room (view 7): the room picture every caller takes once a frame
// (lobby_snapshot), the seat rows with their drag-and-drop moves
// (lobby_seats), the match settings, the host's start and the launch
// hand-off (lobby_match), the room view with its popups (lobby_room), the
// room's mod set and missing-file prompts (lobby_mods), and the script's
// "netplay:" steps (netplay_script). Everything reaches netplay through the
// model's QarnLauncherCNetplayCallbacks; a null slot is a feature the game
// lacks. Main thread only; the drawing functions inside an ImGui frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/screens/netplay_screens.h"
#include "mods/runtime/qarn_launcher_mod_provider.h"

namespace qui {

// --- Snapshot (lobby_snapshot) ---
struct LobbySnapshot {
    QarnLauncherCNetplayMember seats[8];  // by wire slot 0..7
    uint8_t seat_taken[8];                // the seat's member has a name
    QarnLauncherCNetplayMember spectators[4];  // by wire slot - spectator_base
    uint8_t spectator_taken[4];
    int32_t seat_count;          // 2..8
    int32_t spectator_capacity;  // 0..4
    int32_t spectator_base;      // wire slot of the first spectator place
    int32_t seated;              // taken seats among the first seat_count
    int32_t waiting_count;       // other players the match waits for
    char waiting_names[160];
    int32_t files_count;         // other players who still have to select files
    char files_text[256];
    int32_t local_files_count;   // files this machine still has to select
    char local_files_text[160];
    uint8_t local_not_ready;     // no verified game copy here
    uint8_t is_host;
    uint8_t two_consoles;
};

// One table of seat rows.
struct LobbySeatView {
    const QarnLauncherCNetplayMember *members;
    const uint8_t *taken;
    int32_t rows;
    int32_t first_slot;  // wire slot of row 0
    uint8_t spectator;   // the spectator table
    const char *prefix;  // "P" or "S"
};

struct LobbyMissingFile {
    std::string package_id, feature_id, mod_name;
    QarnLauncherCModResource resource;
};

// Rebuilds out from zero from the table (never null); stores a seat count
// the table reports into the model's room_max_players.
void np_lobby_snapshot(LauncherModel *model, const QarnLauncherCNetplayCallbacks *np, LobbySnapshot *out);
// The required files of the lobby's installed mods' features that the
// provider does not report verified (none chosen, or a chosen file that
// failed its check), one per label, in discovery order; empty without the
// provider's resource slots or the table's lobby-mod slots.
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel *model,
                                                         const QarnLauncherCNetplayCallbacks *np);
// The labels of the files a "package/feature;..." list names, joined by
// ", " (a feature's id when the provider names no required file of it).
std::string lobby_files_labels(const LauncherModel *model, const char *list);
// The largest latency of the members that are not me, 0 when none is known.
int np_lobby_max_peer_rtt_ms(const QarnLauncherCNetplayCallbacks *np);

// --- Room state the shell and the script reach besides g_lobby ---
struct LobbyRoomView {
    char direct_endpoint[96];    // "address:port" of the LAN / Direct IP room
    bool public_ip_fetched;      // external_ip asked in this launcher phase
    char relay_text[200];
    char chat_input[256];
    int32_t chat_seen;           // sequence the chat log last scrolled to
    int32_t chat_last;           // newest sequence the tab marker saw
    uint8_t chat_focus;
    int32_t side_tab;            // 0 cartridges, 1 chat
    bool delay_manual, prediction_manual;
    uint8_t force_input_relay, force_turn;
    int32_t room_seats;          // seats asked for a hosted room
    double swap_decline_until;   // ImGui time; incoming swaps declined before it
};
extern LobbyRoomView g_room;
// The room's settings and popups back to a fresh launcher phase.
void lobby_room_reset();

// --- Seat rows (lobby_seats) ---
constexpr const char *kSeatPayload = "NETPLAY_MEMBER_SLOT";
// What a drop of the member at wire slot `from` onto row `row` of `target`
// does: the table call, or a line in the netplay status. Nothing for a drop
// on itself or from outside every view.
void lobby_seat_drop(LauncherModel *model, const QarnLauncherCNetplayCallbacks *np, const LobbySeatView &target,
                     int row, const LobbySeatView *views, int view_count, bool host, int from);
// The row's status text and colour index (0 good, 1 warn, 2 muted) and its
// tooltip (null for none) for a taken place.
struct SeatStatus {
    const char *text;
    int tone;
    std::string tooltip;
};
SeatStatus lobby_seat_status(const LauncherModel *model, const QarnLauncherCNetplayMember &member, bool spectator);
// PS1 rooms: whether this machine has its slot-1 memory card in use.
bool lobby_local_memcard(const LauncherModel *model);
// The P2 memory-card button (PS1 rooms, memcard_policy_set present): `in`
// while P2's slot-1 card serves as everyone's slot 2 (offered, and guest
// cards not turned off by the host); action 1 when the click is P2's own
// offer or withdrawal, 2 the host's guest-card switch (memcard_guest_set
// present), 0 none; the tooltip says the state and what a click does.
struct SeatMemcard {
    bool in;
    int action;
    std::string tooltip;
};
SeatMemcard lobby_seat_memcard(const QarnLauncherCNetplayCallbacks *np, const QarnLauncherCNetplayMember &p2,
                               bool host);
// The button's click: memcard_policy_set(local card, offer flipped) for P2,
// memcard_guest_set(flipped) for the host, nothing for others.
void lobby_seat_memcard_click(const LauncherModel *model, const QarnLauncherCNetplayCallbacks *np,
                              const QarnLauncherCNetplayMember &p2, bool host);
// The kick box's tooltip when no kick is offered, null when it is.
const char *lobby_kick_refusal(const QarnLauncherCNetplayCallbacks *np, const LobbySeatView &view, int row,
                               bool host);
void draw_lobby_seat_row(LauncherModel *model, const LauncherTheme &theme, const QarnLauncherCNetplayCallbacks *np,
                         const LobbySeatView &view, int row, const LobbySeatView *views, int view_count, bool host,
                         float line_height);

// --- Match (lobby_match) ---
// The automatic input delay for the worst peer latency with or without
// rollback, and the prediction for a delay.
int lobby_auto_delay(int rtt_ms, bool rollback);
int lobby_auto_prediction(int delay);
void draw_lobby_match_settings(LauncherModel *model, const LauncherTheme &theme,
                               const QarnLauncherCNetplayCallbacks *np, bool host);
// 1 when the start request was accepted, else 0 (the reason in the status).
int np_lobby_start(LauncherModel *model, const QarnLauncherCNetplayCallbacks *np);
// Takes a pending launch: refuses without a verified game copy, applies the
// lobby's mods, stores the record and sets the action to play.
void np_try_launch(LauncherModel *model);

// --- Room view (lobby_room) ---
void draw_lobby_room_panel(LauncherModel *model, const LauncherTheme &theme, const QarnLauncherCNetplayCallbacks *np);
void draw_lobby_chat(LauncherModel *model, const LauncherTheme &theme, const QarnLauncherCNetplayCallbacks *np,
                     bool in_tab);
// The endpoint's address and port ("7777" without a colon).
void lobby_split_endpoint(const char *endpoint, std::string *address, std::string *port);
// Whether chat lines of others wait unread (the side tab's marker); resets
// the seen sequence for a new room and records the newest sequence.
bool lobby_chat_unread(const QarnLauncherCNetplayCallbacks *np);
// In the room: in_lobby, or the LAN room flag when that slot is absent.
bool lobby_in_room(const QarnLauncherCNetplayCallbacks *np);
// The seats column for a snapshot: the cartridge library (a catalog without
// tabs), "PLAYERS", the seat tables (console A and B of a two-console room),
// spectators and the room notes. draw_lobby calls it with its snapshot.
void draw_lobby_seats(LauncherModel *model, const LauncherTheme &theme, const QarnLauncherCNetplayCallbacks *np,
                      const LobbySnapshot &snapshot);
// The game's cartridge catalog asks for the room's side tabs.
bool lobby_catalog_tabbed(const LauncherModel *model);
// What the room tells local_launch_gate_set: the local game can launch and
// the catalog's readiness check (when it has one) says ready.
bool lobby_local_launch_ready(const LauncherModel *model);
// The room's cartridge library of a game with a Transfer Pak catalog (none
// without): entries with Browse, my game and save, the notes; everything
// disabled while the catalog is locked; under a "Cartridges" header unless
// drawn inside a side tab. Needs g_th.
void draw_cartridge_library(LauncherModel *model, bool in_tab);

// --- Mods popups (lobby_mods) ---
void draw_lobby_mods_popup(LauncherModel *model, const LauncherTheme &theme, const QarnLauncherCNetplayCallbacks *np,
                           bool host);
void draw_lobby_mod_files_popup(LauncherModel *model, const LauncherTheme &theme,
                                const QarnLauncherCNetplayCallbacks *np, bool host);
// The missing-file popup's state: its key and open flag.
void lobby_mod_files_reset();
bool lobby_mod_files_open();

}  // namespace qui
