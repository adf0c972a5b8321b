// The game window: options, pre-launch (config.ini, the launcher's Zapper
// keys, the mod catalog, the launcher hand-off), start-failure box and the
// windowed run with its frame loop: frame input (control-port holds, SDL
// events to the interface, the game or the menu, keyboard and controllers
// through the bindings, shortcuts on their edges, the virtual pad, the
// Zapper), the in-game interface's services with the quick save slot, and
// the offline or online application of the input. The window state lives in
// this file's variables (one window per process); start-up resets them, so
// the run may start again in the same process.
#include "host/cyc_sdl.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cyc/cyc_cheat.h"
#include "cyc/cyc_diagnostics.h"
#include "cyc/cyc_host.h"
#include "cyc/cyc_host_files.h"
#include "cyc/cyc_path_clash.h"
#include "cyc/cyc_input_script.h"
#include "cyc/cyc_replay.h"
#include "cyc/cyc_run.h"
#include "cyc/cyc_session.h"
#include "cyc/cyc_state.h"
#include "nes/cyc_trace.h"
#include "cyc/cyc_video.h"
#include "cyc/cyc_window.h"
#include "host/cyc_chat.h"
#include "host/cyc_sdl_commands.h"
#include "host/cyc_emu_thread.h"
#include "host/cyc_pacing.h"
#include "host/cyc_sdl_audio.h"
#include "host/cyc_sdl_input.h"
#include "host/cyc_settings.h"
#include "host/cyc_shader.h"
#include "host/cyc_tcp.h"
#include "host/json_command.h"
#include "launcher/cyc_launcher.h"
#include "launcher/core/launcher_services.h"
#include "platform/qarn_atomic_file.h"
#include "platform/qarn_file_open.h"
#include "platform/qp_png.h"
#include "host/qp_sdl2.h"
#include "net/game/cyc_net.h"
#include "net/game/nes_host_lobby.h"
#include "nes/cyc_disk.h"
#include "nes/hw_apu.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "nes/hw_native.h"
#include "nes/hw_ppu.h"
#include "nes/hw_services.h"
#include "platform/plat_timer.h"
#include "ui/cyc_ui.h"

