// What the cache's merge of a first load costs per document at 100,000, 300,000 and 1,000,000
// documents: the records a listing's reader made, merged into an empty cache and its listing
// in one call, as the load's reply thread does. The sizes take turns within every round, in
// one process, so the figures per document compare under the same conditions; each is timed
// on a thread of its own (a reply thread's heap is not the main thread's) by that thread's
// processor time and by the wall clock, which also counts waiting for the heap to grow.
// The cost per document should not grow with the listing.
//
//     bench_first_load_merge [rounds [sizes]]     (default 3 rounds of 100000,300000,1000000)
//
// The sizes, separated by commas, the first being the one the others are compared with, let a
// profiler look at one size alone.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "Timing.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/queries/QueryResultInternal.h"

namespace {

std::vector<NIMB::Document> records(std::uint64_t count) {
    std::vector<NIMB::Document> made;
    made.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        NIMB::Document record("document-" + std::to_string(i));
        record.id = 10 + i;
        record.folderId = 1;
        made.push_back(std::move(record));
    }
    return made;
}

struct Times {
    double cpu = 0;   // seconds of the merging thread
    double wall = 0;  // seconds
    long faults = 0;  // minor page faults of the merging thread
};

long threadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// One merge of `count` new documents into an empty cache, on a thread of its own. The cache
// goes after the timing, and the records are made before it.
Times mergeOnce(std::uint64_t count) {
    Times times;
    std::thread merging([&] {
        std::vector<NIMB::Document> made = records(count);
        auto cache = std::make_unique<VTN::DirectoryCache>();
        VTN::FilterInternal filter;
        filter.setDataId(1);
        filter.setCount(static_cast<std::uint32_t>(count));
        std::shared_ptr<VTN::QueryResult> listing;
        cache->get(filter, listing);
        const long faultsBefore = threadFaults();
        times.wall = vt::bench::seconds([&] {
            times.cpu = vt::bench::cpuSeconds(
                [&] { cache->addItems(filter, listing, std::move(made), count); });
        });
        times.faults = threadFaults() - faultsBefore;
        if (listing->itemsLoaded() != count) {
            std::fprintf(stderr, "merged %llu of %llu documents\n",
                         static_cast<unsigned long long>(listing->itemsLoaded()),
                         static_cast<unsigned long long>(count));
            std::abort();
        }
    });
    merging.join();
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<std::uint64_t> sizes;
    for (const char* next = argc > 2 ? argv[2] : "100000,300000,1000000"; *next != '\0';) {
        char* end = nullptr;
        const unsigned long long size = std::strtoull(next, &end, 10);
        if (end == next || size == 0) {
            std::fprintf(stderr, "sizes: positive counts separated by commas\n");
            return 2;
        }
        sizes.push_back(size);
        next = *end == ',' ? end + 1 : end;
    }
    const std::size_t kSizes = sizes.size();
    mergeOnce(sizes[0]);  // warms the allocator
    // Per size: ns per document of each round, and its share of the first size's that round.
    std::vector<std::vector<double>> cpuNs(kSizes), wallNs(kSizes), cpuShare(kSizes),
        wallShare(kSizes);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < kSizes; ++i) {
            const Times times = mergeOnce(sizes[i]);
            cpuNs[i].push_back(times.cpu * 1e9 / static_cast<double>(sizes[i]));
            wallNs[i].push_back(times.wall * 1e9 / static_cast<double>(sizes[i]));
            cpuShare[i].push_back(cpuNs[i].back() / cpuNs[0].back());
            wallShare[i].push_back(wallNs[i].back() / wallNs[0].back());
            std::printf("round %d, %8llu documents: processor %7.1f ns, wall %7.1f ns, "
                        "%.3f page faults per document\n",
                        round + 1, static_cast<unsigned long long>(sizes[i]), cpuNs[i].back(),
                        wallNs[i].back(),
                        static_cast<double>(times.faults) / static_cast<double>(sizes[i]));
        }
    }
    using vt::bench::median;
    using vt::bench::minimum;
    std::printf("first-load merge into an empty cache, %d rounds in turns, load average %s;\n"
                "ns per document, median (minimum), and as a share of the first size's:\n",
                rounds, vt::bench::loadAverage().c_str());
    for (std::size_t i = 0; i < kSizes; ++i) {
        std::printf("%8llu documents: processor %7.1f (%.1f) %.2f; wall %7.1f (%.1f) %.2f\n",
                    static_cast<unsigned long long>(sizes[i]), median(cpuNs[i]), minimum(cpuNs[i]),
                    median(cpuShare[i]), median(wallNs[i]), minimum(wallNs[i]),
                    median(wallShare[i]));
        const std::string key = "bench-result first_load_merge." + std::to_string(sizes[i]);
        std::printf("%s_cpu_ns %.1f\n", key.c_str(), median(cpuNs[i]));
        std::printf("%s_wall_ns %.1f\n", key.c_str(), median(wallNs[i]));
        std::printf("%s_cpu_share %.2f\n", key.c_str(), median(cpuShare[i]));
        std::printf("%s_wall_share %.2f\n", key.c_str(), median(wallShare[i]));
    }
    return 0;
}
