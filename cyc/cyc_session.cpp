#include "cyc/cyc_session.h"

#include <cstring>
#include <string>
#include <vector>

#include "cyc/cyc_diagnostics.h"
#include "cyc/cyc_native.h"
#include "cyc/cyc_run.h"
#include "nes/cyc_trace.h"
#include "nes/hw_machine.h"
#include "cyc/cyc_video.h"

__attribute__((weak)) const cyc_host_extras_table *cyc_host_extras() { return nullptr; }

namespace {
bool s_asked = false;
const cyc_host_extras_table *s_extras = nullptr;

struct Taken {
    std::string name;
    bool has_value;
    std::string value;
};
std::vector<Taken> s_taken;
bool s_options_prepared = false;
u32 g_game_input[4];
u8 g_logical_input[4];
}  // namespace

const cyc_host_extras_table *cyc_session_extras() {
    if (!s_asked) {
        s_asked = true;
        s_extras = cyc_host_extras();
    }
    return s_extras;
}

void cyc_session_reset_for_test() {
    s_asked = false;
    s_extras = nullptr;
    s_taken.clear();
    s_options_prepared = false;
}

bool cyc_session_take_option(int argc, char **argv, int *index, bool *needs_value) {
    const cyc_host_extras_table *x = cyc_session_extras();
    if (!x || !x->options || x->option_count == 0) return false;
    const char *arg = argv[*index];
    for (u64 i = 0; i < x->option_count; ++i) {
        const cyc_host_option &row = x->options[i];
        if (!row.name || std::strcmp(row.name, arg) != 0) continue;
        Taken t{row.name, false, {}};
        if (row.takes_value) {
            if (*index + 1 >= argc) {
                *needs_value = true;
                return true;
            }
            ++*index;
            t.has_value = true;
            t.value = argv[*index];
        }
        try {
            s_taken.push_back(std::move(t));
        } catch (...) {
            *needs_value = true;
        }
        return true;
    }
    return false;
}

size_t cyc_session_taken_options(char *out, size_t size) {
    size_t len = 0;
    if (size) out[0] = '\0';
    for (const Taken &t : s_taken) {
        std::string line = "OPTION " + t.name + (t.has_value ? " " + t.value : std::string()) + "\n";
        if (len + line.size() + 1 > size) break;
        std::memcpy(out + len, line.c_str(), line.size() + 1);
        len += line.size();
    }
    return len;
}

void cyc_session_print_options(FILE *stream) {
    const cyc_host_extras_table *x = cyc_session_extras();
    if (!x || !x->options || x->option_count == 0) return;
    std::fputs("       game options:\n", stream);
    for (u64 i = 0; i < x->option_count; ++i) {
        const cyc_host_option &row = x->options[i];
        std::fprintf(stream, "         %s%s  %s\n", row.name, row.takes_value ? " VALUE" : "", row.help ? row.help : "");
    }
}

bool cyc_session_prepare_options() {
    if (s_options_prepared) return true;
    const cyc_host_extras_table *x = cyc_session_extras();
    for (const Taken &t : s_taken) {
        const char *value = t.has_value ? t.value.c_str() : nullptr;
        if (!x || !x->option || !x->option(x->user, t.name.c_str(), value)) {
            std::fprintf(stderr, "%s: invalid value%s%s\n", t.name.c_str(), t.has_value ? " " : "",
                         t.has_value ? t.value.c_str() : "");
            return false;
        }
    }
    s_options_prepared = true;
    return true;
}

bool cyc_session_start() {
    if (!cyc_hooks_validate()) {
        std::fprintf(stderr,
                     "[cyc hooks] a mod plugin is registered for a hook site this program does not declare; fix "
                     "game.toml [[mod_function_hook]] or the plugin\n");
        return false;
    }
    if (!cyc_session_prepare_options()) return false;
    const cyc_host_extras_table *x = cyc_session_extras();
    if (x && x->power_on) x->power_on(x->user);
    s_options_prepared = false;
    cyc_render_frame_done();
    return true;
}

void cyc_session_game_input(const u32 *words, size_t count) {
    std::memset(g_game_input, 0, sizeof g_game_input);
    for (size_t i = 0; i < count && i < 4; ++i) g_game_input[i] = words[i];
}

void cyc_session_logical_input(const u8 *bytes, size_t count) {
    std::memset(g_logical_input, 0, sizeof g_logical_input);
    for (size_t i = 0; i < count && i < 4; ++i) g_logical_input[i] = bytes[i];
}

void cyc_session_input(u8 *pads) {
    g_logical_input[0] = pads[0];
    g_logical_input[1] = pads[1];
    const cyc_host_extras_table *x = cyc_session_extras();
    if (x && x->input) x->input(x->user, pads);
}

void cyc_session_event(const void *window_event, u32 value) {
    const cyc_host_extras_table *x = cyc_session_extras();
    if (x && x->event) x->event(x->user, window_event, value);
}

void cyc_session_frame_begin() {
    const cyc_host_extras_table *x = cyc_session_extras();
    if (x && x->frame_begin) x->frame_begin(x->user);
}

void cyc_session_frame_end() {
    // The heartbeat first, so a crash in the frame-end callbacks below is
    // reported with this frame.
    if (cyc_diagnostics_active()) {
        cyc_cpu_state_record r;
        cyc_cpu_state(&r);
        cyc_diagnostics_frame(cyc_ring_frame, cyc_cycle_count(), r.pc);
    }
    cyc_render_frame_done();
    const cyc_host_extras_table *x = cyc_session_extras();
    if (x && x->frame_end) x->frame_end(x->user);
    cyc_mod_frame_end();
}

void cyc_session_state_loaded() {
    const cyc_host_extras_table *x = cyc_session_extras();
    if (x && x->state_loaded) x->state_loaded(x->user);
    cyc_render_frame_done();
}

u32 cyc_session_audio_rate(u32 default_rate) {
    const cyc_host_extras_table *x = cyc_session_extras();
    return x && x->audio_rate ? x->audio_rate : default_rate;
}

bool cyc_session_audio_consumers() {
    const cyc_host_extras_table *x = cyc_session_extras();
    return x && x->audio_mix;
}

void cyc_session_audio_mix(i16 *samples, size_t count, u32) {
    const cyc_host_extras_table *x = cyc_session_extras();
    if (x && x->audio_mix) x->audio_mix(x->user, samples, count);
}

u32 nes_input_game_buttons(int seat) { return seat >= 1 && seat <= 4 ? g_game_input[seat - 1] : 0; }
u8 nes_input_seat(int seat) { return seat >= 1 && seat <= 4 ? g_logical_input[seat - 1] : 0; }
