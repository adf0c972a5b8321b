// The sound overlay's 6502 against the console's CPU core (a program over
// every documented opcode and addressing mode ends with the same registers
// and RAM), and its own memory map, stops and instruction cap.
#include <gtest/gtest.h>

#include <memory>

#include "mods/game/vl2_bp_audio_cpu.h"
#include "tests/mods/game/vl2_snd_image.h"
#include "tests/nes/machine_rig.h"

namespace {

std::unique_ptr<vl2_snd_cpu> fresh(const u8 *prg) {
    auto c = std::make_unique<vl2_snd_cpu>();
    vl2_snd_cpu_clear(c.get(), prg);
    return c;
}

TEST(Vl2SndCpu, EveryDocumentedOpcodeEndsLikeTheConsoleCore) {
    const std::vector<u8> banks = slurp_bytes(VL2_SND_OPS_ROM);
    ASSERT_EQ(banks.size(), 32768u);

    rig::reset_all();
    std::memcpy(dbl_prg.data(), banks.data(), banks.size());
    rig::power();
    std::memset(hw.ram, 0, sizeof hw.ram);
    cpu.pc = 0x8000;
    cpu.s = 0xEE;
    cpu.a = cpu.x = cpu.y = 0;
    cpu_set_status(0x24);
    hw.ram[0x1EF] = 0x01;
    hw.ram[0x1F0] = 0x00;
    const std::vector<u8> prg = vl2_snd_image(banks, 31);
    auto c = fresh(prg.data());
    c->s = 0xEE;
    c->p = 0x24;
    c->pc = 0x8000;
    c->ram[0x1EF] = 0x01;

    // Instruction by instruction, the registers after each must agree.
    u64 steps = 0;
    bool seen[256] = {};
    while (cpu.pc != 0x0002 && !cpu.jam && steps < 3000000) {
        const u16 at = cpu.pc;
        seen[vl2_snd_read(c.get(), at)] = true;
        cpu_interp_step();
        ASSERT_TRUE(vl2_snd_step(c.get())) << "the overlay stopped at $" << std::hex << at;
        steps++;
        ASSERT_TRUE(c->pc == cpu.pc && c->a == cpu.a && c->x == cpu.x && c->y == cpu.y && c->s == cpu.s &&
                    c->p == cpu_status(false))
            << "after the instruction at $" << std::hex << at << " (opcode $" << int(vl2_snd_read(c.get(), at))
            << "): overlay pc " << c->pc << " a " << int(c->a) << " x " << int(c->x) << " y " << int(c->y) << " s "
            << int(c->s) << " p " << int(c->p) << "; console pc " << cpu.pc << " a " << int(cpu.a) << " x "
            << int(cpu.x) << " y " << int(cpu.y) << " s " << int(cpu.s) << " p " << int(cpu_status(false));
    }
    ASSERT_EQ(cpu.pc, 0x0002) << "the console core did not return";
    // Every documented opcode but BRK (which stops the overlay) ran.
    int covered = 0;
    for (int op = 0; op < 256; op++) covered += seen[op];
    EXPECT_EQ(covered, 150);

    // The same program as one overlay run.
    auto run = fresh(prg.data());
    ASSERT_TRUE(vl2_snd_run(run.get(), 0x8000, 0, 0, 0));
    EXPECT_EQ(run->executed, steps);
    EXPECT_EQ(std::memcmp(run->ram, c->ram, sizeof c->ram), 0);
    EXPECT_EQ(c->a, cpu.a);
    EXPECT_EQ(c->x, cpu.x);
    EXPECT_EQ(c->y, cpu.y);
    EXPECT_EQ(c->s, cpu.s);
    EXPECT_EQ(c->p, cpu_status(false));
    int differing = 0;
    for (int i = 0; i < 2048; i++) {
        if (c->ram[i] == hw.ram[i]) continue;
        if (++differing <= 8) ADD_FAILURE() << "RAM $" << std::hex << i << ": overlay " << int(c->ram[i])
                                            << ", console " << int(hw.ram[i]);
    }
    EXPECT_EQ(differing, 0);
    // The program ran its cases: the log holds them all (it did not wrap),
    // and the whole-range checksums are not the cleared ones.
    const int entries = ((c->ram[0xF1] - 4) * 256 + c->ram[0xF0]) / 4;
    EXPECT_GT(entries, 150);
    EXPECT_LT(entries, 256);
    EXPECT_NE(c->ram[0xE0] | c->ram[0xE1] | c->ram[0xE3], 0);
    EXPECT_EQ(c->log_count, 0u);
}

// A routine at $8000 assembled from bytes, in an image of BRKs.
struct Program {
    std::vector<u8> prg = std::vector<u8>(VL2_SND_PRG_SIZE, 0);
    size_t at = 0x3C000;
    void emit(std::initializer_list<u8> bytes) {
        for (u8 b : bytes) prg[at++] = b;
    }
};

TEST(Vl2SndCpu, MemoryMapWindowsBanksAndTheWriteLog) {
    Program p;
    // Mark each window's first byte in the program ROM.
    p.prg[0x3C000 + 0x1FFF] = 0x11;  // $9FFF
    p.prg[31 * 0x2000] = 0x22;       // $A000 with bank 31
    p.prg[5 * 0x2000 + 1] = 0x55;    // $A001 with bank 5
    p.prg[0x7C000 + 2] = 0x33;       // $C002
    p.prg[0x7E000 + 3] = 0x44;       // $E003
    auto c = fresh(p.prg.data());
    EXPECT_EQ(vl2_snd_read(c.get(), 0x9FFF), 0x11);
    EXPECT_EQ(vl2_snd_read(c.get(), 0xA000), 0x22);
    EXPECT_EQ(vl2_snd_read(c.get(), 0xC002), 0x33);
    EXPECT_EQ(vl2_snd_read(c.get(), 0xE003), 0x44);
    EXPECT_EQ(vl2_snd_read(c.get(), 0x6000), 0);
    c->ram[0x123] = 0x77;
    EXPECT_EQ(vl2_snd_read(c.get(), 0x1923), 0x77);  // mirrored

    // lda #7; sta $8000; lda #$45 (bank 5 | $40); sta $8001; lda $A001;
    // sta $10; lda #3; sta $8002 (select 3); lda #9; sta $8003 (ignored:
    // select is not 7); lda $A001; sta $11; sta $4000; sta $4017; sta $4018
    // (not an APU register); sta $0803 (RAM mirror); sta $C000 (ignored);
    // rts
    p.emit({0xA9, 0x07, 0x8D, 0x00, 0x80, 0xA9, 0x45, 0x8D, 0x01, 0x80, 0xAD, 0x01, 0xA0, 0x85, 0x10,
            0xA9, 0x03, 0x8D, 0x02, 0x80, 0xA9, 0x09, 0x8D, 0x03, 0x80, 0xAD, 0x01, 0xA0, 0x85, 0x11,
            0x8D, 0x00, 0x40, 0x8D, 0x17, 0x40, 0x8D, 0x18, 0x40, 0x8D, 0x03, 0x08, 0x8D, 0x00, 0xC0, 0x60});
    ASSERT_TRUE(vl2_snd_run(c.get(), 0x8000, 0, 0, 0));
    EXPECT_EQ(c->ram[0x10], 0x55);
    EXPECT_EQ(c->ram[0x11], 0x55);
    EXPECT_EQ(c->ram[0x03], 0x55);
    EXPECT_EQ(c->bank_select, 3);
    EXPECT_EQ(c->bank7, 31) << "a returned run leaves bank register 7 at 31";
    EXPECT_EQ(p.prg[0x7C000], 0);
    ASSERT_EQ(c->log_count, 2u);
    EXPECT_EQ(c->log[0].address, 0x4000);
    EXPECT_EQ(c->log[1].address, 0x4017);
    EXPECT_EQ(c->log[1].value, 0x55);
    EXPECT_EQ(c->s, 0xF0);
    EXPECT_EQ(c->ram[0x1EF], 0x01);
}

TEST(Vl2SndCpu, TheLogKeepsTheFirst256Writes) {
    Program p;
    // ldx #0; loop: stx $4011; stx $4002; inx; bne loop; rts: 512 writes
    p.emit({0xA2, 0x00, 0x8E, 0x11, 0x40, 0x8E, 0x02, 0x40, 0xE8, 0xD0, 0xF7, 0x60});
    auto c = fresh(p.prg.data());
    ASSERT_TRUE(vl2_snd_run(c.get(), 0x8000, 0, 0, 0));
    ASSERT_EQ(c->log_count, 256u);
    EXPECT_EQ(c->log[255].address, 0x4002);
    EXPECT_EQ(c->log[255].value, 127);
}

TEST(Vl2SndCpu, StopsOnUndocumentedOpcodesBrkAndFetchesOutsideMemory) {
    struct Case {
        const char *name;
        std::vector<u8> code;
        u64 executed;
    } cases[] = {
        {"BRK", {0xEA, 0x00}, 1},
        {"undocumented NOP $1A", {0xEA, 0x1A, 0x60}, 1},
        {"undocumented LAX $A7", {0xA7, 0x10, 0x60}, 0},
        {"JAM $02", {0x02}, 0},
        {"STA #imm ($89)", {0x89, 0x00, 0x60}, 0},
        {"jump to $6000", {0x4C, 0x00, 0x60}, 1},
        {"jump to $2000", {0x4C, 0x00, 0x20}, 1},
    };
    for (const Case &k : cases) {
        Program p;
        for (u8 b : k.code) p.prg[p.at++] = b;
        auto c = fresh(p.prg.data());
        EXPECT_FALSE(vl2_snd_run(c.get(), 0x8000, 0, 0, 0)) << k.name;
        EXPECT_EQ(c->executed, k.executed) << k.name;
    }
    // Code in RAM runs (a fetch from $0000-$1FFF is allowed).
    Program p;
    p.emit({0xA9, 0x60, 0x85, 0x40, 0x4C, 0x40, 0x00});  // lda #$60; sta $40; jmp $0040 (an RTS)
    auto c = fresh(p.prg.data());
    EXPECT_TRUE(vl2_snd_run(c.get(), 0x8000, 0, 0, 0));
}

// A routine of exactly `total` instructions, its last an RTS.
Program counted(u64 total) {
    Program p;
    // lda #m; sta $10; outer: ldy #0; mid: ldx #0; inner: dex; bne inner;
    // dey; bne mid; dec $10; bne outer  =  2 + m × 131843
    const u64 outer = 131843;
    const u64 m = (total - 600) / outer;
    p.emit({0xA9, static_cast<u8>(m), 0x85, 0x10, 0xA0, 0x00, 0xA2, 0x00, 0xCA, 0xD0, 0xFD, 0x88, 0xD0, 0xF8,
            0xC6, 0x10, 0xD0, 0xF2});
    u64 left = total - 2 - m * outer - 1;
    // ldy #q; l: ldx #0; dex; bne; dey; bne l  =  1 + q × 515
    const u64 q = (left - 1) / 515;
    p.emit({0xA0, static_cast<u8>(q), 0xA2, 0x00, 0xCA, 0xD0, 0xFD, 0x88, 0xD0, 0xF8});
    left -= 1 + q * 515;
    while (left--) p.emit({0xEA});
    p.emit({0x60});
    return p;
}

TEST(Vl2SndCpu, RunsAtMost2000001Instructions) {
    Program exact = counted(VL2_SND_RUN_LIMIT);
    auto c = fresh(exact.prg.data());
    EXPECT_TRUE(vl2_snd_run(c.get(), 0x8000, 0, 0, 0));
    EXPECT_EQ(c->executed, VL2_SND_RUN_LIMIT);

    Program over = counted(VL2_SND_RUN_LIMIT + 1);
    c = fresh(over.prg.data());
    c->bank7 = 4;
    EXPECT_FALSE(vl2_snd_run(c.get(), 0x8000, 0, 0, 0));
    EXPECT_EQ(c->executed, VL2_SND_RUN_LIMIT);
    EXPECT_EQ(c->bank7, 4) << "a run that did not return leaves the bank as it was";
}

}  // namespace
