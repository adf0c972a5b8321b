// The runtime's side of the game's host contract: the game's options,
// its power-on, frame, input, state-load and audio hooks, and the per-seat
// input words that game code reads back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cyc/cyc_input_profile.h"
#include "nes/nes_types.h"

struct cyc_host_option {
    const char *name;  // full option, with its leading "--"
    u8 takes_value;
    const char *help;
};

struct QarnRuntimeUiItem;

// The callbacks of the game's own menu rows; each takes `user` first and
// reports success as nonzero.
struct cyc_host_menu_ops {
    void *user;
    int (*get)(void *user, const QarnRuntimeUiItem *item, int32_t *value);
    int (*set)(void *user, const QarnRuntimeUiItem *item, int32_t value);
    int (*action)(void *user, const QarnRuntimeUiItem *item);
    int (*enabled)(void *user, const QarnRuntimeUiItem *item);
};

struct cyc_host_extras_table {
    void *user;
    const u32 *(*present)(void *user, int *width, int *height);
    u32 view_count;
    int (*get_view)(void *user);
    bool (*set_view)(void *user, int view);
    const QarnRuntimeUiItem *menu_page;  // the game's own menu rows
    size_t menu_state;                   // their count
    const cyc_host_menu_ops *menu_ops;
    int (*settings_load)(void *user, const char *key, const char *value);
    int (*settings_save)(void *user, FILE *stream, int a, int b);
    void (*power_on)(void *user);
    void (*frame_begin)(void *user);
    void (*frame_end)(void *user);
    const cyc_host_option *options;
    u64 option_count;
    bool (*option)(void *user, const char *name, const char *value);
    void (*tcp_setup)(void *user);
    void (*input)(void *user, u8 *pads);
    void (*event)(void *user, const void *window_event, u32 value);
    u32 audio_rate;
    void (*audio_mix)(void *user, i16 *samples, size_t count);
    void (*state_loaded)(void *user);
    const void *input_profile;  // a cyc_input_profile, or null
    int (*menu_open)(void *user);
    void (*window_hook)(void *user);  // draws the game's own menu (ImGui)
    // Whether a game row may take `value` during netplay.
    bool (*window_record)(void *user, const QarnRuntimeUiItem *item, int32_t value);
    i32 fitted_width;
    u32 inbetween_rate;
    double (*inbetween)(void *user, double fraction);
    u8 inbetween_mode;
};

// The game's contract; the runtime's default (weak) returns none.
const cyc_host_extras_table *cyc_host_extras();

const cyc_host_extras_table *cyc_session_extras();
bool cyc_session_take_option(int argc, char **argv, int *index, bool *needs_value);
size_t cyc_session_taken_options(char *out, size_t size);
void cyc_session_print_options(FILE *stream);
bool cyc_session_prepare_options();
bool cyc_session_start();
void cyc_session_game_input(const u32 *words, size_t count);
void cyc_session_logical_input(const u8 *bytes, size_t count);
void cyc_session_input(u8 *pads);
void cyc_session_event(const void *window_event, u32 value);
void cyc_session_frame_begin();
void cyc_session_frame_end();
void cyc_session_state_loaded();
u32 cyc_session_audio_rate(u32 default_rate);
bool cyc_session_audio_consumers();
void cyc_session_audio_mix(i16 *samples, size_t count, u32 rate);

u32 nes_input_game_buttons(int seat);
u8 nes_input_seat(int seat);

// Forgets the fetched contract and the taken options (tests only).
void cyc_session_reset_for_test();

// The mod package runtime for the session: the catalog, the commit of the
// selection and the activation of its plugins. A build without a mods target
// identity opens no catalog (success, with a note).
constexpr const char *CYC_SESSION_GAME_ID = "vorlen-2-usa";
struct QarnLauncherCModProvider;
extern u32 cyc_session_mods_revision;
bool cyc_session_mods_init(const char *mods_root, char *error, size_t size);
bool cyc_session_mods_enabled();
// The mods root the catalog was opened from, or "".
const char *cyc_session_mods_root();
const QarnLauncherCModProvider *cyc_session_mods_provider();
bool cyc_session_mods_start(const char *rom_path, bool online, char *error, size_t size);
bool cyc_session_mods_reapply();
