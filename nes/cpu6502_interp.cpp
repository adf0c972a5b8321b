#include "nes/cpu6502_interp.h"

#include <array>

#include "nes/cpu6502.h"
#include "nes/cyc_trace.h"
#include "nes/hw_machine.h"
#include "nes/hw_native.h"
#include "nes/hw_profiler.h"

u8 (*cyc_cpu_ram_read_policy)(u16, u16, u8) = nullptr;
bool (*cyc_cpu_ram_write_policy)(u16, u16, u8) = nullptr;
void (*cyc_cpu_rts_observer)() = nullptr;

namespace {
constexpr u8 op_length(unsigned op) {
    unsigned row = op >> 4, col = op & 15;
    switch (col) {
    case 0x0:
        if (op == 0x20) return 3;
        if (op == 0x40 || op == 0x60) return 1;
        return 2;  // BRK, immediates, branches
    case 0x1:
    case 0x3: return 2;
    case 0x2: return (op == 0x82 || op == 0xA2 || op == 0xC2 || op == 0xE2) ? 2 : 1;
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7: return 2;
    case 0x8:
    case 0xA: return 1;
    case 0x9:
    case 0xB: return (row & 1) ? 3 : 2;
    default: return 3;
    }
}

constexpr std::array<u8, 256> make_lengths() {
    std::array<u8, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = op_length(i);
    return t;
}
constexpr std::array<u8, 256> kLengths = make_lengths();
}  // namespace

const u8 cpu6502_op_length[256] = {
#define L(i) kLengths[i]
#define L8(i) L(i), L(i + 1), L(i + 2), L(i + 3), L(i + 4), L(i + 5), L(i + 6), L(i + 7)
#define L64(i) L8(i), L8(i + 8), L8(i + 16), L8(i + 24), L8(i + 32), L8(i + 40), L8(i + 48), L8(i + 56)
    L64(0), L64(64), L64(128), L64(192)
#undef L64
#undef L8
#undef L
};

namespace {
inline void poll(int p) {
    if (p & CPU_POLL_FULL)
        cpu_poll_full();
    else if (p & CPU_POLL_STICKY)
        cpu_poll_sticky();
}

inline bool in_window(u16 address) {
    return address >= 0x6000 && static_cast<u32>(address - 0x6000) < hw_native_interval.window_len;
}
}  // namespace

u8 cpu_read(u16 address, int p) {
    if (hw_native_interval.enabled) {
        if (address < 0x2000) {
            if (hw_native_try()) {
                u8 v = hw.ram[address & 0x7FF];
                hw_native_count(address, v, 1);
                return v;
            }
        } else if (in_window(address) && hw_native_try()) {
            u8 v = hw_native_interval.cart_ram[address - 0x6000];
            hw_native_count(address, v, 1);
            return v;
        }
    }
    if (address < 0x2000) {
        // CPU RAM: the decoder's result inlined (nothing else can answer).
        hw_cycle_start(address, HW_ACCESS_RAM_READ);
        poll(p);
        u8 v = hw.ram[address & 0x7FF];
        hw.data_bus = hw.internal_bus = v;
        hw.data_driven = 1;
        if (cyc_trace_enabled) cyc_trace_access(address, v, 0);
        hw_cycle_finish((p >> 2) & 1);
        return v;
    }
    hw_cycle_start(address, HW_ACCESS_READ);
    poll(p);
    u8 v = hw_read(address);
    hw_cycle_finish((p >> 2) & 1);
    return v;
}

u8 cpu_stack_read(u16 address, int p) { return cpu_read(address, p); }

void cpu_stack_write(u16 address, u8 value, int p) {
    u16 off = address & 0x7FF;
    bool flagged = hw_code_watch[off] != 0;
    if (!flagged && hw_native_interval.enabled && hw_native_try()) {
        hw.ram[off] = value;
        hw_native_count(address, value, 2);
        return;
    }
    hw_cycle_start(address, flagged ? HW_ACCESS_WATCHED_WRITE : HW_ACCESS_RAM_WRITE);
    if (p) cpu_poll_full();
    hw_write(address, value);
    hw_cycle_finish((p >> 2) & 1);
}

