// Audio output stage: sample rates and lag, ring, mixer tables, int16
// conversion, "AOUT" save/load, the unobserved switch, detached voices and a
// measured tone written to a WAV file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "nes/cpu6502.h"
#include "nes/hw_apu_internal.h"
#include "tests/nes/apu_test_util.h"
#include "tests/wav_file.h"

namespace {

std::vector<i16> drain() {
    std::vector<i16> out(40000);
    out.resize(apu_audio_read(out.data(), out.size()));
    return out;
}

double cps48() { return 1789772.6666666667 / 48000; }

TEST(ApuOutput, SampleRateAndBandLimitedLag) {
    const unsigned n = 40000;
    std::vector<size_t> counts;
    for (int mode : {0, 1}) {
        apt::fresh();
        apu_set_audio_synthesis(mode);
        apu_audio_enable(true, 48000);
        EXPECT_EQ(apu_audio_synthesis(), mode);
        EXPECT_DOUBLE_EQ(audio.cycles_per_sample, cps48());
        apt::idle(n);
        counts.push_back(drain().size());
    }
    apu_set_audio_synthesis(0);
    EXPECT_NEAR(static_cast<double>(counts[0]), n / cps48(), 1.0);  // one per ~37.3 cycles
    EXPECT_NEAR(static_cast<double>(counts[1]), static_cast<double>(counts[0]) - 32, 1.0);
}

// The cycles to the next sample are the least k >= 1 with phase + k reaching
// the cycles per sample in doubles, whatever the gap's rounding.
TEST(ApuOutput, CyclesToSampleIsTheLeastReachingCount) {
    const double c = cps48();
    struct Row {
        double cps, phase;
    } rows[] = {
        {c, 0.0}, {c, 0.5}, {c, c - 1e-9}, {c, c - 1.0}, {c, c - 2.0}, {c, 0.2666666666666657},
        {37.0, 0.0}, {37.0, 1.0}, {37.0, 36.0}, {37.0, 36.5}, {1.0, 0.0}, {1.0, 0.999999},
        {2.0, 1e-300}, {1e6 + 0.25, 0.125}, {3.0, std::nextafter(1.0, 0.0)}, {40.1, 3.1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.cps << " " << r.phase);
        audio.cycles_per_sample = r.cps;
        audio.phase = r.phase;
        u32 least = 1;
        while (r.phase + static_cast<double>(least) < r.cps) ++least;
        EXPECT_EQ(audio_cycles_to_sample(), least);
    }
    audio.cycles_per_sample = 1e12;
    audio.phase = 0.0;
    EXPECT_EQ(audio_cycles_to_sample(), 0xFFFFFFFFu);
}

TEST(ApuOutput, RingKeeps32767Samples) {
    apt::fresh();
    apu_audio_enable(true, 48000);
    for (int i = 0; i < 32768 + 500; ++i) apu_debug_emit(0.001 * (i % 100));
    EXPECT_EQ(apu_audio_available(), 32767u);
    std::vector<i16> all = drain();
    EXPECT_EQ(all.size(), 32767u);
    EXPECT_TRUE(drain().empty());
    apu_debug_emit(0.5);
    EXPECT_EQ(drain().size(), 1u);
}

TEST(ApuOutput, MixerTables) {
    apt::fresh();
    apu_audio_enable(true, 44100);
    EXPECT_EQ(audio.pulse_table[0], 0.0f);
    EXPECT_EQ(audio.tnd_table[0], 0.0f);
    const std::pair<int, double> pulse[] = {{1, 0.011609139523578026}, {15, 0.1488159534690486}, {30, 0.25751258087706685}};
    for (auto [n, v] : pulse) EXPECT_EQ(audio.pulse_table[n], static_cast<float>(v)) << n;
    const std::pair<int, double> tnd[] = {{1, 0.006699823979696262}, {101, 0.48013796508757145}, {202, 0.742467605380763}};
    for (auto [n, v] : tnd) EXPECT_EQ(audio.tnd_table[n], static_cast<float>(v)) << n;
    // The APU's mix: a constant-volume pulse 1 at level 9 alone.
    apt::bus_write(0x4015, 0x01);
    apt::bus_write(0x4000, 0x99);  // duty 2 (steps 1-4 high), constant 9
    apt::bus_write(0x4002, 0x40);
    apt::bus_write(0x4003, 0x08);
    u8 l[5];
    for (int i = 0; i < 300; ++i) {
        apt::idle(1);
        apu_channel_levels(l);
        if (l[0]) break;
    }
    EXPECT_EQ(l[0], 9);
    EXPECT_EQ(l[2], 15);  // the triangle rests at its power-on output
    EXPECT_EQ(audio.cached_level,
              static_cast<double>(audio.pulse_table[9]) + static_cast<double>(audio.tnd_table[45]));
    apu_set_audio_mute(0x01);
    apu_channel_levels(l);
    EXPECT_EQ(l[0], 0);
}

TEST(ApuOutput, Int16ConversionTruncatesAndClamps) {
    const double dt = 1.0 / 48000;
    const double a1 = 0.0017683882565766166 / (0.0017683882565766166 + dt);
    const double a2 = 0.0003617157797543079 / (0.0003617157797543079 + dt);
    const double b = dt / (1.1368210220849678e-05 + dt);
    const double a3 = 0.004301484948429608 / (0.004301484948429608 + dt);
    struct Case {
        int console;
        double target;  // value x 30000 of the first output
        i16 expected;
    };
    const Case cases[] = {{1, 100.9, 100}, {1, -100.9, -100}, {2, 2000.7, 2000}, {2, -2000.7, -2000},
                          {1, 1e6, 32767}, {2, -1e6, -32768}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        apt::fresh();
        apu_set_console(c.console);
        apu_audio_enable(true, 48000);
        double gain = c.console == 2 ? a3 : a1 * a2 * b;
        apu_debug_emit(c.target / 30000.0 / gain);
        std::vector<i16> s = drain();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0], c.expected);
    }
    apu_set_console(0);
}

