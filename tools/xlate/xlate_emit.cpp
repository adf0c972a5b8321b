/*
 * Turns one decoded 6502 instruction into C++ source text that repeats its memory accesses in
 * order and then updates the cpu registers. The text entries of kOps drive the work: a mnemonic
 * and an addressing mode are cut out of them, and the emitter, the flow query and the jam test all
 * choose by those strings. xlate_emit_insn writes a label and the checks that may leave before
 * execution, then Gen::emit_body appends the instruction itself to the same output string.
 * Addresses and branch targets are baked in as constants, while registers and data are read when
 * the generated code runs. Generated code moves on either by a goto to a local label or by storing
 * cpu.pc and returning.
 */
#include "tools/xlate/xlate_emit.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {
using u8 = std::uint8_t;
using u16 = std::uint16_t;

// Mnemonic and addressing mode of every opcode.
const char *const kOps[256] = {
    "BRK imp", "ORA izx", "KIL", "SLO izx", "NOP zp",  "ORA zp",  "ASL zp",  "SLO zp",
    "PHP",     "ORA imm", "ASL acc", "ANC imm", "NOP abs", "ORA abs", "ASL abs", "SLO abs",
    "BPL rel", "ORA izy", "KIL", "SLO izy", "NOP zpx", "ORA zpx", "ASL zpx", "SLO zpx",
    "CLC",     "ORA aby", "NOP",     "SLO aby", "NOP abx", "ORA abx", "ASL abx", "SLO abx",
    "JSR abs", "AND izx", "KIL", "RLA izx", "BIT zp",  "AND zp",  "ROL zp",  "RLA zp",
    "PLP",     "AND imm", "ROL acc", "ANC imm", "BIT abs", "AND abs", "ROL abs", "RLA abs",
    "BMI rel", "AND izy", "KIL", "RLA izy", "NOP zpx", "AND zpx", "ROL zpx", "RLA zpx",
    "SEC",     "AND aby", "NOP",     "RLA aby", "NOP abx", "AND abx", "ROL abx", "RLA abx",
    "RTI",     "EOR izx", "KIL", "SRE izx", "NOP zp",  "EOR zp",  "LSR zp",  "SRE zp",
    "PHA",     "EOR imm", "LSR acc", "ALR imm", "JMP abs", "EOR abs", "LSR abs", "SRE abs",
    "BVC rel", "EOR izy", "KIL", "SRE izy", "NOP zpx", "EOR zpx", "LSR zpx", "SRE zpx",
    "CLI",     "EOR aby", "NOP",     "SRE aby", "NOP abx", "EOR abx", "LSR abx", "SRE abx",
    "RTS",     "ADC izx", "KIL", "RRA izx", "NOP zp",  "ADC zp",  "ROR zp",  "RRA zp",
    "PLA",     "ADC imm", "ROR acc", "ARR imm", "JMP ind", "ADC abs", "ROR abs", "RRA abs",
    "BVS rel", "ADC izy", "KIL", "RRA izy", "NOP zpx", "ADC zpx", "ROR zpx", "RRA zpx",
    "SEI",     "ADC aby", "NOP",     "RRA aby", "NOP abx", "ADC abx", "ROR abx", "RRA abx",
    "NOP imm", "STA izx", "NOP imm", "SAX izx", "STY zp",  "STA zp",  "STX zp",  "SAX zp",
    "DEY",     "NOP imm", "TXA",     "XAA imm", "STY abs", "STA abs", "STX abs", "SAX abs",
    "BCC rel", "STA izy", "KIL", "SHA izy", "STY zpx", "STA zpx", "STX zpy", "SAX zpy",
    "TYA",     "STA aby", "TXS",     "TAS aby", "SHY abx", "STA abx", "SHX aby", "SHA aby",
    "LDY imm", "LDA izx", "LDX imm", "LAX izx", "LDY zp",  "LDA zp",  "LDX zp",  "LAX zp",
    "TAY",     "LDA imm", "TAX",     "LXA imm", "LDY abs", "LDA abs", "LDX abs", "LAX abs",
    "BCS rel", "LDA izy", "KIL", "LAX izy", "LDY zpx", "LDA zpx", "LDX zpy", "LAX zpy",
    "CLV",     "LDA aby", "TSX",     "LAS aby", "LDY abx", "LDA abx", "LDX aby", "LAX aby",
    "CPY imm", "CMP izx", "NOP imm", "DCP izx", "CPY zp",  "CMP zp",  "DEC zp",  "DCP zp",
    "INY",     "CMP imm", "DEX",     "AXS imm", "CPY abs", "CMP abs", "DEC abs", "DCP abs",
    "BNE rel", "CMP izy", "KIL", "DCP izy", "NOP zpx", "CMP zpx", "DEC zpx", "DCP zpx",
    "CLD",     "CMP aby", "NOP",     "DCP aby", "NOP abx", "CMP abx", "DEC abx", "DCP abx",
    "CPX imm", "SBC izx", "NOP imm", "ISC izx", "CPX zp",  "SBC zp",  "INC zp",  "ISC zp",
    "INX",     "SBC imm", "NOP",     "SBC imm", "CPX abs", "SBC abs", "INC abs", "ISC abs",
    "BEQ rel", "SBC izy", "KIL", "ISC izy", "NOP zpx", "SBC zpx", "INC zpx", "ISC zpx",
    "SED",     "SBC aby", "NOP",     "ISC aby", "NOP abx", "SBC abx", "INC abx", "ISC abx",
};

