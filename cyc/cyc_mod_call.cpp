// Isolated scopes and calls: a mod runs the game's own subroutines against
// frozen devices and a cycle budget; the machine returns to its state from
// before the scope, or keeps only RAM and register results (committed).
#include <cstdio>
#include <cstring>

#include "cyc/cyc_mod.h"
#include "cyc/cyc_native.h"
#include "cyc/cyc_run.h"
#include "cyc/cyc_state.h"
#include "nes/cpu6502.h"
#include "nes/cpu6502_interp.h"
#include "nes/cyc_trace.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_native.h"

namespace {

struct CallLink {
    CallLink *outer;
    u64 nested_cycles;
    u64 budget;  // the call's own budget limit on hw_isolated_cycles
};

bool s_open = false;
cyc_snapshot *s_snapshot = nullptr;
u8 s_saved_trace = 0;
u64 s_budget = CYC_MOD_DEFAULT_CALL_BUDGET;
CallLink *s_running = nullptr;
u16 s_failed[64];
unsigned s_failed_count = 0;
cyc_mod_call_stats s_stats{};

// Scratch buffers of committed calls: CPU RAM and work RAM, after and before.
u8 s_ram_after[2048], s_ram_before[2048];
u8 s_cart_after[131072], s_cart_before[131072];

bool failure_listed(u16 pc) {
    for (unsigned i = 0; i < s_failed_count; ++i)
        if (s_failed[i] == pc) return true;
    return false;
}

const char *reason_name(int r) { return r == 1 ? "budget" : r == 2 ? "stack" : "jam"; }

void hooks_allowed(bool allow) {
    cyc_mod_isolated_hooks_allowed = allow ? 1 : 0;
    cyc_hooks_suspend(!allow);
}

void notify_cart(u32 j, u8 after, bool disk) {
    const bool watched = disk ? true : (j <= 0x7FFF && hw_code_cart_watch);
    if (watched && hw_code_watch[0x800 + j] && hw_cart.ram[j] != after) hw_code_write(static_cast<u16>(0x800 + j), after);
    hw_cart.ram[j] = after;
}

bool committed_call(u16 pc, cyc_mod_cpu_regs *regs, bool hooked) {
    if (s_open) {
        std::fprintf(stderr, "[cyc mod] cyc_mod_call_commit($%04X) inside an isolated scope\n", pc);
        return false;
    }
    if (!cyc_mod_isolate_begin()) return false;
    if (hooked) cyc_mod_allow_isolated_hooks(true);
    hw_isolated_io_writes = 0;
    cyc_mod_cpu_regs r = *regs;
    if (!cyc_mod_call(pc, &r)) {
        cyc_mod_isolate_end();
        return false;
    }
    if (hw_isolated_io_writes) {
        std::fprintf(stderr, "[cyc mod] committed call to $%04X stored to %llu device register(s); not committed\n", pc,
                     static_cast<unsigned long long>(hw_isolated_io_writes));
        cyc_mod_isolate_end();
        return false;
    }
    size_t n = 0;
    const u8 *cart_before = cyc_snapshot_cart_ram(s_snapshot, &n);
    if (n > sizeof s_cart_after) n = sizeof s_cart_after;
    std::memcpy(s_ram_after, hw.ram, sizeof s_ram_after);
    std::memcpy(s_ram_before, cyc_snapshot_cpu_ram(s_snapshot), sizeof s_ram_before);
    std::memcpy(s_cart_after, hw_cart.ram, n);
    std::memcpy(s_cart_before, cart_before, n);
    cyc_mod_isolate_end();

    for (u32 i = 0; i < sizeof s_ram_after; ++i) {
        const u8 after = s_ram_after[i];
        if (after == s_ram_before[i]) continue;
        if (hw_code_watch[i] && hw.ram[i] != after) hw_code_write(static_cast<u16>(i), after);
        hw.ram[i] = after;
    }
    const bool disk = hw_cart.mapper == 20;
    for (u32 j = 0; j < n; ++j)
        if (s_cart_after[j] != s_cart_before[j]) notify_cart(j, s_cart_after[j], disk);
    cpu.a = r.a;
    cpu.x = r.x;
    cpu.y = r.y;
    cpu_set_status(r.p);
    *regs = r;
    return true;
}

}  // namespace

bool cyc_mod_isolate_begin() {
    if (s_open) {
        std::fprintf(stderr, "[cyc mod] isolated scopes do not nest\n");
        return false;
    }
    if (!s_snapshot || cyc_snapshot_chr_ram_size(s_snapshot) != hw_cart_chrr_size()) {
        cyc_snapshot_free(s_snapshot);
        s_snapshot = cyc_snapshot_new();
        if (!s_snapshot) {
            std::fprintf(stderr, "[cyc mod] out of memory for the machine snapshot\n");
            return false;
        }
    }
    cyc_snapshot_take_isolated(s_snapshot);
    ++s_stats.scopes;
    s_open = true;
    hw_isolated.active = 1;
    cyc_mod_apu_write_hook = nullptr;
    cpu.nmi_edge = 0;
    cpu.nmi_pending = 0;
    cpu.irq_pending = 0;
    cpu.reset_pending = 0;
    hw.irq_line = 0;
    cyc_mod_isolated_hooks_allowed = 0;
    hw_frame_end_hit = 0;
    hw_observe_hit = 0;
    hw_frame_done = 0;
    cyc_hooks_suspend(true);
    s_saved_trace = cyc_trace_enabled;
    cyc_trace_enabled = 0;
    return true;
}

