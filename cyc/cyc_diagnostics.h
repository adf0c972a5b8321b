// Every run's session log and crash handler: notes from every component,
// the redirected standard streams of a console run, a heartbeat of the
// running game, the exit code, the player's mod choices in the launcher,
// and a crash line plus a dump file when the process dies of a fatal signal.
#pragma once
#include <string>
#include <vector>

#include "nes/nes_types.h"

struct QarnLauncherCModProvider;

// main: first and last.
void cyc_diagnostics_startup();
void cyc_diagnostics_exit(int code);

// Opens the log (1 when open, already or now); closes it.
int cyc_diagnostics_enable();
void cyc_diagnostics_disable();
int cyc_diagnostics_active();

// One "[diagnostics] " line in the log while it is open; dropped otherwise.
void cyc_diagnostics_note(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The text as given, to the log (unless stderr already goes there) and to stderr.
void cyc_diagnostics_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Heartbeat after every frame; a note at frame 1 and every 300th.
void cyc_diagnostics_frame(u64 frame, u64 cycles, u32 pc);

// Follows the developer feature "diagnostics" unless startup forced the log on.
int cyc_diagnostics_sync();

// Wraps the launcher's mod-provider table so feature switches and the PLAY
// commit are noted, and packages left out by the scan after an install or a
// removal are written (cyc_diagnostics_mod_load_failures); null for null.
const QarnLauncherCModProvider *cyc_diagnostics_provider(const QarnLauncherCModProvider *provider);

// Writes every package folder the provider's catalog left out, one line
// each ("[Mods] mod package left out: <manifest>: <reason>"), as
// cyc_diagnostics_error does; a line already written in this process is not
// written again. Nothing for a null provider or one without the slots.
void cyc_diagnostics_mod_load_failures(const QarnLauncherCModProvider *provider);

// A place for diagnostics files (session logs, dumps, replays).
enum class cyc_diagnostics_place { variable, program, user };
struct cyc_diagnostics_folder {
    cyc_diagnostics_place place;
    std::string path;
};
// The folders for diagnostics files in the order to try them:
// ZUVUDOZ_DIAGNOSTICS_DIR when set and not empty; "diagnostics" in the
// executable's folder when that is known; "ZUVUdoz/diagnostics" in the
// per-user data folder when that is known. Creates nothing; what a failure at
// one place means is the caller's (the session log does not fall back from
// the variable, replay capture does).
std::vector<cyc_diagnostics_folder> cyc_diagnostics_folders();

// The open log's path, or "" (tests, reports).
const char *cyc_diagnostics_log_path();