// Relies on each kOps entry starting with a three-letter mnemonic, so "LDA abx" gives "LDA".
std::string mnem(u8 op) { return std::string(kOps[op]).substr(0, 3); }
// The mode starts at index 4, after the mnemonic and one space. Entries without a mode, such as
// "CLC" or "KIL", are only three characters long and count as "imp", the same as the explicit "BRK
// imp".
std::string mode(u8 op) {
    const char *s = kOps[op];
    return std::strlen(s) > 4 ? std::string(s + 4) : std::string("imp");
}

// The mask lets callers pass plain int sums: an operand at 0xFFFF + 2 comes out as 0x0001,
// wrapping as the 16-bit address space does. It also keeps the text at six characters, which fit
// the buffer with the terminator.
std::string x4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v & 0xFFFFu);
    return b;
}
// Keeps the low byte only, so a caller wanting the high byte shifts first, as JSR does with ret >>
// 8.
std::string x2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v & 0xFFu);
    return b;
}
// The same spelling serves the label definition in xlate_emit_insn and the goto in Gen::go, so
// both must keep using this function. Address 0x8000 gives L_8000.
std::string label(u16 a) {
    char b[8];
    std::snprintf(b, sizeof b, "L_%04X", a);
    return b;
}
// Leaves the generated function with cpu.pc at the address where execution has to continue. The
// braces make it one statement, so it can follow an emitted if.
std::string exit_to(u16 a) { return "{ cpu.pc = " + x4(a) + "; return; }"; }

// Collects the generated text for one instruction. It is built as an aggregate, so the field order
// in, ctx, out matters to xlate_emit_insn, and because in and ctx are references, both must
// outlive it.
struct Gen {
    const xlate_insn &in;
    const xlate_insn_ctx &ctx;
    std::string out;
    u16 a() const { return in.addr; }
    u16 next() const { return static_cast<u16>(in.addr + in.len); }
    void line(const std::string &s) { out += "    " + s + "\n"; }

    // The choice is made while translating: ctx.local must accept only addresses whose label ends
    // up in the same generated function, or the emitted goto would have no target.
    std::string go(u16 t) const { return ctx.local(t) ? "goto " + label(t) + ";" : exit_to(t); }

    // Operand byte k (1 or 2), value fixed in the code.
    void operand(int k) {
        // The access is emitted for its effect on the bus, and its result is dropped. Address
        // forms take the byte from in.bytes instead, even when the code runs from RAM.
        const u16 at = static_cast<u16>(a() + k);
        if (ctx.rom)
            line("cpu_read_rom(" + x4(at) + ", " + x2(in.bytes[k]) + ");");
        else
            line("(void)cpu_read(" + x4(at) + ", 0);");
    }
    // Operand byte 1 read with a poll, its value used.
    std::string operand_value(int poll) {
        // Unlike operand(), this returns an expression without a semicolon, so it can initialise a
        // variable. In RAM an immediate operand is therefore the byte found at run time, not the
        // one in in.bytes.
        const u16 at = static_cast<u16>(a() + 1);
        if (ctx.rom) return "cpu_read_rom(" + x4(at) + ", " + x2(in.bytes[1]) + ", " + std::to_string(poll) + ")";
        return "cpu_read(" + x4(at) + ", " + std::to_string(poll) + ")";
    }
    // Dummy read of a byte of code (or of whatever is mapped there).
    void dummy(u16 at, int poll) {
        // b is read only after ctx.known has returned true, so ctx.known has to fill it in that
        // case. With code in RAM, or for an unknown byte, the emitted code does an ordinary read
        // at run time.
        u8 b;
        if (ctx.rom && ctx.known(at, &b))
            line("dummy_code<C>(" + x4(at) + ", " + x2(b) + ", " + std::to_string(poll) + ");");
        else
            line("(void)cpu_read(" + x4(at) + ", " + std::to_string(poll) + ");");
    }
    // A read at a fixed data address.
    static std::string read_at(u16 ea, int poll) {
        // The split is decided here from the constant address, so the generated code carries no
        // range test: 0x0010 becomes a ram_read, 0x2002 a cpu_read.
        return (ea < 0x2000 ? "ram_read(" : "cpu_read(") + x4(ea) + ", " + std::to_string(poll) + ")";
    }
    // Operands are stored low byte first: bytes 0x34, 0x12 give 0x1234. Only meaningful for
    // three-byte instructions.
    u16 abs_base() const { return static_cast<u16>(in.bytes[1] | in.bytes[2] << 8); }

