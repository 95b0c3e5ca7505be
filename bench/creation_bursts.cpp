// Creations made at once, and creations in a session that caches many items, against the
// local service (in this process):
//  - 10,000 containers, and 10,000 objects, created at once in one container through the
//    public form with a delegate: the calls on the caller's thread (time per call over the
//    first and the last thousand calls: the calls stay linear when those are alike; with the
//    caller's processor time, its wait for a processor and its page faults over the same
//    calls, so that a crowded machine reads apart from work that grows per call), and the
//    whole burst until every creation has reported (time per creation over the first and the
//    last thousand reports), against the same 10,000 requests sent one after the other through
//    the web-service layer alone (the library sends container creations under one container
//    in call order, one at a time, so that is their floor; objects of different names may go
//    side by side);
//  - the same bursts while the service holds every creation until the last call has returned,
//    so that every creation is still queued when the last calls are made and nothing else
//    runs beside them: their calls, as above, which stay alike however many are queued; and
//    what a queued creation holds, the heap in use per creation after the last call, and per
//    created item once all are answered;
//  - a container creation with the public waiting form in a session that caches 100,000
//    documents against one in a session that caches nothing, in paired rounds (the side that
//    goes first changing round by round): what a confirmation costs should not grow with what
//    the session holds.
// Each part runs in a fresh process of its own (this program, run with the part's name),
// as an application meets it: a burst's answered requests leave free memory in the heap that
// would flatter the calls of the next. One burst's ratios move by a third from one process
// to the next, so the burst parts run BENCH_BURSTS bursts each (default 5), each in a fresh
// process, the parts in turns; the "bench-result" figures are medians over those bursts, and
// each ratio (last thousand against first, the burst against the layer) is the median of the
// bursts' own, with its range. The cached part, a round of 100 creations on each side taking
// about half a second, runs 21 paired rounds in each of BENCH_BURSTS fresh processes, in
// turns with the bursts; its figures are the medians over the processes, its ratio the median
// of the processes' own (each the median of its rounds') with its range. Prints figures;
// there is no pass or fail beyond every call being answered.
//
//     bench_creation_bursts [creations per burst] [rounds] [part]
//         (default 10000, 21 paired rounds of the cached part; every part: containers,
//         objects, held-containers, held-objects and cached, each BENCH_BURSTS times, the
//         parts in turns; with a part, that part once, in this process: `bench_creation_bursts
//         10000 21 cached` measures the cached creation alone)
//
// VT_BENCH_PERF_CONTROL=<fifo>[,<ack fifo>] names the control fifos of a `perf record -D -1
// --control fifo:<fifo>,<ack fifo>` that runs this program: the profiler then samples the
// bursts' calls alone, where the rest of a part (the answers, the layer's reference) would
// otherwise bury them. In the cached part, VT_BENCH_PERF_CACHED_SIDE=full (or empty) has it
// sample the creations of that session alone.
//
// VT_BENCH_SERVICE_CORES=4,5 (a list, as `taskset -c` takes it) runs the local service's
// threads on those cores and the rest of the process on the cores it was started on less
// those (`VT_BENCH_SERVICE_CORES=4,5 taskset -c 6,7 bench_creation_bursts`: the library on 6
// and 7): an application meets the service on another machine, and the service's handshakes
// and replies, in this process, otherwise take the caller's processor. Unset, nothing is
// pinned.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The cores VT_BENCH_SERVICE_CORES names ("4,5", "6-7", "7") among those the machine has; empty
// when unset. They may lie outside the cores the program was started on (`taskset -c 6,7`
// gives the library those two, the service the two it names).
cpu_set_t serviceCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const char* text = std::getenv("VT_BENCH_SERVICE_CORES");
    if (text == nullptr) {
        return cores;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const std::string list = text;
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        const std::string range = list.substr(at, end - at);
        const std::size_t dash = range.find('-');
        const int first = std::atoi(range.c_str());
        const int last = dash == std::string::npos ? first : std::atoi(range.c_str() + dash + 1);
        for (int core = std::max(first, 0); core <= last && core < online && core < CPU_SETSIZE;
             ++core) {
            CPU_SET(core, &cores);
        }
        at = end + 1;
    }
    return cores;
}

