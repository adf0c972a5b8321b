/*
 * Attributes emulated cycles, instructions and DMA to the main program, NMI and IRQ contexts, and
 * counts why cycles ran on the full clock. Marks hold the counter values at the last sync, and
 * hr_context_sync() charges the difference to the current context, so it has to run before the
 * context changes. hr_start() sets the marks and registers the report for program exit. All report
 * text goes through hr_print(), which writes to stdout or, under hr_report(), into the caller's
 * buffer.
 */
#include "nes/hw_profiler.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <cstring>

#include "nes/hw_apu.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_native.h"
#include "nes/hw_ppu.h"

u8 hr_pc_active = 0;
u32 hr_ctx = 0;
u32 hr_sp = 0;
u64 hr_nmi_count = 0;
u64 hr_irq_count = 0;
u64 hr_frames = 0;
u64 hr_ins = 0;
// The per-context arrays are indexed by hr_ctx: 0 main, 1 NMI, 2 IRQ.
u64 hr_cyc_ctx[3];
u64 hr_ins_ctx[3];
u64 hr_iv_ctx[3];
u64 hr_dma_ctx[3];
u64 hr_full_fetches = 0;
u64 hr_native_fetches = 0;
u64 hr_rebase_fetches = 0;
u64 hr_dma_cycles = 0;
u64 hr_dma_oam_cycles = 0;
u32 hr_refusal = 0;
u32 hr_disabled = 0;
u64 *hr_pc_cyc = nullptr;
u32 *hr_pc_ins = nullptr;

// Full-clock cycles by access site, refusal reason and PPU condition. The site and reason totals
// in the report are sums over this one table, so they agree with each other.
u64 hr_full_joint[10][21][7];
u64 hr_full_site[10];
u64 hr_full_reason[21];
u64 hr_io_r[10];
u64 hr_io_w[21];
u64 hr_owner_full_fetches = 0;
u64 hr_iv_hist[17];
u64 hr_iv_end[5];
u64 hr_iv_cycles = 0;
u64 hr_owner_native_fetches = 0;
u64 hr_oam_full[7];
u64 hr_oam_refused[21];

namespace {
bool hr_inited = false;
// Report capture.
char *hr_output = nullptr;
size_t hr_output_size = 0;
size_t hr_output_used = 0;

const char *const hr_s_names[10] = {"none",   "ram_r", "ram_w", "rom_fold", "fetch_rom",
                                    "code_ram", "io_r", "io_w",  "watch_w",  "fetch_interp"};
// The first 21 names belong to refusal reasons and share their index with the second dimension of
// hr_full_joint. The last four label totals that reason_totals() derives from the site.
const char *const hr_r_names[25] = {
    "disabled",     "int_pending",  "observer",       "tick_not_1",   "board",        "irq_line",
    "board_deadline", "nmi_edge",   "nmi_input",      "apu_oamdma",   "apu_dmc",      "apu_frameirq",
    "apu_other",    "ppu_blank",    "ppu_general",    "ppu_unknown",  "ppu_idle_end", "ppu_mmc3_a12",
    "ppu_line_249", "ppu_limit_nonzero", "region",    "device_io",    "code_watch_write", "interpreter_fetch",
    "unannotated"};
const char *const hr_ior_names[10] = {"2002", "2007",      "ppu_other", "4015",     "4016_7",
                                      "apu_io_other", "4020_5fff", "6000_7fff", "rom_8000", "ram"};
const char *const hr_iow_names[21] = {"2000", "2001", "2002", "2003", "2004",      "2005",      "2006",
                                      "2007", "4014", "apu_regs", "4016", "4018_5fff", "6000_7fff", "8000",
                                      "8001", "a000", "a001", "c000", "c001",      "e000",      "e001"};
const char *const hr_oam_names[7] = {"start", "dmc", "source", "held_io", "board_snoop", "window", "not_built"};

unsigned read_group(u16 a) {
    if (a < 0x2000) return 9;
    // PPU registers repeat every eight bytes up to 0x3FFF, so 0x200A counts as 2002.
    if (a < 0x4000) return (a & 7) == 2 ? 0 : (a & 7) == 7 ? 1 : 2;
    if (a == 0x4015) return 3;
    if (a == 0x4016 || a == 0x4017) return 4;
    if (a < 0x4020) return 5;
    if (a < 0x6000) return 6;
    if (a < 0x8000) return 7;
    return 8;
}

// Returns an index into hr_iow_names, or 0xFF for RAM writes, which are not counted.
unsigned write_group(u16 a) {
    if (a < 0x2000) return 0xFF;
    if (a < 0x4000) return a & 7;
    if (a == 0x4014) return 8;
    if (a == 0x4016) return 10;
    if (a <= 0x4017) return 9;
    if (a < 0x6000) return a < 0x4018 ? 0xFF : 11;
    if (a < 0x8000) return 12;
    // Address bits 13 and 14 pick the 8 KB range and bit 0 the even or odd register: 0xA001 gives
    // 13 + 3 = 16, the name a001.
    return 13 + (((a >> 13) & 3) << 1 | (a & 1));
}

inline u32 current_reason() { return hw_native_interval.enabled ? hr_refusal : hr_disabled; }
u32 hr_stack[16];
u64 mark_time, mark_iv, mark_ins, mark_dma;
u32 hr_last_key;
u64 hr_last_t;
bool hr_last_valid = false;

// Adds the cycles still held in hw_native_interval, so the time is right in the middle of an
// interval too.
u64 now_time() { return hw.cycles + hw_native_interval.cycles; }
u64 now_iv() { return hw_isolated.active ? 0 : hw_native_interval_cycles + hw_native_interval.cycles; }
u64 now_ins() { return hr_full_fetches + hr_rebase_fetches + hr_native_fetches + hw_native_interval.fetches; }

// Starts a new span at the current counters without charging the elapsed part to a context.
void set_marks() {
    mark_time = now_time();
    mark_iv = now_iv();
    hr_ins = now_ins();
    mark_ins = hr_ins;
    mark_dma = hr_dma_cycles;
}
}  // namespace

