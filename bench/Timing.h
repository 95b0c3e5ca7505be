#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

// Wall-clock timing of the benchmarks that measure whole exchanges against the local service.
namespace vt::bench {

// Rounds of each measurement.
constexpr int kRounds = 3;

inline double seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of kRounds rounds: the figure least disturbed by other work on the machine.
inline double best(const std::function<double()>& round) {
    double fastest = 1e30;
    for (int i = 0; i < kRounds; ++i) fastest = std::min(fastest, round());
    return fastest;
}

}  // namespace vt::bench
