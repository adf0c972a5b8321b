// A small program for the crash-handler tests: starts the diagnostics as
// main does, then ends the way its first argument says. "frame-end-segv"
// runs the session's frame end over frames 1, 2, ... with a game whose
// frame-end callback faults on frame 7.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "cyc/cyc_diagnostics.h"
#include "cyc/cyc_session.h"
#include "nes/cpu6502.h"
#include "nes/cyc_trace.h"
#include "mods/runtime/qarn_launcher_mod_provider.h"
#include "platform/plat_crash.h"

namespace {

void fault() {
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int *>(page) = 1;
}

volatile int g_limit = 1 << 30;

int depth(int n) {
    if (n > g_limit) return 0;
    volatile char pad[512];
    pad[0] = static_cast<char>(n);
    return depth(n + 1) + pad[0];
}

constexpr u32 kCrashFrame = 7;

void crash_at_frame_end(void *) {
    if (cyc_ring_frame == kCrashFrame) fault();
}

// Frame ends as the run loop makes them, each frame at its own PC.
void frame_ends() {
    for (u32 f = 1; f <= kCrashFrame; ++f) {
        cyc_ring_frame = f;
        cpu.pc = static_cast<u16>(0x9000 + f);
        cyc_session_frame_end();
    }
}

int feature_count(void *) { return 2; }
int feature_get(void *, int index, QarnLauncherCModFeature *r) {
    std::snprintf(r->id, sizeof r->id, "feature%d", index);
    std::snprintf(r->package_id, sizeof r->package_id, "pkg.%d", index);
    std::snprintf(r->package_version, sizeof r->package_version, "1.%d", index);
    r->enabled = index == 1;
    return 1;
}
int feature_enable(void *user, const char *, const char *, int on) { return *static_cast<int *>(user) + on; }
int commit(void *user, const char *) { return *static_cast<int *>(user) == 0 ? 1 : 0; }
const char *error(void *) { return "the image was refused"; }
// Packages left out of the catalog: one at first, a second after an install.
int g_left_out = 1;
int load_failure_count(void *) { return g_left_out; }
int load_failure_get(void *, int index, QarnLauncherCModLoadFailure *r) {
    std::snprintf(r->title, sizeof r->title, "packages/broken%d/1/manifest.toml", index);
    std::snprintf(r->detail, sizeof r->detail, "invalid manifest line %d", index + 2);
    return 1;
}
int install(void *, const char *) {
    g_left_out = 2;
    return 1;
}

}  // namespace

// The game's host contract: only its frame end.
const cyc_host_extras_table *cyc_host_extras() {
    static cyc_host_extras_table table{};
    table.frame_end = crash_at_frame_end;
    return &table;
}

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "run";
    cyc_diagnostics_startup();
    if (mode == "frame-end-segv") frame_ends();
    for (unsigned long long f = 1; f <= 600; ++f) cyc_diagnostics_frame(f, f * 29781, 0x8000 + f % 16);
    if (mode == "abort") std::abort();
    if (mode == "segv") fault();
    if (mode == "overflow") return depth(0);
    if (mode == "thread-segv") {
        std::thread t([] {
            plat_signal_stack_enter();
            fault();
        });
        t.join();
    }
    if (mode == "print") {
        std::printf("to stdout\n");
        std::fprintf(stderr, "to stderr\n");
        cyc_diagnostics_error("an error line\n");
    }
    if (mode == "provider") {
        static int user = 0;
        QarnLauncherCModProvider table;
        std::memset(&table, 0, sizeof table);
        table.user = &user;
        table.feature_count = feature_count;
        table.feature_get = feature_get;
        table.feature_enable = feature_enable;
        table.commit = commit;
        table.error = error;
        table.load_failure_count = load_failure_count;
        table.load_failure_get = load_failure_get;
        table.install = install;
        const QarnLauncherCModProvider *w = cyc_diagnostics_provider(&table);
        cyc_diagnostics_mod_load_failures(w);
        w->feature_enable(w->user, "pkg.1", "feature1", 1);
        w->commit(w->user, "game.nes");
        user = 1;
        w->commit(w->user, "game.nes");
        w->install(w->user, "new.veviza");
    }
    if (mode == "twice") {
        cyc_diagnostics_disable();
        cyc_diagnostics_enable();
        std::printf("%s\n", cyc_diagnostics_log_path());
    }
    if (mode == "noexit") return 0;
    cyc_diagnostics_exit(0);
    return 0;
}
