// Resampling audio bridge: ring, polyphase windowed-sinc interpolation, latency
// steering and pitch-period concealment. Invariants: write counts every frame
// ever stored, read is a fractional frame position that only grows; a frame
// is playable when the filter's whole window lies inside what was written.
#include "host/qarn_audio_bridge.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const double kPi = 3.14159265358979323846;

bool is_finite(double v) { return std::isfinite(v); }

// Finiteness comes first, because a NaN would slip through the comparisons that follow. The order
// also decides which error code a config with several bad values gets.
int check_config(const qab_config *c) {
    const double all[] = {c->input_rate,   c->output_rate,    c->target_ms,      c->max_ms,
                          c->rate_gain,    c->max_deviation,  c->smoothing_ms,   c->slew_pct_per_s,
                          c->deadband_ms,  c->reserved_a,     c->reserved_b,     c->prefill_ms,
                          c->conceal_min_ms, c->conceal_max_ms, c->conceal_limit_ms, c->crossfade_ms};
    for (double v : all)
        if (!is_finite(v)) return QAB_ERR_RANGE;
    // The target must be above 0 because qab_pull divides by it, and a deviation below 1 keeps the
    // read step positive. conceal_limit_ms may be zero or negative, which means no limit.
    if (!(c->target_ms > 0) || c->max_ms < 0 || c->rate_gain < 0 || c->max_deviation < 0 ||
        c->max_deviation >= 1 || c->smoothing_ms < 0 || c->slew_pct_per_s < 0 || c->deadband_ms < 0 ||
        c->prefill_ms < 0 || c->conceal_min_ms < 0 || c->conceal_min_ms > c->conceal_max_ms ||
        c->crossfade_ms < 0)
        return QAB_ERR_RANGE;
    if (c->channels != 1 && c->channels != 2) return QAB_ERR_CHANNELS;
    // An even count lets the window split into equal halves around the read position.
    if (c->taps < 4 || c->taps % 2 != 0) return QAB_ERR_TAPS;
    if (c->phases < 16) return QAB_ERR_PHASES;
    if (!(c->input_rate > 0) || !(c->output_rate > 0)) return QAB_ERR_RATE;
    return QAB_OK;
}

// Frames of the ring before the filter's margin, as a double (may be huge).
double ring_span(const qab_config *c) {
    // The ring holds at least 40 ms beyond both the target and the prefill. The defaults give
    // max(40, 90, 150) = 150 ms, or 7200 frames at 48000 Hz.
    const double ms = std::max(c->prefill_ms + 40, std::max(c->target_ms + 40, c->max_ms));
    return ms * c->input_rate / 1000;
}

// Fills one row of taps coefficients for each fractional read offset p/phases, so that playback
// only looks up a row and never evaluates a sine.
void build_filter(qarn_audio_bridge *b) {
    const uint32_t taps = b->cfg.taps, phases = b->cfg.phases;
    const double half = static_cast<double>(b->half);
    // The cutoff sits a little below half the lower of the two rates. Going from 96000 to 48000 Hz
    // halves it to 0.46, which keeps content the output cannot carry from folding back.
    const double fc =
        0.92 * (b->cfg.input_rate > b->cfg.output_rate ? b->cfg.output_rate / b->cfg.input_rate : 1.0);
    for (uint32_t p = 0; p < phases; p++) {
        float *row = b->filter + static_cast<size_t>(p) * taps;
        double sum = 0;
        for (uint32_t k = 0; k < taps; k++) {
            // Distance of tap k from the read position, in input frames. With 32 taps and p = 0,
            // tap 15 has distance 0 and so lies exactly on the frame being read.
            const double x = (static_cast<double>(k) + 1 - half) - static_cast<double>(p) / phases;
            const double u = x / half;
            double w = 0;
            // Blackman window: 1 at the centre, falling to 0 at both ends.
            if (u > -1 && u < 1) w = 0.42 - 0.5 * std::cos(kPi * (u + 1)) + 0.08 * std::cos(2 * kPi * (u + 1));
            const double t = fc * x;
            // The limit value at the centre, where the sinc formula would divide 0 by 0.
            const double h = std::fabs(t) < 1e-9 ? fc : fc * std::sin(kPi * t) / (kPi * t);
            row[k] = static_cast<float>(h * w);
            sum += row[k];
        }
        // Scales the row to sum to 1, so that a constant signal keeps its level whichever row is
        // picked.
        if (sum > 1e-12) {
            const float inv = static_cast<float>(1.0 / sum);
            for (uint32_t k = 0; k < taps; k++) row[k] *= inv;
        }
    }
}

