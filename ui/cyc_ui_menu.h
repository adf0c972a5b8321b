// The game's pause menu: the standard item set plus the game's own rows
// (synthesis, scaling filter, VSync, the disk drive, the shortcut bindings,
// the game's menu page, mod features and options, the Zapper, quit, save
// states and rewind) over the settings record of the window. One menu per
// process, built once; every row reads and writes through the host record.
// Main thread only.
#pragma once
#include "ui/cyc_ui_host.h"
#include "ui/qarn_runtime_ui.h"

// Copies the record, builds the rows and the menu (closed); the same menu
// is kept for the entry points below. Null when the record is null, lacks a
// required member, or the builder fails.
QarnRuntimeUi *cyc_ui_menu_create(const cyc_ui_host *host);
// Destroys the menu (nothing without one).
void cyc_ui_menu_destroy();
// Rebuilds the live texts: disk drive, eject label and shortcut hints.
void cyc_ui_menu_refresh();
// The menu, or null.
QarnRuntimeUi *cyc_ui_runtime();
// True while the game's own menu (host contract) reports open.
bool cyc_ui_game_menu_open();
