// The window's control-port commands. Each handler reads its members with
// the qarn_json_ readers, acts on the window (through cyc_sdl_commands.h) or
// on runtime services, and answers once with cyc_tcp_ok / cyc_tcp_err; a
// step and a ui screenshot are answered later from the frame loop. Commands
// that change the game refuse online play. Main thread only.
#include "host/cyc_sdl_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cyc/cyc_cheat.h"
#include "cyc/cyc_hooks.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_native.h"
#include "cyc/cyc_native_tables.h"
#include "cyc/cyc_path_clash.h"
#include "cyc/cyc_replay.h"
#include "cyc/cyc_run.h"
#include "cyc/cyc_session.h"
#include "cyc/cyc_state.h"
#include "nes/cyc_trace.h"
#include "cyc/cyc_video.h"
#include "host/cyc_input.h"
#include "mods/runtime/qarn_launcher_mod_provider.h"
#include "host/cyc_sdl.h"
#include "host/cyc_sdl_audio.h"
#include "host/cyc_settings.h"
#include "host/cyc_tcp.h"
#include "platform/qp_png.h"
#include "net/game/cyc_net.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "nes/hw_profiler.h"
#include "nes/hw_services.h"
#include "ui/cyc_ui.h"

namespace {

// Longest hold a command can ask for, ten minutes at 60 frames per second. Longer requests are cut
// to it, while a step above kMaxStep is refused.
constexpr int32_t kMaxHold = 36000;
constexpr int32_t kMaxStep = 100000;

// The one pending step: frames still to run and the request to answer when they are done. An id of
// -1 means no step is waiting.
int32_t s_review_steps = 0;
int32_t s_review_step_id = -1;


void reply_frame_paused(int32_t id) {
    char fields[64];
    std::snprintf(fields, sizeof fields, "\"frame\":%ld,\"paused\":%s", cyc_sdl_frames_done(),
                  cyc_sdl_paused() ? "true" : "false");
    cyc_tcp_ok(id, fields);
}

void reply_frame(int32_t id) {
    char fields[32];
    std::snprintf(fields, sizeof fields, "\"frame\":%ld", cyc_sdl_frames_done());
    cyc_tcp_ok(id, fields);
}

// A pending step is answered with the cancellation and forgotten.
void cancel_step() {
    if (s_review_step_id >= 0) cyc_tcp_err(s_review_step_id, "step cancelled by runtime control");
    s_review_step_id = -1;
    s_review_steps = 0;
}

// True means the request has been answered with the error, so the handler must return at once;
// going on would change the game during netplay and send a second reply.
bool refuse_online(int32_t id, const char *message) {
    if (!nes_netplay_active()) return false;
    cyc_tcp_err(id, message);
    return true;
}

void cmd_ping(int32_t id, const char *) { reply_frame(id); }

void cmd_pause(int32_t id, const char *) {
    if (refuse_online(id, "pause/step controls require offline play")) return;
    // A step still running is ended first, so its client gets an error instead of waiting for
    // frames that will not come.
    cancel_step();
    cyc_sdl_set_paused(true);
    if (cyc_sdl_audio_device()) {
        // The device is stopped before the bridge is emptied, so old samples are neither played
        // now nor heard after a resume.
        SDL_PauseAudioDevice(cyc_sdl_audio_device(), 1);
        cyc_sdl_audio_flush();
    }
    reply_frame_paused(id);
}

void cmd_resume(int32_t id, const char *) {
    if (refuse_online(id, "pause/step controls require offline play")) return;
    cancel_step();
    cyc_sdl_set_paused(false);
    // No flush is needed after a pause command: it left the bridge unfed, so the callback plays
    // silence until the next push arrives.
    if (cyc_sdl_audio_device()) SDL_PauseAudioDevice(cyc_sdl_audio_device(), 0);
    reply_frame_paused(id);
}

void cmd_step(int32_t id, const char *line) {
    if (refuse_online(id, "pause/step controls require offline play")) return;
    int32_t frames = 1;
    // A missing or unreadable count means one frame. Counts outside 1 to 100,000 are refused below
    // rather than clamped.
    if (!qarn_json_long(line, "frames", &frames)) frames = 1;
    if (!cyc_sdl_paused() || s_review_step_id >= 0 || frames < 1 || frames > kMaxStep) {
        cyc_tcp_err(id, "step: pause first; frames1..100000; one request at a time");
        return;
    }
    // Nothing is answered here. With frames = 3, cyc_sdl_step_due stays true while the count goes
    // 3, 2, 1, and the cyc_sdl_step_frame_done call that brings it to 0 sends the reply.
    s_review_steps = frames;
    s_review_step_id = id;
}

void cmd_zapper(int32_t id, const char *line) {
    cyc_zapper_info z;
    std::memset(&z, 0, sizeof z);
    cyc_zapper_state(&z);
    if (z.port == 0) {
        cyc_tcp_err(id, "no Zapper attached");
        return;
    }
    // The values start from the current Zapper state, so a request that gives only x keeps the
    // present y and trigger.
    int32_t x = z.x, y = z.y, wx = 0, wy = 0;
    int trigger = z.trigger;
    const bool have_x = qarn_json_long(line, "x", &x), have_y = qarn_json_long(line, "y", &y);
    const bool have_trigger = qarn_json_bool(line, "trigger", &trigger);
    // Window coordinates need both members and then win over x and y. The point starts at -1, -1,
    // the value for no aim, and is passed on that way if the conversion leaves it unset.
    if (qarn_json_long(line, "window_x", &wx) && qarn_json_long(line, "window_y", &wy)) {
        int nx = -1, ny = -1;
        cyc_sdl_zapper_point(wx, wy, &nx, &ny);
        cyc_sdl_set_zapper_override(true);
        cyc_set_zapper(static_cast<unsigned>(nx), static_cast<unsigned>(ny), trigger ? 1 : 0);
    } else if (have_x || have_y || have_trigger) {
        cyc_sdl_set_zapper_override(true);
        cyc_set_zapper(static_cast<unsigned>(x), static_cast<unsigned>(y), trigger ? 1 : 0);
    }
    int mouse = 0;
    // Read after the aim, which turns the override on, so "mouse": true hands the Zapper back to
    // the mouse even in a request that also aimed or fired.
    if (qarn_json_bool(line, "mouse", &mouse)) cyc_sdl_set_zapper_override(!mouse);
    // Read again so that the reply shows the state as it is after the change, not the values of
    // the request.
    cyc_zapper_state(&z);
    int w = 0, h = 0;
    cyc_sdl_picture(&w, &h);
    // Column where the 256-pixel NES picture starts inside a wider one. Unless the picture came
    // from the renderer, which has its own origin, it is centred: a width of 400 gives 400 / 2 -
    // 128 = 72.
    const int origin = w <= 256 ? 0 : (cyc_sdl_picture_rendered() ? cyc_render_native_origin(w) : w / 2 - 128);
    cyc_sdl_view v;
    cyc_sdl_view_get(&v);
    char fields[320];
    std::snprintf(fields, sizeof fields,
                  "\"port\":%u,\"aim\":[%d,%d],\"trigger\":%s,\"light\":%s,\"mouse\":%s,\"mouse_enabled\":%s,"
                  "\"crosshair\":%s,\"picture_width\":%d,\"native_origin\":%d",
                  static_cast<unsigned>(z.port), static_cast<int>(z.x), static_cast<int>(z.y),
                  z.trigger ? "true" : "false", z.light ? "true" : "false",
                  cyc_sdl_zapper_override() ? "false" : "true", v.settings->zapper_mouse ? "true" : "false",
                  v.settings->zapper_crosshair ? "true" : "false", w, origin);
    cyc_tcp_ok(id, fields);
}

void cmd_state(int32_t id, const char *) {
    cyc_sdl_view v;
    cyc_sdl_view_get(&v);
    char title[320], body[800];
    // The quoting supplies the surrounding quotes, so the format below uses a bare %s for these
    // members. With no toast showing, both texts are sent empty and an old message is not
    // reported.
    qarn_json_quote(v.toast_up ? v.toast_title : "", title, sizeof title);
    qarn_json_quote(v.toast_up ? v.toast_body : "", body, sizeof body);
    char hint[64], hint_quoted[140];
    const cyc_binding &disk = v.settings->bindings.shortcut[CYC_SHORTCUT_DISK];
    cyc_binding_hint(disk.key, disk.pad, hint, sizeof hint);
    qarn_json_quote(hint, hint_quoted, sizeof hint_quoted);
    int w = 0, h = 0;
    cyc_sdl_picture(&w, &h);
    SDL_RendererInfo info;
    std::memset(&info, 0, sizeof info);
    char out[4096];
    // The text ends inside the open "pads" array; the loop adds the entries, and the last snprintf
    // closes the array. The disk members are constants, in line with cmd_disk, which refuses every
    // request.
    int n = std::snprintf(
        out, sizeof out,
        "\"frame\":%ld,\"menu_open\":%s,\"fds\":false,\"side\":-1,\"sides\":0,\"motor\":false,\"writing\":false,"
        "\"toast\":{\"visible\":%s,\"title\":%s,\"body\":%s},\"hle\":\"\",\"disk_save\":\"\",\"disk_binding\":%s,"
        "\"picture\":[%d,%d],\"dev_ui\":false,\"qarn_ui\":true,\"native\":%s,\"vsync_requested\":%s,"
        "\"vsync_active\":%s,\"audio_synthesis\":\"%s\",\"native_cycles\":%llu,\"interpreted_rom_cycles\":%llu,"
        "\"interpreted_ram_cycles\":%llu,\"interpreted_prg_ram_cycles\":%llu,\"interpreted_other_cycles\":%llu,"
        "\"pads\":[",
        cyc_sdl_frames_done(), v.menu_open ? "true" : "false", v.toast_up ? "true" : "false", title, body,
        hint_quoted, w, h, cyc_run_native ? "true" : "false", v.settings->vsync ? "true" : "false",
        v.vsync_active ? "true" : "false", cyc_audio_synthesis() == 1 ? "band-limited" : "legacy",
        static_cast<unsigned long long>(cyc_run_native_cycles),
        static_cast<unsigned long long>(cyc_run_interp_rom_cycles),
        static_cast<unsigned long long>(cyc_run_interp_ram_cycles),
        static_cast<unsigned long long>(cyc_run_interp_prg_ram_cycles),
        static_cast<unsigned long long>(cyc_run_interp_other_cycles));
    // The limit keeps at least 64 bytes free before an entry is added, enough for a 32-character
    // GUID, the member names and a 21-bit mask in decimal.
    for (int i = 0; i < v.pad_count && n < 4032; ++i) {
        // Bit b stands for SDL controller button b, so A (0) and Start (6) held together give 1 +
        // 64 = 65. A slot without an open controller reports 0.
        unsigned mask = 0;
        for (int b = 0; b < 21; ++b)
            if (v.pads[i] && SDL_GameControllerGetButton(v.pads[i], static_cast<SDL_GameControllerButton>(b)))
                mask |= 1u << b;
        n += std::snprintf(out + n, sizeof out - static_cast<size_t>(n), "%s{\"guid\":\"%s\",\"buttons\":%u}",
                           i ? "," : "", v.pad_guid[i], mask);
    }
    char status[320] = "";
    cyc_state_ui_status(status, sizeof status);
    // snprintf returns the length it wanted to write, so n can exceed the buffer; without this
    // test the size subtraction would wrap to a huge value. The status text brings its own
    // members, and the comma is added only when there are some.
    if (n < static_cast<int>(sizeof out))
        std::snprintf(out + n, sizeof out - static_cast<size_t>(n), "]%s%s", status[0] ? "," : "", status);
    cyc_tcp_ok(id, out);
}

void cmd_headroom(int32_t id, const char *) {
    constexpr size_t kReport = 16384;
    char *report = static_cast<char *>(std::malloc(kReport));
    // Quoting can turn one character into two, so this holds twice the report plus 32 bytes for
    // the member name, the quotes and the terminator: 32,800 bytes.
    char *fields = static_cast<char *>(std::malloc(2 * kReport + 32));
    if (!report || !fields) {
        // One of the two allocations may have succeeded. free accepts null, so both are released
        // without a test.
        std::free(report);
        std::free(fields);
        cyc_tcp_err(id, "measurement report allocation failed");
        return;
    }
    // Terminated before and after the call, so the quoting below stops inside the buffer whatever
    // hr_report writes.
    report[0] = 0;
    hr_report(report, kReport);
    report[kReport - 1] = 0;
    const int at = std::snprintf(fields, 2 * kReport + 32, "\"report\":");
    qarn_json_quote(report, fields + at, 2 * kReport + 32 - static_cast<size_t>(at));
    cyc_tcp_ok(id, fields);
    std::free(report);
    std::free(fields);
}

void cmd_replay_report(int32_t id, const char *line) {
    char text[1024];
    // The note is optional; without it the report is made with an empty text.
    if (!qarn_json_str(line, "text", text, sizeof text)) text[0] = 0;
    int w = 0, h = 0;
    const uint32_t *px = cyc_sdl_picture(&w, &h);
    char path[1400];
    if (!cyc_replay_report(px, w, h, text, path, sizeof path)) {
        cyc_tcp_err(id, "replay_report: replay recording is not running");
        return;
    }
    // Twice the path buffer plus some room, since a backslash or quote in the path takes two
    // characters when quoted.
    char quoted[2900];
    qarn_json_quote(path, quoted, sizeof quoted);
    char fields[3000];
    std::snprintf(fields, sizeof fields, "\"path\":%s", quoted);
    cyc_tcp_ok(id, fields);
}

void cmd_audio(int32_t id, const char *) {
    cyc_sdl_audio_report r;
    cyc_sdl_audio_get_report(&r);
    const cyc_sdl_audio_totals &t = r.totals;
    char fields[512];
    // The struct's names and the reply's differ: concealed_events comes from concealments and
    // concealed_frames from concealed. Without a bridge the report is all zero and still answered
    // as a success.
    std::snprintf(fields, sizeof fields,
                  "\"device\":%s,\"rate\":%d,\"device_rate\":%d,\"queued_ms\":%.2f,\"fed\":%s,\"pushed\":%llu,"
                  "\"pulled\":%llu,\"underruns\":%llu,\"overflow_drops\":%llu,\"concealed_events\":%llu,"
                  "\"concealed_frames\":%llu,\"stall_silences\":%llu,\"correction\":%.6f",
                  cyc_sdl_audio_device() ? "true" : "false", cyc_sdl_audio_rate(), cyc_sdl_audio_device_rate(),
                  r.queued_ms, r.fed ? "true" : "false", static_cast<unsigned long long>(t.pushed),
                  static_cast<unsigned long long>(t.pulled), static_cast<unsigned long long>(t.underrun),
                  static_cast<unsigned long long>(t.overflow_drops), static_cast<unsigned long long>(t.concealments),
                  static_cast<unsigned long long>(t.concealed), static_cast<unsigned long long>(t.stall_silences),
                  r.correction);
    cyc_tcp_ok(id, fields);
}

void cmd_key(int32_t id, const char *line) {
    char name[64];
    int32_t code = 0;
    // The range matches cyc_sdl_hold_key, which ignores other scancodes; without the check the
    // command would report success for a hold that never started.
    if (!qarn_json_str(line, "name", name, sizeof name) || !cyc_key_parse(name, &code) || code < 1 || code > 511) {
        cyc_tcp_err(id, "key: name must be an SDL key name (\"D\", \"Return\", \"Escape\", \"F1\")");
        return;
    }
    int32_t frames = 3;
    if (!qarn_json_long(line, "frames", &frames)) frames = 3;
    // The key-down event is sent only when the key is not already held. Repeating the command
    // during a hold just sets a new count, so the bindings see one press and not several.
    if (cyc_sdl_key_hold_left(code) == 0) {
        SDL_Event ev;
        std::memset(&ev, 0, sizeof ev);
        ev.type = SDL_KEYDOWN;
        ev.key.state = SDL_PRESSED;
        ev.key.keysym.scancode = static_cast<SDL_Scancode>(code);
        ev.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(code));
        SDL_Window *w = cyc_sdl_window();
        // SDL reads the window id to tell which window the key belongs to; 0 stands for none.
        ev.key.windowID = w ? SDL_GetWindowID(w) : 0;
        SDL_PushEvent(&ev);
    }
    cyc_sdl_hold_key(code, cyc_sdl_hold_frames(frames));
    cyc_tcp_ok(id, nullptr);
}