// A short tone on pulse 1 and noise, through the bus.
void start_tone() {
    apt::bus_write(0x4015, 0x09);
    apt::bus_write(0x4000, 0xB8);
    apt::bus_write(0x4002, 0x80);
    apt::bus_write(0x4003, 0x01);
    apt::bus_write(0x400C, 0x34);
    apt::bus_write(0x400E, 0x03);
    apt::bus_write(0x400F, 0x08);
}

std::vector<u8> valid_payload(int rate, int mode = 0) {
    apt::fresh();
    apu_set_audio_synthesis(mode);
    apu_audio_enable(true, rate);
    start_tone();
    apt::idle(3000);
    apu_set_audio_synthesis(0);
    return apt::aout_bytes();
}

TEST(ApuOutput, AoutRefusals) {
    std::vector<u8> good = valid_payload(48000);
    ASSERT_EQ(good.size(), 67728u);
    EXPECT_TRUE(apu_output_load(good.data(), good.size(), false));
    auto with = [&](size_t off, auto v) {
        std::vector<u8> p = good;
        std::memcpy(p.data() + off, &v, sizeof v);
        return p;
    };
    const double inf = INFINITY;
    struct Case {
        const char *name;
        std::vector<u8> payload;
    };
    const Case cases[] = {
        {"version", with(0, u32{3})},
        {"enabled", with(4, u32{2})},
        {"profile", with(8, u32{3})},
        {"count", with(12, u32{1000})},
        {"write index", with(16, u32{32768})},
        {"read index", with(20, u32{40000})},
        {"cycles per sample NaN", with(24, std::nan(""))},
        {"cycles per sample below 1", with(24, 0.5)},
        {"phase at cycles per sample", with(32, cps48())},
        {"negative phase", with(32, -1.0)},
        {"sum", with(40, 1e12)},
        {"filter", with(56, inf)},
        {"filter magnitude", with(96, 2e6)},
        {"mode", with(65640, u32{2})},
        {"last level", with(65664, std::nan(""))},
        {"step", with(65680 + 8 * 17, -3e6)},
    };
    for (const Case &c : cases) EXPECT_FALSE(apu_output_load(c.payload.data(), c.payload.size(), true)) << c.name;
    EXPECT_FALSE(apu_output_load(nullptr, 67728, false));
    EXPECT_FALSE(apu_output_load(good.data(), 67727, false));
    // Another rate is refused while both are enabled, accepted by a disabled stage.
    std::vector<u8> at44 = valid_payload(44100);
    apt::fresh();
    apu_audio_enable(true, 48000);
    EXPECT_FALSE(apu_output_load(at44.data(), at44.size(), false));
    apu_audio_enable(false, 0);
    EXPECT_TRUE(apu_output_load(at44.data(), at44.size(), true));
}

TEST(ApuOutput, AoutOfAnotherModeResetsTheOutput) {
    std::vector<u8> band = valid_payload(48000, 1);
    apt::fresh();
    apu_audio_enable(true, 48000);
    start_tone();
    apt::idle(2000);
    ASSERT_GT(apu_audio_available(), 0u);
    EXPECT_TRUE(apu_output_load(band.data(), band.size(), true));
    EXPECT_EQ(apu_audio_available(), 0u);
    EXPECT_EQ(audio.count, 0u);
    EXPECT_EQ(audio.filter[4], 0.0);
}

