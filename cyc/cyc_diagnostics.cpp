#include "cyc/cyc_diagnostics.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mods/runtime/nes_mod.h"
#include "mods/runtime/qarn_launcher_mod_provider.h"
#include "platform/plat_crash.h"
#include "platform/plat_process.h"

namespace {

FILE *s_log = nullptr;
int s_log_fd = -1;
std::string s_log_path;
char s_dump_path[4096];
u32 s_session = 0;
u8 s_startup = 0;
u8 s_exiting = 0;
u8 s_exit_registered = 0;
int s_saved_out = -1;
int s_saved_err = -1;
u8 s_err_redirected = 0;

// The heartbeat; the crash path reads it from a signal handler.
std::atomic<u64> s_frame{0};
std::atomic<u64> s_cycles{0};
std::atomic<u32> s_pc{0};

plat_event s_request;
bool s_request_made = false;
std::atomic<int> s_done{0};
std::thread s_worker;
bool s_worker_running = false;
std::atomic<int> s_shutdown{0};
std::atomic<int> s_crashing{0};
std::atomic<const plat_crash_record *> s_record{nullptr};

const QarnLauncherCModProvider *s_provider = nullptr;
QarnLauncherCModProvider s_wrapped;
std::set<std::string> s_load_failures_written;

void note_text(const std::string &text) {
    if (!s_log) return;
    std::string line = "[diagnostics] " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), s_log);
}

std::string vformat(const char *format, va_list ap) {
    char small[1024];
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, ap);
    return std::string(big.data(), static_cast<size_t>(n));
}

// ---- crash path ----