void cmd_pad(int32_t id, const char *line) {
    char text[128];
    if (!qarn_json_str(line, "buttons", text, sizeof text) || !text[0]) {
        cyc_tcp_err(id, "pad: buttons is SDL controller button names joined by + (\"leftshoulder\", \"a+start\")");
        return;
    }
    int32_t code = 0;
    // Two kinds of parse result end up in this mask. A single button is its SDL number plus one,
    // so 10 gives bit 9, the left shoulder. Codes from 1,000 up carry a ready mask, so 1,065 gives
    // 65, which is A and Start.
    uint32_t mask = 0;
    if (cyc_pad_parse(text, &code) && code >= 1 && code <= 99) mask = 1u << (code - 1);
    else if (cyc_pad_parse(text, &code) && code >= 1000) mask = static_cast<uint32_t>(code - 1000);
    // SDL's buttons 0 to 20 are kept. If no bit is left, the names count as unknown.
    mask &= (1u << 21) - 1;
    if (!mask) {
        cyc_tcp_err(id, "pad: unknown button names");
        return;
    }
    // Attached only after the names proved valid, so a bad request does not plug in a controller.
    // It must come before the holds, which press buttons on that controller.
    if (!cyc_sdl_vpad_attach()) {
        cyc_tcp_err(id, "pad: no virtual controller");
        return;
    }
    int32_t frames = 3;
    if (!qarn_json_long(line, "frames", &frames)) frames = 3;
    for (int b = 0; b < 21; ++b)
        if (mask >> b & 1) cyc_sdl_hold_pad_button(b, cyc_sdl_hold_frames(frames));
    cyc_tcp_ok(id, nullptr);
}

