// What the cache's merge of a first load costs per document at 100,000, 300,000 and 1,000,000
// documents: the records a listing's reader made, merged into an empty cache and its listing
// in one call, as the load's reply thread does. The sizes take turns within every round, in
// one process, so the figures per document compare under the same conditions; each is timed
// on a thread of its own (a reply thread's heap is not the main thread's) by that thread's
// processor time and by the wall clock, which also counts waiting for the heap to grow.
// The cost per document should not grow with the listing.
//
// A first load fills fresh memory, and each fresh page costs a page fault when first touched: on a
// virtual machine a fault can take tens of microseconds, more than the merge's own work for the
// five documents a page holds. How many a merge takes would depend on what the C library kept of
// the memory earlier rounds freed, which favours whichever size finds enough of it: so the C
// library's thresholds are held at its defaults and its free memory handed back before every
// measured merge, and each then fills fresh memory, as a first load in a new process does (not
// always at sizes well below 100,000, where a round may still find memory kept: its page faults
// per document say so). Each round also times, in turns with the merges, the floor: the same fresh
// memory filled without a cache (per document one block of each size the merge allocates, each
// written once, and a list of them), on a thread of its own. After those rounds, once the process
// keeps the memory it frees, the merge runs again on a heap that already holds what it needs
// ("warm": no page faults), which is the library's own work alone. Every figure comes with its
// page faults per document.
//
//     bench_first_load_merge [rounds [sizes]]     (default 3 rounds of 100000,300000,1000000)
//
// The sizes, separated by commas, the first being the one the others are compared with, let a
// profiler look at one size alone.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

#include "Timing.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/items/ObjectInternal.h"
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

long threadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

struct Times {
    double cpu = 0;   // seconds of the measured thread
    double wall = 0;  // seconds
    long faults = 0;  // minor page faults of the measured thread
};

// Times `work` on the calling thread.
Times measure(const std::function<void()>& work) {
    Times times;
    const long faultsBefore = threadFaults();
    times.wall = vt::bench::seconds([&] { times.cpu = vt::bench::cpuSeconds(work); });
    times.faults = threadFaults() - faultsBefore;
    return times;
}

// One merge of `count` new documents into an empty cache. The cache goes after the timing,
// and the records are made before it.
Times merge(std::uint64_t count) {
    std::vector<NIMB::Document> made = records(count);
    auto cache = std::make_unique<VTN::DirectoryCache>();
    VTN::FilterInternal filter;
    filter.setDataId(1);
    filter.setCount(static_cast<std::uint32_t>(count));
    std::shared_ptr<VTN::QueryResult> listing;
    cache->get(filter, listing);
    const Times times =
        measure([&] { cache->addItems(filter, listing, std::move(made), count); });
    if (listing->itemsLoaded() != count) {
        std::fprintf(stderr, "merged %llu of %llu documents\n",
                     static_cast<unsigned long long>(listing->itemsLoaded()),
                     static_cast<unsigned long long>(count));
        std::abort();
    }
    return times;
}

// Runs `work` on a thread of its own and hands back what it measured.
Times onThread(const std::function<Times()>& work) {
    Times times;
    std::thread running([&] { times = work(); });
    running.join();
    return times;
}

// Hands back to the system what the heap holds free, so that every measured load fills fresh
// memory as a first load in a new process does, whatever earlier rounds left.
void releaseFreeMemory() { malloc_trim(0); }

// A first-load merge on a thread of its own.
Times mergeOnce(std::uint64_t count) {
    releaseFreeMemory();
    return onThread([count] { return merge(count); });
}

// The same merge on a heap that already holds the memory it needs: a merge of the same size
// first, untimed, whose memory the process keeps once it is freed.
Times warmMergeOnce(std::uint64_t count) {
    return onThread([count] {
        merge(count);
        return merge(count);
    });
}

// The floor: per document, a block of each size the merge allocates (the item with its
// reference count, its entry in the cache's map, its entry in the listing's index), each
// written once, and a list of them as long as the listing's, on a thread of its own.
Times fillOnce(std::uint64_t count) {
    releaseFreeMemory();
    return onThread([count] {
        static constexpr std::size_t kBlocks[] = {sizeof(VTN::ObjectInternal) + 16, 32, 16};
        std::vector<void*> blocks;
        blocks.reserve(count * std::size(kBlocks));
        const Times times = measure([&] {
            for (std::uint64_t i = 0; i < count; ++i) {
                for (const std::size_t size : kBlocks) {
                    void* block = ::operator new(size);
                    std::memset(block, 1, size);
                    blocks.push_back(block);
                }
            }
        });
        for (void* block : blocks) ::operator delete(block);
        return times;
    });
}

// Per size: ns per document of each round, its share of the first size's that round, and the
// page faults per document.
struct Series {
    std::vector<double> cpuNs, wallNs, cpuShare, wallShare, faults;

