// A host contract for the window tests (linked only into vorlen2_window_test),
// steered by the environment and logging what the window does with it, one
// line each, into WINDOW_CONTRACT_LOG:
//   "input P1 P2"                  the session's input callback (pad bytes)
//   "game W1 W2"                   with it, the game-button words
//   "frame N width W hash H emu E" each frame's end: picture width, a hash of
//                                  the picture, whether "nes-emulation" exists
//   "ib PHASE main M"              an in-between picture (M: on the main thread)
//   "window fs=F size=WxH"         on a change of the focused window's
//                                  desktop-fullscreen flag or size
//   "zapper X Y T aim AX AY"       on a change of the Zapper (port attached)
//                                  or the crosshair point
//   "event KIND CODE player P"     the game's event slot: key down/up
//                                  (scancode), axis (axis), cbutton, other
//                                  (SDL's event type)
//   "launcher force F"             at frame 1's end: the force-launcher flag
// WINDOW_CONTRACT_HOLDS: "FRAME:KIND:INDEX:COUNT" items separated by ',',
// set at that frame's end as the control port would (KIND key, pad, act,
// game, sc);
// WINDOW_CONTRACT_PADS: "FRAME:attach:N", "FRAME:axis:I:AXIS:VALUE",
// "FRAME:detach:I" items separated by ',': virtual game controllers of the
// contract ("extra I"), attached, moved or detached at that frame's end;
// WINDOW_CONTRACT_FORCE_LAUNCHER=1: sets the window's force-launcher flag as
// the runtime does after a lobby match (the contract is fetched before the
// pre-launch step);
// WINDOW_CONTRACT_MODS_TARGET: the mods target identity of the build (the
// untranslated build has none and opens no catalog);
// WINDOW_CONTRACT_SHOT: a window screenshot file asked for after frame 10 (as
// the control port would);
// WINDOW_CONTRACT_FIT: fitted width (also picture-width mode 4 at power-on);
// WINDOW_CONTRACT_IB_RATE / _IB_MODE: in-between rate and mode; the in-between
// callback takes WINDOW_CONTRACT_IB_SLEEP_US to draw.
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <SDL2/SDL.h>

#include "cyc/cyc_native_tables.h"
#include "cyc/cyc_session.h"
#include "cyc/cyc_video.h"
#include "host/cyc_sdl.h"
#include "nes/hw_machine_services.h"

namespace {

FILE *g_log = nullptr;
long g_frames = 0;
std::vector<u32> g_picture;
int g_w = 0, g_h = 0;
unsigned g_ib_sleep_us = 0;

long env_long(const char *name) {
    const char *v = std::getenv(name);
    return v ? std::strtol(v, nullptr, 10) : 0;
}

bool emulation_thread_exists() {
    DIR *d = opendir("/proc/self/task");
    if (!d) return false;
    bool found = false;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string comm = std::string("/proc/self/task/") + e->d_name + "/comm";
        if (FILE *f = std::fopen(comm.c_str(), "r")) {
            char name[64] = "";
            if (std::fgets(name, sizeof name, f) && std::strncmp(name, "nes-emulation", 13) == 0) found = true;
            std::fclose(f);
        }
    }
    closedir(d);
    return found;
}

const u32 *present(void *, int *w, int *h) {
    if (g_picture.empty()) return nullptr;
    *w = g_w;
    *h = g_h;
    return g_picture.data();
}

void power_on(void *) {
    if (env_long("WINDOW_CONTRACT_FIT") > 0) cyc_video_set_mode(4);
}

void input(void *, u8 *pads) {
    if (g_log) {
        std::fprintf(g_log, "input %u %u\n", pads[0], pads[1]);
        std::fprintf(g_log, "game %u %u\n", nes_input_game_buttons(1), nes_input_game_buttons(2));
    }
}

void event(void *, const void *window_event, u32 value) {
    if (!g_log) return;
    const SDL_Event &ev = *static_cast<const SDL_Event *>(window_event);
    const int player = static_cast<int>(value);
    switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        std::fprintf(g_log, "event key%s %d player %d\n", ev.type == SDL_KEYDOWN ? "down" : "up",
                     ev.key.keysym.scancode, player);
        break;
    case SDL_CONTROLLERAXISMOTION:
        std::fprintf(g_log, "event axis %d player %d\n", ev.caxis.axis, player);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        std::fprintf(g_log, "event cbutton %d player %d\n", ev.cbutton.button, player);
        break;
    default:
        std::fprintf(g_log, "event other %u player %d\n", ev.type, player);
        break;
    }
}

void apply_holds(long frame) {
    const char *spec = std::getenv("WINDOW_CONTRACT_HOLDS");
    if (!spec) return;
    const std::string s = spec;
    for (size_t at = 0; at < s.size();) {
        size_t end = s.find(',', at);
        if (end == std::string::npos) end = s.size();
        const std::string item = s.substr(at, end - at);
        at = end + 1;
        char kind[8] = "";
        long f = 0;
        int index = 0;
        unsigned count = 0;
        if (std::sscanf(item.c_str(), "%ld:%7[a-z]:%d:%u", &f, kind, &index, &count) != 4 || f != frame) continue;
        const std::string k = kind;
        if (k == "key") cyc_sdl_hold_key(index, count);
        else if (k == "pad") cyc_sdl_hold_pad_button(index, count);
        else if (k == "act") cyc_sdl_hold_action(index, count);
        else if (k == "game") cyc_sdl_hold_game_button(index, count);
        else if (k == "sc") cyc_sdl_hold_shortcut(index, count);
        if (g_log) std::fprintf(g_log, "hold %s %d %u\n", kind, index, count);
    }
}