void cmd_action(int32_t id, const char *line) {
    char name[32];
    if (!qarn_json_str(line, "name", name, sizeof name)) {
        cyc_tcp_err(id, "action: name");
        return;
    }
    int32_t player = 1, frames = 3;
    if (!qarn_json_long(line, "player", &player)) player = 1;
    if (!qarn_json_long(line, "frames", &frames)) frames = 3;
    const uint32_t n = cyc_sdl_hold_frames(frames);
    // Shortcuts are tried first and do not depend on the player, so they work with whatever number
    // the request carries. A name that is both a shortcut and a button means the shortcut.
    for (int k = 0; k < CYC_SHORTCUTS; ++k)
        if (std::strcmp(name, cyc_shortcut_key(k)) == 0) {
            cyc_sdl_hold_shortcut(k, n);
            cyc_tcp_ok(id, nullptr);
            return;
        }
    // The order is the button order of cyc_sdl_hold_action, because the position in the table
    // becomes part of the index.
    static const char *const kButtons[] = {"a", "b", "select", "start", "up", "down", "left", "right"};
    static const char *const kGame[] = {"l", "r"};
    if (player == 1 || player == 2) {
        for (int b = 0; b < 8; ++b)
            if (std::strcmp(name, kButtons[b]) == 0) {
                // Player 1 uses 0 to 7 and player 2 uses 8 to 15, so start for player 2 is 8 + 3 =
                // 11.
                cyc_sdl_hold_action((player - 1) * 8 + b, n);
                cyc_tcp_ok(id, nullptr);
                return;
            }
        for (int g = 0; g < 2; ++g)
            if (std::strcmp(name, kGame[g]) == 0) {
                // Two buttons per player: r for player 2 is 2 + 1 = 3. Any player number but 1 or
                // 2 skips both tables and ends in the error below.
                cyc_sdl_hold_game_button((player - 1) * 2 + g, n);
                cyc_tcp_ok(id, nullptr);
                return;
            }
    }
    cyc_tcp_err(id, "action: a shortcut, NES button (a ... right), or game button (l, r)");
}

