#pragma once

#include <cmath>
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

// A window of a thousand rounds still tilts with a bounded record that fills across it and
// halves once inside it (hundreds of KiB, so over a hundred bytes a round either way). Over a
// span of several of the record's turns, the heap is fitted as
//     heap = a + bytesPerRound * round + sum over records of bytesPerEntry * entries
// so that what each entry of a record holds is read from the turns themselves; the heap with
// that taken out is what the session holds beside the records, and its line no longer rises
// and falls with them.
struct HeapBesideRecords {
    double bytesPerRound = 0;              // the heap's growth with every record's fill held
    std::vector<double> bytesPerEntry;     // one per record; 0 for one the fit could not tell
    std::vector<bool> told;                // apart from the round and the records before it
    std::vector<double> heap;              // the samples with every record's entries taken out
};

// `entries[k][i]` is record k's entries after sample i; the fit runs over samples
// [first, last), `heap` of the result covers every sample.
inline HeapBesideRecords fitBesideRecords(const std::vector<double>& samples,
                                          const std::vector<std::vector<double>>& entries,
                                          std::size_t first, std::size_t last) {
    // Columns: the round, then each record; centred, so the intercept drops out. Modified
    // Gram-Schmidt, leaving out a column the ones before it already span but for a hundredth
    // (two sessions' records that hold the same entries but for a round now and then, or one
    // that never moved): fitted, such a pair reads thousands of bytes an entry either way.
    const std::size_t rows = last - first;
    const std::size_t records = entries.size();
    std::vector<std::vector<double>> columns;
    columns.reserve(records + 1);
    std::vector<double> round(rows);
    for (std::size_t i = 0; i < rows; ++i) round[i] = static_cast<double>(first + i);
    columns.push_back(round);
    for (const auto& record : entries) {
        columns.emplace_back(record.begin() + static_cast<std::ptrdiff_t>(first),
                             record.begin() + static_cast<std::ptrdiff_t>(last));
    }
    std::vector<double> y(samples.begin() + static_cast<std::ptrdiff_t>(first),
                          samples.begin() + static_cast<std::ptrdiff_t>(last));
    const auto centre = [rows](std::vector<double>& v) {
        double mean = 0;
        for (double x : v) mean += x;
        mean /= static_cast<double>(rows);
        for (double& x : v) x -= mean;
    };
    const auto dot = [rows](const std::vector<double>& a, const std::vector<double>& b) {
        double sum = 0;
        for (std::size_t i = 0; i < rows; ++i) sum += a[i] * b[i];
        return sum;
    };
    centre(y);
    const std::size_t count = columns.size();
    std::vector<std::vector<double>> r(count, std::vector<double>(count, 0));
    std::vector<bool> kept(count, false);
    std::vector<std::vector<double>> q;  // the kept columns, orthonormal
    std::vector<std::size_t> keptIndex;
    for (std::size_t j = 0; j < count; ++j) {
        std::vector<double>& v = columns[j];
        centre(v);
        const double norm = std::sqrt(dot(v, v));
        for (std::size_t k = 0; k < q.size(); ++k) {
            const double along = dot(q[k], v);
            r[keptIndex[k]][j] = along;
            for (std::size_t i = 0; i < rows; ++i) v[i] -= along * q[k][i];
        }
        const double left = std::sqrt(dot(v, v));
        if (norm == 0 || left < 1e-2 * norm) continue;
        for (double& x : v) x /= left;
        r[j][j] = left;
        kept[j] = true;
        keptIndex.push_back(j);
        q.push_back(v);
    }
    // R * coefficients = Q' * y, solved from the last kept column back.
    std::vector<double> coefficients(count, 0);
    for (std::size_t k = keptIndex.size(); k-- > 0;) {
        const std::size_t j = keptIndex[k];
        double value = dot(q[k], y);
        for (std::size_t later = k + 1; later < keptIndex.size(); ++later) {
            value -= r[j][keptIndex[later]] * coefficients[keptIndex[later]];
        }
        coefficients[j] = value / r[j][j];
    }

    HeapBesideRecords fit;
    fit.bytesPerRound = coefficients[0];
    fit.bytesPerEntry.assign(coefficients.begin() + 1, coefficients.end());
    fit.told.assign(kept.begin() + 1, kept.end());
    fit.heap = samples;
    for (std::size_t k = 0; k < records; ++k) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            fit.heap[i] -= fit.bytesPerEntry[k] * entries[k][i];
        }
    }
    return fit;
}
