// Entry points of the launcher screens for embedding programs: the panel
// registry, the host's controls table and per-frame hook, and the backend's
// name. The frame loop itself (launcher_backend_run) and the assets folder
// are declared in launcher/core/launcher_backend.h, the seam through which
// the launcher entry calls whichever frame loop the program links.
#pragma once

#include <cstdint>

struct LauncherModel;
struct LauncherPlatform;
struct LauncherTheme;
struct LauncherHostSystemEntry;

// The host's input selection for player 1 (zero-filled before each read):
// kind 1 keyboard, 3 none, 4 the selected controller (0 and 2 are host
// values the launcher turns into 1); the controller's GUID (32 hex digits),
// device path and display name.
struct LauncherHostInput {
    int32_t kind;
    char guid[33];
    char path[1025];
    char name[256];
};

// One box of the dashboard (page 0), settings (1) or controller view (2).
struct LauncherPanel {
    const char *name;
    int page;
    int column;
    int (*available)(const LauncherModel *model);  // null: always available
    void (*draw)(LauncherModel *model, const LauncherTheme &theme);
};

// One editable system entry of a host (a folder in the host's own buffer).
// Rows with a null label or buffer, or a capacity outside 2..65536, are
// not drawn.
struct LauncherHostSystemEntry {
    const char *label;    // the field's label and the folder dialog's title
    const char *caption;  // shown above the field, or null
    char *buffer;         // edited in place
    uint64_t capacity;    // bytes
    int32_t read_only;    // non-zero disables the row
};

// Controls a host program hands over; owned by the host while the launcher runs.
struct LauncherHostControls {
    void *user_data;
    const char *system_title;
    const char *system_note;
    const char *input_note;
    LauncherHostSystemEntry *system_entries;
    int32_t system_entry_count;
    const char *(*system_rom_for_entry)(void *user_data, int index);
    void (*get_input)(void *user_data, LauncherHostInput *input);
    int32_t (*set_input)(void *user_data, const LauncherHostInput *input);
    int32_t sound_toggle_offered;
    int32_t owns_skip_option;
};

// The host's frame hook: phase 0 before the interface frame, 1 after drawing.
typedef void (*LauncherHostFrameFn)(void *context, LauncherModel *model, LauncherPlatform *platform, int phase);

// The registry's first row; walk until the row whose name is null.
const LauncherPanel *launcher_panels_all();
// The row of that exact name; null for null or an unknown name.
const LauncherPanel *launcher_panel_find(const char *name);
// 0 for a null row, 1 without an availability test, else the test's answer as 0/1.
int launcher_panel_available(const LauncherPanel *panel, const LauncherModel *model);
// Stores the table (null clears it).
void qarn_launcher_set_host_controls(const LauncherHostControls *controls);
// Stores the hook and its context; a null hook turns the calls off.
void qarn_launcher_set_host_frame_hook(LauncherHostFrameFn hook, void *context);
// "Dear ImGui".
const char *launcher_backend_name();