void cyc_mod_isolate_end() {
    if (!s_open) return;
    hw_isolated.active = 0;
    cyc_mod_apu_write_hook = nullptr;
    cyc_snapshot_restore(s_snapshot);
    cyc_trace_enabled = s_saved_trace;
    cyc_hooks_suspend(false);
    s_open = false;
    cyc_mod_isolated_hooks_allowed = 0;
}

bool cyc_mod_isolated() { return s_open; }

void cyc_mod_allow_isolated_hooks(bool allow) {
    if (s_open) hooks_allowed(allow);
}

bool cyc_mod_call(u16 pc, cyc_mod_cpu_regs *regs) {
    if (!s_open) {
        std::fprintf(stderr, "[cyc mod] cyc_mod_call($%04X) outside cyc_mod_isolate_begin/end\n", pc);
        return false;
    }
    CallLink link{s_running, 0, 0};
    u64 start;
    const bool outer_call = s_running == nullptr;
    const u8 frame_done_before = hw_frame_done;
    if (outer_call) {
        hw_isolated_cycles = 0;
        start = 0;
        hw_isolated_budget = s_budget;
        hw_frame_done = 0;
    } else {
        start = hw_isolated_cycles;
        const u64 running = s_running->budget;
        const u64 sum = start + s_budget;
        hw_isolated_budget = sum < start ? running : (sum < running ? sum : running);
    }
    link.budget = hw_isolated_budget;
    s_running = &link;

    cpu.pc = pc;
    cpu.a = regs->a;
    cpu.x = regs->x;
    cpu.y = regs->y;
    cpu_set_status(regs->p);
    cpu.jam = 0;
    hw.ram[0x100 + regs->s] = 0x5F;
    hw.ram[0x100 + ((regs->s - 1) & 0xFF)] = 0xFE;
    cpu.s = static_cast<u8>(regs->s - 2);

    const int r = cyc_run_isolated(0x5FFF, regs->s);

    const u64 used = hw_isolated_cycles - start;
    s_running = link.outer;
    if (s_running) {
        s_running->nested_cycles += used;
        hw_isolated_budget = s_running->budget;
        hw_frame_done = (hw_isolated_cycles > hw_isolated_budget || frame_done_before) ? 1 : 0;
    } else {
        hw_frame_done = 0;
    }
    cyc_mod_regs(regs);
    ++s_stats.calls;
    s_stats.cycles += used - link.nested_cycles;
    if (r != 0) {
        ++s_stats.failed;
        if (!failure_listed(pc)) {
            if (s_failed_count < 64) s_failed[s_failed_count++] = pc;
            std::fprintf(stderr, "[cyc mod] isolated call to $%04X did not return (%s after %llu cycles, pc $%04X)\n",
                         pc, reason_name(r), static_cast<unsigned long long>(used), cpu.pc);
        }
    }
    return r == 0;
}

bool cyc_mod_call_commit(u16 pc, cyc_mod_cpu_regs *regs) { return committed_call(pc, regs, false); }
bool cyc_mod_call_commit_hooked(u16 pc, cyc_mod_cpu_regs *regs) { return committed_call(pc, regs, true); }

void cyc_mod_set_call_budget(u64 cycles) { s_budget = cycles ? cycles : 1; }

bool cyc_mod_set_apu_write_hook(void (*hook)(u16, u8, u64)) {
    if (!s_open && hook) return false;
    cyc_mod_apu_write_hook = hook;
    return true;
}

bool cyc_mod_isolated_job_ready(const cyc_mod_isolated_job *jobs, size_t count, u64 cycles) {
    if (!hw_isolated.active || !cyc_mod_isolated_hooks_allowed) return false;
    if (!jobs || count == 0 || cycles == 0) return false;
    if (cyc_trace_enabled || cyc_cpu_ram_read_policy || cyc_cpu_rts_observer || cyc_mod_rom_read_override_count())
        return false;
    if (cpu.nmi_pending || cpu.irq_pending || cpu.reset_pending || cpu.jam || cpu.nmi_edge || hw.irq_line)
        return false;
    hw_native_end();
    if (hw_isolated_cycles > hw_isolated_budget || hw_isolated_budget - hw_isolated_cycles < cycles) return false;
    for (size_t k = 0; k < count; ++k) {
        const cyc_mod_isolated_job &job = jobs[k];
        if (!job.expected || job.length == 0 || job.length > 0x10000u - job.start) return false;
        for (u64 i = 0; i < job.length; ++i) {
            const u32 a = job.start + static_cast<u32>(i);
            u8 live;
            if (a <= 0x07FF)
                live = hw.ram[a];
            else if (a >= 0x6000 && a <= 0x7FFF && hw_cart_code_ram_ready())
                live = hw_cart.ram[a - 0x6000];
            else
                return false;
            if (live != job.expected[i]) return false;
            if (a != cpu.pc && cyc_hooks_due(static_cast<u16>(a))) return false;
        }
    }
    return true;
}

void cyc_mod_isolated_job_resume(u64 cycles, u16 address, u16 resume_pc) {
    if (cycles) hw_isolated_cycles += cycles - 1;
    // Inside a scope no native interval is open, so the job's last cycle is
    // one per-cycle read.
    hw_cycle_start(address, address <= 0x1FFF ? HW_ACCESS_RAM_READ : HW_ACCESS_READ);
    cpu_poll_full();
    hw_read(address);
    hw_cycle_finish(1);
    cpu.pc = resume_pc;
}

void cyc_mod_stats(cyc_mod_call_stats *out) { *out = s_stats; }
