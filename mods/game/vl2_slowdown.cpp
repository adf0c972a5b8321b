// Slowdown reduction and lag measurement. Game RAM read: $001D is non-zero
// while the game's frame work is unfinished (a lag frame when still set at
// frame end), $00F8 & $18 are the rendering bits, $002A the stage, $002C the
// player's state. The cost probe sees every CPU cycle while installed: an NMI
// vector fetch with $001D clear starts a measurement, the game's write of 0
// to $001D ends it; NMIs arriving while $001D is set are counted as skipped.
#include "mods/game/vl2_slowdown.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cyc/cyc_control.h"
#include "cyc/cyc_machine_view.h"
#include "mods/game/vl2_net.h"
#include "nes/cyc_trace.h"
#include "nes/hw_machine.h"

namespace {

constexpr u16 BUSY = 0x001D;
constexpr u16 RENDER = 0x00F8;
constexpr u8 RENDER_BITS = 0x18;
constexpr u16 STAGE = 0x002A;
constexpr u16 STATUS = 0x002C;
constexpr u16 NMI_VECTOR = 0xFFFA;

// The wanted count, which can differ from the machine's until apply succeeds. It survives a
// power-on.
unsigned s_lines = 0;
u64 s_frames = 0;
u64 s_lag = 0;
u64 s_lag_render = 0;
// The cost figures and s_skipped cover one host frame; x_frame_end clears them after writing the
// row.
u32 s_cost_n = 0;
u32 s_cost_sum = 0;
u32 s_cost_max = 0;
u32 s_skipped = 0;
// True while a measurement is open, with s_nmi_at as its start cycle.
bool s_have_nmi = false;
u32 s_nmi_at = 0;
FILE *s_log = nullptr;
bool s_close_registered = false;

// Folds the address into the 2 KB of work RAM. Without RAM it reads 0, which counts as neither lag
// nor rendering.
u8 ram(u16 address) {
    const u8 *r = cyc_cpu_ram();
    return r ? r[address & 0x7FF] : 0;
}

// Brings the machine to s_lines, telling stderr what happened; silent when
// they already agree.
void apply() {
    // Power-on and state load call this each time, so the check avoids repeating the message. If
    // the cartridge refuses, s_lines keeps the wish and the next call tries again.
    if (cyc_extra_scanlines() == s_lines) return;
    if (cyc_set_extra_scanlines(s_lines))
        std::fprintf(stderr, "[Mods] slowdown reduction: %u extra scanlines per frame%s\n", s_lines,
                     s_lines == 0 ? " (stock timing)" : "");
    else
        std::fputs("[Mods] slowdown reduction: the cartridge does not support extra CPU time\n", stderr);
}

// Also runs at exit. Clearing the pointer makes a second call harmless.
void close_log() {
    if (s_log) std::fclose(s_log);
    s_log = nullptr;
}

// "on" 262, "off" 0, else a decimal number of at most 262 with nothing after
// it; false for anything else.
bool parse_lines(const char *value, unsigned *lines) {
    if (!value || !*value) return false;
    if (std::strcmp(value, "on") == 0) {
        *lines = VL2_SLOWDOWN_LINES_ON;
        return true;
    }
    if (std::strcmp(value, "off") == 0) {
        *lines = 0;
        return true;
    }
    unsigned n = 0;
    for (const char *p = value; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        n = n * 10 + static_cast<unsigned>(*p - '0');
        // Checked at each digit, so n cannot overflow: it never passes 2629 before being refused.
        // "262" is accepted and "263" is not.
        if (n > VL2_SLOWDOWN_LINES_ON) return false;
    }
    *lines = n;
    return true;
}

bool open_log(const char *path) {
    if (!path || !*path) return false;
    FILE *f = std::fopen(path, "w");
    if (!f) return false;
    // The new file must open and take its header before the old log is closed, so a failed attempt
    // leaves the current log running.
    if (std::fputs("frame,lag,render,stage,status,skipped_nmis,cost_max,cost_avg,games\n", f) < 0) {
        std::fclose(f);
        return false;
    }
    close_log();
    s_log = f;
    // Registered once, however many logs are opened; after a failed registration the next open
    // tries again.
    if (!s_close_registered) s_close_registered = std::atexit(close_log) == 0;
    return true;
}

bool x_option(void *, const char *name, const char *value) {
    if (!name) return false;
    if (std::strcmp(name, "--vl2-slowdown") == 0) {
        unsigned lines = 0;
        if (!parse_lines(value, &lines)) return false;
        // While the profile is sealed a valid value is accepted but has no effect. It is parsed
        // first, so a malformed one is still refused.
        if (vl2_net_locked()) return true;
        s_lines = lines;
        apply();
        return true;
    }
    if (std::strcmp(name, "--vl2-lag-log") == 0) return open_log(value);
    if (std::strcmp(name, "--vl2-lag-cost") == 0) {
        cyc_trace_enabled = 1;
        cyc_trace_cycle_hook = vl2_slowdown_observe;
        return true;
    }
    return false;
}

void x_power_on(void *) {
    s_frames = s_lag = s_lag_render = 0;
    s_skipped = 0;
    s_have_nmi = false;
    // Asks for the wanted count again, in case the machine's differs after power-on.
    apply();
}

void x_frame_end(void *) {
    ++s_frames;
    const bool lag = ram(BUSY) != 0;
    const bool render = (ram(RENDER) & RENDER_BITS) != 0;
    if (lag) {
        ++s_lag;
        if (render) ++s_lag_render;
    }
    // One row per host frame. Game frames costing 20000 and 25000 cycles give cost_max 25000,
    // cost_avg 22500 and games 2; with none finished the average is written as 0, avoiding a
    // division by zero.
    if (s_log)
        std::fprintf(s_log, "%llu,%d,%d,%u,%u,%u,%u,%u,%u\n", static_cast<unsigned long long>(s_frames), lag ? 1 : 0,
                     render ? 1 : 0, ram(STAGE), ram(STATUS), s_skipped, s_cost_max,
                     s_cost_n ? s_cost_sum / s_cost_n : 0u, s_cost_n);
    // Cleared with or without a log. s_have_nmi stays, so work that runs over several host frames
    // is counted in full in the row where it ends.
    s_skipped = s_cost_sum = s_cost_max = s_cost_n = 0;
}

void x_state_loaded(void *) {
    apply();
    // An open measurement started before the load, so its start cycle says nothing about the
    // loaded state and is dropped.
    s_have_nmi = false;
    s_skipped = 0;
}

void x_tcp_setup(void *) {
    if (const cyc_control_ops *port = cyc_control())
        port->command("vl2_slowdown", "query/set {enabled: bool} the slowdown reduction; lag frame counters",
                      vl2_slowdown_command);
}

const cyc_host_option s_options[] = {
    {"--vl2-slowdown", 1,
     "on | off | N: extra CPU time per frame in blank scanlines (0 = stock, on = the default amount; overrides Mods)"},
    {"--vl2-lag-log", 1,
     "FILE: per frame CSV (frame,lag,render,stage,status,skipped_nmis,cost_max,cost_avg,games); the costs need "
     "--vl2-lag-cost"},
    {"--vl2-lag-cost", 0, "measure each game frame's CPU cost for --vl2-lag-log (enables the cycle trace: slower)"},
};

// The empty braces zero every field that is not set here.
cyc_host_extras_table make_record() {
    cyc_host_extras_table e{};
    e.power_on = x_power_on;
    e.frame_end = x_frame_end;
    e.options = s_options;
    e.option_count = sizeof s_options / sizeof s_options[0];
    e.option = x_option;
    e.tcp_setup = x_tcp_setup;
    e.state_loaded = x_state_loaded;
    return e;
}

}  // namespace

