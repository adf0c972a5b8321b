// APU core: registers, frame sequencer and IRQs, channels, DMC and its
// memory reader, sprite DMA, controller ports, the deferred operation mode
// and the constant-output spans used by native intervals.
#include <algorithm>
#include <cfenv>
#include <cstring>

#include "nes/cyc_trace.h"
#include "nes/hw_apu.h"
#include "nes/hw_apu_internal.h"
#include "nes/hw_cart.h"
#include "nes/hw_machine.h"
#include "nes/hw_profiler.h"

apu_state apu;

u8 apu_operation_active = 0;
u32 apu_operation_pending = 0;
u32 apu_operation_deadline = 1;
u8 operation_eligible = 0;
u8 operation_running = 0;
const char *operation_decline = "none";
u64 apu_native_event_cycles = 0;
u64 apu_native_event_spans = 0;
u64 hr_apu_calls = 0;
u64 hr_audio_cycles = 0;
u64 hr_apu_iv_cycles = 0;
u8 apu_spans_allowed = 1;

namespace {
// The session's choice for the deferred mode; in force while eligible.
u8 operation_selected = 1;

const u8 length_table[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                             12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};
const u8 duty[4] = {0x40, 0x60, 0x78, 0x9F};
const u16 noise_period_table[16] = {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068};
const u16 noise_period_table_pal[16] = {4, 8, 14, 30, 60, 88, 118, 148, 188, 236, 354, 472, 708, 944, 1890, 3778};
const u16 dmc_rate_table[16] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54};
const u16 dmc_rate_table_pal[16] = {398, 354, 316, 298, 276, 236, 210, 198, 176, 148, 132, 118, 98, 78, 66, 50};

// Sequencer positions: quarter, quarter+half, quarter, the three 4-step
// IRQ cycles, the 5-step quarter+half and the 5-step end.
const u16 frame_events[8] = {7457, 14913, 22371, 29828, 29829, 29830, 37281, 37282};
const u16 frame_events_pal[8] = {8313, 16627, 24939, 33252, 33253, 33254, 41565, 41566};

inline bool pal() { return hw_region.region != 0; }
inline const u16 *events() { return pal() ? frame_events_pal : frame_events; }

inline void envelope_clock(u8 &start, u8 &divider, u8 &decay, u8 r) {
    if (start) {
        start = 0;
        decay = 15;
        divider = r & 15;
    } else if (divider) {
        --divider;
    } else {
        divider = r & 15;
        if (decay)
            --decay;
        else if (r & 0x20)
            decay = 15;
    }
}

inline u32 sweep_target(const apu_state &a, int ch) {
    u32 p = a.pulse[ch].period;
    u8 s = a.reg[1 + 4 * ch];
    u32 change = p >> (s & 7);
    if (s & 8) {
        u32 sub = change + (ch == 0 ? 1u : 0u);
        return p >= sub ? p - sub : 0;
    }
    return p + change;
}

inline void sweep_clock(apu_state &a, int ch) {
    apu_pulse &pu = a.pulse[ch];
    u8 s = a.reg[1 + 4 * ch];
    u32 target = sweep_target(a, ch);
    if (pu.sweep_divider == 0 && (s & 0x80) && (s & 7) && pu.period > 7 && target <= 0x7FF)
        pu.period = static_cast<u16>(target);
    if (pu.sweep_divider == 0 || pu.sweep_reload) {
        pu.sweep_divider = (s >> 4) & 7;
        pu.sweep_reload = 0;
    } else {
        --pu.sweep_divider;
    }
}

inline void noise_shift(apu_state &a) {
    u16 l = a.noise_lfsr;
    unsigned other = (a.reg[14] & 0x80) ? (l >> 6) : (l >> 1);
    unsigned fb = (l ^ other) & 1;
    a.noise_lfsr = static_cast<u16>((l >> 1) | (fb << 14));
}

inline u8 tri_value(u8 step) { return step < 16 ? static_cast<u8>(15 - step) : static_cast<u8>(step - 16); }

// A divider that reloads to r when it is at 0 and otherwise counts down,
// advanced by k clocks; returns the number of reloads.
inline u32 divider_advance(u16 &t, u32 r, u32 k) {
    if (k <= t) {
        t = static_cast<u16>(t - k);
        return 0;
    }
    k -= t + 1u;
    u32 reloads = 1 + k / (r + 1);
    t = static_cast<u16>(r - k % (r + 1));
    return reloads;
}

// The DMC output unit, run when the timer expires.
inline void dmc_output_unit(apu_state &a) {
    if (!a.dmc_out_silent) {
        if (a.dmc_shifter & 1) {
            if (a.dmc_level <= 125) a.dmc_level = static_cast<u8>(a.dmc_level + 2);
        } else if (a.dmc_level >= 2) {
            a.dmc_level = static_cast<u8>(a.dmc_level - 2);
        }
    }
    a.dmc_shifter >>= 1;
    if (a.dmc_bits) --a.dmc_bits;
    if (a.dmc_bits) return;
    a.dmc_bits = 8;
    a.dmc_out_silent = a.dmc_have_buffer ? 0 : 1;
    if (a.dmc_have_buffer) {
        a.dmc_shifter = a.dmc_buffer;
        a.dmc_have_buffer = 0;
    }
    if (a.dmc_bytes || a.implicit_abort_armed) {
        if (!a.dmc_dma && a.dmc_dma_cooldown != 2) a.dmc_dma = a.dmc_dma_halt = 1;
        if (a.implicit_abort_armed) {
            a.implicit_abort = 1;
            a.implicit_abort_armed = 0;
        }
        a.dmc_silent = 0;
    } else {
        a.dmc_silent = 1;
    }
}

inline void length_reload(apu_state &a, int ch, u8 value) {
    apu_length &l = a.len[ch];
    if (!l.enabled) return;
    l.reload_pending = 1;
    l.reload_value = length_table[value >> 3];
}

// Level of the cached mix plus whatever is added per cycle.
inline double cart_level() { return voice_busy ? 0.0 : hw_cart_audio_level(); }

inline double mix_levels() {
    u8 l[5];
    apu_channel_levels(l);
    audio.cached_dmc = apu.dmc_level;
    audio.levels_changed = 0;
    return static_cast<double>(audio.pulse_table[l[0] + l[1]]) +
           static_cast<double>(audio.tnd_table[3 * l[2] + 2 * l[3] + l[4]]);
}

u32 compute_deadline() {
    const apu_state &a = apu;
    if (a.implicit_abort_armed || a.dmc_dma || a.dmc_enable_delay || a.dmc_start_delay || a.dmc_dma_cooldown ||
        a.implicit_abort || a.frame_irq_clear || !(a.reset_delay & 0x80))
        return 1;
    u32 irq_at = events()[3];
    u32 d = (a.five_step || a.irq_inhibit) ? 0x8000u : (a.counter < irq_at ? irq_at - a.counter : 1u);
    if (a.dmc_bytes && !(a.dmc_timer & 1)) {
        u32 e;
        if (a.dmc_bits == 0)
            e = 1;
        else
            e = (a.dmc_bits - 1u) * a.dmc_rate + a.put - 1u + (a.dmc_timer ? a.dmc_timer : 65536u);
        if (e < d) d = e;
    }
    return d;
}

