// The program-ROM guard (generation, untracked and exhausted images, boards
// whose layout the comparison knows) and the profiler's report: its lines at
// exit and in a caller's buffer, and the per-PC histogram file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "nes/cpu6502.h"
#include "nes/cpu6502_interp.h"
#include "nes/hw_cart.h"
#include "nes/hw_cart_load.h"
#include "nes/hw_machine.h"
#include "nes/hw_ppu.h"
#include "nes/hw_prg_guard.h"
#include "nes/hw_profiler.h"
#include "tests/child_process.h"
#include "tests/nes/ines_builder.h"

namespace {

std::vector<u8> cart(unsigned mapper) {
    std::ifstream in(NATIVE_IV_BIN, std::ios::binary);
    std::vector<u8> prg(std::istreambuf_iterator<char>(in), {});
    ines::Builder b = ines::Builder::ines(mapper, 2, mapper == 0 ? 1 : 0);
    b.prg = prg;
    return b.bytes();
}

void boot(unsigned mapper) {
    const std::vector<u8> img = cart(mapper);
    ASSERT_TRUE(cyc_load_ines(img.data(), img.size()));
    ASSERT_TRUE(cyc_set_region(0));
    cyc_power_on(0);
    cpu_power_on();
    hw.ram[0] = 0;
    cpu_power_on_sequence();
}

TEST(PrgGuard, ImageEpochUntrackedAndExhausted) {
    boot(1);
    const u64 e = hw_prg_guard_epoch;
    EXPECT_GT(e, 0u);
    u64 len = 0;
    EXPECT_EQ(hw_prg_guard_image(&len), hw_cart.prg_data);
    EXPECT_EQ(len, hw_cart.prg_size);
    hw_prg_guard_write(false);
    EXPECT_EQ(hw_prg_guard_epoch, e + 1);
    EXPECT_NE(hw_prg_guard_image(&len), nullptr);
    hw_prg_guard_write(true);  // a patch the guard cannot follow
    EXPECT_EQ(hw_prg_guard_epoch, e + 2);
    EXPECT_EQ(hw_prg_guard_image(&len), nullptr);
    hw_prg_guard_load();  // the whole image replaced: trusted again
    EXPECT_EQ(hw_prg_guard_epoch, e + 3);
    EXPECT_NE(hw_prg_guard_image(&len), nullptr);
    // The generation cannot advance past its largest value.
    hw_prg_guard_epoch = UINT64_MAX;
    hw_prg_guard_write(false);
    EXPECT_EQ(hw_prg_guard_epoch, UINT64_MAX);
    EXPECT_EQ(hw_prg_guard_image(&len), nullptr);
    hw_prg_guard_load();
    EXPECT_EQ(hw_prg_guard_image(&len), nullptr) << "exhausted until the next load";
    // A load resets the flags and advances from the current value.
    hw_prg_guard_epoch = 5;
    boot(1);
    EXPECT_EQ(hw_prg_guard_epoch, 6u);
    EXPECT_NE(hw_prg_guard_image(&len), nullptr);
    const u8 *ref = hw_prg_guard_reference(&len);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(len, hw_cart.prg_size);
    // Boards whose PRG layout the comparison does not understand.
    boot(2);
    EXPECT_EQ(hw_prg_guard_image(&len), nullptr);
    boot(0);
    EXPECT_NE(hw_prg_guard_image(&len), nullptr);
}

std::string line_of(const std::string &text, const std::string &start) {
    size_t at = text.find("\n" + start);
    if (at == std::string::npos) {
        if (text.compare(0, start.size(), start) != 0) return "";
        at = 0;
    } else {
        ++at;
    }
    return text.substr(at, text.find('\n', at) - at);
}

void run_frames(int n) {
    for (int f = 0; f < n; ++f) {
        hw_frame_done = 0;
        while (!hw_frame_done) cpu_interp_step();
        ++hr_frames;
    }
}

TEST(Profiler, ReportAtExitAndIntoABuffer) {
    const std::string out = child_stream(1, [] {
        boot(1);
        run_frames(6);
    });
    unsigned long long frames = 0, nmi = 0, irq = 9;
    ASSERT_EQ(std::sscanf(line_of(out, "HR_frames").c_str(), "HR_frames frames=%llu nmi=%llu irq=%llu", &frames, &nmi,
                          &irq),
              3)
        << out;
    EXPECT_GE(frames, 6u);
    EXPECT_GE(nmi, 3u);
    EXPECT_EQ(irq, 0u);
    EXPECT_EQ(line_of(out, "HR_board"),
              "HR_board mapper=1 name=" + std::string(hw_cart_mapper_name(1)) +
                  " intervals=deadline decline=none region=ntsc extra_lines=0");
    EXPECT_NE(line_of(out, "HR_apu_operation built=1"), "");
    EXPECT_NE(line_of(out, "HR_wait built=1 active=1"), "");
    const std::string pn = line_of(out, "HR_ppu_native on=1 fallback=none");
    ASSERT_NE(pn, "") << out;
    EXPECT_EQ(pn.find("frames_drawn=0 "), std::string::npos) << pn;
    EXPECT_NE(line_of(out, "HR_full_site none="), "");
    EXPECT_NE(line_of(out, "HR_interval_len_log2 b0="), "");

    // The same report captured into a buffer; a short buffer truncates.
    boot(1);
    run_frames(1);
    std::vector<char> buf(1 << 16);
    const size_t n = hr_report(buf.data(), buf.size());
    ASSERT_GT(n, 0u);
    const std::string text(buf.data(), n);
    EXPECT_NE(line_of(text, "HR_guest instructions="), "");
    EXPECT_NE(line_of(text, "HR_io_write w2000="), "") << text;
    char small[40];
    EXPECT_EQ(hr_report(small, sizeof small), sizeof small - 1);
    EXPECT_EQ(std::string(small).size(), sizeof small - 1);
    EXPECT_EQ(hr_report(nullptr, 10), 0u);
}

TEST(Profiler, ClockReasonsLargestFirst) {
    boot(1);
    run_frames(6);
    hr_clock_reason_row rows[25];
    u64 total = 0, dma = 0;
    const size_t n = hr_clock_reasons(rows, 25, &total, &dma);
    ASSERT_GT(n, 0u);
    u64 sum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += rows[i].cycles;
        if (i) {
            EXPECT_GE(rows[i - 1].cycles, rows[i].cycles);
        }
    }
    EXPECT_EQ(sum, total);
    EXPECT_GT(dma, 0u);  // the NMI handler's sprite DMA
}