const cyc_host_extras_table *vl2_slowdown_extras() {
    // Built at the first call and kept, so the returned pointer stays valid.
    static const cyc_host_extras_table record = make_record();
    return &record;
}

void vl2_slowdown_set(int lines) {
    if (vl2_net_locked()) return;
    // Limits the count to 0 to 262: -5 gives 0 and 300 gives 262. Negative values are sorted out
    // before the cast to unsigned, which would make them huge.
    s_lines = lines < 0 ? 0u : lines > static_cast<int>(VL2_SLOWDOWN_LINES_ON) ? VL2_SLOWDOWN_LINES_ON
                                                                                 : static_cast<unsigned>(lines);
    apply();
}

unsigned vl2_slowdown_lines() { return s_lines; }

void vl2_slowdown_stats(u64 *frames, u64 *lag, u64 *lag_rendering) {
    if (frames) *frames = s_frames;
    if (lag) *lag = s_lag;
    if (lag_rendering) *lag_rendering = s_lag_render;
}

// Pairs an NMI with the end of the game's frame work. Only the fetch of the vector's low byte at
// $FFFA is matched, so each NMI counts once although the CPU reads two bytes.
void vl2_slowdown_observe(const cyc_trace_cycle_info *info) {
    if (!info || info->dma) return;
    if (info->kind == 'R' && info->address == NMI_VECTOR) {
        if (ram(BUSY) != 0) {
            ++s_skipped;
        } else {
            s_have_nmi = true;
            s_nmi_at = info->cycle;
        }
    } else if (s_have_nmi && info->kind == 'W' && info->address == BUSY && info->value == 0) {
        // Unsigned subtraction stays right when the 32-bit count wraps: from 0xFFFFFF00 to 0x100
        // is 0x200 cycles.
        const u32 cost = info->cycle - s_nmi_at;
        if (cost > s_cost_max) s_cost_max = cost;
        s_cost_sum += cost;
        ++s_cost_n;
        // Closes the measurement, so further writes of 0 to $001D are ignored until another NMI
        // opens one.
        s_have_nmi = false;
    }
}

