// Field-by-field comparison of two settings records over what config.ini
// carries (the disk-system override and the zapper-keys bits excluded):
// returns the name of the first field that differs, or null.
#pragma once
#include <cstring>

#include "host/cyc_settings.h"

inline const char *settings_carried_difference(const cyc_settings &a, const cyc_settings &b) {
#define SAME_FIELD(f) \
    if (std::memcmp(&a.f, &b.f, sizeof a.f) != 0) return #f
#define SAME_TEXT(f) \
    if (std::strcmp(a.f, b.f) != 0) return #f
    SAME_FIELD(window_scale);
    SAME_FIELD(fullscreen);
    SAME_FIELD(integer_scale);
    SAME_FIELD(linear_filter);
    SAME_FIELD(sharp_filter);
    SAME_TEXT(shader);
    SAME_FIELD(vsync);
    SAME_FIELD(audio_enabled);
    SAME_FIELD(volume);
    SAME_FIELD(skip_launcher);
    SAME_FIELD(rewind_enabled);
    SAME_FIELD(rewind_depth);
    SAME_FIELD(rewind_interval);
    SAME_TEXT(player_name);
    SAME_FIELD(view_mode);
    SAME_FIELD(zapper_mouse);
    SAME_FIELD(zapper_crosshair);
    SAME_FIELD(hd_pack_enabled);
    SAME_TEXT(hd_pack_dir);
    SAME_TEXT(fds_bios);
    SAME_FIELD(bindings.source);
    SAME_TEXT(bindings.device[0]);
    SAME_TEXT(bindings.device[1]);
    SAME_FIELD(bindings.deadzone);
    SAME_FIELD(bindings.button);
    SAME_FIELD(bindings.shortcut);
    SAME_FIELD(bindings.game_button);
    SAME_TEXT(game_profile);
    SAME_FIELD(synthesis);
#undef SAME_FIELD
#undef SAME_TEXT
    return nullptr;
}
