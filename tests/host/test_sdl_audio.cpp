// Audio device glue: volume, the stall fade, statistics across flushes and
// the failure messages on a bridge without a device (the lock calls then do
// nothing) and an injected counter; and, on SDL's dummy driver, pushes and
// flushes from this thread while SDL's audio thread pulls (run under
// ThreadSanitizer by tools/tsan/run-tsan.sh).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/cyc_sdl_audio.h"

namespace {

uint64_t g_now = 0;
uint64_t fake_counter() { return g_now; }
constexpr uint64_t FREQ = 1000000;

struct Glue : testing::Test {
    void SetUp() override {
        g_now = 0;
        cyc_sdl_audio_set_counter_for_test(fake_counter, FREQ);
    }
    void TearDown() override {
        cyc_sdl_audio_close();
        cyc_sdl_audio_set_counter_for_test(nullptr, 0);
    }
    static std::vector<int16_t> pull(int n) {
        std::vector<int16_t> out(static_cast<size_t>(n), 12345);
        cyc_sdl_audio_callback(nullptr, reinterpret_cast<Uint8 *>(out.data()), n * 2);
        return out;
    }
};

TEST(AudioVolume, ScalesTowardZeroBelowOneHundred) {
    struct Case {
        int16_t in;
        int volume;
        int16_t out;
    } cases[] = {{-3, 50, -1}, {3, 50, 1}, {-32768, 50, -16384}, {1000, 0, 0},
                 {-3, 100, -3}, {-3, 101, -3}, {32767, 99, 32439}};
    for (const Case &c : cases) {
        int16_t s = c.in;
        cyc_sdl_audio_scale(&s, 1, c.volume);
        EXPECT_EQ(s, c.out) << c.in << " at " << c.volume;
    }
}

TEST_F(Glue, StallFadesOneBufferThenSilenceAndNoStaleSampleAfter) {
    ASSERT_TRUE(cyc_sdl_audio_attach_for_test(48000, 48000));
    std::vector<int16_t> loud(9600, 10000);
    cyc_sdl_audio_push(loud.data(), loud.size(), 100);
    std::vector<int16_t> first = pull(1024);
    EXPECT_GT(first[512], 5000);

    g_now = FREQ / 10 + 1;  // just over 100 ms without a push
    std::vector<int16_t> faded = pull(1024);
    EXPECT_GT(faded[0], 5000);
    EXPECT_EQ(faded[1023], 0);
    for (int i = 1; i < 1024; ++i) EXPECT_LE(std::abs(faded[i]), std::abs(faded[i - 1]) + 200) << i;
    cyc_sdl_audio_totals t;
    cyc_sdl_audio_get_totals(&t);
    EXPECT_EQ(t.stall_silences, 1u);
    for (int16_t s : pull(1024)) ASSERT_EQ(s, 0);

    // The next push starts from an empty bridge: none of the old samples.
    std::vector<int16_t> quiet(9600, -5000);
    cyc_sdl_audio_push(quiet.data(), quiet.size(), 100);
    for (int round = 0; round < 4; ++round)
        for (int16_t s : pull(1024)) ASSERT_LT(s, 1000);
    cyc_sdl_audio_get_totals(&t);
    EXPECT_EQ(t.stall_silences, 1u);
}

TEST_F(Glue, FlushesKeepTheStatistics) {
    ASSERT_TRUE(cyc_sdl_audio_attach_for_test(48000, 44100));
    std::vector<int16_t> a(4800, 100);
    cyc_sdl_audio_push(a.data(), a.size(), 100);
    pull(512);
    cyc_sdl_audio_flush();
    cyc_sdl_audio_flush();  // nothing pushed since: no second count
    cyc_sdl_audio_push(a.data(), 1000, 100);
    pull(256);
    cyc_sdl_audio_totals t;
    cyc_sdl_audio_get_totals(&t);
    EXPECT_EQ(t.pushed, 5800u);
    EXPECT_EQ(t.pulled, 768u);
    EXPECT_EQ(t.stall_silences, 0u);
}

TEST_F(Glue, NothingPushedPlaysZeros) {
    ASSERT_TRUE(cyc_sdl_audio_attach_for_test(48000, 48000));
    for (int16_t s : pull(300)) ASSERT_EQ(s, 0);
}

TEST_F(Glue, FailuresPrintTheirMessagesAndLeaveNoDevice) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_sdl_audio_attach_for_test(0, 48000));
    // Without SDL's audio subsystem the device cannot open.
    EXPECT_FALSE(cyc_sdl_audio_open(48000));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("audio bridge: cannot start for 0 -> 48000 Hz (continuing without sound)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("SDL audio: "), std::string::npos) << err;
    EXPECT_NE(err.find(" (continuing without sound)\n"), std::string::npos) << err;
    EXPECT_EQ(cyc_sdl_audio_device(), 0u);
    EXPECT_EQ(cyc_sdl_audio_rate(), 0);
    // Pushing and flushing without a device do nothing.
    int16_t s[4] = {1, 2, 3, 4};
    cyc_sdl_audio_push(s, 4, 100);
    cyc_sdl_audio_flush();
}

// The real device thread on the dummy driver: pushes and flushes here while
// SDL's audio thread pulls.
TEST(AudioDevice, PushAndFlushAgainstTheAudioThread) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_TRUE(cyc_sdl_audio_open(48000));
    cyc_sdl_audio_start(false);
    std::vector<int16_t> frame(800, 3000);
    const uint64_t until = SDL_GetTicks64() + 400;
    int frames = 0;
    while (SDL_GetTicks64() < until) {
        cyc_sdl_audio_push(frame.data(), frame.size(), 50);
        if (++frames % 7 == 0) cyc_sdl_audio_flush();
        SDL_Delay(16);
    }
    cyc_sdl_audio_totals t;
    cyc_sdl_audio_get_totals(&t);
    EXPECT_EQ(t.pushed, static_cast<uint64_t>(frames) * 800u);
    EXPECT_GT(t.pulled, 0u);
    cyc_sdl_audio_close();
    SDL_Quit();
}

}  // namespace