class AoutResume : public ::testing::TestWithParam<int> {};

TEST_P(AoutResume, SavedMidRunContinuesWithIdenticalSamples) {
    apt::fresh();
    apu_set_audio_synthesis(GetParam());
    apu_audio_enable(true, 48000);
    apu_set_audio_synthesis(0);
    start_tone();
    apt::idle(12345);
    drain();
    std::vector<u8> rec = apt::record_bytes();
    std::vector<u8> out = apt::aout_bytes();
    apt::idle(30000);
    std::vector<i16> first = drain();
    size_t size;
    std::memcpy(apu_state_ptr(&size), rec.data(), rec.size());
    ASSERT_TRUE(apu_output_load(out.data(), out.size(), true));
    apt::idle(30000);
    std::vector<i16> second = drain();
    ASSERT_GT(first.size(), 700u);
    EXPECT_EQ(first, second);
}

INSTANTIATE_TEST_SUITE_P(Modes, AoutResume, ::testing::Values(0, 1));

TEST(ApuOutput, UnobservedSkipsOutputAndRestartsTheAverage) {
    apt::fresh();
    apu_audio_enable(true, 48000);
    start_tone();
    apt::idle(1010);
    drain();
    ASSERT_GT(audio.count, 0u);
    u32 count = audio.count;
    u64 spans = unobserved_spans, cycles = unobserved_output_cycles;
    EXPECT_EQ(cyc_audio_output_unobserved(2, true), 0u);
    apt::idle(5000);
    EXPECT_EQ(apu_audio_available(), 0u);
    EXPECT_EQ(audio.count, count);
    EXPECT_EQ(unobserved_spans, spans + 1);
    EXPECT_EQ(unobserved_output_cycles, cycles + 5000);
    EXPECT_EQ(cyc_audio_output_unobserved(1, true), 2u);  // still unobserved, no new span
    EXPECT_EQ(unobserved_spans, spans + 1);
    EXPECT_EQ(cyc_audio_output_unobserved(3, false), 3u);
    EXPECT_EQ(audio.count, 0u);
    EXPECT_EQ(audio.phase, 0.0);
    EXPECT_EQ(audio.sum, 0.0);
    apt::idle(100);
    EXPECT_EQ(drain().size(), 2u);
}

// ---- Detached voices ----------------------------------------------------------

struct FetchLog {
    std::vector<u16> addresses;
};

u8 fetch_byte(void *user, u16 address) {
    static_cast<FetchLog *>(user)->addresses.push_back(address);
    return static_cast<u8>(address * 7);
}

std::vector<cyc_apu_voice_write> tone_writes() {
    return {{0, 0x4015, 0x1F, 0}, {0, 0x4000, 0xBF, 0}, {0, 0x4002, 0x90, 0}, {0, 0x4003, 0x00, 0},
            {10, 0x4010, 0x0F, 0}, {10, 0x4013, 0x02, 0}, {20, 0x4015, 0x1F, 0}, {100, 0x4008, 0x7F, 0},
            {100, 0x400A, 0x30, 0}, {100, 0x400B, 0x08, 0}};
}