// The histogram is set up by the first power-on of a process, so this runs
// in a fresh one.
TEST(Profiler, PcHistogramChild) {
    if (!std::getenv("HR_PCHIST_CHILD")) GTEST_SKIP() << "run by PcHistogramFile";
    boot(1);
    ASSERT_EQ(hr_pc_active, 1);
    run_frames(4);
}

TEST(Profiler, PcHistogramFile) {
    char path[] = "/tmp/hr_pchist_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    child_stream(1, [&] {
        setenv("HR_PCHIST", path, 1);
        setenv("HR_PCHIST_CHILD", "1", 1);
        execl("/proc/self/exe", "/proc/self/exe", "--gtest_filter=Profiler.PcHistogramChild",
              static_cast<char *>(nullptr));
        std::_Exit(3);
    });
    std::ifstream in(path);
    std::string line;
    size_t rows = 0;
    unsigned last_key = 0;
    bool prg_key = false;
    while (std::getline(in, line)) {
        unsigned key = 0, fetches = 0;
        unsigned long long cycles = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%5X %llu %u", &key, &cycles, &fetches), 3) << line;
        if (rows) {
            EXPECT_GT(key, last_key);
        }
        EXPECT_TRUE(cycles || fetches) << line;
        last_key = key;
        prg_key = prg_key || key >= 0x8000;
        ++rows;
    }
    std::remove(path);
    EXPECT_GT(rows, 10u);
    // PRG keys: the window's PRG offset with the address's low 12 bits, above
    // $8000; RAM keys (the RAM routine at $0300) below.
    EXPECT_TRUE(prg_key);
}

TEST(Profiler, NoHistogramWithoutTheVariable) {
    unsetenv("HR_PCHIST");
    boot(1);
    EXPECT_EQ(hr_pc_active, 0);
    EXPECT_EQ(hr_pc_cyc, nullptr);
}

}  // namespace
