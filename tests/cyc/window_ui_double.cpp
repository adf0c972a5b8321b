// An in-game interface double for the window tests (linked only into
// vorlen2_window_test). It starts unless WINDOW_UI_FAIL=1, keeps the host
// record, opens and closes its menu on cyc_ui_toggle_menu, and logs into
// WINDOW_UI_LOG, one line each: "init", "menu 0|1", "nav CODE REPEAT",
// "toast TITLE|BODY" or "toast none" (on change), "states R",
// "picture W H" (the first state picture), "shown fed F" (each picture shown
// while the menu is open, F: whether the audio bridge holds samples pushed
// since its last flush), and the results of its scripted
// calls. WINDOW_UI_SCRIPT lists "FRAME:ACTION" items separated by ',', run
// once, when the window first reports that running frame: save, load (the
// quick slot), blob (state_save then restore_state_blob), menu (toggle).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "host/cyc_sdl_audio.h"
#include "ui/cyc_ui.h"

namespace {

FILE *g_log = nullptr;
cyc_ui_host g_host;
bool g_menu = false;
std::string g_toast = "none";
bool g_picture_logged = false;
std::set<size_t> g_done;  // script items already run (by offset)

void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char *format, ...) {
    if (!g_log) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(g_log, format, args);
    va_end(args);
    std::fputc('\n', g_log);
}

void run_action(const std::string &action) {
    if (action == "save" && g_host.save_state_slot) {
        log_line("save %d", g_host.save_state_slot() ? 1 : 0);
    } else if (action == "load" && g_host.load_state_slot) {
        const bool ok = g_host.load_state_slot();
        log_line("load %d frames %u", ok ? 1 : 0, g_host.frames_done());
    } else if (action == "blob" && g_host.state_save && g_host.restore_state_blob) {
        void *data = nullptr;
        size_t size = 0;
        char error[256] = "";
        bool ok = g_host.state_save(&data, &size, error, sizeof error);
        if (ok) ok = g_host.restore_state_blob(data, size, error, sizeof error);
        std::free(data);
        log_line("blob %d %s", ok ? 1 : 0, error);
    } else if (action == "menu") {
        cyc_ui_toggle_menu();
    }
}

}  // namespace

bool cyc_ui_init(SDL_Window *, SDL_Renderer *, const cyc_ui_host *host) {
    if (const char *path = std::getenv("WINDOW_UI_LOG")) {
        g_log = std::fopen(path, "w");
        if (g_log) setvbuf(g_log, nullptr, _IOLBF, 0);
    }
    const char *fail = std::getenv("WINDOW_UI_FAIL");
    if (fail && std::strcmp(fail, "1") == 0) {
        std::fprintf(stderr, "in-game interface double: refused\n");
        return false;
    }
    g_host = *host;
    log_line("init slot %s", host->state_slot_path ? host->state_slot_path : "(null)");
    return true;
}
void cyc_ui_shutdown() {
    if (g_log) std::fclose(g_log);
    g_log = nullptr;
}
void cyc_ui_render() {}
void cyc_ui_process_event(const SDL_Event *) {}
bool cyc_ui_menu_open() { return g_menu; }
void cyc_ui_toggle_menu() {
    g_menu = !g_menu;
    log_line("menu %d", g_menu ? 1 : 0);
}
bool cyc_ui_open_states(int rewind) {
    log_line("states %d", rewind);
    return true;
}
void cyc_ui_nav(int code, bool repeat) { log_line("nav %d %d", code, repeat ? 1 : 0); }
void cyc_ui_set_toast(const char *title, const char *body) {
    const std::string now = title ? std::string(title) + "|" + (body ? body : "") : "none";
    if (now == g_toast) return;
    g_toast = now;
    log_line("toast %s", now.c_str());
}
void cyc_state_ui_configure(bool, int, int) {}
void cyc_state_ui_reset() {}
bool cyc_state_ui_capture_due(long) { return false; }
void cyc_state_ui_frame(long frame) {
    const char *script = std::getenv("WINDOW_UI_SCRIPT");
    if (!script) return;
    const std::string s = script;
    for (size_t at = 0; at < s.size();) {
        size_t end = s.find(',', at);
        if (end == std::string::npos) end = s.size();
        const std::string item = s.substr(at, end - at);
        const size_t colon = item.find(':');
        if (colon != std::string::npos && std::strtol(item.c_str(), nullptr, 10) == frame &&
            g_done.insert(at).second)
            run_action(item.substr(colon + 1));
        at = end + 1;
    }
}
void cyc_state_ui_picture(const uint32_t *, int width, int height) {
    if (g_menu) {
        cyc_sdl_audio_report report;
        cyc_sdl_audio_get_report(&report);
        log_line("shown fed %d", report.fed ? 1 : 0);
    }
    if (g_picture_logged) return;
    g_picture_logged = true;
    log_line("picture %d %d", width, height);
}
int cyc_state_ui_status(char *buffer, size_t size) {
    return std::snprintf(buffer, size, "\"state_panel\":false,\"rewind_enabled\":false");
}
