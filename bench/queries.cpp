// Queries through the session hub against the local service (in this process):
//  - a query answered from the cache, until its onQueryLoaded, against a bare thread that
//    sleeps 10 ms and signals (the hub delivers such answers 10 ms later from a thread of its
//    own), once, 1,000 and 10,000 at once;
//  - the first load of a container of 10,000 and of 50,000 documents through the hub (query,
//    load, merge into the cache and the listing, report) against the same listing fetched by
//    the bare request class, paired rounds;
//  - one page of 1,000 new documents merged into a cached listing of 50,000 items against one
//    of 10,000: the cost per item should not grow with the listing.
// Prints figures; there is no pass or fail beyond every query being answered.
//
//     bench_queries [threads]
//
// With "threads" it measures only the most threads the process ran beyond those it had before,
// during 10,000 cached queries at once, as the first thing after the log-in and the one load
// that fills the cache: the hub delivers them all through a few delayed-call threads, which
// any earlier cached answer would have started already, so in a process that ran other rows
// first the count could only be 0.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "QuietItemEvents.h"
#include "Timing.h"
#include "Waiting.h"
#include "internal/model/AccountEventProtocol.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/queries/QueryResultInternal.h"
#include "internal/session/Vantrel.h"
#include "model/StorageModel.h"
#include "operations/DataLoaderOperation.h"
#include "operations/OperationHandler.h"
#include "services/FolderDocumentServiceNetwork.h"
#include "services/ItemEventProtocol.h"

