// Pitch measurement for audio tests.
#pragma once

#include <cmath>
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
