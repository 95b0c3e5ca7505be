// The long-run benchmarks read a heap that bounded records fill and halve under: what the
// session holds beside them must come out of the fit whatever the records' turns, and a
// record the fit cannot tell apart must not throw it off.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "support/HeapSlope.h"

namespace heap_slope_test {

constexpr std::size_t kRounds = 10000;
constexpr std::size_t kSpanFirst = 2000;
constexpr std::size_t kLateFirst = kRounds - 1000;

// A record that fills by `perRound` entries a round from `least` and halves at `most`.
std::vector<double> sawtooth(double least, double most, double perRound) {
    std::vector<double> entries(kRounds);
    double held = least;
    for (double& value : entries) {
        held += perRound;
        if (held > most) held = most / 2;
        value = held;
    }
    return entries;
}

struct Case {
    const char* name;
    double bytesPerRound;  // what the session holds beside the records grows by
    std::vector<std::vector<double>> records;
    std::vector<double> bytesPerEntry;  // what each record's entry holds
    std::vector<bool> told;             // whether the fit can tell the record apart
};

TEST(HeapBesideRecordsTest, TheGrowthBesideTheRecordsComesOutWhereverTheirTurnsFall) {
    const std::vector<double> confirmations = sawtooth(0, 8192, 5);
    const std::vector<double> removed = sawtooth(0, 8192, 7);
    const std::vector<double> still(kRounds, 6);
    std::vector<double> twice = confirmations;
    for (double& value : twice) value *= 2;
    const Case cases[] = {
        {"flat beside two records", 0, {confirmations, removed}, {60, 150}, {true, true}},
        {"growing beside two records", 20, {confirmations, removed}, {60, 150}, {true, true}},
        {"a record that only repeats another", 20, {confirmations, twice}, {60, 0}, {true, false}},
        {"a record that never moves", 20, {removed, still}, {150, 0}, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(1);
        std::normal_distribution<double> noise(0, 2000);
        std::vector<double> heap(kRounds);
        for (std::size_t i = 0; i < kRounds; ++i) {
            heap[i] = 5e6 + c.bytesPerRound * static_cast<double>(i) + noise(random);
            for (std::size_t k = 0; k < c.records.size(); ++k) {
                heap[i] += c.bytesPerEntry[k] * c.records[k][i];
            }
        }

        const HeapBesideRecords fit = fitBesideRecords(heap, c.records, kSpanFirst, kRounds);

        EXPECT_NEAR(fit.bytesPerRound, c.bytesPerRound, 1);
        EXPECT_NEAR(leastSquaresSlope(fit.heap, kLateFirst, kRounds), c.bytesPerRound, 10);
        EXPECT_EQ(fit.told, c.told);
        for (std::size_t k = 0; k < c.records.size(); ++k) {
            if (c.told[k]) {
                EXPECT_NEAR(fit.bytesPerEntry[k], c.bytesPerEntry[k], 1) << "record " << k;
            }
        }
    }
}

TEST(HeapBesideRecordsTest, ARecordHalvingInsideTheWindowTiltsThePlainLineFarPastTheBound) {
    // Why the fit is there: the line through the heap alone reads the turn as growth or loss.
    // Three entries a round halve 8,192 entries every 1,366 rounds, once in the last thousand.
    const std::vector<double> removed = sawtooth(0, 8192, 3);
    std::vector<double> heap(kRounds);
    for (std::size_t i = 0; i < kRounds; ++i) heap[i] = 5e6 + 150 * removed[i];

    EXPECT_GT(std::fabs(leastSquaresSlope(heap, kLateFirst, kRounds)), 100);
    const HeapBesideRecords fit = fitBesideRecords(heap, {removed}, kSpanFirst, kRounds);
    EXPECT_NEAR(leastSquaresSlope(fit.heap, kLateFirst, kRounds), 0, 1);
}

}  // namespace heap_slope_test
