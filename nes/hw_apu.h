// The 2A03's APU, sprite and DMC DMA, controller ports, and the audio output
// stage with its detached voices.
#pragma once
#include <cstddef>
#include <cstdio>

#include "nes/nes_types.h"

// Length counter unit of one channel (pulse 1, pulse 2, triangle, noise).
struct apu_length {
    u8 counter;
    u8 halt;            // halt flag in effect
    u8 reload_pending;
    u8 reload_value;
    u8 enabled;         // $4015 bit
};
static_assert(sizeof(apu_length) == 5);

struct apu_pulse {
    u16 period;
    u16 timer;          // counts on get cycles
    u8 step;
    u8 env_start;
    u8 env_divider;
    u8 env_decay;
    u8 sweep_divider;
    u8 sweep_reload;
};
static_assert(sizeof(apu_pulse) == 10);

// Everything the game can observe; the byte image is the "APU " payload.
struct apu_state {
    u8 put;             // 1 on put cycles; toggled at the end of every cycle
    u8 five_step;
    u8 irq_inhibit;
    u8 reset_delay;     // bit 7 set: idle
    u16 counter;
    u8 quarter;
    u8 half;
    u8 frame_irq;
    u8 frame_irq_clear;
    u8 frame_irq_out;
    apu_length len[4];
    u8 reg[16];
    u8 dmc_irq_enable;
    u8 dmc_loop;
    u8 dmc_irq;
    u16 dmc_rate;
    u16 dmc_timer;
    u8 dmc_level;
    u8 pad0;
    u16 dmc_sample_addr;
    u16 dmc_sample_len;
    u16 dmc_bytes;
    u16 dmc_addr;
    u8 dmc_buffer;
    u8 dmc_bits;
    u8 dmc_silent;
    u8 dmc_have_buffer;
    u8 dmc_shifter;
    u8 dmc_out_silent;
    u8 dmc_playing;
    u8 dmc_enable;
    u8 dmc_enable_delay;
    u8 dmc_start_delay;
    u8 dmc_dma_cooldown;
    u8 implicit_abort;
    u8 implicit_abort_armed;
    u8 dmc_dma;
    u8 dmc_dma_halt;
    u8 oam_dma;
    u8 oam_dma_first;
    u8 oam_dma_halt;
    u8 oam_dma_aligned;
    u8 oam_dma_page;
    u8 oam_dma_index;
    u8 oam_dma_value;
    u8 strobe;
    u8 strobed;
    u8 shift[2];
    u8 shift_delay[2];
    u8 buttons[2];
    apu_pulse pulse[2];
    u16 tri_period;
    u16 tri_timer;
    u8 tri_step;
    u8 tri_linear;
    u8 tri_linear_reload;
    u8 tri_output;
    u16 noise_period;
    u16 noise_timer;
    u16 noise_lfsr;
    u8 noise_env_start;
    u8 noise_env_divider;
    u8 noise_env_decay;
    u8 pad1;
};
static_assert(sizeof(apu_state) == 132);
static_assert(offsetof(apu_state, counter) == 4);
static_assert(offsetof(apu_state, quarter) == 6);
static_assert(offsetof(apu_state, frame_irq_out) == 10);
static_assert(offsetof(apu_state, len) == 11);
static_assert(offsetof(apu_state, reg) == 31);
static_assert(offsetof(apu_state, dmc_irq_enable) == 47);
static_assert(offsetof(apu_state, dmc_rate) == 50);
static_assert(offsetof(apu_state, dmc_timer) == 52);
static_assert(offsetof(apu_state, dmc_level) == 54);
static_assert(offsetof(apu_state, pad0) == 55);
static_assert(offsetof(apu_state, dmc_sample_addr) == 56);
static_assert(offsetof(apu_state, dmc_sample_len) == 58);
static_assert(offsetof(apu_state, dmc_bytes) == 60);
static_assert(offsetof(apu_state, dmc_addr) == 62);
static_assert(offsetof(apu_state, dmc_buffer) == 64);
static_assert(offsetof(apu_state, dmc_playing) == 70);
static_assert(offsetof(apu_state, dmc_start_delay) == 73);
static_assert(offsetof(apu_state, implicit_abort) == 75);
static_assert(offsetof(apu_state, dmc_dma_halt) == 78);
static_assert(offsetof(apu_state, oam_dma) == 79);
static_assert(offsetof(apu_state, oam_dma_value) == 85);
static_assert(offsetof(apu_state, strobe) == 86);
static_assert(offsetof(apu_state, shift) == 88);
static_assert(offsetof(apu_state, shift_delay) == 90);
static_assert(offsetof(apu_state, buttons) == 92);
static_assert(offsetof(apu_state, pulse) == 94);
static_assert(offsetof(apu_state, pulse) + sizeof(apu_pulse) == 104);
static_assert(offsetof(apu_state, tri_period) == 114);
static_assert(offsetof(apu_state, tri_output) == 121);
static_assert(offsetof(apu_state, noise_period) == 122);
static_assert(offsetof(apu_state, noise_lfsr) == 126);
static_assert(offsetof(apu_state, noise_env_decay) == 130);
static_assert(offsetof(apu_state, pad1) == 131);

extern apu_state apu;

// ---- APU core -------------------------------------------------------------

void apu_power_on();
void apu_cycle();
// One cycle of the APU without the profiler count (also used by voices).
void apu_cycle_run();
void apu_sample_irq();
bool apu_irq_output();
void apu_write(u16 address, u8 value);
u8 apu_read_status();
u8 apu_read_controller(int port);
void hw_set_controller(int port, u8 buttons);

