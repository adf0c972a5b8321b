#include "cyc/cyc_replay.h"

#include <time.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cyc/cyc_cheat.h"
#include "cyc/cyc_diagnostics.h"
#include "cyc/cyc_native.h"
#include "cyc/cyc_run.h"
#include "cyc/cyc_session.h"
#include "cyc/cyc_state.h"
#include "cyc/cyc_video.h"
#include "diagnostics/session_c.h"
#include "mods/runtime/nes_mod.h"
#include "nes/cyc_disk.h"
#include "nes/cyc_trace.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "platform/plat_process.h"

namespace {

constexpr size_t EVENT_BYTES = 262145;
constexpr size_t HEADER_BYTES = 6144;

const char *const WHY_NAME[] = {"",
                                "start",
                                "segment length",
                                "frames skipped or machine replaced",
                                "save state loaded",
                                "settings changed",
                                "recording resumed"};

struct Capture {
    u8 enabled, stopped, started, suspended, mods_off, open, frame_begun;
    qarn_diag_session *session;
    char session_path[1300];
    char session_name[200];
    char folder[1100];
    char program[64];
    char segment_path[1400];
    u32 segment_frames;
    u64 history_bytes;
    u32 expected_frame;
    u64 expected_cycles;
    u32 seen_loads, seen_mods_revision, seen_policy;
    u32 policy;
    i32 seen_width_mode, seen_width, seen_drawable_w, seen_drawable_h;
    u8 have_last, force;
    i32 last_x, last_y;
    u32 last_trigger;
    char *events;
    size_t events_used;
    u8 overflow;
    u32 frame;
    u64 begin_ticks, end_ticks, open_ticks, worst_open_ticks;
    u64 frames_ended, segments_opened;
};

Capture s_cap;
int s_mod_allows = 1;
int s_plan_has_feature = 0;
char s_config_path[1100];

u64 ticks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
}
constexpr double TICKS_PER_SECOND = 1e9;

void replay_plan_reset() { s_plan_has_feature = 0; }
void replay_plan_activate() { s_plan_has_feature = 1; }

struct RegisterReplayCapture {
    RegisterReplayCapture() {
        nes_mod_register_reset_callback(replay_plan_reset);
        nes_mod_register_activation_plugin("zuvudoz.replay-capture", replay_plan_activate);
    }
} register_replay_capture;