// Splits a position into its whole frame and the filter row for the fraction: with 512 phases,
// 100.25 gives frame 100 and row 128.
const float *phase_row(const qarn_audio_bridge *b, double r, int64_t *i_out) {
    const double fl = std::floor(r);
    const int64_t i = static_cast<int64_t>(fl);
    int64_t phase = static_cast<int64_t>((r - fl) * b->cfg.phases);
    // Keeps the index inside the table if rounding ever turns the fraction into 1.
    if (phase > static_cast<int64_t>(b->cfg.phases) - 1) phase = b->cfg.phases - 1;
    *i_out = i;
    return b->filter + static_cast<size_t>(phase) * b->cfg.taps;
}

// Sample by sample, in tap order (modes 0 and 1; also mode 2's fallback).
void interp_scalar(const qarn_audio_bridge *b, double r, float *out) {
    int64_t i;
    const float *c = phase_row(b, r, &i);
    // The window runs from i - half + 1 to i + half: for frame 100 and 32 taps, frames 85 to 116.
    // The playability test in qab_pull relies on exactly this span.
    const int64_t base = i - b->half + 1, cap = b->capacity;
    const uint32_t chn = b->cfg.channels, taps = b->cfg.taps;
    for (uint32_t ch = 0; ch < chn; ch++) {
        float acc = 0;
        if (base >= 0) {
            int64_t pos = base % cap;
            for (uint32_t k = 0; k < taps; k++) {
                acc += b->ring[static_cast<size_t>(pos) * chn + ch] * c[k];
                if (++pos == cap) pos = 0;
            }
        } else {  // before the first frame: a negative index reads frame 0
            for (uint32_t k = 0; k < taps; k++) {
                const int64_t idx = base + k < 0 ? 0 : (base + k) % cap;
                acc += b->ring[static_cast<size_t>(idx) * chn + ch] * c[k];
            }
        }
        out[ch] = acc;
    }
}

// Adds the four lanes as (v0 + v1) + (v2 + v3).
float hsum(__m128 v) {
    __m128 sh = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
    __m128 s = _mm_add_ps(v, sh);
    sh = _mm_movehl_ps(sh, s);
    return _mm_cvtss_f32(_mm_add_ss(s, sh));
}

