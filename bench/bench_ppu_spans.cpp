// The reference PPU's side of native intervals on a rendered line: dots per
// second of one interval through ppu_native_interval_run against the same
// cycles stepped tick by tick. The board and APU are doubles; the picture is
// a scrolled background with eight sprites on the line. Also: bulk $2007
// reads with rendering off through the span renderer's register side.
#include <benchmark/benchmark.h>

#include <cstring>

#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"
#include "tests/nes/device_doubles.h"

namespace {

void cycle() {
    hw_cycle_start(0x0000, HW_ACCESS_RAM_READ);
    hw_read(0x0000);
    hw_cycle_finish(0);
}

void write(u16 address, u8 value) {
    hw_cycle_start(address, HW_ACCESS_WRITE);
    hw_write(address, value);
    hw_cycle_finish(0);
}

struct Start {
    ppu_state p;
    hw_state h;
    u8 kind;
    u32 cycles;
};

// Powers on with rendering on and stops at the first tick-1 point of line 100
// where the reference allows an interval of at least 60 cycles.
bool setup(unsigned mapper, Start *out) {
    ppu_reference_only = 1;
    dbl_reset();
    dbl.chr.assign(8192, 0);
    for (unsigned i = 0; i < 8192; ++i) dbl.chr[i] = static_cast<u8>(i * 37 ^ i >> 5);
    dbl.chr_ram = true;
    cyc_set_region(0);
    cyc_power_on(0);
    hw_cart.mapper = static_cast<u16>(mapper);
    for (unsigned i = 0; i < 2048; ++i) ppu.ciram[i] = static_cast<u8>(i * 7);
    for (unsigned s = 0; s < 64; ++s) {
        ppu.oam[s * 4] = static_cast<u8>(s < 8 ? 96 : 0xF0);
        ppu.oam[s * 4 + 1] = static_cast<u8>(s * 3);
        ppu.oam[s * 4 + 2] = static_cast<u8>(s & 3);
        ppu.oam[s * 4 + 3] = static_cast<u8>(s * 29);
    }
    for (unsigned i = 0; i < 32; ++i) ppu.palette[i] = static_cast<u8>(i * 5 & 0x3F);
    for (int guard = 0; guard < 200000 && !(ppu.scanline == 241); ++guard) cycle();
    write(0x2005, 0x03);
    write(0x2005, 0x05);
    write(0x2001, 0x1E);
    for (int guard = 0; guard < 200000; ++guard) {
        cycle();
        if (ppu.scanline == 100 && hw.tick == 1 && ppu_native_interval_limit() >= 60) {
            out->p = ppu;
            out->h = hw;
            out->kind = ppu_dot_kind;
            out->cycles = ppu_native_interval_limit();
            return true;
        }
    }
    return false;
}

void restore(const Start &s) {
    ppu = s.p;
    hw = s.h;
    ppu_dot_kind = s.kind;
    ppu_sm_rest = 1;
}

void BM_RenderSpanInterval(benchmark::State &state) {
    Start s;
    if (!setup(static_cast<unsigned>(state.range(0)), &s)) {
        state.SkipWithError("no render span");
        return;
    }
    const u64 tiles0 = ppu_native_raster_tiles, spans0 = ppu_native_sprite_spans;
    u64 dots = 0;
    for (auto _ : state) {
        restore(s);
        ppu_native_interval_run(s.cycles, hw.align);
        dots += 3ull * s.cycles;
    }
    state.counters["dots_per_s"] = benchmark::Counter(static_cast<double>(dots), benchmark::Counter::kIsRate);
    state.counters["raster_tiles"] = static_cast<double>(ppu_native_raster_tiles - tiles0);
    state.counters["spans"] = static_cast<double>(ppu_native_sprite_spans - spans0);
}

void BM_RenderSpanTicks(benchmark::State &state) {
    Start s;
    if (!setup(0, &s)) {
        state.SkipWithError("no render span");
        return;
    }
    u64 dots = 0;
    for (auto _ : state) {
        restore(s);
        for (u32 i = 0; i < s.cycles; ++i) cycle();
        dots += 3ull * s.cycles;
    }
    state.counters["dots_per_s"] = benchmark::Counter(static_cast<double>(dots), benchmark::Counter::kIsRate);
}

u8 read(u16 address) {
    hw_cycle_start(address, HW_ACCESS_READ);
    const u8 v = hw_read(address);
    hw_cycle_finish(0);
    return v;
}

// 256 nametable bytes read through $2007 four CPU cycles apart (as a copy
// loop reads them), rendering off, the span renderer on.
void BM_DataReadsRenderingOff(benchmark::State &state) {
    ppu_reference_only = 0;
    dbl_reset();
    dbl.chr.assign(8192, 0);
    dbl.chr_ram = true;
    cyc_set_region(static_cast<unsigned>(state.range(0)));
    cyc_power_on(0);
    hw_cart.mapper = 0;
    for (unsigned i = 0; i < 2048; ++i) ppu.ciram[i] = static_cast<u8>(i * 7);
    if (!ppu_native_on) {
        state.SkipWithError("span renderer off");
        return;
    }
    u64 reads = 0;
    unsigned sum = 0;
    for (auto _ : state) {
        write(0x2006, 0x20);
        write(0x2006, 0x00);
        for (int i = 0; i < 256; ++i) {
            sum += read(0x2007);
            cycle();
            cycle();
            cycle();
        }
        reads += 256;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["reads_per_s"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate);
}

// Board 0 takes whole tiles; board 2 (not one the tile path serves) renders
// dot by dot with the sprite pixels prepared in advance.
BENCHMARK(BM_RenderSpanInterval)->Arg(0)->Arg(2);
BENCHMARK(BM_RenderSpanTicks);
// Region 0 (NTSC) and 1 (PAL).
BENCHMARK(BM_DataReadsRenderingOff)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
