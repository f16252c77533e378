#pragma once
// The strength of one frequency in a block of samples (Goertzel), and which of a few frequencies
// dominates: enough to tell test tones apart without a full spectrum.
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace zelvo::test {

inline double goertzel_power(std::span<const std::int16_t> samples, double rate, double frequency) {
    const double k = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    double s1 = 0, s2 = 0;
    for (auto x : samples) {
        const double s0 = static_cast<double>(x) + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = static_cast<double>(samples.size());
    return n > 0 ? (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n) : 0.0;
}

// The candidate with the most power; 0 when the block is empty.
inline double dominant_frequency(std::span<const std::int16_t> samples, double rate,
                                 const std::vector<double>& candidates) {
    double best = 0, best_power = -1;
    for (double f : candidates) {
        const double p = goertzel_power(samples, rate, f);
        if (p > best_power) {
            best_power = p;
            best = f;
        }
    }
    return samples.empty() ? 0.0 : best;
}

inline double rms(std::span<const std::int16_t> samples) {
    double sum = 0;
    for (auto x : samples) sum += static_cast<double>(x) * x;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace zelvo::test