void cmd_disk(int32_t id, const char *) { cyc_tcp_err(id, "disk: not a disk program"); }

void cmd_menu(int32_t id, const char *line) {
    // The position in this table is the code handed to cyc_ui_nav, so the entries must not be
    // reordered on their own.
    static const char *const kNav[] = {"toggle", "back", "up", "down", "left", "right", "accept"};
    char nav[16];
    const bool have_nav = qarn_json_str(line, "nav", nav, sizeof nav);
    int nav_code = -1;
    if (have_nav)
        for (int k = 0; k < 7; ++k)
            if (std::strcmp(nav, kNav[k]) == 0) nav_code = k;
    if (!cyc_sdl_has_menu()) {
        cyc_tcp_err(id, "menu: this window has no runtime menu");
        return;
    }
    if (have_nav && nav_code < 0) {
        cyc_tcp_err(id, "menu: nav is toggle, back, up, down, left, right or accept");
        return;
    }
    int open = 0;
    // The menu is changed with a toggle, so the wanted state is compared with the present one
    // first; asking to open an open menu does nothing.
    if (qarn_json_bool(line, "open", &open) && (open != 0) != cyc_ui_menu_open()) cyc_ui_toggle_menu();
    // Done after the open request, so one command can open the menu and move in it. The reply
    // reads the state again, because the navigation may itself have closed the menu.
    if (nav_code >= 0) cyc_ui_nav(nav_code, false);
    cyc_tcp_ok(id, cyc_ui_menu_open() ? "\"open\":true" : "\"open\":false");
}

