#include "cyc/cyc_host.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "cyc/cyc_cart_image.h"
#include "cyc/cyc_diagnostics.h"
#include "cyc/cyc_feedback.h"
#include "cyc/cyc_hooks.h"
#include "cyc/cyc_host_files.h"
#include "cyc/cyc_input_script.h"
#include "cyc/cyc_mod.h"
#include "cyc/cyc_native.h"
#include "cyc/cyc_native_tables.h"
#include "cyc/cyc_options.h"
#include "cyc/cyc_path_clash.h"
#include "cyc/cyc_path_report.h"
#include "cyc/cyc_run.h"
#include "cyc/cyc_session.h"
#include "cyc/cyc_state.h"
#include "cyc/cyc_cheat.h"
#include "cyc/cyc_testrom.h"
#include "nes/cyc_trace.h"
#include "cyc/cyc_video.h"
#include "cyc/cyc_window.h"
#include "launcher/core/launcher_services.h"
#include "platform/qarn_file_open.h"
#include "platform/qarn_stream_out.h"
#include "platform/plat_process.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "nes/hw_native.h"
#include "nes/hw_ppu.h"
#include "nes/hw_services.h"
#include "net/game/cyc_net.h"
#include "net/game/nes_host_lobby.h"
#include "net/game/nes_netplay.h"

__attribute__((weak)) bool cyc_game_image_accepted(unsigned) { return false; }

namespace {

// The whole file; false when it is not a readable regular file.
bool read_file(const std::string &path, std::vector<u8> *out) {
    return qarn_file_read_all(path.c_str(), SIZE_MAX, out);
}

// The stream output at path (see qarn_stream_open); null when none is given.
FILE *open_or_null(const std::string &path, const char *mode) {
    return path.empty() ? nullptr : qarn_stream_open(path.c_str(), mode);
}

const char *path_or_null(const std::string &s) { return s.empty() ? nullptr : s.c_str(); }

double pct(u64 part, u64 whole) { return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0; }

// The end-of-run line of the hook sites and isolated calls, in a build that
// declares sites.
void print_hook_line() {
    if (cyc_native_hook_site_count == 0) return;
    cyc_hook_stats hooks;
    cyc_hooks_stats(-1, &hooks);
    cyc_mod_call_stats calls;
    cyc_mod_stats(&calls);
    using ull = unsigned long long;
    std::printf("mod hooks: %u sites, %llu callbacks run, %llu handled, %llu content mismatches; isolated calls: %llu "
                "in %llu scopes, %llu cycles, %llu failed\n",
                static_cast<unsigned>(cyc_native_hook_site_count), ull(hooks.calls), ull(hooks.handled),
                ull(hooks.mismatches), ull(calls.calls), ull(calls.scopes), ull(calls.cycles), ull(calls.failed));
}

void sleep_seconds(double s) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(s);
    ts.tv_nsec = static_cast<long>((s - static_cast<double>(ts.tv_sec)) * 1e9);
    nanosleep(&ts, nullptr);
}

// SIGINT, SIGTERM and SIGHUP (a closed terminal or a dropped ssh connection)
// during a run: the run ends after the current frame through its normal end,
// saves written; a stream output's wait for its reader ends with it. Zero
// while no signal came.
volatile sig_atomic_t s_stop_signal = 0;

const char *stop_signal_name(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// "cannot write PATH: reason" on stderr; the reason is errno's (EIO when the
// failure left none), or the stop signal that ended a wait for the reader.
void print_cannot_write(const std::string &path, int error) {
    if (error == EINTR && s_stop_signal)
        std::fprintf(stderr, "cannot write %s: %s came while it waited for its reader\n", path.c_str(),
                     stop_signal_name(s_stop_signal));
    else
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(error ? error : EIO));
}

// False, with the message printed once, when a write to the stream has
// failed. The reason is errno's as the failed write left it (callers clear
// errno before the writes), else the flush's that repeats the write.
bool stream_ok(FILE *f, const std::string &path, std::vector<const FILE *> *reported = nullptr) {
    if (!f || !std::ferror(f)) return true;
    if (reported && std::find(reported->begin(), reported->end(), f) != reported->end()) return false;
    const int was = errno;
    errno = 0;
    std::fflush(f);
    print_cannot_write(path, was ? was : errno);
    if (reported) reported->push_back(f);
    return false;
}

// Closes the stream (null: nothing to do). False, with the message printed
// unless reported already, when a write or the close failed.
bool close_stream(FILE *f, const std::string &path, std::vector<const FILE *> *reported = nullptr) {
    if (!f) return true;
    bool ok = stream_ok(f, path, reported);
    const bool quiet = !ok;
    errno = 0;
    if (std::fclose(f) != 0) {
        if (!quiet) print_cannot_write(path, errno);
        ok = false;
    }
    return ok;
}

// Writes a text dump into its stream output. False, with the message
// printed, when the open, any write or the close failed.
template <typename F>
bool write_dump(const std::string &path, F fn) {
    errno = 0;
    FILE *f = qarn_stream_open(path.c_str(), "w");
    if (!f) {
        print_cannot_write(path, errno);
        return false;
    }
    fn(f);
    return close_stream(f, path);
}

// SIGPIPE is caught (and does nothing) from host_main on, so a terminal's tee
// that went with the signal fails the writes into it instead of ending the
// process.
void on_stop_signal(int sig) { s_stop_signal = sig; }

