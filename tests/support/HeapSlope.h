#pragma once

#include <cstddef>
#include <vector>

// How fast a series of heap samples (one after each round) climbs, read as the least-squares
// line through them: a bounded record that fills and halves moves the first and the last
// sample by hundreds of KiB either way, but tilts a line fitted through every round far less,
// and something kept per round tilts it by what it keeps.

// The slope of the least-squares line through samples [first, last) of `samples`, per sample.
inline double leastSquaresSlope(const std::vector<double>& samples, std::size_t first,
                                std::size_t last) {
    const double count = static_cast<double>(last - first);
    double meanX = 0;
    double meanY = 0;
    for (std::size_t i = first; i < last; ++i) {
        meanX += static_cast<double>(i);
        meanY += samples[i];
    }
    meanX /= count;
    meanY /= count;
    double covariance = 0;
    double variance = 0;
    for (std::size_t i = first; i < last; ++i) {
        const double dx = static_cast<double>(i) - meanX;
        covariance += dx * (samples[i] - meanY);
        variance += dx * dx;
    }
    return covariance / variance;
}
