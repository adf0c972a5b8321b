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
#include "ui/qarn_key_defer.h"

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
// The box-art name to load: the game's own when set and not empty, else
// "assets/img/boxart.tga".
const char *boxart_image(const char *given);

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
// The emoji renderers the sprite store calls: the colour renderer first
// (qarn_emoji_render), and for a sequence it cannot draw the outline one
// (qarn_emoji_render_outline) with the outline emoji font apply_scale was
// given; `release` frees either's image. A test installs its own; a null
// `outline` leaves such a sequence without a sprite.
struct EmojiRenderer {
    int (*render)(const char *text, int length, int pixel_size, QarnEmojiImage *image);
    void (*release)(QarnEmojiImage *image);
    int (*outline)(const char *font_path, const char *text, int length, int pixel_size, QarnEmojiImage *image);
};
extern EmojiRenderer g_emoji_renderer;
// The outline emoji font of the last apply_scale ("" none).
extern std::string g_emoji_outline_font;
// Renders a sprite's key at `px` pixels into the sprite (colour, else its
// outline glyph), adding the pixel bytes to g_emoji_sprite_bytes. True when
// it rendered; false leaves the sprite without pixels.
bool emoji_sprite_render(EmojiSprite &sprite, int px);
// Rebuilds the atlas (text font and three merged fallbacks, then the extra
// symbol font for what those lack; one glyph per rendered sprite), the
// renderer's font texture when one is set up, and the style from the theme.
// A null or empty path skips that font. The emoji font is not merged (its
// code points lie above 16-bit characters): it outlines the emoji that have
// no colour sprite.
void apply_scale(const LauncherTheme &theme, float scale, const char *text_font, const char *cjk_font,
                 const char *symbol_font, const char *emoji_font, const char *extra_symbol_font);
