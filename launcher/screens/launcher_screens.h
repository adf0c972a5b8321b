// Shared state and functions of the launcher screens (the unit run by
// launcher_backend_run), in one internal namespace. Everything here runs on
// the main thread. File-scope objects with constructors live in
// launcher_registry.cpp, in their start-up order.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/core/launcher_debug.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_platform.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/core/qarn_emoji.h"
#include "launcher/screens/launcher_imgui.h"

namespace qui {

// --- Registry, host hooks, assets folder (launcher_registry) ---
extern const LauncherHostControls *s_host_controls;
extern LauncherHostFrameFn s_host_frame;
extern void *s_host_frame_context;
extern std::string s_assets_directory;
// The row named `name` when `list` (null-ended) holds the name and the row
// is available for the model; null otherwise (null list, name not listed,
// not registered, or rejected).
const LauncherPanel *find_composed(const char *const *list, const char *name, const LauncherModel *model);

// --- Asset paths (launcher_asset) ---
// The path to open for an asset name (null: ""): absolute names unchanged
// but for '/' separators; else against the assets folder, or the
// executable's folder when none is set. Never checks existence.
std::string asset(const char *name);

// --- Fonts and the emoji atlas (launcher_fonts) ---
struct EmojiSprite {
    std::string key;      // the sequence's UTF-8 bytes
    uint32_t codepoint;   // sprite code point base + index
    int32_t width, height;
    std::vector<uint8_t> pixels;  // RGBA, straight alpha, rows top-down
    bool rendered;
    int32_t rect;         // atlas custom rectangle, -1 none
};
constexpr int kEmojiSpriteCap = 1024;
constexpr uint64_t kEmojiByteBudget = 8388607;
extern std::vector<EmojiSprite> g_emoji_sprites;
extern std::unordered_map<std::string, int> g_emoji_lookup;
extern int g_emoji_px;
extern uint64_t g_emoji_sprite_bytes;
extern bool g_emoji_atlas_dirty;
// Adds a sprite for a sequence not yet stored; its index, or -1 when the
// store is full or the key is empty. Existing keys give their index.
int emoji_sprite_add(const std::string &key);
// The colour emoji renderer the sprite store calls (qarn_emoji_render and
// qarn_emoji_free unless a test installs its own pair).
struct EmojiRenderer {
    int (*render)(const char *text, int length, int pixel_size, QarnEmojiImage *image);
    void (*release)(QarnEmojiImage *image);
};
extern EmojiRenderer g_emoji_renderer;
// Rebuilds the atlas (text font and three merged fallbacks, one colour glyph
// per rendered sprite), the renderer's font texture when one is set up, and
// the style from the theme. A null or empty path skips that font.
void apply_scale(const LauncherTheme &theme, float scale, const char *text_font, const char *cjk_font,
                 const char *symbol_font, const char *emoji_font);
// The four font files: the asset when installed, else the system font of
// the family; "" when neither.
struct LauncherFontPaths {
    std::string text, cjk, symbol, emoji;
};
LauncherFontPaths launcher_font_paths();

// --- Event routing and per-frame input (launcher_events) ---
// The mod binding capture of the mods screens.
struct ModBindingCapture {
    int32_t active;
    int32_t owner_a, owner_b;
    uint8_t wheel_allowed;
    std::string result;
};
extern ModBindingCapture s_mod_binding_capture;
extern bool s_pad_nav_armed;
extern LauncherPadInfo g_pads[8];
extern int g_pad_count;
// A game's save-file service: drops of .sav/.srm files in a lobby go to it.
struct LauncherSaveService {
    void *user;
    int (*import_file)(void *user, const char *path);
    int (*busy)(void *user);           // null: never busy
    const void *words[9];
    const void *blocked;               // the thirteenth word: must be null for drops
};
struct LauncherRouter {
    LauncherPlatform *platform;
    LauncherModel *model;
    const LauncherSaveService *save_service;
    bool commit_job_running;
    bool close_pending;                // a close asked while the commit job ran
    bool have_mouse;                   // a motion event was seen this phase
    float mouse_x, mouse_y;            // its logical position
    // Where events for the interface go (the SDL2 backend when null).
    void (*to_imgui)(const SDL_Event &event, void *context);
    void *to_imgui_context;
};
// Routes one event (its mouse coordinates are made logical in place).
// True when a capture or the save service consumed it.
bool route_event(LauncherRouter &router, SDL_Event &event);
// Pads, their labels, the release wait of a pad capture and the ZAD D-pad
// capture, once a frame.
void frame_input(LauncherModel *model);
// The Saturn profile's pad labels from a pad list (see frame_input).
void saturn_pad_labels(LauncherModel *model, const LauncherPadInfo *pads, int count);
// Gamepad navigation on exactly when armed and no capture or Auto Map runs.
bool gamepad_nav_wanted(const LauncherModel *model, bool commit_job_running);

// --- Capture pad (launcher_capture_pad) ---
// Instance id + 1 of the pad a pad capture of the configured player listens
// to: the player's connected pad, else its chosen pad when attached (g_pads),
// else the first attached pad with its GUID; 0 when none can be named or
// without a model.
int selected_capture_pad_instance(const LauncherModel *model);

// --- Logical display (launcher_logical_display) ---
// Display size, framebuffer scale and mouse position of this frame.
void apply_logical_display(const LauncherPlatform &platform, const LauncherRouter &router);
// True when the video driver name begins with a driver whose global mouse
// position can be read.
bool sdl_has_global_mouse(const char *driver);

// --- Main loop (launcher_main_loop) ---
// VIZ_SMOKE_FRAMES's limit: its leading integer when positive, else 0 (none).
int smoke_frame_limit(const char *text);
extern const LauncherTheme *g_th;
// Pictures of the running phase (empty outside one or when missing).
extern LauncherTexture g_boxart, g_fixed_controller, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark,
    g_cart[5], g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
// The header's fallback brand picture after "brand_game.tga": the
// profile's, "brand_mark.tga" without a profile or name, null (none) for an
// empty name.
const char *brand_image_name(const LauncherSystemProfile *profile);

// --- Neighbours answered by stand-ins until built ---
// Later launcher screens.
void draw_ui(LauncherModel *model, const LauncherTheme &theme, float width);
void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme &theme);
void cover_show(LauncherModel *model);
bool launch_play_now(LauncherModel *model);
bool try_capture(LauncherModel *model, const SDL_Event &event);
extern int s_automap_i;
void panel_game_draw(LauncherModel *, const LauncherTheme &);
void panel_controller_draw(LauncherModel *, const LauncherTheme &);
void panel_identity_draw(LauncherModel *, const LauncherTheme &);
void panel_video_draw(LauncherModel *, const LauncherTheme &);
void panel_audio_draw(LauncherModel *, const LauncherTheme &);
void panel_input_draw(LauncherModel *, const LauncherTheme &);
void panel_system_draw(LauncherModel *, const LauncherTheme &);
void panel_solar_draw(LauncherModel *, const LauncherTheme &);
void panel_hotkeys_draw(LauncherModel *, const LauncherTheme &);
void panel_controller_config_draw(LauncherModel *, const LauncherTheme &);
int avail_identity(const LauncherModel *);
int avail_input(const LauncherModel *);
int avail_system(const LauncherModel *);
int avail_solar(const LauncherModel *);
// Saves panel and other consoles.
int avail_save(const LauncherModel *);
int avail_tpak(const LauncherModel *);
void panel_save_draw(LauncherModel *, const LauncherTheme &);
void panel_tpak_draw(LauncherModel *, const LauncherTheme &);
void draw_save_row(LauncherModel *, const LauncherTheme &);
void card_manager_draw(LauncherModel *model);
void card_manager_shutdown();
// Mods and netplay screens.
bool mod_commit_launch(LauncherModel *model);
// The script's "netplay:" steps: 1 done, 0 not yet, -1 not understood.
int np_debug_lan_command(LauncherModel *model, const char *step);
std::string launcher_directory_utf8_bytes(const std::filesystem::path &path);

}  // namespace qui

// Launcher core parts: the save-file service (not built yet) and the
// moderation list (launcher/core/qarn_moderation).
const qui::LauncherSaveService *launcher_model_save_service(const LauncherModel *model);
void qarn_moderation_load(const char *directory);