// Catches the given stop signals while it lives; the earlier handlers come
// back after it. A signal the program was started with ignored (nohup, a
// background job) stays ignored. The stream outputs' waits watch the signal.
class StopSignals {
public:
    explicit StopSignals(std::initializer_list<int> signals) {
        s_stop_signal = 0;
        qarn_stream_watch(&s_stop_signal);
        struct sigaction sa {};
        sa.sa_handler = on_stop_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (const int sig : signals) {
            if (count_ == static_cast<int>(std::size(held_))) break;
            Held &h = held_[count_];
            if (sigaction(sig, nullptr, &h.old) != 0 || h.old.sa_handler == SIG_IGN) continue;
            if (sigaction(sig, &sa, nullptr) != 0) continue;
            h.sig = sig;
            ++count_;
        }
    }
    ~StopSignals() {
        for (int i = 0; i < count_; ++i) sigaction(held_[i].sig, &held_[i].old, nullptr);
        qarn_stream_watch(nullptr);
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    struct Held {
        int sig = 0;
        struct sigaction old {};
    };
    Held held_[3];
    int count_ = 0;
};

struct Run {
    explicit Run(const cyc_options &options) : o(options) {}
    const cyc_options &o;
    std::vector<u8> image;
    std::string save_path;
    std::string datach_path;   // empty with --no-save or for a netplay guest
    nes_netplay_config net{};  // the prepared start record
    bool net_pending = false;  // the match was arranged in the launcher
    int lobby_round = 0;       // a round of the lobby self-test (0: none)
    bool lobby_arranged = false;  // the round's lobby arranged its match
    std::string net_error;     // the netplay error text the start ended with
};

// start()'s answer that sends a windowed run back to the launcher step.
constexpr int BACK_TO_LAUNCHER = -1;

// Online play refuses scripted input, loaded states, disk games and light guns.
bool scripted_for_netplay(const cyc_options &o) {
    return o.spam || o.acccoin || !o.input.empty() || !o.window_input.empty() || !o.zapper_input.empty() ||
           !o.barcode.empty() || !o.load_state.empty() || !o.fds_events.empty() || o.zapper_port == 1 ||
           o.zapper_port == 2;
}

// The netplay error text (at most 95 characters), copied before the shut-down.
std::string net_error_copy() { return std::string(nes_netplay_last_error()).substr(0, 95); }

// A windowed launcher match ended or was refused: tell the launcher glue
// and show the launcher again.
int back_to_launcher(const std::string &error) {
    if (cyc_window() && cyc_window()->net_returned) cyc_window()->net_returned(error.c_str());
    return BACK_TO_LAUNCHER;
}

int headless(Run &run);
int windowed(Run &run);

// A lobby round of the self-test: the lobby arranges the match, whose start
// record becomes the pending configuration. False when it could not.
bool lobby_round_arranged(Run &run) {
    if (!nes_host_lobby_init(cyc_native_display_name, run.o.rom.c_str())) return false;
    nes_netplay_config config;
    if (nes_host_lobby_selftest_room(run.lobby_round, &config) != 0) return false;
    nes_netplay_set_pending_config(&config);
    run.lobby_arranged = true;
    return true;
}

// The start-failure box of a windowed run (none headless).
void start_box(const cyc_options &o, const char *title, const char *text) {
    if (!o.headless && cyc_window()) cyc_window()->error_box(title, text);
}

// Why the ROM cannot start the game: read_errno is the failed read's errno
// (0 when the whole file was read into image); info is null when the
// cartridge header was refused. Returns a short lowercase phrase.
std::string rom_reason(int read_errno, const std::vector<u8> &image, const nes_cart_info *info) {
    if (read_errno == ENOENT) return "the file does not exist";
    if (read_errno == EISDIR) return "it is a folder";
    if (read_errno == EINVAL) return "it is not a regular file";
    if (read_errno) return std::strerror(read_errno);
    if (image.empty()) return "the file is empty";
    if (image.size() < 16 || std::memcmp(image.data(), "NES\x1A", 4) != 0) return "it is not an NES cartridge image";
    if (!info) return "its header does not fit the file (damaged or cut short)";
    return "its cartridge board (mapper " + std::to_string(info->mapper) + ") is not supported";
}

// The files the command line writes, with the option that names each: the
// outputs of a headless run, and --present-out of either kind of run.
std::vector<std::pair<std::string, std::string>> run_outputs(const cyc_options &o) {
    std::vector<std::pair<std::string, std::string>> out;
    auto add = [&out](const char *option, const std::string &path) {
        if (!path.empty()) out.emplace_back(option, path);
    };
    if (o.headless) {
        add("--hash-out", o.hash_out);
        add("--trace-out", o.trace_out);
        add("--state-out", o.state_out);
        add("--mem-out", o.mem_out);
        add("--screenshot", o.screenshot);
        add("--wav-out", o.wav_out);
        add("--frame-log", o.frame_log);
        add("--miss-log", o.miss_log);
        add("--capture-log", o.capture_log);
        add("--ram-view-list", o.ram_view_list);
        for (const auto &st : o.save_states) add("--save-state", st.second);
    }
    add("--present-out", o.present_out);
    return out;
}

// How an output option writes its file: the save states and the translator
// logs (rewritten whole, merged with what earlier runs left) are published by
// replacing the file; every other output is written as a stream into the
// path it names, so it may also go to /dev/null, a terminal, a pipe or a FIFO.
cyc_output_kind output_kind(const std::string &option) {
    const bool replaced = option == "--save-state" || option == "--miss-log" || option == "--capture-log" ||
                          option == "--ram-view-list";
    return replaced ? CYC_OUTPUT_REPLACED : CYC_OUTPUT_STREAM;
}

// The files this start reads or keeps become the run's files, which no
// output may replace.
void add_run_files(const Run &run) {
    const cyc_options &o = run.o;
    cyc_run_files_forget(CYC_RUN_FILE_START);
    auto add = [](const char *role, const std::string &path) {
        cyc_run_file_add(CYC_RUN_FILE_START, role, path.c_str());
    };
    add("the ROM image", o.rom);
    add(o.save_file_given ? "--save-file" : "the battery save", run.save_path);
    add("--datach-save-file", run.datach_path);
    add("--load-state", o.load_state);
    add("--input", o.input);
    add("--window-input", o.window_input);
    add("--zapper-input", o.zapper_input);
    for (const auto &w : o.window)
        if (w.first == "--virtual-pad") add("--virtual-pad", w.second);
}

// False, with the refusal printed, when an output names a file of the run
// or an earlier output, something it may not be written onto (anything but a
// regular file for a replaced output; a folder, a block device or a socket
// for a stream), or a place in no folder (the window's pictures too: a run
// that could write none of them must not end as a success). Each accepted
// output joins the run's files, except a stream into a character device,
// which any number of streams may share.
bool outputs_allowed(const cyc_options &o) {
    for (const auto &[option, path] : run_outputs(o)) {
        const cyc_output_check c = cyc_output_path_check(path.c_str(), output_kind(option));
        if (c.verdict == CYC_OUTPUT_RUN_FILE) {
            std::fprintf(stderr, "%s %s: the same file as %s\n", option.c_str(), path.c_str(), c.role.c_str());
            return false;
        }
        if (c.verdict != CYC_OUTPUT_OK) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), c.reason.c_str());
            return false;
        }
        if (!c.device) cyc_run_file_add(CYC_RUN_FILE_START, option.c_str(), path.c_str());
    }
    return true;
}

