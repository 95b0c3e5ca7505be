// A session that works for long on an ordinary mix, against the local service (in this
// process): rounds of creating a container and objects, uploads from memory and from a file,
// downloads to a file and into memory, creation with key values and their save, listings from
// the cache and from the service, a rename, a move, two calls with delegates and the removal
// of it all, while a second session of the user adds, renames and removes a container where
// the first has listed, and makes, saves, renames and removes an object where it never listed,
// all of which the first one's listener hears (tests/support/MixedRounds.h, seed 1).
// Heap in use (what the client allocates through operator new; the service's threads are not
// counted) and wall-clock time per round, over rounds 2,001-3,000 against the last thousand,
// in a run long enough that every record the session bounds (4,096 entries at most) has
// filled: a session that holds what the service holds and no more keeps both flat, its heap
// growing by at most a few bytes a round. The heap's growth over the last thousand is read as
// the least-squares line through the heap after each of them (support/HeapSlope.h), the line
// through rounds 2,001 to the last beside it, and the plain difference from the round before
// them to the last, which a bounded record halving moves by hundreds of bytes a round. Prints
// figures; there is no pass or fail beyond every call being answered.
//
//     bench_mixed_rounds [rounds]     (default 10000; at least 3000)
//
// With VT_MIXED_COUNTS=1 it also prints, every 500 rounds, each session's own records
// (VantrelInternal::bookkeepingCounts) that hold anything, so a run shows which of them climbs.
// With VT_MIXED_SAMPLES=<file> it writes the file: one line a round, the round, the heap in use
// after it in bytes and its wall-clock time in seconds, for any other reading of the run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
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

// One line a round: round, heap in use in bytes, seconds.
void writeSamples(const char* path, const std::vector<double>& heap, const std::vector<double>& times) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        std::printf("could not write the samples to %s\n", path);
        return;
    }
    for (std::size_t i = 0; i < heap.size(); ++i) {
        std::fprintf(file, "%zu %.0f %.6f\n", i + 1, heap[i], times[i]);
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
    const bool counts = countsAsked != nullptr && std::string(countsAsked) == "1";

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
    std::vector<double> heap;
    std::vector<double> times;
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
                if (!failure.empty()) {
                    std::printf("round %d failed: %s\n", round, failure.c_str());
                } else if (round % 500 == 0) {
                    std::printf("round %d: heap in use %.1f KiB, %.2f ms per round over the last 500\n",
                                round, heap.back() / 1024, over(heap, times, round - 499, round).milliseconds);
                    if (counts) {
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
    if (const char* samples = std::getenv("VT_MIXED_SAMPLES"); samples != nullptr && *samples != '\0') {
        writeSamples(samples, heap, times);
    }
    if (ok) {
        const Window early = over(heap, times, 2001, 3000);
        const Window late = over(heap, times, rounds - 999, rounds);
        const auto count = static_cast<std::size_t>(rounds);
        const double lateSlope = leastSquaresSlope(heap, count - 1000, count);
        const double spanSlope = leastSquaresSlope(heap, 2000, count);
        // The heap after the last round against the heap after the round before the last
        // thousand.
        const double lateBytesPerRound = (heap[count - 1] - heap[count - 1001]) / 1000;
        std::printf("rounds 2,001-3,000: %.1f KiB in use, %.3f ms per round; rounds %d-%d: %.1f KiB, "
                    "%.3f ms; late / early %.3f (heap), %.3f (time); the last thousand grew %.1f bytes "
                    "a round on their least-squares line (%.1f end to end), rounds 2,001-%d %.1f\n",
                    early.heapKiB, early.milliseconds, rounds - 999, rounds, late.heapKiB,
                    late.milliseconds, late.heapKiB / early.heapKiB, late.milliseconds / early.milliseconds,
                    lateSlope, lateBytesPerRound, rounds, spanSlope);
        std::printf("bench-result mixed_rounds.rounds %d\n", rounds);
        print("mixed_rounds.early_heap_kib", early.heapKiB);
        print("mixed_rounds.late_heap_kib", late.heapKiB);
        print("mixed_rounds.heap_ratio", late.heapKiB / early.heapKiB);
        print("mixed_rounds.late_slope_bytes_per_round", lateSlope);
        print("mixed_rounds.late_bytes_per_round", lateBytesPerRound);
        print("mixed_rounds.span_slope_bytes_per_round", spanSlope);
        print("mixed_rounds.early_ms", early.milliseconds);
        print("mixed_rounds.late_ms", late.milliseconds);
        print("mixed_rounds.time_ratio", late.milliseconds / early.milliseconds);
    }
    std::printf("bench-result mixed_rounds.ok %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