namespace {

using vt::bench::Countdown;
using vt::bench::cpuSeconds;
using vt::bench::milliseconds;
using vt::bench::sleepingThreads;

class QueryEvents : public VTN::ItemEventProtocol {
public:
    Countdown answered;
    std::uint64_t failures = 0;  // read after the waits
    void onQueryLoaded(std::shared_ptr<VTN::QueryResult>) override { answered.add(); }
    void onLoadError(VTN::Filter, std::uint32_t code, std::string reason, std::string) override {
        std::printf("load failed: %u %s\n", code, reason.c_str());
        ++failures;
        answered.add();
    }
};

class LogInEvents : public VTN::AccountEventProtocol {
public:
    Countdown answered;
    bool ok = false;
    void onLogin(std::shared_ptr<VTN::Vantrel>) override {
        ok = true;
        answered.add();
    }
    void onError(std::uint32_t, std::string reason, std::string) override {
        std::printf("log-in failed: %s\n", reason.c_str());
        answered.add();
    }
};

// The most threads the process ran, beyond those it ran before, while `work` ran (looked at
// every half millisecond by a thread of its own, which is not counted).
int peakExtraThreads(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::atomic<int> peak{0};
    std::promise<void> counted;
    std::thread sampler([&] {
        const int before = vt::bench::processThreads();
        counted.set_value();
        while (!done) {
            peak = std::max(peak.load(), vt::bench::processThreads() - before);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    // The count before must not include what `work` starts: on a crowded machine the sampler
    // may run late.
    counted.get_future().wait();
    work();
    done = true;
    sampler.join();
    return peak;
}

// The bare request class's listener: only the end of a listing matters here.
class LoaderEvents : public vt::bench::QuietItemEvents {
public:
    Countdown answered;
    std::uint64_t listed = 0;
    void onFolderDocumentsLoaded(std::uint64_t, std::vector<NIMB::Folder> folders,
                                 std::vector<NIMB::Document> documents, std::uint64_t,
                                 std::uint64_t, std::uint64_t) override {
        listed = folders.size() + documents.size();
        answered.add();
    }
    void onLoadError(std::uint64_t, NIMB::ItemFilter, std::uint32_t, std::uint32_t code,
                     std::string reason, std::string) override {
        std::printf("bare load failed: %u %s\n", code, reason.c_str());
        answered.add();
    }
};


std::vector<NIMB::Document> documents(std::uint64_t firstId, std::uint64_t count) {
    std::vector<NIMB::Document> made;
    made.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        NIMB::Document record("d" + std::to_string(firstId + i));
        record.id = firstId + i;
        record.folderId = 1;
        made.push_back(std::move(record));
    }
    return made;
}

// Processor ns per item of merging 5 pages of 1,000 new documents into a listing that holds
// `listed` items already.
double mergeNsPerItem(std::uint64_t listed) {
    constexpr std::uint64_t kPage = 1000;
    return vt::bench::best([&] {
        VTN::DirectoryCache cache;
        VTN::FilterInternal filter;
        filter.setDataId(1);
        filter.setCount(kPage);
        std::shared_ptr<VTN::QueryResult> listing;
        cache.get(filter, listing);
        for (std::uint64_t offset = 0; offset < listed; offset += kPage) {
            filter.setOffset(static_cast<std::uint32_t>(offset));
            cache.addItems(filter, listing, {}, documents(offset + 1, kPage), listed + 5 * kPage);
        }
        std::vector<std::vector<NIMB::Document>> pages;
        for (std::uint64_t page = 0; page < 5; ++page) {
            pages.push_back(documents(listed + page * kPage + 1, kPage));
        }
        const double seconds = cpuSeconds([&] {
            for (std::uint64_t page = 0; page < 5; ++page) {
                filter.setOffset(static_cast<std::uint32_t>(listed + page * kPage));
                cache.addItems(filter, listing, {}, pages[page], listed + 5 * kPage);
            }
        });
        return seconds * 1e9 / static_cast<double>(5 * kPage);
    });
}

}  // namespace

int main(int argc, char** argv) {
    const bool threadsOnly = argc > 1 && std::string(argv[1]) == "threads";
    vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress());
    auto model = vt::testing::StorageModel::attach(service);
    model->addTenant("acme");
    const std::uint64_t user = model->addUser("acme", "ann", "secret");
    const std::uint64_t home = model->user("ann")->homeFolderId;
    ConnectionFactory::getInstance().setHost(service.address());

    auto logIn = std::make_shared<LogInEvents>();
    auto session = VTN::Vantrel::logIn("ann", "secret", "acme", logIn);
    if (!logIn->answered.waitFor(1) || !logIn->ok) {
        return 1;
    }
    bool ok = true;

    // 1. Cached answers.
    const std::uint64_t small = model->addContainer(home, "small");
    model->addDocument(small, {"one"});
    auto primed = std::make_shared<QueryEvents>();
    session->query(small, primed);
    ok = ok && primed->answered.waitFor(1);
    if (threadsOnly) {
        auto events = std::make_shared<QueryEvents>();
        const int threads = peakExtraThreads([&] {
            for (int i = 0; i < 10000; ++i) {
                session->query(small, events);
            }
            ok = ok && events->answered.waitFor(10000);
        });
        std::printf("10,000 cached queries at once, first in the process: most threads beyond "
                    "those before: %d\n", threads);
        std::printf("bench-result queries.cached_10000_threads %d\n", threads);
        session->terminate();
        session.reset();
        std::printf("bench-result queries.threads_ok %d\n", ok ? 1 : 0);
        return ok ? 0 : 1;
    }
    std::vector<double> single, singleSleep;
    for (int round = 0; round < 21; ++round) {
        auto events = std::make_shared<QueryEvents>();
        single.push_back(milliseconds([&] {
            session->query(small, events);
            ok = ok && events->answered.waitFor(1);
        }));
        singleSleep.push_back(sleepingThreads(1));
    }
    std::vector<double> many, manySleep;
    for (int round = 0; round < 5; ++round) {
        auto events = std::make_shared<QueryEvents>();
        many.push_back(milliseconds([&] {
            for (int i = 0; i < 1000; ++i) {
                session->query(small, events);
            }
            ok = ok && events->answered.waitFor(1000);
        }));
        manySleep.push_back(sleepingThreads(1000));
    }
    // 10,000 at once: each answered exactly once, and how many threads that took.
    constexpr int kMany = 10000;
    std::vector<double> tenThousand, tenThousandSleep;
    int peakThreads = 0;
    int peakSleepThreads = 0;
    for (int round = 0; round < 5; ++round) {
        auto events = std::make_shared<QueryEvents>();
        peakThreads = std::max(peakThreads, peakExtraThreads([&] {
            tenThousand.push_back(milliseconds([&] {
                for (int i = 0; i < kMany; ++i) {
                    session->query(small, events);
                }
                ok = ok && events->answered.waitFor(kMany);
            }));
        }));
        peakSleepThreads = std::max(peakSleepThreads, peakExtraThreads([&] {
            tenThousandSleep.push_back(sleepingThreads(kMany));
        }));
        // A second answer to any of them would have come by now.
        if (events->answered.value() != static_cast<std::uint64_t>(kMany)) {
            std::printf("%llu answers to %d cached queries\n",
                        static_cast<unsigned long long>(events->answered.value()), kMany);
            ok = false;
        }
    }
    const double singleMs = vt::bench::median(single);
    const double singleSleepMs = vt::bench::median(singleSleep);
    const double manyMs = vt::bench::median(many);
    const double manySleepMs = vt::bench::median(manySleep);
    std::printf("cached query until onQueryLoaded: %.2f ms (sleeping thread %.2f ms); "
                "1,000 at once: %.2f ms (1,000 sleeping threads %.2f ms)\n",
                singleMs, singleSleepMs, manyMs, manySleepMs);
    std::printf("bench-result queries.cached_single_ms %.2f\n", singleMs);
    std::printf("bench-result queries.sleep_single_ms %.2f\n", singleSleepMs);
    std::printf("bench-result queries.cached_1000_ms %.2f\n", manyMs);
    std::printf("bench-result queries.sleep_1000_ms %.2f\n", manySleepMs);
    const double tenThousandMs = vt::bench::median(tenThousand);
    const double tenThousandSleepMs = vt::bench::median(tenThousandSleep);
    // The library's count is the one of `bench_queries threads`: here earlier rows have
    // started its delivery threads already.
    std::printf("10,000 at once: %.2f ms (10,000 sleeping threads %.2f ms); most threads beyond "
                "those before: %d, after the rows above (sleeping threads: %d)\n",
                tenThousandMs, tenThousandSleepMs, peakThreads, peakSleepThreads);
    std::printf("bench-result queries.cached_10000_ms %.2f\n", tenThousandMs);
    std::printf("bench-result queries.sleep_10000_ms %.2f\n", tenThousandSleepMs);
    std::printf("bench-result queries.sleep_10000_threads %d\n", peakSleepThreads);

    // 2. First loads through the hub against the bare request class.
    NIMB::FolderDocumentServiceNetwork loader;
    for (const std::uint32_t size : {10000u, 50000u}) {
        const std::uint64_t box = model->addContainer(home, "box" + std::to_string(size));
        for (std::uint32_t i = 0; i < size; ++i) {
            model->addDocument(box, {"d" + std::to_string(i)});
        }
        VTN::Filter page;
        page.setCount(size);
        const vt::bench::Paired times = vt::bench::paired(
            5,
            [&] {
                session->clearCache();  // every round is a first load
                auto events = std::make_shared<QueryEvents>();
                return milliseconds([&] {
                    session->query(box, page, events);
                    ok = ok && events->answered.waitFor(1) && events->failures == 0;
                });
            },
            [&] {
                LoaderEvents events;
                NIMB::ItemFilter filter;
                filter.userId = user;
                filter.dataIds = {box};
                filter.count = size;
                return milliseconds([&] {
                    auto* load = new NIMB::DataLoaderOperation(NIMB::OperationHandler::createId(),
                                                               filter, &events);
                    load->setService(&loader);
                    NIMB::OperationHandler::getHandler("Requests")->queueOperation(load);
                    ok = ok && events.answered.waitFor(1) && events.listed == size;
                    NIMB::OperationHandler::getHandler("Requests")->waitForOperationsToFinish();
                });
            });
        const double hubMs = vt::bench::median(times.library);
        const double bareMs = vt::bench::median(times.reference);
        std::printf("first load of %u documents: hub %.1f ms, bare request class %.1f ms\n", size,
                    hubMs, bareMs);
        std::printf("bench-result queries.load_%u_ms %.1f\n", size, hubMs);
        std::printf("bench-result queries.bare_%u_ms %.1f\n", size, bareMs);
    }

    // 3. One page merged into a large listing.
    for (const std::uint64_t listed : {10000u, 50000u}) {
        const double ns = mergeNsPerItem(listed);
        std::printf("page merged into a listing of %llu items: %.1f ns per item\n",
                    static_cast<unsigned long long>(listed), ns);
        std::printf("bench-result queries.merge_%llu_ns %.1f\n",
                    static_cast<unsigned long long>(listed), ns);
    }

    session->terminate();
    session.reset();
    if (!ok) {
        std::printf("a query was not answered\n");
        return 1;
    }
    return 0;
}
