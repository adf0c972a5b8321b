// The host services the window hands to the in-game interface when it starts
// it: the live settings record, the game's contract and the window's own
// functions. The interface copies the record; what its pointers point to
// lives until cyc_ui_shutdown. settings, request_quit, frames_done and now_ms
// are always set; any other pointer may be null.
#pragma once
#include <cstddef>
#include <cstdint>

struct cyc_settings;
struct cyc_host_extras_table;
struct QarnLauncherCModProvider;

struct cyc_ui_host {
    cyc_settings *settings;
    const cyc_host_extras_table *extras;
    bool fds;
    void (*apply_settings)(void);
    bool (*save_settings)(void);  // writes config.ini; false when it could not
    void (*request_quit)(void);
    uint32_t (*frames_done)(void);
    uint64_t (*now_ms)(void);
    const char *title;
    bool (*save_state_slot)(void);
    bool (*load_state_slot)(void);
    const QarnLauncherCModProvider *mod_provider;
    const char *image_path;
    void (*state_mods_changed)(void);
    const char *state_slot_path;
    bool (*state_save)(void **data, size_t *size, char *error, size_t error_size);
    bool (*restore_state_blob)(const void *data, size_t size, char *error, size_t error_size);
    bool (*states_available)(void);
    double frame_seconds;
};
