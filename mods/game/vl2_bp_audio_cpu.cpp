// The sound overlay's 6502: a table of the 151 documented opcodes (operation
// and addressing mode) and one instruction per step. Timing is not modelled;
// memory goes through the overlay's own map (RAM, APU write log, the
// driver's bank registers, four 8 KiB windows on the program ROM).
#include "mods/game/vl2_bp_audio_cpu.h"

#include <array>
#include <cstring>

namespace {

// IMP and ACC have no operand byte, so vl2_snd_step must not pass them to address_of: its default
// case would swallow a byte of the next instruction. REL operands are read by branch instead.
enum Mode : u8 { IMP, ACC, IMM, ZP, ZPX, ZPY, ABS, ABX, ABY, IZX, IZY, IND, REL };

enum Op : u8 {
    XXX,  // undocumented: stops the run
    ADC, AND, ASL, BCC, BCS, BEQ, BIT, BMI, BNE, BPL, BRK, BVC, BVS, CLC, CLD, CLI, CLV, CMP, CPX, CPY,
    DEC, DEX, DEY, EOR, INC, INX, INY, JMP, JSR, LDA, LDX, LDY, LSR, NOP, ORA, PHA, PHP, PLA, PLP, ROL,
    ROR, RTI, RTS, SBC, SEC, SED, SEI, STA, STX, STY, TAX, TAY, TSX, TXA, TXS, TYA,
};

// The defaults make a table slot that DEFS does not fill an XXX entry, which vl2_snd_step refuses
// to run.
struct Entry {
    Op op = XXX;
    Mode mode = IMP;
};

struct Def {
    u8 code;
    Op op;
    Mode mode;
};

constexpr Def DEFS[] = {
    {0x69, ADC, IMM}, {0x65, ADC, ZP}, {0x75, ADC, ZPX}, {0x6D, ADC, ABS}, {0x7D, ADC, ABX}, {0x79, ADC, ABY},
    {0x61, ADC, IZX}, {0x71, ADC, IZY}, {0x29, AND, IMM}, {0x25, AND, ZP}, {0x35, AND, ZPX}, {0x2D, AND, ABS},
    {0x3D, AND, ABX}, {0x39, AND, ABY}, {0x21, AND, IZX}, {0x31, AND, IZY}, {0x0A, ASL, ACC}, {0x06, ASL, ZP},
    {0x16, ASL, ZPX}, {0x0E, ASL, ABS}, {0x1E, ASL, ABX}, {0x90, BCC, REL}, {0xB0, BCS, REL}, {0xF0, BEQ, REL},
    {0x30, BMI, REL}, {0xD0, BNE, REL}, {0x10, BPL, REL}, {0x50, BVC, REL}, {0x70, BVS, REL}, {0x24, BIT, ZP},
    {0x2C, BIT, ABS}, {0x00, BRK, IMP}, {0x18, CLC, IMP}, {0xD8, CLD, IMP}, {0x58, CLI, IMP}, {0xB8, CLV, IMP},
    {0xC9, CMP, IMM}, {0xC5, CMP, ZP}, {0xD5, CMP, ZPX}, {0xCD, CMP, ABS}, {0xDD, CMP, ABX}, {0xD9, CMP, ABY},
    {0xC1, CMP, IZX}, {0xD1, CMP, IZY}, {0xE0, CPX, IMM}, {0xE4, CPX, ZP}, {0xEC, CPX, ABS}, {0xC0, CPY, IMM},
    {0xC4, CPY, ZP}, {0xCC, CPY, ABS}, {0xC6, DEC, ZP}, {0xD6, DEC, ZPX}, {0xCE, DEC, ABS}, {0xDE, DEC, ABX},
    {0xCA, DEX, IMP}, {0x88, DEY, IMP}, {0x49, EOR, IMM}, {0x45, EOR, ZP}, {0x55, EOR, ZPX}, {0x4D, EOR, ABS},
    {0x5D, EOR, ABX}, {0x59, EOR, ABY}, {0x41, EOR, IZX}, {0x51, EOR, IZY}, {0xE6, INC, ZP}, {0xF6, INC, ZPX},
    {0xEE, INC, ABS}, {0xFE, INC, ABX}, {0xE8, INX, IMP}, {0xC8, INY, IMP}, {0x4C, JMP, ABS}, {0x6C, JMP, IND},
    {0x20, JSR, ABS}, {0xA9, LDA, IMM}, {0xA5, LDA, ZP}, {0xB5, LDA, ZPX}, {0xAD, LDA, ABS}, {0xBD, LDA, ABX},
    {0xB9, LDA, ABY}, {0xA1, LDA, IZX}, {0xB1, LDA, IZY}, {0xA2, LDX, IMM}, {0xA6, LDX, ZP}, {0xB6, LDX, ZPY},
    {0xAE, LDX, ABS}, {0xBE, LDX, ABY}, {0xA0, LDY, IMM}, {0xA4, LDY, ZP}, {0xB4, LDY, ZPX}, {0xAC, LDY, ABS},
    {0xBC, LDY, ABX}, {0x4A, LSR, ACC}, {0x46, LSR, ZP}, {0x56, LSR, ZPX}, {0x4E, LSR, ABS}, {0x5E, LSR, ABX},
    {0xEA, NOP, IMP}, {0x09, ORA, IMM}, {0x05, ORA, ZP}, {0x15, ORA, ZPX}, {0x0D, ORA, ABS}, {0x1D, ORA, ABX},
    {0x19, ORA, ABY}, {0x01, ORA, IZX}, {0x11, ORA, IZY}, {0x48, PHA, IMP}, {0x08, PHP, IMP}, {0x68, PLA, IMP},
    {0x28, PLP, IMP}, {0x2A, ROL, ACC}, {0x26, ROL, ZP}, {0x36, ROL, ZPX}, {0x2E, ROL, ABS}, {0x3E, ROL, ABX},
    {0x6A, ROR, ACC}, {0x66, ROR, ZP}, {0x76, ROR, ZPX}, {0x6E, ROR, ABS}, {0x7E, ROR, ABX}, {0x40, RTI, IMP},
    {0x60, RTS, IMP}, {0xE9, SBC, IMM}, {0xE5, SBC, ZP}, {0xF5, SBC, ZPX}, {0xED, SBC, ABS}, {0xFD, SBC, ABX},
    {0xF9, SBC, ABY}, {0xE1, SBC, IZX}, {0xF1, SBC, IZY}, {0x38, SEC, IMP}, {0xF8, SED, IMP}, {0x78, SEI, IMP},
    {0x85, STA, ZP}, {0x95, STA, ZPX}, {0x8D, STA, ABS}, {0x9D, STA, ABX}, {0x99, STA, ABY}, {0x81, STA, IZX},
    {0x91, STA, IZY}, {0x86, STX, ZP}, {0x96, STX, ZPY}, {0x8E, STX, ABS}, {0x84, STY, ZP}, {0x94, STY, ZPX},
    {0x8C, STY, ABS}, {0xAA, TAX, IMP}, {0xA8, TAY, IMP}, {0xBA, TSX, IMP}, {0x8A, TXA, IMP}, {0x9A, TXS, IMP},
    {0x98, TYA, IMP},
};
// Catches a dropped or added row. It does not see a code listed twice: make_table would let the
// later row win and leave another code at XXX.
static_assert(sizeof DEFS / sizeof DEFS[0] == 151);

constexpr std::array<Entry, 256> make_table() {
    std::array<Entry, 256> t{};
    for (const Def &d : DEFS) t[d.code] = Entry{d.op, d.mode};
    return t;
}
constexpr std::array<Entry, 256> TABLE = make_table();

// The values are the bit positions in P. Code below relies on them: p & FC is directly the 0 or 1
// to add as carry, and N and V line up with bits 7 and 6 of a value, so nz and BIT can copy them
// by masking.
enum : u8 { FC = 0x01, FZ = 0x02, FI = 0x04, FD = 0x08, FB = 0x10, FU = 0x20, FV = 0x40, FN = 0x80 };

u8 rd(const vl2_snd_cpu *c, u16 a) { return vl2_snd_read(c, a); }

// The write side of the memory map. RAM repeats every 2 KB, APU registers are logged and not
// stored, and writes elsewhere are dropped. In $8000-$9FFF an even address picks a bank register
// and an odd one sets it, but just register 7 is kept: 7 to $8000, then $45 to $8001, gives bank7
// = 5. The 6-bit mask keeps the bank inside the 64 banks of the ROM.
void wr(vl2_snd_cpu *c, u16 a, u8 v) {
    if (a < 0x2000) {
        c->ram[a & 0x7FF] = v;
    } else if (a >= 0x4000 && a <= 0x4017) {
        // Writes past the 256th are lost while the driver runs on. vl2_snd_run does not empty the
        // log, so its user has to set log_count back to 0.
        if (c->log_count < VL2_SND_LOG_MAX) c->log[c->log_count++] = vl2_snd_write{a, v};
    } else if (a >= 0x8000 && a < 0xA000) {
        if ((a & 1) == 0)
            c->bank_select = v & 7;
        else if (c->bank_select == 7)
            c->bank7 = v & 0x3F;
    }
}

u8 fetch(vl2_snd_cpu *c) { return rd(c, c->pc++); }

// The low byte gets its own statement because C++ does not fix the order in which the two sides of
// | are evaluated, and both move pc.
u16 fetch16(vl2_snd_cpu *c) {
    const u8 lo = fetch(c);
    return static_cast<u16>(lo | fetch(c) << 8);
}

// S is a u8 that points at the next free byte, so push stores before decrementing, pull increments
// before reading, and both wrap inside $0100-$01FF.
void push(vl2_snd_cpu *c, u8 v) { c->ram[0x100 | c->s--] = v; }
u8 pull(vl2_snd_cpu *c) { return c->ram[0x100 | ++c->s]; }

void nz(vl2_snd_cpu *c, u8 v) {
    c->p = static_cast<u8>((c->p & ~(FN | FZ)) | (v & FN) | (v == 0 ? FZ : 0));
}

void set_flag(vl2_snd_cpu *c, u8 flag, bool on) { c->p = static_cast<u8>(on ? c->p | flag : c->p & ~flag); }

// The effective address of the operand (modes with memory operands).
u16 address_of(vl2_snd_cpu *c, Mode m) {
    switch (m) {
    case ZP: return fetch(c);
    // The cast wraps the sum inside the zero page: operand $F0 with X = $20 addresses $0010, not
    // $0110.
    case ZPX: return static_cast<u8>(fetch(c) + c->x);
    case ZPY: return static_cast<u8>(fetch(c) + c->y);
    case ABS: return fetch16(c);
    case ABX: return static_cast<u16>(fetch16(c) + c->x);
    case ABY: return static_cast<u16>(fetch16(c) + c->y);
    // X is added before the pointer is read, and both pointer bytes come from the zero page, so a
    // pointer at $FF takes its high byte from $00.
    case IZX: {
        const u8 z = static_cast<u8>(fetch(c) + c->x);
        return static_cast<u16>(c->ram[z] | c->ram[static_cast<u8>(z + 1)] << 8);
    }
    // Here Y is added after the pointer is read, so the sum may cross into another page.
    case IZY: {
        const u8 z = fetch(c);
        return static_cast<u16>((c->ram[z] | c->ram[static_cast<u8>(z + 1)] << 8) + c->y);
    }
    case IND: {
        // The 6502's page wrap: the high byte comes from the same page.
        const u16 ptr = fetch16(c);
        // For a pointer at $12FF the high byte is read from $1200, not $1300.
        const u16 hi = static_cast<u16>((ptr & 0xFF00) | static_cast<u8>(ptr + 1));
        return static_cast<u16>(rd(c, ptr) | rd(c, hi) << 8);
    }
    default: return c->pc++;  // IMM, REL: the operand byte itself
    }
}

// V is set when both inputs have the same sign and the sum has the other: $50 + $50 = $A0 sets V
// and N and leaves C clear. V must be worked out before A is overwritten. SBC uses this too, with
// the operand inverted: 5 - 3 with C set is 5 + $FC + 1 = $102, so A = 2 and C stays set, meaning
// no borrow.
void adc(vl2_snd_cpu *c, u8 v) {
    const unsigned sum = c->a + v + (c->p & FC);
    set_flag(c, FV, (~(c->a ^ v) & (c->a ^ sum) & 0x80) != 0);
    set_flag(c, FC, sum > 0xFF);
    c->a = static_cast<u8>(sum);
    nz(c, c->a);
}

// C means "no borrow" in unsigned terms, and V is left alone: $10 against $20 clears C and sets N
// from the difference $F0.
void compare(vl2_snd_cpu *c, u8 reg, u8 v) {
    set_flag(c, FC, reg >= v);
    nz(c, static_cast<u8>(reg - v));
}

u8 shift(vl2_snd_cpu *c, Op op, u8 v) {
    // The old carry must be saved first, since set_flag overwrites it before ROL or ROR shifts it
    // in. ROR of $01 with C set gives $80 and leaves C set.
    const u8 carry_in = c->p & FC;
    u8 out;
    if (op == ASL || op == ROL) {
        set_flag(c, FC, (v & 0x80) != 0);
        out = static_cast<u8>(v << 1 | (op == ROL ? carry_in : 0));
    } else {
        set_flag(c, FC, (v & 1) != 0);
        out = static_cast<u8>(v >> 1 | (op == ROR ? carry_in << 7 : 0));
    }
    nz(c, out);
    return out;
}

// The offset byte is fetched even when the branch is not taken, or pc would stop on it. It counts
// from the next instruction: a branch at $8010 with offset $FE has pc = $8012 after the fetch and
// lands on itself.
void branch(vl2_snd_cpu *c, bool taken) {
    const i8 off = static_cast<i8>(fetch(c));
    if (taken) c->pc = static_cast<u16>(c->pc + off);
}

}  // namespace

