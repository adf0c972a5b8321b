// The resampling audio bridge: configuration results, ring limits, and
// measurements on its output (pitch, level, filter response, concealment,
// fade-out, latency steering under clock drift).
#include "host/qarn_audio_bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

struct BridgeDeleter {
    void operator()(qarn_audio_bridge *b) const { qarn_audio_destroy(b); }
};
using Bridge = std::unique_ptr<qarn_audio_bridge, BridgeDeleter>;

qab_config mono(double in = 48000, double out = 48000) {
    qab_config c;
    qab_config_defaults(&c);
    c.channels = 1;
    c.input_rate = in;
    c.output_rate = out;
    return c;
}

// A sine that continues across calls.
struct Tone {
    double freq, amp, rate;
    uint64_t n = 0;
    std::vector<int16_t> next(int frames) {
        std::vector<int16_t> v(static_cast<size_t>(frames));
        for (auto &s : v) s = static_cast<int16_t>(std::lround(amp * std::sin(2 * kPi * freq * (n++) / rate)));
        return v;
    }
};

std::vector<int16_t> pull(qarn_audio_bridge *b, int frames) {
    std::vector<int16_t> v(static_cast<size_t>(frames) * b->cfg.channels);
    qarn_audio_pull(b, v.data(), frames);
    return v;
}

void append(std::vector<int16_t> &to, const std::vector<int16_t> &v) { to.insert(to.end(), v.begin(), v.end()); }

// Frequency from rising zero crossings, interpolated between samples.
double crossing_hz(const std::vector<int16_t> &x, size_t from, size_t to, double rate) {
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = from + 1; i < to; i++) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = static_cast<double>(i - 1) + static_cast<double>(-x[i - 1]) / (x[i] - x[i - 1]);
            if (first < 0) first = t;
            last = t;
            count++;
        }
    }
    if (count < 2) return 0;
    return (count - 1) / ((last - first) / rate);
}

double peak_of_rms(const std::vector<int16_t> &x, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; i++) s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(2 * s / static_cast<double>(to - from));
}

int max_step(const std::vector<int16_t> &x, size_t from, size_t to) {
    int m = 0;
    for (size_t i = from + 1; i < to; i++) m = std::max(m, std::abs(x[i] - x[i - 1]));
    return m;
}

// A tone through the bridge with a fixed ratio: 100 ms queued first, then
// 10 ms pushed per pull of the matching output.
std::vector<int16_t> run_tone(qab_config c, double freq, double seconds) {
    c.rate_gain = 0;
    Bridge b(qarn_audio_create(&c));
    EXPECT_TRUE(b);
    Tone tone{freq, 16384, c.input_rate};
    const int chunk_in = static_cast<int>(c.input_rate / 100), chunk_out = static_cast<int>(c.output_rate / 100);
    qarn_audio_push(b.get(), tone.next(chunk_in * 10).data(), chunk_in * 10);
    std::vector<int16_t> out;
    for (int i = 0; i < seconds * 100; i++) {
        qarn_audio_push(b.get(), tone.next(chunk_in).data(), chunk_in);
        append(out, pull(b.get(), chunk_out));
    }
    qab_stats st;
    qarn_audio_stats(b.get(), &st);
    EXPECT_EQ(st.underrun, 0u);
    EXPECT_EQ(st.overflow_drops, 0u);
    EXPECT_EQ(st.concealments, 0u);
    return out;
}

}  // namespace

