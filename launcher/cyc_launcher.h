// The launcher as the window's pre-launch step calls it: one call runs the
// launcher window for this game and returns what the player chose.
#pragma once
#include <cstddef>
#include <cstdint>

struct cyc_settings;
struct cyc_host_extras_table;
struct QarnLauncherCModProvider;

// What the runtime hands the launcher about this start: the disk-system BIOS
// the command line names (--fds-bios; null when none), two reserved words (0)
// and the game's disk-system BIOS checksum (0 for a cartridge game).
struct cyc_launch_record {
    const char *fds_bios;
    uint32_t reserved[2];
    uint32_t fds_bios_crc;
};

enum { CYC_LAUNCHER_PLAY = 0, CYC_LAUNCHER_CLOSED = 1, CYC_LAUNCHER_FAILURE = 2, CYC_LAUNCHER_RESTART = 3,
       CYC_LAUNCHER_QUIT = 4 };

// Runs the launcher for this game; copies the settings back into `settings`
// (clamped to what the runtime takes) whatever the result. Returns
// CYC_LAUNCHER_PLAY with the chosen image path in `rom_path` (unchanged when
// none was chosen) and an arranged match pending for netplay,
// CYC_LAUNCHER_CLOSED, or CYC_LAUNCHER_FAILURE for a failed launcher, a
// restart or quit request, or a chosen path that does not fit `rom_size`
// (said on stderr; `rom_path` then unchanged).
int cyc_ui_launcher(cyc_settings *settings, const char *settings_path, const cyc_host_extras_table *extras,
                    char *rom_path, size_t rom_size, bool fds, const cyc_launch_record *launch,
                    const QarnLauncherCModProvider *mods);

// A match arranged in the launcher ended (or its start was refused) with
// this error text ("" when it ended cleanly); the next launcher call gets
// it. Null counts as "".
void cyc_ui_net_returned(const char *error);
// The text of the last cyc_ui_net_returned, or "" (the launcher side's).
const char *cyc_ui_net_returned_text();