// Four-lane dot product over the contiguous pieces of the ring (mode 2).
void interp_vector(const qarn_audio_bridge *b, double r, float *out) {
    int64_t i;
    const float *c = phase_row(b, r, &i);
    const int64_t base = i - b->half + 1, cap = b->capacity;
    // The remainder of a negative index would be negative too, so the scalar version, which
    // repeats frame 0, takes over.
    if (base < 0) {
        interp_scalar(b, r, out);
        return;
    }
    const uint32_t chn = b->cfg.channels, taps = b->cfg.taps;
    int64_t pos = base % cap;
    uint32_t k = 0;
    if (chn == 1) {
        __m128 acc = _mm_setzero_ps();
        float tail = 0;
        while (k < taps) {
            // Takes the frames up to the end of the ring, then continues at index 0. The capacity
            // exceeds taps, so two pieces are enough: with capacity 100, pos 90 and 32 taps they
            // are 10 and 22 frames.
            const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(taps - k, cap - pos));
            const float *src = b->ring + pos;
            uint32_t j = 0;
            for (; j + 4 <= n; j += 4) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(src + j), _mm_loadu_ps(c + k + j)));
            // Up to three leftover frames per piece go into a separate sum, because a four-wide
            // load would run past the piece.
            for (; j < n; j++) tail += src[j] * c[k + j];
            k += n;
            pos = 0;
        }
        out[0] = hsum(acc) + tail;
        return;
    }
    __m128 acc = _mm_setzero_ps();
    float tail0 = 0, tail1 = 0;
    while (k < taps) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(taps - k, cap - pos));
        const float *src = b->ring + pos * 2;
        uint32_t j = 0;
        for (; j + 2 <= n; j += 2) {
            // Each coefficient is doubled to match the interleaved left, right, left, right
            // samples.
            const __m128 cc = _mm_set_ps(c[k + j + 1], c[k + j + 1], c[k + j], c[k + j]);
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(src + j * 2), cc));
        }
        for (; j < n; j++) {
            tail0 += src[j * 2] * c[k + j];
            tail1 += src[j * 2 + 1] * c[k + j];
        }
        k += n;
        pos = 0;
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, acc);
    // Lanes 0 and 2 gathered the left channel, lanes 1 and 3 the right.
    out[0] = lanes[0] + lanes[2] + tail0;
    out[1] = lanes[1] + lanes[3] + tail1;
}

// Both versions compute the same sum, but mode 2 adds in a different order, so its results may
// differ in the last bits.
void interp(const qarn_audio_bridge *b, double r, float *out) {
    if (b->cfg.mode == 2)
        interp_vector(b, r, out);
    else
        interp_scalar(b, r, out);
}

// Period search listens to the first channel only. The index must not be negative, which
// find_period ensures through its lower bound E.
float first_channel(const qarn_audio_bridge *b, int64_t idx) {
    return b->ring[static_cast<size_t>(idx % b->capacity) * b->cfg.channels];
}

// Normalised correlation of the newest minP frames before W with those g earlier.
double lag_score(const qarn_audio_bridge *b, int64_t W, int64_t g, int64_t stride, int64_t minP) {
    double ab = 0, aa = 0, bb = 0;
    for (int64_t m = 0; m < minP; m += stride) {
        const double x = first_channel(b, W - m), y = first_channel(b, W - g - m);
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    // The small term avoids 0/0 on silence, which then scores 0 for every lag.
    return ab / (std::sqrt(aa * bb) + 1e-9);
}

// Best lag in lo..hi (stride between lags and inside the score); earliest wins ties.
int64_t best_lag(const qarn_audio_bridge *b, int64_t W, int64_t lo, int64_t hi, int64_t lag_stride,
                 int64_t score_stride, int64_t minP) {
    int64_t best = lo;
    double best_score = -1e300;
    for (int64_t g = lo; g <= hi; g += lag_stride) {
        const double s = lag_score(b, W, g, score_stride, minP);
        // Strictly greater, so equal scores keep the shorter lag; on silence that is lo.
        if (s > best_score) {
            best_score = s;
            best = g;
        }
    }
    return best;
}

// Picks the length of the loop that fills a gap, as the lag at which the newest audio best
// resembles what came before it. The defaults at 48000 Hz search 240 to 1200 frames.
int64_t find_period(const qarn_audio_bridge *b, int64_t W) {
    const double in = b->cfg.input_rate;
    const int64_t minP = std::max<int64_t>(1, static_cast<int64_t>(b->cfg.conceal_min_ms * in / 1000));
    int64_t L = std::max<int64_t>(minP, static_cast<int64_t>(b->cfg.conceal_max_ms * in / 1000));
    // Oldest frame the search may touch, leaving the filter its margin both at the start of the
    // stream and against the part of the ring already overwritten. The longest lag is shortened
    // until the search fits.
    const int64_t E = std::max<int64_t>(b->half, static_cast<int64_t>(b->write) + b->half - b->capacity + 2);
    while (L > minP && W - minP - L < E) L--;
    // Too little history even for the shortest lag, so that lag is used without a search.
    if (W - minP - L < E) return minP;
    if (b->cfg.mode != 0) return best_lag(b, W, minP, L, 1, 1, minP);
    // Mode 0 searches in two passes. At 48000 Hz the stride is 2, so the first pass tries every
    // second lag on every second sample; the second tries each lag within 2 of the winner on all
    // samples.
    const int64_t c = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(in / 24000)));
    const int64_t coarse = best_lag(b, W, minP, L, c, c, minP);
    return best_lag(b, W, std::max(coarse - c, minP), std::min(L, coarse + c), 1, 1, minP);
}

