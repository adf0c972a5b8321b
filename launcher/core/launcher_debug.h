// The launcher's script driver: VIZ_SCRIPT holds ";"-separated commands that
// the frame loop runs one per frame (views, clicks, keys, text, pad events,
// captures, mods, waits, PNG screenshots of the back buffer, netplay steps,
// quit). The state is process-wide and outlives one launcher phase: a script
// that started the game resumes in the next phase. Main thread only (SDL's
// event queue, GL reads).
//
// Frame loop's calling order: launcher_debug_init once when the loop starts,
// then launcher_debug_set_netplay_handler; every frame, after drawing and
// before presenting, launcher_debug_step with the model, or
// launcher_debug_step_pending while the model's background job runs (a true
// answer ends the loop).
#pragma once

#include <cstdint>

struct LauncherModel;
struct LauncherPlatform;

// The "netplay:" handler: 1 or more done, 0 not yet (run again next frame),
// below 0 refused.
using LauncherDebugNetplayHandler = int (*)(LauncherModel *model, const char *command);

// With the resume flag set: clears it and keeps the script where it stood.
// Otherwise loads the script from VIZ_SCRIPT (unset: no script).
void launcher_debug_init();
// Resets the whole state and splits a non-empty text (null: none) into at
// most 64 commands, printing "[dbg] script: N commands"; active when at
// least one command was kept.
void launcher_debug_init_script(const char *script);
void launcher_debug_set_netplay_handler(LauncherDebugNetplayHandler handler);
// True while a script is loaded and its end has not closed the launcher.
bool launcher_debug_active();
// Runs the due command on the model; a script that is over, "quit" or a
// refused "netplay:" command set the ACTION to close (the loop then ends
// with "closed"). With the ACTION at play it skips a due
// "netplay:wait-start" and marks the script to resume in the next phase.
void launcher_debug_step(LauncherPlatform *platform, LauncherModel *model);
// The step while the background job runs: only window-level commands run
// (size, click, key, text, wait, shot, quit), others stay due. True when the
// script is over or "quit" ran: the loop ends.
bool launcher_debug_step_pending(LauncherPlatform *platform);

// Writes the current GL read buffer (width x height from the origin) as an
// 8-bit RGB PNG, the window's top as its first row, replacing path whole.
// 1 when written; 0 for a size below 1, a failed allocation, or a failed
// encoding or write (then "[dbg] shot FAILED -> path" and no file).
int launcher_capture_png(const char *path, int width, int height);

// Posts a key-down then a key-up event for an SDL key code to the launcher
// window (platform may be null: window id 0).
void synth_key(LauncherPlatform *platform, int32_t key);

// --- The command language, decoded without side effects (tests, fuzzing) ---

enum LauncherScriptOp : int32_t {
    LSCRIPT_NOTHING = 0,  // a known command whose arguments make it do nothing
    LSCRIPT_UNKNOWN,
    LSCRIPT_VIEW,         // a: view index
    LSCRIPT_NETPLAY,      // text: after "netplay:"
    LSCRIPT_MOD_SELECT,   // a
    LSCRIPT_MOD_OPTION,   // name: option id, text: value
    LSCRIPT_RESOURCE_IMPORT,  // name: resource id, text: path
    LSCRIPT_IMPORT_SAVE,  // text: path
    LSCRIPT_WAIT_READY,
    LSCRIPT_PLAYER,       // a (clamped 0..7)
    LSCRIPT_TAB,
    LSCRIPT_START,
    LSCRIPT_DISC,
    LSCRIPT_CARDTAB,
    LSCRIPT_CAPBTN,
    LSCRIPT_CAPPAD,       // a: button, b: 1 for the alternate slot
    LSCRIPT_CAPHK,
    LSCRIPT_CAPASSIST,    // a, b
    LSCRIPT_PADBUTTON,    // a: 0..31
    LSCRIPT_PADAXIS,      // a: 0..5, b: -32768..32767
    LSCRIPT_SIZE,         // a x b, both above 0
    LSCRIPT_CLICK,        // a, b: position; c: button 1..5
    LSCRIPT_KEY,          // text: key name
    LSCRIPT_TEXT,         // text
    LSCRIPT_WAIT,         // a: frames (0 or more)
    LSCRIPT_SHOT,         // text: path
    LSCRIPT_QUIT,
};

struct LauncherScriptCommand {
    int32_t op;
    int32_t a, b, c;
    char name[96];     // option or resource id, at most 95 characters
    const char *text;  // points into the command text; "" when none
};

// Decodes one command (after its leading spaces were dropped). Never fails:
// an unknown command gives LSCRIPT_UNKNOWN, unusable arguments
// LSCRIPT_NOTHING.
LauncherScriptCommand launcher_script_decode(const char *command);
// True for the commands that run without a model.
bool launcher_script_window_level(const char *command);
// Replaces the loaded commands by those of text (null: none): a copy of at
// most 2047 characters cut at ";", leading spaces dropped, empty commands
// skipped, the first 64 kept. Returns the number kept.
int launcher_script_load(const char *text);
// The loaded commands: their count and the index-th text (null past the end).
int launcher_script_count();
const char *launcher_script_command(int index);
