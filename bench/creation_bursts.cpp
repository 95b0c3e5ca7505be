// Creations made at once, and creations in a session that caches many items, against the
// local service (in this process):
//  - 10,000 containers, then 10,000 objects, created at once in one container through the
//    public form with a delegate: the calls on the caller's thread (time per call over the
//    first and the last thousand calls: the calls stay linear when those are alike; with the
//    caller's processor time, its wait for a processor and its page faults over the same
//    calls, so that a crowded machine or a heap left full of free memory reads apart from
//    work that grows per call), and the
//    whole burst until every creation has reported (time per creation over the first and the
//    last thousand reports), against the same 10,000 requests sent one after the other through
//    the web-service layer alone (the library sends container creations under one container
//    in call order, one at a time, so that is their floor; objects of different names may go
//    side by side);
//  - a container creation with the public waiting form in a session that caches 100,000
//    documents against one in a session that caches nothing, in paired rounds: what a
//    confirmation costs should not grow with what the session holds.
// Prints figures; there is no pass or fail beyond every call being answered.
//
//     bench_creation_bursts [creations per burst] [rounds]     (default 10000, 5 paired rounds)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "QuietItemEvents.h"
#include "Timing.h"
#include "WideBounds.h"
#include "Waiting.h"
#include "internal/session/Vantrel.h"
#include "internal/session/VantrelInternal.h"
#include "model/DocumentEndpoints.h"
#include "model/StorageModel.h"
#include "services/DocumentServiceNetwork.h"
#include "services/FolderServiceNetwork.h"
#include "vtr/Account.h"
#include "vtr/Container.h"
#include "vtr/Filter.h"
#include "vtr/Vantrel.h"

namespace {

using Clock = std::chrono::steady_clock;
using vt::bench::Countdown;

constexpr const char* kTenant = "acme";
constexpr const char* kUser = "ann";
constexpr const char* kPassword = "secret";
constexpr int kThousand = 1000;

// When each report of a burst came, and whether any failed.
class ReportTimes {
public:
    void add(bool ok) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            times_.push_back(Clock::now());
            failed_ = failed_ || !ok;
        }
        reported.add();
    }
    std::vector<Clock::time_point> times() {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }
    bool failed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }
    Countdown reported;

private:
    std::mutex mutex_;  // guards times_ and failed_
    std::vector<Clock::time_point> times_;
    bool failed_ = false;
};

class ContainerMade : public vtr::delegate::CreateContainerDelegate {
public:
    explicit ContainerMade(std::shared_ptr<ReportTimes> times) : times_(std::move(times)) {}
    void onCreateContainerSuccess(vtr::Container&&) override { times_->add(true); }
    void onCreateContainerError(vtr::delegate::Error&&, vtr::util::Context&& context) override {
        std::printf("container creation failed: %s\n", context.report().c_str());
        times_->add(false);
    }

private:
    std::shared_ptr<ReportTimes> times_;
};

class ObjectMade : public vtr::delegate::CreateObjectDelegate {
public:
    explicit ObjectMade(std::shared_ptr<ReportTimes> times) : times_(std::move(times)) {}
    void onCreateObjectSuccess(vtr::Object&&) override { times_->add(true); }
    void onCreateObjectError(vtr::delegate::Error&&, vtr::util::Context&& context) override {
        std::printf("object creation failed: %s\n", context.report().c_str());
        times_->add(false);
    }

private:
    std::shared_ptr<ReportTimes> times_;
};