void cmd_hle(int32_t id, const char *line) {
    // Both outcomes are errors: a request with axis and value is told that the axis is unknown,
    // any other gets the usage text.
    if (qarn_json_value(line, "axis") && qarn_json_value(line, "value")) cyc_tcp_err(id, "hle: unknown axis");
    else cyc_tcp_err(id, "hle: axis (auto-swap, fast-load, ...) and value (on, off, default)");
}

// True when the command may write a file at path: it names no file of the
// run (the ROM image, its battery save, config.ini, a script it reads) and
// nothing but a regular file is there. Otherwise answers id with why, and
// nothing is written. A missing folder is left to the write's own error.
bool path_writable(int32_t id, const char *command, const char *path) {
    // On false the request has already been answered, so the caller returns without a reply of its
    // own. The check runs before the write, since a save over one of the run's own files could not
    // be undone.
    const cyc_output_check c = cyc_output_path_check(path);
    char text[256];
    if (c.verdict == CYC_OUTPUT_RUN_FILE)
        std::snprintf(text, sizeof text, "%s: not written: the path is the same file as %s", command, c.role.c_str());
    else if (c.verdict == CYC_OUTPUT_NOT_A_FILE)
        std::snprintf(text, sizeof text, "%s: not written: %s", command, c.reason.c_str());
    else
        return true;
    cyc_tcp_err(id, text);
    return false;
}

void cmd_screenshot(int32_t id, const char *line) {
    char path[1024];
    if (!qarn_json_str(line, "path", path, sizeof path) || !path[0]) {
        cyc_tcp_err(id, "screenshot: path");
        return;
    }
    char layer[16];
    if (!qarn_json_str(line, "layer", layer, sizeof layer)) std::strcpy(layer, "picture");
    // The path is checked only for the two known layers, so a misspelled layer gets the message
    // about layers and not one about its path.
    if ((std::strcmp(layer, "ui") == 0 || std::strcmp(layer, "picture") == 0) && !path_writable(id, "screenshot", path))
        return;
    if (std::strcmp(layer, "ui") == 0) {
        // No reply yet: the id goes along with the request and is answered when the next picture
        // is drawn.
        cyc_sdl_request_screenshot(path, id);
        return;
    }
    if (std::strcmp(layer, "picture") != 0) {
        cyc_tcp_err(id, "screenshot: layer is picture (the game alone) or ui (what the window presents)");
        return;
    }
    int w = 0, h = 0;
    const uint32_t *px = cyc_sdl_picture(&w, &h);
    // Before the first picture there may be no pixels; that gives the same error as a failed
    // write.
    if (!px || w < 1 || h < 1 || !qp_png_write_file(path, px, w, h, w)) {
        cyc_tcp_err(id, "cannot write the file");
        return;
    }
    char quoted[1100];
    qarn_json_quote(path, quoted, sizeof quoted);
    char fields[1200];
    std::snprintf(fields, sizeof fields, "\"path\":%s,\"size\":[%d,%d]", quoted, w, h);
    cyc_tcp_ok(id, fields);
}

