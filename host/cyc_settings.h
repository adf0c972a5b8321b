// The runtime's settings file, config.ini beside the executable: the settings
// record, its defaults, the forgiving reader (clamps; a warning naming file
// and line for each value it cannot read) and the writer, which rewrites the
// sections it owns and carries every other section of the file on disk (the
// launcher's [KeyMap] among them) byte for byte after [Game].
//
// Texts in the record are always NUL-terminated; the record owns no pointers.
#pragma once
#include <cstdint>
#include <cstdio>

#include "host/cyc_input.h"

struct cyc_settings {
    int32_t window_scale;      // 1..8
    int32_t fullscreen;        // 0 windowed, 1 desktop, 2 exclusive
    int32_t integer_scale;
    int32_t linear_filter;
    int32_t sharp_filter;
    char shader[512];
    int32_t vsync;
    int32_t audio_enabled;
    int32_t volume;            // 0..100
    int32_t skip_launcher;
    int32_t rewind_enabled;
    int32_t rewind_depth;      // 4..240
    int32_t rewind_interval;   // 1..60
    char player_name[64];
    int32_t view_mode;         // 0..2
    int32_t zapper_mouse;
    int32_t zapper_crosshair;
    uint32_t zapper_keys;      // set by the reader: bit 0 Mouse, bit 1 Crosshair were in the file
    int32_t hd_pack_enabled;
    char hd_pack_dir[512];
    uint16_t fds_override;     // the game's own setting; no key carries it
    char fds_bios[512];
    cyc_bindings bindings;
    char game_profile[64];
    int32_t synthesis;         // 0 "legacy", 1 "band-limited"
};

// The game's hook into the [Game] section. Either callback may be null; save
// appends whole lines ending in a newline.
struct cyc_settings_hooks {
    void *user;
    void (*load)(void *user, const char *key, const char *value);
    void (*save)(void *user, FILE *file);
};

void cyc_settings_default(cyc_settings *settings);

// "<folder of the executable>/config.ini" in a static buffer that the next
// call overwrites; the folder is "." when the executable's path is unknown
// or 900 characters or longer.
const char *cyc_settings_default_path();

// Reads the file over an initialised record; a UTF-8 byte-order mark at its
// start is skipped. 1 when the file was opened (whatever its lines held), 0
// when it was not; a file that exists but cannot be opened is said on the
// warnings stream as "cannot read <path>: <reason>". With a warnings stream it
// says each line it did not take as it stands, which the next save would
// lose: a refused value keeps the field and prints "<path>:<line>: cannot
// read <key> = <value> (kept the default)"; a value out of range (read as
// the nearest one), an unknown key of an owned section and a line that is no
// setting (outside the sections of others) are said too, the first 10 of
// them one by one, then counted; a closing line says how many and that the
// file is kept as "<path>.bak" at the next save.
int cyc_settings_load(cyc_settings *settings, const char *path, FILE *warnings, const cyc_settings_hooks *hooks);

// Writes the whole file through a temporary file of its own beside it and a
// durable rename (qarn_atomic_file), so that saves at once never share one.
// A linked file is written where its link points (the link stays) and keeps
// its permission bits; so does the "<path>.bak" copy below.
// 1 on success; 0 with the previous file untouched and no temporary file left
// (also when an existing file cannot be read, so that nothing it holds is lost).
// When the reader would leave lines of the file on disk unread, the file is
// first kept as "<path>.bak"; a failure to keep it fails the save.
int cyc_settings_save(const cyc_settings *settings, const char *path, const cyc_settings_hooks *hooks);

// Applies a game's controller profile after a load: shortcut controller
// bindings still at their built-in defaults take the profile's values once
// per profile id; the id is stored as the game profile.
void cyc_settings_profile(cyc_settings *settings, const cyc_input_profile *profile);