// A DMC with nothing to play or fetch (no bytes left, no buffer, output
// silent) and an even rate: each of its output clocks only shifts the empty
// shifter and counts its bits, so stretches may run across them.
inline bool dmc_idle(const apu_state &a) {
    return !a.dmc_bytes && !a.dmc_have_buffer && a.dmc_out_silent && !a.dmc_dma && !a.implicit_abort_armed &&
           a.dmc_rate >= 2 && !(a.dmc_rate & 1);
}

// The DMC timer over `gets` get cycles: an idle DMC's output clocks in
// between run as single cycles would run them; otherwise none falls there.
inline void dmc_timer_advance(apu_state &a, u32 gets) {
    if (!(a.dmc_timer & 1) && dmc_idle(a)) {
        u32 first = a.dmc_timer ? a.dmc_timer / 2u : 32768u;
        while (gets >= first) {
            gets -= first;
            a.dmc_timer = a.dmc_rate;
            dmc_output_unit(a);
            first = a.dmc_rate / 2u;
        }
    }
    a.dmc_timer = static_cast<u16>(a.dmc_timer - 2 * gets);
}

// Cycles from now, at most `remaining`, in which nothing but the channels'
// timers (and an idle DMC's clocks) can change: no sequencer step, other
// DMC output clock, controller, register or DMA effect. 0 when the next
// cycle must run singly.
u32 quiet_length(u32 remaining) {
    const apu_state &a = apu;
    if (!(a.reset_delay & 0x80) || a.quarter || a.half || a.shift_delay[0] || a.shift_delay[1] || a.strobed ||
        a.strobe || a.frame_irq_clear || a.dmc_dma_cooldown)
        return 0;
    for (const apu_length &l : a.len)
        if (l.reload_pending) return 0;
    if (a.dmc_enable_delay || a.dmc_start_delay || a.implicit_abort_armed || a.implicit_abort || a.dmc_dma) return 0;
    const u16 *ev = events();
    u16 end = a.five_step ? ev[7] : ev[5];
    if (a.counter >= end) return 0;
    u32 n = remaining;
    // Next sequencer event of the current mode.
    static const int four[] = {0, 1, 2, 3, 4, 5};
    static const int five[] = {0, 1, 2, 6, 7};
    const int *idx = a.five_step ? five : four;
    int cnt = a.five_step ? 5 : 6;
    for (int i = 0; i < cnt; ++i) {
        u16 e = ev[idx[i]];
        if (e > a.counter) {
            n = std::min(n, static_cast<u32>(e - a.counter) - 1u);
            break;
        }
    }
    if (!(a.dmc_timer & 1) && !dmc_idle(a))
        n = std::min(n, static_cast<u16>(a.dmc_timer - 2) + static_cast<u32>(a.put));
    return n;
}

// channel_gap without the noise: the sounding pulses and the triangle.
u32 tone_gap(u32 n) {
    const apu_state &a = apu;
    for (int ch = 0; ch < 2; ++ch)
        if (a.len[ch].counter && a.pulse[ch].period > 7) n = std::min(n, 2u * a.pulse[ch].timer + a.put);
    if (a.len[2].counter && a.tri_linear && a.tri_period > 1) n = std::min<u32>(n, a.tri_timer);
    return n;
}

// Cycles from now before the first one in which a sounding channel's timer
// reloads (its output may change there), at most `n`.
u32 channel_gap(u32 n) {
    const apu_state &a = apu;
    n = tone_gap(n);
    if (a.len[3].counter) n = std::min<u32>(n, a.noise_timer);
    return n;
}

// Whether the noise channel's output is on (its level is its volume).
inline bool noise_sounding(const apu_state &a) { return a.len[3].counter && !(a.noise_lfsr & 1); }

// A pulse or the triangle reloads its timer in the next cycle, or the
// triangle's output settles there: the mixed level must be taken again.
inline bool tone_reload(const apu_state &a) {
    for (int ch = 0; ch < 2; ++ch)
        if (a.len[ch].counter && a.pulse[ch].period > 7 && 2u * a.pulse[ch].timer + a.put == 0) return true;
    if (a.len[2].counter && a.tri_linear && a.tri_period > 1 && a.tri_timer == 0) return true;
    return a.tri_period > 1 && a.tri_output != tri_value(a.tri_step);
}

// n cycles at one level to the output stage (or to the unobserved count).
void output_run(double level, u32 n) {
    if (audio.unobserved) {
        unobserved_output_cycles += n;
    } else if (audio.mode == 1) {
        audio_output_cycle(level);
        if (n > 1) audio_output_span(level, n - 1);
    } else {
        audio_output_span(level, n);
    }
}

// Length of a constant-output span starting now, at most `remaining`; 0
// when the next cycle must run singly. `batch` adds the sample limit that
// the native-interval batches use. Without an output stage the channels
// stand still (a single cycle does not clock them either), so only the
// sequencer, the length counters and the DMC bound the span.
u32 span_length(u32 remaining, bool batch) {
    const apu_state &a = apu;
    const bool synth = audio.enabled != 0;
    if (synth && (audio.levels_changed || audio.cached_dmc != a.dmc_level)) return 0;
    // A triangle whose output would change in the next cycle.
    if (synth && a.tri_period > 1 && a.tri_output != tri_value(a.tri_step)) return 0;
    u32 n = quiet_length(remaining);
    if (!synth || n == 0) return n;
    double level = audio.cached_level + cart_level();
    if (!audio.unobserved && audio.mode == 1 && level != audio.last_level) return 0;
    n = channel_gap(n);
    if (batch && !audio.unobserved && audio.mode == 0) {
        u32 k = audio_cycles_to_sample();
        if (k < 3) return 0;
        n = std::min(n, k - 1);
    }
    return n;
}

// Advances the APU over n cycles in which no level changes and no event
// falls: the state that n single cycles would reach (the channels only
// while an output stage is on).
void span_advance(u32 n, bool noise = true) {
    apu_state &a = apu;
    u32 gets = (n - a.put + 1) >> 1;
    if (audio.enabled) {
        for (int ch = 0; ch < 2; ++ch) {
            apu_pulse &pu = a.pulse[ch];
            u32 r = divider_advance(pu.timer, pu.period, gets);
            pu.step = static_cast<u8>((pu.step + r) & 7);
        }
        u32 r = divider_advance(a.tri_timer, a.tri_period, n);
        if (a.len[2].counter && a.tri_linear) a.tri_step = static_cast<u8>((a.tri_step + r) & 31);
        if (a.tri_period > 1) a.tri_output = tri_value(a.tri_step);
        if (noise) {
            r = divider_advance(a.noise_timer, static_cast<u16>(a.noise_period - 1), n);
            for (u32 i = 0; i < r; ++i) noise_shift(a);
        }
    }
    dmc_timer_advance(a, gets);
    a.counter = static_cast<u16>(a.counter + n);
    a.len[0].halt = (a.reg[0] >> 5) & 1;
    a.len[1].halt = (a.reg[4] >> 5) & 1;
    a.len[2].halt = (a.reg[8] >> 7) & 1;
    a.len[3].halt = (a.reg[12] >> 5) & 1;
    a.half = 0;
    if (n & 1) a.put ^= 1;
}

