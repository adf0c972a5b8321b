// The loading screen an embedding program may show while it starts a game:
// its own window, ImGui context and frame loop, independent of a launcher
// phase. Main thread only (SDL video and GL belong to the calling thread).
#pragma once

struct QarnLauncherCGameConfig;

// Asked once a frame before the frame is drawn: cancel is 1 once the player
// cancelled or closed the window; status (status_size bytes, zeroed) may
// take a status line. 0 while start-up goes on, any other value ends it.
typedef int (*QarnLauncherLoadingFn)(void *user, int cancel, char *status, int status_size);

// Shows the window until the callback answers non-zero and returns that
// answer; -1 for a null callback, or when the window cannot be opened (the
// callback is then asked with cancel 1 every 16 ms until it ends). A null
// title shows "Nintendo 64"; game (may be null) gives the icon and theme.
int qarn_launcher_run_loading(const char *title, const QarnLauncherCGameConfig *game, const char *assets_dir,
                              QarnLauncherLoadingFn progress, void *user);
