// The sister-game sound overlay over a small sound driver (tests/roms/
// vl2_snd/driver.s): request timing, pitch, the mixer and high-pass, the
// frame-sequencer clocks, muting, the switches and the driver's failures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "mods/game/vl2_bp_audio.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_donor.h"
#include "tests/audio_pitch.h"
#include "tests/mods/game/harness.h"
#include "tests/mods/game/vl2_snd_image.h"
#include "tests/wav_file.h"

namespace {

constexpr int RATE = 48000;
constexpr int FRAME = 800;  // samples of one frame at 48 kHz

class Vl2Audio : public ::testing::Test {
protected:
    std::vector<u8> image;

    void SetUp() override {
        harness::reset_machine();
        image = vl2_snd_image(slurp_bytes(VL2_SND_DRIVER_ROM), 0x1C);
        ASSERT_EQ(image.size(), VL2_SND_PRG_SIZE);
        use(image);
    }
    void TearDown() override { g_vl4 = nullptr; }

    void use(const std::vector<u8> &prg) {
        g_vl4 = prg.data();
        g_bp_audio_enabled = 1;
        g_bp_audio_mute = 1;
        vl2_audio_reset();
    }

    // One frame as the hub runs it: frame end, then the frame's samples
    // (silence from the game unless given) through the mix.
    static std::vector<i16> frame(i16 game = 0) {
        vl2_audio_frame_end();
        std::vector<i16> s(FRAME, game);
        vl2_audio_mix(s.data(), FRAME);
        return s;
    }
    static std::vector<double> frames(int n) {
        std::vector<double> out;
        for (int i = 0; i < n; i++)
            for (i16 v : frame()) out.push_back(v);
        return out;
    }
    static bool silent(const std::vector<i16> &s) {
        for (i16 v : s)
            if (v != 0) return false;
        return true;
    }
};

TEST_F(Vl2Audio, ResetInitialisesTheDriverAndUnmutes) {
    vl2_audio_state *a = vl2_audio_internal();
    EXPECT_EQ(a->ready, 1);
    EXPECT_EQ(a->cpu.ram[0xC6], 1) << "the driver saw its $F0 initialisation";
    EXPECT_EQ(a->cpu.log_count, 0u);
    EXPECT_EQ(a->noise.shift, 1);
    EXPECT_EQ(a->noise.period, 4);
    EXPECT_EQ(harness::apu_mute(), 0);
    EXPECT_TRUE(silent(frame())) << "nothing asked for, nothing added";
}

TEST_F(Vl2Audio, ARequestInFrameNSoundsInFrameNPlusOne) {
    vl2_audio_play(0x21);
    EXPECT_TRUE(silent(frame())) << "frame N: the request is only staged";
    EXPECT_EQ(harness::apu_mute(), 0);
    EXPECT_FALSE(silent(frame())) << "frame N+1: the driver started the effect";
    EXPECT_EQ(harness::apu_mute(), 1) << "pulse 1 is the effect's";
    EXPECT_EQ(vl2_audio_internal()->owned, 1);
}

TEST_F(Vl2Audio, PulseAndTrianglePitchFollowTheirPeriods) {
    // Pulse 1 at period $0FD: one cycle every 16 × 254 / 37 samples.
    vl2_audio_play(0x21);
    frame();
    std::vector<double> s = frames(12);
    EXPECT_NEAR(peak_hz(s, RATE, 100, 2000), RATE * 37.0 / (16 * 254), 1.0);

    // Triangle at period $0FC: 32 × 253 / 37 samples.
    vl2_audio_reset();
    vl2_audio_play(0x22);
    frame();
    s = frames(12);
    EXPECT_NEAR(peak_hz(s, RATE, 100, 2000), RATE * 37.0 / (32 * 253), 1.0);
}

TEST_F(Vl2Audio, MixerAndHighPassHandComputed) {
    // The game's samples plus trunc(hp × 30000); hp = (hp + out − prev) ×
    // 0.9975. Pulse 1 alone at constant volume 15 on a high duty step, its
    // period long enough not to step in three samples.
    vl2_audio_play(0x21);
    frame();
    frame();
    vl2_audio_state *a = vl2_audio_internal();
    a->pulse[1] = vl2_audio_pulse{};
    a->triangle = vl2_audio_triangle{};
    a->noise.length = 0;
    vl2_audio_pulse &p = a->pulse[0];
    p.length = 100;
    p.constant = 1;
    p.volume = 15;
    p.duty = 3;
    p.step = 0;  // duty 3 is high at step 0
    p.period = 2047;
    p.timer = 2047;
    p.sweep_enabled = 0;
    p.sweep_negate = 1;  // target below 2048
    a->prev = a->hp = 0;
    std::vector<i16> s = {100, -100, 0};
    vl2_audio_mix(s.data(), 3);
    // out = 95.88 / (8128 / 15 + 100) = 0.149377; hp = out × 0.9975.
    EXPECT_EQ(s[0], 100 + 4470);
    EXPECT_EQ(s[1], -100 + 4458);
    EXPECT_EQ(s[2], 0 + 4447);

    // Triangle level 9 (step 6) with noise level 6: 159.79 / (1 / (9/8227 +
    // 6/12241) + 100) = 0.218511.
    p.length = 0;
    a->triangle.period = 2047;
    a->triangle.timer = 2047;
    a->triangle.step = 6;
    a->noise = vl2_audio_noise{};
    a->noise.length = 50;
    a->noise.constant = 1;
    a->noise.volume = 6;
    a->noise.shift = 2;  // bit 0 clear: sounding
    a->noise.period = 4068;
    a->noise.timer = 4000;
    a->prev = a->hp = 0;
    s = {0};
    vl2_audio_mix(s.data(), 1);
    EXPECT_EQ(s[0], 6538);
}

TEST_F(Vl2Audio, SamplesClampAtTheSixteenBitRange) {
    vl2_audio_play(0x21);
    frame();
    frame();
    vl2_audio_state *a = vl2_audio_internal();
    for (auto &p : a->pulse) {
        p = vl2_audio_pulse{};
        p.length = 100;
        p.constant = 1;
        p.volume = 15;
        p.duty = 3;
        p.period = 2047;
        p.timer = 2047;
        p.sweep_negate = 1;
    }
    a->triangle = vl2_audio_triangle{};
    a->noise.length = 0;
    a->prev = a->hp = 0;
    // Both pulses at 15: +7735 on the first sample.
    std::vector<i16> s = {32000, 20000};
    vl2_audio_mix(s.data(), 2);
    EXPECT_EQ(s[0], 32767);
    EXPECT_EQ(s[1], 20000 + 7715);
    // The pulses fall silent: the high-pass swings below zero.
    a->pulse[0].length = a->pulse[1].length = 0;
    s = {-32750};
    vl2_audio_mix(s.data(), 1);
    EXPECT_EQ(s[0], -32768);
}

TEST_F(Vl2Audio, TrianglePeriodBelowTwoIsSilent) {
    vl2_audio_play(0x21);
    frame();
    frame();
    vl2_audio_state *a = vl2_audio_internal();
    for (int period : {0, 1, 2}) {
        a->pulse[0].length = a->pulse[1].length = a->noise.length = 0;
        a->triangle = vl2_audio_triangle{};
        a->triangle.period = static_cast<u16>(period);
        a->triangle.length = 20;
        a->triangle.linear = 20;
        a->triangle.linear_reload = 20;
        a->triangle.control = 1;
        a->prev = a->hp = 0;
        std::vector<i16> s(64, 0);
        vl2_audio_mix(s.data(), 64);
        EXPECT_EQ(silent(s), period < 2) << "period " << period;
    }
}

TEST_F(Vl2Audio, EnvelopeLengthAndSweepStepOnTheirClocks) {
    vl2_audio_play(0x21);
    frame();
    frame();
    vl2_audio_state *a = vl2_audio_internal();
    // Registers through the replay: pulse 1 envelope period 2 (no loop),
    // sweep on (period 0, shift 1, up), period $100, length index 1 (254);
    // pulse 2 the same sweep negated; triangle linear reload 3, control off.
    a->pulse[0].enabled = a->pulse[1].enabled = 1;
    a->triangle.enabled = 1;
    for (auto [addr, v] : std::initializer_list<std::pair<u16, u8>>{
             {0x4000, 0x02}, {0x4001, 0x81}, {0x4002, 0x00}, {0x4003, 0x09}, {0x4004, 0x02}, {0x4005, 0x89},
             {0x4006, 0x00}, {0x4007, 0x09}, {0x4008, 0x03}, {0x400A, 0x40}, {0x400B, 0x08}})
        vl2_audio_apply_write(addr, v);
    EXPECT_EQ(a->pulse[0].length, 254);
    EXPECT_EQ(a->pulse[0].start, 1);
    EXPECT_EQ(a->triangle.reload, 1);
    // Eight samples: quarter clocks at samples 0, 2, 4 and 6; half clocks at
    // 2 and 6.
    std::vector<i16> s(8, 0);
    vl2_audio_mix(s.data(), 8);
    // Envelope: start (15, divider 2), then 1, 0, then reload and 14.
    EXPECT_EQ(a->pulse[0].decay, 14);
    EXPECT_EQ(a->pulse[0].divider, 2);
    // Length: two half clocks.
    EXPECT_EQ(a->pulse[0].length, 252);
    // Sweep, divider 0 at both half clocks: $100 → $180 → $240 upwards;
    // pulse 2 negated: $100 − $80 = $80 → $80 − $40 = $40.
    EXPECT_EQ(a->pulse[0].period, 0x240);
    EXPECT_EQ(a->pulse[1].period, 0x40);
    // Triangle: the reload flag loads 3 and is cleared (control off), then
    // three decrements.
    EXPECT_EQ(a->triangle.reload, 0);
    EXPECT_EQ(a->triangle.linear, 0);

    // Pulse 1 negated adds one more: $101 >> 1 = $80, $101 − $80 − 1 = $80.
    a->pulse[0].period = 0x101;
    a->pulse[0].sweep_negate = 1;
    a->pulse[0].sweep_divider = 0;
    a->pulse[0].sweep_period = 7;
    std::vector<i16> one(4, 0);  // all four clocks at once: half clocks 2
    vl2_audio_mix(one.data(), 1);
    EXPECT_EQ(a->pulse[0].period, 0x80) << "one change, then the divider counts from 7";
    // Halted length counters stay.
    a->pulse[0].halt = 1;
    a->pulse[0].length = 9;
    vl2_audio_mix(one.data(), 4);
    EXPECT_EQ(a->pulse[0].length, 9);
}

TEST_F(Vl2Audio, OwnedChannelsMutedUnlessNomute) {
    vl2_audio_play(0x21);
    vl2_audio_play(0x22);
    frame();
    frame();
    EXPECT_EQ(harness::apu_mute(), 0x05);
    frame();

    g_bp_audio_mute = 0;
    frame();
    EXPECT_EQ(harness::apu_mute(), 0) << "nomute: the effect is heard over the game's channels";
    EXPECT_EQ(vl2_audio_internal()->owned, 0x05);
    EXPECT_FALSE(silent(frame()));
    g_bp_audio_mute = 1;
    frame();
    EXPECT_EQ(harness::apu_mute(), 0x05);
}

TEST_F(Vl2Audio, OffIgnoresRequests) {
    g_bp_audio_enabled = 0;
    vl2_audio_play(0x21);
    EXPECT_EQ(vl2_audio_internal()->incoming_count, 0);
    frame();
    EXPECT_TRUE(silent(frame()));
    EXPECT_EQ(harness::apu_mute(), 0);
}

TEST_F(Vl2Audio, SilentAfterTwoQuietFrames) {
    // The pulse effect lasts 20 driver updates; then the driver clears the
    // channel's enable (length 0) and its owned bit.
    vl2_audio_play(0x21);
    frame();
    frame();
    int updates = 1;
    while (vl2_audio_internal()->owned) {
        frame();
        updates++;
        ASSERT_LT(updates, 100);
    }
    EXPECT_EQ(updates, 20);
    EXPECT_EQ(harness::apu_mute(), 0) << "the channel is given back";
    vl2_audio_state *a = vl2_audio_internal();
    EXPECT_EQ(a->active, 1) << "the first quiet frame";
    EXPECT_EQ(a->quiet_ticks, 1);
    frame();
    EXPECT_EQ(a->active, 0) << "the second quiet frame";
    EXPECT_TRUE(silent(frame()));

    // A request staged in a quiet frame keeps the overlay active.
    vl2_audio_reset();
    vl2_audio_play(0x27);
    frame();
    frame();
    while (vl2_audio_internal()->owned) frame();
    vl2_audio_play(0x99);  // not one of the driver's: starts nothing
    frame();
    EXPECT_EQ(a->active, 1);
    frame();
    EXPECT_EQ(a->active, 1) << "the request's own frame";
    frame();
    EXPECT_EQ(a->active, 0);
}

// A frame replays only the writes of its own driver runs: the noise
// effect's start ($400F: length 254, envelope restart) is not replayed in
// the frames after it, so its length counter and envelope run down.
TEST_F(Vl2Audio, EachFrameReplaysOnlyItsOwnWrites) {
    vl2_audio_play(0x27);
    frame();
    frame();
    const vl2_audio_noise &n = vl2_audio_internal()->noise;
    EXPECT_EQ(n.length, 254 - 2);
    for (int i = 0; i < 5; i++) frame();
    EXPECT_EQ(n.length, 254 - 2 * 6);
    // Envelope period 4: one step every five quarter clocks, four a frame.
    EXPECT_EQ(n.decay, 15 - (6 * 4 - 1) / 5);
    EXPECT_EQ(vl2_audio_internal()->cpu.log_count, 0u);
}

TEST_F(Vl2Audio, SeventeenthRequestOfAFrameIsDropped) {
    for (int i = 0; i < 17; i++) vl2_audio_play(i);
    EXPECT_EQ(vl2_audio_internal()->incoming_count, 16);
    EXPECT_EQ(vl2_audio_internal()->incoming[15], 15);
}

TEST_F(Vl2Audio, NotReadyWithoutTheImageOrWhenTheDriverNeverReturns) {
    g_vl4 = nullptr;
    vl2_audio_reset();
    EXPECT_EQ(vl2_audio_internal()->ready, 0);
    vl2_audio_play(0x21);
    EXPECT_EQ(vl2_audio_internal()->incoming_count, 0);

    struct Case {
        const char *name;
        std::vector<u8> code;  // at $8000
    } cases[] = {
        {"update loops", {0x4C, 0x00, 0x80, 0x60}},                      // $8000: jmp $8000; $8003: rts
        {"request loops", {0x60, 0xEA, 0xEA, 0x4C, 0x03, 0x80}},         // $8003: jmp $8003
        {"update hits BRK", {0x00, 0xEA, 0xEA, 0x60}},
    };
    for (const Case &k : cases) {
        std::vector<u8> prg(VL2_SND_PRG_SIZE, 0);
        std::copy(k.code.begin(), k.code.end(), prg.begin() + 0x3C000);
        use(prg);
        EXPECT_EQ(vl2_audio_internal()->ready, 0) << k.name;
        vl2_audio_play(0x21);
        frame();
        EXPECT_TRUE(silent(frame())) << k.name;
        EXPECT_EQ(harness::apu_mute(), 0) << k.name;
    }
    g_vl4 = nullptr;
}

TEST_F(Vl2Audio, ResetWhileSoundingUnmutesAndStops) {
    vl2_audio_play(0x22);
    frame();
    frame();
    EXPECT_EQ(harness::apu_mute(), 0x04);
    vl2_audio_reset();
    EXPECT_EQ(harness::apu_mute(), 0);
    EXPECT_TRUE(silent(frame()));
}

// The three effects one after another, written where a person can listen
// to them, and measured: each effect's part of the file has its pitch.
TEST_F(Vl2Audio, WavOfTheThreeEffects) {
    std::vector<i16> all;
    auto play = [&](int effect, int n) {
        vl2_audio_play(effect);
        for (int i = 0; i < n; i++) {
            std::vector<i16> s = frame();
            all.insert(all.end(), s.begin(), s.end());
        }
    };
    play(0x21, 30);
    play(0x22, 25);
    play(0x27, 20);
    std::filesystem::create_directories(VL2_SOUNDS);
    const std::string path = std::string(VL2_SOUNDS) + "/vl2_overlay_effects.wav";
    write_wav(path, all, RATE);
    int rate = 0;
    const std::vector<i16> back = read_wav(path, &rate);
    ASSERT_EQ(rate, RATE);
    ASSERT_EQ(back.size(), all.size());
    auto part = [&](int first_frame, int n) {
        return std::vector<double>(back.begin() + first_frame * FRAME, back.begin() + (first_frame + n) * FRAME);
    };
    EXPECT_NEAR(peak_hz(part(2, 12), RATE, 100, 2000), 437.0, 1.0);
    EXPECT_NEAR(peak_hz(part(32, 12), RATE, 100, 2000), 219.4, 1.0);
    double energy = 0;
    for (double v : part(56, 8)) energy += v * v;
    EXPECT_GT(energy / (8 * FRAME), 1e4) << "the noise effect sounds";
}

}  // namespace