// Cycles at one level, joined until the level changes: the averaging stage
// adds level x k exactly (see audio_output_span) and the band-limited stage
// records no step where the level repeats.
struct held_output {
    double level = 0.0;
    u32 cycles = 0;
    void add(double l, u32 k) {
        if (cycles && l != level) {
            output_run(level, cycles);
            cycles = 0;
        }
        level = l;
        cycles += k;
    }
    void flush() {
        if (cycles) output_run(level, cycles);
        cycles = 0;
    }
};

// The noise over the next n cycles of a stretch in which no tone reloads:
// its timer counts down in bulk to each reload, and the level is mixed
// again only where a reload turns its output on or off. The two levels it
// switches between are mix_levels' sums with the noise's part on and off
// (the same terms in the same order), taken at the first switch.
void noise_run(u32 n, double cart, held_output &out) {
    apu_state &a = apu;
    double mixed[2];
    bool have_mixed = false;
    while (n) {
        if (!a.len[3].counter) {
            // Silent: its shifts cannot reach the level.
            const u32 r = divider_advance(a.noise_timer, static_cast<u16>(a.noise_period - 1), n);
            for (u32 i = 0; i < r; ++i) noise_shift(a);
            out.add(audio.cached_level + cart, n);
            return;
        }
        const u32 g = std::min<u32>(n, a.noise_timer);
        if (g) {
            a.noise_timer = static_cast<u16>(a.noise_timer - g);
            out.add(audio.cached_level + cart, g);
            n -= g;
            if (!n) return;
        }
        const bool was = noise_sounding(a);
        a.noise_timer = static_cast<u16>(a.noise_period - 1);
        noise_shift(a);
        const bool now = noise_sounding(a);
        if (now != was) {
            if (!have_mixed) {
                u8 l[5];
                apu_channel_levels(l);
                // The noise's level when on: its volume unless muted.
                const u8 on = (audio_mute_mask & 8) ? 0
                              : (a.reg[12] & 0x10) ? static_cast<u8>(a.reg[12] & 15)
                                                   : a.noise_env_decay;
                for (int k = 0; k < 2; ++k)
                    mixed[k] = static_cast<double>(audio.pulse_table[l[0] + l[1]]) +
                               static_cast<double>(audio.tnd_table[3 * l[2] + 2 * (k ? on : 0) + l[4]]);
                have_mixed = true;
            }
            audio.cached_level = mixed[now ? 1 : 0];
        }
        out.add(audio.cached_level + cart, 1);
        --n;
    }
}

// Runs n cycles of a quiet stretch (quiet_length) with the output stage on:
// the channels step in bulk between their timer reloads, and each run of
// cycles at one level goes to the output in one piece. Matches n single
// cycles: the level is mixed again wherever a single cycle would have, and
// is kept where only the noise reloaded without turning its output on or
// off (the mix is a function of the channels' outputs, which are unchanged).
// Between tone reloads the tones advance in one step and the noise on its
// own (the channels do not interact; the mix reads only their outputs,
// which hold still until the next tone reload).
void quiet_output_run(u32 n) {
    apu_state &a = apu;
    apu_native_event_cycles += n;
    ++apu_native_event_spans;
    hr_audio_cycles += n;
    // The cartridge's part of the level: nothing in this stretch changes it.
    const double cart = cart_level();
    held_output out;
    while (n) {
        // The first cycle may reload a timer or settle the triangle's
        // output; the next k cycles do neither for the tones.
        const bool tone = tone_reload(a);
        const bool noise_reload = a.len[3].counter && a.noise_timer == 0;
        const bool noise_was = noise_sounding(a);
        span_advance(1);
        if (tone || (noise_reload && noise_sounding(a) != noise_was) || audio.levels_changed ||
            audio.cached_dmc != a.dmc_level)
            audio.cached_level = mix_levels();
        out.add(audio.cached_level + cart, 1);
        --n;
        const u32 k = tone_gap(n);
        if (k) {
            span_advance(k, false);
            noise_run(k, cart, out);
            n -= k;
        }
    }
    out.flush();
}

// Runs n deferred cycles: spans where allowed, else single cycles.
void run_deferred(u32 n) {
    hr_apu_calls += n;
    const bool bulk = audio.enabled && !hw_cart_has_expansion_audio(hw_cart.mapper);
    while (n) {
        if (apu_spans_allowed) {
            if (bulk) {
                u32 len = quiet_length(n);
                if (len >= 2) {
                    quiet_output_run(len);
                    n -= len;
                    continue;
                }
            } else {
                u32 len = span_length(n, false);
                if (len >= 2) {
                    constant_output_run(len);
                    n -= len;
                    continue;
                }
            }
        }
        apu_cycle_run();
        --n;
    }
}

void dummy_read() {
    if (cyc_trace_enabled) cyc_trace_dma(1);
    hw_bus_read(hw.cpu_addr);
}

void dmc_fetch() {
    apu_dmc_fetch_complete(hw_bus_read(apu.dmc_addr));
}

void status_set_sync() {
    apu_operation_sync();
    apu_operation_deadline = 1;
}
}  // namespace

const apu_field apu_fields[49] = {
    {"put", 0, 1},
    {"five_step", 1, 1},
    {"irq_inhibit", 2, 1},
    {"reset_delay", 3, 1},
    {"counter", 4, 2},
    {"quarter", 6, 1},
    {"half", 7, 1},
    {"frame_irq", 8, 1},
    {"frame_irq_clear", 9, 1},
    {"frame_irq_out", 10, 1},
    {"len", 11, 20},
    {"reg", 31, 16},
    {"dmc_irq_enable", 47, 1},
    {"dmc_loop", 48, 1},
    {"dmc_irq", 49, 1},
    {"dmc_rate", 50, 2},
    {"dmc_timer", 52, 2},
    {"dmc_level", 54, 1},
    {"dmc_sample_addr", 56, 2},
    {"dmc_sample_len", 58, 2},
    {"dmc_bytes", 60, 2},
    {"dmc_addr", 62, 2},
    {"dmc_buffer", 64, 1},
    {"dmc_bits", 65, 1},
    {"dmc_silent", 66, 1},
    {"dmc_have_buffer", 67, 1},
    {"dmc_shifter", 68, 1},
    {"dmc_out_silent", 69, 1},
    {"dmc_playing", 70, 1},
    {"dmc_enable", 71, 1},
    {"dmc_enable_delay", 72, 1},
    {"dmc_start_delay", 73, 1},
    {"dmc_dma_cooldown", 74, 1},
    {"implicit_abort", 75, 1},
    {"implicit_abort_armed", 76, 1},
    {"dmc_dma", 77, 1},
    {"dmc_dma_halt", 78, 1},
    {"oam_dma", 79, 1},
    {"oam_dma_first", 80, 1},
    {"oam_dma_halt", 81, 1},
    {"oam_dma_aligned", 82, 1},
    {"oam_dma_page", 83, 1},
    {"oam_dma_index", 84, 1},
    {"oam_dma_value", 85, 1},
    {"strobe", 86, 1},
    {"strobed", 87, 1},
    {"shift", 88, 2},
    {"shift_delay", 90, 2},
    {"buttons", 92, 2},
};

