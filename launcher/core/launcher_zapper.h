// The controller panel's Zapper toggles: mouse aiming and the crosshair.
// They act only when the game offers the Zapper options; the new choice goes
// to the settings record when the game holds the bindings, else both flags
// are written to the NES keybinds file's "[zapper]" section.
#pragma once

#include "launcher/core/launcher_model.h"

void launcher_model_toggle_zapper_mouse(LauncherModel *m);
void launcher_model_toggle_zapper_crosshair(LauncherModel *m);