apu_state *apu_state_ptr(size_t *size);
// Checks a saved APU record (PAL timing when pal) against the ranges the APU
// keeps its fields in. True when all hold; otherwise false with the first
// field outside its range named in field ("put", "len[2].counter").
bool apu_state_in_range(const apu_state &a, bool pal, char *field, size_t size);
u64 apu_state_hash(u64 seed);
void apu_state_dump(FILE *out);

// Named fields of the record (the first 94 bytes), for the hash and dump.
struct apu_field {
    const char *name;
    u8 offset;
    u8 size;
};
extern const apu_field apu_fields[49];

// Deferred operation mode: cycles counted while an operation is in progress.
extern u8 apu_operation_active;
extern u32 apu_operation_pending;
extern u32 apu_operation_deadline;
extern u8 operation_eligible;
extern u8 operation_running;
extern const char *operation_decline;
extern u64 apu_native_event_cycles;
extern u64 apu_native_event_spans;
extern u64 hr_apu_calls;
extern u64 hr_audio_cycles;
extern u64 hr_apu_iv_cycles;

void apu_operation_sync();
bool cyc_apu_operation_available();
int cyc_apu_operation_select(bool on);
// Test switch: 0 forbids constant-output spans (every cycle runs singly).
extern u8 apu_spans_allowed;

bool dma_wants_cycle();
void dma_cycle();
void dma_end_of_cycle();
bool hw_oam_dma_active();

// Native-interval questions.
u32 apu_native_interval_limit(u32 limit);
bool apu_native_interval_ready();
bool apu_native_masked_irq_ready();
void apu_native_interval_run(u32 cycles);
int hr_apu_block_reason();

void hr_apu_print();

// Test and tracing accessors.
struct apu_debug_dmc_info {
    u16 dmc_addr;
    u16 dmc_bytes;
    u16 dmc_timer;
    u8 dmc_buffer;
    u8 dmc_have_buffer;
    u8 dmc_shifter;
    u8 dmc_bits;
    u8 dmc_out_silent;
    u8 dmc_playing;
    u8 dmc_enable;
    u8 dmc_dma;
};
u16 apu_noise_lfsr();
void apu_debug_set_dmc_timer(u16 timer);
void apu_debug_set_noise(u16 lfsr, u16 timer);
void apu_debug_dmc(apu_debug_dmc_info *out);
bool apu_native_transfer_ready();
int apu_oam_transfer_status(u8 *page);
u32 apu_oam_transfer_run(u32 cycles, const u8 *ram, u8 *dst, u32 *written, u32 *first_write, u8 *last_value,
                         u8 *last_was_read);

// Channel levels (pulse 1, pulse 2, triangle, noise, DMC) after the mute mask.
void apu_channel_levels(u8 out[5]);

// ---- Audio output stage ---------------------------------------------------

struct apu_audio_state {
    u8 enabled;
    u32 profile;        // 1 NES, 2 Famicom
    u32 mode;           // 0 averaging, 1 band-limited
    double cycles_per_sample;
    double phase;
    double sum;
    u32 count;
    u64 cycle;
    u64 next_sample;
    double last_level;
    double running;
    double steps[256];
    double filter[7];   // NES: x1, y1, y1', y2, z; Famicom: x3, w
    double coef[4];     // a1, a2, b, a3
    i16 ring[32768];
    u32 write_index;
    u32 read_index;
    float pulse_table[31];
    float tnd_table[203];
    double cached_level;
    u8 levels_changed;
    u8 cached_dmc;
    u32 unobserved;
};

extern apu_audio_state audio;
extern u32 console_request;
extern u32 synthesis_request;
extern u8 audio_mute_mask;
extern double audio_band_kernel[257][65];
extern u8 audio_band_kernel_ready;
extern u64 unobserved_spans;
extern u64 unobserved_output_cycles;
extern u8 voice_busy;

constexpr size_t APU_OUTPUT_SIZE = 67728;
constexpr size_t APU_VOICE_STATE_SIZE = 67872;

void apu_audio_enable(bool enable, int rate);
size_t apu_audio_read(i16 *out, size_t count);
int apu_set_audio_synthesis(int mode);
int apu_audio_synthesis();
void apu_set_console(int console);
int apu_console();
void apu_set_audio_mute(u8 mask);
u32 cyc_audio_output_unobserved(u32 bits, bool set);
void audio_output_cycle(double level);
void constant_output_run(u32 cycles);
size_t apu_output_save(void *dst, size_t size);
bool apu_output_load(const void *src, size_t size, bool apply);
void apu_debug_emit(double level);
void apu_debug_synthesis_level(double level);
// Clears the stage record except its unobserved mask (APU power-on).
void apu_output_power_on();
// Samples waiting in the ring.
size_t apu_audio_available();

// Detached voices: private APU and output stage instances driven by mods.
struct cyc_apu_voice;
struct cyc_apu_voice_write {
    u32 cycle;
    u16 address;
    u8 value;
    u8 zero;
};
static_assert(sizeof(cyc_apu_voice_write) == 8);
using cyc_apu_voice_fetch = u8 (*)(void *user, u16 address);

cyc_apu_voice *cyc_apu_voice_new(int rate, cyc_apu_voice_fetch fetch, void *user);
void cyc_apu_voice_free(cyc_apu_voice *voice);
bool cyc_apu_voice_run(cyc_apu_voice *voice, const cyc_apu_voice_write *writes, size_t count, u32 cycles,
                       u8 channel_mask);
size_t cyc_apu_voice_read(cyc_apu_voice *voice, i16 *out, size_t count);
size_t cyc_apu_voice_state_size();
bool cyc_apu_voice_state_get(cyc_apu_voice *voice, void *dst, size_t size);
bool cyc_apu_voice_state_valid(cyc_apu_voice *voice, const void *src, size_t size);
bool cyc_apu_voice_state_set(cyc_apu_voice *voice, const void *src, size_t size);