// A headless stream output that names the run's stdout (/dev/stdout, or
// the file, pipe or terminal it is) takes it alone: the run's own text from
// here on (the report, the "[path]" lines at exit) goes to stderr. (The
// window writes its pictures under numbered names, never into the path.)
void divert_stdout(const cyc_options &o) {
    std::vector<std::string> streams;
    for (const auto &[option, path] : run_outputs(o))
        if (output_kind(option) == CYC_OUTPUT_STREAM) streams.push_back(path);
    qarn_stream_divert_stdout(streams);
}

// False, with the refusal printed (and shown in a windowed start's box),
// when a save lies in a folder that does not exist: a missing file is a new
// game, but one that could never be written would lose the whole session at
// its end. The default saves folder exists by now (made with its path).
bool save_folders_exist(const Run &run) {
    for (const std::string *path : {&run.save_path, &run.datach_path}) {
        if (path->empty()) continue;
        std::string reason;
        if (cyc_output_folder_exists(path->c_str(), &reason)) continue;
        std::fprintf(stderr, "cannot write %s: %s\n", path->c_str(), reason.c_str());
        const std::string box = "Cannot keep the save file \"" + *path + "\": " + reason + ".";
        start_box(run.o, "Cannot start game", box.c_str());
        return false;
    }
    return true;
}

// The dumps written after one frame of a headless run.
struct frame_dump {
    const char *file_option, *frame_option;
    const std::string &path;
    long frame;
};

// False, with the refusal printed, when an output of a headless run would
// never be written: a dump without its frame, or a frame before first (the
// frame the run starts at) or not before end (the frame limit; LONG_MAX
// when there is none).
bool outputs_reached(const cyc_options &o, long first, long end) {
    const frame_dump dumps[] = {
        {"--trace-out", "--trace-frame", o.trace_out, o.trace_frame},
        {"--state-out", "--state-frame", o.state_out, o.state_frame},
        {"--mem-out", "--mem-frame", o.mem_out, o.mem_frame},
    };
    auto reached = [&](const char *option, long frame, const std::string &path) {
        if (frame < first)
            std::fprintf(stderr, "%s %ld (%s): the run starts at frame %ld, after that frame\n", option, frame,
                         path.c_str(), first);
        else if (frame >= end)
            std::fprintf(stderr, "%s %ld (%s): the run ends before that frame (--frames %ld)\n", option, frame,
                         path.c_str(), end);
        return frame >= first && frame < end;
    };
    for (const frame_dump &d : dumps) {
        if (d.path.empty()) continue;
        if (d.frame < 0) {
            std::fprintf(stderr, "%s %s: needs %s N, the frame after which it is written\n", d.file_option,
                         d.path.c_str(), d.frame_option);
            return false;
        }
        if (!reached(d.frame_option, d.frame, d.path)) return false;
    }
    for (const auto &st : o.save_states)
        if (!reached("--save-state", st.first, st.second)) return false;
    return true;
}

// The frame limit of a headless run, or LONG_MAX when it has none fixed (an
// online match, a test-ROM run without --frames).
long frame_end(const cyc_options &o, bool online) {
    if (online || (o.acccoin && !o.frames_given)) return LONG_MAX;
    return o.frames;
}