// A whole decimal number from start to end; false otherwise.
bool env_number(const char *name, unsigned long long *out) {
    const char *v = std::getenv(name);
    if (!v || !*v) return false;
    for (const char *p = v; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(v, &end, 10);
    if (errno || *end) return false;
    *out = n;
    return true;
}

void stop_with(const char *reason) {
    if (s_cap.stopped) return;
    s_cap.stopped = 1;
    s_cap.open = 0;
    cyc_diagnostics_error("[replay] recording stopped: %s\n", reason);
}

int check_writer() {
    if (qarn_diag_session_recording(s_cap.session)) return s_cap.stopped ? 0 : 1;
    if (!s_cap.stopped) {
        const char *e = qarn_diag_session_error(s_cap.session);
        stop_with(e ? e : "the replay session stopped");
    }
    return 0;
}

void ev_append(const char *line) {
    const size_t n = std::strlen(line);
    if (n == 0 || n >= 96) return;
    if (!s_cap.events || s_cap.overflow) return;
    if (s_cap.events_used + n > EVENT_BYTES - 1) {
        s_cap.overflow = 1;
        return;
    }
    std::memcpy(s_cap.events + s_cap.events_used, line, n + 1);
    s_cap.events_used += n;
}

void on_cheat(u16 address, u8 value) {
    if (!s_cap.open) return;
    char line[96];
    std::snprintf(line, sizeof line, "P %u %04X %02X\n", cyc_ring_frame, address, value);
    ev_append(line);
}

void on_drive(char kind, int side) {
    if (!s_cap.open) return;
    char line[96];
    if (kind == 'E')
        std::snprintf(line, sizeof line, "D %u E\n", cyc_ring_frame);
    else
        std::snprintf(line, sizeof line, "D %u I %u\n", cyc_ring_frame, static_cast<unsigned>(side));
    ev_append(line);
}

// The mod selection beside each segment: the state.toml of the mods root
// this session opened.
std::string mods_selection_path() {
    if (!cyc_session_mods_enabled()) return std::string();
    const char *root = cyc_session_mods_root();
    if (!root || !*root) return std::string();
    std::string p = root;
    if (p.back() != '/') p += '/';
    return p + "state.toml";
}

// The settings file the window runs with ("" until it hands it over: then
// no copy is kept).
std::string config_path() { return s_config_path; }

// Formats one header piece at the end; a piece that does not fit is dropped.
void piece(char *buffer, size_t *used, const char *format, ...) __attribute__((format(printf, 3, 4)));
void piece(char *buffer, size_t *used, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const size_t left = HEADER_BYTES - *used;
    int n = std::vsnprintf(buffer + *used, left, format, ap);
    va_end(ap);
    if (n >= 0 && static_cast<size_t>(n) < left) *used += static_cast<size_t>(n);
    else buffer[*used] = '\0';
}

bool open_segment_impl(int why, u32 first_frame) {
    if (s_cap.open) qarn_diag_session_end(s_cap.session);
    s_cap.open = 0;

    void *image = nullptr;
    size_t length = 0;
    char error[200] = "";
    if (!cyc_state_save(&image, &length, error, sizeof error)) {
        char reason[300];
        std::snprintf(reason, sizeof reason, "cannot serialize the machine checkpoint: %s", error);
        stop_with(reason);
        return false;
    }
    if (length + 1352 > 8388607) {
        std::free(image);
        stop_with("the machine checkpoint is larger than the bounded writer queue allows");
        return false;
    }
    const std::string config = config_path();
    const std::string mods = mods_selection_path();
    char *header = static_cast<char *>(std::malloc(HEADER_BYTES));
    if (!header) {
        std::free(image);
        stop_with("out of memory");
        return false;
    }
    size_t used = 0;
    header[0] = '\0';
    i32 dw = 0, dh = 0;
    cyc_video_drawable_size(&dw, &dh);
    piece(header, &used, "CYCREPLAY 2\n");
    piece(header, &used, "SEGMENT %u\n", qarn_diag_session_next_segment(s_cap.session));
    piece(header, &used, "SESSION %s\n", s_cap.session_path);
    piece(header, &used, "FIRST_FRAME %u\n", first_frame);
    piece(header, &used, "WHY %s\n", WHY_NAME[why]);
    piece(header, &used, "PROGRAM %s prg=%08X cart=%08X\n", cyc_native_program_name ? cyc_native_program_name : "",
          cyc_native_prg_hash, cyc_native_cart_hash);
    piece(header, &used, "REGION %s\n", cyc_region() == 1 ? "pal" : "ntsc");
    piece(header, &used, "FDS %d\n", cyc_is_fds() ? 1 : 0);
    piece(header, &used, "EXTRA_SCANLINES %u\n", cyc_extra_scanlines());
    piece(header, &used, "NATIVE %d\n", cyc_run_native ? 1 : 0);
    piece(header, &used, "POLICY %08X\n", s_cap.policy);
    piece(header, &used, "MODS %d\n", cyc_session_mods_enabled() ? 1 : 0);
    piece(header, &used, "VIDEO %d %d %d %d\n", cyc_video_mode(), cyc_video_width(), dw, dh);
    const cyc_host_extras_table *x = cyc_session_extras();
    if (x && x->get_view) piece(header, &used, "VIEW_MODE %d\n", x->get_view(x->user));
    char options[2048];
    cyc_session_taken_options(options, sizeof options);
    piece(header, &used, "%s", options);
    piece(header, &used, "BEGIN\n");

    const QarnReplaySidecar sidecars[2] = {{config.c_str(), ".config.ini"}, {mods.c_str(), ".mods.toml"}};
    const int began = qarn_diag_session_begin(s_cap.session, header, sidecars, 2, nullptr, 0);
    std::free(header);
    int saved = 0;
    if (began) saved = qarn_diag_session_snapshot_raw(s_cap.session, image, length);
    std::free(image);
    if (began && saved && check_writer()) {
        if (!qarn_diag_session_segment_path(s_cap.session, s_cap.segment_path, sizeof s_cap.segment_path))
            s_cap.segment_path[0] = '\0';
        s_cap.open = 1;
        s_cap.seen_width_mode = cyc_video_mode();
        s_cap.seen_width = cyc_video_width();
        s_cap.seen_drawable_w = dw;
        s_cap.seen_drawable_h = dh;
        s_cap.events_used = 0;
        if (s_cap.events) s_cap.events[0] = '\0';
        s_cap.overflow = 0;
        s_cap.have_last = 0;
        s_cap.force = 1;
        s_cap.seen_loads = cyc_state_load_count;
        s_cap.seen_mods_revision = cyc_session_mods_revision;
        s_cap.seen_policy = s_cap.policy;
        return true;
    }
    if (!s_cap.stopped) stop_with("the replay session refused a write");
    return false;
}

bool timed_open(int why, u32 first_frame) {
    const u64 t0 = ticks();
    const bool ok = open_segment_impl(why, first_frame);
    const u64 spent = ticks() - t0;
    ++s_cap.segments_opened;
    s_cap.open_ticks += spent;
    if (spent > s_cap.worst_open_ticks) s_cap.worst_open_ticks = spent;
    return ok;
}

// Picks a folder, creates the session; 1 on success.
int start_recorder() {
    char candidate[1300];
    bool found = false;
    if (qarn_diag_getenv("ZUVUDOZ_REPLAY_DIR", candidate, sizeof candidate)) {
        found = qarn_diag_prepare_folder(candidate, s_cap.folder, sizeof s_cap.folder);
    } else {
        for (const cyc_diagnostics_folder &f : cyc_diagnostics_folders()) {
            if (f.path.size() >= sizeof candidate) continue;
            found = qarn_diag_prepare_folder(f.path.c_str(), s_cap.folder, sizeof s_cap.folder);
            if (found) break;
        }
    }
    if (!found) {
        cyc_diagnostics_error("[replay] no writable diagnostics folder; replay recording is off\n");
        s_cap.enabled = 0;
        return 0;
    }
    char stamp[32];
    const time_t now = time(nullptr);
    tm local{};
    if (!localtime_r(&now, &local) || !std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local))
        std::snprintf(stamp, sizeof stamp, "session");
    std::snprintf(s_cap.session_name, sizeof s_cap.session_name, "%s-replay-%s-%ld", s_cap.program, stamp,
                  static_cast<long>(plat_process_id()));
    std::snprintf(s_cap.session_path, sizeof s_cap.session_path, "%s/%s", s_cap.folder, s_cap.session_name);

    qarn_diag_session_options o;
    qarn_diag_session_streaming_profile(&o, s_cap.folder, s_cap.session_name);
    o.extension = ".cycreplay";
    o.segment_frames = s_cap.segment_frames;
    o.segment_limit = 360;
    o.queue_bytes = 16777216;
    o.history_bytes = s_cap.history_bytes;

    s_cap.events = static_cast<char *>(std::malloc(EVENT_BYTES));
    qarn_diag_session *session = s_cap.events ? qarn_diag_session_create(&o) : nullptr;
    if (!s_cap.events || !session || !qarn_diag_session_recording(session)) {
        const char *reason = "out of memory";
        if (session) {
            const char *e = qarn_diag_session_error(session);
            reason = e ? e : "unknown error";
        }
        cyc_diagnostics_error("[replay] could not start the replay session: %s\n", reason);
        std::free(s_cap.events);
        s_cap.events = nullptr;
        qarn_diag_session_destroy(session);
        s_cap.enabled = 0;
        return 0;
    }
    s_cap.events[0] = '\0';
    s_cap.session = session;
    s_cap.started = 1;
    cyc_cheat_change_hook = on_cheat;
    cyc_fds_change_hook = on_drive;
    s_cap.seen_loads = cyc_state_load_count;
    s_cap.seen_mods_revision = cyc_session_mods_revision;
    s_cap.seen_policy = s_cap.policy;
    const unsigned mib = static_cast<unsigned>(s_cap.history_bytes / 1048576);
    std::printf("[replay] recording to %s-NNNNNN.cycreplay (background writer; one hour or %u MiB of checkpoints; "
                "attach every segment and sidecar, or ask for one bug-report file: TCP replay_report)\n",
                s_cap.session_path, mib);
    std::fflush(stdout);
    cyc_diagnostics_note("[replay] recording to %s-NNNNNN.cycreplay (background writer; one hour or %u MiB of "
                         "checkpoints; attach every segment and sidecar, or ask for one bug-report file: TCP "
                         "replay_report)",
                         s_cap.session_path, mib);
    return 1;
}

}  // namespace

