// A session that works for long on an ordinary mix, against the local service (in this
// process): rounds of creating a container and objects, uploads from memory and from a file,
// downloads to a file and into memory, creation with key values and their save, listings from
// the cache and from the service, a rename, a move, two calls with delegates and the removal
// of it all, while a second session of the user adds, renames and removes a container where
// the first has listed, and makes, saves, renames and removes an object where it never listed,
// all of which the first one's listener hears (tests/support/MixedRounds.h, seed 1).
// Heap in use (what the client allocates through operator new; the service's threads are not
// counted) and wall-clock time per round, over rounds 2,001-3,000 against the last thousand,
// in a run long enough that every record the session bounds has filled: a session that holds
// what the service holds and no more keeps both flat.
//
// The records the session bounds (its latest confirmations, the items the service removed)
// fill over hundreds of rounds and then halve at once, moving the heap by hundreds of KiB: a
// line through a thousand rounds' heap tilts by over a hundred bytes a round either way with
// where their turns fall. So after every round the benchmark also reads each session's record
// counts (VantrelInternal::bookkeepingCounts), fits the heap over rounds 2,001 to the last to
// the round and to the entries of each record that moves by a thousand or more and had filled
// before the last thousand (support/HeapSlope.h), and takes what each entry holds out of the
// heap: the growth over the last thousand is the least-squares line through what is left.
// Beside it: the range of every thousand's line from round 2,001 on, read likewise (what the
// counts do not show still sways it), the fit's own growth a round over the whole span, the
// plain line through the last thousand's heap, and the heap after the last round against the
// round before the thousand. A record
// still climbing in the last thousand is not taken out (its growth is what the row is for)
// and is named. Prints figures; there is no pass or fail beyond every call being answered.
//
//     bench_mixed_rounds [rounds]     (default 10000; at least 3000)
//
// With VT_MIXED_COUNTS=1 it also prints, every 500 rounds, each session's records that hold
// anything. With VT_MIXED_SAMPLES=<file> it writes the file: a line naming the columns, then
// one line a round: the round, the heap in use after it in bytes, its wall-clock time in
// seconds and the entries of each record that moved, for any other reading of the run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "PrivateDirectory.h"
#include "content/ContentStore.h"
#include "model/DocumentEndpoints.h"
#include "model/StorageModel.h"
#include "RoundWindows.h"
#include "push/PushPorts.h"
#include "support/CountedHeap.h"
#include "support/HeapSlope.h"
#include "support/MixedRounds.h"
#include "internal/session/VantrelInternal.h"
#include "vtr/Vantrel.h"

using countedheap::heapInUse;
using countedheap::serviceThread;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTenant = "acme";
constexpr const char* kUser = "ann";
constexpr const char* kPassword = "secret";

void print(const char* key, double value) { std::printf("bench-result %s %.4f\n", key, value); }

// Every record of both sessions, one column each, a value after every round.
class RecordCounts {
public:
    explicit RecordCounts(std::size_t rounds) : rounds_(rounds) {}

    // The columns, made on the first round and reserved for every round, are not counted as
    // the client's heap.
    void add(vtr::Vantrel& first, vtr::Vantrel& second) {
        countedheap::NotTheClients samples;
        std::size_t column = 0;
        for (auto [who, session] : {std::pair<const char*, vtr::Vantrel*>{"first", &first},
                                    std::pair<const char*, vtr::Vantrel*>{"second", &second}}) {
            for (const auto& [table, size] :
                 dynamic_cast<VTN::VantrelInternal&>(session->getVtnPeer()).bookkeepingCounts()) {
                if (column == names_.size()) {
                    names_.push_back(std::string(who) + "." + table);
                    values_.emplace_back().reserve(rounds_);
                }
                values_[column++].push_back(static_cast<double>(size));
            }
        }
    }

    // The records whose entries moved by at least `entries` over samples [first, last).
    std::vector<std::size_t> moving(std::size_t first, std::size_t last, double entries = 1) const {
        std::vector<std::size_t> found;
        for (std::size_t k = 0; k < values_.size(); ++k) {
            const auto [least, most] = std::minmax_element(values_[k].begin() + first, values_[k].begin() + last);
            if (*most - *least >= entries) found.push_back(k);
        }
        return found;
    }
    // Whether record k's entries over samples [from, last) stay within what they reached
    // over [first, from).
    bool filledBefore(std::size_t k, std::size_t first, std::size_t from, std::size_t last) const {
        const auto& v = values_[k];
        return *std::max_element(v.begin() + from, v.begin() + last) <=
               *std::max_element(v.begin() + first, v.begin() + from);
    }

