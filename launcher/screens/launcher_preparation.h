// The frame loop's steps for the PLAY-time mod commit job (main thread).
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/screens/launcher_mod_commit.h"

namespace qui {

// At the start of a pass: when the running job is done, joins it and turns
// its end into a close, an error (Mods view, launch state idle) or a play.
// True when the loop should end.
bool preparation_poll(LauncherModel *model, LauncherPlatform *platform, LauncherModPreparation &prep);
// Before drawing while a job runs: a pending close or quit asks a
// cancellable job to stop.
void preparation_request_cancel(const LauncherPlatform *platform, LauncherModPreparation &prep);
// After rendering: starts a queued job's thread (a quit seen then counts as
// a close request), then the idle background check.
void preparation_after_render(LauncherModel *model, LauncherPlatform *platform, LauncherModPreparation &prep);
// The idle background check alone (see preparation_after_render).
void preparation_observe(LauncherModel *model, const LauncherPlatform *platform, LauncherModPreparation &prep);

}  // namespace qui