// The web-service layer's receiver of one creation; the layer reports before it returns.
class LayerMade : public vt::bench::QuietItemEvents {
public:
    bool ok = false;
    void onFolderAdded(std::uint64_t, std::uint32_t, std::uint64_t folderId) override {
        ok = folderId != 0;
    }
    void onDocumentAdded(std::uint64_t, std::uint32_t, NIMB::Document& document) override {
        ok = document.id != 0;
    }
    void onItemError(std::uint64_t, std::int32_t, std::uint32_t, std::uint32_t code,
                     std::uint32_t, std::string reason, std::string) override {
        std::printf("layer creation failed: %u %s\n", code, reason.c_str());
    }
};

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Milliseconds per step over the first and the last thousand steps of `times` (the moment
// before the first step, then one moment after each).
struct FirstAndLast {
    double first = 0;
    double last = 0;
};
FirstAndLast perThousand(Clock::time_point start, const std::vector<Clock::time_point>& times) {
    FirstAndLast result;
    const std::size_t n = times.size();
    if (n < 2 * kThousand) {
        return result;
    }
    result.first = secondsBetween(start, times[kThousand - 1]) * 1e3 / kThousand;
    result.last = secondsBetween(times[n - kThousand - 1], times[n - 1]) * 1e3 / kThousand;
    return result;
}

// How the caller's thread spent a stretch of calls: wall time less its processor time is time it
// did not run, either waiting for a processor (the run queue, which grows as the operation threads
// and the local service share the cores with it) or blocked (on a lock, say). Linux's
// /proc/thread-self/schedstat gives the first; without it the wait reads 0. The page faults tell
// calls that grew the heap from calls that reused memory an earlier burst had freed: a burst
// holds every creation's request until it is answered, and on this machine a fresh page costs a
// call more than the rest of its work.
struct CallerThreadClock {
    double cpuSeconds = 0;
    double runQueueSeconds = 0;
    long pageFaults = 0;

    static CallerThreadClock now() {
        CallerThreadClock clock;
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        clock.cpuSeconds =
            static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
        rusage usage{};
        if (getrusage(RUSAGE_THREAD, &usage) == 0) {
            clock.pageFaults = usage.ru_minflt + usage.ru_majflt;
        }
        if (std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r")) {
            unsigned long long onCpu = 0;
            unsigned long long waiting = 0;
            if (std::fscanf(file, "%llu %llu", &onCpu, &waiting) == 2) {
                clock.runQueueSeconds = static_cast<double>(waiting) * 1e-9;
            }
            std::fclose(file);
        }
        return clock;
    }
};

// Milliseconds per step of processor time and of run-queue wait, and page faults per step,
// between two readings.
struct CallerThreadSpent {
    double cpuMs = 0;
    double runQueueMs = 0;
    double pageFaults = 0;
};
CallerThreadSpent perStep(const CallerThreadClock& from, const CallerThreadClock& to, int steps) {
    return {(to.cpuSeconds - from.cpuSeconds) * 1e3 / steps,
            (to.runQueueSeconds - from.runQueueSeconds) * 1e3 / steps,
            static_cast<double>(to.pageFaults - from.pageFaults) / steps};
}

void print(const char* key, double value) { std::printf("bench-result %s %.4f\n", key, value); }

}  // namespace