TEST(AudioBridge, ConfigResultsInCheckOrder) {
        struct Case {
        const char *what;
        std::function<void(qab_config &)> change;
        int code;
    } cases[] = {
        {"defaults", [](qab_config &) {}, 0},
        {"31 taps", [](qab_config &c) { c.taps = 31; }, 3},
        {"2 taps", [](qab_config &c) { c.taps = 2; }, 3},
        {"8 phases", [](qab_config &c) { c.phases = 8; }, 4},
        {"mode 3", [](qab_config &c) { c.mode = 3; }, 8},
        {"3 channels", [](qab_config &c) { c.channels = 3; }, 2},
        {"0 channels", [](qab_config &c) { c.channels = 0; }, 2},
        {"target 0", [](qab_config &c) { c.target_ms = 0; }, 9},
        {"deviation 1", [](qab_config &c) { c.max_deviation = 1; }, 9},
        {"negative gain", [](qab_config &c) { c.rate_gain = -0.1; }, 9},
        {"shortest above longest", [](qab_config &c) { c.conceal_min_ms = 30; }, 9},
        {"reserved infinite", [](qab_config &c) { c.reserved_b = std::numeric_limits<double>::infinity(); }, 9},
        {"input rate 0", [](qab_config &c) { c.input_rate = 0; }, 5},
        {"output rate -1", [](qab_config &c) { c.output_rate = -1; }, 5},
        {"input rate NaN", [](qab_config &c) { c.input_rate = std::numeric_limits<double>::quiet_NaN(); }, 9},
        {"ring beyond 2^63", [](qab_config &c) { c.input_rate = 1e300; }, 10},
        {"period beyond 2^31", [](qab_config &c) { c.conceal_max_ms = 1e8; }, 10},
        // Broken two ways: the earlier check decides.
        {"mode 3 and target 0", [](qab_config &c) { c.mode = 3; c.target_ms = 0; }, 8},
        {"target 0 and 3 channels", [](qab_config &c) { c.target_ms = 0; c.channels = 3; }, 9},
        {"3 channels and 31 taps", [](qab_config &c) { c.channels = 3; c.taps = 31; }, 2},
        {"31 taps and 8 phases", [](qab_config &c) { c.taps = 31; c.phases = 8; }, 3},
        {"8 phases and rate 0", [](qab_config &c) { c.phases = 8; c.input_rate = 0; }, 4},
        {"rate 0 and huge period", [](qab_config &c) { c.input_rate = 0; c.conceal_max_ms = 1e12; }, 5},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        qab_config c;
        qab_config_defaults(&c);
        k.change(c);
        qarn_audio_bridge raw;
        const int r = qab_init(&raw, &c);
        EXPECT_EQ(r, k.code);
        if (r == 0) qab_free(&raw);
        qarn_audio_bridge *b = qarn_audio_create(&c);
        EXPECT_EQ(b != nullptr, k.code == 0);
        qarn_audio_destroy(b);
    }
    qab_config c;
    qab_config_defaults(&c);
    qarn_audio_bridge raw;
    EXPECT_EQ(qab_init(nullptr, &c), 1);
    EXPECT_EQ(qab_init(&raw, nullptr), 1);
    EXPECT_EQ(qarn_audio_create(nullptr), nullptr);
}

TEST(AudioBridge, NullArgumentsDoNothing) {
    int16_t buf[4] = {7, 7, 7, 7};
    qarn_audio_pull(nullptr, buf, 2);
    EXPECT_EQ(buf[0], 7);
    qarn_audio_push(nullptr, buf, 2);
    qarn_audio_reset(nullptr);
    qarn_audio_destroy(nullptr);
    EXPECT_EQ(qarn_audio_fill_ms(nullptr), 0);
    qab_stats st;
    st.pushed = 99;
    qarn_audio_stats(nullptr, &st);
    EXPECT_EQ(st.pushed, 0u);
    qab_config c = mono();
    Bridge b(qarn_audio_create(&c));
    qarn_audio_pull(b.get(), buf, 0);
    qarn_audio_pull(b.get(), nullptr, 4);
    EXPECT_EQ(buf[0], 7);
    qarn_audio_stats(b.get(), nullptr);
}