namespace {

// Options (set before the run).
char s_vpad_path[1024] = "";
char s_mods_root[1100] = "";
// copy_text cuts a long text silently, so the option parser records the overflow here and
// pre-launch ends with code 2 instead of opening a shortened path.
bool s_mods_root_long = false;
// Compared with s_frames_done, which starts at the ring's frame number, so the limit is an
// absolute frame number and not a count since the window opened. A negative value means no limit.
long s_exit_after = -1;
char s_set_path[1024] = "";
char s_tcp_option[32] = "";
bool s_tcp_given = false;
bool s_hidden = false, s_uncapped = false, s_pause_unfocused = false, s_review_paused = false;
int s_launcher_choice = QARN_LAUNCHER_CLI_NONE;  // --launcher or --no-launcher
char s_image[1024] = "";
char s_present_out[1024] = "";
long s_present_every = 0;
bool s_scripted = false;

// Run state.
bool s_running = true;
// Absolute frame number: starts at cyc_ring_frame, is taken from it again after a state load and
// at an admitted online tick, and goes up by one after a frame has run. The virtual pad script,
// the exit limit and the numbered pictures go by it.
long s_frames_done = 0;
cyc_settings s_set;
// Set by pre-launch. Without it cyc_sdl_main fills s_set with defaults and the game's profile, and
// does not read config.ini.
bool s_set_loaded = false;
const cyc_host_extras_table *s_extras = nullptr;
SDL_Window *s_win = nullptr;
SDL_Renderer *s_ren = nullptr;
bool s_have_menu = false;
bool s_fds = false;
char s_title[256] = "";

// The Zapper: trigger held off until the button is up (after the menu), aim
// from the control port, the crosshair point in picture coordinates.
bool s_zapper_release = false, s_zapper_override = false;
// The pointer is hidden over the crosshair.
bool s_pointer_hidden = false;
// Both are -1 while the mouse gives no aim; draw_crosshair then draws nothing.
int32_t s_aim_x = -1, s_aim_y = -1;

// Picture.
qp_sdl2 *s_pres = nullptr;
// False after a failed create or resize, which makes ensure_texture try again even when the wanted
// size has not changed.
bool s_tex_ok = false;
int s_tex_w = 0, s_tex_h = 0;
int s_window_w = 0, s_window_h = 0;
cyc_shader *s_shader = nullptr;
// Limits the shader to one attempt, so one that cannot be built is not tried again for each
// picture. A render reset event clears it.
bool s_shader_tried = false;
bool s_vsync_supported = false, s_vsync_active = false;

// Pacing log published for the in-between presenter. Fully buffered: it is
// flushed when its buffer fills, once a second and when the loop ends, so a
// present costs no write of its own.
FILE *s_pacing_csv = nullptr;
bool s_pacing_csv_read = false;
uint64_t s_pacing_csv_flushed = 0;  // performance counter at the last flush

// In-between presentation and the emulation thread (only for a contract that
// asks for them: an in-between rate and picture callback, mode 1 for the
// thread).
struct ib_state {
    bool active;
    // Counter ticks, apart from index. Picture number index is due at base + index * step, started
    // earlier by cost, the running average of what drawing and presenting one picture takes.
    uint64_t base, step, period, index, cost;
};
ib_state s_ib = {false, 0, 0, 0, 0, 0};
uint64_t s_freq = 1;
bool s_emu_frame_active = false;
// Copy of the Zapper's state taken before the emulation thread starts, so drawing the crosshair
// does not read the machine while that thread is running a frame.
cyc_zapper_info s_present_zapper;
// Counter value at which the next timed present should start; 0 when the last present was not
// timed.
uint64_t s_pic_due = 0;

// A window screenshot asked for by the control port, served at the next show.
char s_ui_shot[1024] = "";
bool s_picture_rendered = false;
// The request to answer, with -1 for none pending. show() tests this id and not the path.
int32_t s_ui_shot_id = -1;

void settings_game_load(void *, const char *key, const char *value) {
    if (s_extras && s_extras->settings_load) s_extras->settings_load(s_extras->user, key, value);
}
void settings_game_save(void *, FILE *file) {
    if (s_extras && s_extras->settings_save) s_extras->settings_save(s_extras->user, file, 0, 0);
}
// Loading and saving share these hooks, and both read s_extras when called, so s_extras must be
// set before config.ini is loaded. A game without the callbacks makes them do nothing.
const cyc_settings_hooks GAME_KEYS = {nullptr, settings_game_load, settings_game_save};

// Writes config.ini when the run has a settings path. True when written or
// when there is nothing to write to; false (and a stderr line) when the
// write failed.
bool save_settings() {
    if (!s_set_path[0] || cyc_settings_save(&s_set, s_set_path, &GAME_KEYS)) return true;
    std::fprintf(stderr, "cannot write the settings file %s\n", s_set_path);
    return false;
}

// Loads config.ini over s_set; what the reader says about lines it did not
// read goes to stderr and the session log. The reader's result.
int load_settings() {
    // open_memstream allocates this buffer and the caller frees it. If the stream cannot be made,
    // the reader's warnings go straight to stderr and the buffer stays null, which free accepts.
    char *said = nullptr;
    size_t said_size = 0;
    FILE *warnings = open_memstream(&said, &said_size);
    const int loaded = cyc_settings_load(&s_set, s_set_path, warnings ? warnings : stderr, &GAME_KEYS);
    // Closing the stream is what settles the buffer and its size, so neither may be read before
    // this.
    if (warnings) std::fclose(warnings);
    if (said && said_size) cyc_diagnostics_error("%s", said);
    std::free(said);
    return loaded;
}

void copy_text(char *out, size_t size, const char *text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

// A message box waits for somebody to close it, which cannot happen with a hidden window or with
// the dummy and offscreen drivers, so callers only write the text out there.
bool no_boxes() {
    const char *drv = std::getenv("SDL_VIDEODRIVER");
    return s_hidden || (drv && (std::strcmp(drv, "dummy") == 0 || std::strcmp(drv, "offscreen") == 0));
}

const cyc_input_profile *profile_of(const cyc_host_extras_table *x) {
    return x ? static_cast<const cyc_input_profile *>(x->input_profile) : nullptr;
}

// The one current picture: the game's picture callback when it answers with a
// sane size, else the render services' picture.
const uint32_t *current_picture(int *w, int *h) {
    if (s_extras && s_extras->present) {
        int pw = 0, ph = 0;
        const uint32_t *px = s_extras->present(s_extras->user, &pw, &ph);
        // Sizes outside 1..8192 are rejected so that later size and pitch arithmetic stays within
        // range; the picture then comes from the render services.
        if (px && pw >= 1 && pw <= 8192 && ph >= 1 && ph <= 8192) {
            *w = pw;
            *h = ph;
            return px;
        }
    }
    i32 rw = 0, rh = 0;
    const u32 *px = cyc_render_present(&rw, &rh);
    *w = rw;
    *h = rh;
    return px;
}

void apply_picture_scale() {
    if (!s_ren) return;
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(s_ren, &ow, &oh);
    // Integer scaling needs an output at least as large as the picture, since SDL does not go
    // below a factor of 1 and the edges would be cut off. A 512x480 picture in a 600x400 output
    // therefore scales by a fraction.
    const bool want = s_set.integer_scale && ow >= s_tex_w && oh >= s_tex_h;
    if ((SDL_RenderGetIntegerScale(s_ren) == SDL_TRUE) != want)
        SDL_RenderSetIntegerScale(s_ren, want ? SDL_TRUE : SDL_FALSE);
}

bool ensure_texture(int w, int h) {
    bool ok;
    if (s_pres) {
        // A matching texture is reused without touching SDL. Only a new size, or an earlier
        // failure, reaches the resize.
        ok = (s_tex_ok && s_tex_w == w && s_tex_h == h) || qp_sdl2_resize(s_pres, w, h);
    } else {
        // The sharp filter takes precedence over the linear one: with both set, the texture is
        // made unfiltered, and show() passes the sharpening factor to the copy.
        s_pres = qp_sdl2_create(s_ren, SDL_PIXELFORMAT_ARGB8888, w, h,
                                s_set.linear_filter && !s_set.sharp_filter ? 1 : 0);
        ok = s_pres != nullptr;
    }
    s_tex_ok = ok;
    if (ok) {
        s_tex_w = w;
        s_tex_h = h;
        // From here on drawing coordinates are picture pixels, which the crosshair and the
        // shader's rectangle in show() rely on.
        SDL_RenderSetLogicalSize(s_ren, w, h);
        apply_picture_scale();
    }
    return ok;
}

void window_size(int display, int *w, int *h) {
    SDL_Rect r;
    // Without usable bounds the size is the plain scale times the picture, because
    // cyc_sdl_fit_window treats zero limits as no limit.
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0) {
        cyc_sdl_fit_window(s_set.window_scale, s_tex_w, s_tex_h, 0, 0, w, h);
        return;
    }
    // Keeps 48 units of the usable height free. With 1920x1040 usable the height limit is 992, so
    // a 256x240 picture at scale 5 (1280x1200) comes down to scale 4 (1024x960).
    cyc_sdl_fit_window(s_set.window_scale, s_tex_w, s_tex_h, r.w, r.h - 48, w, h);
}

void apply_settings() {
    const int synthesis = s_set.synthesis == 1 ? 1 : 0;
    // Acts only on a real change, since other settings such as fullscreen come through here too.
    // Sound is enabled again at the current rate, and what was queued from the old synthesis is
    // dropped.
    if (cyc_audio_synthesis() != synthesis) {
        cyc_set_audio_synthesis(synthesis);
        if (cyc_sdl_audio_device() && cyc_sdl_audio_rate()) {
            cyc_audio_enable(cyc_sdl_audio_rate());
            cyc_sdl_audio_flush();
        }
    }
    if (!s_win) return;
    const Uint32 flags = SDL_GetWindowFlags(s_win);
    // SDL's desktop fullscreen flag contains the plain fullscreen bit, so this mask tells three
    // cases apart: 0 for a window, the plain bit alone, or both bits for desktop fullscreen.
    const Uint32 fs_bits = flags & SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (s_set.fullscreen == 1) {
        if (fs_bits != SDL_WINDOW_FULLSCREEN_DESKTOP) SDL_SetWindowFullscreen(s_win, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        const Uint32 want = s_set.fullscreen == 2 ? SDL_WINDOW_FULLSCREEN : 0;
        if (fs_bits != want) {
            SDL_SetWindowFullscreen(s_win, want);
            if (want == 0) {
                int w = 0, h = 0;
                window_size(SDL_GetWindowDisplayIndex(s_win), &w, &h);
                SDL_SetWindowSize(s_win, w, h);
                s_window_w = w;
                s_window_h = h;
            }
        } else if (want == 0) {
            int w = 0, h = 0;
            window_size(SDL_GetWindowDisplayIndex(s_win), &w, &h);
            // Compares with the size this program last set and not with the window's present size,
            // so a window the player resized by hand keeps its size until the scale, the picture
            // or the display's limits change.
            if (w != s_window_w || h != s_window_h) {
                SDL_SetWindowSize(s_win, w, h);
                s_window_w = w;
                s_window_h = h;
            }
        }
    }
    if (s_ren && s_tex_w > 0) SDL_RenderSetLogicalSize(s_ren, s_tex_w, s_tex_h);
    apply_picture_scale();
    if (s_pres) qp_sdl2_set_linear(s_pres, s_set.linear_filter && !s_set.sharp_filter ? 1 : 0);
}

// Reads the renderer's whole output as ARGB8888; empty on failure.
bool read_output(std::vector<uint32_t> *pixels, int *w, int *h) {
    if (SDL_GetRendererOutputSize(s_ren, w, h) != 0 || *w <= 0 || *h <= 0) return false;
    pixels->assign(static_cast<size_t>(*w) * static_cast<size_t>(*h), 0);
    SDL_Rect viewport;
    // Saved before the scale is dropped, because SDL reports the viewport in units of the current
    // scale.
    SDL_RenderGetViewport(s_ren, &viewport);
    // SDL clips a read to the viewport, which under a logical size covers only the picture.
    // Dropping it brings the black borders into the image too.
    SDL_RenderSetViewport(s_ren, nullptr);
    // With a logical size the full-output read needs the scale dropped too.
    float sx = 1, sy = 1;
    SDL_RenderGetScale(s_ren, &sx, &sy);
    SDL_RenderSetScale(s_ren, 1, 1);
    SDL_Rect all = {0, 0, *w, *h};
    const bool ok = SDL_RenderReadPixels(s_ren, &all, SDL_PIXELFORMAT_ARGB8888, pixels->data(), *w * 4) == 0;
    // The scale goes back before the viewport, since SDL multiplies the viewport by the scale in
    // force when it is set. Both are restored even when the read failed.
    SDL_RenderSetScale(s_ren, sx, sy);
    SDL_RenderSetViewport(s_ren, &viewport);
    return ok;
}

// Writes the whole window to the pending screenshot file and answers the
// request: the path and size, or SDL's error text.
void serve_window_shot() {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    const int32_t id = s_ui_shot_id;
    // Cleared before the work starts, so a failure is answered once and is not tried again with
    // the next picture.
    s_ui_shot_id = -1;
    if (!read_output(&px, &w, &h)) {
        cyc_tcp_err(id, SDL_GetError());
        return;
    }
    if (!qp_png_write_file(s_ui_shot, px.data(), w, h, w)) {
        cyc_tcp_err(id, "cannot write the screenshot file");
        return;
    }
    char quoted[2100];
    qarn_json_quote(s_ui_shot, quoted, sizeof quoted);
    char fields[2200];
    std::snprintf(fields, sizeof fields, "\"path\":%s,\"size\":[%d,%d]", quoted, w, h);
    cyc_tcp_ok(id, fields);
}

// The Zapper's crosshair over a w-wide picture (logical coordinates are the
// picture's): black bars under white lines at the mouse aim, or at the
// Zapper's own point while the control port overrides it; never over an open
// menu. The pointer is hidden over it while the window has input focus.
void draw_crosshair(int w) {
    cyc_zapper_info z;
    std::memset(&z, 0, sizeof z);
    // While the emulation thread runs, the copy made by run_frame_on_thread stands in for the live
    // state.
    if (s_emu_frame_active) z = s_present_zapper;
    else cyc_zapper_state(&z);
    bool drawn = false;
    if (z.port != 0) {
        int x = s_aim_x, y = s_aim_y;
        bool have = true;
        if (s_zapper_override) {
            have = z.x >= 0;
            x = z.x;
            y = z.y;
            // The Zapper's point is in the 256-wide NES picture and is moved to where that lies in
            // a wider one. Centred in a width of 400 the offset is 72, so x = 100 is drawn at 172.
            if (w > 256) x += s_picture_rendered ? cyc_render_native_origin(w) : w / 2 - 128;
        }
        const bool menu = s_have_menu && cyc_ui_menu_open();
        if (have && s_set.zapper_crosshair && x >= 0 && x < w && !menu) {
            const bool focused = (SDL_GetWindowFlags(s_win) & SDL_WINDOW_INPUT_FOCUS) != 0;
            // Calls SDL only when focus and the recorded state differ. Losing focus over the
            // crosshair thus gives the pointer back.
            if (focused != s_pointer_hidden) {
                SDL_ShowCursor(focused ? SDL_DISABLE : SDL_ENABLE);
                s_pointer_hidden = focused;
            }
            // The bars run 5 pixels each way and are 3 wide, the white lines run 4 and are 1 wide,
            // which leaves a black edge of one pixel all round.
            const SDL_Rect bars[2] = {{x - 5, y - 1, 11, 3}, {x - 1, y - 5, 3, 11}};
            SDL_SetRenderDrawColor(s_ren, 0, 0, 0, 255);
            SDL_RenderFillRects(s_ren, bars, 2);
            SDL_SetRenderDrawColor(s_ren, 255, 255, 255, 255);
            SDL_RenderDrawLine(s_ren, x - 4, y, x + 4, y);
            SDL_RenderDrawLine(s_ren, x, y - 4, x, y + 4);
            drawn = true;
        }
    }
    // Covers the ways the crosshair can go away, such as an opened menu, an unplugged Zapper or an
    // aim outside the picture. Only a pointer hidden here is shown again.
    if (!drawn && s_pointer_hidden) {
        SDL_ShowCursor(SDL_ENABLE);
        s_pointer_hidden = false;
    }
}

// Draws the window picture (no present).
void show() {
    int w = 0, h = 0;
    const uint32_t *px = current_picture(&w, &h);
    if (!px) return;
    if (s_have_menu && cyc_ui_menu_open()) cyc_state_ui_picture(px, w, h);
    // With no usable texture this picture is skipped and a pending screenshot request stays
    // pending for a later one.
    if (!ensure_texture(w, h)) return;
    qp_sdl2_upload(s_pres, px, w * 4);
    SDL_SetRenderDrawColor(s_ren, 0, 0, 0, 255);
    SDL_RenderClear(s_ren);
    if (s_set.shader[0] && !s_shader_tried) {
        // Set before the attempt, so that failure counts as tried too.
        s_shader_tried = true;
        s_shader = cyc_shader_create(s_ren, s_set.shader);
        if (!s_shader) std::fprintf(stderr, "[Video shader] unavailable; using standard SDL output\n");
    }
    const SDL_Rect whole = {0, 0, w, h};  // the logical size is the picture's
    // A missing shader or a failed draw leads to the ordinary copy below, so one of the two paths
    // draws the picture.
    bool drawn = s_shader && cyc_shader_draw(s_shader, s_win, s_ren, qp_sdl2_texture(s_pres), &whole,
                                             s_set.linear_filter ? 1 : 0);
    if (!drawn) {
        int sharp = 0;
        // With integer scaling on, the picture already has whole-number steps and the factor stays
        // 0.
        if (s_set.sharp_filter && SDL_RenderGetIntegerScale(s_ren) != SDL_TRUE) {
            float sx = 1, sy = 1;
            SDL_RenderGetScale(s_ren, &sx, &sy);
            // The smaller scale rounded down is the sharpening factor: 2.6 by 3.1 gives 2. Below 2
            // it becomes 0.
            const int f = static_cast<int>(sx < sy ? sx : sy);
            sharp = f >= 2 ? f : 0;
        }
        qp_sdl2_copy(s_pres, qp_sdl2_texture(s_pres), nullptr, nullptr, w, h, sharp);
    }
    draw_crosshair(w);
    cyc_chat_draw(s_ren);
    if (s_have_menu) cyc_ui_render();
    // Served last, so the file holds the crosshair, the chat and the interface, and before the
    // caller presents, because SDL does not keep the back buffer's contents after a present.
    if (s_ui_shot_id >= 0) serve_window_shot();
}

void present_out() {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    // Like the screenshot, this reads the back buffer, so it must run between show() and
    // SDL_RenderPresent.
    if (!read_output(&px, &w, &h)) return;
    char name[2048];
    if (!cyc_host_numbered_name(name, sizeof name, s_present_out, s_frames_done) ||
        !qp_png_write_file(name, px.data(), w, h, w))
        std::fprintf(stderr, "cannot write %s\n", name);
}

double ms_since(uint64_t t, uint64_t base) {
    // Converts to double before subtracting, so a time before the base comes out negative instead
    // of wrapping: 5000 ticks early at 1,000,000 a second is -5.0.
    return (static_cast<double>(t) - static_cast<double>(base)) * 1000.0 / static_cast<double>(s_freq);
}

// Sleeps whole milliseconds less one, then spins until the counter reaches `due`.
void sleep_spin_until(uint64_t due) {
    const uint64_t now = SDL_GetPerformanceCounter();
    if (now >= due) return;
    const uint64_t ms = (due - now) * 1000 / s_freq;
    // The millisecond left out absorbs a late wake-up. For 4.6 ms remaining, ms is 4, the sleep
    // takes 3, and the loop below spins for the other 1.6.
    if (ms > 1) SDL_Delay(static_cast<Uint32>(ms - 1));
    while (SDL_GetPerformanceCounter() < due) {
    }
}

// Shows the in-between pictures due before `deadline` (all ones: none).
void ib_present(uint64_t deadline) {
    for (;;) {
        // Stops when the next picture would fall within half a step of the following real frame.
        // At 10,000,000 ticks a second, a period of 200000 and a rate of 120, the step is 83333:
        // picture 1 passes with 124999, while picture 2 reaches 208332 and ends the series.
        if (!s_ib.active || s_ib.step == 0 || s_ib.index * s_ib.step + s_ib.step / 2 >= s_ib.period) {
            s_ib.active = false;
            return;
        }
        uint64_t due = s_ib.base + s_ib.index * s_ib.step;
        // Starts early by the average cost so that the picture appears near its due time. The test
        // keeps the subtraction from going below zero.
        if (s_ib.cost < due) due -= s_ib.cost;
        const uint64_t now = SDL_GetPerformanceCounter();
        // Leaves s_ib active with the same index, so a later call, made while the next frame is
        // being emulated, can go on from here.
        if ((due > now ? due : now) >= deadline) {
            if (s_pacing_csv) std::fprintf(s_pacing_csv, " [%llu later]", static_cast<unsigned long long>(s_ib.index));
            return;
        }
        sleep_spin_until(due);
        const uint64_t start = SDL_GetPerformanceCounter();
        // The game gets the position within the period as a fraction: picture 1 of the 83333-tick
        // step in 200000 ticks is about 0.417. The callback prepares the picture that show() then
        // fetches.
        s_extras->inbetween(s_extras->user,
                            static_cast<double>(s_ib.index * s_ib.step) / static_cast<double>(s_ib.period));
        show();
        SDL_RenderPresent(s_ren);
        const uint64_t end = SDL_GetPerformanceCounter();
        if (s_pacing_csv)
            std::fprintf(s_pacing_csv, " [%llu at %+.2f shown %+.2f]", static_cast<unsigned long long>(s_ib.index),
                         ms_since(start, s_ib.base), ms_since(end, s_ib.base));
        uint64_t sample = end - start;
        // Caps the sample at half a step, so one stalled present does not pull the next pictures
        // far ahead of time.
        if (sample > s_ib.step / 2) sample = s_ib.step / 2;
        // Moving average with a weight of one eighth for the new sample: a cost of 800 and a
        // sample of 1600 give 900. The first sample is taken as it is.
        s_ib.cost = s_ib.cost == 0 ? sample : (7 * s_ib.cost + sample) / 8;
        ++s_ib.index;
    }
}

// The non-zero rate matters to the frame loop, which divides the counter frequency by it to get
// the step.
bool ib_contract() { return s_extras && s_extras->inbetween && s_extras->inbetween_rate != 0; }

void ib_present_rest(void *) { ib_present(~0ull); }

// Runs the frame on the emulation thread while the main thread shows the
// previous period's remaining in-between pictures. False (nothing run) when
// the thread cannot be made.
bool run_frame_on_thread() {
    cyc_zapper_state(&s_present_zapper);
    s_emu_frame_active = true;
    // The frame runs on the other thread and ib_present_rest on this one, since SDL's renderer has
    // to stay on the thread that made it.
    const bool ran = cyc_emu_thread_run(cyc_run_frame, ib_present_rest, nullptr);
    s_emu_frame_active = false;
    return ran;
}

// Pacing services over SDL and the platform timer.
uint64_t io_counter(void *) { return SDL_GetPerformanceCounter(); }
// The pacing counts in units of 100 ns and the platform timer in nanoseconds: 149500 units become
// 14950000 ns, or 14.95 ms.
bool io_timer_wait(void *, uint64_t due_100ns) { return plat_sleep_relative_ns(due_100ns * 100); }
void io_delay(void *, uint32_t ms) { SDL_Delay(ms); }
// The window's own VSync record follows every switch the pacing makes.
bool io_vsync(void *, bool on) {
    // A refused switch leaves the record unchanged and returns false, on which the pacing keeps
    // its own flag as well.
    if (SDL_RenderSetVSync(s_ren, on ? 1 : 0) != 0) return false;
    s_vsync_active = on;
    return true;
}
const cyc_pacing_io PACING_IO = {nullptr, io_counter, io_timer_wait, io_delay, io_vsync};

// Destroys the shader, the presentation, the renderer and the window (the
// pointer shown again) and quits SDL.
void release_video() {
    // The shader and the presentation were made on the renderer and go before it, the renderer
    // goes before its window, and SDL itself comes last.
    if (s_shader) cyc_shader_destroy(s_shader, 0);
    s_shader = nullptr;
    if (s_pointer_hidden) SDL_ShowCursor(SDL_ENABLE);
    s_pointer_hidden = false;
    if (s_pres) qp_sdl2_destroy(s_pres);
    s_pres = nullptr;
    if (s_ren) SDL_DestroyRenderer(s_ren);
    if (s_win) SDL_DestroyWindow(s_win);
    s_ren = nullptr;
    s_win = nullptr;
    SDL_Quit();
}

// The start-failure report; returns 1.
int start_failure(const char *message) {
    std::fprintf(stderr, "%s\n", message);
    cyc_diagnostics_note("error title=%s text=%s", "Cannot start game", message);
    // The box comes before release_video, which destroys the window it belongs to and shuts SDL
    // down. The window is null when SDL_Init or its creation failed, and SDL then shows a box
    // without a parent.
    if (!no_boxes()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Cannot start game", message, s_win);
    release_video();
    return 1;
}

SDL_Renderer *make_renderer() {
    SDL_Renderer *r = nullptr;
    // A configured shader makes the OpenGL driver the first choice, unless SDL_RENDER_DRIVER
    // already names one. If that driver is missing or fails, the usual choice follows:
    // accelerated, then software.
    if (cyc_shader_available() && s_set.shader[0] && !std::getenv("SDL_RENDER_DRIVER")) {
        for (int i = 0; i < SDL_GetNumRenderDrivers() && !r; ++i) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, "opengl") == 0)
                r = SDL_CreateRenderer(s_win, i, SDL_RENDERER_ACCELERATED);
        }
    }
    if (!r) r = SDL_CreateRenderer(s_win, -1, SDL_RENDERER_ACCELERATED);
    if (!r) r = SDL_CreateRenderer(s_win, -1, SDL_RENDERER_SOFTWARE);
    return r;
}

