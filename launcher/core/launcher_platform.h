// The launcher's platform layer over SDL2 and OpenGL: the launcher window
// with its OpenGL 3.3 core context, its metrics (DPI scale, logical size,
// pointer factor) and its two fits to the screen; images and GL textures;
// the game controllers the screens read; the desktop file pickers with their
// file-type check and the picker self-test. The metrics and both fits are
// also offered as plain functions of their inputs. Main thread only: SDL
// video, GL and the dialogs belong to the thread that opened the window.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Window;

struct LauncherPlatform {
    SDL_Window *window;
    void *gl_context;
    int32_t logical_w, logical_h;    // interface size in logical units
    int32_t drawable_w, drawable_h;  // GL drawable in pixels
    float ui_scale;                  // drawable pixels per logical unit
    float pointer_factor;            // window coordinates per logical unit
    uint8_t quit_requested;          // set by the frame loop; cleared on open
};

struct LauncherTexture {
    uint32_t id;  // 0: none
    int32_t width, height;
};

struct LauncherPadInfo {
    int32_t instance_id;
    char name[64];
    char guid[40];
    int32_t gyro_valid;
    float gyro_rate;  // z axis, radians per second
};

// --- Window (launcher_platform_sdl2) ---
void launcher_platform_set_hidden_window(int hidden);
void launcher_platform_set_quit_sdl(int quit);
// Opens the window (null title: "Launcher") at the requested logical size
// (0 or less: as given, no fitting) with its GL context. True when both
// exist; false after printing the failing step's "[launcher] ..." line.
bool launcher_platform_open(LauncherPlatform *p, const char *title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform *p);
// Silent on every failure.
void launcher_platform_set_icon(LauncherPlatform *p, const char *image_path);
void launcher_platform_present(LauncherPlatform *p);
void launcher_platform_close(LauncherPlatform *p);

// The metrics as a function of their inputs: window and drawable sizes, the
// display's horizontal DPI (0 or less: unknown) and a forced scale (0: none).
struct LauncherMetrics {
    int32_t logical_w, logical_h;
    float ui_scale, pointer_factor;
};
LauncherMetrics launcher_metrics_compute(int window_w, int window_h, int drawable_w, int drawable_h, float dpi,
                                         float forced_scale);
// VIZ_FORCE_SCALE's value when it lies in (1, 4], else 0.
float launcher_force_scale_parse(const char *text);
// VIZ_FORCE_USABLE_BOUNDS's "%dx%d" with both above 0; false otherwise.
bool launcher_force_usable_bounds_parse(const char *text, int *w, int *h);
// The first fit of a requested size into a usable area (0x0: unknown).
void launcher_first_fit(int req_w, int req_h, int usable_w, int usable_h, int *out_w, int *out_h);
// The second fit: the requested size times the pointer factor placed in the
// usable area (x, y, w, h) with the window's borders (top, left, bottom,
// right). Gives the size, the position and whether to maximise.
struct LauncherPlacement {
    int32_t w, h, x, y;
    bool maximise;
};
LauncherPlacement launcher_second_fit(int req_w, int req_h, float factor, int area_x, int area_y, int area_w,
                                      int area_h, int top, int left, int bottom, int right);

// --- Images and textures (launcher_gl) ---
// malloc'ed RGBA pixels (rows top-down) or null for a null or empty path, an
// unreadable file or a zero dimension. Free with launcher_image_free.
unsigned char *launcher_image_load_rgba(const char *path, int *width, int *height);
void launcher_image_free(unsigned char *pixels);
// A texture (needs a current GL context); the zero texture on any failure:
// unreadable file, a dimension below 1, more than 16,777,216 pixels or a side
// above GL_MAX_TEXTURE_SIZE.
LauncherTexture launcher_texture_load(const char *path);
// As above; pixels matching the top-left pixel's colour within the tolerance
// (negative: 0) get alpha 0.
LauncherTexture launcher_texture_load_colorkey(const char *path, int tolerance);
LauncherTexture launcher_texture_from_rgba(const unsigned char *rgba, int width, int height);
void launcher_texture_free(LauncherTexture *texture);
// The colour key on a pixel buffer (tolerance >= 0); an opaque pixel beside
// the keyed area that is a blend of the key and the colour of the picture's
// inner neighbours then takes that colour and, as alpha, the share of it the
// blend holds; any other pixel (an outline) is left as it is.
void launcher_apply_colorkey(unsigned char *rgba, int width, int height, int tolerance);

// --- Controllers (launcher_input) ---
int launcher_input_poll(LauncherPadInfo *pads, int capacity, int want_gyro);
uint32_t launcher_input_gamepad_button_mask(int32_t instance_id);
int launcher_input_gamepad_at_rest(int32_t instance_id);
void launcher_input_shutdown();

// --- Pickers (launcher_files) ---
// 1 when a desktop dialog tool (zenity, kdialog) is on PATH, else 0.
int launcher_native_file_picker_available();
// -1 for an unusable buffer or a dialog tool that cannot run (the screens
// then offer their own browser), 1 chosen and accepted, 0 cancelled or
// refused by the type check (after a warning box).
int launcher_try_pick_file(const char *title, const char *const *patterns, int pattern_count,
                           const char *filter_label, char *out, size_t size);
// The same with 0 in place of -1.
int launcher_pick_file(const char *title, const char *const *patterns, int pattern_count, const char *filter_label,
                       char *out, size_t size);
int launcher_pick_rom(char *out, size_t size);
int launcher_try_pick_folder(const char *title, char *out, size_t size);
int launcher_try_pick_folder_in(const char *title, const char *start, char *out, size_t size);
int launcher_pick_folder(const char *title, char *out, size_t size);
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                                const char *filter_description, char *out, size_t size);
int launcher_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                            const char *filter_description, char *out, size_t size);
// 0 unless QARN_UI_PICKER_SELFTEST is set (not "", "0" or "false"); else runs
// one checked open pick, prints three "[picker-selftest]" lines and returns 1.
int launcher_file_picker_selftest();

// The pickers' texts: the extension list (", "-joined, duplicates and "*" /
// "*.*" left out, the latter marking the list open) and the type check.
void launcher_picker_extension_list(const char *const *patterns, int count, char *out, size_t size);
bool launcher_picker_type_ok(const char *path, const char *const *patterns, int count);
// The window the pickers' warning box sits over (null: none); set by open.
void launcher_files_set_parent(SDL_Window *window);