// Where the service's threads and the library's run: with VT_BENCH_SERVICE_CORES, the service
// on those cores and everything else on the cores this program was started on, less those.
// The local service starts its threads as it is made and as requests come (each new one made
// by one of its own), and a thread keeps the cores of the thread that made it: so this thread
// takes the service's cores while the service is made, and the rest once it is.
class CorePlacement {
public:
    CorePlacement() : service_(serviceCores()) {
        CPU_ZERO(&rest_);
        if (CPU_COUNT(&service_) == 0 || sched_getaffinity(0, sizeof rest_, &rest_) != 0) {
            CPU_ZERO(&service_);
            return;
        }
        for (int core = 0; core < CPU_SETSIZE; ++core) {
            if (CPU_ISSET(core, &service_)) CPU_CLR(core, &rest_);
        }
        if (CPU_COUNT(&rest_) == 0) {
            std::printf("VT_BENCH_SERVICE_CORES leaves the library no core: nothing is pinned\n");
            CPU_ZERO(&service_);
        }
    }
    // Before the service is made.
    void enterService() { entered_ = pin(service_, "the local service's"); }
    // Once it is, for this thread and the library's threads it starts. Prints how many cores
    // the service has to itself (0: it shares the library's).
    void leaveService() const {
        const bool apart = entered_ && pin(rest_, "the library's");
        if (apart) {
            std::printf("local service on %d core(s) of its own, the rest on %d\n",
                        CPU_COUNT(&service_), CPU_COUNT(&rest_));
        }
        std::printf("bench-result creation_bursts.service_cores %d\n",
                    apart ? CPU_COUNT(&service_) : 0);
    }

private:
    bool pin(const cpu_set_t& cores, const char* whose) const {
        if (CPU_COUNT(&service_) == 0) {
            return false;
        }
        if (pthread_setaffinity_np(pthread_self(), sizeof cores, &cores) != 0) {
            std::printf("cannot pin the main thread to %s cores\n", whose);
            return false;
        }
        return true;
    }

    cpu_set_t service_;
    cpu_set_t rest_;
    bool entered_ = false;  // this thread took the service's cores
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

// Turns a profiler run with VT_BENCH_PERF_CONTROL on for its lifetime; does nothing without.
class ProfiledStretch {
public:
    ProfiledStretch() {
        const char* text = std::getenv("VT_BENCH_PERF_CONTROL");
        if (text == nullptr || *text == '\0') {
            return;
        }
        const std::string fifos = text;
        const std::size_t comma = fifos.find(',');
        control_ = std::fopen(fifos.substr(0, comma).c_str(), "w");
        if (comma != std::string::npos) {
            ack_ = std::fopen(fifos.substr(comma + 1).c_str(), "r");
        }
        command("enable");
    }
    ~ProfiledStretch() {
        command("disable");
        if (control_ != nullptr) std::fclose(control_);
        if (ack_ != nullptr) std::fclose(ack_);
    }
    ProfiledStretch(const ProfiledStretch&) = delete;
    ProfiledStretch& operator=(const ProfiledStretch&) = delete;

private:
    // Sends `what` and, with an ack fifo, waits until the profiler has done it.
    void command(const char* what) {
        if (control_ == nullptr) {
            return;
        }
        std::fprintf(control_, "%s\n", what);
        std::fflush(control_);
        char answer[16];
        if (ack_ != nullptr && std::fgets(answer, sizeof answer, ack_) == nullptr) {
            std::printf("the profiler did not acknowledge \"%s\"\n", what);
        }
    }

    std::FILE* control_ = nullptr;
    std::FILE* ack_ = nullptr;
};

void print(const char* key, double value) { std::printf("bench-result %s %.4f\n", key, value); }

// When a stretch of steps began, and when its first thousand ended and its last thousand
// began and ended, on the steady clock, which is CLOCK_MONOTONIC: a profile recorded on that
// clock (`perf record -k CLOCK_MONOTONIC`) splits its samples at these moments.
void printMoments(const char* what, Clock::time_point start,
                  const std::vector<Clock::time_point>& times) {
    if (times.size() < 2 * kThousand) {
        return;
    }
    const auto at = [](Clock::time_point moment) {
        return std::chrono::duration<double>(moment.time_since_epoch()).count();
    };
    std::printf("%s at %.6f, first thousand by %.6f, last thousand from %.6f to %.6f (steady "
                "clock, s)\n",
                what, at(start), at(times[kThousand - 1]), at(times[times.size() - kThousand - 1]),
                at(times.back()));
}

// The calls of one burst: wall time per call, and the caller thread's processor time, wait for
// a processor and page faults per call, over the first and the last thousand.
struct BurstCalls {
    Clock::time_point start;
    FirstAndLast wall;
    CallerThreadSpent first;
    CallerThreadSpent last;

