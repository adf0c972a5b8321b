// Audio output stage: mixer tables, averaging and band-limited sample
// production, the NES and Famicom filter chains, the sample ring, the
// "AOUT" payload, the unobserved switch and the detached voices.
#include <cmath>
#include <initializer_list>
#include <cstring>
#include <new>

#include "nes/hw_apu.h"
#include "nes/hw_apu_internal.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"

apu_audio_state audio;
u32 console_request = 0;
u32 synthesis_request = 0;
u8 audio_mute_mask = 0;
double audio_band_kernel[257][65];
u8 audio_band_kernel_ready = 0;
u64 unobserved_spans = 0;
u64 unobserved_output_cycles = 0;
u8 voice_busy = 0;

namespace {
constexpr double RC_NES_HP1 = 0.0017683882565766166;
constexpr double RC_NES_HP2 = 0.0003617157797543079;
constexpr double RC_NES_LP = 1.1368210220849678e-05;
constexpr double RC_FAMICOM_HP = 0.004301484948429608;
constexpr double PI = 3.14159265358979323846;
constexpr u32 RING = 32768;

// Filter state slots.
enum { F_X1, F_Y1, F_Y1P, F_Y2, F_Z, F_X3, F_W };

u32 cart_profile() { return hw_cart_famicom_only(0) ? 2u : 1u; }

void audio_emit(apu_audio_state &s, double x) {
    double *f = s.filter;
    f[F_Y1] = (f[F_Y1] + x - f[F_X1]) * s.coef[0];
    f[F_X1] = x;
    f[F_Y2] = (f[F_Y2] + f[F_Y1] - f[F_Y1P]) * s.coef[1];
    f[F_Y1P] = f[F_Y1];
    f[F_Z] = f[F_Z] + (f[F_Y2] - f[F_Z]) * s.coef[2];
    f[F_W] = (f[F_W] + x - f[F_X3]) * s.coef[3];
    f[F_X3] = x;
    double out = s.profile == 2 ? f[F_W] : f[F_Z];
    double v = out * 30000.0;
    if (v > 32767.0) v = 32767.0;
    if (v < -32768.0) v = -32768.0;
    s.ring[s.write_index] = static_cast<i16>(v);
    s.write_index = (s.write_index + 1) & (RING - 1);
    if (s.write_index == s.read_index) s.read_index = (s.read_index + 1) & (RING - 1);
}

void band_limited_emit_due(apu_audio_state &s, double x) {
    while (static_cast<double>(s.next_sample + 32) <= x) {
        double &st = s.steps[s.next_sample & 255];
        s.running += st;
        st = 0.0;
        audio_emit(s, s.running);
        ++s.next_sample;
    }
}

void band_limited_cycle(apu_audio_state &s, double level) {
    double x = static_cast<double>(s.cycle) / s.cycles_per_sample;
    double delta = level - s.last_level;
    if (delta != 0.0) {
        double fi = std::floor(x);
        i64 i = static_cast<i64>(fi);
        double f = (x - fi) * 256.0;
        int q = static_cast<int>(std::floor(f));
        double w = f - q;
        if (q > 255) {
            q = 255;
            w = 1.0;
        }
        const double *k0 = audio_band_kernel[q];
        const double *k1 = audio_band_kernel[q + 1];
        for (i64 j = i - 32; j <= i + 32; ++j) {
            if (j < 0) continue;
            int k = static_cast<int>(j - i + 32);
            s.steps[j & 255] += delta * (k0[k] + w * (k1[k] - k0[k]));
        }
    }
    s.last_level = level;
    band_limited_emit_due(s, x);
    ++s.cycle;
}

inline void averaging_cycle(apu_audio_state &s, double level) {
    s.phase += 1.0;
    s.sum += level;
    s.count += 1;
    if (s.phase >= s.cycles_per_sample) {
        s.phase -= s.cycles_per_sample;
        audio_emit(s, s.sum / s.count);
        s.sum = 0.0;
        s.count = 0;
    }
}

void fill_tables(apu_audio_state &s) {
    s.pulse_table[0] = 0.0f;
    for (int n = 1; n < 31; ++n) s.pulse_table[n] = static_cast<float>(95.52 / (8128.0 / n + 100.0));
    s.tnd_table[0] = 0.0f;
    for (int n = 1; n < 203; ++n) s.tnd_table[n] = static_cast<float>(163.67 / (24329.0 / n + 100.0));
}

void clear_band_limited(apu_audio_state &s) {
    s.cycle = 0;
    s.next_sample = 0;
    s.last_level = 0.0;
    s.running = 0.0;
    std::memset(s.steps, 0, sizeof s.steps);
}

template <typename T>
void put(u8 *p, size_t off, T v) {
    std::memcpy(p + off, &v, sizeof v);
}
template <typename T>
T get(const u8 *p, size_t off) {
    T v;
    std::memcpy(&v, p + off, sizeof v);
    return v;
}

bool bounded(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }
}  // namespace