void vl2_slowdown_command(int32_t id, const char *line) {
    const cyc_control_ops *port = cyc_control();
    int enabled = 0;
    // Without an "enabled" value this is a plain query and goes straight to the report.
    if (port->json_bool(line, "enabled", &enabled)) {
        if (vl2_net_locked()) {
            port->err(id, "session profile is sealed");
            return;
        }
        const unsigned lines = enabled ? VL2_SLOWDOWN_LINES_ON : 0;
        // The machine is asked first and s_lines follows only on success, so a refused request
        // leaves the old setting in place, unlike vl2_slowdown_set.
        if (!cyc_set_extra_scanlines(lines)) {
            port->err(id, "CPU budget enhancement unavailable");
            return;
        }
        s_lines = lines;
    }
    // Large enough for the longest text: 52 fixed characters, 10 digits for the lines and 20 for
    // each of three counters make 142 at most with room to spare.
    char fields[160];
    std::snprintf(fields, sizeof fields, "\"extra_scanlines\":%u,\"frames\":%llu,\"lag\":%llu,\"lag_rendering\":%llu",
                  cyc_extra_scanlines(), static_cast<unsigned long long>(s_frames),
                  static_cast<unsigned long long>(s_lag), static_cast<unsigned long long>(s_lag_render));
    port->ok(id, fields);
}

// Clears the module's own state without calling apply, so the machine keeps its scanlines until
// the next apply. s_close_registered stays set because an atexit registration cannot be withdrawn.
void vl2_slowdown_reset_for_test() {
    s_lines = 0;
    s_frames = s_lag = s_lag_render = 0;
    s_cost_n = s_cost_sum = s_cost_max = s_skipped = 0;
    s_have_nmi = false;
    s_nmi_at = 0;
    close_log();
}