    std::string describe() const {
        char text[400];
        std::snprintf(text, sizeof text,
                      "calls %.4f / %.4f ms each over the first / last thousand (of which the "
                      "caller's processor time %.4f / %.4f ms, waiting for a processor %.4f / "
                      "%.4f ms; page faults %.2f / %.2f a call)",
                      wall.first, wall.last, first.cpuMs, last.cpuMs, first.runQueueMs,
                      last.runQueueMs, first.pageFaults, last.pageFaults);
        return text;
    }
    // Under `key`.call_first_ms, .call_last_ms, .call_cpu_first_ms, ...
    void print(const std::string& key) const {
        ::print((key + ".call_first_ms").c_str(), wall.first);
        ::print((key + ".call_last_ms").c_str(), wall.last);
        ::print((key + ".call_cpu_first_ms").c_str(), first.cpuMs);
        ::print((key + ".call_cpu_last_ms").c_str(), last.cpuMs);
        ::print((key + ".call_run_queue_first_ms").c_str(), first.runQueueMs);
        ::print((key + ".call_run_queue_last_ms").c_str(), last.runQueueMs);
        ::print((key + ".call_faults_first").c_str(), first.pageFaults);
        ::print((key + ".call_faults_last").c_str(), last.pageFaults);
    }
};

// One part of the benchmark, in the process that runs it.
class Parts {
public:
    Parts(int burst, int rounds) : burst_(burst), rounds_(rounds) {}

    // Runs `part`; false when a call failed or the part is unknown.
    bool run(const std::string& part) {
        const bool cached = part == "cached";
        const bool held = part == "held-containers" || part == "held-objects";
        if (!cached && !held && part != "containers" && part != "objects") {
            std::printf("unknown part: %s\n", part.c_str());
            return false;
        }
        CorePlacement placement;
        placement.enterService();
        vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress());
        placement.leaveService();
        auto model = vt::testing::StorageModel::attach(service);
        auto documentRequests = vt::testing::DocumentEndpoints::attach(service, model);
        model->addTenant(kTenant);
        model->addUser(kTenant, kUser, kPassword);
        const std::uint64_t home = model->user(kUser)->homeFolderId;
        burstContainer_ = model->addContainer(home, "burst");
        layerContainer_ = model->addContainer(home, "layer-burst");
        if (cached) {
            many_ = model->addContainer(home, "many");
            for (std::uint32_t i = 0; i < kCached; ++i) {
                model->addDocument(many_, {"document-" + std::to_string(i)});
            }
        }
        ConnectionFactory::getInstance().setHost(service.address());
        vt::bench::widenTransportBounds();  // the first load of 100,000 documents
        {
            vtr::Vantrel session = vtr::Vantrel::logIn(kUser, kPassword, kTenant);
            if (held) {
                heldCreations(session, service, part == "held-objects");
            } else if (cached) {
                creationInFullSession(session);
            } else {
                burstAndLayer(session, part == "objects");
            }
            session.terminate();
        }
        return ok_;
    }

private:
    static constexpr std::uint32_t kCached = 100000;

    vtr::Container burstContainer(vtr::Vantrel& session) {
        vtr::Container found{vtr::DefaultCtor{}};
        for (const vtr::Item& item :
             session.account().rootContainer().query().getQueryResult().getItemsSnapshot()) {
            if (item.id() == burstContainer_) found = vtr::Vantrel::castContainer(item);
        }
        if (!found) {
            std::printf("the burst's container is not in the root's listing\n");
            ok_ = false;
        }
        return found;
    }

