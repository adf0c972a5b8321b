// The start-up's way into the game window. The window sits above the
// start-up (it calls the session, replays and mods), so the start-up reaches
// it only through this table, which the window registers from a static
// constructor; a program linked without the window runs headless only.
#pragma once
#include <cstddef>
#include <cstdint>

// The window's entry points the start-up calls; the meanings are those of
// the window's own functions of the same names (host/cyc_sdl.h).
struct cyc_window_ops {
    void (*option)(const char *name, const char *value);
    void (*image_path)(const char *path);
    void (*present_out)(const char *path, long every);
    void (*set_scripted)(bool scripted);
    int (*prelaunch)(char *rom_path, size_t rom_size, const char *fds_bios, uint16_t *fds_override,
                     const char **bios);
    bool (*error_box)(const char *title, const char *text);
    int (*main)(const char *title_source, int scale);
    // A match arranged in the launcher ended or was refused with this error
    // text: tells the launcher glue and shows the launcher at the next
    // launcher step.
    void (*net_returned)(const char *error);
};

// Registers the window (the last registration wins; null removes it).
// Returns true, so a static initialiser can hold the call.
bool cyc_window_register(const cyc_window_ops *ops);
// The registered window, null when the program was linked without one.
const cyc_window_ops *cyc_window();
