// Ten thousand operations through the public asynchronous forms, all started at once against
// the local service: lookups from the service and from the session's own listings, key-value
// updates, access-list reads and group member lists. Every delegate must be called exactly
// once. The peak number of threads and the peak resident memory of the process are printed
// for the reader; they are not judged beyond sanity.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/CountingPublicDelegate.h"
#include "support/PublicWorkloadFixture.h"
#include "support/SanitizerBuild.h"
#include "vtr/Filter.h"
#include "vtr/Group.h"
#include "vtr/GroupManager.h"

namespace {

using namespace vtr::delegate;

// Every operation is one of five kinds, the later ones the earlier ones again. Sanitized
// builds run every exchange many times slower and see in a few hundred operations (a hundred
// of each kind in flight at once) all that later ones would show them; the plain build keeps
// the full load.
constexpr int kOperations = vt::testing::roundsUnderSanitizer(10000, 500);

// A field of /proc/self/status ("Threads", "VmHWM"), as its number; 0 when absent.
std::uint64_t statusField(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
    }
    return 0;
}

// Samples the process's thread count until stopped and keeps the highest.
class ThreadPeak {
public:
    ThreadPeak() : sampler_([this] { run(); }) {}
    ~ThreadPeak() { stop(); }

    std::uint64_t stop() {
        {
            std::lock_guard<std::mutex> lock(peakMutex_);
            stopped_ = true;
        }
        stopping_.notify_all();
        if (sampler_.joinable()) sampler_.join();
        std::lock_guard<std::mutex> lock(peakMutex_);
        return peak_;
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(peakMutex_);
        while (!stopped_) {
            lock.unlock();
            const std::uint64_t now = statusField("Threads");
            lock.lock();
            peak_ = std::max(peak_, now);
            stopping_.wait_for(lock, std::chrono::milliseconds(2), [this] { return stopped_; });
        }
    }

    std::mutex peakMutex_;  // guards peak_ and stopped_
    std::condition_variable stopping_;
    std::uint64_t peak_ = 0;
    bool stopped_ = false;
    std::thread sampler_;
};

// One started operation: its first report, and the number of reports so far.
struct Started {
    std::function<bool()> waitForReport;
    std::function<int()> reports;
};

template <typename D>
Started started(const std::shared_ptr<CountingPublicDelegate<D>>& d) {
    return {[d] { return d->waitForReport(); }, [d] { return d->reports(); }};
}

template <typename D>
std::shared_ptr<CountingPublicDelegate<D>> counting() {
    return std::make_shared<CountingPublicDelegate<D>>();
}

class LoadTest : public PublicWorkloadTest {};

TEST_F(LoadTest, EveryOneOfManyOperationsReportsOnce) {
    constexpr int kDocuments = 8;
    const std::uint64_t loadId = model().addContainer(homeId(), "load");
    for (int i = 0; i < kDocuments; ++i) {
        store().put(loadId, "d" + std::to_string(i) + ".txt", "content " + std::to_string(i));
    }
    vtr::Container load = containerIn(home(), "load");
    ASSERT_TRUE(load);
    vtr::Filter fresh;
    fresh.setByPassCache(true);
    std::vector<vtr::Object> documents;
    for (const vtr::Item& item : load.query(fresh).getQueryResult().getItemsSnapshot()) {
        documents.push_back(vtr::Vantrel::castObject(item));
    }
    ASSERT_EQ(documents.size(), static_cast<std::size_t>(kDocuments));
    vtr::Container home = this->home();
    ASSERT_TRUE(home.query().getQueryResult());  // held by the session from now on
    vtr::Group walkers{vtr::DefaultCtor{}};
    for (const vtr::Group& group : session().groupManager().listGroups()) {
        if (group && group.name() == "Walkers") walkers = group;
    }
    ASSERT_TRUE(walkers);
    settle();

    const std::vector<std::function<Started(int)>> kinds = {
        [&](int) {
            auto d = counting<QueryDelegate>();
            load.query(fresh, d);
            return started(d);
        },
        [&](int) {
            auto d = counting<QueryDelegate>();
            home.query(d);  // from the session's listing, delivered on a short thread
            return started(d);
        },
        [&](int i) {
            auto d = counting<UpdateKeyValuesDelegate>();
            documents[i % kDocuments].updateKeyValues({{"n", {std::to_string(i), false}}}, d);
            return started(d);
        },
        [&](int i) {
            auto d = counting<AclDelegate>();
            documents[i % kDocuments].getAcl(d);
            return started(d);
        },
        [&](int) {
            auto d = counting<ListMembersDelegate>();
            walkers.listMembers(d);
            return started(d);
        },
    };

    const std::size_t requestsBefore = service().requestCount();
    const auto begin = std::chrono::steady_clock::now();
    ThreadPeak threads;
    std::vector<Started> operations;
    operations.reserve(kOperations);
    for (int i = 0; i < kOperations; ++i) {
        operations.push_back(kinds[i % kinds.size()](i));
    }
    int unreported = 0;
    for (const Started& operation : operations) {
        if (!operation.waitForReport()) ++unreported;
    }
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    const std::uint64_t peakThreads = threads.stop();
    // No late second report can hide behind a request still running.
    settle();
    int twice = 0;
    for (const Started& operation : operations) {
        if (operation.reports() > 1) ++twice;
    }
    EXPECT_EQ(unreported, 0);
    EXPECT_EQ(twice, 0);

    const std::uint64_t peakMemory = statusField("VmHWM");
    std::cout << "[ load     ] " << kOperations << " operations in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
              << " ms (" << service().requestCount() - requestsBefore
              << " requests to the service); peak threads " << peakThreads << "; peak resident memory "
              << peakMemory / 1024 << " MiB" << std::endl;
    RecordProperty("operations", kOperations);
    RecordProperty("peakThreads", static_cast<int>(peakThreads));
    RecordProperty("peakResidentKiB", static_cast<int>(peakMemory));
    EXPECT_GT(peakThreads, 1u);
    EXPECT_GT(peakMemory, 0u);
}

}  // namespace