int start(Run &run, const char *program) {
    const cyc_options &o = run.o;
    cyc_diagnostics_note("reading selected ROM");
    if (o.rom.empty()) {
        cyc_options_usage(program);
        return 2;
    }
    nes_cart_info info;
    const bool read = read_file(o.rom, &run.image);
    const int read_errno = read ? 0 : errno;
    const bool header = read && nes_cart_image(run.image.data(), run.image.size(), &info);
    if (!header || !cyc_load_ines(run.image.data(), run.image.size())) {
        const std::string reason = rom_reason(read_errno, run.image, header ? &info : nullptr);
        cyc_diagnostics_error("cannot load selected ROM (invalid or unsupported cartridge)\n");
        cyc_diagnostics_error("%s: %s\n", o.rom.c_str(), reason.c_str());
        const std::string box = "Cannot use the selected ROM \"" + o.rom + "\": " + reason +
                                ". Select the original ROM again in the launcher.";
        start_box(o, "Cannot start game", box.c_str());
        return 2;
    }
    if (o.interp_only) cyc_run_native = 0;
    const char *box = nullptr;
    if (int refused = cyc_native_identity_check(info, o.region == 1, &box)) {
        if (box) start_box(o, "Cannot start game", box);
        return refused;
    }

    run.save_path = o.save_file;
    if (!o.headless && !o.save_file_given && !o.no_save && cyc_nvram_size(0) != 0 &&
        !cyc_default_battery_path(o.rom, &run.save_path)) {
        std::fprintf(stderr, "cannot create cartridge save path\n");
        return 2;
    }
    if (o.no_save) run.save_path.clear();
    run.datach_path = o.no_save ? std::string() : o.datach_save_file;
    if (run.lobby_round > 0 && !lobby_round_arranged(run)) return 2;

    run.net_pending = nes_netplay_pending();
    cyc_net_prepare(&run.net);
    if (run.net.enabled && scripted_for_netplay(o)) {
        std::fprintf(stderr, "[cycle netplay] input scripts, load states, disk games and light guns are unavailable "
                             "online\n");
        return 2;
    }
    // A guest plays on the host's battery memory and never touches its own save.
    if (cyc_net_guest()) {
        run.save_path.clear();
        run.datach_path.clear();
    }

    if (!save_paths_distinct(run.save_path.c_str(), o.rom.c_str()) ||
        !save_paths_distinct(run.datach_path.c_str(), o.rom.c_str())) {
        std::fprintf(stderr, "save files must be different from the ROM image\n");
        return 2;
    }
    if (!save_paths_distinct(run.save_path.c_str(), run.datach_path.c_str())) {
        std::fprintf(stderr, "cartridge and Datach saves must use different files\n");
        return 2;
    }
    if (!save_folders_exist(run)) return 2;
    // Before anything is opened: no output may replace a file of the run, and
    // every output must be one the run writes.
    add_run_files(run);
    if (!outputs_allowed(o)) return 2;
    if (o.headless) divert_stdout(o);
    if (o.headless && !outputs_reached(o, 0, frame_end(o, run.net.enabled != 0))) return 2;
    if (!save_load(path_or_null(run.save_path), 0) || !save_load(path_or_null(run.datach_path), 1)) return 2;

    if (!o.barcode.empty() &&
        (o.barcode_frame < 0 || !cyc_scan_barcode(o.barcode.c_str(), static_cast<i64>(o.barcode_module_cycles)))) {
        std::fprintf(stderr,
                     "barcode requires Datach, 8/12/13 digits with valid checksum, and a positive module duration\n");
        return 2;
    }

    {
        char error[512];
        if (!cyc_session_mods_start(o.rom.c_str(), run.net.enabled != 0, error, sizeof error)) {
            cyc_diagnostics_error("%s\n", error);
            start_box(o, "Mods", error);
            return 2;
        }
    }

    cyc_set_console(o.console < 0 ? 0 : o.console);
    if (!cyc_set_region(static_cast<unsigned>(o.region))) {
        std::fprintf(stderr, "PAL timing is not supported for FDS\n");
        return 2;
    }
    const int max_align = o.region == 1 ? 4 : 3;
    if (o.align < 0 || o.align > max_align) {
        std::fprintf(stderr, "--align: 0..%d for this region\n", max_align);
        return 2;
    }
    cyc_ram_init = o.ram_init == 1 ? 1 : o.ram_init == 2 ? 2 : 0;
    std::printf("ppu: implementation=%s (build-fixed)\n", cyc_ppu_implementation());
    cyc_power_on(static_cast<unsigned>(o.align));
    if (o.zapper_port >= 0) cyc_zapper_attach(static_cast<unsigned>(o.zapper_port));
    cyc_diagnostics_note("machine powered on mapper=%u native_prg_hash=%08X actual_prg_hash=%08X",
                         static_cast<unsigned>(hw_cart.mapper), cyc_native_prg_hash, cyc_prg_crc32());
    cyc_run_power_on();
    cyc_state_set_host(&HOST_STATE);
    if (o.present_w > 0 && o.present_h > 0) cyc_video_window_resized(o.present_w, o.present_h);

    if (!cyc_session_start()) return 2;
    if (o.extra_scanlines >= 0 && !cyc_set_extra_scanlines(static_cast<unsigned>(o.extra_scanlines))) {
        std::fprintf(stderr, "--extra-scanlines requires an MMC1, UxROM or MMC3 cartridge\n");
        return 2;
    }
    if (cyc_net_start(&run.net, o.rom.c_str()) != 0) {
        const std::string error = net_error_copy();
        std::fprintf(stderr, "[cycle netplay] start refused: %s\n", error.c_str());
        cyc_net_shutdown();
        run.net_error = error;
        if (!o.headless && run.net_pending && run.lobby_round == 0) return back_to_launcher(error);
        return 2;
    }

    cyc_diagnostics_note("initializing game presentation");
    if (o.replay_view >= 0) {
        const cyc_host_extras_table *x = cyc_session_extras();
        if (!o.replay_exact || !x || !x->set_view || !x->set_view(x->user, static_cast<int>(o.replay_view))) {
            std::fprintf(stderr, "--replay-view: unavailable view mode\n");
            return 2;
        }
    }
    if (o.replay_video_given &&
        (!o.replay_exact ||
         !cyc_video_restore(o.replay_video[0], o.replay_video[1], o.replay_video[2], o.replay_video[3]))) {
        std::fprintf(stderr, "--replay-video: invalid geometry\n");
        return 2;
    }
    cyc_diagnostics_note("game presentation ready");
    cyc_path_report_print(stdout, "startup");
    return o.headless ? headless(run) : windowed(run);
}

int windowed(Run &run) {
    const cyc_options &o = run.o;
    const std::string &script = !o.window_input.empty() ? o.window_input : o.input;
    if (!script.empty()) {
        if (!load_input(script.c_str())) return 2;
        cyc_window()->set_scripted(true);
    }
    cyc_window()->present_out(o.present_out.c_str(), o.present_every);
    cyc_window()->image_path(o.rom.c_str());
    const char *title = cyc_native_display_name  ? cyc_native_display_name
                        : cyc_native_program_name ? cyc_native_program_name
                                                  : o.rom.c_str();
    // SDL turns SIGINT and SIGTERM into its quit event; SIGHUP ends the loop
    // the same way (host/cyc_sdl.cpp polls it).
    int result = 0;
    {
        StopSignals stop{SIGHUP};
        result = cyc_window()->main(title, o.scale);
    }
    std::fflush(stdout);
    // Battery memory is written after the loop, whatever ended it.
    if (!run.save_path.empty() && !save_write(run.save_path.c_str(), 0)) {
        cyc_net_shutdown();
        return 2;
    }
    const bool saved = run.datach_path.empty() || save_write(run.datach_path.c_str(), 1);
    const std::string error = net_error_copy();
    run.net_error = error;
    cyc_net_shutdown();
    if (result == 3 && saved) {
        if (run.lobby_round > 0) return 0;  // the self-test reports the round
        if (!run.net_pending) return error.empty() ? 0 : 2;
        return back_to_launcher(error);
    }
    return saved ? result : 2;
}