void vsync_probe() {
    s_vsync_active = s_vsync_supported = false;
    if (!s_set.vsync) return;
    if (SDL_RenderSetVSync(s_ren, 1) == 0) {
        // VSync counts as supported only when it can be switched on and off again, because the
        // pacing turns it off for fast frames.
        if (SDL_RenderSetVSync(s_ren, 0) == 0) {
            s_vsync_supported = true;
        } else {
            // This renderer accepted VSync but will not let go of it, which would hold fast frames
            // back. It is replaced by one created without VSync, and support stays false. The new
            // one can be null, so the caller checks s_ren afterwards.
            SDL_DestroyRenderer(s_ren);
            s_ren = SDL_CreateRenderer(s_win, -1, SDL_RENDERER_ACCELERATED);
            if (!s_ren) s_ren = SDL_CreateRenderer(s_win, -1, SDL_RENDERER_SOFTWARE);
        }
    }
    const bool want = s_set.vsync && !s_uncapped;
    if (s_ren && want != s_vsync_active && s_vsync_supported && SDL_RenderSetVSync(s_ren, want ? 1 : 0) == 0)
        s_vsync_active = want;
}

// ui host services.
void ui_request_quit() { s_running = false; }
uint32_t ui_frames_done() { return static_cast<uint32_t>(s_frames_done); }
uint64_t ui_now_ms() { return SDL_GetTicks64(); }
bool ui_restore(const void *data, size_t size, char *error, size_t error_size) {
    if (nes_netplay_active()) {
        if (error && error_size) std::snprintf(error, error_size, "State loading is unavailable during online play");
        return false;
    }
    // A failed load returns before the frame number, the session or the sound is touched; the
    // reason is in the caller's buffer.
    if (!cyc_state_load(data, size, error, error_size)) return false;
    cyc_session_state_loaded();
    // The loaded state brings its own frame number. The queued sound belongs to the moment before
    // the load and is dropped.
    s_frames_done = cyc_ring_frame;
    cyc_sdl_audio_flush();
    return true;
}
bool ui_states_available() { return !nes_netplay_active(); }

// Frame input: the control port's hold counters, SDL's events (to the in-game
// interface, the game's event slot or the menu's navigation), the keyboard and
// controllers through the bindings, the shortcuts on their edges, the menu and
// toast state; then, for a running frame, the input applied offline or
// offered to the netplay admission.
struct frame_input {
    cyc_input_result res;
    bool fast_forward;
    bool focused;
};

// Hold counters set by the control port (frames left).
uint32_t s_key_hold[512];
uint32_t s_pad_hold[21];
// Eight per player in the order a, b, select, start, up, down, left, right: 0..7 belong to the
// first player and 8..15 to the second.
uint32_t s_act_hold[16];
uint32_t s_game_hold[4];
uint32_t s_sc_hold[CYC_SHORTCUTS];

// The shortcut states of the iteration before, against which edge() finds the fresh presses.
uint8_t s_prev_sc[CYC_SHORTCUTS];
int s_shot_counter = 0;
bool s_menu_was_open = false;
// Set when the menu closes. settle_input then blanks both pads and the game buttons until
// everything has been let go, so the press that left the menu does not act in the game.
bool s_release_pending = false;

// Controllers and the frame's raw input.
SDL_GameController *s_pads[CYC_CONTROLLERS];
// Only the first s_pad_count entries of s_pads and s_pad_guid are valid; older ones stay in the
// arrays after a recount.
int32_t s_pad_count = 0;
char s_pad_guid[CYC_CONTROLLERS][40];
uint8_t s_keys[512];
uint8_t s_pressed[512];  // keys that went down in this iteration's events
// Stays set after Alt is released while Enter is still down, which keeps the tail of an Alt+Enter
// from counting as a plain Enter.
bool s_fullscreen_chord = false;

// The virtual pad script.
std::vector<cyc_vpad_step> s_vpad;
// Index of the first script step not applied yet; equal to the number of steps when the script is
// done.
int32_t s_vpad_next = 0;
SDL_Joystick *s_vpad_joy = nullptr;


// Notes shown as the toast.
char s_note_title[64] = "";
char s_note_body[128] = "";
uint64_t s_note_until = 0;
bool s_toast_up = false;
char s_toast_title[128] = "";
char s_toast_body[256] = "";
char s_slot_path[1200] = "";

void on_resized() {
    int ow = 0, oh = 0;
    // Asks for the output size in pixels, which differs from the window size on a high-DPI
    // display.
    SDL_GetRendererOutputSize(s_ren, &ow, &oh);
    cyc_video_window_resized(ow, oh);
    apply_picture_scale();
}

void note(const char *title, const char *body) {
    copy_text(s_note_title, sizeof s_note_title, title);
    copy_text(s_note_body, sizeof s_note_body, body);
    // Shows for 2.5 seconds on SDL's millisecond clock. A newer note replaces the text and starts
    // the time again.
    s_note_until = SDL_GetTicks64() + 2500;
    std::printf("[cyc state] f=%ld %s%s%s\n", s_frames_done, s_note_title, s_note_body[0] ? ": " : "", s_note_body);
    std::fflush(stdout);
}

bool compute_slot_path(char *out, size_t size) {
    // SDL allocates this text and it goes back through SDL_free once the slot path has been built.
    char *base = SDL_GetBasePath();
    const bool ok = cyc_slot_path(base, cyc_settings_default_path(), s_image, s_fds, out, size);
    SDL_free(base);
    return ok;
}

// Creates the slot's folder (its last level only); an existing one is fine.
void make_slot_folder(const char *path) {
    char folder[1200];
    cyc_slot_folder(path, folder, sizeof folder);
    if (folder[0]) mkdir(folder, 0777);
}

bool save_state_slot() {
    char path[1200];
    char message[256] = "";
    bool ok = false;
    // The refusals and a failed write all leave their reason in message, so the note below can
    // show it whichever step failed.
    if (nes_netplay_active()) {
        copy_text(message, sizeof message, "Save states are unavailable during online play");
    } else if (!compute_slot_path(path, sizeof path)) {
        copy_text(message, sizeof message, "the save-state path is too long");
    } else {
        make_slot_folder(path);
        ok = cyc_state_save_file(path, message, sizeof message);
    }
    if (ok) note("STATE SAVED", nullptr);
    else note("STATE NOT SAVED", message);
    return ok;
}

bool load_state_slot() {
    char path[1200];
    char message[256] = "";
    bool ok = false;
    if (nes_netplay_active()) {
        copy_text(message, sizeof message, "Load state is unavailable during online play");
    } else if (!compute_slot_path(path, sizeof path)) {
        copy_text(message, sizeof message, "the save-state path is too long");
    } else {
        make_slot_folder(path);
        ok = cyc_state_load_file(path, message, sizeof message);
    }
    if (!ok) {
        note("STATE NOT LOADED", message);
        return false;
    }
    // The state is in place at this point. The frame number follows the ring, the session is told,
    // the state interface is reset and the old sound is dropped. Unlike ui_restore, this path also
    // resets the state interface.
    s_frames_done = static_cast<long>(cyc_ring_frame);
    cyc_session_state_loaded();
    cyc_state_ui_reset();
    cyc_sdl_audio_flush();
    note("STATE LOADED", nullptr);
    return true;
}

void state_mods_changed() {
    cyc_state_ui_reset();
    cyc_session_mods_reapply();
}

// Opens every game controller SDL knows, in index order, up to eight.
void open_pads() {
    // Closes and reopens all of them, because SDL's device indices shift when one is plugged in or
    // removed, and the slots here follow that order.
    for (int i = 0; i < s_pad_count; ++i)
        if (s_pads[i]) SDL_GameControllerClose(s_pads[i]);
    s_pad_count = 0;
    for (int i = 0; i < SDL_NumJoysticks() && s_pad_count < CYC_CONTROLLERS; ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController *c = SDL_GameControllerOpen(i);
        if (!c) continue;
        s_pads[s_pad_count] = c;
        // The device index and the slot can differ: with a plain joystick at index 0 and a
        // controller at 1, the controller takes slot 0, so the GUID is read by i and stored by
        // s_pad_count.
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), s_pad_guid[s_pad_count], 40);
        const char *name = SDL_GameControllerName(c);
        std::printf("[cyc input] controller %d: %s (%s)\n", s_pad_count, name ? name : "", s_pad_guid[s_pad_count]);
        ++s_pad_count;
    }
    std::fflush(stdout);
}

// The frame's raw input: keys (SDL's state or a control-port hold) and the
// keys pressed in this iteration's events (for the shortcuts' edges), the
// Alt+Enter chord kept from leaking Return, and every open controller.
void read_frame(cyc_input_frame *frame) {
    std::memset(frame, 0, sizeof *frame);
    int count = 0;
    const Uint8 *sdl_keys = SDL_GetKeyboardState(&count);
    // A key is down if SDL says so or a control-port hold is running. Scancodes beyond SDL's table
    // count as up unless held.
    for (int k = 0; k < 512; ++k) s_keys[k] = ((k < count && sdl_keys[k]) || s_key_hold[k] != 0) ? 1 : 0;
    const bool alt = s_keys[SDL_SCANCODE_LALT] || s_keys[SDL_SCANCODE_RALT];
    const bool enter = s_keys[SDL_SCANCODE_RETURN] || s_keys[SDL_SCANCODE_KP_ENTER];
    // With Alt down the flag follows Enter. If Alt is released first, Enter is blanked until it
    // comes up too; once both are up the flag clears.
    if (alt) {
        s_fullscreen_chord = enter;
    } else if (!enter) {
        s_fullscreen_chord = false;
    } else if (s_fullscreen_chord) {
        s_keys[SDL_SCANCODE_RETURN] = 0;
        s_keys[SDL_SCANCODE_KP_ENTER] = 0;
    }
    frame->keys = s_keys;
    // drain_events fills this table, so a full read has to come after it. axis_player reads in the
    // middle of the draining and sees the presses collected so far.
    frame->pressed = s_pressed;
    frame->key_count = 512;
    frame->controller_count = s_pad_count;
    for (int i = 0; i < s_pad_count; ++i) {
        for (int b = 0; b < 21; ++b)
            if (SDL_GameControllerGetButton(s_pads[i], static_cast<SDL_GameControllerButton>(b)))
                frame->buttons[i] |= 1u << b;
        for (int a = 0; a < 6; ++a)
            frame->axes[i][a] = SDL_GameControllerGetAxis(s_pads[i], static_cast<SDL_GameControllerAxis>(a));
        // Points into s_pad_guid, so the frame must not be used after open_pads has filled the
        // slots again.
        frame->guid[i] = s_pad_guid[i];
    }
}