void audio_build_kernel() {
    if (audio_band_kernel_ready) return;
    for (int p = 0; p <= 256; ++p) {
        double total = 0.0;
        for (int k = 0; k <= 64; ++k) {
            double t = (k - 32) - p / 256.0;
            double v = 0.0;
            if (std::fabs(t) < 32.0) {
                double sinc = std::fabs(t) < 1e-12 ? 1.0 : std::sin(PI * t) / (PI * t);
                double win = 0.35875 + 0.48829 * std::cos(PI * t / 32.0) + 0.14128 * std::cos(2.0 * PI * t / 32.0) +
                             0.01168 * std::cos(3.0 * PI * t / 32.0);
                v = sinc * win;
            }
            audio_band_kernel[p][k] = v;
            total += v;
        }
        for (int k = 0; k <= 64; ++k) audio_band_kernel[p][k] /= total;
    }
    audio_band_kernel_ready = 1;
}

void audio_output_cycle(double level) {
    if (audio.mode == 1)
        band_limited_cycle(audio, level);
    else
        averaging_cycle(audio, level);
}

// The least k >= 1 with phase + k >= cycles per sample in doubles (at most
// 2^32 - 1). The sum grows with k, so the search may start anywhere: from
// the gap rounded down it takes a step or two.
u32 audio_cycles_to_sample() {
    const double cps = audio.cycles_per_sample;
    const double ph = audio.phase;
    const double gap = cps - ph;
    u32 k = gap <= 1.0 ? 1u : gap >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(gap);
    if (ph + static_cast<double>(k) >= cps) {
        while (k > 1 && ph + static_cast<double>(k - 1) >= cps) --k;
        return k;
    }
    while (k < 0xFFFFFFFFu && ph + static_cast<double>(k) < cps) ++k;
    return k;
}

// A constant level for n cycles. Averaging is cut at the sample boundaries;
// level x k equals k single additions because every level is a multiple of
// 2^-31 below 2 and the sums stay below 2^22 while a sample spans at most
// 2^21 cycles, so both forms are exact.
void audio_output_span(double level, u32 n) {
    apu_audio_state &s = audio;
    if (s.mode == 1) {
        u64 last = s.cycle + n - 1;
        band_limited_emit_due(s, static_cast<double>(last) / s.cycles_per_sample);
        s.cycle += n;
        return;
    }
    const double cps = s.cycles_per_sample;
    if (!(cps >= 1.0 && cps <= 2097152.0)) {
        while (n--) averaging_cycle(s, level);
        return;
    }
    while (n) {
        if (s.phase + static_cast<double>(n) < cps) {  // no sample ends in these n cycles
            s.phase += static_cast<double>(n);
            s.sum += level * static_cast<double>(n);
            s.count += n;
            return;
        }
        u32 k = audio_cycles_to_sample();
        if (k > n) k = n;
        s.phase += static_cast<double>(k);
        s.sum += level * static_cast<double>(k);
        s.count += k;
        n -= k;
        if (s.phase >= cps) {
            s.phase -= cps;
            audio_emit(s, s.sum / s.count);
            s.sum = 0.0;
            s.count = 0;
        }
    }
}