void conceal_frame(qarn_audio_bridge *b, float *v) {
    // Only the first frame of a gap chooses a loop; later frames keep running through it until
    // qab_pull plays real audio again and clears the flag.
    if (!b->concealing) {
        const int64_t w = static_cast<int64_t>(b->write);
        // The newest frame whose filter window is completely written, as W + half is the last
        // stored frame.
        int64_t W = w - b->half - 1;
        if (b->half + 1 >= W) W = b->half + 2;
        const int64_t P = find_period(b, W);
        b->conceal_period = static_cast<double>(P);
        // The loop covers the last period before W: with write 10000, half 16 and a period of 480,
        // it runs from 9503 to 9983.
        b->conceal_start = static_cast<double>(std::max<int64_t>(b->half, W - P));
        b->conceal_pos = b->conceal_start;
        b->concealing = true;
        b->stats.concealments++;
    }
    const double P = b->conceal_period, start = b->conceal_start, pos = b->conceal_pos;
    interp(b, pos, v);
    // Crossfade length in input frames, 192 by default at 48000 Hz.
    const double X = std::max(1.0, b->cfg.crossfade_ms * b->cfg.input_rate / 1000);
    // Over the last X frames of the loop the sound fades into the audio one period earlier. By the
    // end it equals the audio at the loop's start, so the jump back is not heard as a click. A
    // period no longer than X gets no fade.
    if (pos > start + P - X && P > X) {
        const double wgt = std::min(1.0, (pos - (start + P - X)) / X);
        float o[2];
        interp(b, pos - P, o);
        for (uint32_t ch = 0; ch < b->cfg.channels; ch++)
            v[ch] = static_cast<float>(v[ch] * (1 - wgt) + o[ch] * wgt);
    }
    b->conceal_pos += b->step;
    // Subtracts the period instead of returning to the start, which keeps the fractional position
    // and so the pitch.
    if (b->conceal_pos >= start + P) b->conceal_pos -= P;
    b->stats.concealed++;
    // Length of the current gap, unlike the running total above it; mode 2 compares it with its
    // limit.
    b->conceal_frames++;
}

// Moves by at most delta and stops at the goal, so the envelope never overshoots or swings around
// it.
void envelope_toward(qarn_audio_bridge *b, double goal, double delta) {
    if (b->envelope < goal)
        b->envelope = std::min(goal, b->envelope + delta);
    else if (b->envelope > goal)
        b->envelope = std::max(goal, b->envelope - delta);
}

int16_t to_pcm(double v) {
    v *= 32768;
    // Written as a negation so that a NaN also ends here and never reaches lround.
    if (!(v > -32768)) return -32768;
    // Full scale 1.0 becomes 32768, one more than 16 bits can hold.
    if (v > 32767) return 32767;
    return static_cast<int16_t>(std::lround(v));
}

}  // namespace

void qab_config_defaults(qab_config *c) {
    *c = qab_config{};
    c->mode = 0;
    c->channels = 2;
    c->input_rate = 48000;
    c->output_rate = 48000;
    c->taps = 32;
    c->phases = 512;
    c->target_ms = 50;
    c->max_ms = 150;
    c->rate_gain = 0.02;
    c->max_deviation = 0.005;
    c->smoothing_ms = 75;
    c->slew_pct_per_s = 0.75;
    c->deadband_ms = 1;
    c->reserved_a = 12;
    c->reserved_b = 105;
    // With no prefill, playback starts once the target is queued, because qab_reset takes the
    // larger of the two.
    c->prefill_ms = 0;
    c->conceal = 1;
    c->conceal_min_ms = 5;
    c->conceal_max_ms = 25;
    c->conceal_limit_ms = 80;
    c->crossfade_ms = 4;
}