void apu_state_reset(apu_state &a) {
    std::memset(&a, 0, sizeof a);
    a.put = 1;
    a.reset_delay = 0xFF;
    a.dmc_rate = pal() ? 398 : 428;
    a.dmc_timer = 1022;
    a.dmc_sample_addr = 0xC000;
    a.dmc_sample_len = 1;
    a.dmc_addr = 0xC000;
    a.dmc_bits = 8;
    a.dmc_silent = 1;
    a.dmc_out_silent = 1;
    a.noise_period = 4;
    a.noise_lfsr = 1;
    a.tri_output = 15;
}

void apu_power_on() {
    apu_output_power_on();
    apu_operation_pending = 0;
    apu_native_event_cycles = 0;
    apu_native_event_spans = 0;
    apu_operation_deadline = 1;
    operation_running = 0;
    if (std::fegetround() != FE_TONEAREST) {
        operation_eligible = 0;
        operation_decline = "rounding_mode";
    } else if (pal()) {
        operation_eligible = 0;
        operation_decline = "region";
    } else if (hw_cart_has_expansion_audio(hw_cart.mapper)) {
        operation_eligible = 0;
        operation_decline = "board";
    } else {
        operation_eligible = 1;
        operation_decline = "none";
    }
    apu_operation_active = (operation_eligible && operation_selected) ? 1 : 0;
    apu_state_reset(apu);
    audio.levels_changed = 1;
}

void apu_cycle() {
    ++hr_apu_calls;
    apu_cycle_run();
}

void apu_cycle_run() {
    apu_state &a = apu;
    // 1. Controller ports.
    if (a.strobe) {
        a.shift_delay[0] = a.shift_delay[1] = 0;
        if (!a.put && !a.strobed) {
            a.shift[0] = a.buttons[0];
            a.shift[1] = a.buttons[1];
            a.strobed = 1;
        }
    } else {
        for (int p = 0; p < 2; ++p) {
            if (a.shift_delay[p] && --a.shift_delay[p] == 0) a.shift[p] = static_cast<u8>(a.shift[p] << 1 | 1);
        }
        if (!a.put) a.strobed = 0;
    }
    // 2. Put: frame IRQ clear and the DMC start delay; get: the DMC timer.
    if (a.put) {
        if (a.frame_irq_clear) a.frame_irq = a.frame_irq_clear = a.frame_irq_out = 0;
        if (a.dmc_start_delay && --a.dmc_start_delay == 0 && !a.dmc_dma) {
            a.dmc_dma = a.dmc_dma_halt = 1;
            a.dmc_silent = 0;
        }
    } else {
        a.dmc_timer = static_cast<u16>(a.dmc_timer - 2);
        if (a.dmc_timer == 0) {
            a.dmc_timer = a.dmc_rate;
            dmc_output_unit(a);
        }
        if (a.dmc_dma_cooldown) a.dmc_dma_cooldown = a.dmc_dma_cooldown > 2 ? static_cast<u8>(a.dmc_dma_cooldown - 2) : 0;
    }
    // 3. DMC enable delay.
    if (a.dmc_enable_delay && --a.dmc_enable_delay == 0) {
        a.dmc_playing = a.dmc_enable;
        if (!a.dmc_enable) a.dmc_bytes = 0;
    }
    // 4. Frame sequencer.
    bool q = false, h = false;
    bool restart = false;
    // The countdown restarts the sequencer in the cycle in which it passes
    // 0, which is also where it becomes idle again.
    if (!(a.reset_delay & 0x80)) {
        restart = a.reset_delay == 0;
        --a.reset_delay;
    }
    if (restart) {
        a.counter = 1;
    } else {
        const u16 *ev = events();
        u16 c = ++a.counter;
        if (c == ev[0] || c == ev[2]) {
            q = true;
        } else if (c == ev[1]) {
            q = h = true;
        } else if (!a.five_step) {
            if (c == ev[3]) {
                a.frame_irq = 1;
            } else if (c == ev[4]) {
                q = h = true;
                a.frame_irq = 1;
                if (!a.irq_inhibit) a.frame_irq_out = 1;
            } else if (c == ev[5]) {
                a.frame_irq = a.irq_inhibit ? 0 : 1;
                if (!a.irq_inhibit) a.frame_irq_out = 1;
                a.counter = 0;
            }
        } else if (c == ev[6]) {
            q = h = true;
        } else if (c == ev[7]) {
            a.counter = 0;
        }
    }
    if (a.quarter) {
        q = true;
        a.quarter = 0;
        if (a.half) h = true;
    } else if (a.half) {
        h = true;
    }
    const bool synth = audio.enabled != 0;
    // 5. Quarter clock.
    if (q && synth) {
        envelope_clock(a.pulse[0].env_start, a.pulse[0].env_divider, a.pulse[0].env_decay, a.reg[0]);
        envelope_clock(a.pulse[1].env_start, a.pulse[1].env_divider, a.pulse[1].env_decay, a.reg[4]);
        envelope_clock(a.noise_env_start, a.noise_env_divider, a.noise_env_decay, a.reg[12]);
        if (a.tri_linear_reload)
            a.tri_linear = a.reg[8] & 0x7F;
        else if (a.tri_linear)
            --a.tri_linear;
        if (!(a.reg[8] & 0x80)) a.tri_linear_reload = 0;
        // Volumes and the triangle's gate may have changed.
        audio.levels_changed = 1;
    }
    // 6. Half clock: sweeps, then the length counters.
    if (h) {
        if (synth) {
            sweep_clock(a, 0);
            sweep_clock(a, 1);
            audio.levels_changed = 1;
        }
        for (apu_length &l : a.len) {
            if (l.reload_pending && l.counter == 0) {
                l.counter = l.reload_value;
                l.reload_pending = 0;
                continue;
            }
            l.reload_pending = 0;
            if (!l.enabled)
                l.counter = 0;
            else if (l.counter && !l.halt)
                --l.counter;
        }
    } else {
        for (apu_length &l : a.len) {
            if (l.reload_pending) {
                l.counter = l.reload_value;
                l.reload_pending = 0;
            }
        }
    }
    // 7. Halt flags in effect from the registers.
    a.len[0].halt = (a.reg[0] >> 5) & 1;
    a.len[1].halt = (a.reg[4] >> 5) & 1;
    a.len[2].halt = (a.reg[8] >> 7) & 1;
    a.len[3].halt = (a.reg[12] >> 5) & 1;
    a.half = 0;
    // 8. Channel timers, mix and output.
    if (synth) {
        ++hr_audio_cycles;
        if (!a.put) {
            for (int ch = 0; ch < 2; ++ch) {
                apu_pulse &pu = a.pulse[ch];
                if (pu.timer == 0) {
                    pu.timer = pu.period;
                    pu.step = (pu.step + 1) & 7;
                    if (a.len[ch].counter && pu.period > 7) audio.levels_changed = 1;
                } else {
                    --pu.timer;
                }
            }
        }
        if (a.noise_timer == 0) {
            a.noise_timer = static_cast<u16>(a.noise_period - 1);
            noise_shift(a);
            if (a.len[3].counter) audio.levels_changed = 1;
        } else {
            --a.noise_timer;
        }
        if (a.tri_timer == 0) {
            a.tri_timer = a.tri_period;
            if (a.len[2].counter && a.tri_linear) a.tri_step = (a.tri_step + 1) & 31;
        } else {
            --a.tri_timer;
        }
        if (a.tri_period > 1) {
            u8 v = tri_value(a.tri_step);
            if (v != a.tri_output) {
                a.tri_output = v;
                audio.levels_changed = 1;
            }
        }
        if (audio.levels_changed || audio.cached_dmc != a.dmc_level) audio.cached_level = mix_levels();
        double level = audio.cached_level + cart_level();
        if (audio.unobserved)
            ++unobserved_output_cycles;
        else
            audio_output_cycle(level);
    }
    // 9.
    a.put ^= 1;
}

