// The sister-game sound overlay: driver runs, the write log replayed into
// the channel models, per-sample synthesis (37 CPU cycles a sample, four
// frame-sequencer clocks a frame), the NES mixer and a one-pole high-pass.
// Hot path (mix) allocates nothing; main thread only.
#include "mods/game/vl2_bp_audio.h"

#include <cmath>
#include <cstring>

#include "cyc/cyc_mod.h"
#include "mods/game/vl2_bp_core.h"
#include "mods/game/vl2_bp_donor.h"

namespace {

// The whole overlay lives in this one object: request queues, driver CPU with its write log,
// channel models and filter memory. vl2_audio_play adds requests, vl2_audio_frame_end turns them
// into channel state, and vl2_audio_mix renders that state, so all three must run on the same
// thread.
vl2_audio_state S;

constexpr u8 DUTY[4][8] = {
    {0, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 1, 1, 1, 1}};
constexpr u8 LENGTH[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                           12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};
constexpr u16 NOISE_PER[16] = {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068};
constexpr int CYCLES_PER_SAMPLE = 37;

void clear_requests() {
    S.incoming_count = S.staged_count = S.pending_count = 0;
}

void clear_channels() {
    std::memset(S.pulse, 0, sizeof S.pulse);
    std::memset(&S.triangle, 0, sizeof S.triangle);
    std::memset(&S.noise, 0, sizeof S.noise);
    // The shift register must not be zero: its feedback is an XOR of two of its own bits, so a
    // zero register would stay zero and the noise would never change.
    S.noise.shift = 1;
    // advance reloads the noise timer with period - 1, which would wrap to 65535 for a period of
    // 0.
    S.noise.period = 4;
    S.parity = 0;
    S.prev = S.hp = 0;
}

bool run(u16 entry, u8 a) { return vl2_snd_run(&S.cpu, entry, a, 0, 0); }

// Sweep target: pulse 1 negates with one's complement (one more down).
int sweep_target(const vl2_audio_pulse &p, int index) {
    // With period 256 and shift 2 the change is 64: adding gives 320, negating gives 192 for pulse
    // 2 and 191 for pulse 1. The result may exceed 2047; callers test for that.
    const int change = p.period >> p.sweep_shift;
    if (p.sweep_negate) return p.period - change - (index == 0 ? 1 : 0);
    return p.period + change;
}

void write_pulse(vl2_audio_pulse &p, int reg, u8 v) {
    switch (reg) {
    case 0:
        p.duty = v >> 6;
        p.halt = (v >> 5) & 1;
        p.constant = (v >> 4) & 1;
        p.volume = v & 15;
        break;
    case 1:
        p.sweep_enabled = v >> 7;
        p.sweep_period = (v >> 4) & 7;
        p.sweep_negate = (v >> 3) & 1;
        p.sweep_shift = v & 7;
        p.sweep_reload = 1;
        break;
    case 2: p.period = static_cast<u16>((p.period & 0x700) | v); break;
    default:
        // Replaces the top three period bits and keeps the low eight: low byte 0x40 and v = 0x0A
        // give 0x240. The upper five bits of v index LENGTH, so the index is at most 31.
        p.period = static_cast<u16>((p.period & 0xFF) | (v & 7) << 8);
        if (p.enabled) p.length = LENGTH[v >> 3];
        p.step = 0;
        // Only flags the restart; the envelope itself restarts at the next quarter clock.
        p.start = 1;
        break;
    }
}

// Shared by both pulses and the noise, whose volume field doubles as the divider period. With a
// period of 3 the divider runs 3, 2, 1, 0, so the level drops once every 4 clocks, from 15 down to
// 0, and starts over at 15 if looping.
void clock_envelope(u8 &start, u8 &decay, u8 &divider, u8 period, u8 loop) {
    if (start) {
        start = 0;
        decay = 15;
        divider = period;
    } else if (divider == 0) {
        divider = period;
        if (decay > 0)
            decay--;
        else if (loop)
            decay = 15;
    } else {
        divider--;
    }
}

void clock_sweep(vl2_audio_pulse &p, int index) {
    const int target = sweep_target(p, index);
    // The period moves before the divider is reloaded, because both steps test the divider for
    // zero. A target of 2048 or more leaves the period alone, and pulse_level silences the channel
    // for it even with the sweep disabled.
    if (p.sweep_divider == 0 && p.sweep_enabled && p.sweep_shift != 0 && p.period > 7 && target < 2048)
        p.period = static_cast<u16>(target);
    if (p.sweep_divider == 0 || p.sweep_reload) {
        p.sweep_divider = p.sweep_period;
        p.sweep_reload = 0;
    } else {
        p.sweep_divider--;
    }
}

void quarter_clock(bool half) {
    for (auto &p : S.pulse) clock_envelope(p.start, p.decay, p.divider, p.volume, p.halt);
    clock_envelope(S.noise.start, S.noise.decay, S.noise.divider, S.noise.volume, S.noise.halt);
    vl2_audio_triangle &t = S.triangle;
    if (t.reload)
        t.linear = t.linear_reload;
    else if (t.linear > 0)
        t.linear--;
    // Cleared only after the reload above has been used. While control is set the flag stays, so
    // the linear counter is refilled at each clock; the same bit also halts the length counter
    // below.
    if (!t.control) t.reload = 0;
    if (!half) return;
    for (int i = 0; i < 2; i++) {
        if (!S.pulse[i].halt && S.pulse[i].length > 0) S.pulse[i].length--;
        clock_sweep(S.pulse[i], i);
    }
    if (!t.control && t.length > 0) t.length--;
    if (!S.noise.halt && S.noise.length > 0) S.noise.length--;
}

void advance(int cycles) {
    vl2_audio_triangle &t = S.triangle;
    vl2_audio_noise &n = S.noise;
    for (int c = 0; c < cycles; c++) {
        if (t.timer == 0) {
            t.timer = t.period;
            // When either counter is zero the step freezes, and triangle_level goes on giving the
            // held value instead of dropping to 0.
            if (t.length > 0 && t.linear > 0) t.step = (t.step + 1) & 31;
        } else {
            t.timer--;
        }
        // The noise period counts CPU cycles: one shift every `period` cycles.
        if (n.timer == 0) {
            n.timer = static_cast<u16>(n.period - 1);
            const int other = n.mode ? (n.shift >> 6) & 1 : (n.shift >> 1) & 1;
            // The new bit enters at bit 14, making a 15-bit register. From 1 the feedback is 1 ^ 0
            // = 1 and the next value is 0x4000.
            const int feedback = (n.shift & 1) ^ other;
            n.shift = static_cast<u16>(n.shift >> 1 | feedback << 14);
        } else {
            n.timer--;
        }
        // Pulse timers run on every second cycle. The parity is kept between calls because 37 is
        // odd: samples get 18 and 19 pulse ticks in turn.
        S.parity ^= 1;
        if (S.parity) continue;
        for (auto &p : S.pulse) {
            if (p.timer == 0) {
                p.timer = p.period;
                p.step = (p.step + 1) & 7;
            } else {
                p.timer--;
            }
        }
    }
}

int pulse_level(const vl2_audio_pulse &p, int index) {
    if (p.length == 0 || p.period <= 7 || sweep_target(p, index) >= 2048 || !DUTY[p.duty][p.step]) return 0;
    return p.constant ? p.volume : p.decay;
}

int triangle_level() {
    const vl2_audio_triangle &t = S.triangle;
    if (t.period < 2) return 0;
    // Steps 0 to 15 fall from 15 to 0, steps 16 to 31 climb back to 15.
    return t.step < 16 ? 15 - t.step : t.step - 16;
}

int noise_level() {
    const vl2_audio_noise &n = S.noise;
    if (n.length == 0 || (n.shift & 1)) return 0;
    return n.constant ? n.volume : n.decay;
}

}  // namespace