// Sets up a bridge in memory the caller provides. Old contents are overwritten without being
// freed, so a bridge already in use must go through qab_free first. A rejected config leaves the
// bridge untouched.
int qab_init(qarn_audio_bridge *b, const qab_config *config) {
    if (!b || !config) return QAB_ERR_NULL;
    if (config->mode > 2) return QAB_ERR_MODE;
    const int bad = check_config(config);
    if (bad != QAB_OK) return bad;
    const double taps = config->taps, span = ring_span(config);
    // Checked while still a double, since converting a value beyond 64 bits to an integer is
    // undefined. The other limits keep frames times channels countable and the longest concealment
    // lag within 32 bits.
    if (!is_finite(span) || span >= 9223372036854775808.0 - taps - 2 ||
        span >= 4611686018427387903.0 / config->channels - taps - 2 ||
        config->input_rate * config->conceal_max_ms / 1000 >= 2147483647.0)
        return QAB_ERR_RING_SIZE;
    std::memset(b, 0, sizeof *b);
    b->cfg = *config;
    b->half = config->taps / 2;
    // The filter's window and two spare frames are added to the span: 7200 + 32 + 2 = 7234 with
    // the defaults.
    b->capacity = static_cast<int64_t>(span) + config->taps + 2;
    size_t coefs;
    if (__builtin_mul_overflow(static_cast<size_t>(config->taps), static_cast<size_t>(config->phases), &coefs))
        return QAB_ERR_FILTER_MEMORY;
    b->filter = static_cast<float *>(std::calloc(coefs, sizeof(float)));
    if (!b->filter) return QAB_ERR_FILTER_MEMORY;
    b->ring = static_cast<float *>(
        std::calloc(static_cast<size_t>(b->capacity) * config->channels, sizeof(float)));
    if (!b->ring) {
        // Leaves both pointers null, so a later qab_free has nothing to release.
        std::free(b->filter);
        b->filter = nullptr;
        return QAB_ERR_RING_MEMORY;
    }
    build_filter(b);
    qab_reset(b);
    return QAB_OK;
}

// Clearing the pointers makes a second call harmless. The bridge itself must not be null and stays
// the caller's.
void qab_free(qarn_audio_bridge *b) {
    std::free(b->filter);
    std::free(b->ring);
    b->filter = nullptr;
    b->ring = nullptr;
}

void qab_reset(qarn_audio_bridge *b) {
    if (b->write != 0)  // a fresh ring is already zero
        std::memset(b->ring, 0, static_cast<size_t>(b->capacity) * b->cfg.channels * sizeof(float));
    b->write = 0;
    // The first position whose window starts at frame 0: with 32 taps, reading begins at 15 and
    // needs frames 0 to 31.
    b->read = static_cast<double>(b->half - 1);
    b->step = b->cfg.input_rate / b->cfg.output_rate;
    b->smoothed_error = 0;
    b->rate_adjust = 0;
    b->envelope = 0;
    b->started = false;
    b->start_ms = std::max(b->cfg.prefill_ms, b->cfg.target_ms);
    b->last[0] = b->last[1] = 0;
    b->concealing = false;
    b->conceal_start = b->conceal_period = b->conceal_pos = 0;
    b->conceal_frames = 0;
    b->stats = qab_stats{};
}