    // Makes `count` creations of `kind` ("containers" or "objects") at once in `into`, each
    // reporting to `times`.
    static void create(vtr::Container& into, const char* kind, int index,
                       const std::shared_ptr<ReportTimes>& times) {
        const std::string itemName = std::string(kind) + "-" + std::to_string(index);
        if (kind[0] == 'o') {
            into.createObject(itemName, std::make_shared<ObjectMade>(times));
        } else {
            into.createContainer(itemName, std::make_shared<ContainerMade>(times));
        }
    }

    // Waits for every report of a burst; a burst of objects takes minutes, so it is waited for
    // while its reports still come.
    void awaitReports(const char* name, ReportTimes& times) {
        for (std::uint64_t before = 0; !times.reported.waitFor(static_cast<std::uint64_t>(burst_));) {
            const std::uint64_t now = times.reported.value();
            if (now == before) {
                std::printf("%s: no report for two minutes, %llu of %d in\n", name,
                            static_cast<unsigned long long>(now), burst_);
                ok_ = false;
                return;
            }
            before = now;
        }
        ok_ = ok_ && !times.failed();
    }

    // The calls of a burst on the caller's thread: `burst_` creations of `kind` into `into`,
    // one after the other.
    BurstCalls makeCalls(vtr::Container& into, const char* kind,
                         const std::shared_ptr<ReportTimes>& times) {
        BurstCalls calls;
        std::vector<Clock::time_point> ends;
        ends.reserve(static_cast<std::size_t>(burst_));
        // Read before the first call, after the first thousand, before the last thousand and
        // after the last: four readings, next to nothing against a thousand calls.
        CallerThreadClock atStart;
        CallerThreadClock afterFirst;
        CallerThreadClock beforeLast;
        CallerThreadClock atEnd;
        {
            const ProfiledStretch profiled;
            calls.start = Clock::now();
            atStart = CallerThreadClock::now();
            for (int i = 0; i < burst_; ++i) {
                if (i == kThousand) afterFirst = CallerThreadClock::now();
                if (i == burst_ - kThousand) beforeLast = CallerThreadClock::now();
                create(into, kind, i, times);
                ends.push_back(Clock::now());
            }
            atEnd = CallerThreadClock::now();
        }
        printMoments((std::string(kind) + " calls").c_str(), calls.start, ends);
        calls.wall = perThousand(calls.start, ends);
        calls.first = perStep(atStart, afterFirst, kThousand);
        calls.last = perStep(beforeLast, atEnd, kThousand);
        return calls;
    }

    // 1. A burst through the public form with a delegate, then the same requests through the
    // web-service layer alone.
    void burstAndLayer(vtr::Vantrel& session, bool objects) {
        const char* const name = objects ? "objects" : "containers";
        vtr::Container into = burstContainer(session);
        if (!into) {
            return;
        }
        auto times = std::make_shared<ReportTimes>();
        const BurstCalls calls = makeCalls(into, name, times);
        awaitReports(name, *times);
        const double total = secondsBetween(calls.start, Clock::now());
        const std::vector<Clock::time_point> reportTimes = times->times();
        const FirstAndLast report = perThousand(calls.start, reportTimes);
        printMoments((std::string(name) + " reports").c_str(), calls.start, reportTimes);
        std::printf("%d %s at once: %.2f s in all; %s; reports %.3f / %.3f ms apart\n", burst_,
                    name, total, calls.describe().c_str(), report.first, report.last);
        const std::string key = std::string("creation_bursts.") + name;
        print((key + ".seconds").c_str(), total);
        calls.print(key);
        print((key + ".report_first_ms").c_str(), report.first);
        print((key + ".report_last_ms").c_str(), report.last);

        const std::uint64_t user =
            dynamic_cast<VTN::VantrelInternal&>(session.getVtnPeer()).userId();
        NIMB::FolderServiceNetwork folders;
        NIMB::DocumentServiceNetwork documents;
        const double layer = vt::bench::seconds([&] {
            for (int i = 0; i < burst_; ++i) {
                LayerMade made;
                const auto number = static_cast<std::uint64_t>(i + 1);
                const std::string itemName = std::string("layer-") + name + "-" + std::to_string(i);
                if (objects) {
                    documents.create(user, layerContainer_, itemName, {}, &made, number);
                } else {
                    folders.create(user, layerContainer_, itemName, &made, number);
                }
                ok_ = ok_ && made.ok;
            }
        });
        std::printf("the same %s one after the other through the layer alone: %.2f s; public / "
                    "layer %.2f\n",
                    name, layer, total / layer);
        print((key + ".layer_seconds").c_str(), layer);
    }