// The pointer is kept, not the data, so the ROM must outlive this CPU. It is set after the memset,
// which would wipe it.
void vl2_snd_cpu_clear(vl2_snd_cpu *c, const u8 *prg) {
    std::memset(c, 0, sizeof *c);
    c->prg = prg;
    c->p = FU | FI;
    c->bank7 = 31;
}

// Three windows are fixed at banks 30, 62 and 63; just $A000-$BFFF follows bank7. With bank7 = 31,
// $8000-$BFFF is one unbroken 16 KiB stretch of the ROM. Everything in $2000-$7FFF reads as 0, so
// the driver gets no status back from the APU registers.
u8 vl2_snd_read(const vl2_snd_cpu *c, u16 a) {
    if (a < 0x2000) return c->ram[a & 0x7FF];
    if (a < 0x8000) return 0;
    const u32 low = a & 0x1FFFu;
    if (a < 0xA000) return c->prg[0x3C000 + low];
    if (a < 0xC000) return c->prg[c->bank7 * 0x2000u + low];
    if (a < 0xE000) return c->prg[0x7C000 + low];
    return c->prg[0x7E000 + low];
}

bool vl2_snd_step(vl2_snd_cpu *c) {
    if (c->pc >= 0x2000 && c->pc < 0x8000) return false;
    const Entry e = TABLE[rd(c, c->pc)];
    // The checks come before pc moves or a register changes, so after a refusal pc still points at
    // the opcode that stopped the run.
    if (e.op == XXX || e.op == BRK) return false;
    c->pc++;
    const Mode m = e.mode;
    // Call this once per instruction: address_of moves pc past the operand, so a second call would
    // read the following bytes.
    auto operand = [&] { return rd(c, address_of(c, m)); };
    switch (e.op) {
    case ADC: adc(c, operand()); break;
    case SBC: adc(c, static_cast<u8>(~operand())); break;
    case AND: c->a &= operand(); nz(c, c->a); break;
    case ORA: c->a |= operand(); nz(c, c->a); break;
    case EOR: c->a ^= operand(); nz(c, c->a); break;
    case CMP: compare(c, c->a, operand()); break;
    case CPX: compare(c, c->x, operand()); break;
    case CPY: compare(c, c->y, operand()); break;
    case BIT: {
        const u8 v = operand();
        c->p = static_cast<u8>((c->p & ~(FN | FV | FZ)) | (v & (FN | FV)) | ((c->a & v) == 0 ? FZ : 0));
        break;
    }
    case LDA: c->a = operand(); nz(c, c->a); break;
    case LDX: c->x = operand(); nz(c, c->x); break;
    case LDY: c->y = operand(); nz(c, c->y); break;
    case STA: wr(c, address_of(c, m), c->a); break;
    case STX: wr(c, address_of(c, m), c->x); break;
    case STY: wr(c, address_of(c, m), c->y); break;
    case ASL: case LSR: case ROL: case ROR:
        if (m == ACC) {
            c->a = shift(c, e.op, c->a);
        } else {
            const u16 a = address_of(c, m);
            wr(c, a, shift(c, e.op, rd(c, a)));
        }
        break;
    // INC and DEC wrap at 8 bits and set N and Z but leave C alone, which lets a loop count while
    // it carries a sum.
    case INC: case DEC: {
        const u16 a = address_of(c, m);
        const u8 v = static_cast<u8>(rd(c, a) + (e.op == INC ? 1 : -1));
        wr(c, a, v);
        nz(c, v);
        break;
    }
    case INX: nz(c, ++c->x); break;
    case INY: nz(c, ++c->y); break;
    case DEX: nz(c, --c->x); break;
    case DEY: nz(c, --c->y); break;
    case TAX: c->x = c->a; nz(c, c->x); break;
    case TAY: c->y = c->a; nz(c, c->y); break;
    case TXA: c->a = c->x; nz(c, c->a); break;
    case TYA: c->a = c->y; nz(c, c->a); break;
    case TSX: c->x = c->s; nz(c, c->x); break;
    // TXS sets no flags, unlike the other transfers.
    case TXS: c->s = c->x; break;
    case PHA: push(c, c->a); break;
    // B exists just in the pushed copy. PLP and RTI drop it again and force bit 5, which keeps the
    // rule that P has bit 5 set.
    case PHP: push(c, c->p | FB | FU); break;
    case PLA: c->a = pull(c); nz(c, c->a); break;
    case PLP: c->p = static_cast<u8>((pull(c) & ~FB) | FU); break;
    case CLC: set_flag(c, FC, false); break;
    case SEC: set_flag(c, FC, true); break;
    case CLI: set_flag(c, FI, false); break;
    case SEI: set_flag(c, FI, true); break;
    case CLD: set_flag(c, FD, false); break;
    case SED: set_flag(c, FD, true); break;
    case CLV: set_flag(c, FV, false); break;
    case BCC: branch(c, !(c->p & FC)); break;
    case BCS: branch(c, c->p & FC); break;
    case BNE: branch(c, !(c->p & FZ)); break;
    case BEQ: branch(c, c->p & FZ); break;
    case BPL: branch(c, !(c->p & FN)); break;
    case BMI: branch(c, c->p & FN); break;
    case BVC: branch(c, !(c->p & FV)); break;
    case BVS: branch(c, c->p & FV); break;
    case JMP: c->pc = address_of(c, m); break;
    // The pushed address is that of the last byte of the JSR, and RTS adds the 1 back. A JSR at
    // $8000 pushes $80, then $02, and RTS resumes at $8003. RTI pulls the full address and adds
    // nothing.
    case JSR: {
        const u16 target = fetch16(c);
        const u16 ret = static_cast<u16>(c->pc - 1);
        push(c, static_cast<u8>(ret >> 8));
        push(c, static_cast<u8>(ret));
        c->pc = target;
        break;
    }
    case RTS: {
        const u8 lo = pull(c);
        c->pc = static_cast<u16>((lo | pull(c) << 8) + 1);
        break;
    }
    case RTI: {
        c->p = static_cast<u8>((pull(c) & ~FB) | FU);
        const u8 lo = pull(c);
        c->pc = static_cast<u16>(lo | pull(c) << 8);
        break;
    }
    case NOP: break;
    case XXX: case BRK: return false;
    }
    return true;
}

// Registers and the instruction count start fresh, but RAM, bank_select and the log carry over, so
// the driver keeps its state between calls. The first pull reads $01EF, so the routine's final RTS
// takes $0001 from the planted word and jumps to $0002.
bool vl2_snd_run(vl2_snd_cpu *c, u16 entry, u8 a, u8 x, u8 y) {
    c->a = a;
    c->x = x;
    c->y = y;
    c->s = 0xEE;
    c->p = 0x24;
    c->pc = entry;
    c->ram[0x1EF] = 0x01;
    c->ram[0x1F0] = 0x00;
    c->executed = 0;
    for (;;) {
        // Tested before the step because $0002 lies in RAM, where vl2_snd_step would go on
        // executing. It also comes before the limit test, so a routine that returns with its last
        // permitted instruction still counts as returned. A failed run leaves bank7 as the driver
        // set it.
        if (c->pc == 0x0002) {
            c->bank7 = 31;
            return true;
        }
        if (c->executed == VL2_SND_RUN_LIMIT || !vl2_snd_step(c)) return false;
        c->executed++;
    }
}
