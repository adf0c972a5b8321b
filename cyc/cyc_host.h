// The program's start: options, ROM, saves, power-on and session, then the
// headless loop (or, later, the window).
#pragma once

#include <string>

int host_main(int argc, char **argv);
// The stop signal (SIGINT, SIGTERM or SIGHUP) that asked the current run to
// end after its frame; 0 while none came. Safe to poll from the frame loop.
int cyc_host_stop_signal();
// The runtime's weak default accepts no image other than the translated one.
bool cyc_game_image_accepted(unsigned prg_crc32);
// "<folder of the executable>/saves/<ROM base name>.sav" into out, the
// folder created when missing; false when it cannot be created or the path
// is too long (out untouched).
bool cyc_default_battery_path(const std::string &rom, std::string *out);