void hr_context_sync() {
    u64 t = now_time(), iv = now_iv();
    hr_ins = now_ins();
    // If the clock has gone backwards, the unsigned difference would be enormous, so that span is
    // dropped. The marks below move in either case.
    if (t >= mark_time) hr_cyc_ctx[hr_ctx] += t - mark_time;
    if (iv >= mark_iv) hr_iv_ctx[hr_ctx] += iv - mark_iv;
    hr_ins_ctx[hr_ctx] += hr_ins - mark_ins;
    hr_dma_ctx[hr_ctx] += hr_dma_cycles - mark_dma;
    mark_time = t;
    mark_iv = iv;
    mark_ins = hr_ins;
    mark_dma = hr_dma_cycles;
}

void hr_start() {
    // Later calls skip this block and keep the accumulated totals; they restart only the context,
    // its stack and the marks.
    if (!hr_inited) {
        hr_inited = true;
        std::atexit(hr_dump);
        const char *hist = std::getenv("HR_PCHIST");
        if (hist && *hist) {
            hr_pc_cyc = static_cast<u64 *>(std::calloc(HR_PC_KEYS, sizeof(u64)));
            hr_pc_ins = static_cast<u32 *>(std::calloc(HR_PC_KEYS, sizeof(u32)));
            // The two histograms are used together, so if one allocation fails the other is
            // released and PC profiling stays off. std::free() accepts null.
            if (hr_pc_cyc && hr_pc_ins) {
                hr_pc_active = 1;
            } else {
                std::free(hr_pc_cyc);
                std::free(hr_pc_ins);
                hr_pc_cyc = nullptr;
                hr_pc_ins = nullptr;
            }
        }
    }
    hr_last_valid = false;
    hr_sp = 0;
    hr_ctx = 0;
    set_marks();
}

// Charges the time so far to the interrupted context, then switches. A vector other than NMI or
// IRQ, such as reset at 0xFFFC, counts as main.
void hr_int_enter(u16 vector) {
    hr_context_sync();
    u32 prev = hr_ctx;
    if (vector == 0xFFFA) {
        ++hr_nmi_count;
        hr_ctx = 1;
    } else if (vector == 0xFFFE) {
        ++hr_irq_count;
        hr_ctx = 2;
    } else {
        hr_ctx = 0;
    }
    // Nesting deeper than 16 levels is not recorded.
    if (hr_sp < 16) hr_stack[hr_sp++] = prev;
}