// Stores every frame, making room by dropping the oldest ones when the ring is full. Pointers and
// the count are not checked here; qarn_audio_push does that.
void qab_push(qarn_audio_bridge *b, const int16_t *samples, int frames) {
    const uint32_t chn = b->cfg.channels;
    const double full = static_cast<double>(b->capacity - 1);
    for (int f = 0; f < frames; f++) {
        if (static_cast<double>(b->write) - b->read >= full) {
            // Moving by a whole frame preserves the fractional part of the position.
            b->read += 1;
            b->stats.overflow_drops++;
        }
        float *dst = b->ring + static_cast<size_t>(b->write % static_cast<uint64_t>(b->capacity)) * chn;
        for (uint32_t ch = 0; ch < chn; ch++) dst[ch] = samples[static_cast<size_t>(f) * chn + ch] * (1.0f / 32768);
        b->write++;
    }
    b->stats.pushed += static_cast<uint64_t>(frames);
}

// Takes all the frames or none: where qab_push would drop old audio, this returns 0 and changes
// nothing. The samples are copied as they are, so they must already be interleaved floats in the
// ring's scale, where 32768 is 1.0.
int qab_try_push_prepared(qarn_audio_bridge *b, const float *frames, int count) {
    if (count <= 0 || count > b->capacity) return 0;
    const double room = static_cast<double>(b->capacity - 1) - (static_cast<double>(b->write) - b->read);
    if (static_cast<double>(count) > room) return 0;
    const uint32_t chn = b->cfg.channels;
    const uint64_t cap = static_cast<uint64_t>(b->capacity);
    size_t done = 0, left = static_cast<size_t>(count);
    while (left > 0) {
        const size_t at = static_cast<size_t>(b->write % cap);
        // Copies up to the end of the ring, then the rest from its beginning.
        const size_t n = std::min<size_t>(left, cap - at);
        std::memcpy(b->ring + at * chn, frames + done * chn, n * chn * sizeof(float));
        b->write += n;
        done += n;
        left -= n;
    }
    b->stats.pushed += static_cast<uint64_t>(count);
    return 1;
}

double qab_fill_ms(const qarn_audio_bridge *b) {
    // After a reset read is ahead of write, so the difference is negative until the first frames
    // arrive; that counts as empty.
    const double queued = std::max(0.0, static_cast<double>(b->write) - b->read);
    return 1000 * queued / b->cfg.input_rate;
}

void qab_get_stats(const qarn_audio_bridge *b, qab_stats *stats) { *stats = b->stats; }

