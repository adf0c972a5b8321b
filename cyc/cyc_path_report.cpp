#include "cyc/cyc_path_report.h"

#include <cstdarg>
#include <cstring>

#include "cyc/cyc_run.h"
#include "nes/cyc_mod_hooks.h"
#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_native.h"
#include "nes/hw_ppu.h"
#include "nes/hw_prg_guard.h"
#include "nes/hw_profiler.h"
#include "nes/hw_services.h"
#include "nes/hw_wait.h"

namespace {
char s_report[16384];
bool s_started = false;
char s_fallback[16][160];
unsigned s_fallback_count = 0;

struct Line {
    const char *name;
    cyc_path_report_line_fn fn;
    void *user;
};
Line s_lines[32];
unsigned s_line_count = 0;

struct Buf {
    char *data;
    size_t cap;
    size_t len;
};

__attribute__((format(printf, 2, 3))) void put(Buf *b, const char *format, ...) {
    if (b->cap == 0 || b->cap - b->len < 2) return;
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(b->data + b->len, b->cap - b->len, format, ap);
    va_end(ap);
    if (n < 0) return;
    size_t grow = static_cast<size_t>(n);
    b->len = b->len + grow < b->cap - 1 ? b->len + grow : b->cap - 1;
}

double share(u64 count, u64 total) { return total ? static_cast<double>(count) * 100.0 / static_cast<double>(total) : 0.0; }
}  // namespace

void cyc_path_report_text(char *out, size_t size, bool at_exit) {
    Buf b{out, size, 0};
    if (size) out[0] = '\0';
    const char *block = hw_native_interval_block_reason();
    cyc_native_wait_stats_record waits{};
    cyc_native_wait_stats(&waits);
    put(&b, "[path] providers picture=%s (%s) audio=%s (%s) synthesis=%s clock=%s (%s) wait=%s (%s)\n",
        cyc_ppu_implementation(), "engine default", cyc_apu_operation_available() ? "apu-operation" : "apu-cycle",
        "engine default", cyc_audio_synthesis() == 1 ? "band-limited" : "legacy",
        block ? "full-clock" : "native-intervals", block ? block : "engine default",
        waits.active ? "native-wait" : "cpu-loop",
        waits.active ? "engine default" : "built, deselected by the session profile");
    const char *cart = hw_prg_modified ? (hw_prg_data_modified ? "code-overlay+data-overlay" : "code-overlay")
                                       : (hw_prg_data_modified ? "data-overlay" : "stock");
    put(&b, "[path] image mapper=%u region=%s cpu=%s cartridge=%s%s%s cheats=%u\n", static_cast<unsigned>(hw_cart.mapper),
        cyc_region() == 1 ? "pal" : "ntsc", cyc_run_native ? "recompiled+interpreter" : "interpreter-only", cart, "",
        hw_extra_timing.scanlines ? " extra-scanlines" : "", cyc_mod_rom_read_override_count());
    if (at_exit) {
        // Shares are of the cycles this run executed, not of the machine's
        // counter (a loaded state carries its own).
        u64 c = cyc_cycles_run();
        u64 interp = cyc_run_interp_rom_cycles + cyc_run_interp_ram_cycles + cyc_run_interp_prg_ram_cycles +
                     cyc_run_interp_other_cycles;
        put(&b,
            "[path] cpu cycles=%llu recompiled=%.1f%% interpreted=%.1f%% (rom %.2f%% in %llu dispatch misses, ram "
            "%.2f%% in %llu instructions, $6000+ %.2f%%, $2000-$5FFF %.2f%%)\n",
            static_cast<unsigned long long>(c), share(cyc_run_native_cycles, c), share(interp, c),
            share(cyc_run_interp_rom_cycles, c), static_cast<unsigned long long>(cyc_run_interp_rom_instructions),
            share(cyc_run_interp_ram_cycles, c), static_cast<unsigned long long>(cyc_run_interp_ram_instructions),
            share(cyc_run_interp_prg_ram_cycles, c), share(cyc_run_interp_other_cycles, c));
        hr_clock_reason_row rows[6];
        u64 full = 0, dma = 0;
        size_t n = hr_clock_reasons(rows, 6, &full, &dma);
        c = cyc_cycles_run();
        put(&b, "[path] clock frames=%llu native_interval=%.1f%% full_clock=%.1f%% dma=%.1f%% full-clock reasons:",
            static_cast<unsigned long long>(hr_frames), share(hw_native_interval_cycles, c), share(full, c),
            share(dma, c));
        for (size_t i = 0; i < n; ++i) put(&b, " %s=%.1f%%", rows[i].name, share(rows[i].cycles, c));
        put(&b, n ? "\n" : " none\n");
        put(&b, "[path] wait native=%.1f%% of cycles, %llu loop entries of %llu candidates (%llu declined)%s\n",
            share(waits.wait_cycles, c), static_cast<unsigned long long>(waits.entries),
            static_cast<unsigned long long>(waits.attempts),
            static_cast<unsigned long long>(waits.attempts - waits.entries), waits.active ? "" : ", deselected");
    }
    if (s_fallback_count == 0) {
        put(&b, "[path] fallbacks none\n");
    } else {
        put(&b, "[path] fallbacks %u\n", s_fallback_count);
        for (unsigned i = 0; i < s_fallback_count && i < 16; ++i) put(&b, "[path] fallback %s\n", s_fallback[i]);
    }
    for (unsigned i = 0; i < s_line_count; ++i) {
        char line[512];
        line[0] = '\0';
        if (s_lines[i].fn(s_lines[i].user, at_exit, line, sizeof line) && line[0])
            put(&b, "[path] %s %s\n", s_lines[i].name, line);
    }
}

int cyc_path_report_print(FILE *file, const char *name) {
    if (!name) name = "";
    bool at_exit = std::strcmp(name, "exit") == 0;
    if (at_exit && !s_started) return 0;
    if (!at_exit) s_started = true;
    cyc_path_report_text(s_report, sizeof s_report, at_exit);
    std::fprintf(file, "[path] report %s\n%s", name, s_report);
    return std::fflush(file);
}

int cyc_path_report_fallback(const char *format, ...) {
    char text[160];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (s_fallback_count < 16) std::memcpy(s_fallback[s_fallback_count], text, sizeof text);
    ++s_fallback_count;
    std::fprintf(stdout, "[path] fallback %s\n", text);
    return std::fflush(stdout);
}

bool cyc_path_report_register(const char *name, cyc_path_report_line_fn fn, void *user) {
    if (!name || !fn) return false;
    for (unsigned i = 0; i < s_line_count; ++i) {
        if (std::strcmp(s_lines[i].name, name) == 0) {
            s_lines[i].fn = fn;
            s_lines[i].user = user;
            return true;
        }
    }
    if (s_line_count == 32) return false;
    s_lines[s_line_count++] = {name, fn, user};
    return true;
}