TEST(ApuVoice, Refusals) {
    apt::fresh();
    FetchLog log;
    EXPECT_EQ(cyc_apu_voice_new(0, fetch_byte, &log), nullptr);
    EXPECT_EQ(cyc_apu_voice_new(384001, fetch_byte, &log), nullptr);
    cyc_apu_voice *v = cyc_apu_voice_new(48000, fetch_byte, &log);
    ASSERT_NE(v, nullptr);
    std::vector<cyc_apu_voice_write> many(513, cyc_apu_voice_write{0, 0x4000, 0, 0});
    std::vector<cyc_apu_voice_write> max(512, cyc_apu_voice_write{0, 0x4000, 0, 0});
    struct Case {
        const char *name;
        std::vector<cyc_apu_voice_write> writes;
        u32 cycles;
        bool ok;
    };
    const Case cases[] = {
        {"plain", tone_writes(), 1000, true},
        {"512 writes", max, 10, true},
        {"513 writes", many, 10, false},
        {"sprite DMA", {{0, 0x4014, 2, 0}}, 10, false},
        {"controller strobe", {{0, 0x4016, 1, 0}}, 10, false},
        {"outside the APU", {{0, 0x4018, 1, 0}}, 10, false},
        {"unsorted", {{5, 0x4000, 1, 0}, {4, 0x4000, 1, 0}}, 10, false},
        {"write after the end", {{11, 0x4000, 1, 0}}, 10, false},
        {"write at the end", {{10, 0x4000, 1, 0}}, 10, true},
        {"no cycles", {}, 0, false},
        {"too many cycles", {}, 65537, false},
        {"most cycles", {}, 65536, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cyc_apu_voice_run(v, c.writes.data(), c.writes.size(), c.cycles, 0x1F), c.ok) << c.name;
    EXPECT_FALSE(cyc_apu_voice_run(nullptr, nullptr, 0, 10, 0x1F));
    EXPECT_FALSE(cyc_apu_voice_run(v, nullptr, 1, 10, 0x1F));
    hw_isolated.active = 1;
    EXPECT_FALSE(cyc_apu_voice_run(v, nullptr, 0, 10, 0x1F));
    EXPECT_EQ(cyc_apu_voice_new(48000, fetch_byte, &log), nullptr);
    hw_isolated.active = 0;
    cyc_apu_voice_free(v);
}

TEST(ApuVoice, RunLeavesTheGameUntouched) {
    for (bool deferred : {false, true}) {
        SCOPED_TRACE(deferred);
        apt::fresh(0, deferred);
        apu_audio_enable(true, 48000);
        apu_set_audio_mute(0x04);
        start_tone();
        apt::idle(777);
        // Entering a voice settles the game's deferred cycles; do it first.
        apu_operation_sync();
        const u8 *raw = reinterpret_cast<const u8 *>(&apu);
        std::vector<u8> rec(raw, raw + sizeof apu);
        std::vector<u8> out = apt::aout_bytes();
        u32 pending = apu_operation_pending, deadline = apu_operation_deadline;
        u8 active = apu_operation_active;
        u64 ev_cycles = apu_native_event_cycles, ev_spans = apu_native_event_spans;
        FetchLog log;
        cyc_apu_voice *v = cyc_apu_voice_new(44100, fetch_byte, &log);
        ASSERT_NE(v, nullptr);
        auto w = tone_writes();
        ASSERT_TRUE(cyc_apu_voice_run(v, w.data(), w.size(), 20000, 0x1F));
        EXPECT_EQ(apu_operation_pending, pending);
        EXPECT_EQ(apu_operation_deadline, deadline);
        EXPECT_EQ(apu_operation_active, active);
        EXPECT_EQ(apu_native_event_cycles, ev_cycles);
        EXPECT_EQ(apu_native_event_spans, ev_spans);
        EXPECT_EQ(audio_mute_mask, 0x04);
        EXPECT_EQ(voice_busy, 0);
        EXPECT_EQ(std::vector<u8>(raw, raw + sizeof apu), rec);
        EXPECT_EQ(apt::aout_bytes(), out);
        // The voice made sound and fetched its DMC bytes.
        std::vector<i16> s(2000);
        size_t n = cyc_apu_voice_read(v, s.data(), s.size());
        EXPECT_GT(n, 400u);
        ASSERT_FALSE(log.addresses.empty());
        EXPECT_EQ(log.addresses[0], 0xC000);
        cyc_apu_voice_free(v);
    }
}

TEST(ApuVoice, GameStateByteIdenticalAcrossARun) {
    apt::fresh();
    apu_audio_enable(true, 48000);
    start_tone();
    apt::idle(500);
    std::vector<u8> rec = apt::record_bytes();
    std::vector<u8> out = apt::aout_bytes();
    FetchLog log;
    cyc_apu_voice *v = cyc_apu_voice_new(48000, fetch_byte, &log);
    auto w = tone_writes();
    ASSERT_TRUE(cyc_apu_voice_run(v, w.data(), w.size(), 5000, 0x0F));
    EXPECT_EQ(apt::record_bytes(), rec);
    EXPECT_EQ(apt::aout_bytes(), out);
    cyc_apu_voice_free(v);
}

TEST(ApuVoice, StateRoundTripAndChecks) {
    apt::fresh();
    FetchLog log;
    cyc_apu_voice *v = cyc_apu_voice_new(48000, fetch_byte, &log);
    auto w = tone_writes();
    ASSERT_TRUE(cyc_apu_voice_run(v, w.data(), w.size(), 3000, 0x1F));
    std::vector<i16> buf(4000);
    cyc_apu_voice_read(v, buf.data(), buf.size());
    EXPECT_EQ(cyc_apu_voice_state_size(), 67872u);
    std::vector<u8> st(67872);
    ASSERT_TRUE(cyc_apu_voice_state_get(v, st.data(), st.size()));
    ASSERT_TRUE(cyc_apu_voice_state_valid(v, st.data(), st.size()));
    ASSERT_TRUE(cyc_apu_voice_run(v, nullptr, 0, 9000, 0x1F));
    std::vector<i16> a(buf.size());
    a.resize(cyc_apu_voice_read(v, a.data(), a.size()));
    ASSERT_TRUE(cyc_apu_voice_state_set(v, st.data(), st.size()));
    ASSERT_TRUE(cyc_apu_voice_run(v, nullptr, 0, 9000, 0x1F));
    std::vector<i16> b(buf.size());
    b.resize(cyc_apu_voice_read(v, b.data(), b.size()));
    EXPECT_GT(a.size(), 200u);
    EXPECT_EQ(a, b);
    auto bad = [&](size_t off, u8 value) {
        std::vector<u8> p = st;
        p[off] = value;
        return cyc_apu_voice_state_valid(v, p.data(), p.size());
    };
    EXPECT_FALSE(bad(0, 2));                                    // version
    EXPECT_FALSE(bad(4, 0x45));                                 // another rate
    EXPECT_FALSE(bad(8, 32));                                   // mute mask
    EXPECT_FALSE(bad(12 + offsetof(apu_state, dmc_bits), 0));   // dmc_bits
    EXPECT_FALSE(bad(12 + offsetof(apu_state, oam_dma), 1));    // sprite DMA
    EXPECT_FALSE(bad(12 + offsetof(apu_state, tri_step), 32));  // triangle step
    EXPECT_FALSE(bad(12 + 132 + 4, 0));                         // stage disabled
    cyc_apu_voice *other = cyc_apu_voice_new(44100, fetch_byte, &log);
    EXPECT_FALSE(cyc_apu_voice_state_set(other, st.data(), st.size()));
    cyc_apu_voice_free(other);
    cyc_apu_voice_free(v);
}

// ---- A tone measured from a WAV file ------------------------------------------

double goertzel_power(const std::vector<i16> &s, size_t from, double freq, int rate) {
    double w = 2.0 * M_PI * freq / rate, c = 2.0 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = from; i < s.size(); ++i) {
        double s0 = s[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST(ApuTone, PulseToneFrequencyFromWav) {
    rig::reset_all();
    // Pulse 1 at period 253 (1789772.67 / (16 x 254) = 440.4 Hz), constant
    // volume, frame IRQ off, then an endless loop.
    rig::load(0x8000, {0xA9, 0x01, 0x8D, 0x15, 0x40, 0xA9, 0xBF, 0x8D, 0x00, 0x40, 0xA9, 0x08, 0x8D, 0x01, 0x40,
                       0xA9, 0xFD, 0x8D, 0x02, 0x40, 0xA9, 0xF8, 0x8D, 0x03, 0x40, 0xA9, 0x40, 0x8D, 0x17, 0x40,
                       0x4C, 0x1E, 0x80});
    cyc_set_region(0);
    rig::power();
    ASSERT_EQ(cyc_apu_operation_select(true), 1);
    apu_audio_enable(true, 48000);
    std::vector<i16> samples;
    std::vector<i16> block(4096);
    while (hw.cycles < 1789773) {
        cpu_interp_step();
        if (apu_audio_available() > 2048) {
            size_t n = apu_audio_read(block.data(), block.size());
            samples.insert(samples.end(), block.begin(), block.begin() + static_cast<long>(n));
        }
    }
    size_t n = apu_audio_read(block.data(), block.size());
    samples.insert(samples.end(), block.begin(), block.begin() + static_cast<long>(n));
    EXPECT_NEAR(static_cast<double>(samples.size()), 48000.0, 2.0);
    EXPECT_GT(apu_native_event_spans, 0u);  // the deferred mode ran spans

    std::string path = ::testing::TempDir() + "apu_tone.wav";
    write_wav(path, samples, 48000);
    int rate = 0;
    std::vector<i16> wav = read_wav(path, &rate);
    std::remove(path.c_str());
    ASSERT_EQ(rate, 48000);
    ASSERT_EQ(wav, samples);

    // Coarse scan for the strongest frequency, then a fine one around it.
    size_t from = 4800;
    double best = 0, best_f = 0;
    for (double f = 100; f <= 2000; f += 5) {
        double p = goertzel_power(wav, from, f, rate);
        if (p > best) best = p, best_f = f;
    }
    double fine = best_f;
    best = 0;
    for (double f = best_f - 5; f <= best_f + 5; f += 0.1) {
        double p = goertzel_power(wav, from, f, rate);
        if (p > best) best = p, fine = f;
    }
    EXPECT_NEAR(fine, 440.4, 1.0);
}

}  // namespace