// The font files: the asset when installed, else the system font of the
// family (the outline emoji font and the extra symbol font: Symbola); ""
// when neither.
struct LauncherFontPaths {
    std::string text, cjk, symbol, emoji, extra_symbol;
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
// One bit per game-controller button (SDL's numbers) that went down in this
// frame's events and reached the interface (no capture took it); cleared
// once the frame is drawn. ImGui 1.86 reads no Start button.
extern uint32_t s_pad_pressed;
// A game-controller button went down this frame (see s_pad_pressed).
bool pad_pressed_this_frame(int button);
extern LauncherPadInfo g_pads[8];
extern int g_pad_count;
struct LauncherRouter {
    LauncherPlatform *platform;
    LauncherModel *model;  // its save_service takes the saves dropped in a lobby
    bool commit_job_running;
    bool close_pending;                // a close asked while the commit job ran
    bool have_mouse;                   // a motion event was seen this phase
    float mouse_x, mouse_y;            // its logical position
    // Where events for the interface go (the SDL2 backend when null).
    void (*to_imgui)(const SDL_Event &event, void *context);
    void *to_imgui_context;
    // Releases of keys pressed this frame, held back for the next one (ImGui
    // 1.86 would miss a tap within one frame).
    QarnKeyDefer keys;
};
// Routes one event (its mouse coordinates are made logical in place).
// True when a capture or the save service consumed it.
bool route_event(LauncherRouter &router, SDL_Event &event);
// Hands the key releases held back this frame to the interface; the loop
// calls it once the frame is drawn.
void route_frame_drawn(LauncherRouter &router);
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

// --- Binding capture (launcher_capture) ---
// The binding stores a capture writes through (the launcher_binds_
// operations; tests install recorders).
struct CaptureBinds {
    void (*set_button)(LauncherModel *m, int player, int button, int32_t code);
    void (*set_button_slot)(LauncherModel *m, int player, int button, int slot, int32_t code);
    void (*set_field)(LauncherModel *m, int player, int input, int slot, int32_t kind, int32_t code);
    void (*set_pad_button_slot)(LauncherModel *m, int player, int button, int slot, int kind, int index,
                                int direction);
    void (*set_camera)(LauncherModel *m, int index, int32_t code);
    void (*set_hotkey)(LauncherModel *m, int index, int32_t keycode, uint16_t modifiers);
    void (*set_assist_key)(LauncherModel *m, int slot, int32_t scancode);
};
extern CaptureBinds g_capture_binds;
// Offers an event to the listening capture. False when no binding, hotkey or
// camera capture listens (the event goes on to ImGui); true otherwise, the
// event consumed whether or not it bound anything.
bool try_capture(LauncherModel *model, const SDL_Event &event);
// SDL's short name of a game-controller button ("back" shown as "select",
// the sticks as "l3"/"r3", the shoulders as "l1"/"r1"); "button" when SDL
// has none. Never null.
const char *settings_pad_button_label(int button);
// The text of a pad binding code (button + 1, 100 + 2 x axis + direction,
// 1000 + button mask; "(unbound)" for 0 or less or an empty mask), at most
// 95 characters, cut to size, always terminated when size > 0.
void settings_pad_label(int code, char *buf, size_t size);
// The text of a key code: SDL's scancode name, "Mouse1".."Mouse5" for
// 513..517, "(unbound)" below 1 or when SDL has no name. Never null.
const char *settings_key_label(int code);

// --- Input sources (launcher_sources) ---
// The entries of player i's open "##src" combo (0..7), applying a pick.
void draw_source_selectables(LauncherModel *model, int player);
// Player 1's list when the host supplies input controls.
void draw_host_sources(LauncherModel *model);
// Host input controls are present (both slots set).
bool host_input_controls();
// The host's current selection (kinds 0 and 2 switched to keyboard when the
// host accepts); a zeroed record without controls.
LauncherHostInput host_input();
// Player 1's preview in the host variant (valid until the next call).
const char *host_source_label();
// Whether the host's selection is usable now (a selected controller must be
// attached with the same path and GUID).
bool host_selected_pad_live();
// The device path of an attached controller by instance id; null when SDL
// cannot name one (virtual pads have none). Tests install their own lookup.
extern const char *(*g_pad_path_lookup)(int32_t instance);
// Told of every entry the source list draws, right after it (its item rect
// is ImGui's last item then); null unless a test watches.
extern void (*g_source_entry_observer)(const char *label, bool selected, bool disabled);

// --- Controller panel (launcher_controller_panel) ---
struct PadModeOpt {
    int32_t mode;
    const char *label;
};
// The pad types offered to the user (at most 8) into out; their count.
int pad_mode_options(const LauncherModel *model, PadModeOpt out[8]);
// The player tabs; the port whose card is shown.
int draw_player_strip(LauncherModel *model, const LauncherTheme &theme);
void draw_player_card(LauncherModel *model, const LauncherTheme &theme, int port, float width);
void draw_player_panel(LauncherModel *model, const LauncherTheme &theme, int port, float width);
void draw_fixed_controller(const QarnLauncherCFixedController &fixed, const LauncherTheme &theme, float width);

// --- Hotkeys panel (launcher_hotkeys) ---
// The offered hotkeys as a 21-bit mask.
uint32_t hotkeys_offered(const LauncherModel *model);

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

// --- The screens, panels and services of the other files ---
void draw_ui(LauncherModel *model, const LauncherTheme &theme, float width);
void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme &theme);
void cover_show(LauncherModel *model);
bool launch_play_now(LauncherModel *model);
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
// The lobby room: the local player's seat (titles only).
int np_guess_local_seat(const LauncherModel *model);
// Controller paks: the port's pak kind combo and a Transfer Pak card.
void pak_kind_picker(LauncherModel *model, int port, float width);
void draw_pak_card(LauncherModel *model, const LauncherTheme &theme, int port, float width);
void pak_body_transfer(LauncherModel *model, const LauncherTheme &theme, int port);
// The card manager's pending file request, run after the frame is shown.
void card_manager_after_present(LauncherModel *model);
// A launcher close while a card draft is dirty: true when it is held back
// (the unsaved-changes guard takes over, the manager is shown).
bool card_manager_hold_close();
// The guard has finished and the launcher may close.
bool card_manager_exit_ready();
// Mods and netplay screens.
bool mod_commit_launch(LauncherModel *model);
// The script's "netplay:" steps: 1 done, 0 not yet, -1 not understood.
int np_debug_lan_command(LauncherModel *model, const char *step);
std::string launcher_directory_utf8_bytes(const std::filesystem::path &path);

}  // namespace qui

// The launcher core's moderation list (launcher/core/qarn_moderation).
void qarn_moderation_load(const char *directory);
