// Audio device glue: see cyc_sdl_audio.h. Everything the callback touches
// (the bridge, the fed flag, the totals, the stall count and the last push
// time) is written by the main thread only under the device lock.
#include "host/cyc_sdl_audio.h"

#include <cstdio>
#include <cstring>

#include "cyc/cyc_diagnostics.h"
#include "host/qarn_audio_bridge.h"

namespace {

SDL_AudioDeviceID s_audio_dev = 0;
int s_audio_rate = 0;
int s_audio_device_rate = 0;
qarn_audio_bridge *s_audio_bridge = nullptr;
// Set by a push, cleared by a reset. While it is false the callback writes zeros and leaves the
// bridge alone, so waiting for the first samples is not counted in the bridge's statistics.
bool s_audio_fed = false;
uint64_t s_audio_last_push = 0;
uint64_t s_audio_stall_silences = 0;
// Counters saved from before each bridge reset, in the slot order of add_stats. The totals are
// these plus the bridge's current counters.
uint64_t s_audio_past[6] = {0, 0, 0, 0, 0, 0};

uint64_t sdl_counter() { return SDL_GetPerformanceCounter(); }
uint64_t (*s_counter)() = sdl_counter;
uint64_t s_freq = 0;

uint64_t freq() { return s_freq ? s_freq : SDL_GetPerformanceFrequency(); }

void add_stats(uint64_t out[6], const qab_stats &st) {
    out[0] += st.pushed;
    out[1] += st.pulled;
    out[2] += st.underrun;
    out[3] += st.overflow_drops;
    out[4] += st.concealed;
    out[5] += st.concealments;
}

// The caller holds the device lock.
void audio_reset_locked() {
    // The counters are read before the reset so that what was counted since the previous one stays
    // in the totals. Clearing the fed flag makes the callback silent until the next push.
    qab_stats st;
    qarn_audio_stats(s_audio_bridge, &st);
    add_stats(s_audio_past, st);
    qarn_audio_reset(s_audio_bridge);
    s_audio_fed = false;
}

// On failure s_audio_bridge stays null, which push, flush, the reports and the callback take as
// "no sound" and return early.
bool make_bridge(int game_rate, int device_rate) {
    qab_config cfg;
    qab_config_defaults(&cfg);
    cfg.mode = 0;
    cfg.channels = 1;
    cfg.input_rate = static_cast<double>(game_rate);
    cfg.output_rate = static_cast<double>(device_rate);
    s_audio_bridge = qarn_audio_create(&cfg);
    if (s_audio_bridge) return true;
    std::fprintf(stderr, "audio bridge: cannot start for %d -> %d Hz (continuing without sound)\n", game_rate,
                 device_rate);
    return false;
}

// Frees the bridge but does not close a device. The callback reads the bridge, so a device that
// was opened has to be closed before this runs, as the close and the failed open do.
void forget() {
    qarn_audio_destroy(s_audio_bridge);
    s_audio_bridge = nullptr;
    s_audio_fed = false;
    s_audio_stall_silences = 0;
    s_audio_dev = 0;
    s_audio_rate = 0;
    s_audio_device_rate = 0;
    std::memset(s_audio_past, 0, sizeof s_audio_past);
}

}  // namespace

void cyc_sdl_audio_callback(void *, Uint8 *stream, int length) {
    if (!s_audio_bridge || !s_audio_fed || length < 2) {
        std::memset(stream, 0, static_cast<size_t>(length > 0 ? length : 0));
        return;
    }
    int16_t *out = reinterpret_cast<int16_t *>(stream);
    // The length is in bytes and a mono sample takes two, so 2,048 bytes are 1,024 samples. An odd
    // last byte is not covered by the pull and is zeroed below.
    const int n = length / 2;
    qarn_audio_pull(s_audio_bridge, out, n);
    if (length % 2) stream[length - 1] = 0;
    if (s_counter() - s_audio_last_push > freq() / 10) {
        // The producer stalled: fade this buffer out and play silence until
        // the next push, which starts from an empty bridge.
        for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(static_cast<int32_t>(out[i]) * (n - 1 - i) / n);
        // The fade scales sample i by (n - 1 - i) / n: with n = 4 the factors are 3/4, 2/4, 1/4
        // and 0, so the buffer ends at silence without a jump. The reset clears the fed flag, so
        // the following callbacks take the silent branch and one stall is counted once.
        audio_reset_locked();
        ++s_audio_stall_silences;
    }
}

bool cyc_sdl_audio_open(int game_rate) {
    SDL_AudioSpec want;
    SDL_AudioSpec have;
    std::memset(&want, 0, sizeof want);
    want.freq = game_rate;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 1024;
    want.callback = cyc_sdl_audio_callback;
    // Only the frequency may differ from the request; SDL converts the rest, so the callback can
    // rely on 16-bit mono.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (dev == 0) {
        std::fprintf(stderr, "SDL audio: %s (continuing without sound)\n", SDL_GetError());
        forget();
        return false;
    }
    // The bridge needs the rate the device really got, so it is made after the open. SDL opens
    // devices paused, so no callback runs in between.
    if (!make_bridge(game_rate, have.freq)) {
        SDL_CloseAudioDevice(dev);
        forget();
        return false;
    }
    s_audio_dev = dev;
    s_audio_rate = game_rate;
    s_audio_device_rate = have.freq;
    return true;
}