TEST(AudioBridge, CapacityAndOverflowDrops) {
    qab_config c;
    qab_config_defaults(&c);  // stereo, 48 kHz
    Bridge b(qarn_audio_create(&c));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->capacity, 7234);
    std::vector<int16_t> frames(2 * 8000, 100);
    // The read position starts at half - 1 = 15: 7248 frames queue 7233.
    qarn_audio_push(b.get(), frames.data(), 7248);
    qab_stats st;
    qarn_audio_stats(b.get(), &st);
    EXPECT_EQ(st.overflow_drops, 0u);
    EXPECT_DOUBLE_EQ(qarn_audio_fill_ms(b.get()), 7233 / 48.0);
    qarn_audio_push(b.get(), frames.data(), 1);
    qarn_audio_stats(b.get(), &st);
    EXPECT_EQ(st.overflow_drops, 1u);
    qarn_audio_push(b.get(), frames.data(), 500);
    qarn_audio_stats(b.get(), &st);
    EXPECT_EQ(st.overflow_drops, 501u);
    EXPECT_EQ(st.pushed, 7749u);
    EXPECT_DOUBLE_EQ(qarn_audio_fill_ms(b.get()), 7233 / 48.0);
}

TEST(AudioBridge, SilentUntilTargetQueued) {
    qab_config c = mono();
    Bridge b(qarn_audio_create(&c));
    std::vector<int16_t> frames(2400, 8000);
    qarn_audio_push(b.get(), frames.data(), 2399);  // 2384 queued: 49.67 ms
    for (int16_t s : pull(b.get(), 256)) ASSERT_EQ(s, 0);
    EXPECT_FALSE(b->started);
    qarn_audio_push(b.get(), frames.data(), 16);  // 50 ms
    const auto out = pull(b.get(), 256);
    EXPECT_TRUE(b->started);
    EXPECT_EQ(out[255], 8000);  // envelope full after 144 frames
    qab_stats st;
    qarn_audio_stats(b.get(), &st);
    EXPECT_EQ(st.pulled, 512u);
    EXPECT_EQ(st.underrun, 0u);
}

TEST(AudioBridge, ExtremeConstantsPassUnchanged) {
    for (int value : {-32768, 32767}) {
        SCOPED_TRACE(value);
        qab_config c = mono(48000, 44100);
        Bridge b(qarn_audio_create(&c));
        std::vector<int16_t> frames(4800, static_cast<int16_t>(value));
        qarn_audio_push(b.get(), frames.data(), 4800);
        pull(b.get(), 441);
        for (int i = 0; i < 20; i++) {
            qarn_audio_push(b.get(), frames.data(), 480);
            for (int16_t s : pull(b.get(), 441)) ASSERT_EQ(s, value);
        }
    }
}

TEST(AudioBridge, FullScaleSquareIsClampedNotWrapped) {
    qab_config c = mono(48000, 44100);
    c.rate_gain = 0;
    Bridge b(qarn_audio_create(&c));
    std::vector<int16_t> sq(48000);
    for (size_t i = 0; i < sq.size(); i++) sq[i] = (i / 24) % 2 ? -32768 : 32767;  // 1 kHz
    qarn_audio_push(b.get(), sq.data(), 4800);
    std::vector<int16_t> out;
    for (size_t at = 4800; at + 480 <= sq.size(); at += 480) {
        qarn_audio_push(b.get(), sq.data() + at, 480);
        append(out, pull(b.get(), 441));
    }
    int top = 0, bottom = 0;
    for (size_t i = 1000; i + 1 < out.size(); i++) {
        top += out[i] == 32767;
        bottom += out[i] == -32768;
        // A wrapped overshoot would flip sign in the middle of a plateau.
        if (out[i - 1] > 30000 && out[i + 1] > 30000) {
            ASSERT_GT(out[i], 20000) << i;
        }
        if (out[i - 1] < -30000 && out[i + 1] < -30000) {
            ASSERT_LT(out[i], -20000) << i;
        }
    }
    EXPECT_GT(top, 100);  // the filter's overshoot reached the limits
    EXPECT_GT(bottom, 100);
}