int cyc_replay_mods_applied() {
    if (cyc_session_mods_enabled() && nes_mod_feature_present("zuvudoz.developer.replay", "replay-capture"))
        s_mod_allows = s_plan_has_feature ? 1 : 0;
    else
        s_mod_allows = 1;
    return s_mod_allows;
}

void cyc_replay_set_config_path(const char *path) {
    std::snprintf(s_config_path, sizeof s_config_path, "%s", path ? path : "");
}

int cyc_replay_init(const char *program_name) {
    // A recorder still running from an earlier start ends first (its session
    // and event buffer would otherwise be dropped with the record).
    if (s_cap.started) cyc_replay_shutdown();
    const char *record = std::getenv("ZUVUDOZ_REPLAY_RECORD");
    if (record && record[0] == '0') {
        cyc_diagnostics_note("[replay] recording off (ZUVUDOZ_REPLAY_RECORD=0)");
        return 0;
    }
    std::memset(&s_cap, 0, sizeof s_cap);
    s_cap.segment_frames = 600;
    s_cap.history_bytes = 268435456;
    unsigned long long n;
    if (env_number("ZUVUDOZ_REPLAY_SEGMENT_FRAMES", &n) && n >= 2 && n <= 600) s_cap.segment_frames = static_cast<u32>(n);
    if (env_number("ZUVUDOZ_REPLAY_HISTORY_MIB", &n) && n >= 2 && n <= 256) s_cap.history_bytes = n * 1048576;
    if (!program_name || !*program_name) {
        std::snprintf(s_cap.program, sizeof s_cap.program, "game");
    } else {
        size_t i = 0;
        for (; program_name[i] && i < 63; ++i) {
            const char c = program_name[i];
            const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            s_cap.program[i] = keep ? c : '-';
        }
        s_cap.program[i] = '\0';
    }
    s_cap.enabled = 1;
    if (s_mod_allows == 1) return start_recorder();
    s_cap.mods_off = 1;
    cyc_diagnostics_note("[replay] recording off (Mods: Replay capture is disabled; enable it in Mods to record)");
    return 0;
}

