// The mod engine interface over the whole machine: memory and register
// rules, ROM read overrides, payloads, background capture and isolated
// calls, on small cartridges built in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cyc/cyc_mod.h"
#include "cyc/cyc_run.h"
#include "cyc/cyc_state.h"
#include "nes/cpu6502.h"
#include "nes/cyc_background.h"
#include "nes/cyc_trace.h"
#include "nes/hw_cart.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_known_dumps.h"
#include "nes/hw_machine.h"
#include "nes/hw_machine_services.h"
#include "nes/hw_ppu.h"
#include "nes/hw_prg_guard.h"
#include "tests/nes/ines_builder.h"

namespace {

// Each test builds a small cartridge image with a few 6502 routines, loads and powers it on
// through boot(), then drives the mod interface and compares the answers with the machine's own
// state: RAM, bus reads, hashes, counters and stderr text. The machine is shared by the whole
// process, so a test starts with boot() and closes the isolated scopes it opens. A scoped call
// goes begin, call, end, and the end undoes its memory changes; a committed call needs no scope to
// be open and keeps its results. The image sits in this global, so its bytes outlive the boot()
// that built them.
std::vector<u8> g_image;

// NROM, 32 KiB PRG, 8 KiB CHR ROM (chr8k 1) or CHR RAM (chr8k 0). Main loop
// at $8000; routines for the isolated calls:
//   $8100 LDA #$42; STA $0300; LDX #$07; RTS
//   $8110 PLA; PLA; RTS            (returns past its caller)
//   $8120 JMP $8120                (never returns)
//   $8130 JAM
//   $8140 LDA #$80; STA $2000; RTS (a device write)
//   $8150 LDA #$11; STA $4000; STA $4001; RTS (two APU writes)
void boot(unsigned chr8k = 1, unsigned mapper = 0) {
    // Two 16 KiB PRG banks, which NROM maps flat over $8000-$FFFF, so PRG offset 0x200 is CPU
    // address $8200. The tests rely on this pairing wherever they mix offsets and addresses.
    ines::Builder b = ines::Builder::ines(mapper, 2, chr8k);
    // SEI, then a JMP at $8001 that targets itself. The main program makes no stores, so RAM keeps
    // what a test puts there.
    b.code(0, 0x8000, {0x78, 0x4C, 0x01, 0x80});
    b.code(0, 0x8100, {0xA9, 0x42, 0x8D, 0x00, 0x03, 0xA2, 0x07, 0x60});
    b.code(0, 0x8110, {0x68, 0x68, 0x60});
    b.code(0, 0x8120, {0x4C, 0x20, 0x81});
    b.code(0, 0x8130, {0x02});
    b.code(0, 0x8140, {0xA9, 0x80, 0x8D, 0x00, 0x20, 0x60});
    b.code(0, 0x8150, {0xA9, 0x11, 0x8D, 0x00, 0x40, 0x8D, 0x01, 0x40, 0x60});
    b.code(0, 0x8200, {0x11, 0x22, 0x33});  // data
    // Bank 1 covers $C000-$FFFF and so holds the vectors at $FFFA-$FFFF. They point at the main
    // loop's start, so an interrupt would just enter the loop again.
    b.vectors(1, 0x8000, 0x8000, 0x8000);
    g_image = b.bytes();
    // A failed ASSERT_TRUE leaves boot() but not the test that called it, so a load failure may be
    // followed by further failures from the caller.
    ASSERT_TRUE(cyc_load_ines(g_image.data(), g_image.size()));
    cyc_power_on(0);
    cyc_run_power_on();
    for (int i = 0; i < 2; ++i) cyc_run_frame();
}

// A read of program ROM as the CPU's bus sees it.
u8 bus(u16 address) { return hw_bus_read(address); }

TEST(ModMemory, PeekAndPokeRules) {
    boot();
    EXPECT_FALSE(cyc_mod_poke(0x8000, 1));
    EXPECT_FALSE(cyc_mod_poke(0x2000, 1));
    EXPECT_FALSE(cyc_mod_poke(0x4016, 1));
    // Internal RAM is 2 KiB repeated up to $1FFF, so $0801 and $1801 both reduce to RAM byte 1
    // (address & $07FF).
    EXPECT_TRUE(cyc_mod_poke(0x0801, 0x5A));
    EXPECT_EQ(hw.ram[1], 0x5A);
    EXPECT_EQ(cyc_mod_peek(0x1801), 0x5A);
    EXPECT_FALSE(cyc_mod_poke(0x6000, 1));  // NROM: no work RAM
    // The starting 7 shows that a refused peek_ok still writes its output, setting it to 0.
    // Reading $2002 on the real bus would clear the vblank flag, which is why a side-effect-free
    // read cannot simply pass it on.
    u8 v = 7;
    EXPECT_FALSE(cyc_mod_peek_ok(0x2002, &v));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(cyc_mod_peek(0x8200), 0x11);
    // ROM read overrides do not reach mod reads.
    ASSERT_TRUE(cyc_mod_set_rom_read_override(0x8200, 0x99));
    // The override acts on the CPU's bus, so the same address gives $11 to a mod read and $99 to
    // the running program.
    EXPECT_EQ(cyc_mod_peek(0x8200), 0x11);
    EXPECT_EQ(bus(0x8200), 0x99);
}

TEST(ModMemory, WorkRamPokes) {
    boot(0, 1);  // MMC1 with CHR RAM and 8 KiB of work RAM
    ASSERT_TRUE(hw_cart.wram_present);
    EXPECT_TRUE(cyc_mod_poke(0x6003, 0x77));
    EXPECT_EQ(cyc_mod_peek(0x6003), 0x77);
    // Clearing the flag by hand takes the work RAM away from the mod calls at run time. The null
    // pointer below also covers a refused peek_ok with nowhere to put a value.
    hw_cart.wram_present = 0;
    EXPECT_FALSE(cyc_mod_poke(0x6003, 0x78));
    EXPECT_FALSE(cyc_mod_peek_ok(0x6003, nullptr));
}

TEST(ModMemory, ChrAndNametableWrites) {
    boot(1);
    // Pattern memory ends at $1FFF, so $2000 is one past the last address that could be accepted.
    EXPECT_FALSE(cyc_mod_chr_poke(0x2000, 1));
    EXPECT_FALSE(cyc_mod_chr_poke(0x0010, 1));  // CHR ROM
    boot(0);
    EXPECT_TRUE(cyc_mod_chr_poke(0x1234, 0xAB));
    u64 n = 0;
    EXPECT_EQ(cyc_chr_ram(&n)[0x1234], 0xAB);

    u8 data[100];
    std::memset(data, 0xEE, sizeof data);
    u8 *ciram = cyc_ppu_ciram(&n);
    ASSERT_EQ(n, 2048u);
    const std::vector<u8> before(ciram, ciram + 2048);
    // The upload takes offset, data and length, and the end must not pass 2048. Offset 2048 with
    // length 0 is accepted and changes nothing, 2000 + 100 = 2100 is refused, and 1948 + 100 =
    // 2048 just fits.
    EXPECT_TRUE(cyc_mod_ciram_upload(2048, data, 0));
    EXPECT_EQ(std::vector<u8>(ciram, ciram + 2048), before);
    EXPECT_FALSE(cyc_mod_ciram_upload(2000, data, 100));
    EXPECT_FALSE(cyc_mod_ciram_upload(0, nullptr, 1));
    EXPECT_TRUE(cyc_mod_ciram_upload(1948, data, 100));
    EXPECT_EQ(ciram[2047], 0xEE);
    EXPECT_EQ(ciram[1947], before[1947]);
    // Refused inside an isolated scope.
    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_FALSE(cyc_mod_chr_poke(0x1234, 1));
    EXPECT_FALSE(cyc_mod_ciram_upload(0, data, 1));
    cyc_mod_isolate_end();
}

TEST(ModMemory, Registers) {
    boot();
    // The fields are a, x, y, s, p, reserved and pc. The 9 and $1234 are there to be dropped:
    // reserved reads back as 0 and the CPU's own pc stays as it was.
    cyc_mod_cpu_regs r{1, 2, 3, 0x80, 0xFF, 9, 0x1234};
    const u16 pc = cpu.pc;
    cyc_mod_set_regs(&r);
    cyc_mod_cpu_regs back;
    cyc_mod_regs(&back);
    // Bits 4 and 5 of P are not real flags on a 6502, so the interface fixes them: bit 4 clear,
    // bit 5 set. $FF therefore becomes $EF, and $00 below becomes $20.
    EXPECT_EQ(back.p, 0xEF);
    EXPECT_EQ(back.a, 1);
    EXPECT_EQ(back.x, 2);
    EXPECT_EQ(back.y, 3);
    EXPECT_EQ(back.s, 0x80);
    EXPECT_EQ(back.reserved, 0);
    EXPECT_EQ(back.pc, pc);
    r.p = 0x00;
    cyc_mod_set_regs(&r);
    cyc_mod_regs(&back);
    EXPECT_EQ(back.p, 0x20);
}

TEST(ModOverrides, RowRules) {
    boot();
    EXPECT_FALSE(cyc_mod_set_rom_read_override(0x7FFF, 1));
    // The arguments are the PRG offset, the byte expected there now and the byte to serve instead.
    // A wrong expected byte refuses the row, so a patch meant for another image does not take
    // hold.
    EXPECT_FALSE(cyc_mod_set_prg_read_override(0x0200, 0x12, 5));  // live byte is $11
    EXPECT_FALSE(cyc_mod_set_prg_read_override(0x8000, 0, 5));     // beyond the PRG
    // The table pointer is null while there are no rows, so it also shows that the refused calls
    // left nothing behind.
    EXPECT_EQ(cyc_mod_rom_read_overrides, nullptr);
    ASSERT_TRUE(cyc_mod_set_prg_read_override(0x0200, 0x11, 5));
    ASSERT_TRUE(cyc_mod_set_prg_read_override(0x0200, 0x11, 6));
    EXPECT_EQ(cyc_mod_rom_read_override_count(), 1u);
    EXPECT_EQ(bus(0x8200), 6);
    // Address row added later loses to the earlier PRG row; updating a row
    // keeps its place.
    ASSERT_TRUE(cyc_mod_set_rom_read_override(0x8200, 0x77));
    EXPECT_EQ(bus(0x8200), 6);
    ASSERT_TRUE(cyc_mod_set_prg_read_override(0x0200, 0x11, 8));
    EXPECT_EQ(bus(0x8200), 8);
    // Removing the PRG row uncovers the address row for the same byte, which was present but
    // outranked.
    ASSERT_TRUE(cyc_mod_remove_prg_read_override(0x0200));
    EXPECT_EQ(bus(0x8200), 0x77);
    EXPECT_FALSE(cyc_mod_remove_prg_read_override(0x0200));
    cyc_mod_clear_rom_read_overrides();
    EXPECT_EQ(cyc_mod_rom_read_overrides, nullptr);
    EXPECT_EQ(hw_rom_reads_live, 0);
    EXPECT_EQ(bus(0x8200), 0x11);

    // Offsets 0x0300 to 0x033F fill the table's 64 rows. Both kinds of row share that limit, so
    // the next one is refused whether it names a PRG offset or an address.
    for (u32 i = 0; i < 64; ++i) ASSERT_TRUE(cyc_mod_set_prg_read_override(0x0300 + i, 0, 1)) << i;
    EXPECT_FALSE(cyc_mod_set_prg_read_override(0x0400, 0, 1));
    EXPECT_FALSE(cyc_mod_set_rom_read_override(0x9000, 1));
    EXPECT_TRUE(cyc_mod_set_prg_read_override(0x0300, 0, 2));  // an update still fits
    for (u32 i = 0; i < 64; ++i) ASSERT_TRUE(cyc_mod_remove_prg_read_override(0x0300 + i));
    EXPECT_EQ(cyc_mod_rom_read_override_count(), 0u);
    EXPECT_EQ(cyc_mod_rom_read_overrides, nullptr);
}

TEST(ModOverrides, SurviveAnIsolatedScope) {
    boot();
    ASSERT_TRUE(cyc_mod_isolate_begin());
    // Rows are not part of what the end of a scope restores, so one added inside it must still be
    // there afterwards.
    ASSERT_TRUE(cyc_mod_set_prg_read_override(0x0201, 0x22, 0x44));
    cyc_mod_isolate_end();
    EXPECT_EQ(cyc_mod_rom_read_override_count(), 1u);
    EXPECT_EQ(bus(0x8201), 0x44);
}

TEST(ModPayload, CopyAndApply) {
    boot(1);
    // A null buffer of size 0 asks for the size: PRG first, then CHR, 40960 bytes here. A buffer
    // one byte short gets the same full size back, so the caller compares the result with what it
    // passed.
    const size_t size = cyc_mod_copy_cart_payload(nullptr, 0);
    EXPECT_EQ(size, 32768u + 8192u);
    std::vector<u8> p(size);
    EXPECT_EQ(cyc_mod_copy_cart_payload(p.data(), size - 1), size);
    EXPECT_EQ(cyc_mod_copy_cart_payload(p.data(), size), size);
    EXPECT_EQ(p[0x200], 0x11);
    EXPECT_FALSE(cyc_mod_apply_cart_data_payload(p.data(), size - 1));
    EXPECT_FALSE(cyc_mod_apply_cart_data_payload(nullptr, size));
    const u64 epoch = hw_prg_guard_epoch;
    // Data only: no translated code in this build, so accepted; reads see it.
    p[0x200] = 0x5A;
    // A payload changes the image itself, so mod reads see $5A, unlike with a read override. The
    // data form sets the data flag and leaves the code flag at 0, and the guard epoch moves by
    // one.
    ASSERT_TRUE(cyc_mod_apply_cart_data_payload(p.data(), size));
    EXPECT_EQ(hw_prg_data_modified, 1);
    EXPECT_EQ(hw_prg_modified, 0);
    EXPECT_EQ(hw_rom_reads_live, 1);
    EXPECT_EQ(hw_prg_guard_epoch, epoch + 1);
    EXPECT_EQ(cyc_mod_peek(0x8200), 0x5A);
    // The guarded form needs the live image as expected.
    std::vector<u8> q = p;
    q[0x201] = 0x6B;
    std::vector<u8> wrong = p;
    // Byte 5 is not one the patch changes, yet a mismatch there is enough to refuse it: the
    // expected image has to match outside the patched bytes too.
    wrong[5] ^= 1;
    EXPECT_FALSE(cyc_mod_apply_cart_payload_guarded(wrong.data(), q.data(), size));
    EXPECT_TRUE(cyc_mod_apply_cart_payload_guarded(p.data(), q.data(), size));
    EXPECT_EQ(cyc_mod_peek(0x8201), 0x6B);
    // Full apply marks code changed.
    q[0x100] = 0xEA;
    ASSERT_TRUE(cyc_mod_apply_cart_payload(q.data(), size));
    EXPECT_EQ(hw_prg_modified, 1);
    size_t n = 0;
    EXPECT_EQ(cyc_mod_prg_data_rw(&n), hw_cart.prg_data);
    EXPECT_EQ(n, 32768u);
    EXPECT_EQ(cyc_mod_prg_offset(0x8200), 0x200);
    EXPECT_EQ(cyc_mod_prg_offset(0x7FFF), -1);
    // Refused inside a scope.
    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_FALSE(cyc_mod_apply_cart_payload(q.data(), size));
    // n still holds 32768 from the call above, so this shows that a refusal resets the size as
    // well as returning null. The size query keeps working inside a scope.
    EXPECT_EQ(cyc_mod_prg_data_rw(&n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(cyc_mod_copy_cart_payload(nullptr, 0), size);
    cyc_mod_isolate_end();
}

// The PRG CRC-32 that save states carry is cached per guard generation: it
// must follow every way the image can change (guarded patches, a writable
// pointer whose writes come later, a reload of another image).
TEST(ModPayload, PrgCrcFollowsEveryWrite) {
    boot();
    // Computes the CRC straight from the live bytes, with no cache between, as the reference for
    // cyc_prg_crc32().
    auto crc_now = [] { return nes_crc32(hw_cart.prg_data, hw_cart.prg_size); };
    const u32 stock = cyc_prg_crc32();
    EXPECT_EQ(stock, crc_now());
    const size_t size = cyc_mod_copy_cart_payload(nullptr, 0);
    std::vector<u8> p(size);
    ASSERT_EQ(cyc_mod_copy_cart_payload(p.data(), size), size);
    p[0x200] ^= 0xFF;
    ASSERT_TRUE(cyc_mod_apply_cart_data_payload(p.data(), size));
    EXPECT_NE(cyc_prg_crc32(), stock);
    EXPECT_EQ(cyc_prg_crc32(), crc_now());
    p[0x100] = 0xEA;
    ASSERT_TRUE(cyc_mod_apply_cart_payload(p.data(), size));
    EXPECT_EQ(cyc_prg_crc32(), crc_now());
    size_t n = 0;
    u8 *rw = cyc_mod_prg_data_rw(&n);
    ASSERT_NE(rw, nullptr);
    // Taking the CRC here gives a cache its chance to fill after the pointer went out. The store
    // below goes through the raw pointer with no call to announce it, so the next result must not
    // be this one again.
    const u32 before = cyc_prg_crc32();
    rw[0x300] ^= 0x5A;  // after the pointer was handed out
    EXPECT_NE(cyc_prg_crc32(), before);
    EXPECT_EQ(cyc_prg_crc32(), crc_now());
    boot();  // the stock image again, through the loader
    EXPECT_EQ(cyc_prg_crc32(), stock);
}

// ---- Background capture -----------------------------------------------------------

TEST(ModBackground, CaptureAndSaveBlock) {
    boot(1);
    u32 argb[61440];
    EXPECT_FALSE(cyc_render_background(argb));
    EXPECT_EQ(nes_mod_savestate_hook_count(), 0);
    cyc_render_capture_background(true);
    ASSERT_EQ(nes_mod_savestate_hook_count(), 1);
    EXPECT_STREQ(nes_mod_savestate_hook_id_at(0), "cyc.background");
    EXPECT_FALSE(cyc_render_background(argb));
    // Neither switching capture on nor setting the output yields a picture; a frame has to run
    // first.
    cyc_render_background_output(0xEFFE, 0, 0);
    EXPECT_FALSE(cyc_render_background(argb));
    cyc_run_frame();
    EXPECT_TRUE(cyc_render_background(argb));
    EXPECT_FALSE(cyc_render_background(nullptr));

    static u8 block[1048576];
    nes_mod_savestate_get_fn get = nes_mod_savestate_hook_get_at(0);
    // 122888 is 8 header bytes plus 256 x 240 = 61440 pixels of two bytes each. With room for one
    // byte less the hook returns -1.
    ASSERT_EQ(get(block, 1048576), 122888);
    EXPECT_EQ(std::memcmp(block, "BG01", 4), 0);
    EXPECT_EQ(get(block, 122887), -1);
    nes_mod_savestate_validate_fn ok = nes_mod_savestate_hook_validate_at(0);
    EXPECT_TRUE(ok(block, 122888));
    EXPECT_TRUE(ok(nullptr, 0));
    EXPECT_FALSE(ok(block, 122887));
    block[5] = 64;
    EXPECT_FALSE(ok(block, 122888));
    block[5] = 0;
    // Pixel 100 starts at byte 8 + 2 x 100 = 208, low byte first. $00 $02 makes 512, one past the
    // last palette index accepted; $FF $01 makes 511.
    block[8 + 2 * 100] = 0x00;
    block[9 + 2 * 100] = 0x02;  // 512
    EXPECT_FALSE(ok(block, 122888));
    block[9 + 2 * 100] = 0x01;
    block[8 + 2 * 100] = 0xFF;  // 511
    EXPECT_TRUE(ok(block, 122888));

    // Loading an image without the block leaves capture on but not valid.
    nes_mod_savestate_set_fn set = nes_mod_savestate_hook_find_set("cyc.background");
    EXPECT_TRUE(set(nullptr, 0));
    EXPECT_FALSE(cyc_render_background(argb));
    EXPECT_TRUE(set(block, 122888));
    EXPECT_TRUE(cyc_render_background(argb));
    // Pixel 100 was edited to 511 above, so this shows that the picture comes from the loaded
    // block, through the palette.
    EXPECT_EQ(argb[100], hw_palette_argb[511]);

    cyc_render_capture_background(false);
    // With capture off the hook saves nothing and returns 0, but it stays registered.
    EXPECT_EQ(get(block, 1048576), 0);
    EXPECT_TRUE(ok(block, 3));  // capture off accepts anything
    EXPECT_EQ(nes_mod_savestate_hook_count(), 1);
}

// ---- Isolated scopes and calls ---------------------------------------------------------

struct Captured {
    std::string err;
    bool result;
};

// Runs fn with stderr captured and returns the text with fn's result.
template <typename F>
Captured quietly(F fn) {
    testing::internal::CaptureStderr();
    // The call needs its own statement: the braces below are evaluated left to right, and the text
    // comes first there, so an inlined call would run after the capture had ended.
    bool r = fn();
    return {testing::internal::GetCapturedStderr(), r};
}

TEST(ModCall, ScopesDoNotNestAndCallsNeedOne) {
    boot();
    cyc_mod_cpu_regs r{1, 2, 3, 0xF0, 0x24, 0, 0};
    const std::vector<u8> ram(hw.ram, hw.ram + 2048);
    Captured c = quietly([&] { return cyc_mod_call(0x8100, &r); });
    EXPECT_FALSE(c.result);
    EXPECT_EQ(c.err, "[cyc mod] cyc_mod_call($8100) outside cyc_mod_isolate_begin/end\n");
    EXPECT_EQ(r.a, 1);
    EXPECT_EQ(std::vector<u8>(hw.ram, hw.ram + 2048), ram);

    cyc_mod_isolate_end();  // nothing open: no effect
    ASSERT_TRUE(cyc_mod_isolate_begin());
    c = quietly([] { return cyc_mod_isolate_begin(); });
    EXPECT_FALSE(c.result);
    EXPECT_EQ(c.err, "[cyc mod] isolated scopes do not nest\n");
    EXPECT_TRUE(cyc_mod_isolated());
    cyc_mod_isolate_end();
    EXPECT_FALSE(cyc_mod_isolated());
}

TEST(ModCall, SuccessfulCallAndTheScopeUndoesIt) {
    boot();
    const u64 hw_hash = cyc_hw_state_hash(), mem_hash = cyc_mem_state_hash();
    const u64 cycles = cyc_cycle_count();
    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_EQ(hw_isolated.active, 1);
    cyc_mod_cpu_regs r{0, 0, 0, 0xF0, 0x04, 0, 0};
    ASSERT_TRUE(cyc_mod_call(0x8100, &r));
    EXPECT_EQ(r.a, 0x42);
    EXPECT_EQ(r.x, 0x07);
    EXPECT_EQ(r.s, 0xF0);
    // The call pushes $5FFE as its return address, $5F at $01F0 and $FE at $01EF. RTS pulls it and
    // adds 1, so a finished call shows pc $5FFF and s back at $F0.
    EXPECT_EQ(r.pc, 0x5FFF);
    EXPECT_EQ(r.p & 0x30, 0x20);
    EXPECT_EQ(cyc_mod_peek(0x0300), 0x42);
    EXPECT_EQ(hw.ram[0x1F0], 0x5F);
    EXPECT_EQ(hw.ram[0x1EF], 0xFE);
    EXPECT_EQ(cyc_cycle_count(), cycles);  // devices stay frozen
    // A poke inside the scope is undone with it.
    EXPECT_TRUE(cyc_mod_poke(0x0301, 9));
    cyc_mod_isolate_end();
    EXPECT_EQ(hw_isolated.active, 0);
    EXPECT_EQ(cyc_hw_state_hash(), hw_hash);
    EXPECT_EQ(cyc_mem_state_hash(), mem_hash);
    cyc_mod_call_stats st;
    cyc_mod_stats(&st);
    EXPECT_EQ(st.scopes, 1u);
    EXPECT_EQ(st.calls, 1u);
    EXPECT_EQ(st.failed, 0u);
    EXPECT_EQ(st.cycles, 2u + 4u + 2u + 6u);  // LDA #, STA abs, LDX #, RTS
}

TEST(ModCall, FailuresAreReportedOncePerAddress) {
    boot();
    ASSERT_TRUE(cyc_mod_isolate_begin());
    cyc_mod_cpu_regs r{0, 0, 0, 0xF0, 0x04, 0, 0};
    // The two PLAs pull the return address, so the RTS takes its target from above the entry stack
    // level and the call ends as a stack failure.
    Captured c = quietly([&] { return cyc_mod_call(0x8110, &r); });
    EXPECT_FALSE(c.result);
    EXPECT_EQ(c.err.rfind("[cyc mod] isolated call to $8110 did not return (stack after ", 0), 0u) << c.err;
    c = quietly([&] { return cyc_mod_call(0x8110, &r); });
    EXPECT_FALSE(c.result);
    EXPECT_EQ(c.err, "");

    c = quietly([&] { return cyc_mod_call(0x8130, &r); });
    EXPECT_EQ(c.err.rfind("[cyc mod] isolated call to $8130 did not return (jam after ", 0), 0u) << c.err;

    c = quietly([&] { return cyc_mod_call(0x8120, &r); });
    EXPECT_FALSE(c.result);
    // The JMP that passes 2,000,000 cycles completes (3 x 666,667).
    EXPECT_EQ(c.err, "[cyc mod] isolated call to $8120 did not return (budget after 2000001 cycles, pc $8120)\n");
    // The budget is checked after an instruction completes, so even 0 lets the two-cycle LDA run.
    // The default goes back in below, before other calls can meet the zero budget.
    cyc_mod_set_call_budget(0);
    c = quietly([&] { return cyc_mod_call(0x8100, &r); });
    EXPECT_EQ(c.err.rfind("[cyc mod] isolated call to $8100 did not return (budget after 2 cycles", 0), 0u) << c.err;
    cyc_mod_set_call_budget(CYC_MOD_DEFAULT_CALL_BUDGET);
    cyc_mod_isolate_end();
    cyc_mod_call_stats st;
    cyc_mod_stats(&st);
    // $8110 twice, then $8130, $8120 and $8100. The repeat that printed nothing still counts as a
    // call and a failure.
    EXPECT_EQ(st.calls, 5u);
    EXPECT_EQ(st.failed, 5u);
}

TEST(ModCall, CommittedCalls) {
    boot();
    const u16 pc = cpu.pc;
    const u8 s = cpu.s;
    const u64 cycles = cyc_cycle_count();
    const u64 ppu_hash = ppu_state_hash(0);
    cyc_mod_cpu_regs r{0, 0, 0, 0xF0, 0x04, 0, 0};
    // A commit keeps RAM, a and x, while pc, s, the cycle count and the PPU stay as they were, so
    // the main program can go on from where it stood.
    ASSERT_TRUE(cyc_mod_call_commit(0x8100, &r));
    EXPECT_EQ(r.pc, 0x5FFF);
    EXPECT_EQ(hw.ram[0x300], 0x42);
    EXPECT_EQ(hw.ram[0x1F0], 0x5F);  // the return address stays in RAM
    EXPECT_EQ(cpu.a, 0x42);
    EXPECT_EQ(cpu.x, 0x07);
    EXPECT_EQ(cpu.pc, pc);
    EXPECT_EQ(cpu.s, s);
    EXPECT_EQ(cyc_cycle_count(), cycles);
    EXPECT_EQ(ppu_state_hash(0), ppu_hash);
    EXPECT_FALSE(cyc_mod_isolated());

    hw.ram[0x300] = 0;
    // Taken after the store above, so the hash is the baseline for the refused call. One device
    // store is enough to drop the whole call, memory included.
    const u64 mem = cyc_mem_state_hash();
    Captured c = quietly([&] { return cyc_mod_call_commit(0x8140, &r); });
    EXPECT_FALSE(c.result);
    EXPECT_EQ(c.err, "[cyc mod] committed call to $8140 stored to 1 device register(s); not committed\n");
    EXPECT_EQ(cyc_mem_state_hash(), mem);
    EXPECT_EQ(ppu_state_hash(0), ppu_hash);

    ASSERT_TRUE(cyc_mod_isolate_begin());
    c = quietly([&] { return cyc_mod_call_commit(0x8100, &r); });
    EXPECT_FALSE(c.result);
    EXPECT_EQ(c.err, "[cyc mod] cyc_mod_call_commit($8100) inside an isolated scope\n");
    EXPECT_TRUE(cyc_mod_isolated());
    cyc_mod_isolate_end();
}

// The hook is a plain function pointer and cannot capture a local, so the addresses are gathered
// in a global.
std::vector<u16> g_apu_writes;
void on_apu_write(u16 address, u8, u64) { g_apu_writes.push_back(address); }

TEST(ModCall, ApuWriteHookLivesInsideAScope) {
    boot();
    // Outside a scope a hook is refused, but clearing it with null is accepted. The end of a scope
    // clears it too, as the last check shows.
    EXPECT_FALSE(cyc_mod_set_apu_write_hook(on_apu_write));
    EXPECT_TRUE(cyc_mod_set_apu_write_hook(nullptr));
    ASSERT_TRUE(cyc_mod_isolate_begin());
    ASSERT_TRUE(cyc_mod_set_apu_write_hook(on_apu_write));
    cyc_mod_cpu_regs r{0, 0, 0, 0xF0, 0x04, 0, 0};
    ASSERT_TRUE(cyc_mod_call(0x8150, &r));
    EXPECT_EQ(g_apu_writes, (std::vector<u16>{0x4000, 0x4001}));
    cyc_mod_isolate_end();
    EXPECT_EQ(cyc_mod_apu_write_hook, nullptr);
}

}  // namespace