void audio_stage_enable(apu_audio_state &s, bool enable, int rate) {
    s.levels_changed = 1;
    s.enabled = (enable && rate > 0) ? 1 : 0;
    if (!s.enabled) return;
    s.cycles_per_sample = cyc_cpu_hz() / rate;
    s.phase = 0.0;
    s.sum = 0.0;
    s.count = 0;
    s.mode = synthesis_request == 1 ? 1 : 0;
    if (s.mode == 1) {
        audio_build_kernel();
        clear_band_limited(s);
    }
    s.profile = console_request ? console_request : cart_profile();
    const double dt = 1.0 / rate;
    s.coef[0] = RC_NES_HP1 / (RC_NES_HP1 + dt);
    s.coef[1] = RC_NES_HP2 / (RC_NES_HP2 + dt);
    s.coef[2] = dt / (RC_NES_LP + dt);
    s.coef[3] = RC_FAMICOM_HP / (RC_FAMICOM_HP + dt);
    fill_tables(s);
}

void apu_audio_enable(bool enable, int rate) {
    apu_operation_sync();
    audio_stage_enable(audio, enable, rate);
}

size_t apu_audio_available() { return (audio.write_index - audio.read_index) & (RING - 1); }

size_t apu_audio_read(i16 *out, size_t count) {
    apu_operation_sync();
    size_t n = 0;
    while (n < count && audio.read_index != audio.write_index) {
        out[n++] = audio.ring[audio.read_index];
        audio.read_index = (audio.read_index + 1) & (RING - 1);
    }
    return n;
}

int apu_set_audio_synthesis(int mode) {
    synthesis_request = mode == 1 ? 1 : 0;
    return mode == 1 ? 1 : 0;
}

int apu_audio_synthesis() { return static_cast<int>(audio.enabled ? audio.mode : synthesis_request); }

void apu_set_console(int console) {
    apu_operation_sync();
    if (console < 0 || console > 2) console = 0;
    console_request = static_cast<u32>(console);
    if (audio.enabled) audio.profile = console ? static_cast<u32>(console) : cart_profile();
}

int apu_console() { return static_cast<int>(console_request ? console_request : cart_profile()); }

void apu_set_audio_mute(u8 mask) {
    apu_operation_sync();
    mask &= 31;
    if (mask != audio_mute_mask) {
        audio_mute_mask = mask;
        audio.levels_changed = 1;
    }
}

u32 cyc_audio_output_unobserved(u32 bits, bool set) {
    u32 old = audio.unobserved;
    u32 now = set ? (old | bits) : (old & ~bits);
    if (now == old) return old;
    apu_operation_sync();
    if (old == 0) ++unobserved_spans;
    audio.unobserved = now;
    if (now == 0) {
        audio.phase = 0.0;
        audio.sum = 0.0;
        audio.count = 0;
    }
    return old;
}

void apu_output_power_on() {
    u32 keep = audio.unobserved;
    std::memset(&audio, 0, sizeof audio);
    audio.unobserved = keep;
}

void apu_debug_emit(double level) { audio_emit(audio, level); }

void apu_debug_synthesis_level(double level) {
    if (audio.enabled) audio_output_cycle(level);
}

// ---- "AOUT" -----------------------------------------------------------------

void audio_output_write(const apu_audio_state &s, void *dst) {
    u8 *p = static_cast<u8 *>(dst);
    std::memset(p, 0, APU_OUTPUT_SIZE);
    put<u32>(p, 0, 2);
    put<u32>(p, 4, s.enabled ? 1u : 0u);
    put<u32>(p, 8, s.profile);
    put<u32>(p, 12, s.count);
    put<u32>(p, 16, s.write_index);
    put<u32>(p, 20, s.read_index);
    put<double>(p, 24, s.cycles_per_sample);
    put<double>(p, 32, s.phase);
    put<double>(p, 40, s.sum);
    for (int i = 0; i < 7; ++i) put<double>(p, 48 + 8 * i, s.filter[i]);
    std::memcpy(p + 104, s.ring, sizeof s.ring);
    put<u32>(p, 65640, s.mode);
    put<u64>(p, 65648, s.cycle);
    put<u64>(p, 65656, s.next_sample);
    put<double>(p, 65664, s.last_level);
    put<double>(p, 65672, s.running);
    std::memcpy(p + 65680, s.steps, sizeof s.steps);
}