void cmd_read_ram(int32_t id, const char *line) {
    int32_t addr = 0, len = 1;
    if (!qarn_json_long(line, "addr", &addr)) addr = 0;
    if (!qarn_json_long(line, "len", &len)) len = 1;
    // The sum is made in 64 bits, so an address near the 32-bit limit cannot overflow and pass.
    // Address 65,535 with length 1 is accepted, with length 2 refused.
    if (len < 1 || len > 4096 || addr < 0 || static_cast<int64_t>(addr) + len > 65536) {
        cyc_tcp_err(id, "read_ram: addr, len (<= 4096)");
        return;
    }
    // The longest reply needs 7 characters of prefix, 8,192 hex digits, the closing quote and the
    // terminator, 8,201 bytes of the 8,208 here. The loop therefore writes without its own bounds
    // test.
    char fields[16 + 2 * 4096];
    int at = std::snprintf(fields, sizeof fields, "\"hex\":\"");
    static const char kHex[] = "0123456789ABCDEF";
    for (int32_t i = 0; i < len; ++i) {
        u8 b = 0;
        // A byte that cannot be peeked is sent as 00, which keeps two digits per address and the
        // positions in the text aligned.
        if (!cyc_debug_peek(static_cast<u16>(addr + i), &b)) b = 0;
        fields[at++] = kHex[b >> 4];
        fields[at++] = kHex[b & 15];
    }
    fields[at++] = '"';
    fields[at] = 0;
    cyc_tcp_ok(id, fields);
}

// The common answer of write_ram and cheat. It is built after the change, so it lists the holds as
// they stand then.
void reply_cheats(int32_t id) {
    char text[1024];
    cyc_cheat_describe(text, sizeof text);
    char quoted[2100];
    qarn_json_quote(text, quoted, sizeof quoted);
    char fields[2200];
    std::snprintf(fields, sizeof fields, "\"holds\":%u,\"active\":%s", static_cast<unsigned>(cyc_cheat_hold_count()),
                  quoted);
    cyc_tcp_ok(id, fields);
}

void cmd_write_ram(int32_t id, const char *line) {
    if (refuse_online(id, "cheats are unavailable during online play")) return;
    // The defaults lie outside the accepted ranges, so a missing member is refused instead of
    // writing to address 0.
    int32_t addr = -1, val = -1;
    if (!qarn_json_long(line, "addr", &addr)) addr = -1;
    if (!qarn_json_long(line, "val", &val)) val = -1;
    const bool ram = (addr >= 0 && addr <= 0x1FFF) || (addr >= 0x6000 && addr <= 0xDFFF);
    if (!ram || val < 0 || val > 255) {
        cyc_tcp_err(id, "write_ram: addr ($0000-$1FFF, $6000-$DFFF), val 0..255");
        return;
    }
    cyc_cheat c;
    std::memset(&c, 0, sizeof c);
    c.kind = CYC_CHEAT_POKE;
    // A single byte is a range whose first and last address are equal. The memset above leaves the
    // remaining members at zero.
    c.first = c.last = static_cast<u16>(addr);
    c.value = static_cast<u8>(val);
    cyc_cheat_apply_now(&c);
    reply_cheats(id);
}

void cmd_cheat(int32_t id, const char *line) {
    if (refuse_online(id, "cheats are unavailable during online play")) return;
    char text[128];
    // Without a text nothing is applied and the command just lists the holds. A text that does not
    // parse is answered with the parser's message, also without a change.
    if (qarn_json_str(line, "text", text, sizeof text)) {
        cyc_cheat c;
        char error[96] = "";
        if (!cyc_cheat_parse(text, &c, error, sizeof error)) {
            cyc_tcp_err(id, error);
            return;
        }
        cyc_cheat_apply_now(&c);
    }
    reply_cheats(id);
}

void cmd_save_state(int32_t id, const char *line) {
    char path[1024];
    if (!qarn_json_str(line, "path", path, sizeof path) || !path[0]) {
        cyc_tcp_err(id, "save_state: path");
        return;
    }
    if (refuse_online(id, "Save states are unavailable during online play")) return;
    // Checked after the online test and before the save, so a refused request has not touched the
    // file.
    if (!path_writable(id, "save_state", path)) return;
    char error[256] = "";
    if (!cyc_state_save_file(path, error, sizeof error)) {
        // The save's own message is preferred; the general one covers a failure that left the text
        // empty.
        cyc_tcp_err(id, error[0] ? error : "save_state: the state was not written");
        return;
    }
    reply_frame(id);
}

void cmd_load_state(int32_t id, const char *line) {
    char path[1024];
    if (!qarn_json_str(line, "path", path, sizeof path) || !path[0]) {
        cyc_tcp_err(id, "load_state: path");
        return;
    }
    if (refuse_online(id, "Load state is unavailable during online play")) return;
    char error[256] = "";
    if (!cyc_state_load_file(path, error, sizeof error)) {
        cyc_tcp_err(id, error[0] ? error : "load_state: the state was not loaded");
        return;
    }
    // Reached only after a successful load, so a failed one leaves the frame count, the session,
    // the state display and the sound queue alone. The count is set first because reply_frame
    // reports it.
    cyc_sdl_set_frames_done(static_cast<long>(cyc_ring_frame));
    cyc_session_state_loaded();
    cyc_state_ui_reset();
    // Samples still queued belong to the game before the load and would otherwise be heard after
    // it.
    cyc_sdl_audio_flush();
    reply_frame(id);
}