    // The address cycles of a read form; leaves `v` holding the operand
    // (after the read policy).
    void read_form(const std::string &m) {
        // A is the address of the instruction, not of the data. The policy helpers receive it
        // along with the data address.
        const std::string A = x4(a());
        if (m == "imm") {
            line("u8 v = " + operand_value(5) + ";");
        } else if (m == "zp") {
            operand(1);
            const u16 zp = in.bytes[1];
            line("u8 v = " + read_at(zp, 5) + ";");
            line("if (cyc_cpu_ram_read_policy) v = cpu_ram_read_value(" + A + ", " + x4(zp) + ", v);");
        } else if (m == "zpx" || m == "zpy") {
            // The unindexed zero-page address is read and dropped before the index is added, as
            // the processor does. The third letter of the mode is also the register name, so "zpy"
            // yields cpu.y.
            operand(1);
            line("(void)" + read_at(in.bytes[1], 0) + ";");
            // The cast keeps the sum in zero page: 0xF0 with an index of 0x20 reads 0x0010, not
            // 0x0110. That is why the next read can use ram_read without a range test.
            line(std::string("const u16 ea = static_cast<u8>(") + x2(in.bytes[1]) + " + cpu." + m[2] + ");");
            line("u8 v = ram_read(ea, 5);");
            line("if (cyc_cpu_ram_read_policy) v = cpu_ram_read_value(" + A + ", ea, v);");
        } else if (m == "abs") {
            operand(1);
            operand(2);
            const u16 ea = abs_base();
            line("u8 v = " + read_at(ea, 5) + ";");
            // The address is constant, so the RAM policy check is left out of the text altogether
            // for 0x2000 and above. The indexed and indirect forms know ea only at run time and
            // call policy_read instead.
            if (ea < 0x2000) line("if (cyc_cpu_ram_read_policy) v = cpu_ram_read_value(" + A + ", " + x4(ea) + ", v);");
        } else if (m == "abx" || m == "aby") {
            operand(1);
            operand(2);
            const u16 base = abs_base();
            line(std::string("const u16 ea = static_cast<u16>(") + x4(base) + " + cpu." + m[2] + ");");
            // The extra read happens only when indexing changes the high byte, and it uses the
            // address before the carry. Base 0x12F0 with index 0x20 gives ea 0x1310 and a dropped
            // read at 0x1210; with index 0x05 there is none.
            line("if ((ea ^ " + x4(base) + ") & 0xFF00) (void)cpu_read(static_cast<u16>(" + x4(base & 0xFF00) +
                 " | (ea & 0xFF)), 0);");
            line("u8 v = cpu_read(ea, 5);");
            line("v = policy_read(" + A + ", ea, v);");
        } else if (m == "izx") {
            operand(1);
            line("(void)" + read_at(in.bytes[1], 0) + ";");
            line("const u8 ptr = static_cast<u8>(" + x2(in.bytes[1]) + " + cpu.x);");
            line("const u8 lo = ram_read(ptr, 0);");
            // The pointer's high byte also wraps inside zero page: with ptr at 0xFF it comes from
            // 0x00.
            line("const u8 hi = ram_read(static_cast<u8>(ptr + 1), 0);");
            line("const u16 ea = word(lo, hi);");
            line("u8 v = cpu_read(ea, 5);");
            line("v = policy_read(" + A + ", ea, v);");
        } else if (m == "izy") {
            operand(1);
            const u8 zp = in.bytes[1];
            line("const u8 lo = ram_read(" + x4(zp) + ", 0);");
            line("const u8 hi = ram_read(" + x4(static_cast<u8>(zp + 1)) + ", 0);");
            line("const u16 base = word(lo, hi);");
            line("const u16 ea = static_cast<u16>(base + cpu.y);");
            // Here the base comes from memory, so the address without the carry is found by
            // subtracting one page: 0x1310 becomes 0x1210.
            line("if ((ea ^ base) & 0xFF00) (void)cpu_read(static_cast<u16>(ea - 0x100), 0);");
            line("u8 v = cpu_read(ea, 5);");
            line("v = policy_read(" + A + ", ea, v);");
        } else {
            // Reached when a mnemonic in the read table is paired with a mode that has no branch
            // above, so a mismatch stops translation instead of producing wrong text.
            throw std::logic_error("read form " + m);
        }
    }