void cyc_sdl_audio_start(bool paused) {
    if (s_audio_dev) SDL_PauseAudioDevice(s_audio_dev, paused ? 1 : 0);
}

SDL_AudioDeviceID cyc_sdl_audio_device() { return s_audio_dev; }
int cyc_sdl_audio_rate() { return s_audio_rate; }
int cyc_sdl_audio_device_rate() { return s_audio_device_rate; }

void cyc_sdl_audio_scale(int16_t *samples, size_t count, int volume) {
    // 100 and above leave the samples as they are, so nothing is amplified past 16 bits. At volume
    // 50 a sample of -5 becomes -2.
    if (volume >= 100) return;
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(static_cast<int32_t>(samples[i]) * volume / 100);
}

void cyc_sdl_audio_push(const int16_t *samples, size_t count, int volume) {
    if (!s_audio_bridge || count == 0) return;
    // Scaling works on this copy, in pieces and outside the lock, so the caller's samples stay
    // unchanged and the callback waits only for the push. 10,000 samples go as 4,096, 4,096 and
    // 1,808.
    int16_t scaled[4096];
    while (count > 0) {
        const size_t n = count < 4096 ? count : 4096;
        std::memcpy(scaled, samples, n * sizeof(int16_t));
        cyc_sdl_audio_scale(scaled, n, volume);
        SDL_LockAudioDevice(s_audio_dev);
        qarn_audio_push(s_audio_bridge, scaled, static_cast<int>(n));
        s_audio_fed = true;
        s_audio_last_push = s_counter();
        SDL_UnlockAudioDevice(s_audio_dev);
        samples += n;
        count -= n;
    }
}

void cyc_sdl_audio_flush() {
    if (!s_audio_bridge) return;
    SDL_LockAudioDevice(s_audio_dev);
    if (s_audio_fed) audio_reset_locked();
    SDL_UnlockAudioDevice(s_audio_dev);
}

void cyc_sdl_audio_get_totals(cyc_sdl_audio_totals *out) {
    uint64_t t[6] = {0, 0, 0, 0, 0, 0};
    uint64_t stalls = 0;
    if (s_audio_bridge) {
        SDL_LockAudioDevice(s_audio_dev);
        // Saved and current counters are read under one lock; a stall reset in the callback
        // between the two reads would otherwise count samples twice or lose them.
        std::memcpy(t, s_audio_past, sizeof t);
        qab_stats st;
        qarn_audio_stats(s_audio_bridge, &st);
        add_stats(t, st);
        stalls = s_audio_stall_silences;
        SDL_UnlockAudioDevice(s_audio_dev);
    }
    *out = {t[0], t[1], t[2], t[3], t[4], t[5], stalls};
}

void cyc_sdl_audio_get_report(cyc_sdl_audio_report *out) {
    *out = {};
    if (!s_audio_bridge) return;
    // This takes and releases the lock itself, so a callback may run before the queue and
    // correction are read below.
    cyc_sdl_audio_get_totals(&out->totals);
    SDL_LockAudioDevice(s_audio_dev);
    qab_stats st;
    qarn_audio_stats(s_audio_bridge, &st);
    out->fed = s_audio_fed;
    out->queued_ms = st.queued_ms;
    out->correction = st.rate_adjust;
    SDL_UnlockAudioDevice(s_audio_dev);
}

void cyc_sdl_audio_close() {
    if (s_audio_dev) {
        // The totals have to be read while the bridge still exists; forget() clears them.
        cyc_sdl_audio_totals t;
        cyc_sdl_audio_get_totals(&t);
        cyc_diagnostics_note(
            "audio bridge: pushed=%llu pulled=%llu underruns=%llu overflow_drops=%llu concealed=%llu/%llu "
            "stall_silences=%llu",
            static_cast<unsigned long long>(t.pushed), static_cast<unsigned long long>(t.pulled),
            static_cast<unsigned long long>(t.underrun), static_cast<unsigned long long>(t.overflow_drops),
            static_cast<unsigned long long>(t.concealed), static_cast<unsigned long long>(t.concealments),
            static_cast<unsigned long long>(t.stall_silences));
        SDL_CloseAudioDevice(s_audio_dev);
    }
    forget();
}

bool cyc_sdl_audio_attach_for_test(int game_rate, int device_rate) {
    forget();
    if (!make_bridge(game_rate, device_rate)) return false;
    s_audio_rate = game_rate;
    s_audio_device_rate = device_rate;
    return true;
}

void cyc_sdl_audio_set_counter_for_test(uint64_t (*counter)(), uint64_t f) {
    // Null restores SDL's counter together with its frequency, and f is then ignored.
    s_counter = counter ? counter : sdl_counter;
    s_freq = counter ? f : 0;
}