int main(int argc, char** argv) {
    const int burst = argc > 1 ? std::max(2 * kThousand, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress());
    auto model = vt::testing::StorageModel::attach(service);
    auto documentRequests = vt::testing::DocumentEndpoints::attach(service, model);
    model->addTenant(kTenant);
    model->addUser(kTenant, kUser, kPassword);
    const std::uint64_t home = model->user(kUser)->homeFolderId;
    const std::uint64_t containerBurst = model->addContainer(home, "container-burst");
    const std::uint64_t objectBurst = model->addContainer(home, "object-burst");
    const std::uint64_t layerBurst = model->addContainer(home, "layer-burst");
    constexpr std::uint32_t kCached = 100000;
    const std::uint64_t many = model->addContainer(home, "many");
    for (std::uint32_t i = 0; i < kCached; ++i) {
        model->addDocument(many, {"document-" + std::to_string(i)});
    }
    ConnectionFactory::getInstance().setHost(service.address());
    vt::bench::widenTransportBounds();  // the first load of 100,000 documents

    bool ok = true;
    {
        vtr::Vantrel session = vtr::Vantrel::logIn(kUser, kPassword, kTenant);
        const std::uint64_t user = dynamic_cast<VTN::VantrelInternal&>(session.getVtnPeer()).userId();
        const auto containerOf = [&](std::uint64_t id) {
            vtr::Container found{vtr::DefaultCtor{}};
            for (const vtr::Item& item : session.account().rootContainer().query().getQueryResult().getItemsSnapshot()) {
                if (item.id() == id) found = vtr::Vantrel::castContainer(item);
            }
            return found;
        };

        // 1. Bursts through the public form with a delegate.
        const auto publicBurst = [&](const char* name, vtr::Container into, bool objects) {
            auto times = std::make_shared<ReportTimes>();
            std::vector<Clock::time_point> calls;
            calls.reserve(static_cast<std::size_t>(burst));
            // Read before the first call, after the first thousand, before the last thousand and
            // after the last: four readings, next to nothing against a thousand calls.
            CallerThreadClock atStart;
            CallerThreadClock afterFirst;
            CallerThreadClock beforeLast;
            const Clock::time_point start = Clock::now();
            atStart = CallerThreadClock::now();
            for (int i = 0; i < burst; ++i) {
                if (i == kThousand) afterFirst = CallerThreadClock::now();
                if (i == burst - kThousand) beforeLast = CallerThreadClock::now();
                const std::string itemName = std::string(name) + "-" + std::to_string(i);
                if (objects) {
                    into.createObject(itemName, std::make_shared<ObjectMade>(times));
                } else {
                    into.createContainer(itemName, std::make_shared<ContainerMade>(times));
                }
                calls.push_back(Clock::now());
            }
            const CallerThreadClock atEnd = CallerThreadClock::now();
            const CallerThreadSpent firstSpent = perStep(atStart, afterFirst, kThousand);
            const CallerThreadSpent lastSpent = perStep(beforeLast, atEnd, kThousand);
            // A burst of objects takes minutes: it is waited for while its reports still come.
            for (std::uint64_t before = 0;
                 !times->reported.waitFor(static_cast<std::uint64_t>(burst));) {
                const std::uint64_t now = times->reported.value();
                if (now == before) {
                    std::printf("%s: no report for two minutes, %llu of %d in\n", name,
                                static_cast<unsigned long long>(now), burst);
                    ok = false;
                    break;
                }
                before = now;
            }
            ok = ok && !times->failed();
            const double total = secondsBetween(start, Clock::now());
            const FirstAndLast call = perThousand(start, calls);
            const FirstAndLast report = perThousand(start, times->times());
            std::printf("%d %s at once: %.2f s in all; calls %.4f / %.4f ms each over the first / "
                        "last thousand (of which the caller's processor time %.4f / %.4f ms, waiting "
                        "for a processor %.4f / %.4f ms; page faults %.2f / %.2f a call); reports "
                        "%.3f / %.3f ms apart\n",
                        burst, name, total, call.first, call.last, firstSpent.cpuMs, lastSpent.cpuMs,
                        firstSpent.runQueueMs, lastSpent.runQueueMs, firstSpent.pageFaults,
                        lastSpent.pageFaults, report.first, report.last);
            const std::string key = std::string("creation_bursts.") + name;
            print((key + ".seconds").c_str(), total);
            print((key + ".call_first_ms").c_str(), call.first);
            print((key + ".call_last_ms").c_str(), call.last);
            print((key + ".call_cpu_first_ms").c_str(), firstSpent.cpuMs);
            print((key + ".call_cpu_last_ms").c_str(), lastSpent.cpuMs);
            print((key + ".call_run_queue_first_ms").c_str(), firstSpent.runQueueMs);
            print((key + ".call_run_queue_last_ms").c_str(), lastSpent.runQueueMs);
            print((key + ".call_faults_first").c_str(), firstSpent.pageFaults);
            print((key + ".call_faults_last").c_str(), lastSpent.pageFaults);
            print((key + ".report_first_ms").c_str(), report.first);
            print((key + ".report_last_ms").c_str(), report.last);
            return total;
        };
        const auto layerBurstOf = [&](bool objects) {
            NIMB::FolderServiceNetwork folders;
            NIMB::DocumentServiceNetwork documents;
            return vt::bench::seconds([&] {
                for (int i = 0; i < burst; ++i) {
                    LayerMade made;
                    const auto number = static_cast<std::uint64_t>(i + 1);
                    const std::string itemName = std::string(objects ? "layer-object-" : "layer-container-") +
                                                 std::to_string(i);
                    if (objects) {
                        documents.create(user, layerBurst, itemName, {}, &made, number);
                    } else {
                        folders.create(user, layerBurst, itemName, &made, number);
                    }
                    ok = ok && made.ok;
                }
            });
        };
        vtr::Container containers = containerOf(containerBurst);
        vtr::Container objects = containerOf(objectBurst);
        if (!containers || !objects) {
            std::printf("the burst containers are not in the root's listing\n");
            return 1;
        }
        const double publicContainers = publicBurst("containers", containers, false);
        const double layerContainers = layerBurstOf(false);
        const double publicObjects = publicBurst("objects", objects, true);
        const double layerObjects = layerBurstOf(true);
        std::printf("the same creations one after the other through the layer alone: containers "
                    "%.2f s, objects %.2f s; public / layer %.2f, %.2f\n",
                    layerContainers, layerObjects, publicContainers / layerContainers,
                    publicObjects / layerObjects);
        print("creation_bursts.containers.layer_seconds", layerContainers);
        print("creation_bursts.objects.layer_seconds", layerObjects);
        std::printf("bench-result creation_bursts.count %d\n", burst);

        // 2. A creation in a session caching 100,000 documents against one in an empty session.
        vtr::Vantrel empty = vtr::Vantrel::logIn(kUser, kPassword, kTenant);
        {
            vtr::Vantrel::QueryJoinError error;
            const vtr::QueryResult loaded =
                session.query(many, vtr::Filter().setCount(kCached), error).getQueryResult();
            if (!loaded || loaded.itemsLoaded() != kCached) {
                std::printf("the 100,000 documents were not cached\n");
                return 1;
            }
        }
        constexpr int kPerRound = 100;
        int made = 0;
        const auto createInto = [&](vtr::Vantrel& in) {
            vtr::Container root = in.account().rootContainer();
            return vt::bench::seconds([&] {
                for (int i = 0; i < kPerRound; ++i) {
                    vtr::Container::CreateContainerError error;
                    if (!root.createContainer("single-" + std::to_string(++made), error)) {
                        std::printf("creation failed: %s\n", error.context.c_str());
                        ok = false;
                    }
                }
            });
        };
        createInto(session);  // unmeasured: the first connections of both sessions
        createInto(empty);
        const vt::bench::Paired creations =
            vt::bench::paired(rounds, [&] { return createInto(session); }, [&] { return createInto(empty); });
        vt::bench::reportRates("container creations, 100,000 cached / none", "creation_bursts.cached",
                               "creations/s", kPerRound, creations);
        empty.terminate();
        session.terminate();
    }
    std::printf("bench-result creation_bursts.ok %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
