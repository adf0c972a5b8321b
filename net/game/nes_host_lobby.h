// The game's description of itself to the netplay host glue: the glue's
// game description, the mod operations over the mod runtime, the
// "nes_session" codec that carries the session reference in the match caps,
// the conversion of a lobby launch record into a netplay start record, the
// return to the room after a match, and the unattended lobby self-test
// rounds of a host and a guest process.
//
// Invariants: the glue is initialised at most once per process until
// nes_host_lobby_shutdown; every later init only returns the table. Main
// thread only; the self-test blocks and pumps the table itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/qarn_launcher_c.h"
#include "net/services/qnet_lobby_client.h"

struct nes_netplay_config;
struct qarn_netplay_host_config;

// The glue's callback table, or null when the session options cannot be
// prepared or the glue refused the description. Title and ROM path may be
// null.
const QarnLauncherCNetplayCallbacks* nes_host_lobby_init(const char* title, const char* rom_path);
// 1 when the start record was filled from the launch record, 0 for a
// missing or invalid launch record or a missing start record.
int nes_host_lobby_config_from_launch(const QarnLauncherCNetplayLaunch* launch, nes_netplay_config* config);
// After a match (only when initialised): a non-empty error becomes the
// glue's runtime error; with a game description the room reopens in the
// launcher, without one the room is readied for a rematch.
void nes_host_lobby_returned(QarnLauncherCGameConfig* game, const char* error);
// Shuts the glue down once and forgets the initialisation.
void nes_host_lobby_shutdown(void);

// Self-test: 1 host, 2 guest (NES_LOBBY_SELFTEST), else 0.
int nes_host_lobby_selftest_role(void);
// One lobby round: 0 with the start record filled, or -1 no role or table,
// -2 connect failed, -3 disconnected before the player id, -5 create
// failed, -11 launch fill failed, -12 invalid launch or no start record,
// -13 a malformed LAN join accepted, -14 no host ICE while relaying through
// ICE, -15 "ice_not_connected".
int nes_host_lobby_selftest_room(int round, nes_netplay_config* config);
// Pumps the table until this copy is back in the room with every seat's
// player there (at least 200 ms, at most 10 s) and prints the room state
// after a match; after the last round the host then keeps the room 1 s more.
void nes_host_lobby_selftest_report(int round, bool last_round);
// Pumps the table every 10 ms for the given milliseconds.
void nes_host_lobby_selftest_linger(int ms);

// Where the player name is kept (the window's settings); null hooks keep
// it nowhere. Set before init.
void nes_host_lobby_set_name_hooks(void (*store)(const char* name), bool (*load)(char* out, size_t size));

// Parts exposed for tests. The codec's two functions (user data ignored):
// write returns the written length, 0 for an empty field, -1 for an
// unterminated field or a short buffer; parse returns the length read, 0
// when "nes_session" is absent.
int nes_host_lobby_caps_write(const qnet_lobby_match_caps* caps, char* out, size_t size, void* user);
int nes_host_lobby_caps_parse(const char* json, qnet_lobby_match_caps* caps, void* user);
// The description init hands the glue (valid after a successful init).
const qarn_netplay_host_config* nes_host_lobby_description(void);
// The host settle time of the self-test (NES_LOBBY_SELFTEST_SETTLE_MS) in ms.
int nes_host_lobby_selftest_settle_ms(void);
