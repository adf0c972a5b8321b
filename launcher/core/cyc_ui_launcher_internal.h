// Pieces of the game's launcher bridge (launcher/cyc_launcher.h) that its
// tests reach directly: the title and rom.cfg rules, the digest parser and
// the description's BIOS check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/qarn_launcher_c.h"

// The game's name for the launcher: the display name, else the program
// name, else the ROM's file name without its folder and without the text
// from its last '.', else "NES"; cut to size - 1 characters.
void cyc_ui_launcher_title(const char *display_name, const char *program_name, const char *rom_path, char *out,
                           size_t size);
// "rom.cfg" in the folder of the settings path ("config.ini" when null), or
// plain "rom.cfg" when that path has no folder or the result would not fit.
void cyc_ui_launcher_rom_cfg_path(const char *settings_path, char *out, size_t size);
// 1 with the digest when the text is exactly 64 hex digits (either case);
// 0 otherwise (out then unspecified).
int cyc_ui_launcher_parse_sha256(const char *hex, uint8_t out[32]);
// The description's BIOS check over a cyc_fds_bios_lookup (the user data):
// 0 without one, else 1 with the verdict, text and not-needed flag filled.
int cyc_ui_bios_verify(void *lookup, const char *bios_path, const char *media_path, QarnLauncherCBiosResult *result);