// Reads the --virtual-pad script and attaches the virtual controller; any
// failure is reported and leaves no virtual pad.
// Attaches and opens the virtual controller (21 buttons, 6 axes).
bool attach_vpad() {
    SDL_VirtualJoystickDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // 21 buttons and 6 axes are the sets read_frame reads from a controller, so a step of the
    // script can reach all of them.
    desc.naxes = 6;
    desc.nbuttons = 21;
    desc.name = "ZUVUdoz virtual controller";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index >= 0) s_vpad_joy = SDL_JoystickOpen(index);
    return s_vpad_joy != nullptr;
}

void vpad_load() {
    s_vpad.clear();
    s_vpad_next = 0;
    if (!s_vpad_path[0]) return;
    // A regular file only: a FIFO without a writer must not stall the start.
    std::string text;
    if (!qarn_file_read_all(s_vpad_path, SIZE_MAX, &text)) {
        std::fprintf(stderr, "cannot read %s\n", s_vpad_path);
        return;
    }
    s_vpad.reserve(32);
    char bad[256];
    if (!cyc_vpad_parse(text.data(), text.size(), &s_vpad, bad, sizeof bad)) {
        std::fprintf(stderr, "%s: unknown controller input %s\n", s_vpad_path, bad);
        // The steps parsed before the bad word are thrown away, so a faulty script plays nothing
        // instead of its first part.
        s_vpad.clear();
        return;
    }
    if (!attach_vpad()) {
        std::fprintf(stderr, "virtual controller: %s\n", SDL_GetError());
        s_vpad.clear();
        return;
    }
    std::printf("[cyc input] virtual controller attached (%d steps)\n", static_cast<int>(s_vpad.size()));
    std::fflush(stdout);
}

// Applies the script's steps due at this frame.
void vpad_play() {
    if (!s_vpad_joy) return;
    bool applied = false;
    // Takes all the steps that are due, also when the frame number has jumped ahead. A step holds
    // the whole controller, so the last one applied decides the state.
    while (s_vpad_next < static_cast<int32_t>(s_vpad.size()) && s_vpad[s_vpad_next].frame <= s_frames_done) {
        const cyc_vpad_step &s = s_vpad[s_vpad_next++];
        for (int b = 0; b < 21; ++b) SDL_JoystickSetVirtualButton(s_vpad_joy, b, (s.buttons >> b) & 1u);
        for (int a = 0; a < 6; ++a) SDL_JoystickSetVirtualAxis(s_vpad_joy, a, s.axes[a]);
        applied = true;
    }
    if (applied) {
        std::printf("[cyc input] f=%ld virtual controller step %d\n", s_frames_done, s_vpad_next);
        std::fflush(stdout);
    }
}

void vpad_release() {
    if (s_vpad_joy) {
        // Detaching needs a device index, which may have changed since the attach. The instance id
        // is fixed, so it is read before the close and used to find the device again.
        const SDL_JoystickID id = SDL_JoystickInstanceID(s_vpad_joy);
        SDL_JoystickClose(s_vpad_joy);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    s_vpad_joy = nullptr;
    s_vpad.clear();
    s_vpad_next = 0;
}

// Maps a window point to the NES picture (and the picture, for the crosshair).
void zapper_window_point(int wx, int wy, int *nes_x, int *nes_y, int *pic_x, int *pic_y) {
    float px = 0, py = 0;
    // SDL undoes the scale and the borders here, so the result is in picture pixels.
    SDL_RenderWindowToLogical(s_ren, wx, wy, &px, &py);
    int w = 0, h = 0;
    // Finds the size by the same rule as current_picture, but also has to know which source
    // answered, because the place of the NES area depends on it.
    bool from_render = true;
    if (s_extras && s_extras->present) {
        int pw = 0, ph = 0;
        if (s_extras->present(s_extras->user, &pw, &ph) && pw >= 1 && pw <= 8192 && ph >= 1 && ph <= 8192) {
            w = pw;
            h = ph;
            from_render = false;
        }
    }
    if (from_render) {
        i32 rw = 0, rh = 0;
        cyc_render_present(&rw, &rh);
        w = rw;
        h = rh;
    }
    // Left edge of the 256-wide NES area. In a game's own picture it is taken as centred, so a
    // width of 400 gives 72; up to 256 wide it is 0.
    const int origin = w > 256 ? (from_render ? cyc_render_native_origin(w) : w / 2 - 128) : 0;
    cyc_zapper_map(px, py, w, h, origin, nes_x, nes_y, pic_x, pic_y);
}

void zapper_frame() {
    cyc_zapper_info z;
    std::memset(&z, 0, sizeof z);
    cyc_zapper_state(&z);
    // With no Zapper plugged in, or with the control port aiming, the mouse must not overwrite the
    // Zapper's state or the aim.
    if (z.port == 0 || s_zapper_override) return;
    int mx = 0, my = 0;
    const Uint32 buttons = SDL_GetMouseState(&mx, &my);
    bool trigger = (buttons & SDL_BUTTON_LMASK) != 0;
    // The click that closed the menu may still be down. The trigger stays off until the button has
    // been seen up once.
    if (s_zapper_release) {
        if (!trigger) s_zapper_release = false;
        trigger = false;
    }
    int x = -1, y = -1;
    s_aim_x = s_aim_y = -1;
    // With mouse aiming off or the pointer outside this window, the aim stays at -1, -1 and the
    // trigger up, so a click elsewhere does not fire.
    if (!s_set.zapper_mouse || SDL_GetMouseFocus() != s_win) trigger = false;
    else zapper_window_point(mx, my, &x, &y, &s_aim_x, &s_aim_y);
    cyc_set_zapper(static_cast<unsigned>(x), static_cast<unsigned>(y), trigger ? 1 : 0);
}

// The player whose controller sent an axis event: 0 or 1, else -1.
int axis_player(SDL_JoystickID which) {
    cyc_input_frame frame;
    read_frame(&frame);
    cyc_input_result res;
    // Runs the full evaluation only for its choice of controllers, which keeps the player reported
    // for an event the same as the one whose pad it moves.
    cyc_input_eval(&s_set.bindings, &frame, &res);
    int player = -1;
    for (int p = 0; p < 2; ++p) {
        const int c = res.controller[p];
        // The event carries SDL's instance id and not a slot, so the slot's controller is asked
        // for its own. With both players on one controller the second player is the answer.
        if (c >= 0 && c < s_pad_count &&
            SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(s_pads[c])) == which)
            player = p;
    }
    return player;
}

bool is_enter_event(const SDL_Event &ev) {
    return (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) &&
           (ev.key.keysym.scancode == SDL_SCANCODE_RETURN || ev.key.keysym.scancode == SDL_SCANCODE_KP_ENTER);
}

bool enter_dropped(const SDL_Event &ev) {
    if (!is_enter_event(ev)) return false;
    // Alt may be known from the event, from SDL's current modifiers, from a hold or from the chord
    // kept by read_frame. Any of them keeps this Enter from the menu and the game.
    return (ev.key.keysym.mod & KMOD_ALT) || (SDL_GetModState() & KMOD_ALT) ||
           s_key_hold[SDL_SCANCODE_LALT] || s_key_hold[SDL_SCANCODE_RALT] || s_fullscreen_chord;
}

bool window_focused() { return s_win && (SDL_GetWindowFlags(s_win) & SDL_WINDOW_INPUT_FOCUS) != 0; }

// The effects every event has, menu or not.
void event_common(const SDL_Event &ev) {
    switch (ev.type) {
    case SDL_QUIT:
        s_running = false;
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        // A render reset loses what was drawn into render targets, so the sharp stage is reset and
        // the shader is dropped. show() builds a new shader because the tried flag is cleared too.
        if (s_pres) qp_sdl2_reset_sharp(s_pres);
        if (s_shader) cyc_shader_destroy(s_shader, ev.type == SDL_RENDER_DEVICE_RESET);
        s_shader = nullptr;
        s_shader_tried = false;
        break;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_LEAVE || ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            // Asks SDL for the real pointer state, so it comes back whoever hid it.
            if (SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE) SDL_ShowCursor(SDL_ENABLE);
        } else if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || ev.window.event == SDL_WINDOWEVENT_RESIZED) {
            on_resized();
        }
        break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        // Runs for additions and removals alike, and also gives the virtual controller its slot
        // when SDL reports it.
        open_pads();
        break;
    default:
        break;
    }
}

void menu_nav(const SDL_Event &ev) {
    if (ev.type == SDL_KEYDOWN) {
        // Navigation codes: 6 for Enter, Space and button A, 1 for Escape, Backspace and button B,
        // and 2 to 5 for up, down, left and right. 0 sends nothing.
        int code = 0;
        switch (ev.key.keysym.scancode) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_SPACE:
        case SDL_SCANCODE_KP_ENTER: code = 6; break;
        case SDL_SCANCODE_ESCAPE:
            // When Escape is also the menu shortcut, shortcuts() toggles the menu for this press,
            // and a navigation step as well would handle it twice.
            code = s_set.bindings.shortcut[CYC_SHORTCUT_MENU].key == SDL_SCANCODE_ESCAPE ? 0 : 1;
            break;
        case SDL_SCANCODE_BACKSPACE: code = 1; break;
        case SDL_SCANCODE_UP: code = 2; break;
        case SDL_SCANCODE_DOWN: code = 3; break;
        case SDL_SCANCODE_LEFT: code = 4; break;
        case SDL_SCANCODE_RIGHT: code = 5; break;
        default: break;
        }
        if (code) cyc_ui_nav(code, ev.key.repeat != 0);
    } else if (ev.type == SDL_CONTROLLERBUTTONDOWN) {
        // Controller codes are the SDL button plus 1, so button 4 is stored as 5. A button bound
        // to the menu shortcut is left to shortcuts(), as with Escape.
        if (s_set.bindings.shortcut[CYC_SHORTCUT_MENU].pad == ev.cbutton.button + 1) return;
        int code = 0;
        switch (ev.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: code = 6; break;
        case SDL_CONTROLLER_BUTTON_B: code = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: code = 2; break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: code = 3; break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: code = 4; break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: code = 5; break;
        default: break;
        }
        if (code) cyc_ui_nav(code, false);
    }
}

// Drains SDL's queue; true when the menu was open for any event.
bool drain_events() {
    bool menu_seen = false;
    const bool online = nes_netplay_active();
    SDL_Event ev;
    // Cleared once per iteration before polling, so a key pressed and released between two frames
    // still shows up in this frame's table.
    std::memset(s_pressed, 0, sizeof s_pressed);
    while (SDL_PollEvent(&ev)) {
        if (enter_dropped(ev)) continue;
        if (ev.type == SDL_KEYDOWN && !ev.key.repeat) {
            const int sc = ev.key.keysym.scancode;
            // Scancode 0 means an unbound key and is left out. Automatic repeats were filtered
            // above, because they are no new press.
            if (sc > 0 && sc < 512) s_pressed[sc] = 1;
        }
        // Read before the interface handles the event, so the event that closes the menu still
        // counts as the menu's and does not reach the game.
        const bool menu = s_have_menu && cyc_ui_menu_open();
        if (s_have_menu) cyc_ui_process_event(&ev);
        if (menu) {
            menu_seen = true;
            // Of the events that arrive under an open menu, only the removal of a controller is
            // passed on to the session.
            if (!online && ev.type == SDL_CONTROLLERDEVICEREMOVED) cyc_session_event(&ev, static_cast<u32>(-1));
            menu_nav(ev);
        } else if (!online) {
            // A game held by the pause or by lost focus gets no events, except the removal of a
            // controller.
            bool to_game = !s_review_paused && !(s_pause_unfocused && !s_hidden && !window_focused());
            if (ev.type == SDL_CONTROLLERDEVICEREMOVED) to_game = true;
            if (to_game) {
                // Only stick and trigger movements carry a player; the others pass -1.
                const int player = ev.type == SDL_CONTROLLERAXISMOTION ? axis_player(ev.caxis.which) : -1;
                cyc_session_event(&ev, static_cast<u32>(player));
            }
        }
        // Comes after the routing, because it can reopen the controllers, while axis_player has to
        // look the sender up in the present slots.
        event_common(ev);
    }
    return menu_seen;
}