u32 hr_int_leave() {
    hr_context_sync();
    // A return without a matching entry falls back to main.
    hr_ctx = hr_sp ? hr_stack[--hr_sp] : 0;
    return hr_ctx;
}

void hr_clock_cut() { hr_context_sync(); }

// Counterpart of hr_clock_cut(): whatever happens to the counters between the two calls is charged
// to no context. Forgetting the last fetch keeps the PC histogram from bridging the gap as well.
void hr_clock_resume() {
    set_marks();
    hr_last_valid = false;
}

// The cost of an instruction is known only when the next one is fetched, so the elapsed cycles go
// to the previous key while the count goes to the new one.
void hr_fetch_pc(u16 pc) {
    if (!hr_pc_active) return;
    u64 t = now_time();
    // Gaps above 4095 cycles are discarded and not blamed on a single instruction.
    if (hr_last_valid && t >= hr_last_t && t - hr_last_t <= 4095) hr_pc_cyc[hr_last_key] += t - hr_last_t;
    // ROM is keyed by its offset in the image, so banks that share a CPU address stay apart. With
    // pc 0xC123 and window 4 mapped to offset 0x6000, the key is 0x6123 + 0x8000 = 0xE123.
    // Addresses below 0x8000 are their own key.
    u32 key = pc < 0x8000 ? pc : ((hw_cart.prg_off[(pc >> 12) & 7] & 0x3F000u) | (pc & 0xFFFu)) + 0x8000u;
    ++hr_pc_ins[key];
    hr_last_key = key;
    hr_last_t = t;
    hr_last_valid = true;
}

void hr_count_io_read(u16 address) { ++hr_io_r[read_group(address)]; }

void hr_count_io_write(u16 address) {
    const unsigned g = write_group(address);
    if (g != 0xFF) ++hr_io_w[g];
}

void hr_dma_cycle(bool oam) {
    if (!oam) return;
    // Every OAM DMA cycle reported here lands in not_built, the last of the hr_oam_names.
    ++hr_oam_full[6];
    const u32 reason = current_reason();
    // The refusal table has 21 entries, so a larger code is left out.
    if (reason < 21) ++hr_oam_refused[reason];
}

// Books a finished interval: its length goes to the total and, outside isolated runs, to the
// histogram, and its ending to one of five causes.
void hr_interval_settled(u32 n, u8 kind, i32 budget_left) {
    hr_iv_cycles += n;
    if (!hw_isolated.active) {
        // The bucket is the base-2 logarithm rounded down: lengths 2 and 3 fall in bucket 1, and
        // 100 in bucket 6. Lengths 0 and 1 share bucket 0, and 65536 or more go to bucket 16.
        unsigned b = 0;
        while (b < 16 && (2u << b) <= n) ++b;
        ++hr_iv_hist[b];
    }
    unsigned end;
    // A spent budget takes precedence over the access kind, so an interval that reaches its limit
    // on a read counts as a limit.
    if (budget_left <= 0)
        end = 0;
    else if (kind == HW_ACCESS_NONE)
        end = 4;
    else if (kind == HW_ACCESS_READ)
        end = 1;
    else if (kind == HW_ACCESS_WRITE)
        end = 2;
    else
        end = 3;
    ++hr_iv_end[end];
}

namespace {
// Full cycles by reason: the 21 refusal reasons, then I/O accesses,
// code-watch writes, interpreter fetches and unannotated cycles.
void reason_totals(u64 out[25]) {
    std::memset(out, 0, 25 * sizeof(u64));
    for (unsigned site = 0; site < 10; ++site)
        for (unsigned r = 0; r < 21; ++r)
            for (unsigned p = 0; p < 7; ++p) {
                const u64 c = hr_full_joint[site][r][p];
                if (!c) continue;
                // For these sites the site itself explains the full cycle, so the refusal reason
                // is ignored. Each cell goes to exactly one total, so the 25 totals add up to
                // full_total().
                switch (site) {
                case 6: case 7: out[21] += c; break;
                case 8: out[22] += c; break;
                case 9: out[23] += c; break;
                case 0: out[24] += c; break;
                default: out[r] += c; break;
                }
            }
}

u64 full_total() {
    u64 t = 0;
    for (auto &a : hr_full_joint)
        for (auto &b : a)
            for (u64 c : b) t += c;
    return t;
}
}  // namespace

