// Idle-loop waits: translated code hands three loop shapes here, which run
// whole iterations as counted cycles in native-interval batches up to the
// next device event, then single iterations until the loop exits or an
// interrupt is due.
#include "nes/hw_wait.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "nes/cpu6502.h"
#include "nes/cpu6502_interp.h"
#include "nes/cyc_trace.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_native.h"
#include "nes/hw_profiler.h"

u8 native_wait_active = 1;
u64 wait_attempts[3];
u64 wait_entries[3];
u64 wait_declines[3][11];
u64 wait_cycles = 0;
u64 wait_iterations = 0;
u64 wait_spans = 0;
bool (*hw_wait_hook_site)(u16 pc) = nullptr;

namespace {

const char *const kind_names[3] = {"jump", "poll", "copy"};
const char *const decline_names[11] = {"session_policy", "pc_bounds",        "intervals_disabled", "isolated",
                                       "trace",          "ram_read_policy",  "prg_modified",       "interrupt_pending",
                                       "exiting",        "mmc1_chr_split",   "hook_site"};
enum : unsigned {
    D_SESSION, D_PC_BOUNDS, D_INTERVALS, D_ISOLATED, D_TRACE, D_RAM_POLICY, D_PRG_MODIFIED, D_INTERRUPT, D_EXITING,
    D_MMC1, D_HOOK
};

bool report_registered = false;

void wait_report() {
    if (!std::getenv("ZUVUDOZ_WAIT_REPORT")) return;
    using ull = unsigned long long;
    std::fprintf(stderr,
                 "native_wait: cycles=%llu iterations=%llu spans=%llu jump_attempts=%llu poll_attempts=%llu "
                 "copy_attempts=%llu jump_entries=%llu poll_entries=%llu copy_entries=%llu\n",
                 ull(wait_cycles), ull(wait_iterations), ull(wait_spans), ull(wait_attempts[0]), ull(wait_attempts[1]),
                 ull(wait_attempts[2]), ull(wait_entries[0]), ull(wait_entries[1]), ull(wait_entries[2]));
}

inline bool interrupt_pending() { return cpu.nmi_pending || cpu.irq_pending || cpu.reset_pending; }

bool mmc1_chr_split() {
    return hw_cart.mapper == 1 && (hw_cart.ctrl & 0x10) && ((hw_cart.chr0 ^ hw_cart.chr1) & 0x1C);
}

// Counts the attempt; true (and the reason counted) when declined.
bool common_declined(unsigned kind, u16 p, unsigned highest_low, bool reads_ram) {
    ++wait_attempts[kind];
    if (!report_registered) {
        report_registered = true;
        std::atexit(wait_report);
    }
    unsigned why = 11;
    if (!native_wait_active)
        why = D_SESSION;
    else if ((p & 0xFF) > highest_low || p < 0x8000)
        why = D_PC_BOUNDS;
    else if (!hw_native_interval.enabled)
        why = D_INTERVALS;
    else if (hw_isolated.active)
        why = D_ISOLATED;
    else if (cyc_trace_enabled)
        why = D_TRACE;
    else if (reads_ram && cyc_cpu_ram_read_policy)
        why = D_RAM_POLICY;
    else if (interrupt_pending())
        why = D_INTERRUPT;
    if (why == 11) return false;
    ++wait_declines[kind][why];
    return true;
}

// The further checks of the loops that poll a RAM byte.
bool poll_declined(unsigned kind, bool exiting, std::initializer_list<u16> sites) {
    unsigned why = 11;
    if (exiting)
        why = D_EXITING;
    else if (mmc1_chr_split())
        why = D_MMC1;
    else if (hw_wait_hook_site)
        for (u16 s : sites)
            if (hw_wait_hook_site(s)) why = D_HOOK;
    if (why == 11) return false;
    ++wait_declines[kind][why];
    return true;
}

// Records `cycles` counted cycles ending with a read of `value` at `address`
// and runs them through the devices.
void batch(u32 cycles, u32 fetches, u16 address, u8 value) {
    hw_native_interval_state &ni = hw_native_interval;
    ni.budget = 0;
    ni.cycles = static_cast<u16>(cycles);
    ni.fetches = static_cast<u16>(fetches);
    ni.last_addr = address;
    ni.last_value = value;
    ni.last_kind = 1;
    ni.last_driven = 1;
    hw_dma_stalls = 0;
    hw_native_flush();
    wait_cycles += cycles;
    ++wait_spans;
}

inline void set_nz(u8 v) {
    cpu.z = v == 0;
    cpu.n = v >> 7;
}

// One instruction by the interpreter (its accesses counted in an interval
// where one can open); true when an interrupt was due and its sequence ran
// instead.
bool step_was_interrupt() {
    const bool due = interrupt_pending();
    cpu_interp_step();
    return due;
}

// The three polls of a RAM byte, by the opcode pair of their loop.
enum : u8 { POLL_LDA_BPL = 16, POLL_LDA_BEQ = 240, POLL_CMP_BEQ = 0xC5 };

bool native_wait_poll(u16 p, u8 zp, u8 b, u8 mode) {
    if (common_declined(1, p, 251, true)) return false;
    const u8 byte = hw.ram[zp];
    const bool exiting = mode == POLL_LDA_BPL ? (byte & 0x80) != 0
                         : mode == POLL_CMP_BEQ ? byte != cpu.a
                                                : byte != 0;
    if (poll_declined(1, exiting, {p, static_cast<u16>(p + 2)})) return false;
    ++wait_entries[1];
    hw_native_flush();
    cpu.pc = p;
    for (;;) {
        if (hw_frame_done || interrupt_pending()) return true;
        const u32 n = hw_native_interval_limit() / 6;
        if (n > 0) {
            const u8 v = hw.ram[zp];
            batch(6 * n, 2 * n, static_cast<u16>(p + 4), b);
            if (mode == POLL_CMP_BEQ) {
                // A equals the byte: the compare leaves Z and C set, N clear.
                cpu.z = 1;
                cpu.c = 1;
                cpu.n = 0;
            } else {
                cpu.a = v;
                set_nz(v);
            }
            wait_iterations += n;
            continue;
        }
        // Less than an iteration fits: run one with exact bus accesses.
        if (step_was_interrupt()) return true;
        if (hw_frame_done || interrupt_pending()) return true;
        if (step_was_interrupt()) return true;
        ++wait_iterations;
        if (cpu.pc != p) return true;
    }
}

}  // namespace