bool audio_output_check(const apu_audio_state &s, const void *src, size_t size) {
    if (!src || size != APU_OUTPUT_SIZE) return false;
    const u8 *p = static_cast<const u8 *>(src);
    u32 version = get<u32>(p, 0), enabled = get<u32>(p, 4), profile = get<u32>(p, 8), count = get<u32>(p, 12);
    u32 wi = get<u32>(p, 16), ri = get<u32>(p, 20), mode = get<u32>(p, 65640);
    double cps = get<double>(p, 24), phase = get<double>(p, 32), sum = get<double>(p, 40);
    if (version != 2 || enabled > 1 || mode > 1) return false;
    if (profile != 1 && profile != 2 && !(profile == 0 && enabled == 0)) return false;
    if (!std::isfinite(cps) || cps < 0.0 || (enabled && cps < 1.0)) return false;
    if (!std::isfinite(phase) || phase < 0.0 || (cps == 0.0 ? phase != 0.0 : phase >= cps)) return false;
    if (!std::isfinite(sum) || std::fabs(sum) > (1.0 + count) * 1000000.0) return false;
    if (static_cast<double>(count) > std::ceil(cps)) return false;
    if (wi >= RING || ri >= RING) return false;
    for (int i = 0; i < 7; ++i)
        if (!bounded(get<double>(p, 48 + 8 * i), 1000000.0)) return false;
    if (!bounded(get<double>(p, 65664), 1000000.0) || !bounded(get<double>(p, 65672), 1000000.0)) return false;
    for (int i = 0; i < 256; ++i)
        if (!bounded(get<double>(p, 65680 + 8 * i), 1000000.0)) return false;
    if (s.enabled && enabled && cps != s.cycles_per_sample) return false;
    return true;
}

void audio_output_apply(apu_audio_state &s, const void *src) {
    const u8 *p = static_cast<const u8 *>(src);
    u32 enabled = get<u32>(p, 4), mode = get<u32>(p, 65640);
    double cps = get<double>(p, 24);
    s.levels_changed = 1;
    if (enabled == s.enabled && cps == s.cycles_per_sample && mode == s.mode) {
        s.profile = get<u32>(p, 8);
        s.count = get<u32>(p, 12);
        s.write_index = get<u32>(p, 16);
        s.read_index = get<u32>(p, 20);
        s.phase = get<double>(p, 32);
        s.sum = get<double>(p, 40);
        for (int i = 0; i < 7; ++i) s.filter[i] = get<double>(p, 48 + 8 * i);
        std::memcpy(s.ring, p + 104, sizeof s.ring);
        s.cycle = get<u64>(p, 65648);
        s.next_sample = get<u64>(p, 65656);
        s.last_level = get<double>(p, 65664);
        s.running = get<double>(p, 65672);
        std::memcpy(s.steps, p + 65680, sizeof s.steps);
        return;
    }
    s.sum = 0.0;
    s.count = 0;
    s.phase = 0.0;
    std::memset(s.filter, 0, sizeof s.filter);
    clear_band_limited(s);
    std::memset(s.ring, 0, sizeof s.ring);
    s.write_index = s.read_index = 0;
}

size_t apu_output_save(void *dst, size_t size) {
    if (dst && size >= APU_OUTPUT_SIZE) {
        apu_operation_sync();
        audio_output_write(audio, dst);
    }
    return APU_OUTPUT_SIZE;
}

bool apu_output_load(const void *src, size_t size, bool apply) {
    if (!audio_output_check(audio, src, size)) return false;
    if (!apply) return true;
    apu_operation_sync();
    audio_output_apply(audio, src);
    return true;
}