void cyc_replay_set_policy(int policy) { s_cap.policy = static_cast<u32>(policy); }

void cyc_replay_frame_begin(const u8 pads_in[2], const u8 raw_input[4], const u8 pads_out[2]) {
    if (!s_cap.enabled) return;
    const u64 t0 = ticks();
    struct Timer {
        u64 t0;
        ~Timer() { s_cap.begin_ticks += ticks() - t0; }
    } timer{t0};
    s_cap.frame_begun = 0;
    if (s_cap.stopped) return;
    if (s_mod_allows == 0) {
        if (s_cap.mods_off) return;
        s_cap.mods_off = 1;
        if (s_cap.started) {
            if (s_cap.open) qarn_diag_session_end(s_cap.session);
            s_cap.open = 0;
            const u32 segment = qarn_diag_session_segment(s_cap.session);
            std::fprintf(stderr, "[replay] recording stopped (Mods: Replay capture disabled); segment %u closed\n",
                         segment);
            cyc_diagnostics_note("[replay] recording stopped (Mods: Replay capture disabled); segment %u closed",
                                 segment);
        }
        return;
    }
    if (!s_cap.started && !start_recorder()) return;
    if (!check_writer()) return;

    i32 dw = 0, dh = 0;
    cyc_video_drawable_size(&dw, &dh);
    const u32 f = cyc_ring_frame;
    int why = 0;
    if (s_cap.mods_off) {
        s_cap.mods_off = 0;
        const bool resumed = qarn_diag_session_segment(s_cap.session) != 0;
        why = resumed ? 6 : 1;
        const char *word = resumed ? "resumed" : "started";
        std::fprintf(stderr, "[replay] recording %s (Mods: Replay capture enabled)\n", word);
        cyc_diagnostics_note("[replay] recording %s (Mods: Replay capture enabled)", word);
        if (s_cap.suspended) {
            s_cap.suspended = 0;
            why = 6;
        }
    } else if (s_cap.suspended) {
        s_cap.suspended = 0;
        why = 6;
    } else if (!s_cap.open) {
        why = 1;
    } else if (qarn_diag_session_needs_segment(s_cap.session, 0, 0)) {
        why = 2;
    } else if (cyc_state_load_count != s_cap.seen_loads) {
        why = 4;
    } else if (cyc_session_mods_revision != s_cap.seen_mods_revision || s_cap.policy != s_cap.seen_policy ||
               cyc_video_mode() != s_cap.seen_width_mode || cyc_video_width() != s_cap.seen_width ||
               dw != s_cap.seen_drawable_w || dh != s_cap.seen_drawable_h) {
        why = 5;
    } else if (f != s_cap.expected_frame || cyc_cycle_count() != s_cap.expected_cycles) {
        why = 3;
    }
    if (why && !timed_open(why, f)) return;
    if (s_cap.overflow && !timed_open(5, f)) return;
    if (s_cap.events_used) {
        if (!qarn_diag_session_line(s_cap.session, s_cap.events)) {
            check_writer();
            return;
        }
    }
    s_cap.events_used = 0;
    s_cap.events[0] = '\0';

    char text[512];
    size_t used = 0;
    cyc_zapper_info z{};
    cyc_zapper_state(&z);
    if (z.port && (s_cap.force || !s_cap.have_last || z.x != s_cap.last_x || z.y != s_cap.last_y ||
                   z.trigger != s_cap.last_trigger)) {
        used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "Z %u %d %d %d\n", f, z.x, z.y,
                                                  z.trigger ? 1 : 0));
        s_cap.last_x = z.x;
        s_cap.last_y = z.y;
        s_cap.last_trigger = z.trigger;
        s_cap.have_last = 1;
    }
    used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "E %u %08X %08X %08X %08X\n", f,
                                              nes_input_game_buttons(1), nes_input_game_buttons(2),
                                              nes_input_game_buttons(3), nes_input_game_buttons(4)));
    std::snprintf(text + used, sizeof text - used, "I %u %02X %02X %02X %02X %02X %02X %02X %02X\n", f, pads_in[0],
                  pads_in[1], raw_input[0], raw_input[1], raw_input[2], raw_input[3], pads_out[0], pads_out[1]);
    if (qarn_diag_session_line(s_cap.session, text)) {
        s_cap.force = 0;
        s_cap.frame_begun = 1;
        s_cap.frame = f;
    } else {
        check_writer();
    }
}

