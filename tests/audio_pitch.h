// Pitch measurement for audio tests, and the comparison of a device's
// recorded sound with a reference recording of the same song.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Frequency with the largest DFT magnitude between lo and hi (Hz), refined
// by a parabola through the neighbours; samples are mean-removed.
inline double peak_hz(std::vector<double> x, double rate, double lo, double hi) {
    double mean = 0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    for (double &v : x) v -= mean;
    const double pi = 3.14159265358979323846;
    auto mag = [&](double f) {
        const double w = 2 * pi * f / rate, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (double v : x) {
            const double s0 = v + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - c * s1 * s2;
    };
    double best = lo, best_m = -1;
    for (double f = lo; f <= hi; f += 1.0) {
        const double m = mag(f);
        if (m > best_m) {
            best_m = m;
            best = f;
        }
    }
    const double a = mag(best - 1), b = best_m, c = mag(best + 1);
    const double d = a - 2 * b + c;
    return d != 0 ? best + 0.5 * (a - c) / d : best;
}

// Little-endian 16-bit samples of `bytes` after `skip` bytes (44: a WAV header).
inline std::vector<double> samples16(const std::string &bytes, size_t skip) {
    std::vector<double> out;
    for (size_t i = skip; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<double>(
            static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8))));
    return out;
}

// Start of the first run of at least `len` samples below `level` in
// [from, to), or `to` when there is none.
inline size_t silent_stretch(const std::vector<double> &x, size_t from, size_t to, size_t len, double level) {
    size_t run = 0;
    for (size_t i = from; i < to; ++i) {
        run = std::fabs(x[i]) < level ? run + 1 : 0;
        if (run >= len) return i + 1 - run;
    }
    return to;
}

struct NotesFollowed {
    int windows = 0, matched = 0, same_pitch = 0;
    long lag = 0;  // of the last window found, in samples
};

// Same notes: each 50 ms window of `ref` from `from` to `to` seconds (every
// 0.25 s) is looked for in `dev` within `drift` seconds of the previous
// window's lag (the first search from lag 0 to 0.3 s; latency, a bridge's
// steering and a driver's clock move it slowly); a window is found at a
// correlation of 0.6 or more, and then has the same pitch when the two peaks
// (60..2000 Hz) lie within 3%.
inline NotesFollowed follow_notes(const std::vector<double> &ref, const std::vector<double> &dev, double rate,
                                  double from, double to, double drift = 0.03) {
    NotesFollowed r;
    const size_t win = static_cast<size_t>(0.05 * rate);
    auto correlation = [&](size_t at, long lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i < win; ++i) {
            const double x = ref[at + i], y = dev[static_cast<size_t>(static_cast<long>(at + i) + lag)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    long lo = 0, hi = static_cast<long>(0.3 * rate);
    const size_t end = static_cast<size_t>(to * rate);
    for (size_t at = static_cast<size_t>(from * rate); at + win < end && at + win <= ref.size();
         at += static_cast<size_t>(rate / 4)) {
        double best = -2;
        for (long l = lo; l <= hi; ++l) {
            if (static_cast<long>(at) + l < 0 || static_cast<size_t>(static_cast<long>(at) + l) + win > dev.size())
                continue;
            const double c = correlation(at, l);
            if (c > best) {
                best = c;
                r.lag = l;
            }
        }
        lo = r.lag - static_cast<long>(drift * rate);
        hi = r.lag + static_cast<long>(drift * rate);
        ++r.windows;
        if (best < 0.6) continue;
        ++r.matched;
        const auto piece = [&](const std::vector<double> &x, size_t first) {
            return std::vector<double>(x.begin() + static_cast<long>(first), x.begin() + static_cast<long>(first + win));
        };
        const double ph = peak_hz(piece(ref, at), rate, 60, 2000);
        const double pw = peak_hz(piece(dev, static_cast<size_t>(static_cast<long>(at) + r.lag)), rate, 60, 2000);
        if (std::fabs(pw - ph) <= 0.03 * ph)
            ++r.same_pitch;
        else
            std::printf("sound: at %.2f s %.1f Hz against %.1f Hz\n", static_cast<double>(at) / rate, pw, ph);
    }
    return r;
}
