// Resampling audio bridge between the emulator (producer, one frame of 16-bit
// samples per emulated frame) and the audio device (consumer, its own clock).
// A ring of float frames is read through a windowed-sinc polyphase filter
// whose step is steered so that the queue stays near a target latency; a
// late producer is hidden by looping the last pitch period, a fast one loses
// its oldest frames. All memory is taken at creation: push and pull allocate
// nothing. The bridge has no lock: the caller serialises producer and
// consumer (the window does so under the audio-device lock).
#pragma once
#include <cstdint>

struct qab_config {
    uint32_t mode;            // 0, 1 or 2 (period search, hold and vector filter differ)
    uint32_t channels;        // 1 or 2
    double input_rate;        // Hz
    double output_rate;       // Hz
    uint32_t taps;            // even, >= 4
    uint32_t phases;          // >= 16
    double target_ms;         // latency the steering holds
    double max_ms;            // latency the ring must hold
    double rate_gain;         // adjustment per unit of smoothed relative error
    double max_deviation;     // largest rate adjustment, < 1
    double smoothing_ms;      // error smoothing time
    double slew_pct_per_s;    // how fast the adjustment may move
    double deadband_ms;       // error ignored within target +- deadband
    double reserved_a;        // kept for the configuration's layout; unused
    double reserved_b;
    double prefill_ms;        // queue needed before the first output
    uint32_t conceal;         // loop the last period when the queue runs dry
    double conceal_min_ms;    // shortest pitch period searched
    double conceal_max_ms;    // longest pitch period searched
    double conceal_limit_ms;  // mode 2: longest concealment (<= 0: no limit)
    double crossfade_ms;      // blend at the loop point
};

struct qab_stats {
    uint64_t pushed;          // frames pushed
    uint64_t pulled;          // frames requested by the consumer
    uint64_t underrun;        // frames output as fading silence
    uint64_t overflow_drops;  // oldest frames dropped on a full ring
    uint64_t concealed;       // frames produced by concealment
    uint64_t concealments;    // concealments begun
    double queued_ms;         // queue at the last pull
    double rate_adjust;       // rate adjustment of the last pull
};

// The bridge record. Callers of the qarn_audio_ layer treat it as opaque; the
// qab_ layer lets a caller own the storage (qab_init / qab_free).
struct qarn_audio_bridge {
    qab_config cfg;
    int64_t half;
    float *filter;            // phases rows of taps coefficients
    float *ring;              // capacity frames, channels interleaved
    int64_t capacity;         // in frames
    uint64_t write;           // frames ever written
    double read;              // fractional read position, in frames
    double step;              // input frames per output frame
    double smoothed_error;
    double rate_adjust;
    double envelope;          // 0..1
    bool started;
    double start_ms;
    float last[2];
    bool concealing;
    double conceal_start, conceal_period, conceal_pos;
    uint64_t conceal_frames;  // frames of the current concealment
    qab_stats stats;
};

// Initialisation results of qab_init.
enum {
    QAB_OK = 0,
    QAB_ERR_NULL = 1,
    QAB_ERR_CHANNELS = 2,
    QAB_ERR_TAPS = 3,
    QAB_ERR_PHASES = 4,
    QAB_ERR_RATE = 5,
    QAB_ERR_FILTER_MEMORY = 6,
    QAB_ERR_RING_MEMORY = 7,
    QAB_ERR_MODE = 8,
    QAB_ERR_RANGE = 9,
    QAB_ERR_RING_SIZE = 10,
};

// Fills the defaults (mode 0, stereo, 48 kHz both ways, 32 taps, 512
// phases, 50 ms target, concealment on).
void qab_config_defaults(qab_config *config);

// Lower layer: no null checks beyond qab_init's own.
// Checks the config (result codes above, in that order), builds the filter
// and the ring; on failure nothing stays allocated.
int qab_init(qarn_audio_bridge *bridge, const qab_config *config);
// Frees the filter and the ring, not the record.
void qab_free(qarn_audio_bridge *bridge);
void qab_reset(qarn_audio_bridge *bridge);
void qab_push(qarn_audio_bridge *bridge, const int16_t *samples, int frames);
void qab_pull(qarn_audio_bridge *bridge, int16_t *out, int frames);
// Appends already converted frames all or nothing: 0 (nothing written) for a
// count <= 0, above the capacity or above the free room; never drops. 1 done.
int qab_try_push_prepared(qarn_audio_bridge *bridge, const float *frames, int count);
double qab_fill_ms(const qarn_audio_bridge *bridge);
void qab_get_stats(const qarn_audio_bridge *bridge, qab_stats *stats);

// Checked layer.
// A new bridge, or null for a null config, a mode above 2 or a failed
// initialisation (the code is not reported).
qarn_audio_bridge *qarn_audio_create(const qab_config *config);
void qarn_audio_destroy(qarn_audio_bridge *bridge);
void qarn_audio_reset(qarn_audio_bridge *bridge);
// Appends interleaved 16-bit frames; nothing for null or frames <= 0.
void qarn_audio_push(qarn_audio_bridge *bridge, const int16_t *samples, int frames);
// Fills interleaved 16-bit frames; the buffer is untouched for null or frames <= 0.
void qarn_audio_pull(qarn_audio_bridge *bridge, int16_t *out, int frames);
// Queued input in milliseconds; 0 for null.
double qarn_audio_fill_ms(const qarn_audio_bridge *bridge);
// Copies the statistics (zeros for a null bridge; nothing for a null stats).
void qarn_audio_stats(const qarn_audio_bridge *bridge, qab_stats *stats);