void cyc_replay_frame_end() {
    if (!s_cap.enabled) return;
    const u64 t0 = ticks();
    if (!s_cap.frame_begun) {
        s_cap.end_ticks += ticks() - t0;
        return;
    }
    if (!s_cap.stopped && s_cap.open) {
        s_cap.frame_begun = 0;
        cyc_cpu_state_record r;
        cyc_cpu_state(&r);
        const u64 cycles = cyc_cycle_count();
        char line[160];
        std::snprintf(line, sizeof line, "H %u %016llX %016llX %04X %02X %02X %02X %02X %02X %llu\n", s_cap.frame,
                      static_cast<unsigned long long>(cyc_mem_state_hash()),
                      static_cast<unsigned long long>(cyc_hw_state_hash()), r.pc, r.a, r.x, r.y, r.s, r.p,
                      static_cast<unsigned long long>(cycles));
        if (qarn_diag_session_line(s_cap.session, line)) {
            qarn_diag_session_completed_frame(s_cap.session);
            s_cap.expected_frame = s_cap.frame + 1;
            s_cap.expected_cycles = cycles;
        } else {
            check_writer();
        }
    }
    s_cap.frame_begun = 0;
    ++s_cap.frames_ended;
    s_cap.end_ticks += ticks() - t0;
}

