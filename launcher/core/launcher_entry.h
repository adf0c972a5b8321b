// The launcher entry: the one call through which the game hands control to
// the launcher and gets it back, its result codes and switches, and the
// launcher-window.ini reader and writer. An outside netplay launch record
// named by QARN_NETPLAY_LAUNCH is answered without a window.
#pragma once

#include <cstddef>
#include <string>

#include "launcher/core/qarn_launcher_c.h"

// Runs one launcher session (see the QARN_LAUNCHER_ result codes). The
// caller's settings record (may be null) changes only on play, closed and
// restart: committed from the model on those three, its launch area zeroed
// on closed. The output buffer gets the ROM path to load on play and
// restart (truncated, always terminated). Returns 2 when no window opens
// or the picker self-test ran.
unsigned qarn_launcher_run_window(const char *title, QarnLauncherCSettings *settings,
                                  const QarnLauncherCGameConfig *game, const char *assets_base,
                                  const char *input_rom_path, char *out_rom_path, size_t out_size);

void qarn_launcher_set_preserve_sdl(int preserve);
void qarn_launcher_set_window_hidden(int hidden);
// 1 with the executable the restart asked for (truncated) when a buffer is
// given and the last session ended with a restart naming one; else 0.
int qarn_launcher_relaunch_exe(char *out, size_t size);

// One dimension of launcher-window.ini: the number 200..16384 followed only
// by tabs, line feeds, carriage returns and spaces; 0 when invalid.
int launcher_window_dimension(const char *text);
// The file's location for a configuration path ("" when it has none or the
// folder is too long).
std::string launcher_window_ini_path(const char *config_path);
// Reads the text's width and height (1100 by 880 unless both are valid).
void launcher_window_ini_parse(const char *text, size_t length, int *width, int *height);
// Writes the file's three lines; false when it cannot be written.
bool launcher_window_ini_write(const std::string &path, int width, int height);