    const std::string& name(std::size_t k) const { return names_[k]; }
    const std::vector<double>& values(std::size_t k) const { return values_[k]; }

private:
    std::size_t rounds_;
    std::vector<std::string> names_;
    std::vector<std::vector<double>> values_;
};

// A line naming the columns, then one a round: round, heap in use in bytes, seconds, and the
// entries of each record named.
void writeSamples(const char* path, const std::vector<double>& heap, const std::vector<double>& times,
                  const RecordCounts& counts, const std::vector<std::size_t>& records) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        std::printf("could not write the samples to %s\n", path);
        return;
    }
    std::fprintf(file, "# round heap_bytes seconds");
    for (std::size_t k : records) std::fprintf(file, " %s", counts.name(k).c_str());
    std::fprintf(file, "\n");
    for (std::size_t i = 0; i < heap.size(); ++i) {
        std::fprintf(file, "%zu %.0f %.6f", i + 1, heap[i], times[i]);
        for (std::size_t k : records) std::fprintf(file, " %.0f", counts.values(k)[i]);
        std::fprintf(file, "\n");
    }
    std::fclose(file);
}

// The session's records that hold anything, on one line.
void printCounts(const char* who, vtr::Vantrel& session) {
    std::string line;
    for (const auto& [table, size] :
         dynamic_cast<VTN::VantrelInternal&>(session.getVtnPeer()).bookkeepingCounts()) {
        if (size != 0) line += " " + table + "=" + std::to_string(size);
    }
    std::printf("  %s:%s\n", who, line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3000, std::atoi(argv[1])) : 10000;
    const char* countsAsked = std::getenv("VT_MIXED_COUNTS");
    const bool showCounts = countsAsked != nullptr && std::string(countsAsked) == "1";

    vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress());
    auto model = vt::testing::StorageModel::attach(service);
    auto documentRequests = vt::testing::DocumentEndpoints::attach(service, model);
    auto store = vt::testing::ContentStore::attach(service, model);
    vt::testing::PushPorts ports(service);
    model->announceChangesTo([&ports](const std::string& message) { ports.pushToAll({message}); });
    // Newest, so it runs first on every request: it marks the thread and passes.
    service.route([](const vt::testing::RecordedRequest&) -> std::optional<vt::testing::Reply> {
        serviceThread = true;
        return std::nullopt;
    });
    // The service shares this process: its log of every request (bodies and all, tens of KiB a
    // round) would swell the process's resident memory far past what the client holds.
    service.keepNewestRequests(1000);
    model->addTenant(kTenant);
    model->addUser(kTenant, kUser, kPassword);
    ConnectionFactory::getInstance().setHost(service.address());
    vt::testing::PrivateDirectory files("vt-mixed-rounds");

    std::string failure;
    // The samples are the benchmark's, not the client's: reserved before the rounds and left
    // out of the heap they measure (a vector doubling under the rounds added its own KiB).
    const auto count = static_cast<std::size_t>(rounds);
    std::vector<double> heap;
    std::vector<double> times;
    {
        countedheap::NotTheClients samples;
        heap.reserve(count);
        times.reserve(count);
    }
    RecordCounts records(count);
    {
        vtr::Vantrel first = vtr::Vantrel::logIn(kUser, kPassword, kTenant);
        vtr::Vantrel second = vtr::Vantrel::logIn(kUser, kPassword, kTenant);
        {
            vt::testing::MixedRounds mix(first, second, files.path() + "/", 1);
            for (int round = 1; round <= rounds && failure.empty(); ++round) {
                const Clock::time_point start = Clock::now();
                failure = mix.run(round);
                times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
                heap.push_back(static_cast<double>(heapInUse.load()));
                records.add(first, second);
                if (!failure.empty()) {
                    std::printf("round %d failed: %s\n", round, failure.c_str());
                } else if (round % 500 == 0) {
                    std::printf("round %d: heap in use %.1f KiB, %.2f ms per round over the last 500\n",
                                round, heap.back() / 1024, over(heap, times, round - 499, round).milliseconds);
                    if (showCounts) {
                        printCounts("first", first);
                        printCounts("second", second);
                    }
                    std::fflush(stdout);
                }
            }
        }
        second.terminate();
        first.terminate();
    }
    model->announceChangesTo({});  // the ports end before the model
    const bool ok = failure.empty();
    const std::size_t spanFirst = 2000;
    const std::size_t lateFirst = heap.size() > 1000 ? heap.size() - 1000 : 0;
    const std::vector<std::size_t> moving = records.moving(0, heap.size());
    if (const char* samples = std::getenv("VT_MIXED_SAMPLES"); samples != nullptr && *samples != '\0') {
        writeSamples(samples, heap, times, records, moving);
    }
    if (ok) {
        // The records taken out: those that move by thousands of entries over the span and had
        // filled before the last thousand. One still climbing in it is what the row looks for,
        // so it stays in. A count that moves by a few is an operation in flight or an item
        // on its way: a few entries weigh nothing beside the heap's own noise, and fitted they
        // read as tens of KiB an entry either way.
        constexpr double kManyEntries = 1000;
        std::vector<std::size_t> filled;
        std::vector<std::vector<double>> entries;
        for (std::size_t k : records.moving(spanFirst, count, kManyEntries)) {
            if (records.filledBefore(k, spanFirst, lateFirst, count)) {
                filled.push_back(k);
                entries.push_back(records.values(k));
            } else {
                std::printf("still climbing in the last thousand, left in the heap: %s (%.0f to %.0f)\n",
                            records.name(k).c_str(), records.values(k)[lateFirst - 1],
                            records.values(k)[count - 1]);
            }
        }
        const HeapBesideRecords beside = fitBesideRecords(heap, entries, spanFirst, count);
        for (std::size_t i = 0; i < filled.size(); ++i) {
            std::printf("taken out: %s, %.1f bytes an entry%s\n", records.name(filled[i]).c_str(),
                        beside.bytesPerEntry[i], beside.told[i] ? "" : " (not told apart from the ones before)");
        }
        const Window early = over(heap, times, 2001, 3000);
        const Window late = over(heap, times, rounds - 999, rounds);
        const double lateSlope = leastSquaresSlope(beside.heap, lateFirst, count);
        const double plainLateSlope = leastSquaresSlope(heap, lateFirst, count);
        // How far each thousand's own line beside the records strays: the records' turns
        // leave some of the heap's swing that their counts do not show (what each held entry
        // keeps varies), and a thousand's line is read against that.
        double leastThousand = lateSlope;
        double mostThousand = lateSlope;
        for (std::size_t from = spanFirst; from + 1000 <= count; from += 1000) {
            const double slope = leastSquaresSlope(beside.heap, from, from + 1000);
            leastThousand = std::min(leastThousand, slope);
            mostThousand = std::max(mostThousand, slope);
        }
        // The heap after the last round against the heap after the round before the last
        // thousand.
        const double lateBytesPerRound = (heap[count - 1] - heap[lateFirst - 1]) / 1000;
        std::printf("rounds 2,001-3,000: %.1f KiB in use, %.3f ms per round; rounds %d-%d: %.1f KiB, "
                    "%.3f ms; late / early %.3f (heap), %.3f (time); beside the bounded records the "
                    "last thousand grew %.1f bytes a round, rounds 2,001-%d %.1f; the plain line "
                    "through the last thousand %.1f (%.1f end to end); each thousand from round 2,001 "
                    "on, beside the records, %.1f to %.1f\n",
                    early.heapKiB, early.milliseconds, rounds - 999, rounds, late.heapKiB,
                    late.milliseconds, late.heapKiB / early.heapKiB, late.milliseconds / early.milliseconds,
                    lateSlope, rounds, beside.bytesPerRound, plainLateSlope, lateBytesPerRound,
                    leastThousand, mostThousand);
        std::printf("bench-result mixed_rounds.rounds %d\n", rounds);
        print("mixed_rounds.early_heap_kib", early.heapKiB);
        print("mixed_rounds.late_heap_kib", late.heapKiB);
        print("mixed_rounds.heap_ratio", late.heapKiB / early.heapKiB);
        print("mixed_rounds.late_slope_bytes_per_round", lateSlope);
        print("mixed_rounds.span_slope_bytes_per_round", beside.bytesPerRound);
        print("mixed_rounds.plain_late_slope_bytes_per_round", plainLateSlope);
        print("mixed_rounds.least_thousand_slope_bytes_per_round", leastThousand);
        print("mixed_rounds.most_thousand_slope_bytes_per_round", mostThousand);
        print("mixed_rounds.late_bytes_per_round", lateBytesPerRound);
        print("mixed_rounds.early_ms", early.milliseconds);
        print("mixed_rounds.late_ms", late.milliseconds);
        print("mixed_rounds.time_ratio", late.milliseconds / early.milliseconds);
    }
    std::printf("bench-result mixed_rounds.ok %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