    // 2. A burst made while the service holds every creation: its calls, each made with every
    // earlier creation still queued and nothing else running beside it; what a queued creation
    // holds until it is answered, the heap in use before the first call and after the last
    // (nothing is answered in between), per creation; then once every creation is answered,
    // what each leaves (its item in the cache, and the service's record of it).
    void heldCreations(vtr::Vantrel& session, vt::testing::LocalService& service, bool objects) {
        vtr::Container into = burstContainer(session);
        if (!into) {
            return;
        }
        const char* const kind = objects ? "objects" : "containers";
        auto held = service.hold(
            vt::testing::RequestMatch::soap(objects ? "createDocument" : "newFolder"));
        auto times = std::make_shared<ReportTimes>();
        const std::size_t before = heapInUse();
        const BurstCalls calls = makeCalls(into, kind, times);
        if (!held->waitForHeld(1, std::chrono::minutes(2))) {
            std::printf("%s: no creation reached the service\n", kind);
            ok_ = false;
        }
        const std::size_t queued = heapInUse();
        held->release();
        awaitReports(kind, *times);
        const std::size_t answered = heapInUse();
        const double queuedBytes = perCreation(before, queued);
        const double answeredBytes = perCreation(before, answered);
        std::printf("%d %s held by the service: %s; %.0f bytes of heap per queued creation; "
                    "once answered, %.0f bytes per created item (with the service's own record "
                    "of it)\n",
                    burst_, kind, calls.describe().c_str(), queuedBytes, answeredBytes);
        const std::string key = std::string("creation_bursts.") + kind;
        print((key + ".queued_bytes").c_str(), queuedBytes);
        print((key + ".answered_bytes").c_str(), answeredBytes);
        calls.print(key + ".held");
    }

    // The heap in use, every arena and mapped block, as the C library counts it.
    static std::size_t heapInUse() {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }

    double perCreation(std::size_t before, std::size_t after) const {
        return (static_cast<double>(after) - static_cast<double>(before)) / burst_;
    }

    // 3. A creation in a session caching 100,000 documents against one in an empty session.
    void creationInFullSession(vtr::Vantrel& session) {
        vtr::Vantrel empty = vtr::Vantrel::logIn(kUser, kPassword, kTenant);
        {
            vtr::Vantrel::QueryJoinError error;
            const vtr::QueryResult loaded =
                session.query(many_, vtr::Filter().setCount(kCached), error).getQueryResult();
            if (!loaded || loaded.itemsLoaded() != kCached) {
                std::printf("the 100,000 documents were not cached\n");
                ok_ = false;
                return;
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
                        ok_ = false;
                    }
                }
            });
        };
        createInto(session);  // unmeasured: the first connections of both sessions
        createInto(empty);
        // VT_BENCH_PERF_CONTROL with VT_BENCH_PERF_CACHED_SIDE=full (or empty) samples the
        // creations of that session alone: two such profiles, one of each side, show whether
        // anything in a creation's path grows with what the session caches.
        const char* sideText = std::getenv("VT_BENCH_PERF_CACHED_SIDE");
        const std::string side = sideText != nullptr ? sideText : "";
        const auto profiledRound = [&](vtr::Vantrel& in, bool profiled) {
            std::unique_ptr<ProfiledStretch> stretch;
            if (profiled) stretch = std::make_unique<ProfiledStretch>();
            return createInto(in);
        };
        const vt::bench::Paired creations = vt::bench::pairedInTurns(
            rounds_, [&] { return profiledRound(session, side == "full"); },
            [&] { return profiledRound(empty, side == "empty"); });
        vt::bench::reportRates("container creations, 100,000 cached / none",
                               "creation_bursts.cached", "creations/s", kPerRound, creations);
        empty.terminate();
    }

    const int burst_;
    const int rounds_;
    bool ok_ = true;
    std::uint64_t burstContainer_ = 0;
    std::uint64_t layerContainer_ = 0;
    std::uint64_t many_ = 0;
};