vl2_audio_state *vl2_audio_internal() { return &S; }

void vl2_audio_reset() {
    clear_requests();
    S.active = S.owned = S.quiet_ticks = 0;
    // Gives the game its channels back before anything can fail, so an overlay that does not
    // become ready leaves nothing muted.
    cyc_mod_set_apu_audio_mute(0);
    S.ready = 0;
    if (!g_vl4) return;
    vl2_snd_cpu_clear(&S.cpu, g_vl4);
    clear_channels();
    if (!run(0x8003, 0xF0) || !run(0x8000, 0)) return;
    S.ready = 1;
    // Drops the writes logged during start-up, so the first replayed frame contains only its own.
    S.cpu.log_count = 0;
}

// Queues an effect for a later frame end. Requests are silently dropped when the overlay is not
// ready, switched off or the queue is full.
void vl2_audio_play(int effect) {
    if (!S.ready || !g_bp_audio_enabled || S.incoming_count >= VL2_AUDIO_REQUESTS) return;
    S.incoming[S.incoming_count++] = effect;
}

void vl2_audio_apply_write(u16 address, u8 v) {
    if (address >= 0x4000 && address <= 0x4007) {
        // Four registers per pulse: 0x4005 is pulse 1 by index, register 1.
        write_pulse(S.pulse[(address - 0x4000) >> 2], address & 3, v);
        return;
    }
    vl2_audio_triangle &t = S.triangle;
    vl2_audio_noise &n = S.noise;
    switch (address) {
    case 0x4008:
        t.control = v >> 7;
        t.linear_reload = v & 0x7F;
        break;
    case 0x400A: t.period = static_cast<u16>((t.period & 0x700) | v); break;
    case 0x400B:
        t.period = static_cast<u16>((t.period & 0xFF) | (v & 7) << 8);
        if (t.enabled) t.length = LENGTH[v >> 3];
        t.reload = 1;
        break;
    case 0x400C:
        n.halt = (v >> 5) & 1;
        n.constant = (v >> 4) & 1;
        n.volume = v & 15;
        break;
    case 0x400E:
        n.mode = v >> 7;
        n.period = NOISE_PER[v & 15];
        break;
    case 0x400F:
        if (n.enabled) n.length = LENGTH[v >> 3];
        n.start = 1;
        break;
    case 0x4015:
        S.pulse[0].enabled = v & 1;
        S.pulse[1].enabled = (v >> 1) & 1;
        t.enabled = (v >> 2) & 1;
        n.enabled = (v >> 3) & 1;
        // Disabling a channel empties its length counter at once. Enabling does not refill it;
        // that takes a later write to the channel's length register.
        if (!S.pulse[0].enabled) S.pulse[0].length = 0;
        if (!S.pulse[1].enabled) S.pulse[1].length = 0;
        if (!t.enabled) t.length = 0;
        if (!n.enabled) n.length = 0;
        break;
    default: break;
    }
}