void cyc_replay_suspend(const char *reason) {
    if (!s_cap.enabled || s_cap.stopped || s_cap.suspended) return;
    if (s_cap.open) qarn_diag_session_end(s_cap.session);
    s_cap.open = 0;
    s_cap.suspended = 1;
    char text[200];
    std::snprintf(text, sizeof text, "%s", reason ? reason : "unsupported mode");
    std::fprintf(stderr, "[replay] recording paused: %s (it resumes with a new segment afterwards)\n", text);
    cyc_diagnostics_note("[replay] recording paused: %s (it resumes with a new segment afterwards)", text);
}

int cyc_replay_report(const u32 *pixels, int width, int height, const char *text, char *path_out,
                      size_t path_size) {
    if (!s_cap.started || !s_cap.session || !qarn_diag_session_recording(s_cap.session)) return 0;
    void *image = nullptr;
    size_t length = 0;
    char error[200];
    if (!cyc_state_save(&image, &length, error, sizeof error)) length = 0;
    const int ok = qarn_diag_session_report(s_cap.session, image, length, pixels, static_cast<u32>(width),
                                            static_cast<u32>(height), text ? text : "", path_out, path_size);
    std::free(image);
    return ok;
}

void cyc_replay_shutdown() {
    if (!s_cap.started) return;
    s_cap.started = 0;
    cyc_cheat_change_hook = nullptr;
    cyc_fds_change_hook = nullptr;
    if (s_cap.open) qarn_diag_session_end(s_cap.session);
    s_cap.open = 0;
    const u32 last = qarn_diag_session_segment(s_cap.session);
    const char *final_text = qarn_diag_session_destroy(s_cap.session);
    s_cap.session = nullptr;
    const double frames = static_cast<double>(s_cap.frames_ended);
    auto per_frame = [&](u64 t) { return frames > 0 ? static_cast<double>(t) * 1e6 / TICKS_PER_SECOND / frames : 0.0; };
    const double mean_ms = s_cap.segments_opened
                               ? static_cast<double>(s_cap.open_ticks) * 1e3 / TICKS_PER_SECOND /
                                     static_cast<double>(s_cap.segments_opened)
                               : 0.0;
    const double worst_ms = static_cast<double>(s_cap.worst_open_ticks) * 1e3 / TICKS_PER_SECOND;
    char summary[512];
    std::snprintf(summary, sizeof summary,
                  "[replay] %llu frames in %llu segments (last %u); recording cost per frame: %.1f us total "
                  "(begin %.1f, hashes %.1f; checkpoints are %.1f of begin); %llu checkpoints, mean %.2f ms, worst "
                  "%.2f ms",
                  static_cast<unsigned long long>(s_cap.frames_ended),
                  static_cast<unsigned long long>(s_cap.segments_opened), last,
                  per_frame(s_cap.begin_ticks + s_cap.end_ticks), per_frame(s_cap.begin_ticks),
                  per_frame(s_cap.end_ticks), per_frame(s_cap.open_ticks),
                  static_cast<unsigned long long>(s_cap.segments_opened), mean_ms, worst_ms);
    std::printf("%s\n", summary);
    std::fflush(stdout);
    cyc_diagnostics_note("%s", summary);
    if (final_text && !s_cap.stopped) {
        cyc_diagnostics_error("[replay] %s; the last frames may be missing\n", final_text);
    }
    std::free(s_cap.events);
    s_cap.events = nullptr;
    s_cap.open = 0;
    s_cap.enabled = 0;
}

int cyc_replay_active() { return s_cap.open && !s_cap.stopped && !s_cap.suspended && s_mod_allows ? 1 : 0; }

const char *cyc_replay_path() { return s_cap.open ? s_cap.segment_path : ""; }
