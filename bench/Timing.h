#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// Wall-clock timing of the benchmarks that measure whole exchanges against the local service.
namespace vt::bench {

// Rounds of each measurement.
constexpr int kRounds = 3;

inline double seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double milliseconds(const std::function<void()>& run) { return seconds(run) * 1e3; }

// The processor time of the calling thread, so that a busy machine does not inflate it.
inline double cpuSeconds(const std::function<void()>& run) {
    auto now = [] {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
    };
    const double start = now();
    run();
    return now() - start;
}

// The best of kRounds rounds: the figure least disturbed by other work on the machine.
inline double best(const std::function<double()>& round) {
    double fastest = 1e30;
    for (int i = 0; i < kRounds; ++i) fastest = std::min(fastest, round());
    return fastest;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double minimum(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

inline double maximum(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The seconds of every round of the library and of its reference, taken in turns (library,
// reference, library, reference, ...), so that a change in the machine's load while they run
// falls on both alike. A round's time may come from the round itself (curl's own transfer
// timer, for one); a failed round still counts its time and clears `ok`.
struct Paired {
    std::vector<double> library;
    std::vector<double> reference;

    // Reference time over library time of each round: above 1, the library was faster.
    std::vector<double> speedRatios() const {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < library.size() && i < reference.size(); ++i) {
            if (library[i] > 0) ratios.push_back(reference[i] / library[i]);
        }
        return ratios;
    }
};

inline Paired paired(int rounds, const std::function<double()>& libraryRound,
                     const std::function<double()>& referenceRound) {
    Paired times;
    for (int i = 0; i < rounds; ++i) {
        times.library.push_back(libraryRound());
        times.reference.push_back(referenceRound());
    }
    return times;
}

// The same as paired(), but the side that goes first changes round by round (library first in
// the even rounds, the reference in the odd), so that whatever a round leaves to the one after
// it (a connection kept warm, memory freed, a thread still finishing) falls on both sides alike.
inline Paired pairedInTurns(int rounds, const std::function<double()>& libraryRound,
                            const std::function<double()>& referenceRound) {
    Paired times;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            times.library.push_back(libraryRound());
            times.reference.push_back(referenceRound());
        } else {
            times.reference.push_back(referenceRound());
            times.library.push_back(libraryRound());
        }
    }
    return times;
}

// "1-minute 5-minute 15-minute" load averages of the machine, as the kernel gives them.
inline std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Threads of the whole process, from the kernel's view.
inline int processThreads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return 0;
}

// Prints the figures of one paired measurement as rates (`work` units per round: MiB, round
// trips) and the "bench-result" lines bench/run reads: <key>.library_<unit>, .library_best_,
// .reference_..., .ratio and .ratio_min (of the per-round ratios).
inline void reportRates(const char* label, const std::string& key, const std::string& unit, double work,
                        const Paired& times) {
    std::vector<double> libraryRates, referenceRates;
    for (double t : times.library) libraryRates.push_back(t > 0 ? work / t : 0);
    for (double t : times.reference) referenceRates.push_back(t > 0 ? work / t : 0);
    const std::vector<double> ratios = times.speedRatios();
    std::printf("%-44s library %10.1f (best %10.1f)  reference %10.1f (best %10.1f)  %s  ratio %.2f (min %.2f, "
                "max %.2f) over %zu paired rounds\n",
                label, median(libraryRates), maximum(libraryRates), median(referenceRates),
                maximum(referenceRates), unit.c_str(), median(ratios), minimum(ratios), maximum(ratios),
                ratios.size());
    std::printf("bench-result %s.library %.1f\n", key.c_str(), median(libraryRates));
    std::printf("bench-result %s.library_best %.1f\n", key.c_str(), maximum(libraryRates));
    std::printf("bench-result %s.reference %.1f\n", key.c_str(), median(referenceRates));
    std::printf("bench-result %s.reference_best %.1f\n", key.c_str(), maximum(referenceRates));
    std::printf("bench-result %s.ratio %.2f\n", key.c_str(), median(ratios));
    std::printf("bench-result %s.ratio_min %.2f\n", key.c_str(), minimum(ratios));
}

}  // namespace vt::bench