// Runs on the crashing thread: one line with write(2), then the dump worker.
void on_crash(const plat_crash_record *r) {
    int expected = 0;
    if (!s_crashing.compare_exchange_strong(expected, 1)) return;
    s_record.store(r);
    char buffer[256];
    plat_text t{buffer, sizeof buffer, 0};
    t.add("[diagnostics] CRASH exception=0x");
    t.add_hex(r->exception, 8, true);
    t.add(" address=");
    t.add_pointer(r->pc);
    t.add(" thread=");
    t.add_dec(r->thread);
    t.add(" frame=");
    t.add_dec(s_frame.load(std::memory_order_relaxed));
    t.add(" cycles=");
    t.add_dec(s_cycles.load(std::memory_order_relaxed));
    t.add(" pc=");
    t.add_hex(s_pc.load(std::memory_order_relaxed), 4, true);
    t.add("\n");
    if (s_log_fd >= 0) {
        plat_write_all(s_log_fd, buffer, t.length);
        fsync(s_log_fd);
    }
    plat_event_post(&s_request);
    // Up to 10 seconds for the dump.
    for (int i = 0; i < 1000 && !s_done.load(); ++i) {
        timespec ts{0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}

void dump_worker() {
    plat_signal_stack_enter();
    plat_event_wait(&s_request);
    if (s_shutdown.load()) {
        s_done.store(1);
        plat_signal_stack_leave();
        return;
    }
    const char *result = "failed";
    unsigned long error = 0;
    int fd = open(s_dump_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = static_cast<unsigned long>(errno);
    } else {
        const plat_crash_record *r = s_record.load();
        bool ok = r && plat_crash_write_dump(fd, r);
        int saved = ok ? 0 : (errno ? errno : EIO);
        if (ok && fsync(fd) != 0) {
            ok = false;
            saved = errno;
        }
        if (close(fd) != 0 && ok) {
            ok = false;
            saved = errno;
        }
        if (ok) {
            result = "written";
        } else {
            unlink(s_dump_path);
            error = static_cast<unsigned long>(saved);
        }
    }
    char buffer[128];
    plat_text t{buffer, sizeof buffer, 0};
    t.add("[diagnostics] minidump=");
    t.add(result);
    t.add(" win32_error=");
    t.add_dec(error);
    t.add("\n");
    if (s_log_fd >= 0) {
        plat_write_all(s_log_fd, buffer, t.length);
        fsync(s_log_fd);
    }
    s_done.store(1);
}

// ---- log file ----

void diagnostics_at_exit() {
    if (!s_exiting) note_text("process exit without recorded return code");
    cyc_diagnostics_disable();
}

// A console run (or one without standard streams) writes into the log;
// output the caller sent to a file or pipe stays there.
bool redirect_stream(FILE *stream, int fd, int *saved, bool *announced) {
    plat_fd_kind kind = plat_fd_type(fd);
    if (kind == plat_fd_kind::file || kind == plat_fd_kind::pipe) return false;
    if (kind == plat_fd_kind::closed && !std::freopen("/dev/null", "w", stream)) return false;
    if (!*announced && kind == plat_fd_kind::other) {
        // Tell a person at the terminal where the output goes from now on.
        std::fprintf(stream, "[diagnostics] output continues in the session log %s\n", s_log_path.c_str());
        *announced = true;
    }
    std::fflush(stream);
    int dup_fd = dup(fd);
    if (dup_fd < 0) return false;
    if (dup2(s_log_fd, fd) < 0) {
        close(dup_fd);
        *saved = -1;
        return false;
    }
    *saved = dup_fd;
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return true;
}

bool make_one_level(const std::string &folder) { return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST; }

int create_log(const std::string &folder, const tm &utc, unsigned ms) {
    char base[4000];
    std::snprintf(base, sizeof base, "%s/zuvudoz-%04u%02u%02u-%02u%02u%02u-%03u-%lu-%u", folder.c_str(),
                  static_cast<unsigned>(utc.tm_year + 1900), static_cast<unsigned>(utc.tm_mon + 1),
                  static_cast<unsigned>(utc.tm_mday), static_cast<unsigned>(utc.tm_hour),
                  static_cast<unsigned>(utc.tm_min), static_cast<unsigned>(utc.tm_sec), ms, plat_process_id(),
                  s_session);
    std::snprintf(s_dump_path, sizeof s_dump_path, "%s.dmp", base);
    s_log_path = std::string(base) + ".log";
    return open(s_log_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// ---- provider wrapper ----

void apply_sync_rule() {
    if (s_startup || nes_mod_feature_selected("zuvudoz.developer.diagnostics", "diagnostics"))
        cyc_diagnostics_enable();
    else if (s_log)
        cyc_diagnostics_disable();
}

void log_selection() {
    if (!s_log || !s_provider || !s_provider->feature_count || !s_provider->feature_get) return;
    const int count = s_provider->feature_count(s_provider->user);
    for (int i = 0; i < count; ++i) {
        QarnLauncherCModFeature record;
        std::memset(&record, 0, sizeof record);
        if (s_provider->feature_get(s_provider->user, i, &record) && record.enabled)
            cyc_diagnostics_note("enabled mod package=%s version=%s feature=%s", record.package_id,
                                 record.package_version, record.id);
    }
}

int enable_feature(void *user, const char *package_id, const char *feature_id, int enabled) {
    int result = s_provider->feature_enable(user, package_id, feature_id, enabled);
    apply_sync_rule();
    cyc_diagnostics_note("launcher feature package=%s feature=%s enabled=%d result=%d", package_id ? package_id : "",
                         feature_id ? feature_id : "", enabled, result);
    return result;
}

int commit(void *user, const char *image_path) {
    apply_sync_rule();
    cyc_diagnostics_note("PLAY: committing selected mods and verifying ROM");
    log_selection();
    int result = s_provider->commit(user, image_path);
    if (result != 0) {
        cyc_diagnostics_note("PLAY commit result=%d%s%s", result, "", "");
    } else {
        const char *error = s_provider->error ? s_provider->error(user) : "";
        cyc_diagnostics_note("PLAY commit result=%d%s%s", result, " error=", error ? error : "");
    }
    return result;
}

// Installing and removing scan the catalog again, which may find a broken
// package folder that appeared meanwhile.
int install_package(void *user, const char *archive_path) {
    const int result = s_provider->install(user, archive_path);
    cyc_diagnostics_mod_load_failures(s_provider);
    return result;
}

int remove_package(void *user, const char *package_id, const char *version) {
    const int result = s_provider->remove(user, package_id, version);
    cyc_diagnostics_mod_load_failures(s_provider);
    return result;
}

void activate() { cyc_diagnostics_enable(); }

struct RegisterCycleDiagnostics {
    RegisterCycleDiagnostics() { nes_mod_register_activation_plugin("zuvudoz.diagnostics", activate); }
} register_cycle_diagnostics;

}  // namespace

std::vector<cyc_diagnostics_folder> cyc_diagnostics_folders() {
    std::vector<cyc_diagnostics_folder> out;
    const char *env = std::getenv("ZUVUDOZ_DIAGNOSTICS_DIR");
    if (env && *env) out.push_back({cyc_diagnostics_place::variable, env});
    const std::string exe = plat_executable_path();
    const size_t slash = exe.rfind('/');
    if (slash != std::string::npos)
        out.push_back({cyc_diagnostics_place::program, exe.substr(0, slash) + "/diagnostics"});
    const std::string home = plat_data_home();
    if (!home.empty()) out.push_back({cyc_diagnostics_place::user, home + "/ZUVUdoz/diagnostics"});
    return out;
}

void cyc_diagnostics_startup() {
    s_startup = 1;
    cyc_diagnostics_enable();
    cyc_diagnostics_note("startup: entered main; initializing host");
}

int cyc_diagnostics_enable() {
    if (s_log) return 1;
    ++s_session;
    const std::string exe = plat_executable_path();
    const size_t slash = exe.rfind('/');
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    const unsigned ms = static_cast<unsigned>(now.tv_nsec / 1000000);

    int fd = -1;
    int error = 0;
    if (slash != std::string::npos) {
        // A folder named by the variable that cannot be used is not replaced;
        // a read-only program folder falls back to the per-user one.
        for (const cyc_diagnostics_folder &f : cyc_diagnostics_folders()) {
            const bool made =
                f.place == cyc_diagnostics_place::user ? plat_make_folders(f.path) : make_one_level(f.path);
            if (made) fd = create_log(f.path, utc, ms);
            error = errno;
            if (fd >= 0 || f.place == cyc_diagnostics_place::variable) break;
        }
    } else {
        error = ENOENT;
    }
    if (fd < 0) {
        std::fprintf(stderr, "[diagnostics] Cannot create a session log (errno=%d)\n", error);
        s_log_path.clear();
        return 0;
    }
    s_log = fdopen(fd, "wb");
    if (!s_log) {
        close(fd);
        s_log_path.clear();
        return 0;
    }
    std::setvbuf(s_log, nullptr, _IONBF, 0);
    s_log_fd = fd;
    s_frame = 0;
    s_cycles = 0;
    s_pc = 0;
    s_exiting = 0;
    if (!s_exit_registered) {
        std::atexit(diagnostics_at_exit);
        s_exit_registered = 1;
    }

    bool announced = false;
    std::fflush(stdout);
    std::fflush(stderr);
    redirect_stream(stdout, STDOUT_FILENO, &s_saved_out, &announced);
    s_err_redirected = redirect_stream(stderr, STDERR_FILENO, &s_saved_err, &announced) ? 1 : 0;

    cyc_diagnostics_note("session version=%s revision=%s pointer_bits=%u time=UTC backend=cycle", "1.0.0", "unknown",
                         64u);

    s_crashing = 0;
    s_shutdown = 0;
    s_done = 0;
    s_record = nullptr;
    s_request_made = plat_event_init(&s_request);
    if (s_request_made) {
        try {
            s_worker = std::thread(dump_worker);
            s_worker_running = true;
        } catch (...) {
            s_worker_running = false;
        }
    }
    if (s_worker_running) {
        plat_signal_stack_enter();
        if (!plat_crash_install(on_crash)) cyc_diagnostics_note("crash handler could not be installed");
    }

    cyc_diagnostics_note("Linux pid=%lu minidump_handler=%s dbghelp=internal processors=%lu", plat_process_id(),
                         s_worker_running ? "ready" : "unavailable", plat_processor_count());
    char cpu[512];
    if (plat_cpu_model(cpu, sizeof cpu) && std::strlen(cpu) < 511)
        cyc_diagnostics_note("CPU=%s SSE2=%d", cpu, plat_cpu_has_sse2() ? 1 : 0);
    cyc_diagnostics_note("executable=%s module_base=%p", exe.substr(slash + 1).c_str(), plat_module_base());
    char release[256];
    if (plat_kernel_release(release, sizeof release)) cyc_diagnostics_note("Linux version=%s", release);
    return 1;
}

void cyc_diagnostics_disable() {
    if (!s_log) return;
    cyc_diagnostics_note("diagnostics stopped frame=%llu cycles=%llu pc=%04X",
                         static_cast<unsigned long long>(s_frame.load()),
                         static_cast<unsigned long long>(s_cycles.load()), s_pc.load());
    if (s_worker_running) {
        plat_crash_remove();
        s_shutdown.exchange(1);
        plat_event_post(&s_request);
        s_worker.join();
        s_worker_running = false;
    }
    if (s_request_made) {
        plat_event_destroy(&s_request);
        s_request_made = false;
    }
    if (s_saved_out >= 0) {
        std::fflush(stdout);
        dup2(s_saved_out, STDOUT_FILENO);
        close(s_saved_out);
    }
    if (s_saved_err >= 0) {
        std::fflush(stderr);
        dup2(s_saved_err, STDERR_FILENO);
        close(s_saved_err);
    }
    s_err_redirected = 0;
    s_saved_out = -1;
    s_saved_err = -1;
    std::fclose(s_log);
    s_log = nullptr;
    s_log_fd = -1;
    s_log_path.clear();
}

int cyc_diagnostics_active() { return s_log ? 1 : 0; }

const char *cyc_diagnostics_log_path() { return s_log_path.c_str(); }

void cyc_diagnostics_note(const char *fmt, ...) {
    if (!s_log) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    note_text(text);
}

void cyc_diagnostics_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    if (s_log && !s_err_redirected) {
        std::fwrite(text.data(), 1, text.size(), s_log);
        std::fflush(s_log);
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void cyc_diagnostics_exit(int code) {
    s_exiting = 1;
    cyc_diagnostics_note("exit code=%d frame=%llu cycles=%llu pc=%04X", code,
                         static_cast<unsigned long long>(s_frame.load()),
                         static_cast<unsigned long long>(s_cycles.load()), s_pc.load());
}

void cyc_diagnostics_frame(u64 frame, u64 cycles, u32 pc) {
    if (!s_log) return;
    s_frame.store(frame, std::memory_order_relaxed);
    s_cycles.store(cycles, std::memory_order_relaxed);
    s_pc.store(pc, std::memory_order_relaxed);
    if (frame == 1 || frame % 300 == 0)
        cyc_diagnostics_note("heartbeat frame=%llu cycles=%llu pc=%04X", static_cast<unsigned long long>(frame),
                             static_cast<unsigned long long>(cycles), pc);
}

int cyc_diagnostics_sync() {
    apply_sync_rule();
    return s_log ? 1 : 0;
}

const QarnLauncherCModProvider *cyc_diagnostics_provider(const QarnLauncherCModProvider *provider) {
    if (!provider) return nullptr;
    s_provider = provider;
    s_wrapped = *provider;
    log_selection();
    if (provider->feature_enable) s_wrapped.feature_enable = enable_feature;
    if (provider->commit) s_wrapped.commit = commit;
    if (provider->install) s_wrapped.install = install_package;
    if (provider->remove) s_wrapped.remove = remove_package;
    return &s_wrapped;
}

void cyc_diagnostics_mod_load_failures(const QarnLauncherCModProvider *provider) {
    if (!provider || !provider->load_failure_count || !provider->load_failure_get) return;
    const int count = provider->load_failure_count(provider->user);
    for (int i = 0; i < count; ++i) {
        QarnLauncherCModLoadFailure failure;
        std::memset(&failure, 0, sizeof failure);
        if (!provider->load_failure_get(provider->user, i, &failure)) continue;
        failure.title[sizeof failure.title - 1] = failure.detail[sizeof failure.detail - 1] = '\0';
        const std::string line =
            std::string("[Mods] mod package left out: ") + failure.title + ": " + failure.detail + "\n";
        if (s_load_failures_written.insert(line).second) cyc_diagnostics_error("%s", line.c_str());
    }
}