bool append_bytes(void *user, const uint8_t *bytes, size_t count) {
    auto *out = static_cast<std::vector<uint8_t> *>(user);
    out->insert(out->end(), bytes, bytes + count);
    return true;
}

bool path_taken(const char *path) {
    struct stat st;
    // lstat looks at the name itself, so a link that points nowhere counts as taken too.
    return lstat(path, &st) == 0;
}

// A screenshot that was not written: the reason on stderr and in a note on
// screen (the player pressed a key and sees nothing else).
void screenshot_failed(const char *why) {
    std::fprintf(stderr, "%s\n", why);
    note("SCREENSHOT NOT SAVED", why);
}

// Writes the current picture as the next free "cyc_shot_%04d.png" of the
// working folder: the PNG bytes go through the atomic create, so the file
// appears whole or not at all and an existing file is never overwritten.
void take_screenshot() {
    int w = 0, h = 0;
    const uint32_t *px = current_picture(&w, &h);
    if (!px || w <= 0 || h <= 0) return;
    std::vector<uint8_t> png;
    try {
        // A non-zero result and a lack of memory in append_bytes both end with an empty vector,
        // which is the one failure test below.
        if (qp_png_write_argb_sink(append_bytes, &png, px, w, h, w) != 0) png.clear();
    } catch (const std::bad_alloc &) {
        png.clear();
    }
    if (png.empty()) {
        screenshot_failed("cannot encode a screenshot");
        return;
    }
    // The counter stays where the last search ended, so later shots skip the numbers already
    // tried. It moves past a number once that file is written.
    for (; s_shot_counter <= 9999; ++s_shot_counter) {
        char name[32];
        std::snprintf(name, sizeof name, "cyc_shot_%04d.png", s_shot_counter);
        if (path_taken(name)) continue;
        if (qarn_atomic_file_create(name, png.data(), png.size())) {
            ++s_shot_counter;
            std::printf("saved %s\n", name);
            std::fflush(stdout);
            return;
        }
        // If the name exists now, another writer took it between the test and the create, and the
        // next number is tried. Other failures would hit each number alike, so they end the
        // search.
        if (path_taken(name)) continue;  // made meanwhile by someone else
        char why[64];
        std::snprintf(why, sizeof why, "cannot write %s", name);
        screenshot_failed(why);
        return;
    }
    screenshot_failed("cannot write a screenshot: every cyc_shot number is taken");
}

// True only in the first iteration a shortcut is down, so holding it acts once.
bool edge(const cyc_input_result &r, int k) { return r.shortcut[k] && !s_prev_sc[k]; }

void shortcuts(const cyc_input_result &r, bool menu_seen) {
    // If the menu was open while the events were read and is closed now, this same press already
    // closed it, and toggling would open it again. With the menu unseen, or still open, the toggle
    // goes ahead.
    if (edge(r, CYC_SHORTCUT_MENU) && s_have_menu && (!menu_seen || cyc_ui_menu_open())) {
        cyc_ui_toggle_menu();
        std::printf("[cyc ui] f=%ld menu %s\n", s_frames_done, cyc_ui_menu_open() ? "open" : "closed");
        std::fflush(stdout);
    }
    if (edge(r, CYC_SHORTCUT_DISK) && s_fds) cyc_host_disk_press(SDL_GetTicks64(), s_frames_done);
    if (edge(r, CYC_SHORTCUT_FULLSCREEN)) {
        // Either fullscreen mode, 1 or 2, returns to the window; from the window it goes to 1, the
        // desktop mode.
        s_set.fullscreen = s_set.fullscreen == 0 ? 1 : 0;
        apply_settings();
        save_settings();
    }
    const bool states = edge(r, CYC_SHORTCUT_STATE_MENU), rewind = edge(r, CYC_SHORTCUT_REWIND);
    // If both are pressed at once the rewind view wins. The current picture is handed over before
    // the view opens.
    if ((states || rewind) && s_have_menu) {
        int w = 0, h = 0;
        if (const uint32_t *px = current_picture(&w, &h)) cyc_state_ui_picture(px, w, h);
        cyc_ui_open_states(rewind ? 1 : 0);
    }
    if (edge(r, CYC_SHORTCUT_SCREENSHOT)) take_screenshot();
    // Last step, since each edge test above compares with the old values.
    std::memcpy(s_prev_sc, r.shortcut, sizeof s_prev_sc);
}

void settle_toast() {
    const bool disk = s_fds && cyc_host_disk_action();
    cyc_disk_toast toast;
    std::memset(&toast, 0, sizeof toast);
    // A disk notice comes before a note. The note's time runs on meanwhile, so it appears
    // afterwards only if some of its 2.5 seconds are left.
    if (disk && cyc_disk_action_toast(cyc_host_disk_action(), SDL_GetTicks64(), &toast) && toast.showing) {
        char hint[64];
        const cyc_binding &b = s_set.bindings.shortcut[CYC_SHORTCUT_DISK];
        cyc_binding_hint(b.key, b.pad, hint, sizeof hint);
        cyc_disk_toast_text(&toast, hint, s_toast_title, sizeof s_toast_title, s_toast_body, sizeof s_toast_body);
        s_toast_up = true;
    } else if (SDL_GetTicks64() < s_note_until) {
        copy_text(s_toast_title, sizeof s_toast_title, s_note_title);
        copy_text(s_toast_body, sizeof s_toast_body, s_note_body);
        s_toast_up = true;
    } else {
        s_toast_up = false;
    }
    // Null texts take the toast down, so this is called each time and not only when something
    // changes.
    if (s_have_menu) cyc_ui_set_toast(s_toast_up ? s_toast_title : nullptr, s_toast_up ? s_toast_body : nullptr);
}

// Gathers one iteration's input (hold countdowns, events, bindings,
// shortcuts, menu and toast state).
frame_input gather_input() {
    frame_input in;
    std::memset(&in, 0, sizeof in);
    for (int k = 0; k < 512; ++k) {
        // Counts down before the keys are read: a count of 3 leaves the key down in this pass and
        // the next and releases it in the third.
        if (s_key_hold[k] == 0 || --s_key_hold[k] != 0) continue;
        SDL_Event up;
        std::memset(&up, 0, sizeof up);
        up.type = SDL_KEYUP;
        up.key.state = SDL_RELEASED;
        up.key.keysym.scancode = static_cast<SDL_Scancode>(k);
        up.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(k));
        up.key.windowID = s_win ? SDL_GetWindowID(s_win) : 0;
        // SDL knows nothing of a held key, so the release is queued as an event for those who
        // follow events and not the key table. drain_events picks it up in this same iteration.
        SDL_PushEvent(&up);
    }
    // Pressing was done when the hold was set; here the virtual button comes up as its count
    // reaches 0.
    for (int b = 0; b < 21; ++b)
        if (s_pad_hold[b] && --s_pad_hold[b] == 0 && s_vpad_joy) SDL_JoystickSetVirtualButton(s_vpad_joy, b, 0);
    for (uint32_t &c : s_act_hold)
        if (c) --c;
    for (uint32_t &c : s_game_hold)
        if (c) --c;
    for (uint32_t &c : s_sc_hold)
        if (c) --c;

    // Goes first because polling is also what updates SDL's key and controller state, which
    // read_frame reads next.
    const bool menu_seen = drain_events();
    in.focused = window_focused();

    cyc_input_frame frame;
    read_frame(&frame);
    cyc_input_eval(&s_set.bindings, &frame, &in.res);
    // Adds the holds to what the bindings gave. Hold 9 is the second player's b: 9 / 8 selects pad
    // 1, and 0x80 shifted by 1 gives bit 6.
    for (int i = 0; i < 16; ++i)
        if (s_act_hold[i]) in.res.pad[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
    // Two per player: hold 3 sets bit 1, R, for the second player.
    for (int i = 0; i < 4; ++i)
        if (s_game_hold[i]) in.res.game_buttons[i / 2] |= 1u << (i % 2);
    for (int i = 0; i < CYC_SHORTCUTS; ++i)
        if (s_sc_hold[i]) in.res.shortcut[i] = 1;
    // Read after the control port's holds are merged, so a held shortcut fast-forwards like a
    // pressed one.
    in.fast_forward = in.res.shortcut[CYC_SHORTCUT_FAST_FORWARD] != 0;

    // Before the menu test below, so a menu opened or closed by this press is already seen in this
    // iteration.
    shortcuts(in.res, menu_seen);

    if (s_have_menu && cyc_ui_menu_open()) {
        // Repeated for as long as the menu is open, so no sound from before it plays on
        // underneath.
        cyc_sdl_audio_flush();
        s_menu_was_open = true;
    } else if (s_menu_was_open) {
        s_menu_was_open = false;
        // Both the mouse trigger and the pads wait for a release after the menu, each with its own
        // flag, because they are let go at different times.
        s_zapper_release = true;
        s_release_pending = true;
    }
    settle_toast();
    return in;
}

// The first half of applying a running frame's input, offline and online:
// the window's input script, the release after the menu, the chat's filter.
struct applied_input {
    u8 pads[2];       // before the chat filter
    u32 words[2];
    u8 record[4];     // {filtered pad 1, pad 2, the same two again}
};

applied_input settle_input(const frame_input &in) {
    applied_input a;
    std::memset(&a, 0, sizeof a);
    a.pads[0] = in.res.pad[0];
    a.pads[1] = in.res.pad[1];
    a.words[0] = in.res.game_buttons[0];
    a.words[1] = in.res.game_buttons[1];
    u8 script[4] = {0, 0, 0, 0};
    // When the window's script has an entry for this frame, it replaces both pads, whatever the
    // player holds.
    if (cyc_host_window_replay(static_cast<int>(s_frames_done), script, 2)) {
        a.pads[0] = script[0];
        a.pads[1] = script[1];
    }
    cyc_host_window_game_input(a.words, 2);
    if (s_release_pending) {
        // The frame in which all is released clears the flag and passes its empty input on; the
        // frames before it are blanked.
        if (!a.pads[0] && !a.pads[1] && !a.words[0] && !a.words[1]) s_release_pending = false;
        else a.pads[0] = a.pads[1] = 0, a.words[0] = a.words[1] = 0;
    }
    // Only the first player's pad goes through the chat. The second pair in record keeps the
    // filtered pads apart from the first pair, which is what the session call receives.
    a.record[0] = a.record[2] = cyc_chat_frame(a.pads[0]);
    a.record[1] = a.record[3] = a.pads[1];
    return a;
}

void apply_offline_input(const frame_input &in) {
    if (s_scripted) {
        // The runtime's input script drives the pads (headless rules: the
        // logical bytes, game words and cheats of the script).
        u8 logical[4] = {0, 0, 0, 0};
        u32 words[4] = {0, 0, 0, 0};
        // The script's step for this frame has to be applied before its bytes and words are copied
        // out of cyc_input.
        cyc_input_apply(static_cast<int>(s_frames_done));
        for (int s = 0; s < 4; ++s) {
            logical[s] = cyc_input_logical_byte(s);
            words[s] = cyc_input.input_game[s];
        }
        u8 pads[2] = {cyc_input.input_held[0], cyc_input.input_held[1]};
        // Copied before the session call, so the replay gets the pads as they were before it
        // alongside those after it.
        const u8 pads_in[2] = {pads[0], pads[1]};
        cyc_session_logical_input(logical, 4);
        cyc_session_game_input(words, 4);
        cyc_session_input(pads);
        cyc_set_controller(0, pads[0]);
        cyc_set_controller(1, pads[1]);
        zapper_frame();
        // The cheats run here only if the script contains cheat commands, while a live frame runs
        // them each time.
        if (cyc_input.cheat_commands) cyc_cheat_frame(static_cast<i32>(s_frames_done));
        cyc_replay_frame_begin(pads_in, logical, pads);
        return;
    }
    applied_input a = settle_input(in);
    if (s_fds) cyc_host_disk_frame(SDL_GetTicks64(), s_frames_done);
    // Same order as the scripted branch: logical pads, game words, session, controllers, Zapper,
    // cheats, replay. A step added to one branch probably belongs in the other too.
    cyc_session_logical_input(a.pads, 2);
    cyc_session_game_input(a.words, 2);
    cyc_session_input(a.record);
    cyc_set_controller(0, a.record[0]);
    cyc_set_controller(1, a.record[1]);
    zapper_frame();
    cyc_cheat_frame(static_cast<i32>(s_frames_done));
    cyc_replay_set_policy(s_extras && s_extras->get_view ? s_extras->get_view(s_extras->user) : 0);
    const u8 raw[4] = {a.pads[0], a.pads[1], 0, 0};
    // The replay gets three stages of the same frame: the filtered pads from the second pair, the
    // raw pads from before the chat, and the first pair that went through the session.
    cyc_replay_frame_begin(a.record + 2, raw, a.record);
}

}  // namespace