void constant_output_run(u32 n) {
    span_advance(n);
    apu_native_event_cycles += n;
    ++apu_native_event_spans;
    if (!audio.enabled) return;
    double level = audio.cached_level + cart_level();
    if (audio.unobserved)
        unobserved_output_cycles += n;
    else
        audio_output_span(level, n);
    hr_audio_cycles += n;
}

void apu_channel_levels(u8 out[5]) {
    const apu_state &a = apu;
    for (int ch = 0; ch < 2; ++ch) {
        const apu_pulse &pu = a.pulse[ch];
        u8 r = a.reg[4 * ch];
        bool on = ((duty[r >> 6] >> (7 - pu.step)) & 1) && a.len[ch].counter && pu.period > 7 &&
                  sweep_target(a, ch) <= 0x7FF;
        out[ch] = on ? ((r & 0x10) ? (r & 15) : pu.env_decay) : 0;
    }
    out[2] = a.tri_output;
    bool noise_on = a.len[3].counter && !(a.noise_lfsr & 1);
    out[3] = noise_on ? ((a.reg[12] & 0x10) ? (a.reg[12] & 15) : a.noise_env_decay) : 0;
    out[4] = a.dmc_level;
    for (int i = 0; i < 5; ++i)
        if (audio_mute_mask & (1u << i)) out[i] = 0;
}

void apu_dmc_fetch_complete(u8 value) {
    apu_state &a = apu;
    a.dmc_buffer = value;
    a.dmc_have_buffer = 1;
    a.dmc_addr = a.dmc_addr == 0xFFFF ? 0x8000 : static_cast<u16>(a.dmc_addr + 1);
    if (a.dmc_bytes) {
        --a.dmc_bytes;
        if (a.dmc_bytes == 0) {
            if (a.dmc_loop) {
                a.dmc_bytes = a.dmc_sample_len;
                a.dmc_addr = a.dmc_sample_addr;
            } else {
                a.dmc_playing = 0;
                if (a.dmc_irq_enable) a.dmc_irq = 1;
            }
        }
    }
    a.dmc_dma = 0;
    a.oam_dma_aligned = 0;
    a.dmc_dma_cooldown = 2;
    a.dmc_dma_halt = 0;
    a.oam_dma_halt = 0;
}

void apu_sample_irq() {
    if (apu_operation_pending >= apu_operation_deadline) apu_operation_sync();
    hw.irq_line = (apu.frame_irq_out || apu.dmc_irq || hw_cart_bus_irq()) ? 1 : 0;
    if (apu.frame_irq && !apu.irq_inhibit) apu.frame_irq_out = 1;
}

bool apu_irq_output() {
    apu_operation_sync();
    return apu.frame_irq_out || apu.dmc_irq;
}

void apu_write(u16 address, u8 value) {
    apu_operation_sync();
    apu_operation_deadline = 1;
    audio.levels_changed = 1;
    apu_state &a = apu;
    if (address >= 0x4018) return;
    if (address <= 0x400F) a.reg[address & 15] = value;
    switch (address) {
    case 0x4001:
        a.pulse[0].sweep_reload = 1;
        break;
    case 0x4005:
        a.pulse[1].sweep_reload = 1;
        break;
    case 0x4002:
    case 0x4006: {
        apu_pulse &pu = a.pulse[(address >> 2) & 1];
        pu.period = static_cast<u16>((pu.period & 0x700) | value);
        break;
    }
    case 0x4003:
    case 0x4007: {
        int ch = (address >> 2) & 1;
        apu_pulse &pu = a.pulse[ch];
        length_reload(a, ch, value);
        pu.period = static_cast<u16>((pu.period & 0xFF) | (value & 7) << 8);
        pu.step = 0;
        pu.env_start = 1;
        break;
    }
    case 0x400A:
        a.tri_period = static_cast<u16>((a.tri_period & 0x700) | value);
        break;
    case 0x400B:
        length_reload(a, 2, value);
        a.tri_linear_reload = 1;
        a.tri_period = static_cast<u16>((a.tri_period & 0xFF) | (value & 7) << 8);
        break;
    case 0x400E:
        a.noise_period = (pal() ? noise_period_table_pal : noise_period_table)[value & 15];
        break;
    case 0x400F:
        length_reload(a, 3, value);
        a.noise_env_start = 1;
        break;
    case 0x4010:
        a.dmc_irq_enable = (value >> 7) & 1;
        a.dmc_loop = (value >> 6) & 1;
        a.dmc_rate = (pal() ? dmc_rate_table_pal : dmc_rate_table)[value & 15];
        if (!(value & 0x80)) a.dmc_irq = 0;
        break;
    case 0x4011:
        a.dmc_level = value & 0x7F;
        break;
    case 0x4012:
        a.dmc_sample_addr = static_cast<u16>(0xC000 | value << 6);
        break;
    case 0x4013:
        a.dmc_sample_len = static_cast<u16>(value << 4 | 1);
        break;
    case 0x4014:
        a.oam_dma = 1;
        a.oam_dma_first = 1;
        a.oam_dma_page = value;
        a.oam_dma_index = 0;
        break;
    case 0x4015: {
        a.dmc_enable = (value >> 4) & 1;
        for (int ch = 0; ch < 4; ++ch) {
            a.len[ch].enabled = (value >> ch) & 1;
            if (!a.len[ch].enabled) a.len[ch].counter = 0;
        }
        u16 t = a.dmc_timer;
        a.dmc_enable_delay = a.put ? 3 : 4;
        if (!a.dmc_enable) {
            a.dmc_irq = 0;
            if (a.put && t == a.dmc_rate)
                a.dmc_enable_delay = 5;
            else if (!a.put && t == 2)
                a.dmc_enable_delay = 6;
        } else {
            if (a.dmc_bytes == 0) {
                a.dmc_bytes = a.dmc_sample_len;
                a.dmc_addr = a.dmc_sample_addr;
                if (a.dmc_silent) a.dmc_start_delay = 2;
            }
            a.dmc_irq = 0;
            if ((!a.put && t == 10) || (a.put && t == 8)) a.implicit_abort_armed = 1;
        }
        break;
    }
    case 0x4016:
        a.strobe = value & 1;
        if (!a.strobe) a.strobed = 0;
        break;
    case 0x4017:
        a.five_step = (value >> 7) & 1;
        a.irq_inhibit = (value >> 6) & 1;
        if (value & 0x80) a.quarter = a.half = 1;
        if (value & 0x40) a.frame_irq = a.frame_irq_out = 0;
        a.reset_delay = a.put ? 3 : 4;
        break;
    default:
        break;
    }
}