// Fills rows with the nonzero reasons, largest first, by repeated selection; ties keep table
// order. Returns the number of rows written. With null rows it returns 0 but still delivers the
// two totals.
size_t hr_clock_reasons(hr_clock_reason_row *rows, size_t count, u64 *total, u64 *dma) {
    u64 totals[25];
    reason_totals(totals);
    if (total) *total = full_total();
    if (dma) *dma = hr_dma_cycles;
    bool used[25] = {};
    size_t n = 0;
    while (rows && n < count) {
        int best = -1;
        for (int i = 0; i < 25; ++i)
            if (!used[i] && totals[i] && (best < 0 || totals[i] > totals[best])) best = i;
        if (best < 0) break;
        used[best] = true;
        rows[n++] = {hr_r_names[best], totals[best]};
    }
    return n;
}

int hr_print(const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    int n;
    if (hr_output) {
        const size_t room = hr_output_size - hr_output_used;
        n = std::vsnprintf(hr_output + hr_output_used, room, format, args);
        if (n > 0) {
            hr_output_used += static_cast<size_t>(n);
            // vsnprintf returns the length it wanted, not what fitted, so a truncated line would
            // push the position past the end. With size 16, 10 used and 9 more wanted, 19 is cut
            // to 15, the place of the terminator. Later calls then add nothing.
            if (hr_output_used > hr_output_size - 1) hr_output_used = hr_output_size - 1;
        }
    } else {
        n = std::vprintf(format, args);
    }
    va_end(args);
    return n;
}