void cyc_sdl_hold_key(int scancode, uint32_t frames) {
    // Scancode 0 stands for unbound and is refused with the values out of range. Setting 0 frames
    // drops a hold without the key-up event, which only the countdown sends.
    if (scancode > 0 && scancode < 512) s_key_hold[scancode] = frames;
}
void cyc_sdl_hold_pad_button(int button, uint32_t frames) {
    if (button < 0 || button >= 21) return;
    s_pad_hold[button] = frames;
    // Takes effect at once; the countdown in gather_input releases it later. With 0 frames the
    // button comes up now.
    if (s_vpad_joy) SDL_JoystickSetVirtualButton(s_vpad_joy, button, frames ? 1 : 0);
}
void cyc_sdl_hold_action(int index, uint32_t frames) {
    if (index >= 0 && index < 16) s_act_hold[index] = frames;
}
void cyc_sdl_hold_game_button(int index, uint32_t frames) {
    if (index >= 0 && index < 4) s_game_hold[index] = frames;
}
void cyc_sdl_hold_shortcut(int index, uint32_t frames) {
    if (index >= 0 && index < CYC_SHORTCUTS) s_sc_hold[index] = frames;
}
bool cyc_sdl_virtual_pad_attached() { return s_vpad_joy != nullptr; }
void cyc_sdl_zapper_aim(int *x, int *y) {
    *x = s_aim_x;
    *y = s_aim_y;
}

// Window services of the control-port commands (cyc_sdl_commands.h).
long cyc_sdl_frames_done() { return s_frames_done; }
void cyc_sdl_set_frames_done(long frames) { s_frames_done = frames; }
bool cyc_sdl_paused() { return s_review_paused; }
void cyc_sdl_set_paused(bool paused) { s_review_paused = paused; }
void cyc_sdl_stop() { s_running = false; }
SDL_Window *cyc_sdl_window() { return s_win; }
SDL_Renderer *cyc_sdl_renderer() { return s_ren; }
const uint32_t *cyc_sdl_picture(int *w, int *h) {
    s_picture_rendered = false;
    if (s_extras && s_extras->present) {
        int pw = 0, ph = 0;
        // Asks the game's callback itself to learn which source answers, since current_picture
        // does not say. The flag set here later decides the crosshair's offset.
        const uint32_t *px = s_extras->present(s_extras->user, &pw, &ph);
        if (px && pw >= 1 && pw <= 8192 && ph >= 1 && ph <= 8192) {
            *w = pw;
            *h = ph;
            return px;
        }
    }
    s_picture_rendered = true;
    return current_picture(w, h);
}
bool cyc_sdl_picture_rendered() { return s_picture_rendered; }
// Hands out pointers to the live texts, pads and settings and not copies, so their contents change
// as the loop goes on.
void cyc_sdl_view_get(cyc_sdl_view *out) {
    out->menu_open = s_have_menu && cyc_ui_menu_open();
    out->toast_up = s_toast_up;
    out->toast_title = s_toast_title;
    out->toast_body = s_toast_body;
    out->vsync_active = s_vsync_active;
    out->pad_count = s_pad_count;
    out->pads = s_pads;
    out->pad_guid = s_pad_guid;
    out->settings = &s_set;
}
void cyc_sdl_set_zapper_override(bool on) { s_zapper_override = on; }
bool cyc_sdl_zapper_override() { return s_zapper_override; }
void cyc_sdl_zapper_point(int wx, int wy, int *nes_x, int *nes_y) {
    int px = -1, py = -1;
    // The picture point goes into locals and is dropped, so asking for a position does not move
    // the crosshair.
    zapper_window_point(wx, wy, nes_x, nes_y, &px, &py);
}
bool cyc_sdl_vpad_attach() {
    if (s_vpad_joy) return true;
    if (!attach_vpad()) return false;
    SDL_PumpEvents();
    // Reopens the controllers here instead of waiting for SDL's device event, so the new one has
    // its slot when this returns.
    open_pads();
    return true;
}
bool cyc_sdl_has_menu() { return s_have_menu; }
const char *cyc_sdl_image() { return s_image; }
uint32_t cyc_sdl_key_hold_left(int scancode) { return scancode > 0 && scancode < 512 ? s_key_hold[scancode] : 0; }

namespace {

uint64_t s_produced = 0, s_queued = 0;

// Reads the APU's samples, passes them through the mods' mixer and pushes
// them when `push`. A frame that pushes nothing flushes the bridge first,
// except a replayed online tick: a rollback re-runs ticks whose sound was
// already played, and the bridge keeps playing what it holds meanwhile.
void audio_frame(bool push, bool replayed) {
    if (!push && !replayed) cyc_sdl_audio_flush();
    const u32 rate = cyc_session_audio_rate(48000);
    static i16 block[4096];
    // Empties the APU even when nothing is pushed, so samples do not pile up, and the mods' mixer
    // sees them all. Only the push depends on the flag.
    for (;;) {
        const size_t n = cyc_audio_read(block, 4096);
        if (n == 0) break;
        cyc_session_audio_mix(block, n, rate);
        s_produced += n;
        if (push) {
            cyc_sdl_audio_push(block, n, s_set.volume);
            s_queued += n;
        }
    }
}

double ms_of(uint64_t ticks, uint64_t freq) { return static_cast<double>(ticks) * 1000.0 / static_cast<double>(freq); }

void print_benchmark(long frames, double seconds) {
    // Reads SDL's drivers, window and renderer, so it has to run before release().
    const char *video = SDL_GetCurrentVideoDriver();
    const char *audio = SDL_GetCurrentAudioDriver();
    SDL_RendererInfo info;
    const bool have_info = s_ren && SDL_GetRendererInfo(s_ren, &info) == 0;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    if (s_win) SDL_GetWindowSize(s_win, &ww, &wh);
    if (s_ren) SDL_GetRendererOutputSize(s_ren, &dw, &dh);
    std::printf("window_backend: video_driver=%s renderer=%s flags=%u window_w=%d window_h=%d drawable_w=%d "
                "drawable_h=%d audio_driver=%s\n",
                video ? video : "none", have_info ? info.name : "unknown", have_info ? info.flags : 0u, ww, wh, dw,
                dh, audio ? audio : "none");
    std::printf("window benchmark: ppu=%s frames=%ld seconds=%.6f fps=%.3f cycles=%llu native_cycles=%llu "
                "audio_device=%u audio_enabled=%u produced_samples=%llu queued_samples=%llu\n",
                cyc_ppu_implementation(), frames, seconds, seconds > 0 ? static_cast<double>(frames) / seconds : 0.0,
                static_cast<unsigned long long>(cyc_cycle_count()),
                static_cast<unsigned long long>(cyc_run_native_cycles), cyc_sdl_audio_device() ? 1u : 0u,
                s_set.audio_enabled ? 1u : 0u, static_cast<unsigned long long>(s_produced),
                static_cast<unsigned long long>(s_queued));
    std::printf("native_intervals: cycles=%llu spans=%llu\n",
                static_cast<unsigned long long>(hw_native_interval_cycles),
                static_cast<unsigned long long>(hw_native_interval_spans));
    std::fflush(stdout);
}

// Forgets the window, the renderer and the presentation without destroying them, so the run before
// must have ended through release() or release_video().
void reset_run_state() {
    s_running = true;
    cyc_sdl_commands_reset();
    s_frames_done = static_cast<long>(cyc_ring_frame);
    s_pres = nullptr;
    s_tex_ok = false;
    s_tex_w = s_tex_h = 0;
    s_window_w = s_window_h = 0;
    s_shader = nullptr;
    s_shader_tried = false;
    s_win = nullptr;
    s_ren = nullptr;
    s_have_menu = false;
    s_produced = s_queued = 0;
    std::memset(s_key_hold, 0, sizeof s_key_hold);
    std::memset(s_pad_hold, 0, sizeof s_pad_hold);
    std::memset(s_act_hold, 0, sizeof s_act_hold);
    std::memset(s_game_hold, 0, sizeof s_game_hold);
    std::memset(s_sc_hold, 0, sizeof s_sc_hold);
    std::memset(s_prev_sc, 0, sizeof s_prev_sc);
    s_shot_counter = 0;
    s_menu_was_open = s_release_pending = false;
    s_pad_count = 0;
    s_fullscreen_chord = false;
    s_zapper_release = s_zapper_override = false;
    s_aim_x = s_aim_y = -1;
    s_note_until = 0;
    s_note_title[0] = s_note_body[0] = '\0';
    s_toast_up = false;
}

void release() {
    // The interface lives on the renderer and goes first. The virtual pad is detached after its
    // controller handle is closed, and SDL itself shuts down in release_video at the end.
    if (s_have_menu) cyc_ui_shutdown();
    s_have_menu = false;
    for (int i = 0; i < s_pad_count; ++i)
        if (s_pads[i]) SDL_GameControllerClose(s_pads[i]);
    s_pad_count = 0;
    vpad_release();
    cyc_sdl_audio_close();
    release_video();
}

}  // namespace

void cyc_sdl_title(const char *source, char *out, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!source) return;
    const char *base = source;
    for (const char *c = source; *c; ++c)
        if (*c == '/' || *c == '\\') base = c + 1;
    const size_t cap = size - 1 < 255 ? size - 1 : 255;
    std::snprintf(out, cap + 1, "%s", base);
    // Only a source with a folder loses its extension: "roms/Game v1.2.nes" becomes "Game v1.2",
    // while a bare title "Game v1.2" stays whole. A leading dot is kept, so the name does not
    // become empty.
    if (base != source) {
        char *dot = std::strrchr(out, '.');
        if (dot && dot != out) *dot = '\0';
    }
}

void cyc_sdl_fit_window(int scale, int tex_w, int tex_h, int usable_w, int usable_h, int *w, int *h) {
    *w = scale * tex_w;
    *h = scale * tex_h;
    if (usable_w <= 0 || usable_h <= 0) return;
    // Lowers the scale by whole steps, taking one picture size off each time, until the window
    // fits or the scale is 1.
    while (scale > 1 && (*w > usable_w || *h > usable_h)) {
        --scale;
        *w -= tex_w;
        *h -= tex_h;
    }
    if (*w > usable_w || *h > usable_h) {
        // Scale by a fraction (never to nothing).
        const double fw = static_cast<double>(usable_w) / *w, fh = static_cast<double>(usable_h) / *h;
        // The smaller ratio keeps the proportions: 256x240 into 200x200 has ratios of about 0.78
        // and 0.83, and gives 200x187.
        const double f = fw < fh ? fw : fh;
        *w = static_cast<int>(*w * f);
        *h = static_cast<int>(*h * f);
        if (*w < 1) *w = 1;
        if (*h < 1) *h = 1;
    }
}

void cyc_sdl_option(const char *name, const char *value) {
    if (!name) return;
    if (!value) value = "";
    if (std::strcmp(name, "--virtual-pad") == 0) copy_text(s_vpad_path, sizeof s_vpad_path, value);
    else if (std::strcmp(name, "--mods-root") == 0) {
        // Tested on the full text, before the copy cuts it to the buffer.
        s_mods_root_long = std::strlen(value) >= sizeof s_mods_root;
        copy_text(s_mods_root, sizeof s_mods_root, value);
    }
    else if (std::strcmp(name, "--exit-after") == 0) s_exit_after = std::strtol(value, nullptr, 10);
    else if (std::strcmp(name, "--config") == 0) copy_text(s_set_path, sizeof s_set_path, value);
    else if (std::strcmp(name, "--tcp") == 0) {
        copy_text(s_tcp_option, sizeof s_tcp_option, value);
        // Tells an option given with an empty value apart from no option at all, for which
        // start-up passes null.
        s_tcp_given = true;
    } else if (std::strcmp(name, "--hidden") == 0) s_hidden = true;
    else if (std::strcmp(name, "--uncapped") == 0) s_uncapped = true;
    else if (std::strcmp(name, "--pause-unfocused") == 0) s_pause_unfocused = true;
    else if (std::strcmp(name, "--paused") == 0) s_review_paused = true;
    else if (std::strcmp(name, "--launcher") == 0) s_launcher_choice = QARN_LAUNCHER_CLI_FORCE;
    else if (std::strcmp(name, "--no-launcher") == 0) s_launcher_choice = QARN_LAUNCHER_CLI_SKIP;
}

void cyc_sdl_image_path(const char *path) { copy_text(s_image, sizeof s_image, path); }

void cyc_sdl_present_out(const char *path, long every) {
    copy_text(s_present_out, sizeof s_present_out, path);
    s_present_every = every;
}

void cyc_sdl_set_scripted(bool scripted) { s_scripted = scripted; }

void cyc_sdl_request_screenshot(const char *path, int32_t id) {
    copy_text(s_ui_shot, sizeof s_ui_shot, path);
    // Only notes the request. show() answers it with the next picture it draws, which may be an
    // in-between one.
    s_ui_shot_id = id;
}