void cmd_video(int32_t id, const char *line) {
    // Also refuses a plain query: online, the reply with the current width is not given either.
    if (refuse_online(id, "The room sets the online width")) return;
    char raw[16];
    if (qarn_json_str(line, "mode", raw, sizeof raw)) {
        char mode[16];
        size_t n = 0;
        // Brings the spellings to one form: x, X, - and _ become a colon and capitals become
        // small, so "16x9" and "16-9" both match "16:9" and "FIT" matches "fit". The limit of 15
        // leaves room for the terminator.
        for (; raw[n] && n < 15; ++n) {
            char c = raw[n];
            if (c == 'X' || c == '-' || c == 'x' || c == '_') c = ':';
            else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            mode[n] = c;
        }
        mode[n] = 0;
        // Several words share a mode number: stock, 4:3, off and 0 all select 0. That is why "not
        // found" has to be -1.
        struct word {
            const char *text;
            i32 mode;
        } static const kWords[] = {{"stock", 0}, {"4:3", 0},  {"off", 0},      {"0", 0},    {"16:9", 1},
                                   {"21:9", 2},  {"32:9", 3}, {"fit", 4},      {"adaptive", 4}, {"auto", 4}};
        i32 chosen = -1;
        for (const word &w : kWords)
            if (std::strcmp(mode, w.text) == 0) chosen = w.mode;
        if (chosen < 0) {
            cyc_tcp_err(id, "video: mode is stock, 16:9, 21:9, 32:9 or fit");
            return;
        }
        cyc_video_set_mode(chosen);
    }
    int dw = 0, dh = 0;
    // Without a renderer the drawable size stays 0 by 0. This part also runs when no mode was
    // given, which makes the command a query.
    if (SDL_Renderer *r = cyc_sdl_renderer()) SDL_GetRendererOutputSize(r, &dw, &dh);
    char fields[192];
    std::snprintf(fields, sizeof fields,
                  "\"mode\":\"%s\",\"width\":%d,\"native_x0\":%d,\"drawable\":[%d,%d],\"compositor\":%s",
                  cyc_video_mode_name(cyc_video_mode()), static_cast<int>(cyc_video_width()),
                  static_cast<int>(cyc_video_native_x0()), dw, dh, cyc_render_has_compositor() ? "true" : "false");
    cyc_tcp_ok(id, fields);
}

void cmd_window_size(int32_t id, const char *line) {
    int32_t w = 0, h = 0;
    // Both sizes are required. They are checked here, so SDL is not asked for a window smaller
    // than 64 by 60 or larger than 8,192 either way.
    if (!qarn_json_long(line, "w", &w) || !qarn_json_long(line, "h", &h) || w < 64 || w > 8192 || h < 60 ||
        h > 8192) {
        cyc_tcp_err(id, "window_size: w, h");
        return;
    }
    if (SDL_Window *win = cyc_sdl_window()) SDL_SetWindowSize(win, w, h);
    cyc_tcp_ok(id, nullptr);
}

void cmd_mod_stats(int32_t id, const char *) {
    cyc_hook_stats hooks;
    cyc_hooks_stats(-1, &hooks);
    cyc_mod_call_stats calls;
    cyc_mod_stats(&calls);
    // Three counters in a fixed order, reported below as composed, pillarboxed and native.
    u64 render[3] = {0, 0, 0};
    cyc_render_stats(render);
    char fields[512];
    std::snprintf(fields, sizeof fields,
                  "\"hook_sites\":%u,\"armed\":%s,\"fired\":%llu,\"handled\":%llu,\"mismatched\":%llu,"
                  "\"scopes\":%llu,\"calls\":%llu,\"call_cycles\":%llu,\"call_failures\":%llu,\"composed\":%llu,"
                  "\"pillarboxed\":%llu,\"native\":%llu",
                  static_cast<unsigned>(cyc_native_hook_site_count), cyc_hooks_armed ? "true" : "false",
                  static_cast<unsigned long long>(hooks.calls), static_cast<unsigned long long>(hooks.handled),
                  static_cast<unsigned long long>(hooks.mismatches), static_cast<unsigned long long>(calls.scopes),
                  static_cast<unsigned long long>(calls.calls), static_cast<unsigned long long>(calls.cycles),
                  static_cast<unsigned long long>(calls.failed), static_cast<unsigned long long>(render[0]),
                  static_cast<unsigned long long>(render[1]), static_cast<unsigned long long>(render[2]));
    cyc_tcp_ok(id, fields);
}

void cmd_mod_feature(int32_t id, const char *line) {
    if (refuse_online(id, "Mods cannot be changed during online play")) return;
    const QarnLauncherCModProvider *p = cyc_session_mods_provider();
    // The two callbacks needed for a change are tested here; the error callback is optional and
    // tested where it is used.
    if (!p || !p->feature_enable || !p->commit) {
        cyc_tcp_err(id, "mod_feature: this program has no mod catalog");
        return;
    }
    char package[96], feature[96];
    int enabled = 0;
    if (!qarn_json_str(line, "package", package, sizeof package) ||
        !qarn_json_str(line, "feature", feature, sizeof feature) || !qarn_json_bool(line, "enabled", &enabled)) {
        cyc_tcp_err(id, "mod_feature: package, feature, enabled (true|false)");
        return;
    }
    // The commit is tried only when the feature call succeeded, and it is given the image of this
    // run. If either fails, the provider's own message is sent when there is one.
    if (!p->feature_enable(p->user, package, feature, enabled) || !p->commit(p->user, cyc_sdl_image())) {
        const char *e = p->error ? p->error(p->user) : nullptr;
        cyc_tcp_err(id, e && e[0] ? e : "mod_feature: not applied");
        return;
    }
    // Done only after a successful commit: the state display is reset and the running session
    // takes over the new selection before the client is told of success.
    cyc_state_ui_reset();
    cyc_session_mods_reapply();
    cyc_tcp_ok(id, nullptr);
}