void cpu_native_wait_jump(u16 p, u8 h) {
    if (common_declined(0, p, 253, false)) return;
    ++wait_entries[0];
    hw_native_flush();
    while (!hw_frame_done && !interrupt_pending()) {
        const u32 n = hw_native_interval_limit() / 3;
        if (n == 0) break;
        batch(3 * n, n, static_cast<u16>(p + 2), h);
        wait_iterations += n;
    }
}

bool cpu_native_wait_poll(u16 p, u8 zp, u8 b) { return native_wait_poll(p, zp, b, POLL_LDA_BPL); }
bool cpu_native_wait_zero_poll(u16 p, u8 zp, u8 b) { return native_wait_poll(p, zp, b, POLL_LDA_BEQ); }
bool cpu_native_wait_cmp_poll(u16 p, u8 zp, u8 b) { return native_wait_poll(p, zp, b, POLL_CMP_BEQ); }

bool cpu_native_wait_copy_poll(u16 p, u8 zp) {
    if (common_declined(2, p, 247, true)) return false;
    if (poll_declined(2, hw.ram[zp] != 0,
                      {p, static_cast<u16>(p + 1), static_cast<u16>(p + 3), static_cast<u16>(p + 5)}))
        return false;
    ++wait_entries[2];
    hw_native_flush();
    cpu.pc = p;
    for (;;) {
        if (hw_frame_done || interrupt_pending()) return true;
        const u32 n = hw_native_interval_limit() / 10;
        if (n > 0) {
            const u8 prev_a = cpu.a;
            batch(10 * n, 4 * n, static_cast<u16>(p + 7), static_cast<u8>(p >> 8));
            cpu.y = n == 1 ? prev_a : 0;
            cpu.a = 0;
            cpu.z = 1;
            cpu.n = 0;
            wait_iterations += n;
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            if (step_was_interrupt()) return true;
            if (i == 1 && (hw_frame_done || interrupt_pending())) return true;
        }
        if (cpu.pc != static_cast<u16>(p + 5)) return true;
        if (step_was_interrupt()) return true;
        ++wait_iterations;
        if (cpu.pc != p) return true;
    }
}

int cyc_native_wait_available() { return 1; }

int cyc_native_wait_select(bool on) {
    hw_native_flush();
    native_wait_active = on ? 1 : 0;
    return 1;
}

void cyc_native_wait_stats(cyc_native_wait_stats_record *out) {
    out->built = 1;
    out->active = native_wait_active;
    out->wait_cycles = wait_cycles;
    out->wait_iterations = wait_iterations;
    out->wait_spans = wait_spans;
    out->attempts = wait_attempts[0] + wait_attempts[1] + wait_attempts[2];
    out->entries = wait_entries[0] + wait_entries[1] + wait_entries[2];
}

void hr_wait_print() {
    using ull = unsigned long long;
    hr_print("HR_wait built=1 active=%u cycles=%llu iterations=%llu spans=%llu\n",
             static_cast<unsigned>(native_wait_active), ull(wait_cycles), ull(wait_iterations), ull(wait_spans));
    for (unsigned k = 0; k < 3; ++k) {
        hr_print("HR_wait_%s attempts=%llu entries=%llu", kind_names[k], ull(wait_attempts[k]), ull(wait_entries[k]));
        for (unsigned r = 0; r < 11; ++r)
            if (wait_declines[k][r]) hr_print(" decline_%s=%llu", decline_names[r], ull(wait_declines[k][r]));
        hr_print("\n");
    }
}