// ---- Detached voices ----------------------------------------------------------

struct cyc_apu_voice {
    apu_state apu;
    apu_audio_state audio;
    u32 rate;
    u8 mute;
    cyc_apu_voice_fetch fetch;
    void *user;
};

namespace {
struct voice_saved {
    apu_state apu;
    apu_audio_state audio;
    u8 mute;
    u8 active;
    u32 pending;
    u32 deadline;
    u64 event_cycles;
    u64 event_spans;
};
voice_saved voice_backup;

bool voice_can_enter() { return !voice_busy && !hw_isolated.active; }

void voice_enter(cyc_apu_voice *v) {
    apu_operation_sync();
    voice_backup.apu = apu;
    voice_backup.audio = audio;
    voice_backup.mute = audio_mute_mask;
    voice_backup.active = apu_operation_active;
    voice_backup.pending = apu_operation_pending;
    voice_backup.deadline = apu_operation_deadline;
    voice_backup.event_cycles = apu_native_event_cycles;
    voice_backup.event_spans = apu_native_event_spans;
    apu_operation_active = 0;
    apu_operation_pending = 0;
    apu = v->apu;
    audio = v->audio;
    audio_mute_mask = v->mute;
    voice_busy = 1;
}

void voice_leave(cyc_apu_voice *v) {
    v->apu = apu;
    v->audio = audio;
    v->mute = audio_mute_mask;
    apu = voice_backup.apu;
    audio = voice_backup.audio;
    audio_mute_mask = voice_backup.mute;
    apu_operation_active = voice_backup.active;
    apu_operation_pending = voice_backup.pending;
    apu_operation_deadline = voice_backup.deadline;
    apu_native_event_cycles = voice_backup.event_cycles;
    apu_native_event_spans = voice_backup.event_spans;
    voice_busy = 0;
}

// One DMC DMA step of a voice: no bus, the byte comes from the callback.
void voice_dma_step(cyc_apu_voice *v) {
    apu_state &a = apu;
    if (a.put) {
        a.implicit_abort = 0;
        return;
    }
    a.implicit_abort = 0;
    a.dmc_dma_halt = 0;
    if (!a.dmc_playing) return;
    u8 value = v->fetch ? v->fetch(v->user, a.dmc_addr) : 0;
    apu_dmc_fetch_complete(value);
}

bool voice_apu_valid(const apu_state &a) {
    if (a.put > 1 || a.five_step > 1 || a.irq_inhibit > 1) return false;
    if (a.counter > 41566) return false;
    if (a.dmc_bits < 1 || a.dmc_bits > 8 || a.dmc_level > 127) return false;
    for (u16 t : {a.dmc_timer, a.dmc_rate})
        if ((t & 1) || t < 2 || t > 1022) return false;
    if (a.dmc_bytes > 4081 || a.dmc_sample_len > 4081) return false;
    if (a.dmc_addr < 0x8000 || a.dmc_sample_addr < 0xC000) return false;
    if (a.oam_dma || a.strobe || a.shift_delay[0] || a.shift_delay[1]) return false;
    for (const apu_pulse &pu : a.pulse) {
        if (pu.step > 7 || pu.period > 2047 || pu.timer > 2047 || pu.env_decay > 15 || pu.sweep_divider > 7)
            return false;
    }
    if (a.tri_period > 2047 || a.tri_timer > 2047 || a.tri_step >= 32) return false;
    if (a.noise_period > 4068 || a.noise_timer > 4068 || a.noise_lfsr >= 32768 || a.noise_env_decay > 15)
        return false;
    return true;
}
}  // namespace

cyc_apu_voice *cyc_apu_voice_new(int rate, cyc_apu_voice_fetch fetch, void *user) {
    if (rate < 1 || rate > 384000 || !voice_can_enter()) return nullptr;
    cyc_apu_voice *v = new (std::nothrow) cyc_apu_voice;
    if (!v) return nullptr;
    apu_state_reset(v->apu);
    std::memset(&v->audio, 0, sizeof v->audio);
    audio_stage_enable(v->audio, true, rate);
    v->rate = static_cast<u32>(rate);
    v->mute = 0;
    v->fetch = fetch;
    v->user = user;
    return v;
}