void cmd_quit(int32_t id, const char *) {
    // Answered before the stop, so the client gets its reply while the window is still running.
    cyc_tcp_ok(id, nullptr);
    cyc_sdl_stop();
}

}  // namespace

uint32_t cyc_sdl_hold_frames(int32_t frames) {
    // Never returns 0, because a count of 0 would end a hold instead of starting one: -5 becomes
    // 1, 50,000 becomes 36,000 and 3 stays 3.
    return static_cast<uint32_t>(frames < 1 ? 1 : (frames > kMaxHold ? kMaxHold : frames));
}

// Ties each command name and its help text to a handler. disk and hle are registered too, so a
// client asking for them gets a specific error.
void cyc_sdl_register_commands() {
    cyc_tcp_register("ping", "liveness; the frame counter", cmd_ping);
    cyc_tcp_register("pause", "pause simulation/audio without opening a menu (offline)", cmd_pause);
    cyc_tcp_register("resume", "resume simulation/audio (offline)", cmd_resume);
    cyc_tcp_register("step", "advance a paused runtime by frames (offline)", cmd_step);
    cyc_tcp_register("zapper", "aim x/y, trigger, mouse true; optional window_x/window_y", cmd_zapper);
    cyc_tcp_register("state", "frame, menu, drive, toast, HLE, disk save, bindings, build", cmd_state);
    cyc_tcp_register("headroom", "cumulative device and guest cost counters", cmd_headroom);
    cyc_tcp_register("replay_report",
                     "one bug-report ZIP: the newest replay segments, the machine now, the picture; text (optional)",
                     cmd_replay_report);
    cyc_tcp_register("audio",
                     "the audio bridge: queued_ms, rates, pushed/pulled frames, underruns, overflow drops, concealed "
                     "stalls",
                     cmd_audio);
    cyc_tcp_register("key", "hold an SDL key through the bindings: name, frames", cmd_key);
    cyc_tcp_register("pad", "hold virtual game controller buttons: buttons (a+start), frames", cmd_pad);
    cyc_tcp_register("action", "hold an action: name (a..right, disk, menu, ...), player, frames", cmd_action);
    cyc_tcp_register("disk", "the drive: do press|choose|eject|insert, side", cmd_disk);
    cyc_tcp_register("menu", "the runtime menu: open true|false, nav up|down|left|right|accept|back|toggle", cmd_menu);
    cyc_tcp_register("hle", "an HLE axis as the menu sets it: axis, value on|off|default", cmd_hle);
    cyc_tcp_register("screenshot", "layer picture (the game) | ui (what the window presents), path", cmd_screenshot);
    cyc_tcp_register("read_ram", "CPU address space bytes: addr, len", cmd_read_ram);
    cyc_tcp_register("write_ram", "QA poke one RAM byte: addr, val", cmd_write_ram);
    cyc_tcp_register("cheat",
                     "QA cheat: text \"POKE|HOLD|HOLD_MAX|HOLD_MIN addr[-last] byte [IF addr op byte]\" or "
                     "\"UNHOLD addr|ALL\"; no text lists holds",
                     cmd_cheat);
    cyc_tcp_register("save_state", "write a save state (cyc_state): path", cmd_save_state);
    cyc_tcp_register("load_state", "load a save state: path", cmd_load_state);
    cyc_tcp_register("video", "the presented width: mode stock|16:9|21:9|32:9|fit (optional)", cmd_video);
    cyc_tcp_register("window_size", "resize the window (Fit follows its drawable): w, h", cmd_window_size);
    cyc_tcp_register("mod_stats", "hook sites, isolated calls, compositor counts", cmd_mod_stats);
    cyc_tcp_register("mod_feature", "a Mods feature on/off as the menu does: package, feature, enabled", cmd_mod_feature);
    cyc_tcp_register("quit", "close the window (the disk save is written first)", cmd_quit);
}

// True while a requested step still has frames to run. Each frame run for it has to be followed by
// cyc_sdl_step_frame_done, or the count never falls and the request stays unanswered.
bool cyc_sdl_step_due() { return s_review_step_id >= 0 && s_review_steps > 0; }

void cyc_sdl_step_frame_done() {
    // The test keeps the count from going below zero when a frame ends with no step pending; in
    // that case the id is -1 and nothing is answered.
    if (s_review_steps > 0) --s_review_steps;
    if (s_review_steps == 0 && s_review_step_id >= 0) {
        const int32_t id = s_review_step_id;
        // The id is cleared before the answer goes out, so the step is answered once and a new one
        // can be accepted.
        s_review_step_id = -1;
        reply_frame_paused(id);
    }
}

// Forgets a pending step without answering it, unlike cancel_step, which sends its client an
// error.
void cyc_sdl_commands_reset() {
    s_review_steps = 0;
    s_review_step_id = -1;
}
