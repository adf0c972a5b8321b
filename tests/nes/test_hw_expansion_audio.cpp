// Expansion audio: the level formulas of MMC5, VRC6, Sunsoft 5B and Namco
// 163, the 5B envelope, the VRC7 sample clock and silencing, the FM
// synthesiser's pitch, determinism, snapshot and state-load rebuild, and
// VRC6/VRC7 pitch measured from the generated levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nes/hw_opll.h"
#include "tests/audio_pitch.h"
#include "tests/nes/board_test_util.h"

namespace {

using namespace bt;

// --- MMC5 -----------------------------------------------------------------------------------

TEST(ExpansionAudio, Mmc5PulseConstantVolumeOneStepInEight) {
    ASSERT_TRUE(load(B::ines(5, 2, 1)));
    w(0x5015, 0x01);
    w(0x5000, 0x3F);  // duty 0, halt, constant volume 15
    w(0x5002, 0x00);
    w(0x5003, 0x08);
    // The length index is the top five bits of the $5003 write: 0x08 >> 3 = 1, and entry 1 of the
    // APU length table is 254.
    EXPECT_EQ(hw_cart.mmc5.pulse[0].length, 254);
    // The resting level is not zero. A constant term for 0xFF stays in both sums, and the pulse
    // shows as a further step of 15 * 0.00992 below it.
    const double base = -(0xFF * 0.004420049150665695 + 0 * 0.00992);
    const double on = -(0xFF * 0.004420049150665695 + 15 * 0.00992);
    int on_count = 0, total = 0;
    // 160 cycles hold a whole number of eight-step duty sequences at period 0, so the ratio can be
    // checked exactly: 20 of the 160 cycles must be on.
    for (int i = 0; i < 160; ++i) {
        run(1);
        const double l = hw_cart_audio_level();
        // The doubles are compared exactly, so the expected sums have to round the same way as the
        // level code does.
        EXPECT_TRUE(l == base || l == on) << l;
        on_count += l == on;
        ++total;
    }
    EXPECT_EQ(on_count * 8, total);
    u8 v = 0;
    ASSERT_TRUE(hw_cart_cpu_read(0x5015, &v));
    EXPECT_EQ(v, 1);
    w(0x5015, 0x00);  // clearing the enable bit zeroes the length
    EXPECT_EQ(hw_cart.mmc5.pulse[0].length, 0);
    run(1);
    EXPECT_EQ(hw_cart_audio_level(), base);
}

TEST(ExpansionAudio, Mmc5EnvelopeDecaysOnQuarterFrames) {
    ASSERT_TRUE(load(B::ines(5, 2, 1)));
    w(0x5015, 0x01);
    w(0x5000, 0x80);  // envelope, period 0
    // This write loads the length counter with 254 and asks the envelope to restart, which takes
    // effect at the next quarter frame.
    w(0x5003, 0x08);
    run(7457);  // first quarter frame: restart at 15
    EXPECT_EQ(hw_cart.mmc5.pulse[0].decay, 15);
    run(7457);
    // With period 0 the envelope drops one step per quarter frame, and two quarter frames have
    // taken the length from 254 to 252.
    EXPECT_EQ(hw_cart.mmc5.pulse[0].decay, 14);
    EXPECT_EQ(hw_cart.mmc5.pulse[0].length, 252);  // clocked on every quarter frame
}

// --- VRC6 ---------------------------------------------------------------------------------------

TEST(ExpansionAudio, Vrc6SawtoothAccumulates) {
    ASSERT_TRUE(load(B::ines(24, 8, 16)));
    // Rate 63 with period 0 and the enable bit set in $B002 gives the fastest possible run of the
    // accumulator, so a full ramp fits in 16 cycles.
    w(0xB000, 0x3F);
    w(0xB001, 0x00);
    w(0xB002, 0x80);
    std::vector<int> acc;
    for (int i = 0; i < 16; ++i) {
        run(1);
        acc.push_back(hw_cart.vrc6.accumulator);
        // The output uses the top five bits of the accumulator: 63 gives 7, and 252 gives 31.
        EXPECT_EQ(hw_cart_audio_level(), -(hw_cart.vrc6.accumulator >> 3) * 0.00992);
    }
    // The rate is added on every second step and the sum wraps at eight bits, so 252 + 63 = 315
    // becomes 59. After 122 the accumulator returns to 0, which makes the ramp 14 steps long.
    EXPECT_EQ(acc, (std::vector<int>{0, 63, 63, 126, 126, 189, 189, 252, 252, 59, 59, 122, 122, 0, 0, 63}));
    // Disabling the channel resets it.
    w(0xB002, 0x00);
    EXPECT_EQ(hw_cart.vrc6.accumulator, 0);
    EXPECT_EQ(hw_cart.vrc6.step[2], 0);
}

TEST(ExpansionAudio, Vrc6PulsePitch) {
    ASSERT_TRUE(load(B::ines(24, 8, 16)));
    w(0x9000, 0x7F);  // duty 7 (8 of 16 steps), volume 15
    w(0x9001, 0xFE);
    w(0x9002, 0x80);  // period $0FE
    // The level per CPU cycle, averaged over 40 cycles (44,744 Hz).
    std::vector<double> x;
    const int decim = 40;
    for (int n = 0; n < 4474; ++n) {
        double s = 0;
        // Averaging before thinning the signal out damps the harmonics of the square wave that
        // would otherwise fold back into the searched range.
        for (int i = 0; i < decim; ++i) {
            run(1);
            s += hw_cart_audio_level();
        }
        x.push_back(s / decim);
    }
    const double cpu = 1789772.727;
    // A period register of 254 means 255 cycles per duty step, and 16 steps make 4080 cycles, or
    // about 438.67 Hz.
    const double want = cpu / (16.0 * 255.0);
    // The level sits on one side of zero and so has a large constant part; starting the search at
    // 100 Hz keeps that from being taken for the pitch.
    const double got = peak_hz(x, cpu / decim, 100, 2000);
    EXPECT_NEAR(got, want, 1.0);
    RecordProperty("vrc6_pitch_hz", std::to_string(got));
    std::printf("VRC6 pulse period $0FE: expected %.2f Hz, measured %.2f Hz\n", want, got);
    // The halt bit of the control register stops the channels.
    w(0x9003, 0x01);
    const u16 t = hw_cart.vrc6.timer[0];
    run(10);
    // The timer itself has to stand still, which a channel that was merely muted would not
    // satisfy.
    EXPECT_EQ(hw_cart.vrc6.timer[0], t);
}

// --- Sunsoft 5B -----------------------------------------------------------------------------------

TEST(ExpansionAudio, S5bConstantChannelAndEnvelope) {
    ASSERT_TRUE(load(B::ines(69, 8, 16)));
    // Writes go through two ports: $C000 selects the sound register and $E000 supplies its value.
    auto reg = [](u8 r, u8 v) {
        w(0xC000, r);
        w(0xE000, v);
    };
    reg(7, 0x3F);  // tone and noise disabled: channels are on
    reg(8, 0x0F);
    // Volume 15 is table entry 31, with a gain of 1. The two zeros are the other channels, still
    // at volume 0.
    EXPECT_EQ(hw_cart_audio_level(), 0.1488 * (1.0 + 0.0 + 0.0));
    reg(8, 0x01);  // volume 1: table entry 3
    // A volume v maps to entry 2v + 1, and each entry is 1.5 dB, so volume 1 lies 28 entries, or
    // 42 dB, below full level.
    EXPECT_DOUBLE_EQ(hw_cart_audio_level(), 0.1488 * std::pow(10.0, (3 - 31) * 1.5 / 20.0));
    // Shape $0E ramps up and down repeatedly.
    reg(11, 1);
    reg(12, 0);
    // Writing register 13 restarts the envelope, so the period registers are set before it. Bit 4
    // of register 8 then makes channel A follow the envelope instead of a fixed volume.
    reg(13, 0x0E);
    reg(8, 0x10);
    std::vector<int> env;
    // The envelope moves one step per 16 cycles at period 1. A ramp has 32 steps, so 130 samples
    // cover two rises and two falls (128 steps).
    for (int t = 0; t < 130; ++t) {
        run(16);
        env.push_back(hw_cart.s5b.env);
    }
    int peaks = 0, troughs = 0;
    for (size_t i = 1; i + 1 < env.size(); ++i) {
        // Only the arrival at an extreme is counted, so an envelope that stays at 31 or 0 for
        // several samples adds one peak or trough.
        if (env[i] == 31 && env[i - 1] < 31) ++peaks;
        if (env[i] == 0 && env[i - 1] > 0) ++troughs;
    }
    EXPECT_GE(peaks, 2);
    EXPECT_GE(troughs, 2);
    // Entries 0 and 1 are silent. The decibel formula alone would still give them a small level,
    // hence the extra factor.
    EXPECT_EQ(hw_cart_audio_level(), 0.1488 * std::pow(10.0, (hw_cart.s5b.env - 31) * 1.5 / 20.0) *
                                         (hw_cart.s5b.env >= 2 ? 1.0 : 0.0));
    // Shape $00 falls once and holds at 0.
    reg(13, 0x00);
    // The fall takes 32 steps; the eight more run here show that the envelope stays at 0 and does
    // not start again.
    run(16 * 40);
    EXPECT_EQ(hw_cart.s5b.env, 0);
    EXPECT_EQ(hw_cart.s5b.hold, 1);
}

// --- Namco 163 ------------------------------------------------------------------------------------

TEST(ExpansionAudio, Namco163LevelBySubmapper) {
    struct Row {
        unsigned sub;
        double gain_db;  // < 0: silent
    };
    for (const Row &r : {Row{0, 12.0}, Row{1, 12.0}, Row{2, -1}, Row{3, 12.0}, Row{4, 16.5}, Row{5, 18.75}}) {
        SCOPED_TRACE(r.sub);
        ASSERT_TRUE(load(B::nes2(19, r.sub, 8, 16)));
        // The sample is set directly, so the test covers just the scaling per submapper and not
        // the wavetable channels.
        hw_cart.namco.sample = -75;
        // For 12 dB the factor is about 3.98, so -75 gives roughly -0.1975; 16.5 dB gives roughly
        // -0.3315.
        const double want = r.gain_db < 0 ? 0.0 : -75 * std::pow(10.0, r.gain_db / 20) * 0.1488 / 225;
        EXPECT_EQ(hw_cart_audio_level(), want);
        w(0xE000, 0x40);
        EXPECT_EQ(hw_cart_audio_level(), 0.0);
    }
}

// --- VRC7 -----------------------------------------------------------------------------------------

const OPLL &synth() {
    // The snapshot is copied into one static buffer, so each call overwrites what an earlier
    // reference points to. Callers keep values, not references, across calls. A VRC7 board must be
    // loaded, as the snapshot is empty on boards without a synthesiser.
    static std::vector<u8> buf;
    buf.resize(hw_cart_sound_snapshot_size());
    hw_cart_sound_snapshot(buf.data());
    return *reinterpret_cast<const OPLL *>(buf.data());
}

void vrc7_reg(u8 r, u8 v) {
    w(0x9010, r);
    w(0x9030, v);
}

// Channel 0 as a plain sine: modulator silent, carrier sustained.
void sine_patch(unsigned fnum, unsigned block) {
    // Registers 0 to 7 form the user instrument. Both operators are sustained at multiple 1, and
    // 0x3F in register 2 attenuates the modulator as far as it goes, leaving the carrier
    // unmodulated.
    vrc7_reg(0x00, 0x21);
    vrc7_reg(0x01, 0x21);
    vrc7_reg(0x02, 0x3F);
    vrc7_reg(0x03, 0x00);
    vrc7_reg(0x04, 0xF0);
    vrc7_reg(0x05, 0xF0);
    vrc7_reg(0x06, 0x00);
    vrc7_reg(0x07, 0x00);
    vrc7_reg(0x30, 0x00);
    vrc7_reg(0x10, static_cast<u8>(fnum));
    // This write comes last because bit 4 keys the note on, and the patch and low pitch bits must
    // be in place by then. F-number $16B in block 4 gives 0x10 | 0x08 | 0x01 = 0x19, with $6B in
    // register $10.
    vrc7_reg(0x20, static_cast<u8>(0x10 | block << 1 | (fnum >> 8)));
}

TEST(ExpansionAudio, Vrc7SampleClock) {
    ASSERT_TRUE(load(B::ines(85, 8, 16)));
    ASSERT_EQ(hw_cart_sound_snapshot_size(), sizeof(OPLL));
    run(36);
    // Each cycle adds 39374995 and a sample is due at 1417500000. After 36 cycles the sum is
    // 1417499820, just 180 short.
    EXPECT_EQ(hw_cart.vrc7.phase, 36u * 39374995u);
    EXPECT_EQ(synth().eg_counter, 0u);
    run(1);
    // The 37th cycle passes the limit and the remainder is kept: 1456874815 - 1417500000 =
    // 39374815. Dropping it would make the sample rate drift.
    EXPECT_EQ(hw_cart.vrc7.phase, 39374815u);
    EXPECT_EQ(synth().eg_counter, 1u);
    run(1789773 - 37);
    // 49,716 samples a second of CPU cycles (within one).
    EXPECT_NEAR(static_cast<double>(synth().eg_counter), 1789773.0 * 39374995.0 / 1417500000.0, 1.0);
    // Submapper 1 makes no samples.
    ASSERT_TRUE(load(B::nes2(85, 1, 8, 16)));
    run(100);
    EXPECT_EQ(hw_cart.vrc7.phase, 0u);
    EXPECT_EQ(synth().eg_counter, 0u);
}

TEST(ExpansionAudio, Vrc7PitchFromFnumberAndBlock) {
    struct Row {
        unsigned fnum, block;
    };
    for (const Row &r : {Row{0x16B, 4}, Row{0x120, 3}, Row{0x1C0, 5}}) {
        SCOPED_TRACE(r.fnum);
        ASSERT_TRUE(load(B::ines(85, 8, 16)));
        sine_patch(r.fnum, r.block);
        std::vector<double> x;
        u32 samples = synth().eg_counter;
        while (x.size() < 8192) {
            run(1);
            const u32 now = synth().eg_counter;
            // A value is taken only when the synthesiser has made a new sample, so the series is
            // at its own rate and holds no repeats.
            if (now != samples) {
                samples = now;
                x.push_back(hw_cart.vrc7.output);
            }
        }
        double energy = 0;
        for (double v : x) energy += v * v;
        // Without a floor on the energy, near silence could still yield some peak and the pitch
        // check would mean little.
        EXPECT_GT(energy / static_cast<double>(x.size()), 1e5);  // real sound
        const double rate = 3579545.0 / 72.0;
        // For example, F-number $16B (363) in block 4 gives 363 * 49715.9 / 32768, about 550.75
        // Hz.
        const double want = r.fnum * rate / static_cast<double>(1u << (19 - r.block));
        const double got = peak_hz(x, rate, 50, 3000);
        EXPECT_NEAR(got, want, 1.5);
        std::printf("VRC7 fnum $%03X block %u: expected %.2f Hz, measured %.2f Hz\n", r.fnum, r.block, want, got);
        // The level follows the output.
        EXPECT_EQ(hw_cart_audio_level(), hw_cart.vrc7.output * (-1.0 / 32768.0));
    }
}

TEST(ExpansionAudio, Vrc7SilencedByResetBitAndTestRegister) {
    ASSERT_TRUE(load(B::ines(85, 8, 16)));
    sine_patch(0x16B, 4);
    run(2000);
    bool any = false;
    // A sine passes through zero, so one reading proves nothing; 200 cycles span at least five
    // samples. The zero checks below depend on sound being present here.
    for (int i = 0; i < 200; ++i) {
        run(1);
        any |= hw_cart.vrc7.output != 0;
    }
    ASSERT_TRUE(any);
    vrc7_reg(0x0F, 0x04);
    run(200);
    EXPECT_EQ(hw_cart.vrc7.output, 0);
    vrc7_reg(0x0F, 0x00);
    run(200);
    // ctrl bit 6: silent, ports ignored; clearing it does not restore the registers.
    w(0xE000, 0x40);
    EXPECT_EQ(hw_cart.vrc7.reg[0x10], 0);
    run(100);
    EXPECT_EQ(hw_cart.vrc7.output, 0);
    EXPECT_EQ(synth().am_level, 0u);
    vrc7_reg(0x10, 0x55);
    EXPECT_EQ(hw_cart.vrc7.reg[0x10], 0);
    w(0xE000, 0x00);
    EXPECT_EQ(hw_cart.vrc7.reg[0x20], 0);
    // The key-on bit was lost with register $20, so the channel has nothing to play until it is
    // written again.
    run(500);
    EXPECT_EQ(hw_cart.vrc7.output, 0);
    // Registers outside the passed set are ignored.
    vrc7_reg(0x0E, 0x20);
    // The channel registers end at $15, as this chip has six channels, and register $0E belongs to
    // the rhythm section it lacks.
    vrc7_reg(0x16, 0x20);
    EXPECT_EQ(hw_cart.vrc7.reg[0x0E], 0);
    EXPECT_EQ(hw_cart.vrc7.reg[0x16], 0);
}

// Takes one reading per CPU cycle, so each sample appears about 36 times and comparing two vectors
// also checks when samples change. The machine is left advanced by that many cycles.
std::vector<i16> outputs(int cycles) {
    std::vector<i16> out;
    for (int i = 0; i < cycles; ++i) {
        run(1);
        out.push_back(hw_cart.vrc7.output);
    }
    return out;
}

TEST(ExpansionAudio, Vrc7SnapshotAndStateLoadReproduceSamples) {
    ASSERT_TRUE(load(B::ines(85, 8, 16)));
    sine_patch(0x120, 4);
    vrc7_reg(0x31, 0x32);  // channel 1 on built-in instrument 3
    vrc7_reg(0x11, 0x80);
    vrc7_reg(0x21, 0x19);
    run(3000);
    // The cartridge payload and the synthesiser snapshot are separate saves, and the test puts
    // hw.cycles back by hand as a third part.
    std::vector<u8> cart(HW_CART_PAYLOAD_SIZE), snd(hw_cart_sound_snapshot_size());
    hw_cart_save_payload(cart.data());
    hw_cart_sound_snapshot(snd.data());
    const u64 cycles = hw.cycles;
    const u64 digest = hw_cart_state_hash(0);
    const std::vector<i16> a = outputs(4000);
    // Snapshot restore: identical following samples and digest.
    ASSERT_TRUE(hw_cart_load_payload(cart.data(), cart.size()));
    hw_cart_sound_restore(snd.data());
    hw.cycles = cycles;
    EXPECT_EQ(hw_cart_state_hash(0), digest);
    EXPECT_EQ(outputs(4000), a);
    // A state load rebuilds the synthesiser from the copies, keeping the
    // board's fields.
    ASSERT_TRUE(hw_cart_load_payload(cart.data(), cart.size()));
    // This path does not use the snapshot, only the register copies in the payload. The test
    // therefore asks for sound afterwards, not for the same samples as before.
    hw_cart_sound_reloaded();
    EXPECT_EQ(std::memcmp(&hw_cart.vrc7, cart.data() + offsetof(hw_cart_state, vrc7), sizeof hw_cart.vrc7), 0);
    EXPECT_EQ(synth().reg[0x10], 0x20);
    EXPECT_EQ(synth().reg[0x21], 0x19);
    EXPECT_EQ(synth().reg[0x31], 0x32);
    hw.cycles = cycles;
    const std::vector<i16> b = outputs(4000);
    bool sound = false;
    for (i16 v : b) sound |= v != 0;
    EXPECT_TRUE(sound);
    // Equal synthesiser states give equal digests; a different one differs.
    ASSERT_TRUE(hw_cart_load_payload(cart.data(), cart.size()));
    hw_cart_sound_restore(snd.data());
    const u64 d1 = hw_cart_state_hash(0);
    hw_cart_sound_restore(snd.data());
    EXPECT_EQ(hw_cart_state_hash(0), d1);
    // Five cycles are shorter than one sample period, yet the digest must already differ.
    run(5);
    EXPECT_NE(hw_cart_state_hash(0), d1);
}

TEST(ExpansionAudio, Vrc7DeterministicAcrossPowerOns) {
    std::vector<i16> first;
    // The second pass loads the board after the first has played 20000 cycles, so anything left
    // over from that run would show as a difference.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(load(B::ines(85, 8, 16)));
        vrc7_reg(0x30, 0x10);  // built-in instrument 1
        vrc7_reg(0x10, 0xAC);
        vrc7_reg(0x20, 0x17);
        const std::vector<i16> o = outputs(20000);
        if (pass == 0)
            first = o;
        else
            EXPECT_EQ(o, first);
    }
}

OPLL *no_synth(u32, u32) { return nullptr; }

TEST(ExpansionAudioDeathTest, Vrc7AllocationFailureEndsTheProcess) {
    // The statement runs in a child process, so the replaced factory does not reach the other
    // tests. The message is matched against the child's error output.
    EXPECT_EXIT(
        {
            hw_opll_factory = no_synth;
            load(B::ines(85, 8, 16));
        },
        testing::ExitedWithCode(1), "Unable to allocate VRC7 sound core");
}

TEST(ExpansionAudio, FamicomOnlyAndOtherBoardsSilent) {
    for (unsigned m : {19u, 24u, 26u, 85u}) {
        ASSERT_TRUE(load(m == 19 ? B::ines(19, 8, 16) : B::ines(m, 8, 16)));
        EXPECT_TRUE(hw_cart_famicom_only(0)) << m;
    }
    ASSERT_TRUE(load(B::ines(4, 8, 16)));
    EXPECT_FALSE(hw_cart_famicom_only(0));
    EXPECT_EQ(hw_cart_audio_level(), 0.0);
    EXPECT_EQ(hw_cart_sound_snapshot_size(), 0u);
}

}  // namespace