bool cyc_sdl_error_box(const char *title, const char *text) {
    cyc_diagnostics_note("error title=%s text=%s", title ? title : "", text ? text : "");
    if (no_boxes()) return false;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
}

namespace {

bool disk_system(const char *rom_path) {
    // Any one sign is enough: an expected disk BIOS, a machine already set up as a disk system, or
    // a disk image by its file.
    return cyc_fds_bios_expected() != 0 || cyc_is_fds() || (rom_path && cyc_fds_image_file(rom_path));
}

// Copies the Zapper keys of the launcher's keybinds.ini that config.ini
// itself lacks.
void import_zapper_keys() {
    char path[1100];
    if (!cyc_sibling_path(cyc_settings_default_path(), "keybinds.ini", path, sizeof path)) return;
    cyc_settings kb;
    cyc_settings_default(&kb);
    if (!cyc_settings_load(&kb, path, nullptr, nullptr)) return;
    // In zapper_keys, bit 0 says the mouse key was read and bit 1 the crosshair key. A value is
    // copied only when config.ini lacks it and keybinds.ini has it, so config.ini wins.
    if (!(s_set.zapper_keys & 1u) && (kb.zapper_keys & 1u)) s_set.zapper_mouse = kb.zapper_mouse;
    if (!(s_set.zapper_keys & 2u) && (kb.zapper_keys & 2u)) s_set.zapper_crosshair = kb.zapper_crosshair;
}

// Whether this start runs the launcher: after a lobby match always; else
// as the command line says (--launcher, --no-launcher), and without either
// unless ZUVUDOZ_NO_LAUNCHER says so (set, non-empty, not starting with '0')
// or SkipLauncher is on.
bool launcher_due() {
    if (cyc_sdl_force_launcher) return true;
    const char *env = std::getenv("ZUVUDOZ_NO_LAUNCHER");
    const bool env_skips = env && env[0] && env[0] != '0';
    return !qarn_launcher_cli_should_skip(s_launcher_choice, env_skips || s_set.skip_launcher != 0);
}

}  // namespace

// Asks for one launcher run: net_returned sets it, and pre-launch clears it before the launcher
// starts.
bool cyc_sdl_force_launcher = false;