    // The address cycles of a write or read-modify-write form: leaves `ea`
    // (a constant expression when known) and whether it is static.
    bool write_form(const std::string &m, u16 *static_ea) {
        // *static_ea is assigned only on the paths that return true. On the others the caller's
        // value stays as it was, and the address exists only as the run-time variable ea.
        if (m == "zp") {
            operand(1);
            *static_ea = in.bytes[1];
            line("const u16 ea = " + x4(*static_ea) + ";");
            return true;
        }
        if (m == "zpx" || m == "zpy") {
            operand(1);
            line("(void)" + read_at(in.bytes[1], 0) + ";");
            line(std::string("const u16 ea = static_cast<u8>(") + x2(in.bytes[1]) + " + cpu." + m[2] + ");");
            return false;
        }
        if (m == "abs") {
            operand(1);
            operand(2);
            *static_ea = abs_base();
            line("const u16 ea = " + x4(*static_ea) + ";");
            return true;
        }
        if (m == "abx" || m == "aby") {
            operand(1);
            operand(2);
            const u16 base = abs_base();
            line(std::string("const u16 ea = static_cast<u16>(") + x4(base) + " + cpu." + m[2] + ");");
            // Writes do this read at the uncarried address whether or not a page is crossed,
            // unlike the conditional one in read_form. When no page is crossed it hits ea itself.
            line("(void)cpu_read(static_cast<u16>(" + x4(base & 0xFF00) + " | (ea & 0xFF)), 0);");
            return false;
        }
        if (m == "izx") {
            operand(1);
            line("(void)" + read_at(in.bytes[1], 0) + ";");
            line("const u8 ptr = static_cast<u8>(" + x2(in.bytes[1]) + " + cpu.x);");
            line("const u8 lo = ram_read(ptr, 0);");
            line("const u8 hi = ram_read(static_cast<u8>(ptr + 1), 0);");
            line("const u16 ea = word(lo, hi);");
            return false;
        }
        if (m == "izy") {
            operand(1);
            const u8 zp = in.bytes[1];
            line("const u8 lo = ram_read(" + x4(zp) + ", 0);");
            line("const u8 hi = ram_read(" + x4(static_cast<u8>(zp + 1)) + ", 0);");
            line("const u16 ea = static_cast<u16>(word(lo, hi) + cpu.y);");
            // Combines the pointer's high byte with the already indexed low byte, giving the
            // address before the carry. It is unconditional, as in the absolute indexed case.
            line("(void)cpu_read(static_cast<u16>((hi << 8) | (ea & 0xFF)), 0);");
            return false;
        }
        throw std::logic_error("write form " + m);
    }

    // After a store: program-ROM space may switch banks, and a RAM view
    // whose own bytes changed must stop.
    void after_store(bool is_static, u16 static_ea) {
        // A constant address settles the question while translating. At 0x8000 or above the exit
        // is unconditional, so the RAM check is skipped and the go() line the caller appends is
        // never reached; below that, no bank test is emitted.
        if (is_static) {
            if (static_ea >= 0x8000) {
                line(exit_to(next()));
                return;
            }
        } else {
            line("if (ea >= 0x8000) " + exit_to(next()));
        }
        // Addresses and targets were baked in from in.bytes, so running on after the code bytes
        // changed would execute stale text. Leaving with cpu.pc at the next instruction lets
        // execution resume after this store.
        if (!ctx.rom) line("if (cyc_ram_code_dirty) " + exit_to(next()));
    }

    // The read of the following byte, which carries the poll, comes before the register change.
    // CLI, SEI and the other flag changes therefore take effect only after it; swapping the two
    // lines would alter what that poll sees.
    void implied(const std::string &op_code) {
        dummy(static_cast<u16>(a() + 1), 5);
        if (!op_code.empty()) line(op_code);
    }