void cyc_apu_voice_free(cyc_apu_voice *voice) {
    if (voice_busy) return;
    delete voice;
}

bool cyc_apu_voice_run(cyc_apu_voice *voice, const cyc_apu_voice_write *writes, size_t count, u32 cycles,
                       u8 channel_mask) {
    if (!voice || (!writes && count) || count > 512 || cycles < 1 || cycles > 65536 || !voice_can_enter())
        return false;
    for (size_t i = 0; i < count; ++i) {
        const cyc_apu_voice_write &w = writes[i];
        if (w.cycle > cycles || (i && w.cycle < writes[i - 1].cycle)) return false;
        if (w.address < 0x4000 || w.address > 0x4017 || w.address == 0x4014 || w.address == 0x4016) return false;
    }
    voice_enter(voice);
    u8 mute = static_cast<u8>(~channel_mask & 31);
    if (mute != audio_mute_mask) {
        audio_mute_mask = mute;
        audio.levels_changed = 1;
    }
    size_t next = 0;
    for (u32 i = 0;; ++i) {
        while (next < count && writes[next].cycle == i) {
            apu_write(writes[next].address, writes[next].value);
            ++next;
        }
        if (i == cycles) break;
        apu_cycle_run();
        if (apu.dmc_dma && (apu.dmc_playing || apu.implicit_abort)) voice_dma_step(voice);
    }
    voice_leave(voice);
    return true;
}

size_t cyc_apu_voice_read(cyc_apu_voice *voice, i16 *out, size_t count) {
    if (!voice) return 0;
    apu_audio_state &s = voice->audio;
    size_t n = 0;
    while (n < count && s.read_index != s.write_index) {
        out[n++] = s.ring[s.read_index];
        s.read_index = (s.read_index + 1) & (RING - 1);
    }
    return n;
}

size_t cyc_apu_voice_state_size() { return APU_VOICE_STATE_SIZE; }

bool cyc_apu_voice_state_get(cyc_apu_voice *voice, void *dst, size_t size) {
    if (!voice || !dst || size != APU_VOICE_STATE_SIZE) return false;
    u8 *p = static_cast<u8 *>(dst);
    put<u32>(p, 0, 1);
    put<u32>(p, 4, voice->rate);
    put<u32>(p, 8, voice->mute);
    std::memcpy(p + 12, &voice->apu, sizeof(apu_state));
    audio_output_write(voice->audio, p + 12 + sizeof(apu_state));
    return true;
}

bool cyc_apu_voice_state_valid(cyc_apu_voice *voice, const void *src, size_t size) {
    if (!voice || !src || size != APU_VOICE_STATE_SIZE) return false;
    const u8 *p = static_cast<const u8 *>(src);
    if (get<u32>(p, 0) != 1 || get<u32>(p, 4) != voice->rate || get<u32>(p, 8) >= 32) return false;
    apu_state a;
    std::memcpy(&a, p + 12, sizeof a);
    if (!voice_apu_valid(a)) return false;
    const u8 *out = p + 12 + sizeof(apu_state);
    if (get<u32>(out, 4) != 1) return false;
    if (get<double>(out, 24) != cyc_cpu_hz() / voice->rate) return false;
    if (!voice_can_enter()) return false;
    return audio_output_check(voice->audio, out, APU_OUTPUT_SIZE);
}

bool cyc_apu_voice_state_set(cyc_apu_voice *voice, const void *src, size_t size) {
    if (!cyc_apu_voice_state_valid(voice, src, size)) return false;
    const u8 *p = static_cast<const u8 *>(src);
    std::memcpy(&voice->apu, p + 12, sizeof(apu_state));
    voice->mute = static_cast<u8>(get<u32>(p, 8));
    audio_output_apply(voice->audio, p + 12 + sizeof(apu_state));
    return true;
}