void cpu_ram_write(u16 pc, u16 address, u8 value, int p) {
    if (address < 0x2000) {
        u16 off = address & 0x7FF;
        if (cyc_cpu_ram_write_policy) {
            hw_native_flush();
            if (cyc_cpu_ram_write_policy(pc, off, value)) {
                hw_cycle_start(address, HW_ACCESS_RAM_WRITE);
                if (p) cpu_poll_full();
                hw_write_ram_view(address, value);
                hw_cycle_finish((p >> 2) & 1);
                return;
            }
        }
        cpu_stack_write(address, value, p);
        return;
    }
    if (hw_native_interval.enabled && in_window(address) &&
        !hw_native_interval.window_watch[address - 0x6000] && hw_native_try()) {
        hw_native_interval.cart_ram[address - 0x6000] = value;
        hw_native_count(address, value, 2);
        return;
    }
    hw_cycle_start(address, HW_ACCESS_WRITE);
    if (p) cpu_poll_full();
    hw_write(address, value);
    hw_cycle_finish((p >> 2) & 1);
}

u8 cpu_ram_read_value(u16 pc, u16 address, u8 value) {
    hw_native_flush();
    return cyc_cpu_ram_read_policy(pc, address & 0x7FF, value);
}

namespace {
enum Mode { IMM, ZP, ZPX, ZPY, ABS, ABX, ABY, IZX, IZY };

constexpr int P_LAST_FULL = CPU_POLL_LAST | CPU_POLL_FULL;

inline u16 word(u8 lo, u8 hi) { return static_cast<u16>(lo | hi << 8); }

inline void set_nz(u8 v) {
    cpu.z = v == 0;
    cpu.n = v >> 7;
}

inline u8 policy_read(u16 pc, u16 address, u8 v) {
    if (cyc_cpu_ram_read_policy && address < 0x2000) return cpu_ram_read_value(pc, address, v);
    return v;
}

// Read forms: every access of the form, the final read with the poll, the
// read policy on CPU RAM.
template <Mode M>
inline u8 read_form(u16 pc) {
    const u16 op1 = static_cast<u16>(pc + 1);
    if constexpr (M == IMM) {
        return cpu_read(op1, P_LAST_FULL);
    } else if constexpr (M == ZP || M == ZPX || M == ZPY) {
        u8 zp = cpu_read(op1, 0);
        if constexpr (M != ZP) {
            cpu_read(zp, 0);
            zp = static_cast<u8>(zp + (M == ZPX ? cpu.x : cpu.y));
        }
        return policy_read(pc, zp, cpu_read(zp, P_LAST_FULL));
    } else if constexpr (M == ABS) {
        u8 lo = cpu_read(op1, 0);
        u8 hi = cpu_read(static_cast<u16>(pc + 2), 0);
        u16 ea = word(lo, hi);
        return policy_read(pc, ea, cpu_read(ea, P_LAST_FULL));
    } else if constexpr (M == ABX || M == ABY) {
        u8 lo = cpu_read(op1, 0);
        u8 hi = cpu_read(static_cast<u16>(pc + 2), 0);
        u16 base = word(lo, hi);
        u16 sum = static_cast<u16>(base + (M == ABX ? cpu.x : cpu.y));
        if ((sum ^ base) & 0xFF00) cpu_read(static_cast<u16>((base & 0xFF00) | (sum & 0xFF)), 0);
        return policy_read(pc, sum, cpu_read(sum, P_LAST_FULL));
    } else if constexpr (M == IZX) {
        u8 zp = cpu_read(op1, 0);
        cpu_read(zp, 0);
        u8 ptr = static_cast<u8>(zp + cpu.x);
        u8 lo = cpu_read(ptr, 0);
        u8 hi = cpu_read(static_cast<u8>(ptr + 1), 0);
        u16 ea = word(lo, hi);
        return policy_read(pc, ea, cpu_read(ea, P_LAST_FULL));
    } else {  // IZY
        u8 zp = cpu_read(op1, 0);
        u8 lo = cpu_read(zp, 0);
        u8 hi = cpu_read(static_cast<u8>(zp + 1), 0);
        u16 base = word(lo, hi);
        u16 sum = static_cast<u16>(base + cpu.y);
        if ((sum ^ base) & 0xFF00) cpu_read(static_cast<u16>(sum - 0x100), 0);
        return policy_read(pc, sum, cpu_read(sum, P_LAST_FULL));
    }
}

// Write and read-modify-write forms: the accesses up to the effective
// address, indexed forms always taking their dummy read.
template <Mode M>
inline u16 write_form(u16 pc) {
    const u16 op1 = static_cast<u16>(pc + 1);
    if constexpr (M == ZP || M == ZPX || M == ZPY) {
        u8 zp = cpu_read(op1, 0);
        if constexpr (M != ZP) {
            cpu_read(zp, 0);
            zp = static_cast<u8>(zp + (M == ZPX ? cpu.x : cpu.y));
        }
        return zp;
    } else if constexpr (M == ABS) {
        u8 lo = cpu_read(op1, 0);
        u8 hi = cpu_read(static_cast<u16>(pc + 2), 0);
        return word(lo, hi);
    } else if constexpr (M == ABX || M == ABY) {
        u8 lo = cpu_read(op1, 0);
        u8 hi = cpu_read(static_cast<u16>(pc + 2), 0);
        u16 sum = static_cast<u16>(word(lo, hi) + (M == ABX ? cpu.x : cpu.y));
        cpu_read(static_cast<u16>((hi << 8) | (sum & 0xFF)), 0);
        return sum;
    } else if constexpr (M == IZX) {
        u8 zp = cpu_read(op1, 0);
        cpu_read(zp, 0);
        u8 ptr = static_cast<u8>(zp + cpu.x);
        u8 lo = cpu_read(ptr, 0);
        u8 hi = cpu_read(static_cast<u8>(ptr + 1), 0);
        return word(lo, hi);
    } else {  // IZY
        u8 zp = cpu_read(op1, 0);
        u8 lo = cpu_read(zp, 0);
        u8 hi = cpu_read(static_cast<u8>(zp + 1), 0);
        u16 sum = static_cast<u16>(word(lo, hi) + cpu.y);
        cpu_read(static_cast<u16>((hi << 8) | (sum & 0xFF)), 0);
        return sum;
    }
}

template <Mode M, typename F>
inline void rmw(u16 pc, F f) {
    u16 ea = write_form<M>(pc);
    u8 v = cpu_read(ea, 0);
    if (cyc_cpu_ram_read_policy && cyc_cpu_ram_write_policy && ea < 0x2000) v = cpu_ram_read_value(pc, ea, v);
    cpu_ram_write(pc, ea, v, 0);
    cpu_ram_write(pc, ea, f(v), P_LAST_FULL);
}

inline void op_ora(u8 v) { set_nz(cpu.a |= v); }
inline void op_and(u8 v) { set_nz(cpu.a &= v); }
inline void op_eor(u8 v) { set_nz(cpu.a ^= v); }
inline void op_adc(u8 v) {
    unsigned sum = cpu.a + v + cpu.c;
    u8 r = static_cast<u8>(sum);
    cpu.c = (sum >> 8) & 1;
    cpu.v = ((cpu.a ^ r) & (v ^ r) & 0x80) != 0;
    cpu.a = r;
    set_nz(r);
}
inline void op_cmp(u8 reg, u8 v) {
    cpu.c = reg >= v;
    set_nz(static_cast<u8>(reg - v));
}
inline void op_bit(u8 v) {
    cpu.z = (cpu.a & v) == 0;
    cpu.n = v >> 7;
    cpu.v = (v >> 6) & 1;
}
inline void op_las(u8 v) {
    u8 t = v & cpu.s;
    cpu.a = cpu.x = cpu.s = t;
    set_nz(t);
}
inline void op_anc(u8 v) {
    set_nz(cpu.a &= v);
    cpu.c = cpu.n;
}
inline void op_alr(u8 v) {
    u8 t = cpu.a & v;
    cpu.c = t & 1;
    cpu.a = t >> 1;
    set_nz(cpu.a);
}
inline void op_arr(u8 v) {
    cpu.a = static_cast<u8>(cpu.c << 7 | (cpu.a & v) >> 1);
    set_nz(cpu.a);
    cpu.c = (cpu.a >> 6) & 1;
    cpu.v = ((cpu.a >> 6) ^ (cpu.a >> 5)) & 1;
}
inline void op_axs(u8 v) {
    u8 t = cpu.a & cpu.x;
    cpu.c = t >= v;
    cpu.x = static_cast<u8>(t - v);
    cpu.z = t == v;
    cpu.n = cpu.x >> 7;
}

inline u8 op_asl(u8 v) {
    cpu.c = v >> 7;
    v = static_cast<u8>(v << 1);
    set_nz(v);
    return v;
}
inline u8 op_lsr(u8 v) {
    cpu.c = v & 1;
    v >>= 1;
    set_nz(v);
    return v;
}
inline u8 op_rol(u8 v) {
    u8 c = cpu.c;
    cpu.c = v >> 7;
    v = static_cast<u8>(v << 1 | c);
    set_nz(v);
    return v;
}
inline u8 op_ror(u8 v) {
    u8 c = cpu.c;
    cpu.c = v & 1;
    v = static_cast<u8>(v >> 1 | c << 7);
    set_nz(v);
    return v;
}
inline u8 op_inc(u8 v) {
    set_nz(++v);
    return v;
}
inline u8 op_dec(u8 v) {
    set_nz(--v);
    return v;
}
inline u8 op_slo(u8 v) {
    v = op_asl(v);
    op_ora(v);
    return v;
}
inline u8 op_rla(u8 v) {
    v = op_rol(v);
    op_and(v);
    return v;
}
inline u8 op_sre(u8 v) {
    v = op_lsr(v);
    op_eor(v);
    return v;
}
inline u8 op_rra(u8 v) {
    v = op_ror(v);
    op_adc(v);
    return v;
}
inline u8 op_dcp(u8 v) {
    --v;
    op_cmp(cpu.a, v);
    return v;
}
inline u8 op_isc(u8 v) {
    ++v;
    op_adc(static_cast<u8>(~v));
    return v;
}

inline u16 stack_addr(u8 s) { return static_cast<u16>(0x100 | s); }

void branch(u16 pc, bool taken) {
    if (!taken) {
        cpu_read(static_cast<u16>(pc + 1), P_LAST_FULL);
        cpu.pc = static_cast<u16>(pc + 2);
        return;
    }
    u8 off = cpu_read(static_cast<u16>(pc + 1), CPU_POLL_FULL);
    u16 next = static_cast<u16>(pc + 2);
    u16 target = static_cast<u16>(next + static_cast<i8>(off));
    if ((next ^ target) & 0xFF00) {
        cpu_read(next, 0);
        cpu_read(static_cast<u16>((next & 0xFF00) | (target & 0xFF)), CPU_POLL_LAST | CPU_POLL_STICKY);
    } else {
        cpu_read(next, CPU_POLL_LAST);
    }
    cpu.pc = target;
}

void op_brk(u16) { cpu_interrupt(true); }

void op_jsr(u16 pc) {
    u8 lo = cpu_read(static_cast<u16>(pc + 1), 0);
    cpu_read(stack_addr(cpu.s), 0);
    u16 ret = static_cast<u16>(pc + 2);
    cpu_stack_write(stack_addr(cpu.s), static_cast<u8>(ret >> 8), 0);
    cpu_stack_write(stack_addr(static_cast<u8>(cpu.s - 1)), static_cast<u8>(ret & 0xFF), 0);
    u8 hi = cpu_read(static_cast<u16>(pc + 2), P_LAST_FULL);
    cpu.s = static_cast<u8>(cpu.s - 2);
    cpu.pc = word(lo, hi);
}

void op_rts(u16 pc) {
    cpu_read(static_cast<u16>(pc + 1), 0);
    cpu_read(stack_addr(cpu.s), 0);
    u8 lo = cpu_stack_read(stack_addr(static_cast<u8>(cpu.s + 1)), 0);
    u8 hi = cpu_stack_read(stack_addr(static_cast<u8>(cpu.s + 2)), 0);
    u16 ret = word(lo, hi);
    cpu_read(ret, P_LAST_FULL);
    cpu.pc = static_cast<u16>(ret + 1);
    cpu.s = static_cast<u8>(cpu.s + 2);
    if (cyc_cpu_rts_observer) cyc_cpu_rts_observer();
}

void op_rti(u16 pc) {
    cpu_read(static_cast<u16>(pc + 1), 0);
    cpu_read(stack_addr(cpu.s), 0);
    cpu_set_status(cpu_stack_read(stack_addr(static_cast<u8>(cpu.s + 1)), 0));
    u8 lo = cpu_stack_read(stack_addr(static_cast<u8>(cpu.s + 2)), 0);
    u8 hi = cpu_stack_read(stack_addr(static_cast<u8>(cpu.s + 3)), P_LAST_FULL);
    cpu.s = static_cast<u8>(cpu.s + 3);
    cpu.pc = word(lo, hi);
    hr_int_leave();
}

void op_jmp(u16 pc) {
    u8 lo = cpu_read(static_cast<u16>(pc + 1), 0);
    u8 hi = cpu_read(static_cast<u16>(pc + 2), P_LAST_FULL);
    cpu.pc = word(lo, hi);
}

void op_jmpi(u16 pc) {
    u8 lo = cpu_read(static_cast<u16>(pc + 1), 0);
    u8 hi = cpu_read(static_cast<u16>(pc + 2), 0);
    u16 ptr = word(lo, hi);
    u8 tlo = cpu_read(ptr, 0);
    u8 thi = cpu_read(static_cast<u16>((ptr & 0xFF00) | ((ptr + 1) & 0xFF)), P_LAST_FULL);
    cpu.pc = word(tlo, thi);
}

void push_op(u16 pc, u8 value) {
    cpu_read(static_cast<u16>(pc + 1), 0);
    cpu_stack_write(stack_addr(cpu.s), value, P_LAST_FULL);
    cpu.s = static_cast<u8>(cpu.s - 1);
    cpu.pc = static_cast<u16>(pc + 1);
}

u8 pull_op(u16 pc) {
    cpu_read(static_cast<u16>(pc + 1), 0);
    cpu_read(stack_addr(cpu.s), 0);
    u8 v = cpu_stack_read(stack_addr(static_cast<u8>(cpu.s + 1)), P_LAST_FULL);
    cpu.s = static_cast<u8>(cpu.s + 1);
    cpu.pc = static_cast<u16>(pc + 1);
    return v;
}

void op_php(u16 pc) { push_op(pc, cpu_status(true)); }
void op_pha(u16 pc) { push_op(pc, cpu.a); }
void op_plp(u16 pc) { cpu_set_status(pull_op(pc)); }
void op_pla(u16 pc) {
    cpu.a = pull_op(pc);
    set_nz(cpu.a);
}

// SHA, TAS, SHY, SHX: value ANDed with H + 1 (unless DMA stalled the dummy
// read); on a page cross the high byte of the address is corrupted too.
void store_high(u16 pc, u16 base, u8 index, u8 reg, u8 addr_mask) {
    u8 h = static_cast<u8>(base >> 8);
    u16 sum = static_cast<u16>(base + index);
    cpu_read(static_cast<u16>((h << 8) | (sum & 0xFF)), 0);
    u8 h1 = static_cast<u8>(h + 1);
    u8 value = hw_dma_stalls ? reg : static_cast<u8>(reg & h1);
    u16 ea = sum;
    if ((sum ^ base) & 0xFF00) ea = static_cast<u16>(((h1 & addr_mask) << 8) | (sum & 0xFF));
    cpu_ram_write(pc, ea, value, P_LAST_FULL);
}

u16 abs_operand(u16 pc) {
    u8 lo = cpu_read(static_cast<u16>(pc + 1), 0);
    u8 hi = cpu_read(static_cast<u16>(pc + 2), 0);
    return word(lo, hi);
}

inline u8 sha_value() { return static_cast<u8>(cpu.a & (cpu.x | 0xF5)); }

void op_sha_izy(u16 pc) {
    u8 zp = cpu_read(static_cast<u16>(pc + 1), 0);
    u8 lo = cpu_read(zp, 0);
    u8 hi = cpu_read(static_cast<u8>(zp + 1), 0);
    store_high(pc, word(lo, hi), cpu.y, sha_value(), cpu.x);
    cpu.pc = static_cast<u16>(pc + 2);
}
void op_sha_aby(u16 pc) {
    store_high(pc, abs_operand(pc), cpu.y, sha_value(), cpu.x);
    cpu.pc = static_cast<u16>(pc + 3);
}
void op_tas(u16 pc) {
    cpu.s = cpu.a & cpu.x;
    store_high(pc, abs_operand(pc), cpu.y, sha_value(), cpu.x);
    cpu.pc = static_cast<u16>(pc + 3);
}
void op_shy(u16 pc) {
    store_high(pc, abs_operand(pc), cpu.x, cpu.y, cpu.y);
    cpu.pc = static_cast<u16>(pc + 3);
}
void op_shx(u16 pc) {
    store_high(pc, abs_operand(pc), cpu.y, cpu.x, cpu.x);
    cpu.pc = static_cast<u16>(pc + 3);
}
}  // namespace

void cpu_interp_step() {
    const u16 pc = cpu.pc;
    if (hr_pc_active) hr_fetch_pc(pc);
    hw_cycle_start(pc, HW_ACCESS_FETCH_INTERP);
    if (cyc_trace_enabled) cyc_trace_instruction(pc, cpu.a, cpu.x, cpu.y, cpu.s, cpu_status(false) & 0xCF);
    const u8 op = hw_read(pc);
    hw_cycle_finish(0);
    if (cpu.nmi_pending || cpu.irq_pending || cpu.reset_pending) {
        cpu_interrupt(false);
        return;
    }
#include "nes/cpu6502_ops.inc"
}