TEST(AudioBridge, PreparedPushIsAllOrNothing) {
    qab_config c = mono();
    c.rate_gain = 0;  // the read position moves exactly one frame per output frame
    Bridge b(qarn_audio_create(&c));
    std::vector<float> f(8000);
    for (size_t i = 0; i < f.size(); i++) f[i] = static_cast<float>(i) / 8000;
    EXPECT_EQ(qab_try_push_prepared(b.get(), f.data(), 0), 0);
    EXPECT_EQ(qab_try_push_prepared(b.get(), f.data(), -1), 0);
    EXPECT_EQ(qab_try_push_prepared(b.get(), f.data(), 7235), 0);
    ASSERT_EQ(qab_try_push_prepared(b.get(), f.data(), 7000), 1);
    // Consume 4000 frames so that the next push wraps around the ring end.
    for (int i = 0; i < 10; i++) pull(b.get(), 400);
    const uint64_t w0 = b->write;
    ASSERT_EQ(qab_try_push_prepared(b.get(), f.data(), 3000), 1);
    for (int k = 0; k < 3000; k++) ASSERT_EQ(b->ring[(w0 + k) % 7234], f[k]) << k;
    // Queue is now 7000 + 3000 - 15 - 4000 = 5985 frames: room 7233 - 5985 = 1248.
    EXPECT_EQ(qab_try_push_prepared(b.get(), f.data(), 1249), 0);
    EXPECT_EQ(b->write, w0 + 3000);
    EXPECT_EQ(qab_try_push_prepared(b.get(), f.data(), 1248), 1);
    EXPECT_EQ(qab_try_push_prepared(b.get(), f.data(), 1), 0);
    qab_stats st;
    qarn_audio_stats(b.get(), &st);
    EXPECT_EQ(st.overflow_drops, 0u);
    EXPECT_EQ(st.pushed, 11248u);
}

TEST(AudioBridge, ToneKeepsPitchAndLevel) {
    struct Case {
        double out_rate, freq;
        uint32_t mode;
    } cases[] = {{48000, 1000, 0}, {44100, 1000, 0}, {48000, 1000, 2}, {44100, 1000, 2}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.out_rate << " Hz out, mode " << k.mode);
        qab_config c = mono(48000, k.out_rate);
        c.mode = k.mode;
        const auto out = run_tone(c, k.freq, 1.5);
        const size_t from = static_cast<size_t>(0.25 * k.out_rate);
        EXPECT_NEAR(crossing_hz(out, from, out.size(), k.out_rate), k.freq, 0.1);
        EXPECT_NEAR(20 * std::log10(peak_of_rms(out, from, out.size()) / 16384), 0, 0.1);
    }
}

TEST(AudioBridge, DownsamplingFilterPassesAndStops) {
    qab_config c = mono(48000, 44100);
    const auto pass = run_tone(c, 18000, 1.0);
    const auto stop = run_tone(c, 23000, 1.0);
    const double pass_db = 20 * std::log10(peak_of_rms(pass, 11025, pass.size()) / 16384);
    const double stop_db = 20 * std::log10(peak_of_rms(stop, 11025, stop.size()) / 16384);
    EXPECT_GT(pass_db, -1.0);
    EXPECT_LT(pass_db, 1.0);
    EXPECT_LT(stop_db, -30.0);
}

namespace {

struct ConcealRun {
    std::vector<int16_t> steady, stopped;
    qab_stats at_stop{}, after_stop{};
    Bridge b;
    Tone tone{100, 16384, 48000};
};

// A tone at 48 kHz in and out, then the producer stops for 200 ms.
void conceal_run(ConcealRun &r, uint32_t mode, bool conceal, double freq = 100) {
    r.tone.freq = freq;
    qab_config c = mono();
    c.mode = mode;
    c.conceal = conceal;
    c.rate_gain = 0;
    r.b.reset(qarn_audio_create(&c));
    qarn_audio_push(r.b.get(), r.tone.next(4800).data(), 4800);
    for (int i = 0; i < 50; i++) {
        qarn_audio_push(r.b.get(), r.tone.next(480).data(), 480);
        append(r.steady, pull(r.b.get(), 480));
    }
    qarn_audio_stats(r.b.get(), &r.at_stop);
    for (int i = 0; i < 20; i++) append(r.stopped, pull(r.b.get(), 480));
    qarn_audio_stats(r.b.get(), &r.after_stop);
}

}  // namespace