void vl2_audio_frame_end() {
    if (!S.ready) return;
    // Requests pass through two stages, so an effect played before one frame end is staged there
    // and reaches the driver at the next.
    for (int i = 0; i < S.staged_count && S.pending_count < VL2_AUDIO_REQUESTS; i++)
        S.pending[S.pending_count++] = S.staged[i];
    const int staged_now = S.incoming_count;
    std::memcpy(S.staged, S.incoming, sizeof S.incoming);
    S.staged_count = S.incoming_count;
    S.incoming_count = 0;

    if (S.pending_count > 0) {
        S.active = 1;
        S.quiet_ticks = 0;
        for (int i = 0; i < S.pending_count; i++) run(0x8003, static_cast<u8>(S.pending[i]));
        S.pending_count = 0;
    } else if (!S.active) {
        // An idle overlay skips the driver tick altogether; the effects staged above wake it on
        // the following frame.
        return;
    }
    run(0x8000, 0);
    // Each frame replays only its own writes: the log restarts after the
    // replay (replaying earlier frames' writes again would restart notes).
    for (unsigned i = 0; i < S.cpu.log_count; i++) vl2_audio_apply_write(S.cpu.log[i].address, S.cpu.log[i].value);
    S.cpu.log_count = 0;

    // The low four bits of this driver byte say which channels it holds, and are passed on as the
    // mute mask for the game's own sound.
    S.owned = S.cpu.ram[0xCF] & 0x0F;
    const bool sounding = S.pulse[0].length || S.pulse[1].length || S.triangle.length || S.noise.length;
    if (sounding || S.owned) {
        S.quiet_ticks = 0;
    } else {
        // Going idle takes two quiet frames in a row with nothing newly staged. The first only
        // raises the count, which covers a short gap between notes.
        if (S.quiet_ticks > 0 && staged_now == 0) {
            S.active = 0;
            S.owned = 0;
        }
        S.quiet_ticks++;
    }
    cyc_mod_set_apu_audio_mute(g_bp_audio_mute ? static_cast<u8>(S.owned) : 0);
}

void vl2_audio_mix(i16 *samples, size_t count) {
    if (!S.ready || !S.active || count == 0) return;
    for (size_t i = 0; i < count; i++) {
        // Spreads four clocks evenly over the buffer, so one call must cover one frame. With 800
        // samples they fall at 0, 200, 400 and 600, the second and fourth being half clocks. A
        // buffer of one sample takes all four at once.
        for (size_t q = 0; q < 4; q++)
            if (i == q * count / 4) quarter_clock(q & 1);
        advance(CYCLES_PER_SAMPLE);
        const int p = pulse_level(S.pulse[0], 0) + pulse_level(S.pulse[1], 1);
        const int t = triangle_level(), n = noise_level();
        // Silence is handled apart because the formula divides by the level. Both pulses share one
        // curve: a sum of 15 gives 95.88 / (541.9 + 100), about 0.149.
        double out = p ? 95.88 / (8128.0 / p + 100) : 0;
        if (t || n) out += 159.79 / (1 / (t / 8227.0 + n / 12241.0) + 100);
        // Passes changes and lets a constant level fade by a factor of 0.9975 per sample, so a
        // held triangle step leaves no lasting offset. prev and hp carry over between buffers to
        // avoid a jump at the seam.
        S.hp = (S.hp + out - S.prev) * 0.9975;
        S.prev = out;
        // The sum is formed in a wider type and clipped: 30000 plus 4000 becomes 32767 instead of
        // wrapping negative.
        const long v = samples[i] + static_cast<long>(std::trunc(S.hp * 30000));
        samples[i] = static_cast<i16>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
}

void vl2_audio_stop() {}