int headless(Run &run) {
    const cyc_options &o = run.o;
    StopSignals stop{SIGINT, SIGTERM, SIGHUP};
    bool failed = false;  // an output could not be written: the run ends with exit code 2
    // An output that cannot be opened ends the start, as the frame log does:
    // a scripted run must not finish "successfully" without its file. When a
    // stop signal ended the open's wait for a reader, the run goes on to its
    // normal end instead (no frame runs), so the saves are written. False:
    // end the start.
    auto opened = [&failed](FILE *f, const std::string &path) {
        if (f || path.empty()) return true;
        print_cannot_write(path, errno);
        failed = true;
        return s_stop_signal != 0;
    };
    errno = 0;
    FILE *hash_file = open_or_null(o.hash_out, "w");
    if (!opened(hash_file, o.hash_out)) return 2;
    if (hash_file) cyc_trace_enabled = 1;
    FILE *trace_file = o.trace_frame >= 0 ? open_or_null(o.trace_out, "w") : nullptr;
    if (o.trace_frame >= 0 && !opened(trace_file, o.trace_out)) return 2;
    if (trace_file) cyc_trace_enabled = 1;
    if (!cyc_feedback_start(!o.capture_log.empty(), !o.miss_log.empty())) {
        std::fprintf(stderr, "out of memory for the miss log\n");
        return 2;
    }

    FILE *frame_log = nullptr;
    if (!o.frame_log.empty()) {
        errno = 0;
        frame_log = open_or_null(o.frame_log, "wb");
        if (frame_log && !write_frame_log_header(frame_log)) {
            const int error = errno;
            std::fclose(frame_log);
            frame_log = nullptr;
            errno = error;
        }
        if (!opened(frame_log, o.frame_log)) return 2;
        if (frame_log && o.frame_log_mesen) {
            observe_frame_log_setup(frame_log, static_cast<int>(o.frame_log_first),
                                    static_cast<int>(o.frame_log_last));
            cyc_run_observer = observe_frame_log;
            hw_observe_line = 240;
        }
    }

    const int rate = static_cast<int>(cyc_session_audio_rate(48000));
    // A stop signal during an open above skips the boot barrier's wait too.
    if (!s_stop_signal && cyc_net_boot() != 0) {
        run.net_error = net_error_copy();
        cyc_net_shutdown();
        return 2;
    }
    FILE *wav = nullptr;
    long wav_samples = 0;
    bool wav_sized = false;  // the header is rewritten with the sample count at the end
    long wav_start = 0;      // at this offset, where the WAV begins
    if (!o.wav_out.empty()) {
        if (cyc_audio_enable(rate)) {
            errno = 0;
            wav = open_or_null(o.wav_out, "wb");
            if (!opened(wav, o.wav_out)) return 2;
            if (wav) {
                wav_sized = wav_header_start(wav, rate, &wav_start);
                std::printf("audio: %d Hz, %s output stage%s\n", rate, cyc_console_name(cyc_console()),
                            o.console <= 0 ? " (the board's default)" : "");
            }
        } else {
            std::fprintf(stderr, "%s has no audio output\n", cyc_hw_name());
        }
    }

    acccoin_driver_state acc;
    acccoin_driver_init(&acc);
    acccoin_spam_state spam;
    if (o.spam)
        acccoin_spam_init(&spam, hw_cart.prg_data, hw_cart.prg_size, o.spam_page, o.spam_row,
                          static_cast<u32>(o.spam_seed), o.spam_dpad);
    if (!o.input.empty() && !load_input(o.input.c_str())) return 2;

    long f = 0;
    if (!o.load_state.empty()) {
        char error[CYC_STATE_ERROR_SIZE];
        if (!cyc_state_load_file(o.load_state.c_str(), error, sizeof error)) {
            std::fprintf(stderr, "--load-state %s: %s\n", o.load_state.c_str(), error);
            return 2;
        }
        cyc_session_state_loaded();
        f = cyc_host_loaded_frame();
        cyc_cheat_seek(static_cast<int>(f));
        std::printf("state: loaded %s, continuing at frame %ld\n", o.load_state.c_str(), f);
        if (!outputs_reached(o, f, frame_end(o, nes_netplay_active()))) return 2;
    }
    if (!o.zapper_input.empty()) {
        cyc_zapper_info z;
        cyc_zapper_state(&z);
        if (!z.port) {
            std::fprintf(stderr, "--zapper-input needs a Zapper port\n");
            return 2;
        }
        if (!cyc_zapper_script_load(o.zapper_input.c_str())) return 2;
        cyc_zapper_script_skip_before(static_cast<int>(f));
    }
    for (const auto &e : o.fds_events) {
        std::string action = e.second;
        size_t eq = action.find('=');
        std::string kind = action.substr(0, eq);
        std::string side = eq == std::string::npos ? std::string() : action.substr(eq + 1);
        add_disk_event(static_cast<int>(e.first), kind.c_str(), side.empty() ? nullptr : side.c_str());
    }
    disk_events_skip_before(static_cast<int>(f));
    if (o.extra_scanlines >= 0 && !nes_netplay_active() &&
        !cyc_set_extra_scanlines(static_cast<unsigned>(o.extra_scanlines))) {
        std::fprintf(stderr, "--extra-scanlines requires an MMC1, UxROM or MMC3 cartridge\n");
        return 2;
    }

    double deadline = wall_seconds();
    static i16 audio_block[4096];
    const bool limit_frames = !o.acccoin || o.frames_given;
    std::vector<const FILE *> reported;  // the streams whose failure was reported
    while (!s_stop_signal) {
        errno = 0;  // a failed write of this frame leaves its reason
        // Online the frame runs only for an admitted tick; a replayed tick
        // produces no output.
        const bool online = nes_netplay_active();
        bool replaying = false;
        if (online) {
            if (f >= o.frames) nes_netplay_request_quiesce();
            if (cyc_net_leaving()) break;
            if (!cyc_net_admit(0)) {
                sleep_seconds(0.001);
                continue;
            }
            f = static_cast<long>(cyc_ring_frame);
            replaying = cyc_net_replaying() != 0;
            // Holds that move this side's phase move the grid: the side that
            // runs ahead falls back instead of catching up at once.
            const double held = cyc_net_take_held_seconds();
            if (o.realtime) deadline += held;
            u8 published[4];
            cyc_net_input(published);
        } else {
            if (o.acccoin && acc.finished) break;
            if (limit_frames && f >= o.frames) break;
        }

        if (!o.barcode.empty() && f == o.barcode_frame)
            cyc_scan_barcode(o.barcode.c_str(), static_cast<i64>(o.barcode_module_cycles));
        if (online) {
            // The tick's inputs are already on the pads.
        } else if (o.spam) {
            cyc_set_controller(0, acccoin_spam_tick(&spam, hw.ram, stdout));
        } else if (o.acccoin) {
            cyc_set_controller(0, acccoin_driver_tick(&acc, hw.ram));
        } else {
            u8 logical[4] = {0, 0, 0, 0};
            u32 words[4] = {0, 0, 0, 0};
            u8 pads[2] = {0, 0};
            if (!o.input.empty()) {
                cyc_input_apply(static_cast<int>(f));
                for (int s = 0; s < 4; ++s) {
                    logical[s] = cyc_input_logical_byte(s);
                    words[s] = cyc_input.input_game[s];
                }
                pads[0] = cyc_input.input_held[0];
                pads[1] = cyc_input.input_held[1];
            }
            cyc_session_logical_input(logical, 4);
            cyc_session_game_input(words, 4);
            cyc_session_input(pads);
            cyc_set_controller(0, pads[0]);
            cyc_set_controller(1, pads[1]);
        }
        cyc_trace_file = (trace_file && f == o.trace_frame) ? trace_file : nullptr;
        if (!o.zapper_input.empty()) cyc_zapper_script_apply(static_cast<int>(f));
        if (disk_event_count()) disk_tick(static_cast<int>(f));
        if (!o.replay_exact)
            cyc_host_disk_frame(static_cast<u64>(static_cast<double>(f) * 1000.0 / 60.0988), f);
        observe_frame_log_set_frame(static_cast<int>(f));
        if (!online && !o.input.empty() && cyc_input.cheat_commands) cyc_cheat_frame(static_cast<int>(f));

        cyc_session_frame_begin();
        cyc_run_frame();
        cyc_session_frame_end();

        if (o.realtime && !replaying) {
            deadline += cyc_frame_seconds();
            for (;;) {
                double left = deadline - wall_seconds();
                if (left <= 0) break;
                if (left > 0.002) sleep_seconds(left - 0.001);
            }
        }
        if (frame_log && !o.frame_log_mesen && f >= o.frame_log_first &&
            (o.frame_log_last < 0 || f <= o.frame_log_last))
            write_frame_log(frame_log, static_cast<int>(f));
        if (hash_file && !replaying) {
            cyc_cpu_state_record r;
            cyc_cpu_state(&r);
            std::fprintf(hash_file,
                         "%ld trace=%016llX mem=%016llX PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X int=%u%u "
                         "cycles=%llu hw=%016llX\n",
                         f, static_cast<unsigned long long>(cyc_trace_hash),
                         static_cast<unsigned long long>(cyc_mem_state_hash()), r.pc, r.a, r.x, r.y, r.s, r.p,
                         r.nmi_pending, r.irq_pending, static_cast<unsigned long long>(cyc_cycle_count()),
                         static_cast<unsigned long long>(cyc_hw_state_hash()));
        }
        if (wav || online) {
            for (;;) {
                size_t n = cyc_audio_read(audio_block, 4096);
                if (n == 0) break;
                cyc_session_audio_mix(audio_block, n, static_cast<u32>(rate));
                if (!wav || replaying) continue;
                // Little-endian 16-bit samples, written as one block.
                u8 bytes[2 * 4096];
                for (size_t i = 0; i < n; ++i) {
                    const u16 s = static_cast<u16>(audio_block[i]);
                    bytes[2 * i] = static_cast<u8>(s & 0xFF);
                    bytes[2 * i + 1] = static_cast<u8>(s >> 8);
                }
                if (std::fwrite(bytes, 1, 2 * n, wav) != 2 * n) break;
                wav_samples += static_cast<long>(n);
            }
        }
        if (online) cyc_net_finish();
        if (!stream_ok(hash_file, o.hash_out, &reported) || !stream_ok(trace_file, o.trace_out, &reported) ||
            !stream_ok(frame_log, o.frame_log, &reported) || !stream_ok(wav, o.wav_out, &reported)) {
            failed = true;
            break;
        }
        if (replaying) {
            f = static_cast<long>(cyc_ring_frame);
            deadline = wall_seconds();
            continue;
        }
        if (!o.state_out.empty() && f == o.state_frame && !write_dump(o.state_out, cyc_hw_state_dump)) failed = true;
        if (!o.present_out.empty() && o.present_every > 0 && f % o.present_every == 0 &&
            !write_presentation(o.present_out.c_str(), static_cast<int>(f),
                                static_cast<u64>(static_cast<double>(f + 1) * 1000.0 / 60.0988), true))
            failed = true;
        if (!o.screenshot.empty() && o.shot_every > 0 && f % o.shot_every == 0) {
            char name[4096];
            errno = 0;
            if (!cyc_host_numbered_name(name, sizeof name, o.screenshot.c_str(), f)) {
                std::fprintf(stderr, "cannot write %s: the numbered name is too long\n", o.screenshot.c_str());
                failed = true;
            } else if (qp_png_write_argb(name, cyc_frame_argb(), 256, 240, 256) != 0) {
                print_cannot_write(name, errno);
                failed = true;
            }
        }
        if (!o.mem_out.empty() && f == o.mem_frame && !write_dump(o.mem_out, cyc_mem_state_dump)) failed = true;
        for (const auto &st : o.save_states) {
            if (st.first != f || failed) continue;
            char error[CYC_STATE_ERROR_SIZE];
            if (!cyc_state_save_file(st.second.c_str(), error, sizeof error)) {
                std::fprintf(stderr, "--save-state %s: %s\n", st.second.c_str(), error);
                failed = true;
                continue;
            }
            std::printf("state: saved %s after frame %ld\n", st.second.c_str(), f);
        }
        if (failed) break;
        ++f;
    }
    if (s_stop_signal)
        std::fprintf(stderr, "interrupted by %s: the run ended before frame %ld\n", stop_signal_name(s_stop_signal),
                     f);
    // The saves come first, so no wait for a reader below (a FIFO's, or a
    // full pipe's) stands between the session and them. They are written
    // only where a path was given.
    const bool saved = (run.save_path.empty() || save_write(run.save_path.c_str(), 0)) &&
                       (run.datach_path.empty() || save_write(run.datach_path.c_str(), 1));

    cyc_trace_file = nullptr;
    if (o.spam) std::printf("spam: %d results, %d passed, %d failed\n", spam.results, spam.passed,
                            spam.results - spam.passed);
    // The machine's counter, and the cycles this run executed (the shares'
    // whole: after a state load the two differ).
    const u64 counter = cyc_cycle_count(), cycles = cyc_cycles_run();
    std::printf("mode=%s frames=%ld cycles=%llu native_cycles=%llu (%.1f%%)%s\n",
                cyc_run_native ? "native" : "interp-only", f, static_cast<unsigned long long>(counter),
                static_cast<unsigned long long>(cyc_run_native_cycles), pct(cyc_run_native_cycles, cycles),
                acc.timed_out ? " TIMEOUT" : "");
    std::printf("native_intervals: cycles=%llu spans=%llu\n",
                static_cast<unsigned long long>(hw_native_interval_cycles),
                static_cast<unsigned long long>(hw_native_interval_spans));
    std::printf("sprite_output_spans: spans=%llu dots=%llu\n",
                static_cast<unsigned long long>(ppu_native_sprite_spans),
                static_cast<unsigned long long>(ppu_native_sprite_dots));
    std::printf("raster_output_tiles: tiles=%llu\n", static_cast<unsigned long long>(ppu_native_raster_tiles));
    std::printf("apu_event_spans: spans=%llu cycles=%llu\n", static_cast<unsigned long long>(apu_native_event_spans),
                static_cast<unsigned long long>(apu_native_event_cycles));
    if (cycles > 0 && (cyc_native_ram_view_count || cyc_ramview_stats[0])) {
        const u64 views = cyc_ramview_stats[0], rom = cyc_run_native_cycles - views;
        std::printf("  native: ROM %llu (%.1f%%)  RAM views %llu (%.1f%%)\n", static_cast<unsigned long long>(rom),
                    pct(rom, cycles), static_cast<unsigned long long>(views), pct(views, cycles));
    }
    if (cycles > 0 && cyc_run_native && cyc_run_native_cycles != cycles) {
        std::printf("  interpreted: ROM %llu (%.1f%%, add to cycle_seed_file)  RAM %llu (%.1f%%, CPU RAM code no view "
                    "covers: --capture-log)",
                    static_cast<unsigned long long>(cyc_run_interp_rom_cycles), pct(cyc_run_interp_rom_cycles, cycles),
                    static_cast<unsigned long long>(cyc_run_interp_ram_cycles), pct(cyc_run_interp_ram_cycles, cycles));
        if (cyc_run_interp_prg_ram_cycles)
            std::printf("  $6000+ %llu (%.1f%%, cartridge RAM, or ROM below $8000)",
                        static_cast<unsigned long long>(cyc_run_interp_prg_ram_cycles),
                        pct(cyc_run_interp_prg_ram_cycles, cycles));
        if (cyc_run_interp_other_cycles)
            std::printf("  $2000-$5FFF %llu (%.1f%%)", static_cast<unsigned long long>(cyc_run_interp_other_cycles),
                        pct(cyc_run_interp_other_cycles, cycles));
        std::printf("\n");
    }
    if (cyc_run_overlay_interp_instructions)
        std::printf("  overlay fallback: %llu instructions (%llu cycles) of the modified cartridge image ran on the "
                    "interpreter (no validated native view)\n",
                    static_cast<unsigned long long>(cyc_run_overlay_interp_instructions),
                    static_cast<unsigned long long>(cyc_run_overlay_interp_cycles));
    cyc_feedback_report(stdout);
    print_hook_line();
    if (!o.present_out.empty()) {
        // The exit picture first, so the line counts it.
        if (!write_presentation(o.present_out.c_str(), static_cast<int>(f - 1),
                                static_cast<u64>(static_cast<double>(f) * 1000.0 / 60.0988), false))
            failed = true;
        u64 st[3];
        cyc_render_stats(st);
        std::printf("present: width %d (%s), %llu composed, %llu pillarboxed, %llu native\n", cyc_video_width(),
                    cyc_video_mode_name(cyc_video_mode()), static_cast<unsigned long long>(st[0]),
                    static_cast<unsigned long long>(st[1]), static_cast<unsigned long long>(st[2]));
    }

    // Every file is finished and closed whatever failed before, so each one
    // holds what was written into it.
    if (!close_stream(frame_log, o.frame_log, &reported)) failed = true;
    cyc_run_observer = nullptr;
    if (cyc_feedback_write(o.miss_log.c_str(), o.capture_log.c_str(), o.ram_view_list.c_str()) != 0) failed = true;
    if (wav && wav_sized) wav_header(wav, rate, static_cast<int>(wav_samples), wav_start);
    if (!close_stream(wav, o.wav_out, &reported)) failed = true;
    if (!close_stream(hash_file, o.hash_out, &reported)) failed = true;
    if (!close_stream(trace_file, o.trace_out, &reported)) failed = true;
    errno = 0;
    if (!o.screenshot.empty() && qp_png_write_argb(o.screenshot.c_str(), cyc_frame_argb(), 256, 240, 256) != 0) {
        print_cannot_write(o.screenshot, errno);
        failed = true;
    }
    cyc_zapper_script_free();
    if (!saved) {
        cyc_net_shutdown();
        return 2;
    }
    const std::string net_error = net_error_copy();
    run.net_error = net_error;
    cyc_net_shutdown();
    if (!net_error.empty() || failed) return 2;
    if (s_stop_signal) return 128 + s_stop_signal;
    if (o.acccoin) {
        acccoin_summary sum = acccoin_report(hw_cart.prg_data, hw_cart.prg_size, hw.ram, stdout, false);
        return (sum.failed || sum.not_run) ? 1 : 0;
    }
    return 0;
}