// Steers the speed once per call, then makes each output frame from real audio, concealment or a
// fade of the last frame. Smoothing and slew thus advance per call, whatever the number of frames.
void qab_pull(qarn_audio_bridge *b, int16_t *out, int frames) {
    const qab_config &c = b->cfg;
    const double fill = qab_fill_ms(b);
    b->stats.queued_ms = fill;
    if (!b->started && fill >= b->start_ms) b->started = true;
    // Relative error from the target, taken as 0 inside the deadband: 60 ms queued against a
    // target of 50 gives 0.2.
    const double e = (fill > c.target_ms - c.deadband_ms && fill < c.target_ms + c.deadband_ms)
                         ? 0
                         : (fill - c.target_ms) / c.target_ms;
    // Moves part of the way to the new error: 12/87, about 14 percent a call, with the default
    // smoothing of 75.
    b->smoothed_error += 12 / (c.smoothing_ms + 12) * (e - b->smoothed_error);
    // A fuller queue asks for faster reading. A smoothed error of 0.2 at gain 0.02 wants 0.004,
    // within the default bound of 0.005.
    const double wanted = std::clamp(c.rate_gain * b->smoothed_error, -c.max_deviation, c.max_deviation);
    // Largest change of speed per call, 0.00009 by default, so that corrections do not become
    // audible as pitch jumps.
    const double slew = c.slew_pct_per_s / 100 * 0.012;
    if (wanted > b->rate_adjust + slew)
        b->rate_adjust += slew;
    else if (wanted < b->rate_adjust - slew)
        b->rate_adjust -= slew;
    else
        b->rate_adjust = wanted;
    b->stats.rate_adjust = b->rate_adjust;
    b->step = c.input_rate / c.output_rate * (1 + b->rate_adjust);
    // In mode 0 a concealment that began in an earlier call goes on until the target amount is
    // queued again, so that playback does not resume on a few frames and starve at once. It is
    // decided once for the whole call.
    const bool hold = c.mode == 0 && b->concealing &&
                      static_cast<double>(b->write) - b->read < c.target_ms * c.input_rate / 1000;
    // A full fade takes 3 ms, which is 144 frames at 48000 Hz.
    const double env_delta = 1 / (0.003 * c.output_rate);
    // Counted in output frames, 3840 for 80 ms at 48000 Hz. Only mode 2 obeys it, and only when it
    // is above 0.
    const double limit = std::trunc(c.conceal_limit_ms * c.output_rate / 1000);
    const int64_t write = static_cast<int64_t>(b->write);
    const uint32_t chn = c.channels;
    for (int f = 0; f < frames; f++) {
        // If nothing below supplies a frame, the last one is repeated while the envelope sinks to
        // 0, which avoids an abrupt cut.
        float v[2] = {b->last[0], b->last[1]};
        double goal = 0;
        if (b->started) {
            const int64_t i = static_cast<int64_t>(std::floor(b->read));
            // Real audio plays only if the window's last frame is written and its first is not
            // before frame 0.
            if (!hold && i + b->half < write && i - b->half >= -1) {
                interp(b, b->read, v);
                b->concealing = false;
                b->conceal_frames = 0;
                // The position moves only here, so after a gap playback continues with the first
                // frame not yet played.
                b->read += b->step;
                b->last[0] = v[0];
                b->last[1] = v[1];
                goal = 1;
            } else if (c.conceal && (c.mode != 2 || limit <= 0 || static_cast<double>(b->conceal_frames) < limit) &&
                       write > 2 * b->half + 4) {
                conceal_frame(b, v);
                // The last output frame: a fade after a mode-2 concealment
                // starts where the concealment left off, not with a jump.
                b->last[0] = v[0];
                b->last[1] = v[1];
                goal = 1;
            } else if (i + b->half >= write) {
                // Counts output frames that lacked input and were not concealed; waiting for the
                // initial fill is not counted.
                b->stats.underrun++;
            }
        }
        envelope_toward(b, goal, env_delta);
        // The envelope scales only the output, so the stored last frame keeps its full level for
        // later repeats.
        for (uint32_t ch = 0; ch < chn; ch++) out[static_cast<size_t>(f) * chn + ch] = to_pcm(v[ch] * b->envelope);
    }
    b->stats.pulled += static_cast<uint64_t>(frames);
}

// Heap version of qab_init. Any failure gives null, so a caller who needs the error code must use
// qab_init.
qarn_audio_bridge *qarn_audio_create(const qab_config *config) {
    if (!config || config->mode > 2) return nullptr;
    auto *b = static_cast<qarn_audio_bridge *>(std::calloc(1, sizeof(qarn_audio_bridge)));
    if (!b) return nullptr;
    if (qab_init(b, config) != QAB_OK) {
        std::free(b);
        return nullptr;
    }
    return b;
}

void qarn_audio_destroy(qarn_audio_bridge *b) {
    if (!b) return;
    // The buffers must go first, as their pointers live in the block freed next.
    qab_free(b);
    std::free(b);
}

void qarn_audio_reset(qarn_audio_bridge *b) {
    if (b) qab_reset(b);
}

void qarn_audio_push(qarn_audio_bridge *b, const int16_t *samples, int frames) {
    // A negative count has to stop here, because qab_push would add it to its unsigned total as a
    // huge number.
    if (b && samples && frames > 0) qab_push(b, samples, frames);
}

void qarn_audio_pull(qarn_audio_bridge *b, int16_t *out, int frames) {
    if (b && out && frames > 0) qab_pull(b, out, frames);
}

double qarn_audio_fill_ms(const qarn_audio_bridge *b) { return b ? qab_fill_ms(b) : 0; }

void qarn_audio_stats(const qarn_audio_bridge *b, qab_stats *stats) {
    if (!stats) return;
    if (!b)
        *stats = qab_stats{};
    else
        qab_get_stats(b, stats);
}
