// What the public call forms cost around an operation, without any network: a synchronous
// call answered from another thread (a waiting delegate, an adapter and a wake-up of the
// caller), and an asynchronous success (a failure context whose writer never runs, one
// adapter and one delegate call). Allocations are counted through the global allocation
// functions of this program.

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "vtr/delegate/SessionDelegates.h"
#include "vtr/detail/AdapterCore.h"
#include "vtr/detail/RunSync.h"
#include "vtr/util/Context.h"

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

// GCC cannot see that this pair matches once it inlines them into a caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

using vtr::delegate::CreateAccountDelegate;
using Adapter = vtr::detail::AdapterCore<CreateAccountDelegate>;

constexpr const char* kSignature =
    "static vtr::UserId vtr::Vantrel::createAccount(const string&, const string&, const "
    "string&, const string&, const string&, const string&, const string&, "
    "vtr::Vantrel::CreateAccountDelegatePtr)";

std::atomic<long> writerRuns{0};

// The context an account creation builds: copies of the names its failure sentence uses.
vtr::util::Context accountContext(const std::string& username, const std::string& tenant) {
    return vtr::util::Context(
        [username, tenant](std::ostream& out) {
            ++writerRuns;
            out << "Failed to create an account username=\"" << username << "\", tenant=\""
                << tenant << '"';
        },
        kSignature);
}

// Answers each adapter it is given on a thread of its own, as an operation thread does.
class OperationThread {
public:
    OperationThread() : thread_([this] { run(); }) {}
    ~OperationThread() {
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            stopping_ = true;
        }
        queued_.notify_one();
        thread_.join();
    }

    void answer(std::shared_ptr<Adapter> adapter) {
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            queue_.push_back(std::move(adapter));
        }
        queued_.notify_one();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(queueMutex_);
        for (;;) {
            queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::shared_ptr<Adapter> adapter = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            adapter->succeed(vtr::UserId{42});
            adapter.reset();
            lock.lock();
        }
    }

    std::mutex queueMutex_;  // guards queue_ and stopping_
    std::condition_variable queued_;
    std::deque<std::shared_ptr<Adapter>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

class CountingDelegate : public CreateAccountDelegate {
public:
    void onCreateAccountSuccess(vtr::UserId&& id) override { benchmark::DoNotOptimize(id); }
    void onCreateAccountError(vtr::delegate::Error&&, vtr::util::Context&&) override {}
};

const std::string kUsername = "a.user.name.long.enough.to.be.on.the.heap";
const std::string kTenant = "tenant";

void BM_SyncRoundTrip(benchmark::State& state) {
    OperationThread operation;
    for (auto _ : state) {
        auto id = vtr::detail::runSync<CreateAccountDelegate>(
            nullptr, [&](std::shared_ptr<CreateAccountDelegate> waiting) {
                operation.answer(std::make_shared<Adapter>(std::move(waiting),
                                                           accountContext(kUsername, kTenant)));
            });
        benchmark::DoNotOptimize(id);
    }
}
BENCHMARK(BM_SyncRoundTrip)->Unit(benchmark::kNanosecond)->Repetitions(5);

void BM_AsyncSuccess(benchmark::State& state) {
    auto delegate = std::make_shared<CountingDelegate>();
    for (auto _ : state) {
        auto adapter = std::make_shared<Adapter>(delegate, accountContext(kUsername, kTenant));
        adapter->succeed(vtr::UserId{42});
    }
}
BENCHMARK(BM_AsyncSuccess)->Unit(benchmark::kNanosecond)->Repetitions(5);

// Keeps the fastest repetition of each benchmark: on a shared machine the minimum is the
// figure least disturbed by other work.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type == Run::RT_Aggregate) continue;
            const std::string name = run.run_name.function_name;
            const double time = run.GetAdjustedRealTime();
            const auto known = nanoseconds.find(name);
            if (known == nanoseconds.end() || time < known->second) nanoseconds[name] = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> nanoseconds;
};

// Allocations of one asynchronous success: in all, and of the adapter alone.
std::pair<std::size_t, std::size_t> asyncAllocations() {
    auto delegate = std::make_shared<CountingDelegate>();
    const std::size_t before = allocations.load();
    vtr::util::Context context = accountContext(kUsername, kTenant);
    const std::size_t beforeAdapter = allocations.load();
    auto adapter = std::make_shared<Adapter>(delegate, std::move(context));
    const std::size_t adapterOnly = allocations.load() - beforeAdapter;
    adapter->succeed(vtr::UserId{42});
    adapter.reset();
    return {allocations.load() - before, adapterOnly};
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const auto [perCall, perAdapter] = asyncAllocations();

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto sync = reporter.nanoseconds.find("BM_SyncRoundTrip");
    const auto async = reporter.nanoseconds.find("BM_AsyncSuccess");
    if (sync != reporter.nanoseconds.end() && async != reporter.nanoseconds.end()) {
        std::printf("\nsynchronous call answered from another thread: %10.0f ns\n", sync->second);
        std::printf("asynchronous success through an adapter:       %10.0f ns\n", async->second);
        std::printf("bench-result calls.sync_round_trip_ns %.0f\n", sync->second);
        std::printf("bench-result calls.async_success_ns %.0f\n", async->second);
    }
    std::printf("allocations per asynchronous success: %zu, of them the adapter: %zu\n", perCall,
                perAdapter);
    std::printf("failure writers run on success: %ld\n", writerRuns.load());
    std::printf("bench-result calls.async_allocations %zu\n", perCall);
    std::printf("bench-result calls.adapter_allocations %zu\n", perAdapter);
    std::printf("bench-result calls.writer_runs %ld\n", writerRuns.load());
    return writerRuns.load() == 0 ? 0 : 1;
}