// Syncs first so that the span still running is included. It reads the counters without clearing
// them, so it can run repeatedly, for reports as well as at exit.
void hr_dump() {
    using ull = unsigned long long;
    hr_context_sync();
    u64 full_ctx[3], full = 0;
    for (unsigned c = 0; c < 3; ++c) {
        // Cycles not spent in intervals ran on the full clock. The difference is held at 0 in case
        // the interval count is ahead.
        full_ctx[c] = hr_cyc_ctx[c] >= hr_iv_ctx[c] ? hr_cyc_ctx[c] - hr_iv_ctx[c] : 0;
        full += full_ctx[c];
    }
    hr_print("HR_frames frames=%llu nmi=%llu irq=%llu\n", ull(hr_frames), ull(hr_nmi_count), ull(hr_irq_count));
    hr_print("HR_guest instructions=%llu main=%llu nmi=%llu irq=%llu cycles_main=%llu cycles_nmi=%llu "
             "cycles_irq=%llu\n",
             ull(hr_ins), ull(hr_ins_ctx[0]), ull(hr_ins_ctx[1]), ull(hr_ins_ctx[2]), ull(hr_cyc_ctx[0]),
             ull(hr_cyc_ctx[1]), ull(hr_cyc_ctx[2]));
    hr_print("HR_full cycles=%llu ctx_main=%llu ctx_nmi=%llu ctx_irq=%llu dma=%llu dma_oam=%llu\n", ull(full),
             ull(full_ctx[0]), ull(full_ctx[1]), ull(full_ctx[2]), ull(hr_dma_cycles), ull(hr_dma_oam_cycles));
    hr_print("HR_oam_dma native_cycles=%llu native_spans=%llu full_cycles=%llu", 0ull, 0ull, ull(hr_dma_oam_cycles));
    for (unsigned i = 0; i < 7; ++i) hr_print(" full_%s=%llu", hr_oam_names[i], ull(hr_oam_full[i]));
    for (unsigned i = 0; i < 21; ++i)
        if (hr_oam_refused[i]) hr_print(" full_refused_%s=%llu", hr_r_names[i], ull(hr_oam_refused[i]));
    hr_print("\n");
    const char *decline = hw_cart_native_decline();
    // Either a nonzero region or a decline reason from the board makes the line below report
    // full_clock.
    const bool full_clock = hw_region.region || decline;
    hr_print("HR_board mapper=%u name=%s intervals=%s decline=%s region=%s extra_lines=%u\n",
             static_cast<unsigned>(hw_cart.mapper), hw_cart_mapper_name(hw_cart.mapper),
             full_clock ? "full_clock" : "deadline", decline ? decline : "none",
             hw_region.region ? "pal_no_ppu_dot_schedule" : "ntsc", static_cast<unsigned>(hw_extra_timing.scanlines));
    if (hw_cart.mapper == 20)
        hr_print("HR_fds interval_quiet=%llu interval_events=%llu deadline0_asserted=%llu deadline0_timer=%llu "
                 "deadline0_drive=%llu\n",
                 0ull, 0ull, 0ull, 0ull, 0ull);
    hr_print("HR_full_site");
    for (unsigned i = 0; i < 10; ++i) {
        u64 c = 0;
        for (auto &r : hr_full_joint[i])
            for (u64 x : r) c += x;
        hr_full_site[i] = c;
        hr_print(" %s=%llu", hr_s_names[i], ull(c));
    }
    hr_print("\nHR_full_reason");
    for (unsigned r = 0; r < 21; ++r) {
        u64 c = 0;
        for (unsigned i = 0; i < 10; ++i)
            for (u64 x : hr_full_joint[i][r]) c += x;
        hr_full_reason[r] = c;
        hr_print(" %s=%llu", hr_r_names[r], ull(c));
    }
    hr_print("\nHR_io_read");
    for (unsigned i = 0; i < 10; ++i) hr_print(" %s=%llu", hr_ior_names[i], ull(hr_io_r[i]));
    hr_print("\nHR_io_write");
    for (unsigned i = 0; i < 21; ++i) hr_print(" w%s=%llu", hr_iow_names[i], ull(hr_io_w[i]));
    // Includes the interval still in progress, which hr_iv_cycles does not count yet.
    const u64 iv_total = hw_native_interval_cycles + hw_native_interval.cycles;
    hr_print("\nHR_interval cycles=%llu ctx_main=%llu ctx_nmi=%llu ctx_irq=%llu end_limit=%llu end_io_read=%llu "
             "end_io_write=%llu end_cs_other=%llu end_other=%llu\n",
             ull(iv_total), ull(hr_iv_ctx[0]), ull(hr_iv_ctx[1]), ull(hr_iv_ctx[2]), ull(hr_iv_end[0]),
             ull(hr_iv_end[1]), ull(hr_iv_end[2]), ull(hr_iv_end[3]), ull(hr_iv_end[4]));
    hr_print("HR_interval_len_log2");
    for (unsigned b = 0; b <= 16; ++b) hr_print(" b%u=%llu", b, ull(hr_iv_hist[b]));
    hr_print("\nHR_reason_x_ppu (rows: primary reason; cols: ppu blank general unknown idle_end mmc3_a12 line_249 "
             "limit_nonzero)\n");
    for (unsigned r = 0; r < 21; ++r) {
        u64 row[7] = {}, sum = 0;
        for (unsigned i = 0; i < 10; ++i)
            for (unsigned p = 0; p < 7; ++p) row[p] += hr_full_joint[i][r][p];
        for (u64 x : row) sum += x;
        // Reasons that never occurred get no row.
        if (!sum) continue;
        hr_print("HR_x %s", hr_r_names[r]);
        for (u64 x : row) hr_print(" %llu", ull(x));
        hr_print("\n");
    }
    hr_ppu_print();
    hr_apu_print();
    hr_wait_print();
    std::fflush(stdout);
    const char *hist = std::getenv("HR_PCHIST");
    // The histogram file is written only for a report to stdout, so capturing one in a buffer does
    // not touch it. Opening with "w" replaces the previous contents.
    if (hist && *hist && hr_pc_active && !hr_output) {
        if (std::FILE *f = std::fopen(hist, "w")) {
            for (u32 k = 0; k < HR_PC_KEYS; ++k)
                if (hr_pc_cyc[k] || hr_pc_ins[k])
                    std::fprintf(f, "%05X %llu %u\n", k, ull(hr_pc_cyc[k]), hr_pc_ins[k]);
            std::fclose(f);
        }
    }
}

size_t hr_report(char *buf, size_t size) {
    // At least one byte is needed for the terminator.
    if (!buf || size == 0) return 0;
    // The previous capture target is put back afterwards, so later output goes where it went
    // before. The returned length excludes the terminator and is at most size - 1.
    char *saved = hr_output;
    const size_t saved_size = hr_output_size, saved_used = hr_output_used;
    hr_output = buf;
    hr_output_size = size;
    hr_output_used = 0;
    buf[0] = 0;
    hr_dump();
    const size_t n = hr_output_used;
    hr_output = saved;
    hr_output_size = saved_size;
    hr_output_used = saved_used;
    return n;
}