int cyc_sdl_prelaunch(char *rom_path, size_t rom_size, const char *fds_bios, uint16_t *fds_override,
                      const char **bios) {
    // Fetched first, because the settings hooks and the game's profile below both depend on it.
    s_extras = cyc_session_extras();
    if (!s_set_path[0]) copy_text(s_set_path, sizeof s_set_path, cyc_settings_default_path());
    cyc_settings_default(&s_set);
    // The game's bindings go in before config.ini is read, so the player's own lines replace them.
    if (const cyc_input_profile *p = profile_of(s_extras)) cyc_bindings_profile(&s_set.bindings, p);
    const int loaded = load_settings();
    if (const cyc_input_profile *p = profile_of(s_extras)) cyc_settings_profile(&s_set, p);
    import_zapper_keys();
    // Only a missing file is created with the defaults; one that cannot be
    // read was said by the reader and stays as it is.
    struct stat st;
    if (!loaded && stat(s_set_path, &st) != 0 && errno == ENOENT) save_settings();
    s_set_loaded = true;
    s_fds = disk_system(rom_path);

    char mods[1100];
    if (s_mods_root_long) {
        std::fprintf(stderr, "Mods catalog path is too long\n");
        return 2;
    }
    if (s_mods_root[0]) copy_text(mods, sizeof mods, s_mods_root);
    else if (!cyc_sibling_path(cyc_settings_default_path(), "mods", mods, sizeof mods)) {
        std::fprintf(stderr, "Mods catalog path is too long\n");
        return 2;
    }
    char message[600];
    // Comes before the launcher, which is handed the mod provider.
    if (!cyc_session_mods_init(mods, message, sizeof message)) {
        std::fprintf(stderr, "%s\n", message);
        cyc_diagnostics_note("error title=%s text=%s", "Mods", message);
        if (!no_boxes()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Mods", message, nullptr);
        return 2;
    }

    if (launcher_due()) {
        cyc_sdl_force_launcher = false;
        const cyc_launch_record launch = {fds_bios, {0, 0}, cyc_fds_bios_expected()};
        const int result = cyc_ui_launcher(&s_set, s_set_path, s_extras, rom_path, rom_size, s_fds, &launch,
                                           cyc_session_mods_provider());
        cyc_diagnostics_note("launcher handoff result=%d", result);
        // Saved whatever the result, so changes made in the launcher are kept even when the player
        // leaves without starting the game.
        save_settings();
        if (result != CYC_LAUNCHER_PLAY) return result;
        // The launcher gets the path buffer and may have put another game in it, so the disk test
        // is done again.
        s_fds = disk_system(rom_path);
    }

    SDL_version v;
    SDL_GetVersion(&v);
    cyc_diagnostics_note("settings scale=%d fullscreen=%d integer=%d linear=%d audio=%d volume=%d "
                         "skip_launcher=%d view=%d SDL=%u.%u.%u platform=%s",
                         s_set.window_scale, s_set.fullscreen, s_set.integer_scale,
                         s_set.sharp_filter ? 2 : s_set.linear_filter, s_set.audio_enabled, s_set.volume,
                         s_set.skip_launcher, s_set.view_mode, v.major, v.minor, v.patch, SDL_GetPlatform());
    if (s_extras && s_extras->set_view && s_set.view_mode != 0) s_extras->set_view(s_extras->user, s_set.view_mode);
    if (fds_override) *fds_override = s_set.fds_override;
    // Points into s_set and is no copy, so the caller must not keep it across a change of the
    // settings.
    if (bios) *bios = s_set.fds_bios[0] ? s_set.fds_bios : nullptr;
    return 0;
}

void cyc_sdl_net_name_store(const char *name) { cyc_player_name_store(s_set.player_name, name); }

bool cyc_sdl_net_name_load(char *buffer, size_t size) { return cyc_player_name_load(s_set.player_name, buffer, size); }

int cyc_sdl_main(const char *title_source, int scale) {
    // Uncapped runs are benchmarks that print their result at the end, so they need a frame at
    // which to end.
    if (s_uncapped && s_exit_after < 1) {
        std::fprintf(stderr, "--uncapped requires a positive --exit-after frame limit\n");
        return 2;
    }
    reset_run_state();
    // The files the window reads join the run's files, which the control
    // port's save_state and screenshot never replace.
    cyc_run_files_forget(CYC_RUN_FILE_WINDOW);
    cyc_run_file_add(CYC_RUN_FILE_WINDOW, "config.ini", s_set_path);
    cyc_sdl_title(title_source, s_title, sizeof s_title);
    // Tells SDL that the program has its own main function; it has to come before SDL_Init.
    SDL_SetMainReady();
    // A hidden window has no focus, and without this hint SDL holds back controller input in the
    // background. The hint is set before the joysticks are initialised.
    if (s_hidden) SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    cyc_diagnostics_note("initializing SDL video/controllers/audio");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        char message[512];
        std::snprintf(message, sizeof message, "SDL initialization failed: %s", SDL_GetError());
        return start_failure(message);
    }
    if (!s_set_loaded) {
        s_extras = cyc_session_extras();
        cyc_settings_default(&s_set);
        if (const cyc_input_profile *p = profile_of(s_extras)) {
            cyc_bindings_profile(&s_set.bindings, p);
            cyc_settings_profile(&s_set, p);
        }
    }
    if (scale > 0) s_set.window_scale = scale;
    s_fds = disk_system(s_image);
    // Bit 0 is the disk shortcut, the first of the enumeration, so it is switched off for games
    // without a disk system.
    s_set.bindings.shortcut_disabled = s_fds ? 0u : 1u;

    int pw = 0, ph = 0;
    current_picture(&pw, &ph);
    // Before the first frame there may be no picture yet, so the plain NES size of 256x240 stands
    // in.
    if (pw <= 0 || ph <= 0) {
        pw = 256;
        ph = 240;
    }
    // Set before window_size, which multiplies these by the window scale.
    s_tex_w = pw;
    s_tex_h = ph;
    int ww = 0, wh = 0;
    window_size(0, &ww, &wh);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (s_hidden ? SDL_WINDOW_HIDDEN : 0);
    s_win = SDL_CreateWindow(s_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh, flags);
    s_window_w = ww;
    s_window_h = wh;
    if (s_win) s_ren = make_renderer();
    if (s_ren) vsync_probe();
    s_tex_ok = false;
    // vsync_probe may have replaced the renderer without success, so s_ren is tested here, after
    // it.
    if (!s_win || !s_ren || !ensure_texture(pw, ph)) {
        char message[512];
        std::snprintf(message, sizeof message, "Could not create the game window or renderer: %s", SDL_GetError());
        return start_failure(message);
    }
    if (s_set.vsync)
        std::fprintf(stderr, "vsync %s\n",
                     s_vsync_supported ? "available: disabled while fast-forwarding or uncapped"
                                       : "unavailable: presenting without synchronization");
    apply_settings();
    if (s_set.fullscreen == 0 && cyc_video_mode() == 4 && s_extras && s_extras->fitted_width > 0 && s_tex_h > 0) {
        int fw = s_extras->fitted_width;
        // Clamps the game's fitted width to 256..864 and makes it even. A width of 427 becomes
        // 426, which with a 240-line picture at scale 3 gives a window of 1278x720. This replaces
        // the size window_size chose.
        fw = fw < 256 ? 256 : fw > 864 ? 864 : fw;
        fw &= ~1;
        const int w = (fw * s_tex_h + 120) / 240 * s_set.window_scale;
        const int h = s_set.window_scale * s_tex_h;
        SDL_SetWindowSize(s_win, w, h);
        s_window_w = w;
        s_window_h = h;
    }
    {
        SDL_RendererInfo info;
        const bool have = SDL_GetRendererInfo(s_ren, &info) == 0;
        const char *drv = SDL_GetCurrentVideoDriver();
        cyc_diagnostics_note("game window ready driver=%s renderer=%s flags=%u texture=%dx%d displays=%d",
                             drv ? drv : "none", have ? info.name : "unknown", have ? info.flags : 0u, s_tex_w,
                             s_tex_h, SDL_GetNumVideoDisplays());
    }
    cyc_video_window_ready();
    on_resized();

    cyc_ui_host host;
    std::memset(&host, 0, sizeof host);
    // The interface works on the window's own settings, so what it changes is what apply_settings
    // and save_settings then use.
    host.settings = &s_set;
    host.extras = s_extras;
    host.fds = s_fds;
    host.apply_settings = apply_settings;
    host.save_settings = save_settings;
    host.request_quit = ui_request_quit;
    host.frames_done = ui_frames_done;
    host.now_ms = ui_now_ms;
    host.title = s_title;
    host.save_state_slot = save_state_slot;
    host.load_state_slot = load_state_slot;
    host.mod_provider = cyc_session_mods_provider();
    host.image_path = s_image;
    host.state_mods_changed = state_mods_changed;
    // A path that does not fit is passed on as empty text and does not stop the start.
    if (!compute_slot_path(s_slot_path, sizeof s_slot_path)) s_slot_path[0] = '\0';
    host.state_slot_path = s_slot_path;
    host.state_save = cyc_state_save;
    host.restore_state_blob = ui_restore;
    host.states_available = ui_states_available;
    host.frame_seconds = cyc_host_frame_seconds();
    cyc_state_ui_configure(s_set.rewind_enabled != 0, s_set.rewind_depth, s_set.rewind_interval);
    s_have_menu = cyc_ui_init(s_win, s_ren, &host);

    const int game_rate = static_cast<int>(cyc_session_audio_rate(48000));
    // The device opens at the rate the session asks for and starts only when the APU accepts that
    // rate too. With --paused it starts paused.
    if (cyc_sdl_audio_open(game_rate) && cyc_audio_enable(game_rate)) cyc_sdl_audio_start(s_review_paused);
    {
        const char *adrv = SDL_GetCurrentAudioDriver();
        cyc_diagnostics_note("audio device=%u driver=%s rate=%d device_rate=%d bridge=qarn-audio-core "
                             "game_controllers=%d",
                             static_cast<unsigned>(cyc_sdl_audio_device()), adrv ? adrv : "none",
                             cyc_sdl_audio_rate(), cyc_sdl_audio_device_rate(), SDL_NumJoysticks());
    }

    // A failed start of the net play skips the loop but still goes through the whole shut-down
    // below.
    if (cyc_net_boot() != 0) s_running = false;
    if (s_review_paused && nes_netplay_active()) {
        std::fprintf(stderr, "--paused requires offline play\n");
        s_running = false;
    }

    // The virtual pad, then the control port, then the pads (the virtual
    // pad's controller among them) and replay capture.
    vpad_load();
    const long port = cyc_tcp_startup_port(s_tcp_given ? s_tcp_option : nullptr);
    cyc_sdl_register_commands();
    cyc_chat_register_tcp();
    if (s_extras && s_extras->tcp_setup) s_extras->tcp_setup(s_extras->user);
    if (port > 0) cyc_tcp_open(port);
    open_pads();

    cyc_replay_set_config_path(s_set_path);
    cyc_replay_init(s_title);

    // Pacing.
    plat_timer_lower_slack();
    const uint64_t freq = SDL_GetPerformanceFrequency();
    s_freq = freq;
    s_ib = {false, 0, 0, 0, 0, 0};
    s_pic_due = 0;
    const double frame_seconds = cyc_host_frame_seconds();
    FILE *pacing_log = cyc_pacing_log_open(std::getenv("ZUVUDOZ_PACING_LOG"), freq, frame_seconds);
    cyc_pacing pacing;
    const uint64_t loop_start = SDL_GetPerformanceCounter();
    cyc_pacing_init(&pacing, freq, frame_seconds, loop_start);
    // Takes over what the probe found. From here io_vsync keeps the window's record in step with
    // the pacing's.
    pacing.vsync_supported = s_vsync_supported;
    pacing.vsync_active = s_vsync_active;
    (void)cyc_cycle_count();
    SDL_SetWindowTitle(s_win, s_title);
    long frames_run = 0;

    while (s_running) {
        // A stop signal SDL does not turn into its quit event (SIGHUP) ends
        // the loop as that event does.
        if (cyc_host_stop_signal()) break;
        // Repeated in each iteration, so changed rewind settings take hold without a restart.
        cyc_state_ui_configure(s_set.rewind_enabled != 0, s_set.rewind_depth, s_set.rewind_interval);
        // The script and the control port act before gather_input, so their presses count in this
        // same iteration.
        vpad_play();
        cyc_tcp_poll();
        const frame_input in = gather_input();
        const bool online = nes_netplay_active();
        const bool menu = s_have_menu && cyc_ui_menu_open();
        const bool unfocused_idle = s_pause_unfocused && !s_hidden && !in.focused;
        // Idle iterations run no frame but still show and pace the window. Online play does not
        // idle, since the other side goes on. A paused game runs a frame when a step is due.
        const bool idle = !online && (unfocused_idle || menu || (s_review_paused && !cyc_sdl_step_due()));
        bool replaying = false;
        if (online) {
            // Online the frame runs only for an admitted tick; menu frames go
            // on, with the local input held back.
            const bool held_back = menu || unfocused_idle || s_release_pending;
            // Runs even while input is held back, because this is where the wait for the release
            // after the menu ends. The result is then blanked for this tick.
            applied_input a = settle_input(in);
            if (held_back) std::memset(&a, 0, sizeof a);
            const u8 pads[2] = {a.record[0], a.record[1]};
            // Without admission nothing runs, and the loop starts again after a millisecond, so
            // events and the control port stay served while waiting.
            if (!cyc_net_admit_players(pads, a.words, held_back)) {
                SDL_Delay(1);
                if (cyc_net_leaving()) s_running = false;
                continue;
            }
            // The net play decides which tick runs, possibly an earlier one again, so the number
            // is taken from the ring before the frame.
            s_frames_done = static_cast<long>(cyc_ring_frame);
            replaying = cyc_net_replaying() != 0;
            cyc_pacing_held(&pacing, static_cast<uint64_t>(cyc_net_take_held_seconds() * double(freq)));
            cyc_net_input(a.record);
            cyc_replay_suspend("online play");
        }
        uint64_t frame_start = 0, emu_done = 0, extras_done = 0;
        if (!idle) {
            if (!online) apply_offline_input(in);
            const bool audible = s_set.audio_enabled && !s_review_paused;
            // With the sound off or paused, the output is marked as unobserved unless something in
            // the session still listens to it.
            cyc_audio_output_unobserved(1, audible ? false : !cyc_session_audio_consumers());
            frame_start = SDL_GetPerformanceCounter();
            cyc_picture_unobserved(1, 0);
            cyc_session_frame_begin();
            // The thread is used only when in-between pictures of the last period are still due.
            // It needs the game's own picture callback, since show() runs while the machine is in
            // the middle of a frame.
            const bool threaded = s_ib.active && s_extras && s_extras->present && ib_contract() &&
                                  s_extras->inbetween_mode == 1 && !in.fast_forward && !s_uncapped;
            // A false result means the thread ran nothing, so the frame runs here and still runs
            // just once.
            if (!threaded || !run_frame_on_thread()) cyc_run_frame();
            s_ib.active = false;
            emu_done = SDL_GetPerformanceCounter();
            cyc_session_frame_end();
            extras_done = SDL_GetPerformanceCounter();
            cyc_replay_frame_end();
            // Raised after the replay has closed the frame, so all that comes before still sees
            // the number the input was applied under.
            ++s_frames_done;
            ++frames_run;
            cyc_host_frame_done();
            cyc_sdl_step_frame_done();
            if (s_have_menu && cyc_state_ui_capture_due(s_frames_done)) {
                int w = 0, h = 0;
                if (const uint32_t *px = current_picture(&w, &h)) cyc_state_ui_picture(px, w, h);
            }
            if (s_have_menu) cyc_state_ui_frame(s_frames_done);
        }
        // Sound goes out only for a live frame at normal speed. Fast-forward would fill the queue
        // faster than it plays.
        const bool push = cyc_sdl_audio_device() && !idle && !s_review_paused && s_set.audio_enabled &&
                          !in.fast_forward && !replaying;
        audio_frame(push, replaying);
        // Online: the tick's cost and the rollback host's frame end.
        if (online) cyc_net_finish();
        if (online && cyc_net_leaving()) s_running = false;
        if (replaying) {
            // A replayed tick is neither presented nor paced; the grid
            // restarts at its end.
            cyc_pacing_replayed(&pacing, SDL_GetPerformanceCounter());
            // The same exit test as at the end of the loop, which the continue below skips.
            if (s_exit_after >= 0 && s_frames_done >= s_exit_after) s_running = false;
            continue;
        }

        // Present and pace.
        const uint64_t now = SDL_GetPerformanceCounter();
        cyc_pacing_frame pf = {in.fast_forward, false, s_uncapped, menu || unfocused_idle, s_set.vsync != 0};
        const bool fast = cyc_pacing_is_fast(pf);
        s_ib.active = false;
        if (cyc_pacing_decide_present(&pacing, PACING_IO, pf, now)) {
            show();
            // The counter goes up in cyc_pacing_finish_frame, so it is 0 at first: with an
            // interval of 60, iterations 0, 60 and 120 are written. One whose present was dropped
            // is left out.
            if (s_present_out[0] && s_present_every > 0 && pacing.present_counter % s_present_every == 0)
                present_out();
            const bool timed = s_extras && s_extras->inbetween_mode != 0 && s_extras->inbetween_rate != 0 &&
                               !pacing.vsync_active && !fast && !pf.idle;
            if (timed) {
                const uint64_t lead_due = pacing.base + pacing.present_lead;
                // Aims one period less 200 microseconds after the last present, but no later than
                // four fifths into this period. Pictures stay evenly spaced and drift back slowly
                // when one came late. With a period of 200000 and a last start 30000 before base,
                // 168000 is cut to 160000.
                if (s_pic_due == 0 || lead_due < s_pic_due) s_pic_due = lead_due;
                const uint64_t c = SDL_GetPerformanceCounter();
                // Waits only for a target inside this period and less than half a period away, so
                // a stale target cannot stall the loop.
                if (s_pic_due < pacing.base + pacing.period && c < s_pic_due && s_pic_due - c < pacing.period / 2)
                    sleep_spin_until(s_pic_due);
            }
            const uint64_t present_start = SDL_GetPerformanceCounter();
            s_pic_due = timed ? present_start + pacing.next_present_step : 0;
            SDL_RenderPresent(s_ren);
            const uint64_t present_end = SDL_GetPerformanceCounter();
            cyc_pacing_presented(&pacing, present_end);
            if (!s_pacing_csv_read) {
                // Looks the variable up once per process; reset_run_state leaves this flag alone,
                // so a later run in the same process does not open the log again.
                s_pacing_csv_read = true;
                const char *path = std::getenv("CYC_PACING_LOG");
                if (path && *path) s_pacing_csv = std::fopen(path, "w");
                if (s_pacing_csv) std::setvbuf(s_pacing_csv, nullptr, _IOFBF, 64 * 1024);
                s_pacing_csv_flushed = present_end;
            }
            if (s_pacing_csv) {
                const uint64_t b = pacing.base;
                std::fprintf(s_pacing_csv,
                             "\n%ld frame: work %.2f present %.2f vsync %d (late %.2f emu+ib %.2f extras %.2f "
                             "draw+hold %.2f) |",
                             s_frames_done, ms_of(present_start - b, freq), ms_of(present_end - present_start, freq),
                             pacing.vsync_active ? 1 : 0, frame_start ? ms_of(frame_start - b, freq) : 0.0,
                             frame_start ? ms_of(emu_done - frame_start, freq) : 0.0,
                             frame_start ? ms_of(extras_done - emu_done, freq) : 0.0,
                             frame_start ? ms_of(present_start - extras_done, freq) : 0.0);
                if (present_end - s_pacing_csv_flushed >= freq) {
                    std::fflush(s_pacing_csv);
                    s_pacing_csv_flushed = present_end;
                }
            }
            cyc_video_apply_pending();
        }
        if (s_exit_after >= 0 && s_frames_done >= s_exit_after) s_running = false;
        cyc_pacing_log_frame(pacing_log, s_frames_done, now, pacing.last_present_end);
        if (!fast && ib_contract() && !pf.idle) {
            const uint64_t target = pacing.base + pacing.period;
            // In-between pictures need time left before the next frame; a frame already at its
            // deadline goes without.
            if (SDL_GetPerformanceCounter() < target) {
                bool arm = false;
                // With VSync the positions count from the grid, otherwise from the present just
                // made. If this frame's present was dropped, the last one lies before the base and
                // nothing is armed.
                if (pacing.vsync_active) {
                    s_ib.base = pacing.base;
                    arm = true;
                } else if (pacing.last_present_end >= pacing.base) {
                    s_ib.base = pacing.last_present_end;
                    arm = true;
                }
                if (arm) {
                    s_ib.active = true;
                    // Picture 0 is the real frame that has just been shown.
                    s_ib.index = 1;
                    s_ib.step = freq / s_extras->inbetween_rate;
                    s_ib.period = pacing.period;
                    // Shows what fits before the deadline. The rest stays armed, and
                    // run_frame_on_thread can show it while the next frame is emulated.
                    ib_present(target);
                }
            }
        }
        // Gets the counter from before the present, so whether the frame was late is judged
        // without the time the present itself took.
        cyc_pacing_finish_frame(&pacing, PACING_IO, now, fast);
    }

    const double seconds =
        static_cast<double>(SDL_GetPerformanceCounter() - loop_start) / static_cast<double>(freq);
    // Nothing is pushed any more: the device stops here, so the slow steps of
    // the shut-down do not count as a stalled producer.
    cyc_sdl_audio_start(true);
    if (pacing_log) std::fclose(pacing_log);
    if (s_pacing_csv) std::fclose(s_pacing_csv);
    // Cleared after the close because ib_present writes to it whenever it is not null.
    s_pacing_csv = nullptr;
    if (s_uncapped) print_benchmark(frames_run, seconds);
    // The thread ends before release() takes down the interface, the sound and the renderer.
    cyc_emu_thread_stop();
    cyc_diagnostics_note("game loop ended; releasing SDL resources");
    save_settings();
    cyc_tcp_stop();
    cyc_replay_shutdown();
    release();
    // 3 tells the caller that the window closed with net play still active.
    return nes_netplay_active() ? 3 : 0;
}

namespace {
// The start-up reaches the window through its table (cyc/cyc_window.h); the
// program links this library whole so that this registration runs.
void net_returned(const char *error) {
    cyc_ui_net_returned(error);
    // The next pre-launch then opens the launcher, even with --no-launcher given.
    cyc_sdl_force_launcher = true;
}
// Filled by position, so the entries must keep the order of the table's declaration. It is static
// because the registration below hands out its address before main begins.
const cyc_window_ops s_window_ops = {cyc_sdl_option,    cyc_sdl_image_path, cyc_sdl_present_out, cyc_sdl_set_scripted,
                                     cyc_sdl_prelaunch, cyc_sdl_error_box,  cyc_sdl_main,        net_returned};
const bool s_window_registered = cyc_window_register(&s_window_ops);
// The lobby keeps the player's name with the window's settings.
const bool s_lobby_names = (nes_host_lobby_set_name_hooks(cyc_sdl_net_name_store, cyc_sdl_net_name_load), true);
}  // namespace
