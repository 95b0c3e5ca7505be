#pragma once

#include <cstddef>
#include <vector>

// The long-run benchmarks sample the heap in use and the time of every round; a row compares
// the mean of a late window of rounds with an early one.

// Mean heap in use and time per round over rounds [first, last] (counted from 1).
struct Window {
    double heapKiB = 0;
    double milliseconds = 0;
};

inline Window over(const std::vector<double>& heap, const std::vector<double>& times, int first,
                   int last) {
    Window window;
    for (int round = first; round <= last; ++round) {
        window.heapKiB += heap[static_cast<std::size_t>(round - 1)] / 1024;
        window.milliseconds += times[static_cast<std::size_t>(round - 1)] * 1e3;
    }
    const double count = last - first + 1;
    window.heapKiB /= count;
    window.milliseconds /= count;
    return window;
}
