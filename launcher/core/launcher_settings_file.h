// The Super Nintendo member's settings file: the description's configuration
// file (config.ini in the working folder when it names none), read into the
// settings record at start and updated key by key at the end through the
// in-place INI writer. For every other console both operations do nothing,
// so this game's launcher never touches the file.
#pragma once

#include "launcher/core/qarn_launcher_c.h"

// True when the description's console name is "SUPER NINTENDO" (ASCII case
// ignored).
bool launcher_settings_supported(const QarnLauncherCGameConfig *game);

// Reads the file into the record: known keys of offered rows with valid
// values overwrite their fields, everything else is ignored. Does nothing
// without either argument, for another console, or when the file cannot be
// opened.
void launcher_settings_load(QarnLauncherCSettings *settings, const QarnLauncherCGameConfig *game);

// The reader over a text already in memory (the file's bytes).
void launcher_settings_parse(QarnLauncherCSettings *settings, const QarnLauncherCGameConfig *game, const char *text,
                             unsigned long size);

// Writes each offered value that differs from the start snapshot and lies in
// its row's range, then EnableGamepad1/2 when the first two players' sources
// changed. Same conditions as loading; write failures leave the file as it
// was (see launcher_ini_kv_write) and are not reported.
void launcher_settings_save(const QarnLauncherCSettings *current, const QarnLauncherCSettings *snapshot,
                            const QarnLauncherCGameConfig *game);

// ASCII case-insensitive equality of a text with a literal.
bool equal(const char *text, const char *literal);