// The lobby self-test (headless, or windowed after the launcher step):
// NES_LOBBY_SELFTEST_ROUNDS lobby rounds (each a whole start whose match the
// lobby arranged), then optionally a fresh offline start. A round that
// fails, or a match that ends with an error text, ends the run with exit
// code 2.
int lobby_selftest(const cyc_options &o, const char *program) {
    const char *rounds_text = std::getenv("NES_LOBBY_SELFTEST_ROUNDS");
    const long rounds = rounds_text && rounds_text[0] ? std::strtol(rounds_text, nullptr, 10) : 1;
    for (int round = 1;; ++round) {
        Run run(o);
        run.lobby_round = round;
        const int code = start(run, program);
        if (!run.lobby_arranged) {
            nes_host_lobby_shutdown();
            return 2;
        }
        nes_host_lobby_returned(nullptr, run.net_error.empty() ? nullptr : run.net_error.c_str());
        nes_host_lobby_selftest_report(round, round >= rounds);
        if (!run.net_error.empty() || code != 0) {
            nes_host_lobby_shutdown();
            return code != 0 ? code : 2;
        }
        if (round >= rounds) break;
    }
    nes_host_lobby_shutdown();
    const char *offline = std::getenv("NES_LOBBY_SELFTEST_THEN_OFFLINE");
    if (!offline || !offline[0] || offline[0] == '0') return 0;
    if (o.headless) std::fprintf(stderr, "[lobby-selftest] starting fresh offline in the same process\n");
    Run run(o);
    return start(run, program);
}

}  // namespace