    void add(const Times& times, std::uint64_t count, const Series& first) {
        const auto documents = static_cast<double>(count);
        cpuNs.push_back(times.cpu * 1e9 / documents);
        wallNs.push_back(times.wall * 1e9 / documents);
        faults.push_back(static_cast<double>(times.faults) / documents);
        cpuShare.push_back(cpuNs.back() / (first.cpuNs.empty() ? cpuNs.back() : first.cpuNs.back()));
        wallShare.push_back(wallNs.back() /
                            (first.wallNs.empty() ? wallNs.back() : first.wallNs.back()));
    }
};

// One round of each size in turns, `rounds` times, through `once`; the rounds are numbered
// from `firstRound` in what it prints.
std::vector<Series> inTurns(const char* what, int rounds, const std::vector<std::uint64_t>& sizes,
                            Times (*once)(std::uint64_t), int firstRound = 0) {
    std::vector<Series> series(sizes.size());
    for (int round = firstRound; round < firstRound + rounds; ++round) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            series[i].add(once(sizes[i]), sizes[i], series[0]);
            std::printf("round %d, %s, %8llu documents: processor %7.1f ns, wall %7.1f ns, "
                        "%.3f page faults per document; load average %s\n",
                        round + 1, what, static_cast<unsigned long long>(sizes[i]),
                        series[i].cpuNs.back(), series[i].wallNs.back(), series[i].faults.back(),
                        vt::bench::loadAverage().c_str());
            std::fflush(stdout);
        }
    }
    return series;
}

void print(const char* what, const char* keyPart, const std::vector<std::uint64_t>& sizes,
           const std::vector<Series>& series) {
    using vt::bench::median;
    using vt::bench::minimum;
    std::printf("%s, ns per document, median (minimum), as a share of the first size's, page "
                "faults per document:\n",
                what);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const Series& s = series[i];
        std::printf("%8llu documents: processor %7.1f (%.1f) %.2f (%.2f); wall %7.1f (%.1f) %.2f "
                    "(%.2f); %.3f faults\n",
                    static_cast<unsigned long long>(sizes[i]), median(s.cpuNs), minimum(s.cpuNs),
                    median(s.cpuShare), minimum(s.cpuShare), median(s.wallNs), minimum(s.wallNs),
                    median(s.wallShare), minimum(s.wallShare), median(s.faults));
        const std::string key =
            "bench-result first_load_merge." + std::string(keyPart) + std::to_string(sizes[i]);
        std::printf("%s_cpu_ns %.1f\n", key.c_str(), median(s.cpuNs));
        std::printf("%s_cpu_min_ns %.1f\n", key.c_str(), minimum(s.cpuNs));
        std::printf("%s_wall_ns %.1f\n", key.c_str(), median(s.wallNs));
        std::printf("%s_cpu_share %.2f\n", key.c_str(), median(s.cpuShare));
        std::printf("%s_cpu_share_min %.2f\n", key.c_str(), minimum(s.cpuShare));
        std::printf("%s_wall_share %.2f\n", key.c_str(), median(s.wallShare));
        std::printf("%s_wall_share_min %.2f\n", key.c_str(), minimum(s.wallShare));
        std::printf("%s_faults %.3f\n", key.c_str(), median(s.faults));
    }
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
    // The C library's own thresholds, held: freeing a large block would otherwise raise them
    // for the rest of the process, and what it then keeps differs from round to round.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mergeOnce(sizes[0]);  // warms the allocator
    const std::string loadAtStart = vt::bench::loadAverage();

    // The merge and the floor take turns too: merge, fill, merge, fill, ...
    std::vector<Series> merged(sizes.size()), filled(sizes.size());
    for (int round = 0; round < rounds; ++round) {
        const std::vector<Series> mergedRound = inTurns("merge", 1, sizes, mergeOnce, round);
        const std::vector<Series> filledRound = inTurns("floor", 1, sizes, fillOnce, round);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const auto append = [](Series& into, const Series& from) {
                into.cpuNs.push_back(from.cpuNs.back());
                into.wallNs.push_back(from.wallNs.back());
                into.cpuShare.push_back(from.cpuShare.back());
                into.wallShare.push_back(from.wallShare.back());
                into.faults.push_back(from.faults.back());
            };
            append(merged[i], mergedRound[i]);
            append(filled[i], filledRound[i]);
        }
    }
    // From here on the process keeps what it frees, so a merge can run on a heap that already
    // holds its memory.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    warmMergeOnce(*std::max_element(sizes.begin(), sizes.end()));
    const std::vector<Series> warm = inTurns("warm merge", rounds, sizes, warmMergeOnce);

    std::printf("first-load merge into an empty cache, %d rounds in turns, load average %s at the "
                "start, %s at the end\n",
                rounds, loadAtStart.c_str(), vt::bench::loadAverage().c_str());
    print("merge", "", sizes, merged);
    print("floor (the same memory filled)", "floor_", sizes, filled);
    print("merge on a heap that holds its memory", "warm_", sizes, warm);
    return 0;
}