    // Tests run from special to general: implied and accumulator forms, control flow and stack,
    // then the tables for reads, stores and read-modify-write. Every path must end with a goto or
    // a return in the generated text, because the block is followed by whatever instruction is
    // emitted next.
    void emit_body() {
        const u8 op = in.bytes[0];
        const std::string mn = mnem(op), m = mode(op), A = x4(a());
        // Register and flag operations of implied instructions.
        static const struct {
            const char *mn;
            const char *code;
        } imp[] = {
            {"CLC", "cpu.c = 0;"}, {"SEC", "cpu.c = 1;"}, {"CLI", "cpu.i = 0;"}, {"SEI", "cpu.i = 1;"},
            {"CLV", "cpu.v = 0;"}, {"CLD", "cpu.d = 0;"}, {"SED", "cpu.d = 1;"},
            {"DEY", "cpu.y = static_cast<u8>(cpu.y - 1); nz(cpu.y);"},
            {"INY", "cpu.y = static_cast<u8>(cpu.y + 1); nz(cpu.y);"},
            {"DEX", "cpu.x = static_cast<u8>(cpu.x - 1); nz(cpu.x);"},
            {"INX", "cpu.x = static_cast<u8>(cpu.x + 1); nz(cpu.x);"},
            {"TXA", "cpu.a = cpu.x; nz(cpu.a);"}, {"TYA", "cpu.a = cpu.y; nz(cpu.a);"},
            {"TAX", "cpu.x = cpu.a; nz(cpu.x);"}, {"TAY", "cpu.y = cpu.a; nz(cpu.y);"},
            {"TSX", "cpu.x = cpu.s; nz(cpu.x);"}, {"TXS", "cpu.s = cpu.x;"}, {"NOP", ""},
        };
        if (m == "imp" || m == "acc") {
            if (m == "acc") {
                // Only ASL, LSR, ROL and ROR have an "acc" entry in kOps, so the last alternative
                // can stand for ROR. The same mnemonics with a memory mode go to the
                // read-modify-write table further down.
                std::string f = mn == "ASL" ? "op_asl" : mn == "LSR" ? "op_lsr" : mn == "ROL" ? "op_rol" : "op_ror";
                implied("cpu.a = " + f + "(cpu.a);");
                line(go(next()));
                return;
            }
            // Mnemonics with mode "imp" that are missing from this table, such as BRK, RTS or PHA,
            // fall out of the loop to their own branches below. NOP with an operand never gets
            // here and is treated as a read.
            for (const auto &r : imp) {
                if (mn == r.mn) {
                    implied(r.code);
                    line(go(next()));
                    return;
                }
            }
        }
        if (mn == "BRK") {
            // cpu.pc is set to the BRK itself before the call; true separates this from the
            // interrupts taken at fetch, which pass false.
            line("cpu.pc = " + A + ";");
            line("cpu_interrupt(true);");
            line("return;");
            return;
        }
        if (m == "rel") {
            static const struct {
                const char *mn, *cond;
            } br[] = {{"BPL", "!cpu.n"}, {"BMI", "cpu.n"}, {"BVC", "!cpu.v"}, {"BVS", "cpu.v"},
                      {"BCC", "!cpu.c"}, {"BCS", "cpu.c"}, {"BNE", "!cpu.z"}, {"BEQ", "cpu.z"}};
            std::string cond;
            for (const auto &b : br)
                if (mn == b.mn) cond = b.cond;
            const u16 nx = next();
            // The offset is signed and counts from the following instruction. For a two-byte
            // branch at 0x8000 next is 0x8002, so 0xFE (-2) targets 0x8000 again and 0x10 targets
            // 0x8012.
            const u16 target = static_cast<u16>(nx + static_cast<std::int8_t>(in.bytes[1]));
            line("if (" + cond + ") {");
            line("    (void)" + operand_value(1) + ";");
            // Crossing is measured from the next instruction, not from the branch. With nx 0x80F0
            // and target 0x8110, the bytes at 0x80F0 and then 0x8010, the target without its
            // carry, are read; within one page only nx is read.
            if ((nx ^ target) & 0xFF00) {
                dummy(nx, 0);
                dummy(static_cast<u16>((nx & 0xFF00) | (target & 0xFF)), 6);
            } else {
                dummy(nx, 4);
            }
            line("    " + go(target));
            line("}");
            // Reached only when the condition fails, since the taken block above always ends in a
            // goto or return. Each path thus reads the operand exactly once, with its own poll
            // value.
            line("(void)" + operand_value(5) + ";");
            line(go(nx));
            return;
        }
        if (mn == "JMP" && m == "abs") {
            operand(1);
            // Written out instead of calling operand(2), which has no way to pass a poll value:
            // here the last operand read is also the last cycle.
            line(ctx.rom ? "(void)cpu_read_rom(" + x4(a() + 2) + ", " + x2(in.bytes[2]) + ", 5);"
                         : "(void)cpu_read(" + x4(a() + 2) + ", 5);");
            line(go(abs_base()));
            return;
        }
        if (mn == "JMP") {  // indirect
            operand(1);
            operand(2);
            const u16 ptr = abs_base();
            line("const u8 lo = cpu_read(" + x4(ptr) + ", 0);");
            // The high byte is fetched from the same page as the low byte, as on the NMOS 6502: a
            // pointer of 0x30FF takes its high byte from 0x3000, not 0x3100.
            line("const u8 hi = cpu_read(" + x4((ptr & 0xFF00) | ((ptr + 1) & 0xFF)) + ", 5);");
            line("cpu.pc = word(lo, hi);");
            line("return;");
            return;
        }
        if (mn == "JSR") {
            // The pushed address is that of the last instruction byte, not of the next
            // instruction; RTS adds the missing one. A JSR at 0x8000 pushes 0x80, then 0x02, and
            // returns to 0x8003.
            const u16 ret = static_cast<u16>(a() + 2);
            operand(1);
            line("(void)ram_read(stack(cpu.s), 0);");
            line("cpu_write(stack(cpu.s), " + x2(ret >> 8) + ", 0);");
            line("cpu_write(stack(static_cast<u8>(cpu.s - 1)), " + x2(ret & 0xFF) + ", 0);");
            // The high operand byte is read only after both pushes, which is the processor's
            // order. cpu.s is lowered afterwards, so the writes above count down from its old
            // value.
            line(ctx.rom ? "(void)cpu_read_rom(" + x4(a() + 2) + ", " + x2(in.bytes[2]) + ", 5);"
                         : "(void)cpu_read(" + x4(a() + 2) + ", 5);");
            line("cpu.s = static_cast<u8>(cpu.s - 2);");
            line(go(abs_base()));
            return;
        }
        if (mn == "RTS") {
            dummy(static_cast<u16>(a() + 1), 0);
            line("(void)ram_read(stack(cpu.s), 0);");
            line("const u8 lo = ram_read(stack(static_cast<u8>(cpu.s + 1)), 0);");
            line("const u8 hi = ram_read(stack(static_cast<u8>(cpu.s + 2)), 0);");
            line("const u16 ret = word(lo, hi);");
            line("(void)cpu_read(ret, 5);");
            // Adds the one that JSR left out. The target is known only at run time, so the code
            // returns with cpu.pc set instead of using goto, and the observer runs once both
            // cpu.pc and cpu.s hold their final values.
            line("cpu.pc = static_cast<u16>(ret + 1);");
            line("cpu.s = static_cast<u8>(cpu.s + 2);");
            line("if (cyc_cpu_rts_observer) cyc_cpu_rts_observer();");
            line("return;");
            return;
        }
        if (mn == "RTI") {
            dummy(static_cast<u16>(a() + 1), 0);
            line("(void)ram_read(stack(cpu.s), 0);");
            // The status is pulled first, then the low and high address bytes. Unlike RTS, the
            // pulled address is used without adding one.
            line("cpu_set_status(ram_read(stack(static_cast<u8>(cpu.s + 1)), 0));");
            line("const u8 lo = ram_read(stack(static_cast<u8>(cpu.s + 2)), 0);");
            line("const u8 hi = ram_read(stack(static_cast<u8>(cpu.s + 3)), 5);");
            line("cpu.s = static_cast<u8>(cpu.s + 3);");
            line("cpu.pc = word(lo, hi);");
            line("hr_int_leave();");
            line("return;");
            return;
        }
        if (mn == "PHA" || mn == "PHP") {
            dummy(static_cast<u16>(a() + 1), 0);
            line(std::string("cpu_write(stack(cpu.s), ") + (mn == "PHA" ? "cpu.a" : "cpu_get_p(1)") + ", 5);");
            // The stack pointer names the next free slot, so a push writes first and lowers it
            // after; the pull below reads at cpu.s + 1. The cast wraps 0x00 to 0xFF.
            line("cpu.s = static_cast<u8>(cpu.s - 1);");
            line(go(next()));
            return;
        }
        if (mn == "PLA" || mn == "PLP") {
            dummy(static_cast<u16>(a() + 1), 0);
            line("(void)ram_read(stack(cpu.s), 0);");
            line("const u8 v = ram_read(stack(static_cast<u8>(cpu.s + 1)), 5);");
            line("cpu.s = static_cast<u8>(cpu.s + 1);");
            // For PLP the flags change after the read that carries the poll, in the same order as
            // in implied().
            line(mn == "PLA" ? "cpu.a = v; nz(v);" : "cpu_set_status(v);");
            line(go(next()));
            return;
        }
        // Loads, ALU operations, compares, BIT and reading NOPs.
        static const struct {
            const char *mn, *code;
        } rd[] = {
            {"LDA", "cpu.a = v; nz(v);"}, {"LDX", "cpu.x = v; nz(v);"}, {"LDY", "cpu.y = v; nz(v);"},
            {"LAX", "cpu.a = cpu.x = v; nz(v);"}, {"LXA", "cpu.a = cpu.x = v; nz(v);"},
            {"ORA", "nz(cpu.a |= v);"}, {"AND", "nz(cpu.a &= v);"}, {"EOR", "nz(cpu.a ^= v);"},
            {"ADC", "cpu_adc(v);"}, {"SBC", "cpu_sbc(v);"}, {"CMP", "op_cmp(cpu.a, v);"},
            {"CPX", "op_cmp(cpu.x, v);"}, {"CPY", "op_cmp(cpu.y, v);"}, {"BIT", "op_bit(v);"},
            {"NOP", "(void)v;"}, {"LAS", "op_las(v);"}, {"ANC", "op_anc(v);"}, {"ALR", "op_alr(v);"},
            {"ARR", "op_arr(v);"}, {"AXS", "op_axs(v);"}, {"XAA", "cpu.a = cpu.x & v; nz(cpu.a);"},
        };
        // Each code string expects the variable v that read_form has just declared. The operand
        // forms of NOP go through here too, so their reads still happen although v is discarded.
        for (const auto &r : rd) {
            if (mn == r.mn) {
                read_form(m);
                line(r.code);
                line(go(next()));
                return;
            }
        }
        static const struct {
            const char *mn, *value;
        } st[] = {{"STA", "cpu.a"}, {"STX", "cpu.x"}, {"STY", "cpu.y"}, {"SAX", "static_cast<u8>(cpu.a & cpu.x)"}};
        for (const auto &s : st) {
            if (mn == s.mn) {
                u16 sea = 0;
                const bool is_static = write_form(m, &sea);
                // ea is always declared by write_form, as a constant for the static forms, so one
                // line serves every mode.
                line(std::string("cpu_ram_write(") + A + ", ea, " + s.value + ", 5);");
                after_store(is_static, sea);
                line(go(next()));
                return;
            }
        }
        static const struct {
            const char *mn, *fn;
        } rmw[] = {{"ASL", "op_asl"}, {"LSR", "op_lsr"}, {"ROL", "op_rol"}, {"ROR", "op_ror"},
                   {"INC", "op_inc"}, {"DEC", "op_dec"}, {"SLO", "op_slo"}, {"RLA", "op_rla"},
                   {"SRE", "op_sre"}, {"RRA", "op_rra"}, {"DCP", "op_dcp"}, {"ISC", "op_isc"}};
        for (const auto &r : rmw) {
            if (mn == r.mn) {
                u16 sea = 0;
                const bool is_static = write_form(m, &sea);
                // Only a constant address below 0x2000 can use ram_read directly. The zpx form
                // takes cpu_read, because write_form reports its address as not static.
                line(std::string("u8 v = ") + (is_static && sea < 0x2000 ? "ram_read(ea, 0)" : "cpu_read(ea, 0)") +
                     ";");
                line("v = cpu_ram_rmw_value(" + A + ", ea, v);");
                // The unmodified value is written back before the result, as the processor does,
                // so a target that reacts to writes sees two. Both use v after cpu_ram_rmw_value
                // may have replaced it.
                line("cpu_ram_write(" + A + ", ea, v, 0);");
                line(std::string("cpu_ram_write(") + A + ", ea, " + r.fn + "(v), 5);");
                after_store(is_static, sea);
                line(go(next()));
                return;
            }
        }
        // SHA, TAS, SHY, SHX.
        if (mn == "SHA" || mn == "TAS" || mn == "SHY" || mn == "SHX") {
            std::string base;
            // These forms bypass write_form and only work out the unindexed base; store_high
            // receives it with the index register and hands back the address as ea. SHY is indexed
            // by x, the others by y.
            if (m == "izy") {
                operand(1);
                const u8 zp = in.bytes[1];
                line("const u8 lo = ram_read(" + x4(zp) + ", 0);");
                line("const u8 hi = ram_read(" + x4(static_cast<u8>(zp + 1)) + ", 0);");
                base = "word(lo, hi)";
            } else {
                // The stack pointer is changed before the operand reads are emitted. The same a
                // and x values still reach store_high, since neither register is altered here.
                if (mn == "TAS") line("cpu.s = cpu.a & cpu.x;");
                operand(1);
                operand(2);
                base = x4(abs_base());
            }
            std::string args;
            if (mn == "SHA" || mn == "TAS")
                args = base + ", cpu.y, static_cast<u8>(cpu.a & (cpu.x | 0xF5)), cpu.x";
            else if (mn == "SHY")
                args = base + ", cpu.x, cpu.y, cpu.y";
            else
                args = base + ", cpu.y, cpu.x, cpu.x";
            line("const u16 ea = store_high(" + A + ", " + args + ");");
            // The address comes from store_high at run time, so the bank test must be the run-time
            // one; the 0 is ignored when the first argument is false.
            after_store(false, 0);
            line(go(next()));
            return;
        }
        // KIL ends up here, as no table lists it. Check xlate_op_is_jam before asking for such an
        // opcode to be emitted.
        throw std::logic_error("opcode " + std::to_string(op) + " has no form");
    }
};
}  // namespace