// "<folder of the executable>/saves/<ROM base name>.sav", the folder created
// when missing; false when it cannot be created or the path is too long.
bool cyc_default_battery_path(const std::string &rom, std::string *out) {
    std::string exe = plat_executable_path();
    std::string folder = ".";
    if (!exe.empty() && exe.size() < 900) {
        const size_t cut = exe.find_last_of("/\\");
        if (cut != std::string::npos) folder = exe.substr(0, cut);
    }
    const std::string saves = folder + "/saves";
    size_t base_at = rom.find_last_of("/\\");
    std::string base = base_at == std::string::npos ? rom : rom.substr(base_at + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);
    std::string path = saves + "/" + base + ".sav";
    if (path.size() >= 1024) return false;
    if (::mkdir(saves.c_str(), 0777) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (::stat(saves.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    *out = path;
    return true;
}

int cyc_host_stop_signal() { return s_stop_signal; }

int host_main(int argc, char **argv) {
    // The launcher's own options go first (taken out of argv): --launcher
    // shows it even when SkipLauncher or the environment skips it,
    // --no-launcher and --skip-launcher skip it; the window decides.
    const int launcher_choice = qarn_launcher_parse_cli_args(&argc, argv);
    cyc_options o;
    int code = cyc_options_parse(argc, argv, &o);
    if (code >= 0) return code;
    cyc_host_set_saves_enabled(!o.no_save);
    // A windowed run opens the catalog in its pre-launch step.
    if (o.headless && !o.mods_root.empty()) {
        char error[512];
        if (!cyc_session_mods_init(o.mods_root.c_str(), error, sizeof error)) {
            cyc_diagnostics_error("%s\n", error);
            return 2;
        }
    }
    // An output, stdout or stderr whose reader went away (a pipe, a FIFO, a
    // tee that ended with the terminal's Ctrl-C) is a failed write (EPIPE),
    // not a process killed before its saves: headless, the run ends through
    // its normal end with exit code 2; the window drops what it printed there.
    // Caught rather than ignored, so the programs it starts (the browser, the
    // file manager, dialogs) begin with SIGPIPE at its default; should the
    // handler fail, ignoring it still keeps the saves.
    if (!plat_pipe_signal_as_error()) signal(SIGPIPE, SIG_IGN);
    if (o.headless) {
        if (nes_host_lobby_selftest_role() != 0) return lobby_selftest(o, argv[0]);
        Run run(o);
        return start(run, argv[0]);
    }
    const cyc_window_ops *window = cyc_window();
    if (!window) {
        std::fprintf(stderr, "this program has no game window: run it with --headless\n");
        return 2;
    }
    for (const auto &w : o.window) window->option(w.first.c_str(), w.second.c_str());
    if (launcher_choice == QARN_LAUNCHER_CLI_FORCE) window->option("--launcher", "");
    if (launcher_choice == QARN_LAUNCHER_CLI_SKIP) window->option("--no-launcher", "");
    const char *lobby_window = std::getenv("NES_LOBBY_SELFTEST_WINDOW");
    const bool lobby = nes_host_lobby_selftest_role() != 0 && lobby_window && std::strcmp(lobby_window, "1") == 0;
    // The launcher step, again after a match arranged there ends or is refused
    // (a lobby self-test: only before its first round).
    for (;;) {
        char rom[1024];
        std::snprintf(rom, sizeof rom, "%s", o.rom.c_str());
        u16 fds_override = 0;
        const char *bios = nullptr;
        const char *fds_bios = o.fds_bios.empty() ? nullptr : o.fds_bios.c_str();
        const int launched = window->prelaunch(rom, sizeof rom, fds_bios, &fds_override, &bios);
        if (launched == 1) return 0;
        if (launched != 0) return 2;
        o.rom = rom;
        if (lobby) return lobby_selftest(o, argv[0]);
        Run run(o);
        code = start(run, argv[0]);
        if (code != BACK_TO_LAUNCHER) return code;
    }
}
