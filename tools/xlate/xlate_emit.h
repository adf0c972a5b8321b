// Emits the native code of one 6502 instruction: straight-line C++ that
// performs the instruction's bus cycles through the bank helpers, with its
// opcode, operands, addresses and branch targets fixed.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct xlate_insn {
    std::uint16_t addr;
    std::uint8_t bytes[3];
    std::uint8_t len;
};

struct xlate_insn_ctx {
    // The code byte at an address as translated, when the translation may
    // rely on it (same window, or the next one for a straddling instruction).
    std::function<bool(std::uint16_t, std::uint8_t *)> known;
    // Whether an address is an instruction of the same chunk (a label).
    std::function<bool(std::uint16_t)> local;
    bool rom = true;        // program-ROM chunk; false: RAM view
    bool hook_site = false; // the address is a hook site
    int idle_zp = -1;       // zero-page byte of a recognised idle loop
    std::uint8_t idle_next = 0;
    bool idle_cmp = false;  // the loop compares A with the byte (CMP zp), not LDA zp
};

extern const std::uint8_t xlate_op_length[256];
bool xlate_op_is_jam(std::uint8_t op);
// Successor kinds for code discovery.
enum xlate_flow { XF_NEXT, XF_BRANCH, XF_JMP, XF_JSR, XF_STOP };
xlate_flow xlate_op_flow(std::uint8_t op);

// The code of one instruction, its label first.
std::string xlate_emit_insn(const xlate_insn &in, const xlate_insn_ctx &ctx);