// Each R row holds sixteen opcodes, so the row is the high digit and the column the low one: 0x20
// (JSR) is the first entry of the third row, 3. The lengths have to agree with the modes in kOps:
// 1 without an operand, 3 for absolute and indirect modes, 2 for the rest.
const std::uint8_t xlate_op_length[256] = {
#define R(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p) a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p,
    R(2, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3) R(2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3)
    R(3, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3) R(2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3)
    R(1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3) R(2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3)
    R(1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3) R(2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3)
    R(2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3) R(2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3)
    R(2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3) R(2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3)
    R(2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3) R(2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3)
    R(2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3) R(2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3)
#undef R
};

bool xlate_op_is_jam(std::uint8_t op) { return std::string(kOps[op]) == "KIL"; }

// Indirect JMP has to be caught before the plain JMP test, since its target is read from memory at
// run time and cannot be followed while translating. Stores count as XF_NEXT even though their
// code may leave early.
xlate_flow xlate_op_flow(std::uint8_t op) {
    const std::string mn = mnem(op), m = mode(op);
    if (mn == "BRK" || mn == "RTS" || mn == "RTI" || (mn == "JMP" && m == "ind") || mn == "KIL") return XF_STOP;
    if (mn == "JMP") return XF_JMP;
    if (mn == "JSR") return XF_JSR;
    if (m == "rel") return XF_BRANCH;
    return XF_NEXT;
}