void log_window_and_zapper() {
    static std::string last_window, last_zapper;
    char line[128];
    if (SDL_Window *w = SDL_GetKeyboardFocus()) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(w, &ww, &wh);
        const bool fs = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
        std::snprintf(line, sizeof line, "window fs=%d size=%dx%d\n", fs ? 1 : 0, ww, wh);
        if (line != last_window) std::fputs(line, g_log);
        last_window = line;
    }
    cyc_zapper_info z;
    std::memset(&z, 0, sizeof z);
    cyc_zapper_state(&z);
    if (z.port) {
        int ax = 0, ay = 0;
        cyc_sdl_zapper_aim(&ax, &ay);
        std::snprintf(line, sizeof line, "zapper %d %d %d aim %d %d\n", z.x, z.y, z.trigger, ax, ay);
        if (line != last_zapper) std::fputs(line, g_log);
        last_zapper = line;
    }
}

std::vector<SDL_Joystick *> g_extra;

void apply_pads(long frame) {
    const char *spec = std::getenv("WINDOW_CONTRACT_PADS");
    if (!spec) return;
    const std::string s = spec;
    for (size_t at = 0; at < s.size();) {
        size_t end = s.find(',', at);
        if (end == std::string::npos) end = s.size();
        const std::string item = s.substr(at, end - at);
        at = end + 1;
        long f = 0;
        char kind[8] = "";
        int a = 0, b = 0, c = 0;
        const int n = std::sscanf(item.c_str(), "%ld:%7[a-z]:%d:%d:%d", &f, kind, &a, &b, &c);
        if (n < 3 || f != frame) continue;
        const std::string k = kind;
        if (k == "attach") {
            for (int i = 0; i < a; ++i) {
                static char names[16][16];
                const size_t slot = g_extra.size() % 16;
                std::snprintf(names[slot], sizeof names[slot], "extra %zu", g_extra.size());
                SDL_VirtualJoystickDesc d;
                std::memset(&d, 0, sizeof d);
                d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
                d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
                d.naxes = 6;
                d.nbuttons = 21;
                d.name = names[slot];
                const int index = SDL_JoystickAttachVirtualEx(&d);
                g_extra.push_back(index >= 0 ? SDL_JoystickOpen(index) : nullptr);
            }
        } else if (k == "axis" && n == 5 && a >= 0 && a < static_cast<int>(g_extra.size()) && g_extra[a]) {
            SDL_JoystickSetVirtualAxis(g_extra[a], b, static_cast<Sint16>(c));
        } else if (k == "detach" && a >= 0 && a < static_cast<int>(g_extra.size()) && g_extra[a]) {
            const SDL_JoystickID id = SDL_JoystickInstanceID(g_extra[a]);
            SDL_JoystickClose(g_extra[a]);
            g_extra[a] = nullptr;
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        }
    }
}

void frame_end(void *) {
    i32 w = 0, h = 0;
    const u32 *px = cyc_render_present(&w, &h);
    if (px && w > 0 && h > 0) {
        g_picture.assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h));
        g_w = w;
        g_h = h;
    }
    const size_t hash = std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char *>(g_picture.data()), g_picture.size() * sizeof(u32)));
    ++g_frames;
    if (g_log)
        std::fprintf(g_log, "frame %ld width %d hash %zx emu %d\n", g_frames, cyc_video_width(), hash,
                     emulation_thread_exists() ? 1 : 0);
    if (g_log) log_window_and_zapper();
    if (g_log && g_frames == 1) std::fprintf(g_log, "launcher force %d\n", cyc_sdl_force_launcher ? 1 : 0);
    apply_holds(g_frames);
    apply_pads(g_frames);
    if (g_frames == 10 && std::getenv("WINDOW_CONTRACT_SHOT"))
        cyc_sdl_request_screenshot(std::getenv("WINDOW_CONTRACT_SHOT"), 9);
}

double inbetween(void *, double phase) {
    if (g_ib_sleep_us) usleep(g_ib_sleep_us);
    if (g_log)
        std::fprintf(g_log, "ib %.4f main %d\n", phase, syscall(SYS_gettid) == getpid() ? 1 : 0);
    return phase;
}

}  // namespace

const cyc_host_extras_table *cyc_host_extras() {
    static cyc_host_extras_table t;
    static bool made = false;
    if (!made) {
        made = true;
        std::memset(&t, 0, sizeof t);
        if (const char *path = std::getenv("WINDOW_CONTRACT_LOG")) {
            g_log = std::fopen(path, "w");
            if (g_log) setvbuf(g_log, nullptr, _IOLBF, 0);
        }
        g_ib_sleep_us = static_cast<unsigned>(env_long("WINDOW_CONTRACT_IB_SLEEP_US"));
        if (env_long("WINDOW_CONTRACT_FORCE_LAUNCHER") == 1) cyc_sdl_force_launcher = true;
        if (const char *target = std::getenv("WINDOW_CONTRACT_MODS_TARGET")) cyc_native_mods_target = target;
        t.present = present;
        t.power_on = power_on;
        t.input = input;
        t.event = event;
        t.frame_end = frame_end;
        t.fitted_width = static_cast<i32>(env_long("WINDOW_CONTRACT_FIT"));
        t.inbetween_rate = static_cast<u32>(env_long("WINDOW_CONTRACT_IB_RATE"));
        if (t.inbetween_rate) t.inbetween = inbetween;
        t.inbetween_mode = static_cast<u8>(env_long("WINDOW_CONTRACT_IB_MODE"));
    }
    return &t;
}