u8 apu_read_status() {
    status_set_sync();
    const apu_state &a = apu;
    u8 v = static_cast<u8>(a.dmc_irq << 7 | a.frame_irq << 6 | (hw.internal_bus & 0x20));
    if (a.dmc_bytes && a.dmc_enable) v |= 0x10;
    for (int ch = 0; ch < 4; ++ch)
        if (a.len[ch].counter) v |= static_cast<u8>(1u << ch);
    hw.internal_bus = v;
    apu.frame_irq_clear = 1;
    return v;
}

u8 apu_read_controller(int port) {
    apu_operation_sync();
    port &= 1;
    u8 bit = apu.shift[port] >> 7;
    apu.shift_delay[port] = 2;
    apu.strobed = 0;
    return bit;
}

void hw_set_controller(int port, u8 buttons) {
    apu_operation_sync();
    apu.buttons[port & 1] = buttons;
}

apu_state *apu_state_ptr(size_t *size) {
    apu_operation_sync();
    apu_operation_deadline = 1;
    audio.levels_changed = 1;
    if (size) *size = sizeof(apu_state);
    return &apu;
}

u64 apu_state_hash(u64 seed) {
    apu_operation_sync();
    const u8 *p = reinterpret_cast<const u8 *>(&apu);
    u64 h = 0;
    for (const apu_field &f : apu_fields)
        for (unsigned i = 0; i < f.size; ++i) h = h * 131u + p[f.offset + i];
    return seed ^ (h + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

void apu_state_dump(FILE *out) {
    apu_operation_sync();
    const u8 *p = reinterpret_cast<const u8 *>(&apu);
    for (const apu_field &f : apu_fields) {
        std::fprintf(out, "apu.%s", f.name);
        for (unsigned i = 0; i < f.size; ++i) std::fprintf(out, "%s%02X", i % 32 == 0 ? " " : "", p[f.offset + i]);
        std::fputc('\n', out);
    }
}

// ---- Deferred mode ----------------------------------------------------------

void apu_operation_sync() {
    if (operation_running || apu_operation_pending == 0) return;
    operation_running = 1;
    u32 n = apu_operation_pending;
    apu_operation_pending = 0;
    run_deferred(n);
    apu_operation_deadline = compute_deadline();
    operation_running = 0;
}

bool cyc_apu_operation_available() { return operation_eligible != 0; }

int cyc_apu_operation_select(bool on) {
    if (on && !operation_eligible) return 0;
    apu_operation_sync();
    apu_operation_deadline = 1;
    operation_selected = on ? 1 : 0;
    apu_operation_active = operation_selected;
    return 1;
}

// ---- DMA --------------------------------------------------------------------

// A DMC fetch takes part in DMA only while the channel plays or aborts.
static inline bool dmc_dma_live(const apu_state &a) { return a.dmc_dma && (a.dmc_playing || a.implicit_abort); }

bool dma_wants_cycle() {
    if (!hw.cpu_reading) return false;
    return dmc_dma_live(apu) || apu.oam_dma;
}

namespace {
inline void sync_if_due() {
    if (apu_operation_pending >= apu_operation_deadline) apu_operation_sync();
}
}  // namespace

// Before the deadline the pending cycles cannot touch what the DMA reads
// here (the DMC's requests and state; the sprite DMA's own fields are not
// the sound chip's to change), and each of them flips the put/get phase.
void dma_cycle() {
    sync_if_due();
    apu_state &a = apu;
    if (cyc_trace_enabled) cyc_trace_dma(0);
    u8 g = hw_extra_timing.active ? static_cast<u8>(hw.cycles & 1)
                                  : static_cast<u8>(a.put ^ (apu_operation_pending & 1));
    const bool dmc = dmc_dma_live(a);
    if (a.oam_dma && a.oam_dma_first) {
        a.oam_dma_first = 0;
        if (!g) {
            a.oam_dma_halt = 1;
            if (dmc) {
                if (a.dmc_dma_halt) {
                    dummy_read();
                    a.dmc_dma_halt = a.oam_dma_halt = 0;
                } else {
                    dmc_fetch();
                }
            } else {
                dummy_read();
                a.dmc_dma_halt = a.oam_dma_halt = 0;
            }
            return;
        }
    }
    // The two units share the halted CPU: while the sprite DMA runs, the DMC's
    // halt, dummy and alignment cycles fall on cycles the sprite DMA uses
    // anyway, and only the DMC's get takes a cycle from it (its get slot, so
    // the sprite DMA then spends a put realigning).
    if (g) {
        if (a.oam_dma && a.oam_dma_aligned && !a.oam_dma_halt) {
            hw_bus_write(0x2004, a.oam_dma_value);
            a.oam_dma_index = static_cast<u8>(a.oam_dma_index + 1);
            if (a.oam_dma_index == 0) a.oam_dma = a.oam_dma_aligned = 0;
        } else {
            dummy_read();
        }
        return;
    }
    if (dmc && !a.dmc_dma_halt) {
        dmc_fetch();
        return;
    }
    // The first get from the DMC's halt on ends its dummy cycle.
    if (dmc) a.dmc_dma_halt = 0;
    if (a.oam_dma && !a.oam_dma_halt) {
        a.oam_dma_value = hw_bus_read(static_cast<u16>(a.oam_dma_page << 8 | a.oam_dma_index));
        a.oam_dma_aligned = 1;
    } else {
        dummy_read();
    }
    a.oam_dma_halt = 0;
}

void dma_end_of_cycle() {
    if (apu.dmc_dma && apu.implicit_abort) apu.implicit_abort = 0;
}

bool hw_oam_dma_active() { return apu.oam_dma != 0; }

// ---- Native intervals -------------------------------------------------------

u32 apu_native_interval_limit(u32 limit) {
    const apu_state &a = apu;
    if (!a.dmc_bytes || (a.dmc_timer & 1)) return limit;
    if (a.dmc_bits == 0) return 0;
    u32 e = (a.dmc_bits - 1u) * a.dmc_rate + a.put - 2u + (a.dmc_timer ? a.dmc_timer : 65536u);
    if (apu_operation_active) {
        if (apu_operation_pending >= e) return 0;
        e -= apu_operation_pending;
    }
    return e < limit ? e : limit;
}

bool apu_native_interval_ready() {
    sync_if_due();
    const apu_state &a = apu;
    if (a.oam_dma || a.dmc_dma || a.dmc_enable_delay || a.dmc_start_delay || a.implicit_abort ||
        a.implicit_abort_armed || a.frame_irq_out || a.dmc_irq)
        return false;
    if (a.irq_inhibit) return true;
    return a.five_step && !a.frame_irq;
}

bool apu_native_transfer_ready() { return apu_native_interval_ready(); }

bool apu_native_masked_irq_ready() {
    sync_if_due();
    const apu_state &a = apu;
    return a.frame_irq && a.frame_irq_out && !a.irq_inhibit && (a.reset_delay & 0x80) && !a.five_step &&
           !a.frame_irq_clear && !a.dmc_irq && !a.dmc_bytes && !a.dmc_enable_delay && !a.dmc_start_delay &&
           !a.implicit_abort && !a.implicit_abort_armed && !a.dmc_dma && !a.oam_dma;
}

void apu_native_interval_run(u32 n) {
    hr_apu_iv_cycles += n;
    if (apu_operation_active) {
        apu_operation_pending += n;
        if (apu_operation_pending >= apu_operation_deadline) apu_operation_sync();
        return;
    }
    const apu_state &a = apu;
    const bool synth = audio.enabled != 0;
    bool single = n <= 7 || !apu_spans_allowed || a.strobe || hw_cart_has_expansion_audio(hw_cart.mapper) ||
                  (synth && a.len[2].counter && a.tri_linear && a.tri_period >= 2 && a.tri_period <= 7) ||
                  (synth && a.len[3].counter && a.noise_period <= 7);
    if (!single) {
        while (n > 3) {
            u32 len = span_length(n, true);
            if (len > 3) {
                constant_output_run(len);
                hr_apu_calls += len;
                n -= len;
            } else {
                apu_cycle();
                --n;
            }
        }
    }
    while (n) {
        apu_cycle();
        --n;
    }
}

int hr_apu_block_reason() {
    const apu_state &a = apu;
    if (a.oam_dma) return 1;
    if (a.dmc_dma || a.dmc_enable_delay || a.dmc_start_delay || a.implicit_abort || a.implicit_abort_armed ||
        a.dmc_irq)
        return 2;
    if (a.frame_irq_out || (!a.five_step && !a.irq_inhibit) || (a.five_step && a.frame_irq)) return 3;
    return 4;
}

void hr_apu_print() {
    hr_print("HR_apu apu_cycle_calls=%llu interval_cycles=%llu constant_skipped_cycles=%llu constant_spans=%llu "
             "audio_on_cycles=%llu irq_inhibit=%u five_step=%u dmc_playing=%u\n",
             static_cast<unsigned long long>(hr_apu_calls), static_cast<unsigned long long>(hr_apu_iv_cycles),
             static_cast<unsigned long long>(apu_native_event_cycles),
             static_cast<unsigned long long>(apu_native_event_spans), static_cast<unsigned long long>(hr_audio_cycles),
             static_cast<unsigned>(apu.irq_inhibit), static_cast<unsigned>(apu.five_step),
             static_cast<unsigned>(apu.dmc_playing));
    const char *decline = !operation_eligible ? operation_decline : apu_operation_active ? "none" : "session_policy";
    hr_print("HR_apu_operation built=1 eligible=%u active=%u decline=%s board=%u\n",
             static_cast<unsigned>(operation_eligible), static_cast<unsigned>(apu_operation_active), decline,
             static_cast<unsigned>(hw_cart.mapper));
    hr_print("HR_unobserved audio_output_cycles=%llu spans=%llu now=%u picture=produced\n",
             static_cast<unsigned long long>(unobserved_output_cycles),
             static_cast<unsigned long long>(unobserved_spans), static_cast<unsigned>(audio.unobserved));
}

// ---- Test and tracing accessors -------------------------------------------

u16 apu_noise_lfsr() {
    apu_operation_sync();
    return apu.noise_lfsr;
}

void apu_debug_set_dmc_timer(u16 timer) {
    apu_operation_sync();
    apu_operation_deadline = 1;
    apu.dmc_timer = timer;
}

void apu_debug_set_noise(u16 lfsr, u16 timer) {
    apu_operation_sync();
    apu.noise_lfsr = lfsr;
    apu.noise_timer = timer;
}

void apu_debug_dmc(apu_debug_dmc_info *out) {
    apu_operation_sync();
    const apu_state &a = apu;
    out->dmc_addr = a.dmc_addr;
    out->dmc_bytes = a.dmc_bytes;
    out->dmc_timer = a.dmc_timer;
    out->dmc_buffer = a.dmc_buffer;
    out->dmc_have_buffer = a.dmc_have_buffer;
    out->dmc_shifter = a.dmc_shifter;
    out->dmc_bits = a.dmc_bits;
    out->dmc_out_silent = a.dmc_out_silent;
    out->dmc_playing = a.dmc_playing;
    out->dmc_enable = a.dmc_enable;
    out->dmc_dma = a.dmc_dma;
}

int apu_oam_transfer_status(u8 *page) {
    apu_operation_sync();
    const apu_state &a = apu;
    if (page) *page = a.oam_dma_page;
    if (!a.oam_dma) return 0;
    if (a.dmc_dma) return 2;
    if (a.oam_dma_first || a.oam_dma_halt) return a.oam_dma_index == 0 ? 1 : 2;
    if (a.oam_dma_aligned) return 3;
    return a.oam_dma_index == 0 ? 1 : 2;
}

u32 apu_oam_transfer_run(u32 cycles, const u8 *ram, u8 *dst, u32 *written, u32 *first_write, u8 *last_value,
                         u8 *last_was_read) {
    apu_operation_sync();
    apu_state &a = apu;
    *first_write = 0;
    u32 count = 0;
    const bool put0 = a.put != 0;
    for (u32 j = 0; j < cycles; ++j) {
        bool put_cycle = ((j & 1) == 0) == put0;
        if (put_cycle) {
            dst[count] = a.oam_dma_value;
            *last_value = a.oam_dma_value;
            *last_was_read = 0;
            if (count == 0) *first_write = j + 1;
            ++count;
            a.oam_dma_index = static_cast<u8>(a.oam_dma_index + 1);
            if (a.oam_dma_index == 0) {
                a.oam_dma = a.oam_dma_aligned = 0;
                *written = count;
                return j + 1;
            }
        } else {
            a.oam_dma_value = ram[(a.oam_dma_page * 256u + a.oam_dma_index) & 0x7FF];
            *last_value = a.oam_dma_value;
            *last_was_read = 1;
        }
    }
    *written = count;
    return cycles;
}

// ---- Range check of a saved record ------------------------------------------

namespace {

// One bounded field: its value and the largest value the APU gives it.
struct apu_bound {
    const char *name;
    int index;  // channel or port number, -1 for a plain field
    u32 value;
    u32 max;
};

bool name_field(char *field, size_t size, const char *name, int index) {
    if (field && size) {
        if (index < 0)
            std::snprintf(field, size, "%s", name);
        else
            std::snprintf(field, size, name, index);
    }
    return false;
}

bool in_table(const u16 *table, u16 value) {
    for (int i = 0; i < 16; ++i)
        if (table[i] == value) return true;
    return false;
}

}  // namespace

bool apu_state_in_range(const apu_state &a, bool pal_timing, char *field, size_t size) {
    const u16 *ev = pal_timing ? frame_events_pal : frame_events;
    const apu_bound plain[] = {
        {"put", -1, a.put, 1},
        {"five_step", -1, a.five_step, 1},
        {"irq_inhibit", -1, a.irq_inhibit, 1},
        // The longer sequence's end: a $4017 write may switch modes mid-way.
        {"counter", -1, a.counter, ev[7]},
        {"quarter", -1, a.quarter, 1},
        {"half", -1, a.half, 1},
        {"frame_irq", -1, a.frame_irq, 1},
        {"frame_irq_clear", -1, a.frame_irq_clear, 1},
        {"frame_irq_out", -1, a.frame_irq_out, 1},
        {"dmc_irq_enable", -1, a.dmc_irq_enable, 1},
        {"dmc_loop", -1, a.dmc_loop, 1},
        {"dmc_irq", -1, a.dmc_irq, 1},
        {"dmc_level", -1, a.dmc_level, 127},
        {"pad0", -1, a.pad0, 0},
        {"dmc_sample_len", -1, a.dmc_sample_len, 255u << 4 | 1},
        {"dmc_bytes", -1, a.dmc_bytes, 255u << 4 | 1},
        {"dmc_silent", -1, a.dmc_silent, 1},
        {"dmc_have_buffer", -1, a.dmc_have_buffer, 1},
        {"dmc_out_silent", -1, a.dmc_out_silent, 1},
        {"dmc_playing", -1, a.dmc_playing, 1},
        {"dmc_enable", -1, a.dmc_enable, 1},
        {"dmc_enable_delay", -1, a.dmc_enable_delay, 6},
        {"dmc_start_delay", -1, a.dmc_start_delay, 2},
        {"dmc_dma_cooldown", -1, a.dmc_dma_cooldown, 2},
        {"implicit_abort", -1, a.implicit_abort, 1},
        {"implicit_abort_armed", -1, a.implicit_abort_armed, 1},
        {"dmc_dma", -1, a.dmc_dma, 1},
        {"dmc_dma_halt", -1, a.dmc_dma_halt, 1},
        {"oam_dma", -1, a.oam_dma, 1},
        {"oam_dma_first", -1, a.oam_dma_first, 1},
        {"oam_dma_halt", -1, a.oam_dma_halt, 1},
        {"oam_dma_aligned", -1, a.oam_dma_aligned, 1},
        {"strobe", -1, a.strobe, 1},
        {"strobed", -1, a.strobed, 1},
        {"tri_period", -1, a.tri_period, 0x7FF},
        {"tri_timer", -1, a.tri_timer, 0x7FF},
        {"tri_step", -1, a.tri_step, 31},
        {"tri_linear", -1, a.tri_linear, 0x7F},
        {"tri_linear_reload", -1, a.tri_linear_reload, 1},
        {"tri_output", -1, a.tri_output, 15},
        {"noise_timer", -1, a.noise_timer, 4067},
        {"noise_lfsr", -1, a.noise_lfsr, 0x7FFF},
        {"noise_env_start", -1, a.noise_env_start, 1},
        {"noise_env_divider", -1, a.noise_env_divider, 15},
        {"noise_env_decay", -1, a.noise_env_decay, 15},
        {"pad1", -1, a.pad1, 0},
    };
    for (const apu_bound &b : plain)
        if (b.value > b.max) return name_field(field, size, b.name, -1);
    for (int ch = 0; ch < 4; ++ch) {
        const apu_length &l = a.len[ch];
        const apu_bound len[] = {{"len[%d].counter", ch, l.counter, 254},
                                 {"len[%d].halt", ch, l.halt, 1},
                                 {"len[%d].reload_pending", ch, l.reload_pending, 1},
                                 {"len[%d].reload_value", ch, l.reload_value, 254},
                                 {"len[%d].enabled", ch, l.enabled, 1}};
        for (const apu_bound &b : len)
            if (b.value > b.max) return name_field(field, size, b.name, b.index);
    }
    for (int ch = 0; ch < 2; ++ch) {
        const apu_pulse &p = a.pulse[ch];
        const apu_bound pulse[] = {{"pulse[%d].period", ch, p.period, 0x7FF},
                                   {"pulse[%d].timer", ch, p.timer, 0x7FF},
                                   {"pulse[%d].step", ch, p.step, 7},
                                   {"pulse[%d].env_start", ch, p.env_start, 1},
                                   {"pulse[%d].env_divider", ch, p.env_divider, 15},
                                   {"pulse[%d].env_decay", ch, p.env_decay, 15},
                                   {"pulse[%d].sweep_divider", ch, p.sweep_divider, 7},
                                   {"pulse[%d].sweep_reload", ch, p.sweep_reload, 1}};
        for (const apu_bound &b : pulse)
            if (b.value > b.max) return name_field(field, size, b.name, b.index);
    }
    for (int port = 0; port < 2; ++port)
        if (a.shift_delay[port] > 2) return name_field(field, size, "shift_delay[%d]", port);
    // Counted down to 0 and then idle (bit 7 set).
    if (a.reset_delay > 4 && !(a.reset_delay & 0x80)) return name_field(field, size, "reset_delay", -1);
    if (!in_table(pal_timing ? dmc_rate_table_pal : dmc_rate_table, a.dmc_rate))
        return name_field(field, size, "dmc_rate", -1);
    // Counts down by 2 from the rate (1022 at power-on) and reloads at 0.
    if ((a.dmc_timer & 1) || a.dmc_timer < 2 || a.dmc_timer > 1022) return name_field(field, size, "dmc_timer", -1);
    if (a.dmc_sample_addr < 0xC000 || (a.dmc_sample_addr & 0x3F)) return name_field(field, size, "dmc_sample_addr", -1);
    if ((a.dmc_sample_len & 15) != 1) return name_field(field, size, "dmc_sample_len", -1);
    if (a.dmc_addr < 0x8000) return name_field(field, size, "dmc_addr", -1);
    if (a.dmc_bits < 1 || a.dmc_bits > 8) return name_field(field, size, "dmc_bits", -1);
    if (a.dmc_dma_cooldown & 1) return name_field(field, size, "dmc_dma_cooldown", -1);
    if (!in_table(pal_timing ? noise_period_table_pal : noise_period_table, a.noise_period))
        return name_field(field, size, "noise_period", -1);
    return true;
}