// Order matters here: all checks that leave come before the body, so no part of the instruction
// has run when cpu.pc is set to its own address. The result uses the names P and C for code in
// ROM, so it must be placed where both are in scope.
std::string xlate_emit_insn(const xlate_insn &in, const xlate_insn_ctx &ctx) {
    Gen g{in, ctx, {}};
    const std::string A = x4(in.addr);
    g.out += label(in.addr) + ":\n";
    g.line("if (hw_frame_done) " + exit_to(in.addr));
    if (ctx.hook_site) {
        // The first arrival stores the address, flags the hit and returns. When cyc_hook_passed
        // already equals this address, the mark is cleared and the instruction runs, so a later
        // arrival stops again. A pending interrupt skips the hook.
        g.line("if (cyc_hooks_armed && !interrupt_pending()) {");
        g.line("    if (cyc_hook_passed != " + A + ") { cpu.pc = " + A + "; cyc_hook_hit = 1; return; }");
        g.line("    cyc_hook_passed = -1;");
        g.line("}");
    }
    // Zero is a usable zero-page address, so only a negative idle_zp means there is no wait loop
    // here. The emitted return does not set cpu.pc itself, unlike the other exits.
    if (ctx.idle_zp >= 0)
        g.line(std::string("if (cpu_native_wait_") + (ctx.idle_cmp ? "cmp" : "zero") + "_poll(" + A + ", " +
               x2(ctx.idle_zp) + ", " + x2(ctx.idle_next) + ")) return;");
    if (ctx.rom) {
        g.line("if constexpr (P) hr_fetch_pc(" + A + ");");
        // A true result means an interrupt is taken in place of this instruction. cpu.pc is put
        // back to its address first, so the instruction has not been passed over.
        g.line("if (cpu_fetch_rom_path(" + A + ", " + x2(in.bytes[0]) + ")) { cpu.pc = " + A +
               "; cpu_interrupt(false); return; }");
    } else {
        g.line("if (hr_pc_active) hr_fetch_pc(" + A + ");");
        g.line("if (cpu_fetch_ram(" + A + ")) { cpu.pc = " + A + "; cpu_interrupt(false); return; }");
    }
    // The braces confine locals such as v, ea and lo to one instruction. Without them the names
    // would clash between instructions, and a goto to a later label would jump past initialised
    // variables, which C++ rejects.
    g.out += "  {\n";
    g.emit_body();
    g.out += "  }\n";
    return g.out;
}