TEST(AudioBridge, ConcealmentContinuesThePitch) {
    for (uint32_t mode : {0u, 1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        ConcealRun r;
        conceal_run(r, mode, true);
        const int own = max_step(r.steady, 4800, r.steady.size());
        EXPECT_EQ(r.after_stop.concealments, 1u);
        const uint64_t concealed = r.after_stop.concealed;
        const size_t runout = r.stopped.size() - static_cast<size_t>(concealed + r.after_stop.underrun);
        EXPECT_GT(runout, 4000u);  // the 100 ms queue played out first
        // Concealment continues the tone without a step larger than its own.
        std::vector<int16_t> joined(r.steady.end() - 4800, r.steady.end());
        joined.insert(joined.end(), r.stopped.begin(), r.stopped.begin() + static_cast<long>(runout + concealed));
        EXPECT_LE(max_step(joined, 0, joined.size()), own + 2);
        EXPECT_NEAR(crossing_hz(r.stopped, runout, runout + concealed, 48000), 100.0, 0.5);
        if (mode == 2) {
            EXPECT_EQ(concealed, 3840u);  // 80 ms, then the fade
            EXPECT_GT(r.after_stop.underrun, 0u);
            EXPECT_EQ(r.stopped.back(), 0);
        } else {
            EXPECT_EQ(r.after_stop.underrun, 0u);
            EXPECT_EQ(runout + concealed, r.stopped.size());
        }
        // The producer resumes with 25 ms: mode 0 keeps concealing until 50 ms
        // are queued, modes 1 and 2 play the new frames at once.
        qarn_audio_push(r.b.get(), r.tone.next(1200).data(), 1200);
        pull(r.b.get(), 480);
        qab_stats st;
        qarn_audio_stats(r.b.get(), &st);
        EXPECT_EQ(st.concealed - concealed, mode == 0 ? 480u : 0u);
        qarn_audio_push(r.b.get(), r.tone.next(1200).data(), 1200);
        pull(r.b.get(), 480);
        qab_stats st2;
        qarn_audio_stats(r.b.get(), &st2);
        EXPECT_EQ(st2.concealed, st.concealed);
        EXPECT_EQ(st2.concealments, 1u);
    }
}

TEST(AudioBridge, FadeAfterTheConcealmentLimitStartsWhereItLeftOff) {
    // 110 Hz: the 80 ms limit ends the concealment mid-period.
    ConcealRun r;
    conceal_run(r, 2, true, 110);
    EXPECT_EQ(r.after_stop.concealed, 3840u);
    const int own = max_step(r.steady, 4800, r.steady.size());
    std::vector<int16_t> joined(r.steady.end() - 4800, r.steady.end());
    append(joined, r.stopped);
    EXPECT_LE(max_step(joined, 0, joined.size()), own + 2);
    EXPECT_EQ(r.stopped.back(), 0);
}

TEST(AudioBridge, WithoutConcealmentFadesWithin3ms) {
    ConcealRun r;
    conceal_run(r, 0, false);
    EXPECT_EQ(r.after_stop.concealments, 0u);
    ASSERT_GT(r.after_stop.underrun, 0u);
    const size_t runout = r.stopped.size() - static_cast<size_t>(r.after_stop.underrun);
    EXPECT_NE(r.stopped[runout - 1], 0);
    for (size_t i = runout; i < r.stopped.size(); i++) {
        if (i >= runout + 143) {
            ASSERT_EQ(r.stopped[i], 0) << i - runout;
        }
        ASSERT_LE(std::abs(r.stopped[i]), std::abs(r.stopped[i - 1])) << i - runout;
    }
}

TEST(AudioBridge, VectorModeMatchesScalarWithinOneStep) {
    for (uint32_t channels : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        std::vector<int16_t> out[2];
        for (int m = 0; m < 2; m++) {
            qab_config c = mono(48000, 44100);
            c.channels = channels;
            c.mode = m == 0 ? 1 : 2;
            Bridge b(qarn_audio_create(&c));
            Tone a{440, 12000, 48000}, d{3100, 9000, 48000};
            for (int i = 0; i < 60; i++) {
                const auto x = a.next(800), y = d.next(800);
                std::vector<int16_t> frames;
                for (size_t k = 0; k < x.size(); k++) {
                    frames.push_back(static_cast<int16_t>(x[k] + y[k]));
                    if (channels == 2) frames.push_back(static_cast<int16_t>(x[k] - y[k]));
                }
                qarn_audio_push(b.get(), frames.data(), 800);
                append(out[m], pull(b.get(), 735));
            }
        }
        ASSERT_EQ(out[0].size(), out[1].size());
        int worst = 0;
        for (size_t i = 0; i < out[0].size(); i++) worst = std::max(worst, std::abs(out[0][i] - out[1][i]));
        EXPECT_LE(worst, 1);
    }
}

// The window's configuration: mono, 48 kHz in, mode 0; the producer pushes a
// frame's 800 samples 60 times per emulated second, the device pulls 1,024
// frames at 44.1 kHz. The producer's clock runs 0.3 % fast for 30 s, then
// 0.3 % slow.
TEST(AudioBridge, SteeringHoldsLatencyUnderDrift) {
    qab_config c = mono(48000, 44100);
    Bridge b(qarn_audio_create(&c));
    Tone tone{1000, 16000, 48000};
    const double pull_period = 1024 / 44100.0;
    double next_push = 0, next_pull = 0;
    std::vector<int16_t> out;
    std::vector<double> sum(60, 0);
    std::vector<int> count(60, 0);
    while (next_pull < 60) {
        if (next_push <= next_pull) {
            qarn_audio_push(b.get(), tone.next(800).data(), 800);
            next_push += (next_push < 30 ? 1 / 1.003 : 1 / 0.997) / 60;
        } else {
            append(out, pull(b.get(), 1024));
            const int second = static_cast<int>(next_pull);
            sum[second] += b->stats.queued_ms;
            count[second]++;
            next_pull += pull_period;
        }
    }
    qab_stats st;
    qarn_audio_stats(b.get(), &st);
    EXPECT_EQ(st.overflow_drops, 0u);
    EXPECT_EQ(st.underrun, 0u);
    EXPECT_EQ(st.concealments, 0u);
    for (int s = 15; s < 60; s++) {
        const double avg = sum[s] / count[s];
        EXPECT_GT(avg, 35) << "second " << s;
        EXPECT_LT(avg, 65) << "second " << s;
    }
    // No discontinuity: the largest step stays within 1 % of the tone's own.
    const double own = 16000 * 2 * std::sin(kPi * 1000 / 44100);
    EXPECT_LE(max_step(out, 44100, out.size()), own * 1.01);
}

TEST(AudioBridge, UnsteeredQueueRunsAway) {
    // The same drift without steering: the queue leaves the band, which is
    // what the steering test above rules out.
    qab_config c = mono(48000, 44100);
    c.rate_gain = 0;
    Bridge b(qarn_audio_create(&c));
    Tone tone{1000, 16000, 48000};
    double next_push = 0, next_pull = 0, last = 0;
    while (next_pull < 30) {
        if (next_push <= next_pull) {
            qarn_audio_push(b.get(), tone.next(800).data(), 800);
            next_push += 1 / 1.003 / 60;
        } else {
            pull(b.get(), 1024);
            last = b->stats.queued_ms;
            next_pull += 1024 / 44100.0;
        }
    }
    EXPECT_GT(last, 65);
}