// Runs `part` in a fresh process of this program and hands each line of its output to
// `onLine`, as it comes.
bool runInOwnProcess(const char* self, int burst, int rounds, const char* part,
                     const std::function<void(const std::string&)>& onLine) {
    std::fflush(stdout);
    int output[2];
    if (pipe(output) != 0) {
        std::perror("pipe");
        return false;
    }
    const std::string burstText = std::to_string(burst);
    const std::string roundsText = std::to_string(rounds);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        close(output[0]);
        close(output[1]);
        return false;
    }
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        close(output[0]);
        close(output[1]);
        execl(self, self, burstText.c_str(), roundsText.c_str(), part, static_cast<char*>(nullptr));
        std::perror("execl");
        _exit(127);
    }
    close(output[1]);
    if (std::FILE* lines = fdopen(output[0], "r")) {
        char buffer[4096];
        std::string line;
        while (std::fgets(buffer, sizeof buffer, lines) != nullptr) {
            line += buffer;
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
                onLine(line);
                line.clear();
            }
        }
        if (!line.empty()) onLine(line);
        std::fclose(lines);
    } else {
        close(output[0]);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The figures of every burst of the burst parts, by key, one value a burst.
//
// A single burst's ratios (calls over the last thousand against the first, the burst against
// the web-service layer) move by a third from one process to the next, with what else runs
// on the machine and where the operation threads' handshakes fall among the calls; so each
// part runs several bursts, each in a fresh process, in turns with the other parts, and the
// figures printed for the table are medians over them. Each burst's ratios are its own (both
// sides from the same process), and their median is printed with its range.
class BurstFigures {
public:
    // Keeps a child's "bench-result <key> <value>" line; prints every line as the burst's own
    // ("burst <n> <key> <value>"), so that only the medians reach the table.
    void take(int turn, const std::string& line) {
        static const std::string kResult = "bench-result ";
        if (line.compare(0, kResult.size(), kResult) != 0) {
            std::printf("%s\n", line.c_str());
            return;
        }
        const std::string rest = line.substr(kResult.size());
        const std::size_t space = rest.find(' ');
        if (space == std::string::npos) {
            return;
        }
        const std::string key = rest.substr(0, space);
        if (key == "creation_bursts.service_cores") {
            std::printf("%s\n", line.c_str());  // where the service ran, alike in every burst
            return;
        }
        values_[key].resize(static_cast<std::size_t>(turn) + 1, kMissing);
        values_[key][static_cast<std::size_t>(turn)] = std::atof(rest.c_str() + space + 1);
        std::printf("burst %d %s\n", turn + 1, rest.c_str());
    }

    // Prints the median of every figure under its own key; then each ratio of two figures
    // taken burst by burst: its median under `key`, its range under `key`_min and `key`_max.
    void printMedians(int bursts) const {
        std::printf("bench-result creation_bursts.bursts %d\n", bursts);
        for (const auto& [key, values] : values_) {
            const std::vector<double> present = presentOnly(values);
            if (!present.empty() && key.compare(0, kCached.size(), kCached) != 0) {
                std::printf("bench-result %s %.4f\n", key.c_str(), vt::bench::median(present));
            }
        }
        printCached();
        for (const char* kind : {"containers", "objects"}) {
            const std::string at = std::string("creation_bursts.") + kind;
            printRatio(at + ".layer_ratio", at + ".seconds", at + ".layer_seconds");
            printRatio(at + ".call_ratio", at + ".call_last_ms", at + ".call_first_ms");
            printRatio(at + ".call_cpu_ratio", at + ".call_cpu_last_ms", at + ".call_cpu_first_ms");
            printRatio(at + ".report_ratio", at + ".report_last_ms", at + ".report_first_ms");
            printRatio(at + ".held.call_ratio", at + ".held.call_last_ms",
                       at + ".held.call_first_ms");
            printRatio(at + ".held.call_cpu_ratio", at + ".held.call_cpu_last_ms",
                       at + ".held.call_cpu_first_ms");
        }
    }

private:
    // The cached part's figures, each process's own (bench/Timing.h's reportRates).
    static inline const std::string kCached = "creation_bursts.cached.";

    // The cached creation over its processes: each rate the median of the processes' medians
    // (its best the best of any round), the ratio the median of the processes' own with its
    // range, and the lowest ratio of any single round.
    void printCached() const {
        const auto over = [&](const std::string& name) {
            const auto found = values_.find(kCached + name);
            return found == values_.end() ? std::vector<double>{} : presentOnly(found->second);
        };
        const std::vector<double> ratios = over("ratio");
        if (ratios.empty()) {
            return;
        }
        std::printf("%sratio, process by process:", kCached.c_str());
        for (double ratio : ratios) std::printf(" %.3f", ratio);
        std::printf("\n");
        std::printf("bench-result %sprocesses %zu\n", kCached.c_str(), ratios.size());
        for (const char* side : {"library", "reference"}) {
            std::printf("bench-result %s%s %.1f\n", kCached.c_str(), side,
                        vt::bench::median(over(side)));
            std::printf("bench-result %s%s_best %.1f\n", kCached.c_str(), side,
                        vt::bench::maximum(over(std::string(side) + "_best")));
        }
        std::printf("bench-result %sratio %.4f\n", kCached.c_str(), vt::bench::median(ratios));
        std::printf("bench-result %sratio_min %.4f\n", kCached.c_str(), vt::bench::minimum(ratios));
        std::printf("bench-result %sratio_max %.4f\n", kCached.c_str(), vt::bench::maximum(ratios));
        std::printf("bench-result %sround_ratio_min %.4f\n", kCached.c_str(),
                    vt::bench::minimum(over("ratio_min")));
    }

    // A burst that printed no such figure.
    static constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

    static std::vector<double> presentOnly(const std::vector<double>& values) {
        std::vector<double> present;
        for (double value : values) {
            if (!std::isnan(value)) present.push_back(value);
        }
        return present;
    }

    void printRatio(const std::string& key, const std::string& over,
                    const std::string& under) const {
        const auto a = values_.find(over);
        const auto b = values_.find(under);
        if (a == values_.end() || b == values_.end()) {
            return;
        }
        std::vector<double> ratios;
        for (std::size_t i = 0; i < a->second.size() && i < b->second.size(); ++i) {
            if (!std::isnan(a->second[i]) && b->second[i] > 0) {
                ratios.push_back(a->second[i] / b->second[i]);
            }
        }
        if (ratios.empty()) {
            return;
        }
        std::printf("%s, burst by burst:", key.c_str());
        for (double ratio : ratios) std::printf(" %.3f", ratio);
        std::printf("\n");
        std::printf("bench-result %s %.4f\n", key.c_str(), vt::bench::median(ratios));
        std::printf("bench-result %s_min %.4f\n", key.c_str(), vt::bench::minimum(ratios));
        std::printf("bench-result %s_max %.4f\n", key.c_str(), vt::bench::maximum(ratios));
    }

    std::map<std::string, std::vector<double>> values_;
};

// Bursts of each burst part: BENCH_BURSTS, default 5.
int burstsPerPart() {
    const char* text = std::getenv("BENCH_BURSTS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 5;
}

}  // namespace

int main(int argc, char** argv) {
    const int burst = argc > 1 ? std::max(2 * kThousand, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
    if (argc > 3) {
        return Parts(burst, rounds).run(argv[3]) ? 0 : 1;
    }
    // Every burst meets a fresh process, as an application meets its first burst: one burst's
    // answered requests leave free memory in the heap that would flatter the next. The parts
    // take turns, so that a change in the machine's load falls on all of them alike. The cached
    // creation's paired rounds, 21 in a process, still moved by a tenth from one process to the
    // next, so it runs as many processes as the bursts, in the same turns.
    const int bursts = burstsPerPart();
    BurstFigures figures;
    bool ok = true;
    for (int turn = 0; turn < bursts; ++turn) {
        for (const char* part :
             {"containers", "objects", "held-containers", "held-objects", "cached"}) {
            std::printf("== %s, burst %d of %d\n", part, turn + 1, bursts);
            ok = runInOwnProcess("/proc/self/exe", burst, rounds, part,
                                 [&](const std::string& line) { figures.take(turn, line); }) &&
                 ok;
        }
    }
    figures.printMedians(bursts);
    std::printf("bench-result creation_bursts.cached.rounds %d\n", rounds);
    std::printf("bench-result creation_bursts.count %d\n", burst);
    std::printf("bench-result creation_bursts.ok %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
